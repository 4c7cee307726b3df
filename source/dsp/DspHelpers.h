#pragma once

#include <cmath>
#include <cstddef>

#include "dsp/Maths.h"
#include "dsp/VectorMath.h"

namespace heftwerk::dsp
{
/** The decibel table: 12,001 gains for -60.00 ... +60.00 dB in 0.01 dB steps. */
struct DbTable
{
    static constexpr int size = 12001;
    float values[size];
    DbTable() noexcept;
};

/** Built during static initialisation; never written afterwards. */
extern const DbTable dbTableInstance;
inline const DbTable& dbTable() noexcept { return dbTableInstance; }

/** Decibels to gain through the table, with linear interpolation between
    entries; clamps to 0.001 below -60 dB and 1000 above +60 dB. */
inline float dbToGain (float dB) noexcept
{
    if (dB <= -60.0f)
        return 0.001f;
    if (dB >= 60.0f)
        return 1000.0f;
    const auto& t = dbTableInstance.values;
    const float idx = (dB + 60.0f) / 0.01f;
    const int i = (int) idx;
    if (i >= DbTable::size - 1)
        return t[DbTable::size - 1];
    return t[i] + (t[i + 1] - t[i]) * (idx - (float) i);
}

/** A flavour's mix or amount (0...1) at or below this is silent. */
constexpr float silentMix = 1.0e-5f;

/** A flavour or stage keeps running this long after its mix reached 0. */
constexpr double activityHoldSeconds = 0.023;

/** The mix curve: half slope below 0.5, then steeper to reach 1 at 1. */
inline float mixTaper (float m) noexcept
{
    return m < 0.5f ? m * 0.5f : 0.25f + 1.5f * (m - 0.5f);
}

/** One-pole coefficient exp(-1/(sr*T)). */
inline double onePole (double sampleRate, double seconds) noexcept
{
    return maths::exp (-1.0 / (sampleRate * seconds));
}

/** True when every x[i], i < n, is finite. */
bool allFinite (const float* x, int n) noexcept;

/** The largest |x[i]|, i < n, passing over NaNs as std::max does; 0 for n = 0. */
float peakMagnitude (const float* x, int n) noexcept;

} // namespace heftwerk::dsp
