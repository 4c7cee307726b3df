#pragma once

// The anti-aliased curve's antiderivative over a whole run: g[i] = G (v[i]),
// G read from the curve's table exactly as AntiAliasedShaper::antiderivative
// reads it (cubic Hermite between the nodes, the end nodes' lines beyond),
// every value with the same operations in the same order, as wide as the
// instruction set's registers. Internal linkage on purpose, as in VectorLanes.h: each file that
// includes this is built for its own instruction set.

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cstring>

namespace heftwerk::dsp::detail
{
namespace
{
    /** One value the way AntiAliasedShaper::antiderivative takes it. */
    inline double antiderivativeOf (const CurveTable& table, double x) noexcept
    {
        const double* nodes = table.nodes;
        const int last = table.last;
        const double pos = (x - table.lo) * table.invStep;
        if (! (pos > 0.0))
            return nodes[0] + (x - table.lo) * nodes[1];
        if (! (pos < last))
            return nodes[2 * last] + (x - (table.lo + last * table.step)) * nodes[2 * last + 1];
        const int k = std::min (last - 1, (int) pos);
        const double u = pos - k, u2 = u * u, u3 = u2 * u;
        const double h00 = 2.0 * u3 - 3.0 * u2 + 1.0, h10 = u3 - 2.0 * u2 + u;
        const double h01 = -2.0 * u3 + 3.0 * u2, h11 = u3 - u2;
        const double* a = nodes + 2 * k;
        return h00 * a[0] + h10 * table.step * a[1] + h01 * a[2] + h11 * table.step * a[3];
    }

    template <int W>
    struct DoubleRegister;
    template <>
    struct DoubleRegister<2>
    {
        typedef double type __attribute__ ((vector_size (16)));
    };
    template <>
    struct DoubleRegister<4>
    {
        typedef double type __attribute__ ((vector_size (32)));
    };
    template <>
    struct DoubleRegister<8>
    {
        typedef double type __attribute__ ((vector_size (64)));
    };

    /** G of W values in one register (each operation on it is the scalar
        operation on each lane), the nodes read lane by lane, the branches of
        antiderivativeOf() as selects between values all worked out. */
    template <int W>
    inline typename DoubleRegister<W>::type antiderivativeLanes (const CurveTable& table, typename DoubleRegister<W>::type x) noexcept
    {
        using V = typename DoubleRegister<W>::type;
        const double* nodes = table.nodes;
        const int last = table.last;
        const double lo = table.lo, step = table.step, invStep = table.invStep;
        const double lastPos = last, end = lo + last * step;
        const V pos = (x - lo) * invStep;
        const auto above0 = pos > 0.0, belowLast = pos < lastPos; // false for a not-a-number
        const auto inside = above0 & belowLast;
        const V at = inside ? pos : V {}; // an index the table has, for every lane
        V k {}, ag {}, at1 {}, bg {}, bt {};
        for (int j = 0; j < W; ++j)
        {
            const int kj = std::min (last - 1, (int) at[j]);
            const double* a = nodes + 2 * kj;
            k[j] = kj;
            ag[j] = a[0];
            at1[j] = a[1];
            bg[j] = a[2];
            bt[j] = a[3];
        }
        const V u = at - k, u2 = u * u, u3 = u2 * u;
        const V h00 = 2.0 * u3 - 3.0 * u2 + 1.0, h10 = u3 - 2.0 * u2 + u;
        const V h01 = -2.0 * u3 + 3.0 * u2, h11 = u3 - u2;
        const V inTable = h00 * ag + h10 * step * at1 + h01 * bg + h11 * step * bt;
        const V front = nodes[0] + (x - lo) * nodes[1], back = nodes[2 * last] + (x - end) * nodes[2 * last + 1];
        const V beyond = above0 ? back : front;
        return inside ? inTable : beyond;
    }

    /** The anti-aliased curve's values that depend on its inputs alone, for
        a run v[0 ... n) that follows the input `before`: each line's middle
        mid[i] = (v[i - 1] + v[i]) / 2, the antiderivative at each input and
        each middle, and the reciprocal of each half line, 1 / (mid[i] -
        v[i - 1]); W at a time, the rest one by one. */
    template <int W>
    void curveRunOf (const CurveTable& table, double before, const double* v, double* g, double* mid, double* gMid,
                     double* r, int n) noexcept
    {
        using V = typename DoubleRegister<W>::type;
        int i = 0;
        if (n > 0)
        {
            mid[0] = 0.5 * (before + v[0]);
            gMid[0] = antiderivativeOf (table, mid[0]);
            g[0] = antiderivativeOf (table, v[0]);
            r[0] = 1.0 / (mid[0] - before);
            i = 1;
        }
        for (; i + W <= n; i += W)
        {
            V x, previous;
            std::memcpy (&x, v + i, sizeof (x));
            std::memcpy (&previous, v + i - 1, sizeof (previous));
            const V m = 0.5 * (previous + x);
            const V gx = antiderivativeLanes<W> (table, x), gm = antiderivativeLanes<W> (table, m);
            const V reciprocal = 1.0 / (m - previous);
            std::memcpy (mid + i, &m, sizeof (m));
            std::memcpy (g + i, &gx, sizeof (gx));
            std::memcpy (gMid + i, &gm, sizeof (gm));
            std::memcpy (r + i, &reciprocal, sizeof (reciprocal));
        }
        for (; i < n; ++i)
        {
            mid[i] = 0.5 * (v[i - 1] + v[i]);
            g[i] = antiderivativeOf (table, v[i]);
            gMid[i] = antiderivativeOf (table, mid[i]);
            r[i] = 1.0 / (mid[i] - v[i - 1]);
        }
    }
} // namespace
} // namespace heftwerk::dsp::detail
