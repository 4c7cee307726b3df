#include "dsp/stages/TapeDetector.h"
#include "dsp/Maths.h"

namespace heftwerk::dsp
{
namespace
{
    using stage::clamp01;

    constexpr float highPassHz = 90.0f;
    constexpr double attackSeconds = 0.004, releaseFastSeconds = 0.05, releaseSlowSeconds = 0.2;
    constexpr float slowingFromDb = 1.0f, slowingSpanDb = 5.0f;
    // Envelopes this far above the settled threshold (dB) are safely below
    // and above that span, so their release needs no logarithm.
    constexpr double belowSlowingDb = 1.2, aboveSlowingDb = 8.5;
    constexpr float quietMargin = 0.9f; // envelopes under this share of the threshold's level reduce nothing
    constexpr float thresholdAtSilenceDb = -12.0f, thresholdPerMixDb = -28.0f;
    constexpr float reductionPerDb = 0.75f; // dB of reduction per dB above the threshold
    constexpr float levelFloorDb = -160.0f, mostReductionDb = 60.0f;

    /** The gain reduction in dB (0...60) for the envelope e at the tape mix
        m; log10Of() gives e's log10, asked for only when e > 0. */
    template <typename Log>
    float reductionFor (float e, float m, Log&& log10Of) noexcept
    {
        const float level = e <= 0.0f ? levelFloorDb : std::max (levelFloorDb, 20.0f * log10Of());
        const float thr = TapeDetector::thresholdDb (m);
        return level > thr ? juce::jlimit (0.0f, mostReductionDb, reductionPerDb * (level - thr)) : 0.0f;
    }

    /** The same lane by lane without branches for the envelopes e, their
        log10 (read where e > 0) and the tape mixes m; 0 where e is under
        `quiet`. */
    inline FloatLanes reductionLanes (FloatLanes e, FloatLanes log10e, FloatLanes m, float quiet) noexcept
    {
        using stage::whereAbove;
        const FloatLanes floor (levelFloorDb), scaled = log10e * 20.0f;
        const FloatLanes level = whereAbove (e, FloatLanes (0.0f), whereAbove (scaled, floor, scaled, floor), floor);
        const FloatLanes thr = FloatLanes (thresholdAtSilenceDb) + m * thresholdPerMixDb;
        const FloatLanes r = whereAbove (level, thr, stage::limitTo (FloatLanes (0.0f), FloatLanes (mostReductionDb), (level - thr) * reductionPerDb),
                                         FloatLanes (0.0f));
        return whereAbove (FloatLanes (quiet), e, FloatLanes (0.0f), r);
    }
} // namespace

float TapeDetector::thresholdDb (float m) noexcept { return thresholdAtSilenceDb + thresholdPerMixDb * m; }

void TapeDetector::prepare (double sr, const FilterPhases& filterPhases, int maxChunk)
{
    phases = &filterPhases;
    prepareRuns (maxChunk, { &detected, &envelope, &reductionDb });
    attack = stage::coef (sr, attackSeconds);
    releaseFast = stage::coef (sr, releaseFastSeconds);
    releaseSlow = stage::coef (sr, releaseSlowSeconds);
    Biquad initial;
    initial.setCoefficients (BiquadCoeffs::highPass (sr / filterPhases.count(), highPassHz, butterworthQ));
    highPass.assign ((size_t) filterPhases.count(), initial);
    env = reductionBefore = 0.0f;
    slowingsBefore = 0;
}

void TapeDetector::filterMonoSum (const ChannelBlock& block) noexcept
{
    const int n = block.n;
    float* d = detected.data();
    const float *l = block.lane[0], *r = block.lane[1];
    const bool stereo = block.channels == 2;
#if HEFTWERK_LANE_QUADS
    // Interleaved, the phases side by side (see forEachOneLaneQuad).
    const __m128 two = _mm_set1_ps (2.0f), magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto section = [&] (int offset) noexcept -> Biquad& { return highPass[(size_t) phases->phaseAt (offset)]; };
    if (phases->interleaved()
        && phases->forEachOneLaneQuad (n, section, [&] (int j, int width, quads::SectionQuad& q) noexcept {
               const __m128 x = stereo ? _mm_div_ps (_mm_add_ps (quads::loadRun (l + j, width), quads::loadRun (r + j, width)), two)
                                       : quads::loadRun (l + j, width);
               quads::storeRun (d + j, width, _mm_and_ps (q.step (x), magnitude));
           }))
        return;
#endif
    // The filter runs on a local copy: the compiler cannot keep a member in
    // registers across the stores into the run.
    phases->forEachRun ([&] (int p, int first, auto step) noexcept {
        Biquad f = highPass[(size_t) p];
        if (stereo)
            for (int i = first; i < n; i += step)
                d[i] = std::abs (f.process ((l[i] + r[i]) / 2.0f));
        else
            for (int i = first; i < n; i += step)
                d[i] = std::abs (f.process (l[i]));
        highPass[(size_t) p] = f;
    });
}

void TapeDetector::follow (const ChannelBlock& block, const Ramp& tapeMix) noexcept
{
    const int n = block.n;

    // With the mix settled, the threshold is a constant; envelopes well below
    // it give no gain reduction, and the logarithm is not needed to know that.
    const bool thresholdSettled = tapeMix.isConstant();
    const float settledThr = thresholdDb (tapeMix.constantValue());
    quietEnvelope = thresholdSettled ? quietMargin * maths::exp10 (settledThr / 20.0f) : 0.0f;

    // The envelope, sample by sample. Its release slows with the previous
    // sample's gain reduction, between 1 and 6 dB; with the threshold settled,
    // envelopes safely below or above that span (a 0.3 dB margin, far more
    // than the rounding of the level) give the end of the span without the
    // logarithm. The reduction itself is worked out afterwards over the run,
    // with the same arithmetic.
    const auto reductionOf = [q = quietEnvelope] (float e, float m) noexcept {
        if (e < q)
            return 0.0f;
        return reductionFor (e, m, [e] { return maths::log10 (e); });
    };
    const float belowKnee = thresholdSettled ? (float) maths::exp10 (((double) settledThr + belowSlowingDb) / 20.0) : -1.0f;
    const float aboveKnee = thresholdSettled ? (float) maths::exp10 (((double) settledThr + aboveSlowingDb) / 20.0) : INFINITY;
    const float relSpan = releaseSlow - releaseFast;
    float* envelopeAt = envelope.data();
    const float quiet = quietEnvelope;
    bool any = false;
    float e = env;
    // Oversampled, the slowing through the logarithm is worked out once per
    // host sample, on its first phase, as often as at the host rate; the
    // other phases of that sample keep it (heldSlowing < 0: none held).
    float heldSlowing = -1.0f;
    const int phaseCount = phases->count();
    int phase = phases->atChunk();
    int slowings = 0; // the releases worked out through the logarithm
    // detectedAt (i): the detector's input at sample i, asked for one
    // sample ahead.
    const auto followOver = [&] (auto&& detectedAt) noexcept {
        float next = n > 0 ? detectedAt (0) : 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float d = next;
            if (i + 1 < n)
                next = detectedAt (i + 1);
            if (d > e)
            {
                e = (1.0f - attack) * d + attack * e;
                heldSlowing = -1.0f;
            }
            else
            {
                float q;
                // e is still the previous sample's envelope here
                const float held = heldSlowing;
                heldSlowing = -1.0f;
                if (i == 0)
                    q = clamp01 ((reductionBefore - slowingFromDb) / slowingSpanDb);
                else if (e < belowKnee)
                    q = 0.0f;
                else if (e > aboveKnee)
                    q = 1.0f;
                else
                {
                    if (phase != 0 && held >= 0.0f)
                        q = held;
                    else
                    {
                        q = clamp01 ((reductionOf (e, tapeMix[i - 1]) - slowingFromDb) / slowingSpanDb);
                        ++slowings;
                    }
                    heldSlowing = q;
                }
                const float rel = releaseFast + relSpan * q * q * (3.0f - 2.0f * q);
                e = (1.0f - rel) * d + rel * e;
            }
            envelopeAt[i] = e;
            any = any || ! (e < quiet);
            phase = phase + 1 == phaseCount ? 0 : phase + 1;
        }
    };
    // At the host rate the mono sum's high pass runs in the same loop, a
    // sample ahead of the envelope, whose recursion sets the loop's pace;
    // but a call clears every register the filter holds, so where the last
    // chunk took the logarithm for many of its samples (the same bits either
    // way) the filter runs in a loop of its own first.
    if (phases->interleaved() || 4 * slowingsBefore > n)
    {
        filterMonoSum (block);
        followOver ([d = detected.data()] (int i) noexcept { return d[i]; });
    }
    else
    {
        Biquad f = highPass[0];
        const float *l = block.lane[0], *r = block.lane[1];
        if (block.channels == 2)
            followOver ([&] (int i) noexcept { return std::abs (f.process ((l[i] + r[i]) / 2.0f)); });
        else
            followOver ([&] (int i) noexcept { return std::abs (f.process (l[i])); });
        highPass[0] = f;
    }
    anyReduction = any;
    slowingsBefore = slowings;
    env = e;
    // The last sample's reduction steers the next chunk's first release.
    reductionBefore = reductionOf (e, tapeMix[n - 1]);
}

