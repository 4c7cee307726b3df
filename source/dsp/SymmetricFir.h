#pragma once

// The half-band resampler's branch: out[m] = Σ t[i] (line[m + i] +
// line[m + 2 pairs - 1 - i]) for m < n, each output's sum taken in the order
// of i. Outputs are worked out `Block` at a time in registers (as wide as the
// instruction set's), then eight at a time, then one by one; every output's
// arithmetic is the same either way, so every width gives the same bits.
// Internal linkage on purpose, as in VectorLanes.h: each file that includes
// this is built for its own instruction set.

namespace heftwerk::dsp::detail
{
namespace
{
    template <int Block>
    inline int symmetricBlocks (const float* t, int pairs, const float* line, float* out, int m, int n) noexcept
    {
        const int last = 2 * pairs - 1;
        for (; m + Block <= n; m += Block)
        {
            float acc[Block] = {};
            for (int i = 0; i < pairs; ++i)
            {
                const float ti = t[i];
                const float* older = line + m + i;
                const float* newer = line + m + last - i;
                for (int k = 0; k < Block; ++k)
                    acc[k] += ti * (older[k] + newer[k]);
            }
            for (int k = 0; k < Block; ++k)
                out[m + k] = acc[k];
        }
        return m;
    }

    template <int Block>
    void symmetricRunOf (const float* t, int pairs, const float* line, float* out, int n) noexcept
    {
        int m = symmetricBlocks<Block> (t, pairs, line, out, 0, n);
        if constexpr (Block > 8)
            m = symmetricBlocks<8> (t, pairs, line, out, m, n);
        const int last = 2 * pairs - 1;
        for (; m < n; ++m)
        {
            float acc = 0.0f;
            for (int i = 0; i < pairs; ++i)
                acc += t[i] * (line[m + i] + line[m + last - i]);
            out[m] = acc;
        }
    }
} // namespace
} // namespace heftwerk::dsp::detail
