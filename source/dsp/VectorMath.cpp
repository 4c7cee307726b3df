/*
 * Runs the library's vector math on one table of function pointers, picked once as the library
 * loads and switchable later. The start-up choice checks which sets this build has a table for and
 * which the processor supports, then takes the widest or the one named in HEFTWERK_ISA. The public
 * functions at the end load the current table pointer and forward their arguments to it. The set
 * and its table pointer live together in one shared object, and a set is stored there only after
 * passing the availability check, so the pointer is never null.
 */
#include "dsp/VectorMath.h"

#include "dsp/Maths.h"
#include "dsp/AntiderivativeRun.h"
#include "dsp/SymmetricFir.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <immintrin.h>
#include <intrin.h>
#endif

namespace heftwerk::dsp
{
namespace detail
{
    // Entries are matched to the VectorKernels fields by position. tanh, log10 and exp10 share one
    // signature, so swapping them would still compile.
    const VectorKernels scalarKernels {
        [] (float* x, int n) noexcept { for (int i = 0; i < n; ++i) x[i] = maths::tanh (x[i]); },
        [] (double* x, int n) noexcept { for (int i = 0; i < n; ++i) x[i] = maths::tan (x[i]); },
        [] (float* x, int n) noexcept { for (int i = 0; i < n; ++i) x[i] = maths::log10 (x[i]); },
        [] (float* x, int n) noexcept { for (int i = 0; i < n; ++i) x[i] = maths::exp10 (x[i]); },
        symmetricRunOf<8>,
        [] (const CurveTable& table, double before, const double* v, double* g, double* mid, double* gMid, double* r,
            int n) noexcept {
            for (int i = 0; i < n; ++i)
            {
                // v[i - 1] is read after the outputs for i - 1 were written, so no output array
                // may overlap v. With before = 1 and v[0] = 3, mid is 2 and r is 1 / (2 - 1) = 1.
                const double previous = i == 0 ? before : v[i - 1];
                mid[i] = 0.5 * (previous + v[i]);
                g[i] = antiderivativeOf (table, v[i]);
                gMid[i] = antiderivativeOf (table, mid[i]);
                r[i] = 1.0 / (mid[i] - previous);
            }
        },
    };

    // Sets of another architecture are compiled out and fall through to null, which isAvailable
    // reads as not available.
    const VectorKernels* kernelsFor (InstructionSet set) noexcept
    {
        if (set == InstructionSet::scalar)
            return &scalarKernels;
#if defined(__x86_64__) || defined(_M_X64)
        if (set == InstructionSet::sse2)
            return &sse2Kernels;
        if (set == InstructionSet::sse4)
            return &sse4Kernels;
        if (set == InstructionSet::avx)
            return &avxKernels;
        if (set == InstructionSet::avx512)
            return &avx512Kernels;
#elif defined(__aarch64__) || defined(_M_ARM64)
        if (set == InstructionSet::advsimd)
            return &advsimdKernels;
#endif
        return nullptr;
    }
} // namespace detail

namespace
{
#if defined(_MSC_VER) && defined(_M_X64)
    bool processorHas (InstructionSet set) noexcept
    {
        int info[4] = {};
        __cpuid (info, 1);
        const bool sse41 = (info[2] & (1 << 19)) != 0;
        // _xgetbv faults unless the OSXSAVE bit (27) is set, so that test must stay on the left of
        // the &&. Mask 0x6 asks whether the operating system saves the XMM and YMM registers.
        const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv (0) & 0x6) == 0x6;
        const bool avx = osSavesYmm && (info[2] & (1 << 28)) != 0;
        __cpuidex (info, 7, 0);
        // Starting from avx keeps _xgetbv behind the OSXSAVE test here too. Mask 0xe6 adds the
        // AVX-512 mask and ZMM state to the 0x6 above.
        const bool avx512 = avx && (info[1] & (1 << 16)) != 0 && (_xgetbv (0) & 0xe6) == 0xe6;
        return set == InstructionSet::sse2 || (set == InstructionSet::sse4 && sse41)
            || (set == InstructionSet::avx && avx) || (set == InstructionSet::avx512 && avx512);
    }
#elif defined(__x86_64__)
    bool processorHas (InstructionSet set) noexcept
    {
        // The compiler's check includes the operating system's support for the
        // wider registers.
        __builtin_cpu_init();
        return set == InstructionSet::sse2
            || (set == InstructionSet::sse4 && __builtin_cpu_supports ("sse4.1") != 0)
            || (set == InstructionSet::avx && __builtin_cpu_supports ("avx") != 0)
            || (set == InstructionSet::avx512 && __builtin_cpu_supports ("avx512f") != 0);
    }
#else
    bool processorHas (InstructionSet set) noexcept
    {
        // Advanced SIMD is part of every 64-bit ARM processor.
        return set == InstructionSet::advsimd;
    }
#endif

