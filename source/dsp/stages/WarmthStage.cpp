#include "dsp/stages/WarmthStage.h"
#include "dsp/stages/FilterDesign.h"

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
    prepareRuns (maxChunk, { &filtered[0], &filtered[1], &bumpIn[0], &bumpIn[1] });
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
    const int n = block.n;
    jassert (n <= (int) curve.arg.size());
    if (! phases->interleaved())
    {
        // With the mix and CLEAN settled the loops read them once for the chunk.
        if (mix.isConstant() && clean.isConstant())
            processAtHostRate<true> (block, mix, clean);
        else
            processAtHostRate<false> (block, mix, clean);
        return;
    }
    float* const air[] = { filtered[0].data(), filtered[1].data() };
    float* const bump[] = { bumpIn[0].data(), bumpIn[1].data() };
    filterLanes (filters, &Filters::airCut, *phases, block.lanes(), air, n);
    for (int lane = 0; lane < 2; ++lane)
    {
        if (lane < block.channels)
            shape (block.lane[(size_t) lane], air[lane], bump[lane], n, mix, clean);
        else
            std::copy (block.lane[(size_t) lane], block.lane[(size_t) lane] + n, bump[lane]); // the idle lane
    }
    // The sub bump keeps running where WARMTH is silent; its output replaces
    // the sample only where it sounds.
    filterLanes (filters, &Filters::subBump, *phases, bump, bump, n);
    for (int i = 0; i < n; ++i)
        if (sounds (mix, clean, i))
            for (int lane = 0; lane < block.channels; ++lane)
                block.lane[(size_t) lane][i] = bump[lane][i];
}

template <bool settled>
void WarmthStage::processAtHostRate (const ChannelBlock& block, const Ramp& mix, const Ramp& clean) noexcept
{
    // shape()'s arithmetic inside the two filters' loops, both lanes side by
    // side: the curve's argument beside the air cut, the blend into the sub
    // bump and the choice of its output beside the sub bump, each lane's
    // operations in their order. The lanes without sound (a mono block's
    // idle lane) feed the sub bump their input and keep it, as process()'s
    // phase-by-phase passes do.
    const int n = block.n;
    float *xL = block.lane[0], *xR = block.lane[1];
    float *airL = filtered[0].data(), *airR = filtered[1].data();
    float *argL = curve.arg.data(), *argR = curve.held.data();
    const float settledMix = mix[0], settledClean = clean[0];
    const LaneMask soundLanes = FloatLanes::greaterThan (makeLanes (1.0f, block.channels > 1 ? 1.0f : 0.0f), FloatLanes (0.0f));
    auto& left = filters.of (0, 0);
    auto& right = filters.of (0, 1);

    BiquadPair air (left.airCut, right.airCut);
    for (int i = 0; i < n; ++i)
    {
        const float e = amount (settled ? settledMix : mix[i], settled ? settledClean : clean[i]);
        const FloatLanes a = air.process (makeLanes (xL[i], xR[i]));
        airL[i] = leftLane (a);
        airR[i] = rightLane (a);
        const FloatLanes j = a * (1.0f + drivePerAmount * e);
        const FloatLanes arg = e > silentMix ? j + j * square * j - j * cube * j * j : FloatLanes (0.0f);
        argL[i] = leftLane (arg);
        argR[i] = rightLane (arg);
    }
    air.storeTo (left.airCut, right.airCut);

    tanhInPlace (argL, n);
    if (block.channels > 1)
        tanhInPlace (argR, n);

    BiquadPair bump (left.subBump, right.subBump);
    for (int i = 0; i < n; ++i)
    {
        const float w = settled ? settledMix : mix[i];
        const float e = amount (w, settled ? settledClean : clean[i]);
        const FloatLanes x = makeLanes (xL[i], xR[i]);
        if (e > silentMix)
        {
            if (w != memo.key)
                memo.set (w, 0.0f, dbToGain (compensationDb * w));
            const FloatLanes wet = makeLanes (argL[i], argR[i]) * memo.compensation * e + makeLanes (airL[i], airR[i]) * (1.0f - e);
            const FloatLanes y = selectLanes (soundLanes, bump.process (selectLanes (soundLanes, wet, x)), x);
            xL[i] = leftLane (y);
            xR[i] = rightLane (y);
        }
        else
        {
            bump.process (x);
        }
    }
    bump.storeTo (left.subBump, right.subBump);
}

void WarmthStage::shape (const float* x, const float* air, float* bump, int n, const Ramp& mix, const Ramp& clean) noexcept
{
    float* arg = curve.arg.data();
    for (int i = 0; i < n; ++i)
    {
        const float e = amount (mix[i], clean[i]);
        const float j = (1.0f + drivePerAmount * e) * air[i];
        arg[i] = e > silentMix ? j + square * j * j - cube * j * j * j : 0.0f;
    }
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
    {
        const float w = mix[i];
        const float e = amount (w, clean[i]);
        if (e > silentMix)
        {
            if (w != memo.key)
                memo.set (w, 0.0f, dbToGain (compensationDb * w));
            bump[i] = memo.compensation * arg[i] * e + (1.0f - e) * air[i];
        }
        else
        {
            bump[i] = x[i];
        }
    }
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
