#pragma once

// The loop every instruction set's file runs its SLEEF function in: whole
// registers straight from the buffer, then the last partial register through
// a padded copy. Internal linkage on purpose: each file is built for its own
// instruction set, and an instance built for a wider set must never stand in
// for a narrower one's.

#include "dsp/AntiderivativeRun.h"
#include "dsp/SymmetricFir.h"
#include "dsp/VectorMath.h"

#include <cstddef>
#include <cstring>

namespace heftwerk::dsp::detail
{
namespace
{
    template <typename Register, typename Value, typename Result>
    void inLanes (Value* x, int n, Result (*function) (Register), Value padding) noexcept
    {
        constexpr std::size_t lanes = sizeof (Register) / sizeof (Value);
        constexpr int step = (int) lanes;
        int i = 0;
        for (; i + step <= n; i += step)
        {
            Register v;
            std::memcpy (&v, x + i, sizeof (v));
            v = function (v);
            std::memcpy (x + i, &v, sizeof (v));
        }
        if (i < n)
        {
            Value tail[lanes];
            for (auto& t : tail)
                t = padding;
            std::memcpy (tail, x + i, sizeof (Value) * static_cast<std::size_t> (n - i));
            Register v;
            std::memcpy (&v, tail, sizeof (v));
            v = function (v);
            std::memcpy (tail, &v, sizeof (v));
            std::memcpy (x + i, tail, sizeof (Value) * static_cast<std::size_t> (n - i));
        }
    }

    /** One instruction set's run functions from its four SLEEF functions and
    its register's width in floats (the resampler's branch) and in doubles. Odd tails are
    padded with values every function takes (tan (0), log10 (1)). */
    template <auto tanhLanes, auto tanLanes, auto log10Lanes, auto exp10Lanes, int firBlock, int doubleLanes>
    constexpr VectorKernels kernelsOf() noexcept
    {
        return { [] (float* x, int n) noexcept { inLanes (x, n, tanhLanes, 0.0f); },
                 [] (double* x, int n) noexcept { inLanes (x, n, tanLanes, 0.0); },
                 [] (float* x, int n) noexcept { inLanes (x, n, log10Lanes, 1.0f); },
                 [] (float* x, int n) noexcept { inLanes (x, n, exp10Lanes, 0.0f); },
                 symmetricRunOf<firBlock>,
                 curveRunOf<doubleLanes> };
    }
} // namespace
} // namespace heftwerk::dsp::detail
