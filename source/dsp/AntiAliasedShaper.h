#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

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

    /** process() for two lanes at once, each lane's value bit for bit the
        one process() gives it: while both lanes are primed, finite, inside
        the table and on a line longer than the short-line limit, the two
        run side by side in one register with process()'s operations in its
        order; otherwise each lane goes through process() itself. */
    std::array<double, 2> processPair (std::array<State, 2>& s, double v0, double v1) const noexcept
    {
        const double mid0 = 0.5 * (s[0].v + v0), mid1 = 0.5 * (s[1].v + v1);
        const double half0 = mid0 - s[0].v, half1 = mid1 - s[1].v;
        if (! (s[0].primed && s[1].primed && std::isfinite (v0) && std::isfinite (v1) && std::abs (half0) > 1.0e-6
               && std::abs (half1) > 1.0e-6 && inTable (v0) && inTable (v1) && inTable (mid0) && inTable (mid1)))
            return { process (s[0], v0), process (s[1], v1) };

        // A line longer than the limit is no held input: both take G (v).
        const Pair v { v0, v1 }, mid { mid0, mid1 }, half { half0, half1 };
        const Pair gv = antiderivativeInTable (v), gMid = antiderivativeInTable (mid);
        const Pair r = 1.0 / half;
        const Pair firstHalf = (gMid - Pair { s[0].g, s[1].g }) * r;
        const Pair secondHalf = (gv - gMid) * r;
        const Pair mean = 0.25 * Pair { s[0].lastHalf, s[1].lastHalf } + 0.5 * firstHalf + 0.25 * secondHalf;
        const Pair y = (1.0 + lift) * mean - lift * Pair { s[0].lastMean, s[1].lastMean };
        s[0] = { v0, gv[0], secondHalf[0], mean[0], true };
        s[1] = { v1, gv[1], secondHalf[1], mean[1], true };
        return { y[0], y[1] };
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
    /** Two doubles in one register (each operation on it is the scalar
        operation on each lane). */
    using Pair = double __attribute__ ((vector_size (16)));

    /** Whether antiderivative (v) reads the table between two nodes. */
    bool inTable (double v) const noexcept
    {
        const double pos = (v - lo) * invStep;
        return pos > 0.0 && pos < last;
    }

    /** antiderivative() of two values inside the table (see inTable). */
    Pair antiderivativeInTable (Pair v) const noexcept
    {
        const Pair pos = (v - lo) * invStep;
        const int k0 = std::min (last - 1, (int) pos[0]), k1 = std::min (last - 1, (int) pos[1]);
        const Pair u = pos - Pair { (double) k0, (double) k1 }, u2 = u * u, u3 = u2 * u;
        const Pair h00 = 2.0 * u3 - 3.0 * u2 + 1.0, h10 = u3 - 2.0 * u2 + u;
        const Pair h01 = -2.0 * u3 + 3.0 * u2, h11 = u3 - u2;
        const Node &a0 = nodes[(size_t) k0], &a1 = nodes[(size_t) k1];
        const Node &b0 = nodes[(size_t) k0 + 1], &b1 = nodes[(size_t) k1 + 1];
        return h00 * Pair { a0.g, a1.g } + h10 * step * Pair { a0.t, a1.t } + h01 * Pair { b0.g, b1.g }
        + h11 * step * Pair { b0.t, b1.t };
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
