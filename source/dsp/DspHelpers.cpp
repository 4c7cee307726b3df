#include "dsp/DspHelpers.h"

#include <algorithm>

namespace heftwerk::dsp
{
DbTable::DbTable() noexcept
{
    for (int i = 0; i < size; ++i)
        values[i] = (float) maths::exp10 ((-60.0 + 0.01 * i) / 20.0);
}

const DbTable dbTableInstance;

// Both measures run in eight lanes, so that no sample waits on the one
// before; neither depends on the order. x * 0 is ±0 for every finite x and
// NaN otherwise, and a sum of such values is NaN exactly when one of them is.
// The largest magnitude is the same in any order, each lane passing over NaNs
// as std::max (a, NaN) does.
namespace
{
    constexpr int measureLanes = 8;
}

bool allFinite (const float* x, int n) noexcept
{
    float sum[measureLanes] = {};
    int i = 0;
    for (; i + measureLanes <= n; i += measureLanes)
        for (int k = 0; k < measureLanes; ++k)
            sum[k] += x[i + k] * 0.0f;
    for (; i < n; ++i)
        sum[0] += x[i] * 0.0f;
    float all = 0.0f;
    for (float v : sum)
        all += v;
    return std::isfinite (all);
}

float peakMagnitude (const float* x, int n) noexcept
{
    float most[measureLanes] = {};
    int i = 0;
    for (; i + measureLanes <= n; i += measureLanes)
        for (int k = 0; k < measureLanes; ++k)
            most[k] = std::max (most[k], std::abs (x[i + k]));
    for (; i < n; ++i)
        most[0] = std::max (most[0], std::abs (x[i]));
    float peak = 0.0f;
    for (float v : most)
        peak = std::max (peak, v);
    return peak;
}
} // namespace heftwerk::dsp
