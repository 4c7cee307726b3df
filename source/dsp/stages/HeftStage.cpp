#include "dsp/stages/HeftStage.h"

namespace heftwerk::dsp
{
namespace
{
    // tanh (j + 0.2 j² - 0.6 j³ + 0.4 j⁵), j the input clipped to ±1 and
    // driven by 1 + 6 per unit of tapered mix.
    constexpr double square = 0.2, cube = 0.6, fifth = 0.4;
    constexpr float drivePerMix = 6.0f;
    constexpr float compensationDb = -6.0f;
    constexpr float makeup = 1.1220185f; // +1 dB
    constexpr double tableRange = 8.0;   // the anti-aliased curve's table spans ±8
    constexpr int tablePoints = 4096;

    /** The curve before its tanh for j, its driven input: in float for the
        plain render, in double for the anti-aliased curve's table. The two
        take the powers in their own order (the renders' bits rest on it). */
    template <typename T>
    T curveOf (T j) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
        {
            const float j2 = j * j, j3 = j2 * j, j5 = j3 * j2;
            return j + (float) square * j2 - (float) cube * j3 + (float) fifth * j5;
        }
        else
        {
            return j + square * j * j - cube * j * j * j + fifth * j * j * j * j * j;
        }
    }
} // namespace

void HeftStage::prepare (const FilterPhases& filterPhases, int maxChunk)
{
    phases = &filterPhases;
    curve.prepare (maxChunk);
    const auto runLength = (size_t) (filterPhases.interleaved() ? std::max (1, maxChunk) : 0);
    driven.assign (runLength, 0.0);
    shaped.assign (runLength, 0.0);
    shaperWork.assign (6 * runLength, 0.0);
    if (filterPhases.interleaved() && ! shaper.isBuilt())
        shaper.build ([] (double j) { return maths::tanh (curveOf (j)); }, tableRange, tablePoints);
    states = {};
}

void HeftStage::updateActivity (bool runs) noexcept
{
    if (! runs)
        states = {};
}

void HeftStage::memoFor (float u) noexcept
{
    if (u != memo.key)
        memo.set (u, mixTaper (u), dbToGain (compensationDb * u) * makeup);
}

void HeftStage::process (const ChannelBlock& block, const Ramp& mix) noexcept
{
    jassert (block.n <= (int) curve.arg.size());
    for (int lane = 0; lane < block.channels; ++lane)
    {
        if (phases->interleaved())
            shapeAntiAliased (lane, block.lane[(size_t) lane], block.n, mix);
        else
            shape (block.lane[(size_t) lane], block.n, mix);
    }
}

void HeftStage::shape (float* x, int n, const Ramp& mix) noexcept
{
    float *arg = curve.arg.data(), *gain = curve.held.data();
    for (int i = 0; i < n; ++i)
    {
        memoFor (mix[i]);
        const float p = memo.taperedMix;
        const float j = (1.0f + drivePerMix * p) * juce::jlimit (-1.0f, 1.0f, x[i]);
        arg[i] = curveOf (j);
        gain[i] = memo.compensation;
    }
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
    {
        const float u = mix[i];
        x[i] = gain[i] * arg[i] * u + (1.0f - u) * x[i];
    }
}

void HeftStage::shapeAntiAliased (int lane, float* x, int n, const Ramp& mix) noexcept
{
    // With the mix settled its drive and gain are worked out once, and the
    // loops run a register of samples at a time.
    if (mix.isConstant())
        shapeAntiAliasedIn<true> (lane, x, n, mix);
    else
        shapeAntiAliasedIn<false> (lane, x, n, mix);
}

template <bool settled>
void HeftStage::shapeAntiAliasedIn (int lane, float* x, int n, const Ramp& mix) noexcept
{
    // The driven input and the gain per sample, the curve over the run, the mix.
    double* j = driven.data();
    double* y = shaped.data();
    float* gain = curve.held.data();
    const auto driveOf = [] (float tapered) noexcept { return 1.0 + (double) drivePerMix * tapered; };
    memoFor (mix[0]);
    const double settledDrive = driveOf (memo.taperedMix);
    const float settledGain = memo.compensation, settledMix = mix[0];
    for (int i = 0; i < n; ++i)
    {
        if (! settled)
        {
            memoFor (mix[i]);
            gain[i] = memo.compensation;
        }
        // juce::jlimit (-1.0f, 1.0f, x[i]) as two choices without a branch.
        const float v = x[i], low = v < -1.0f ? -1.0f : v, clipped = 1.0f < low ? 1.0f : low;
        j[i] = (settled ? settledDrive : driveOf (memo.taperedMix)) * clipped;
    }
    shaper.processRun (states[(size_t) lane], j, y, n, shaperWork.data());
    for (int i = 0; i < n; ++i)
    {
        const float u = settled ? settledMix : mix[i];
        x[i] = (settled ? settledGain : gain[i]) * (float) y[i] * u + (1.0f - u) * x[i];
    }
}

void HeftStage::resetNonFinite() noexcept
{
    for (auto& s : states)
        if (! std::isfinite (s.v) || ! std::isfinite (s.g) || ! std::isfinite (s.lastHalf) || ! std::isfinite (s.lastMean))
            s = {};
}
} // namespace heftwerk::dsp
