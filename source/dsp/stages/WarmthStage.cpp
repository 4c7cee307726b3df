#include "dsp/stages/WarmthStage.h"
#include "dsp/stages/FilterDesign.h"
#include "dsp/stages/PhaseQuadLoop.h"

namespace heftwerk::dsp
{
namespace
{
    // tanh (j + 0.3 j² - 0.1 j³), j driven by 1 + 6 per unit of amount.
    constexpr float drivePerAmount = 6.0f;
    constexpr float square = 0.3f, cube = 0.1f;
    constexpr float compensationDb = -5.0f;

    constexpr design::Place airCut { 12000.0, 1.4f };
    constexpr design::Place subBump { 35.0, 0.6f };
    constexpr float airCutDb = -3.0f, subBumpDb = 2.0f; // per unit of the block-rate amount
    constexpr float subBumpSpeed = 3.3333333f;          // the sub bump is full at 30 % of WARMTH
} // namespace

void WarmthStage::prepare (const FilterPhases& filterPhases, int maxChunk)
{
    phases = &filterPhases;
    curve.prepare (maxChunk);
    prepareRuns (maxChunk, { &filtered[0], &filtered[1], &gains });
    filters.prepare (filterPhases.count(), {});
}

void WarmthStage::install (const CoeffBundle& b) noexcept
{
    filters.forEach ([&] (Filters& f) {
        f.airCut.setCoefficients (b.warmthAirCut);
        f.subBump.setCoefficients (b.warmthSubBump);
    });
}

void WarmthStage::process (const ChannelBlock& block, const Ramp& mix, const Ramp& clean) noexcept
{
    jassert (block.n <= (int) curve.arg.size());
    // With the mix and CLEAN settled the loops read them once for the chunk.
    if (mix.isConstant() && clean.isConstant())
        processIn<true> (block, mix, clean);
    else
        processIn<false> (block, mix, clean);
}

namespace
{
    /** The curve's argument for the air cut's output a at the amount e (a
        float, or lanes beside a's): 0 where WARMTH is silent. */
    template <typename Amount>
    FloatLanes argumentOf (FloatLanes a, Amount e) noexcept
    {
        const FloatLanes j = a * (e * drivePerAmount + 1.0f);
        const FloatLanes cubic = j + j * square * j - j * cube * j * j;
        if constexpr (std::is_same_v<Amount, float>)
            return e > silentMix ? cubic : FloatLanes (0.0f);
        else
            return stage::whereAbove (e, FloatLanes (silentMix), cubic, FloatLanes (0.0f));
    }
} // namespace

template <bool settled>
void WarmthStage::processIn (const ChannelBlock& block, const Ramp& mix, const Ramp& clean) noexcept
{
    // Both lanes side by side through each filter's loop (at 2x and 4x two
    // sample phases to a register): the curve's argument beside the air
    // cut, the blend into the sub bump and the choice of its output beside
    // the sub bump, each lane's operations in their order. The sub bump
    // keeps running where WARMTH is silent, on the input, whose sample it
    // leaves as it was; so do the lanes without sound (a mono block's idle
    // lane).
    const int n = block.n;
    float *xL = block.lane[0], *xR = block.lane[1];
    float *airL = filtered[0].data(), *airR = filtered[1].data();
    float *argL = curve.arg.data(), *argR = curve.held.data();
    float *amounts = curve.heldToo.data(), *gain = gains.data();
    const auto gainFor = [&] (float w) noexcept {
        if (w != memo.key)
            memo.set (w, 0.0f, dbToGain (compensationDb * w));
        return memo.compensation;
    };
    const float settledAmount = amount (mix[0], clean[0]), settledGain = gainFor (mix[0]);
    if (! settled)
        for (int i = 0; i < n; ++i)
        {
            amounts[i] = amount (mix[i], clean[i]);
            gain[i] = gainFor (mix[i]);
        }

#if HEFTWERK_LANE_QUADS
    // Interleaved: the samples i and i + 1 of both lanes in one register.
    const auto amountsAt = [&] (int i) noexcept { return settled ? FloatLanes (settledAmount) : quads::spreadPair (amounts, i); };
    const bool quadded = phases->interleaved() && phaseQuadLoop (filters, &Filters::airCut, *phases, n, [&] (int i, quads::SectionQuad& air) noexcept {
        const FloatLanes a = FloatLanes::fromNative (air.step (quads::loadPair (xL, xR, i).value));
        quads::storePair (airL, airR, i, a);
        quads::storePair (argL, argR, i, argumentOf (a, amountsAt (i)));
    });
    if (! quadded)
#endif
        // The settled amount as a copy of the body's own, which the loop keeps
        // in a register (the interleaved loops see the settled values too, so
        // the compiler cannot tell that no store reaches them).
        pairLoop (filters, &Filters::airCut, *phases, n, [&, settledE = settledAmount] (int i, BiquadPair& air) noexcept {
            const FloatLanes a = air.process (makeLanes (xL[i], xR[i]));
            airL[i] = leftLane (a);
            airR[i] = rightLane (a);
            const FloatLanes arg = argumentOf (a, settled ? settledE : amounts[i]);
            argL[i] = leftLane (arg);
            argR[i] = rightLane (arg);
        });

    tanhInPlace (argL, n);
    if (block.channels > 1)
        tanhInPlace (argR, n);

#if HEFTWERK_LANE_QUADS
    if (quadded)
    {
        const LaneMask soundSides = quads::sideMask (true, block.channels > 1);
        phaseQuadLoop (filters, &Filters::subBump, *phases, n, [&] (int i, quads::SectionQuad& bump) noexcept {
            const FloatLanes x = quads::loadPair (xL, xR, i), e = amountsAt (i);
            const FloatLanes g = settled ? FloatLanes (settledGain) : quads::spreadPair (gain, i);
            const FloatLanes wet = quads::loadPair (argL, argR, i) * g * e + quads::loadPair (airL, airR, i) * (FloatLanes (1.0f) - e);
            const LaneMask sounds = soundSides & FloatLanes::greaterThan (e, FloatLanes (silentMix));
            const FloatLanes y = FloatLanes::fromNative (bump.step (selectLanes (sounds, wet, x).value));
            quads::storePair (xL, xR, i, selectLanes (sounds, y, x));
        });
        return;
    }
#endif
    const LaneMask soundLanes = FloatLanes::greaterThan (makeLanes (1.0f, block.channels > 1 ? 1.0f : 0.0f), FloatLanes (0.0f));
    pairLoop (filters, &Filters::subBump, *phases, n,
              [&, settledE = settledAmount, settledG = settledGain] (int i, BiquadPair& bump) noexcept { // as in the air cut's loop
                  const float e = settled ? settledE : amounts[i];
                  const FloatLanes x = makeLanes (xL[i], xR[i]);
                  if (e > silentMix)
                  {
                      const FloatLanes wet = makeLanes (argL[i], argR[i]) * (settled ? settledG : gain[i]) * e
                                           + makeLanes (airL[i], airR[i]) * (1.0f - e);
                      const FloatLanes y = selectLanes (soundLanes, bump.process (selectLanes (soundLanes, wet, x)), x);
                      xL[i] = leftLane (y);
                      xR[i] = rightLane (y);
                  }
                  else
                  {
                      bump.process (x);
                  }
              });
}

void WarmthStage::resetNonFinite() noexcept
{
    filters.forEach ([] (Filters& f) {
        f.airCut.resetIfNotFinite();
        f.subBump.resetIfNotFinite();
    });
}

void WarmthStage::design (const CoeffRequest& r, CoeffBundle& b) noexcept
{
    b.warmthAirCut = design::peakAt (r.sampleRate, airCut, dbToGain (airCutDb * stage::clamp01 (r.warmthEff)));
    b.warmthSubBump = design::peakAt (r.sampleRate, subBump, dbToGain (subBumpDb * stage::clamp01 (subBumpSpeed * r.warmthEff)));
}

void WarmthStage::startDesigns (double sr, CoeffBundle& b) noexcept
{
    b.warmthAirCut = design::peakAt (sr, airCut, 1.0f);
    b.warmthSubBump = design::peakAt (sr, subBump, 1.0f);
}
} // namespace heftwerk::dsp
