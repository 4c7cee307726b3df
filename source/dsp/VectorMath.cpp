#include "dsp/VectorMath.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>


namespace heftwerk::dsp
{
namespace detail
{
    void tanhInPlaceScalar (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::tanh (x[i]);
    }

    void tanInPlaceScalar (double* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::tan (x[i]);
    }

    void log10InPlaceScalar (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::log10 (x[i]);
    }

    void exp10InPlaceScalar (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::pow (10.0f, x[i]);
    }
} // namespace detail

namespace
{
using TanhFunction = void (*) (float*, int) noexcept;
using TanFunction = void (*) (double*, int) noexcept;
using FloatFunction = void (*) (float*, int) noexcept;

TanhFunction tanhFor (InstructionSet set) noexcept
{
   #if defined(__x86_64__) || defined(_M_X64)
    if (set == InstructionSet::avx2)
        return detail::tanhInPlaceAvx2;
   #endif
    (void) set;
    return detail::tanhInPlaceScalar;
}

TanFunction tanFor (InstructionSet set) noexcept
{
   #if defined(__x86_64__) || defined(_M_X64)
    if (set == InstructionSet::avx2)
        return detail::tanInPlaceAvx2;
   #endif
    (void) set;
    return detail::tanInPlaceScalar;
}

FloatFunction log10For (InstructionSet set) noexcept
{
   #if defined(__x86_64__) || defined(_M_X64)
    if (set == InstructionSet::avx2)
        return detail::log10InPlaceAvx2;
   #endif
    (void) set;
    return detail::log10InPlaceScalar;
}

FloatFunction exp10For (InstructionSet set) noexcept
{
   #if defined(__x86_64__) || defined(_M_X64)
    if (set == InstructionSet::avx2)
        return detail::exp10InPlaceAvx2;
   #endif
    (void) set;
    return detail::exp10InPlaceScalar;
}

InstructionSet widestAvailable() noexcept
{
    return isAvailable (InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::scalar;
}

InstructionSet startSet() noexcept
{
    auto set = widestAvailable();
    if (const char* asked = std::getenv ("HEFTWERK_ISA"))
    {
        for (auto s : { InstructionSet::scalar, InstructionSet::avx2 })
            if (std::strcmp (asked, nameOf (s)) == 0 && (int) s < (int) set)
                set = s;
    }
    return set;
}

struct Active
{
    std::atomic<InstructionSet> set;
    std::atomic<TanhFunction> tanh;
    std::atomic<TanFunction> tan;
    std::atomic<FloatFunction> log10;
    std::atomic<FloatFunction> exp10;

    Active() noexcept
        : set (startSet()), tanh (tanhFor (set.load())), tan (tanFor (set.load())),
          log10 (log10For (set.load())), exp10 (exp10For (set.load()))
    {
    }
};

Active& active() noexcept
{
    static Active a;
    return a;
}

// Chosen while the library loads, not on the first block.
[[maybe_unused]] const bool chosenAtLoad = (active(), true);
} // namespace

const char* nameOf (InstructionSet set) noexcept
{
    return set == InstructionSet::avx2 ? "avx2" : "scalar";
}

bool isAvailable (InstructionSet set) noexcept
{
    switch (set)
    {
       #if defined(__x86_64__) || defined(_M_X64)
        case InstructionSet::avx2: return __builtin_cpu_supports ("avx2") != 0;
       #endif
        case InstructionSet::scalar: return true;
        default: return false;
    }
}

InstructionSet activeInstructionSet() noexcept
{
    return active().set.load (std::memory_order_relaxed);
}

void useInstructionSet (InstructionSet set) noexcept
{
    while (! isAvailable (set))
        set = (InstructionSet) ((int) set - 1);
    active().set.store (set, std::memory_order_relaxed);
    active().tanh.store (tanhFor (set), std::memory_order_relaxed);
    active().tan.store (tanFor (set), std::memory_order_relaxed);
    active().log10.store (log10For (set), std::memory_order_relaxed);
    active().exp10.store (exp10For (set), std::memory_order_relaxed);
}

void tanhInPlace (float* x, int n) noexcept
{
    active().tanh.load (std::memory_order_relaxed) (x, n);
}

void tanInPlace (double* x, int n) noexcept
{
    active().tan.load (std::memory_order_relaxed) (x, n);
}
void log10InPlace (float* x, int n) noexcept
{
    active().log10.load (std::memory_order_relaxed) (x, n);
}

void exp10InPlace (float* x, int n) noexcept
{
    active().exp10.load (std::memory_order_relaxed) (x, n);
}
} // namespace heftwerk::dsp