const float* TapeDetector::reduction (const Ramp& tapeMix, int n) noexcept
{
    float* gr = reductionDb.data();
    if (! anyReduction)
    {
        std::fill (gr, gr + n, 0.0f);
        return gr;
    }
    const float* envelopeAt = envelope.data();
    std::copy (envelopeAt, envelopeAt + n, gr);
    log10InPlace (gr, n);
    // A register of samples at a time where they fit (the envelope's
    // comparisons with the levels are unpredictable), the rest one by one.
    constexpr int lanes = (int) FloatLanes::size();
    const float quiet = quietEnvelope;
    int i = 0;
    if (tapeMix.isConstant())
        for (const FloatLanes m (tapeMix.constantValue()); i + lanes <= n; i += lanes)
            storeLanes (gr + i, reductionLanes (loadLanes (envelopeAt + i), loadLanes (gr + i), m, quiet));
    else
        for (const float* m = tapeMix.array(); i + lanes <= n; i += lanes)
            storeLanes (gr + i, reductionLanes (loadLanes (envelopeAt + i), loadLanes (gr + i), loadLanes (m + i), quiet));
    for (; i < n; ++i)
    {
        const float e = envelopeAt[i];
        float r = 0.0f;
        if (! (e < quiet))
            r = reductionFor (e, tapeMix[i], [&] { return gr[i]; });
        gr[i] = r;
    }
    return gr;
}

void TapeDetector::resetNonFinite() noexcept
{
    for (auto& f : highPass)
        f.resetIfNotFinite();
    stage::fixIfNotFinite (env, 0.0f);
    stage::fixIfNotFinite (reductionBefore, 0.0f);
}
} // namespace heftwerk::dsp
