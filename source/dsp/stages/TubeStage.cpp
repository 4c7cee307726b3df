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

void TubeStage::prepare (const FilterPhases& filterPhases, int maxChunk)
{
    phases = &filterPhases;
    curve.prepare (maxChunk);
    prepareRuns (maxChunk, { &filtered[0], &filtered[1] });
    filters.prepare (filterPhases.count(), {});
}

void TubeStage::install (const CoeffBundle& b) noexcept
{
    filters.forEach ([&] (Filters& f) { f.body.setCoefficients (b.tubeBody); });
}

void TubeStage::process (const ChannelBlock& block, const Ramp& mix) noexcept
{
    const int n = block.n;
    jassert (n <= (int) curve.arg.size());
    float* const out[] = { filtered[0].data(), filtered[1].data() };
    filterLanes (filters, &Filters::body, *phases, block.lanes(), out, n);
    for (int lane = 0; lane < block.channels; ++lane)
    {
        float* x = block.lane[(size_t) lane];
        stage::taperedShape (
            curve, memo, compensationDb, out[lane], n, mix, [] (float f, float p) noexcept { return f * (1.0f + drivePerMix * p); },
            [x] (int i, float wet, float p) noexcept { x[i] = wet + (1.0f - p) * x[i]; });
    }
}

void TubeStage::resetNonFinite() noexcept
{
    filters.forEach ([] (Filters& f) { f.body.resetIfNotFinite(); });
}

void TubeStage::design (const CoeffRequest& r, CoeffBundle& b) noexcept
{
    b.tubeBody = design::peakAt (r.sampleRate, body, dbToGain (bodyDb * stage::clamp01 (r.tube)));
}

void TubeStage::startDesigns (double sr, CoeffBundle& b) noexcept
{
    b.tubeBody = design::peakAt (sr, body, 1.0f);
}
} // namespace heftwerk::dsp
