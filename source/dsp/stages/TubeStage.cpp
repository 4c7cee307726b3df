/*
 * Drives a peak filter and a waveshaping curve from one mix: the filter through coefficients
 * designed per request, the curve sample by sample.
 */
#include "dsp/stages/TubeStage.h"
#include "dsp/stages/FilterDesign.h"

namespace heftwerk::dsp
{
namespace
{
    constexpr float compensationDb = -7.0f;
    constexpr float drivePerMix = 10.0f; // the curve's drive: 1 + this per unit of tapered mix
    constexpr design::Place body { 1500.0, butterworthQ };
    constexpr float bodyDb = 4.0f; // per unit of the block-rate mix
} // namespace

void TubeStage::process (const ChannelBlock& block, const Ramp& mix) noexcept
{
    // At p = 0.5 the filtered signal is driven by 6 and half of x[i] stays under the wet; at p = 1
    // the drive is 11 and x[i] drops out.
    filterThenShape (
        block, mix, compensationDb, [] (auto f, auto p) noexcept { return f * (p * drivePerMix + 1.0f); },
        [] (float* x, const float*, int i, float wet, float p, float) noexcept { x[i] = wet + (1.0f - p) * x[i]; });
}

void TubeStage::design (const CoeffRequest& r, CoeffBundle& b) noexcept
{
    b.tubeBody = design::peakAt (r.sampleRate, body, dbToGain (bodyDb * stage::clamp01 (r.tube)));
}

// A peak at gain 1 is flat.
void TubeStage::startDesigns (double sr, CoeffBundle& b) noexcept { b.tubeBody = design::peakAt (sr, body, 1.0f); }
} // namespace heftwerk::dsp