    InstructionSet startSet() noexcept
    {
        // This is the fallback when HEFTWERK_ISA is unset, matches no name exactly (case counts)
        // or names a set that isn't available.
        const auto widest = widestAvailableInstructionSet();
        if (const char* asked = std::getenv ("HEFTWERK_ISA"))
            for (auto s : allInstructionSets)
                if (std::strcmp (asked, nameOf (s)) == 0 && isAvailable (s))
                    return s;
        return widest;
    }

    struct Active
    {
        std::atomic<InstructionSet> set { InstructionSet::scalar };
        std::atomic<const detail::VectorKernels*> kernels { &detail::scalarKernels };

        Active() noexcept
        {
            const auto s = startSet();
            set.store (s);
            kernels.store (detail::kernelsFor (s));
        }
    };

    Active& active() noexcept
    {
        // Built on first use, so a call from another file's static initialiser still finds a
        // chosen table.
        static Active a;
        return a;
    }

    // Chosen while the library loads, not on the first block.
    [[maybe_unused]] const bool chosenAtLoad = (active(), true);

    const detail::VectorKernels& kernels() noexcept
    {
        // Relaxed order is enough because the tables are constant; only the pointer itself
        // changes.
        return *active().kernels.load (std::memory_order_relaxed);
    }
} // namespace

const char* nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::scalar: return "scalar";
        case InstructionSet::sse2: return "sse2";
        case InstructionSet::sse4: return "sse4";
        case InstructionSet::avx: return "avx";
        case InstructionSet::avx512: return "avx512";
        case InstructionSet::advsimd: return "advsimd";
    }
    // Reached only for a value outside the enumerators.
    return "scalar";
}

bool isAvailable (InstructionSet set) noexcept
{
    // Scalar is tested first because processorHas answers false for it.
    return set == InstructionSet::scalar || (detail::kernelsFor (set) != nullptr && processorHas (set));
}

InstructionSet widestAvailableInstructionSet() noexcept
{
    auto widest = InstructionSet::scalar;
    // The last available set wins, so allInstructionSets must stay ordered from narrow to wide.
    for (auto s : allInstructionSets)
        if (isAvailable (s))
            widest = s;
    return widest;
}

InstructionSet activeInstructionSet() noexcept
{
    return active().set.load (std::memory_order_relaxed);
}

void useInstructionSet (InstructionSet set) noexcept
{
    if (! isAvailable (set))
        set = InstructionSet::scalar;
    active().set.store (set, std::memory_order_relaxed);
    active().kernels.store (detail::kernelsFor (set), std::memory_order_relaxed);
}

void tanhInPlace (float* x, int n) noexcept { kernels().tanh (x, n); }
void tanInPlace (double* x, int n) noexcept { kernels().tan (x, n); }
void log10InPlace (float* x, int n) noexcept { kernels().log10 (x, n); }
void exp10InPlace (float* x, int n) noexcept { kernels().exp10 (x, n); }
void symmetricFir (const float* t, int pairs, const float* line, float* out, int n) noexcept
{
    kernels().symmetricFir (t, pairs, line, out, n);
}
void curveRun (const CurveTable& table, double before, const double* v, double* g, double* mid, double* gMid, double* r,
               int n) noexcept
{
    kernels().curveRun (table, before, v, g, mid, gMid, r, n);
}
} // namespace heftwerk::dsp
