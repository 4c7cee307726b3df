#include "dsp/stages/TapeSaturator.h"
#include "dsp/stages/TapeLanes.h"
#include "dsp/stages/TapeStage.h"

namespace heftwerk::dsp
{
namespace
{
    constexpr float mostDrive = 1.2f; // with HEFTIER
    constexpr float compensationDb = -6.5f;
    constexpr float lossPower = 1.5f; // the top-end loss depth: the drive to this power
    constexpr float wetPerDrive = 1.2f, mostWet = 1.2f;
    // The saturator's input: a soft knee above 0.25, the drive (x4), the
    // drift's shift, and the negative half at 0.8.
    constexpr float kneeAt = 0.25f, kneeCube = 0.006f;
    constexpr float saturatorDrive = 4.0f;
    constexpr float negativeGain = 0.8f;
    constexpr float driftShift = 0.0005f; // per unit of drift
    // The level envelope's rise and fall, and the top-end loss low pass's
    // corner with no loss and how far it falls at the deepest.
    constexpr double riseSeconds = 0.0005, fallSeconds = 0.01;
    constexpr double lossTopHz = 18000.0, lossSpanHz = 6000.0;

    /** The saturator's input for the pre-emphasised sample p: a soft knee,
        the drive (0...1.2) and the drift's shift, asymmetric below zero. */
    template <typename L>
    L saturatorInput (L p, L drive, float shift) noexcept
    {
        using stage::absOf;
        using stage::whereAbove;
        const L knee = whereAbove (absOf (p), L (kneeAt), p - p * kneeCube * p * p, p);
        const L q = knee * (drive * saturatorDrive + 1.0f) + shift;
        return whereAbove (q, L (0.0f), q, q * negativeGain);
    }
} // namespace

void TapeSaturator::prepare (double sr, double designRate, int maxChunk)
{
    prepareRuns (maxChunk, { &driveAt, &hfDepthAt, &compensationAt, &wetAt });
    rise = (float) (1.0 - onePole (sr, riseSeconds));
    fall = (float) (1.0 - onePole (sr, fallSeconds));
    std::array<float, lossSteps + 1> coeffs;
    for (int i = 0; i <= lossSteps; ++i)
        coeffs[(size_t) i] = (float) (1.0 - maths::exp (-juce::MathConstants<double>::twoPi * (lossTopHz - (i / (double) lossSteps) * lossSpanHz) / designRate));
    for (int i = 0; i < lossSteps; ++i)
        hfLossSteps[(size_t) i] = { coeffs[(size_t) i], coeffs[(size_t) i + 1] - coeffs[(size_t) i] };
    envelope = {};
}

void TapeSaturator::prepareConstants (const Ramp& mix, const Ramp& heftierRamp, float tapeDrive, int n) noexcept
{
    // With both settled, every sample has the first one's constants.
    settled = mix.isConstant() && heftierRamp.isConstant();
    const int worked = settled ? std::min (n, 1) : n;
    for (int i = 0; i < worked; ++i)
    {
        const float m = mix[i];
        const float heftier = heftierRamp[i];
        if (m != memo.mix || heftier != memo.heftier || tapeDrive != memo.tapeDrive)
        {
            const float k = stage::heftierDrive (heftier);
            const float dr = juce::jlimit (0.0f, mostDrive, tapeDrive * k);
            memo.mix = m;
            memo.saturationDrive = dr;
            memo.compensation = dbToGain (compensationDb * m);
            memo.hfLossDepth = maths::pow (dr, lossPower);
            memo.wet = juce::jlimit (0.0f, mostWet, TapeStage::driveFor (m) * wetPerDrive * k);
            memo.heftier = heftier;
            memo.tapeDrive = tapeDrive;
        }
        driveAt[(size_t) i] = memo.saturationDrive;
        hfDepthAt[(size_t) i] = memo.hfLossDepth;
        compensationAt[(size_t) i] = memo.compensation;
        wetAt[(size_t) i] = memo.wet;
    }
    if (settled && n > 1)
    {
        std::fill (driveAt.begin() + 1, driveAt.begin() + n, memo.saturationDrive);
        std::fill (hfDepthAt.begin() + 1, hfDepthAt.begin() + n, memo.hfLossDepth);
        std::fill (compensationAt.begin() + 1, compensationAt.begin() + n, memo.compensation);
        std::fill (wetAt.begin() + 1, wetAt.begin() + n, memo.wet);
    }
}

void TapeSaturator::saturate (const float* pre, float* sat, int n, float drift) const noexcept
{
    // A register of samples at a time without branches (noise made the two
    // comparisons unpredictable).
    const float shift = driftShift * drift;
    const float* drive = driveAt.data();
    constexpr int lanes = (int) FloatLanes::size();
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        storeLanes (sat + i, saturatorInput (loadLanes (pre + i), loadLanes (drive + i), shift));
    for (; i < n; ++i)
        sat[i] = saturatorInput (pre[i], drive[i], shift);
    tanhInPlace (sat, n);
}

void TapeSaturator::saturateInterleaved (BiquadPair& emphasis, const float* l, const float* r, float* pre, float* sat, int n,
                                         float drift) const noexcept
{
    // The filter's recursion sets the loop's pace; the saturator's input
    // (without branches) fits in beside it. The filter runs on a local copy,
    // which the compiler keeps in registers across the stores into the runs.
    using namespace tapeLanes;
    const float shift = driftShift * drift;
    const float* drive = driveAt.data();
    BiquadPair f = emphasis;
    for (int i = 0; i < n; ++i)
    {
        const FloatLanes p = f.process (loadLanesAt (l, r, i));
        storePair (pre, i, p);
        storePair (sat, i, saturatorInput (p, FloatLanes (drive[i]), shift));
    }
    emphasis = f;
    tanhInPlace (sat, 2 * n);
}

void TapeSaturator::resetNonFinite() noexcept
{
    for (auto& e : envelope)
        stage::fixIfNotFinite (e, 0.0f);
}
} // namespace heftwerk::dsp
