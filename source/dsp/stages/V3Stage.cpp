/*
 * Bends each lane through a tanh whose drive and offset wander with a table-read wobble, then
 * blends a little of the result in. The work takes two passes around the bulk tanh calls, handing
 * over through the runs in `curve`. prepare has to come first: it sizes those runs and sets the
 * phases pointer.
 */
#include "dsp/stages/V3Stage.h"
#include "dsp/DriftTables.h"

namespace heftwerk::dsp
{
namespace
{
    constexpr float depthPerAmount = 0.014f, mostAmount = 5.0f;
    constexpr uint32_t phaseStep = 733u, phaseStepPerLane = 131u;
    constexpr float drive = 1.01f, drivePerDrift = 0.006f, offsetPerDrift = 0.0018f;
    constexpr float leastSlope = 0.05f;
} // namespace

void V3Stage::prepare (const FilterPhases& filterPhases, int maxChunk)
{
    phases = &filterPhases;
    curve.prepare (maxChunk);
}

void V3Stage::process (const ChannelBlock& block, float amount) noexcept
{
    jassert (block.n <= (int) curve.arg.size());
    for (int lane = 0; lane < block.channels; ++lane)
        processLane (lane, block.lane[(size_t) lane], block.n, amount);
}

void V3Stage::processLane (int lane, float* x, int n, float amount) noexcept
{
    // At most 0.014 * 5 = 0.07, so 7 % of the shaped signal.
    const float A = depthPerAmount * juce::jlimit (0.0f, mostAmount, amount);
    auto& phase = wobblePhase[(size_t) (lane % 2)];
    const auto& T = driftTables().table[lane % 4];
    float *offsetArg = curve.arg.data(), *arg = curve.held.data(), *slopeFactor = curve.heldToo.data();
    const int phaseCount = phases->count(), phaseAtChunk = phases->atChunk();
    for (int i = 0; i < n; ++i)
    {
        // With interleaved filters the wobble moves on once per N samples,
        // at the rate it has in the plain render.
        if (! phases->interleaved() || (phaseAtChunk + i) % phaseCount == 0)
            phase += phaseStep + phaseStepPerLane * (uint32_t) lane;
        // The top 11 bits pick one of 2048 entries, the low 21 the fraction between neighbours;
        // unsigned overflow wraps the table seamlessly.
        const uint32_t k = phase >> 21;
        const float frac = (float) (phase & 0x1FFFFFu) * (1.0f / 2097152.0f);
        const float d = T[k] + (T[(k + 1) % 2048] - T[k]) * frac;
        const float b = drive + drivePerDrift * d;
        const float c = offsetPerDrift * d;
        // The curve's argument for zero input; subtracting its tanh later keeps silence at zero.
        offsetArg[i] = b * c;
        arg[i] = (x[i] + c) * b;
        slopeFactor[i] = b;
    }
    tanhInPlace (offsetArg, n);
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
    {
        const float e = offsetArg[i];
        // The tanh's slope at zero input, by which dividing gives quiet signals unity gain; the
        // floor bounds that division.
        const float slope = std::max ((1.0f - e * e) * slopeFactor[i], leastSlope);
        const float y = (arg[i] - e) / slope;
        x[i] = x[i] + A * (y - x[i]);
    }
}
} // namespace heftwerk::dsp
