/*
 * Tabulates a curve and its running integral at evenly spaced nodes from -range to range, then
 * shifts the integral to be zero at input 0.
 */
#include "dsp/AntiAliasedShaper.h"

#include <algorithm>

namespace heftwerk::dsp
{
void AntiAliasedShaper::build (std::function<double (double)> fn, double range, int intervals)
{
    // Kept after the build because process() evaluates it directly for the first sample of an
    // unprimed state.
    curve = std::move (fn);
    intervals = std::max (2, intervals + (intervals & 1)); // even, so that 0 is a node
    last = intervals;
    lo = -range;
    step = 2.0 * range / intervals;
    invStep = 1.0 / step;
    nodes.assign ((size_t) intervals + 1, Node { 0.0, 0.0 });
    for (int k = 0; k <= intervals; ++k)
        nodes[(size_t) k].t = curve (lo + k * step);

    // Simpson's rule on 16 sub-intervals of each interval.
    constexpr int sub = 16;
    for (int k = 0; k < intervals; ++k)
    {
        const double a = lo + k * step, h = step / sub;
        double sum = nodes[(size_t) k].t + nodes[(size_t) k + 1].t;
        for (int j = 1; j < sub; ++j)
            sum += (j % 2 == 1 ? 4.0 : 2.0) * curve (a + j * h);
        // Each integral continues from the node before, so k must ascend from node 0's zero.
        nodes[(size_t) k + 1].g = nodes[(size_t) k].g + sum * h / 3.0;
    }
    const double atZero = nodes[(size_t) intervals / 2].g;
    for (auto& node : nodes)
        node.g -= atZero;
}
} // namespace heftwerk::dsp
