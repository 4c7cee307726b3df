#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "dsp/VectorMath.h"

namespace heftwerk::dsp
{
/** A memoryless curve y = T(v) with antiderivative anti-aliasing (after
    J. D. Parker, V. Zavalishin and E. Le Bivic, "Reducing the Aliasing of
    Nonlinear Waveshaping Using Continuous-Time Convolution", DAFx-16, 2016,
    and S. Bilbao, F. Esqueda, J. D. Parker and V. Välimäki, "Antiderivative
    Antialiasing for Memoryless Nonlinearities", IEEE Signal Processing
    Letters, 2017; the kernel and the lift used here are described below). The input
    is taken as the straight lines between its samples; each half of a line
    gives the mean of T over it, (G(b) - G(a)) / (b - a) with G' = T, and the
    halves are weighted 1/4, 1/2, 1/4 across the last one and a half lines.
    That kernel (a staircase of three half-sample steps) has zeros at the
    sample rate and its multiples and damps the harmonics that would fold
    back near them by 30 to 40 dB (a single box, one mean per line, gives
    17 to 30 dB). On a signal small enough for T to be a straight line it is
    the filter (5 x[n] + 10 x[n-1] + x[n-2]) / 16, -0.37 dB at 1/12 of the
    rate; a first-order lift after it, (1 + b) y[n] - b y[n-1] with b = 0.27,
    makes that flat within 0.01 dB and brings the delay down from 3/4 to
    1/2 sample (so a dry signal mixed back in is 15 degrees apart at 1/12 of
    the rate: -0.07 dB at an even mix).

    G comes from a table over [-range, range], built by integrating T and
    read by cubic Hermite interpolation with T itself as the slope; the
    arithmetic is in double, since the difference quotient amplifies the
    table's rounding. */
class AntiAliasedShaper
{
public:
    /** Builds the table (allocates: call from prepare). */
    void build (std::function<double (double)> curve, double range, int intervals);
    bool isBuilt() const noexcept { return ! nodes.empty(); }

    /** One channel's memory: the previous input, its antiderivative and the
        mean over the second half of the previous line. */
    struct State
    {
        double v = 0.0, g = 0.0, lastHalf = 0.0, lastMean = 0.0;
        bool primed = false;
    };

    double process (State& s, double v) const noexcept
    {
        // A non-finite input passes as it is (the chain repairs itself after
        // one) and leaves the memory unprimed.
        if (! std::isfinite (v))
        {
            s = {};
            return v;
        }
        // An input equal to the last one (a clipped run) has the same
        // antiderivative.
        const bool held = s.primed && ! (v < s.v) && ! (v > s.v);
        const double gv = held ? s.g : antiderivative (v);
        if (! s.primed)
        {
            const double y = curve (v);
            s = { v, gv, y, y, true };
            return y;
        }
        // Both halves are half the line long: one division serves both.
        const double mid = 0.5 * (s.v + v);
        const double half = mid - s.v;
        double firstHalf, secondHalf;
        if (std::abs (half) > 1.0e-6)
        {
            const double gMid = antiderivative (mid);
            const double r = 1.0 / half;
            firstHalf = (gMid - s.g) * r;
            secondHalf = (gv - gMid) * r;
        }
        else
        {
            // The quotients' limits: the slope of the antiderivative as
            // the table gives it, at each half's middle.
            firstHalf = slope (0.5 * (s.v + mid));
            secondHalf = slope (0.5 * (mid + v));
        }
        const double mean = 0.25 * s.lastHalf + 0.5 * firstHalf + 0.25 * secondHalf;
        const double y = (1.0 + lift) * mean - lift * s.lastMean;
        s = { v, gv, secondHalf, mean, true };
        return y;
    }

