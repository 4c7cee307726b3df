#pragma once

#include "dsp/stages/PhaseQuadLoop.h"
#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** What TUBE and PUNCH share: a peak filter per lane, then a tanh curve of
    the filtered signal at the tapered mix p, with an output compensation
    per unit of mix. The flavour gives the curve, the mix into the lane and
    its filter's design. */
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
        mix). The curve takes a float or lanes side by side (FloatLanes) as
        its signal, and p as a float or as lanes beside the signal's. */
    template <typename Curve, typename Out>
    void filterThenShape (const ChannelBlock& block, const Ramp& mix, float compensationDb, Curve&& curveOf, Out&& out) noexcept
    {
        jassert (block.n <= (int) curve.arg.size());
        // With the mix settled, its taper and compensation are worked out once.
        if (mix.isConstant())
            filterThenShapeIn<true> (block, mix, compensationDb, curveOf, out);
        else
            filterThenShapeIn<false> (block, mix, compensationDb, curveOf, out);
    }

private:
    /** The curve's argument of both lanes inside the peak's loop, side by
        side (at 2x and 4x two sample phases to a register), each lane's
        operations in their order; then each lane's tanh and output. */
    template <bool settled, typename Curve, typename Out>
    void filterThenShapeIn (const ChannelBlock& block, const Ramp& mix, float compensationDb, Curve& curveOf, Out& out) noexcept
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
        if (! settled)
            for (int i = 0; i < n; ++i)
            {
                controlsFor (mix[i]);
                tapered[i] = memo.taperedMix;
                gain[i] = memo.compensation;
            }

#if HEFTWERK_LANE_QUADS
        if (phases->interleaved()
            && phaseQuadLoop (filters, &Filters::peak, *phases, n, [&] (int i, quads::SectionQuad& peak) noexcept {
                   const FloatLanes y = FloatLanes::fromNative (peak.step (quads::loadPair (xL, xR, i).value));
                   quads::storePair (peaked[0], peaked[1], i, y);
                   FloatLanes a;
                   if constexpr (settled)
                       a = curveOf (y, settledTapered);
                   else
                       a = curveOf (y, quads::spreadPair (tapered, i));
                   quads::storePair (args[0], args[1], i, a);
               }))
        {
            shapeLanes<settled> (block, mix, out, settledMix, settledTapered, settledGain);
            return;
        }
#endif
        // The settled taper as a copy of the body's own, which the loop keeps
        // in a register (the interleaved loop sees the settled value too, so
        // the compiler cannot tell that no store reaches it).
        pairLoop (filters, &Filters::peak, *phases, n, [&, settledTaper = settledTapered] (int i, BiquadPair& peak) noexcept {
            const FloatLanes y = peak.process (makeLanes (xL[i], xR[i]));
            peaked[0][i] = leftLane (y);
            peaked[1][i] = rightLane (y);
            const FloatLanes a = curveOf (y, settled ? settledTaper : tapered[i]);
            args[0][i] = leftLane (a);
            args[1][i] = rightLane (a);
        });
        shapeLanes<settled> (block, mix, out, settledMix, settledTapered, settledGain);
    }

    /** Each lane with sound: the tanh of its curve's argument, then out. */
    template <bool settled, typename Out>
    void shapeLanes (const ChannelBlock& block, const Ramp& mix, Out& out, float settledMix, float settledTapered,
                     float settledGain) noexcept
    {
        const int n = block.n;
        const float *tapered = curve.held.data(), *gain = curve.heldToo.data();
        float* const args[] = { curve.arg.data(), rightArg.data() };
        for (int lane = 0; lane < block.channels; ++lane)
        {
            float* x = block.lane[(size_t) lane];
            const float *f = filtered[(size_t) lane].data(), *arg = args[lane];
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
