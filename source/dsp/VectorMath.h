#pragma once

namespace heftwerk::dsp
{
/** The instruction sets the shapers' vector code is built for. The widest
    one the processor has is chosen when the library loads; the environment
    variable HEFTWERK_ISA=scalar narrows the choice. (Four SSE2 lanes were
    tried and ran no faster than the C library one value at a time.) */
enum class InstructionSet
{
    scalar, // one value at a time through the C library (any processor)
    avx2    // eight lanes
};

const char* nameOf (InstructionSet set) noexcept;
bool isAvailable (InstructionSet set) noexcept;

/** The set the shapers run on now. */
InstructionSet activeInstructionSet() noexcept;

/** Makes the shapers run on `set` (or the widest available one below it).
    For tests and the benchmark; not while audio is being processed. */
void useInstructionSet (InstructionSet set) noexcept;

/** x[i] = tanh (x[i]) for i < n, bit for bit what std::tanh gives, on the
    active instruction set. */
void tanhInPlace (float* x, int n) noexcept;

/** x[i] = tan (x[i]) for i < n, for x[i] in [0, pi/2) (filter designs).
    The scalar set is the C library's; the vector one stays within two ulps
    of it, so the floats designed from it are the library's except once in
    about 2^28 calls, when they differ by one ulp. */
void tanInPlace (double* x, int n) noexcept;

/** x[i] = log10 (x[i]) for i < n, bit for bit what std::log10 gives. */
void log10InPlace (float* x, int n) noexcept;

/** x[i] = pow (10, x[i]) for i < n, bit for bit what std::pow (10.0f, x[i]) gives. */
void exp10InPlace (float* x, int n) noexcept;

namespace detail
{
    void tanhInPlaceScalar (float* x, int n) noexcept;
    void tanInPlaceScalar (double* x, int n) noexcept;
    void log10InPlaceScalar (float* x, int n) noexcept;
    void exp10InPlaceScalar (float* x, int n) noexcept;
   #if defined(__x86_64__) || defined(_M_X64)
    void tanhInPlaceAvx2 (float* x, int n) noexcept;
    void tanInPlaceAvx2 (double* x, int n) noexcept;
    void log10InPlaceAvx2 (float* x, int n) noexcept;
    void exp10InPlaceAvx2 (float* x, int n) noexcept;
   #endif
} // namespace detail
} // namespace heftwerk::dsp
