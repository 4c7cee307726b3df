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
        prepareRuns (maxChunk, { &filtered[0], &filtered[1], &rightArg });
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
        p) into the tanh, and out (x, filtered, i, compensation · tanh · p, p,
        mix). The curve takes a float or both lanes side by side (FloatLanes). */
    template <typename Curve, typename Out>
    void filterThenShape (const ChannelBlock& block, const Ramp& mix, float compensationDb, Curve&& curveOf, Out&& out) noexcept
    {
        const int n = block.n;
        jassert (n <= (int) curve.arg.size());
        if (! phases->interleaved())
        {
            // With the mix settled, its taper and compensation are worked out once.
            if (mix.isConstant())
                filterThenShapeAtHostRate<true> (block, mix, compensationDb, curveOf, out);
            else
                filterThenShapeAtHostRate<false> (block, mix, compensationDb, curveOf, out);
            return;
        }
        float* const peaked[] = { filtered[0].data(), filtered[1].data() };
        filterLanes (filters, &Filters::peak, *phases, block.lanes(), peaked, n);
        for (int lane = 0; lane < block.channels; ++lane)
        {
            float* x = block.lane[(size_t) lane];
            const float* f = peaked[lane];
            stage::taperedShape (curve, memo, compensationDb, f, n, mix, curveOf,
                                 [&] (int i, float wet, float p) noexcept { out (x, f, i, wet, p, mix[i]); });
        }
    }

private:
    /** filterThenShape() in a host: the curve's argument of both lanes inside
        the peak's loop, side by side, each lane's operations in their order. */
    template <bool settled, typename Curve, typename Out>
    void filterThenShapeAtHostRate (const ChannelBlock& block, const Ramp& mix, float compensationDb, Curve& curveOf, Out& out) noexcept
    {
        const int n = block.n;
        const float *xL = block.lane[0], *xR = block.lane[1];
        float* const peaked[] = { filtered[0].data(), filtered[1].data() };
        float* const args[] = { curve.arg.data(), rightArg.data() };
        float *tapered = curve.held.data(), *gain = curve.heldToo.data();
        const auto controlsFor = [&] (float m) noexcept {
            if (m != memo.key)
                memo.set (m, mixTaper (m), dbToGain (compensationDb * m));
        };
        const float settledMix = mix[0];
        controlsFor (settledMix);
        const float settledTapered = memo.taperedMix, settledGain = memo.compensation;

        auto& left = filters.of (0, 0).peak;
        auto& right = filters.of (0, 1).peak;
        BiquadPair peak (left, right);
        for (int i = 0; i < n; ++i)
        {
            if (! settled)
            {
                controlsFor (mix[i]);
                tapered[i] = memo.taperedMix;
                gain[i] = memo.compensation;
            }
            const FloatLanes y = peak.process (makeLanes (xL[i], xR[i]));
            peaked[0][i] = leftLane (y);
            peaked[1][i] = rightLane (y);
            const FloatLanes a = curveOf (y, settled ? settledTapered : memo.taperedMix);
            args[0][i] = leftLane (a);
            args[1][i] = rightLane (a);
        }
        peak.storeTo (left, right);

        for (int lane = 0; lane < block.channels; ++lane)
        {
            float* x = block.lane[(size_t) lane];
            const float *f = peaked[lane], *arg = args[lane];
            tanhInPlace (args[lane], n);
            for (int i = 0; i < n; ++i)
            {
                const float p = settled ? settledTapered : tapered[i];
                out (x, f, i, (settled ? settledGain : gain[i]) * arg[i] * p, p, settled ? settledMix : mix[i]);
            }
        }
    }

    struct Filters
    {
        Biquad peak;
    };
    PhasedFilters<Filters> filters;
    const FilterPhases* phases = nullptr;
    Memo memo;
    CurveRuns curve;
    std::array<Run, 2> filtered;
    Run rightArg; // the right lane's curve argument beside the left one's (curve.arg)
};
} // namespace heftwerk::dsp