    /** y[i] = process (s, v[i]) for i < n, bit for bit. What depends on the
        inputs alone (the antiderivative at each input and at the middle of
        each line, each half line's reciprocal) is worked out first over the
        whole run, as wide as the processor's registers. Then each stretch of
        samples on the common path (primed, finite, on a line longer than the
        short-line limit) takes process()'s formulas over the stretch at
        once, since on that path no sample's output feeds the next; any other
        sample goes through process() itself. `work` holds 6 n doubles. */
    void processRun (State& s, const double* v, double* y, int n, double* work) const noexcept
    {
        double* gv = work;
        double* mid = work + n;
        double* gMid = work + 2 * n;
        double* r = work + 3 * n;
        double* second = work + 4 * n;
        double* mean = work + 5 * n;
        const double first = s.v; // the input before v[0], if the memory keeps one
        curveRun (table(), first, v, gv, mid, gMid, r, n);

        const auto onCommonPath = [&] (int i) noexcept {
            return std::isfinite (v[i]) && std::abs (mid[i] - (i == 0 ? first : v[i - 1])) > 1.0e-6;
        };
        int i = 0;
        while (i < n)
        {
            // The memory holds v[i - 1] itself (same bits) unless it was reset
            // or is unprimed, which process() handles.
            const double before = i == 0 ? first : v[i - 1];
            int end = i;
            if (s.primed && sameBits (s.v, before))
                while (end < n && onCommonPath (end))
                    ++end;
            if (end == i)
            {
                y[i] = process (s, v[i]);
                ++i;
                continue;
            }
            // Samples i ... end - 1: the first takes the memory, the others
            // their predecessor's values.
            second[i] = (gv[i] - gMid[i]) * r[i];
            mean[i] = 0.25 * s.lastHalf + 0.5 * ((gMid[i] - s.g) * r[i]) + 0.25 * second[i];
            y[i] = (1.0 + lift) * mean[i] - lift * s.lastMean;
            for (int k = i + 1; k < end; ++k)
                second[k] = (gv[k] - gMid[k]) * r[k];
            for (int k = i + 1; k < end; ++k)
                mean[k] = 0.25 * second[k - 1] + 0.5 * ((gMid[k] - gv[k - 1]) * r[k]) + 0.25 * second[k];
            for (int k = i + 1; k < end; ++k)
                y[k] = (1.0 + lift) * mean[k] - lift * mean[k - 1];
            s = { v[end - 1], gv[end - 1], second[end - 1], mean[end - 1], true };
            i = end;
        }
    }

    /** G (v), the antiderivative from the table (G (0) = 0). */
    double antiderivative (double v) const noexcept
    {
        const double pos = (v - lo) * invStep;
        // Beyond the table the curve is taken as flat at its end value (and
        // a not-a-number never reaches the index).
        if (! (pos > 0.0))
            return nodes.front().g + (v - lo) * nodes.front().t;
        if (! (pos < last))
            return nodes.back().g + (v - (lo + last * step)) * nodes.back().t;
        const int k = std::min (last - 1, (int) pos);
        const double u = pos - k, u2 = u * u, u3 = u2 * u;
        const double h00 = 2.0 * u3 - 3.0 * u2 + 1.0, h10 = u3 - 2.0 * u2 + u;
        const double h01 = -2.0 * u3 + 3.0 * u2, h11 = u3 - u2;
        const Node& a = nodes[(size_t) k];
        const Node& b = nodes[(size_t) k + 1];
        return h00 * a.g + h10 * step * a.t + h01 * b.g + h11 * step * b.t;
    }

    /** G' (v) of the interpolated table: the limit the difference
        quotients tend to on a short line (the curve within the table's
        interpolation error, about 1e-8 here). */
    double slope (double v) const noexcept
    {
        const double pos = (v - lo) * invStep;
        if (! (pos > 0.0))
            return nodes.front().t;
        if (! (pos < last))
            return nodes.back().t;
        const int k = std::min (last - 1, (int) pos);
        const double u = pos - k, u2 = u * u;
        const double d00 = 6.0 * u2 - 6.0 * u, d10 = 3.0 * u2 - 4.0 * u + 1.0;
        const double d11 = 3.0 * u2 - 2.0 * u;
        const Node& a = nodes[(size_t) k];
        const Node& b = nodes[(size_t) k + 1];
        return (d00 * a.g - d00 * b.g) * invStep + d10 * a.t + d11 * b.t;
    }

private:
    static bool sameBits (double a, double b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (double)) == 0;
    }

    CurveTable table() const noexcept
    {
        static_assert (sizeof (Node) == 2 * sizeof (double));
        return { reinterpret_cast<const double*> (nodes.data()), last, lo, step, invStep };
    }

    static constexpr double lift = 0.27;
    std::function<double (double)> curve;
    struct Node
    {
        double g, t;
    }; // G and T at a node
    std::vector<Node> nodes;
    int last = 0; // the last node's index
    double lo = 0.0, step = 1.0, invStep = 1.0;
};
} // namespace heftwerk::dsp
