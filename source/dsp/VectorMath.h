#pragma once

// Whole runs of the signal chain's transcendental functions, on the widest
// instruction set the processor has. Every set computes SLEEF's deterministic
// FMA-free functions (see Maths.h), so each set gives exactly the bits of the
// one-value functions in Maths.h: the choice changes the speed, never the
// sound.

namespace heftwerk::dsp
{
enum class InstructionSet
{
    scalar, // one value at a time (any processor)
    sse2,   // 4 float / 2 double lanes (every x86-64)
    sse4,   // 4 / 2 lanes, SSE4.1
    avx,    // 8 / 4 lanes
    avx512, // 16 / 8 lanes, AVX-512F
    advsimd // 4 / 2 lanes (64-bit ARM)
};

inline constexpr InstructionSet allInstructionSets[] = { InstructionSet::scalar, InstructionSet::sse2,
                                                         InstructionSet::sse4, InstructionSet::avx,
                                                         InstructionSet::avx512, InstructionSet::advsimd };

/** "scalar", "sse2", "sse4", "avx", "avx512", "advsimd": the names
    HEFTWERK_ISA takes. */
const char* nameOf (InstructionSet set) noexcept;
bool isAvailable (InstructionSet set) noexcept;

/** The widest set this processor (and this build) has. */
InstructionSet widestAvailableInstructionSet() noexcept;

/** The set the library runs on now: the widest available one, chosen when the
    library loads, or the one HEFTWERK_ISA names if the processor has it. */
InstructionSet activeInstructionSet() noexcept;

/** Makes the library run on `set` (the scalar set if this processor lacks it).
    For tests and the benchmark; not while audio is being processed. */
void useInstructionSet (InstructionSet set) noexcept;

/** x[i] = tanh (x[i]) for i < n. */
void tanhInPlace (float* x, int n) noexcept;

/** x[i] = tan (x[i]) for i < n (filter designs). */
void tanInPlace (double* x, int n) noexcept;

/** x[i] = log10 (x[i]) for i < n. */
void log10InPlace (float* x, int n) noexcept;

/** x[i] = pow (10, x[i]) for i < n. */
void exp10InPlace (float* x, int n) noexcept;

/** The half-band resampler's branch of 2 `pairs` symmetric taps (the first
    `pairs` of them in t): out[m] = Σ t[i] (line[m + i] + line[m + 2 pairs -
    1 - i]) for m < n, each sum in the order of i. */
void symmetricFir (const float* t, int pairs, const float* line, float* out, int n) noexcept;

/** A curve's antiderivative table as the anti-aliased curve keeps it: nodes
    0 ... last, G and T of node k at 2k and 2k + 1, from lo in steps of step. */
struct CurveTable
{
    const double* nodes = nullptr;
    int last = 0;
    double lo = 0.0, step = 1.0, invStep = 1.0;
};

/** The anti-aliased curve's values that depend on its inputs alone (see
    AntiAliasedShaper::processRun), for the run v[0 ... n) after the input
    `before`: mid[i] = 0.5 (v[i - 1] + v[i]), g[i] and gMid[i] the table's
    antiderivative at v[i] and at mid[i], r[i] = 1 / (mid[i] - v[i - 1]). */
void curveRun (const CurveTable& table, double before, const double* v, double* g, double* mid, double* gMid, double* r,
               int n) noexcept;

namespace detail
{
    /** One instruction set's functions. */
    struct VectorKernels
    {
        void (*tanh) (float*, int) noexcept;
        void (*tan) (double*, int) noexcept;
        void (*log10) (float*, int) noexcept;
        void (*exp10) (float*, int) noexcept;
        void (*symmetricFir) (const float*, int, const float*, float*, int) noexcept;
        void (*curveRun) (const CurveTable&, double, const double*, double*, double*, double*, double*, int) noexcept;
    };

    /** The set's functions; null where this build has none for it. */
    const VectorKernels* kernelsFor (InstructionSet set) noexcept;

    extern const VectorKernels scalarKernels;
#if defined(__x86_64__) || defined(_M_X64)
    extern const VectorKernels sse2Kernels, sse4Kernels, avxKernels, avx512Kernels;
#elif defined(__aarch64__) || defined(_M_ARM64)
    extern const VectorKernels advsimdKernels;
#endif
} // namespace detail
} // namespace heftwerk::dsp
