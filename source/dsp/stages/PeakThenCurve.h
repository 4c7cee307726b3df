#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** What TUBE and PUNCH share: a peak filter per lane, then a tanh curve of
    the filtered signal at the tapered mix (stage::taperedShape). The
    flavour gives the curve, the mix into the lane and its filter's design. */
class PeakThenCurve
{
public:
    void prepare (const FilterPhases& chainPhases, int maxChunk)
    {
        phases = &chainPhases;
        curve.prepare (maxChunk);
        prepareRuns (maxChunk, { &filtered[0], &filtered[1] });
        filters.prepare (chainPhases.count(), {});
    }

    void resetNonFinite() noexcept
    {
        filters.forEach ([] (Filters& f) { f.peak.resetIfNotFinite(); });
    }

protected:
    void installPeak (const BiquadCoeffs& c) noexcept
    {
        filters.forEach ([&] (Filters& f) { f.peak.setCoefficients (c); });
    }

    /** The peak over both lanes, then per lane with sound: curve (filtered,
        p) into the tanh, and out (x, filtered, i, compensation · tanh · p, p). */
    template <typename Curve, typename Out>
    void filterThenShape (const ChannelBlock& block, const Ramp& mix, float compensationDb, Curve&& curveOf, Out&& out) noexcept
    {
        const int n = block.n;
        jassert (n <= (int) curve.arg.size());
        float* const peaked[] = { filtered[0].data(), filtered[1].data() };
        filterLanes (filters, &Filters::peak, *phases, block.lanes(), peaked, n);
        for (int lane = 0; lane < block.channels; ++lane)
        {
            float* x = block.lane[(size_t) lane];
            const float* f = peaked[lane];
            stage::taperedShape (curve, memo, compensationDb, f, n, mix, curveOf,
                                 [&] (int i, float wet, float p) noexcept { out (x, f, i, wet, p); });
        }
    }

private:
    struct Filters
    {
        Biquad peak;
    };
    PhasedFilters<Filters> filters;
    const FilterPhases* phases = nullptr;
    Memo memo;
    CurveRuns curve;
    std::array<Run, 2> filtered;
};
} // namespace heftwerk::dsp
