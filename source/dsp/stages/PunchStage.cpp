#include "dsp/stages/PunchStage.h"
#include "dsp/stages/FilterDesign.h"

namespace heftwerk::dsp
{
namespace
{
    constexpr float compensationDb = -2.5f;
    constexpr float drivePerMix = 3.0f;
    constexpr float cube = 0.333f; // j - cube·j³ + square·j²
    constexpr float square = 0.01f;
    constexpr design::Place presence { 3500.0, 0.6f };
    constexpr float presenceDb = 4.0f; // per unit of the block-rate mix
} // namespace

void PunchStage::prepare (const FilterPhases& filterPhases, int maxChunk)
{
    phases = &filterPhases;
    curve.prepare (maxChunk);
    prepareRuns (maxChunk, { &filtered[0], &filtered[1] });
    filters.prepare (filterPhases.count(), {});
}

void PunchStage::install (const CoeffBundle& b) noexcept
{
    filters.forEach ([&] (Filters& f) { f.presence.setCoefficients (b.punchPresence); });
}

void PunchStage::process (const ChannelBlock& block, const Ramp& mix) noexcept
{
    const int n = block.n;
    jassert (n <= (int) curve.arg.size());
    float* const out[] = { filtered[0].data(), filtered[1].data() };
    filterLanes (filters, &Filters::presence, *phases, block.lanes(), out, n);
    for (int lane = 0; lane < block.channels; ++lane)
    {
        float* x = block.lane[(size_t) lane];
        const float* f = out[lane];
        stage::taperedShape (
            curve, memo, compensationDb, f, n, mix,
            [] (float v, float p) noexcept {
                const float j = (1.0f + drivePerMix * p) * v;
                return j - cube * j * j * j + square * j * j;
            },
            [x, f, &mix] (int i, float wet, float p) noexcept {
                if (! (mix[i] <= silentMix)) // at 0 the filter keeps running and the input passes
                    x[i] = wet + (1.0f - p) * f[i];
            });
    }
}

void PunchStage::resetNonFinite() noexcept
{
    filters.forEach ([] (Filters& f) { f.presence.resetIfNotFinite(); });
}

void PunchStage::design (const CoeffRequest& r, CoeffBundle& b) noexcept
{
    b.punchPresence = design::peakAt (r.sampleRate, presence, dbToGain (presenceDb * stage::clamp01 (r.punch)));
}

void PunchStage::startDesigns (double sr, CoeffBundle& b) noexcept
{
    b.punchPresence = design::peakAt (sr, presence, 1.0f);
}
} // namespace heftwerk::dsp
