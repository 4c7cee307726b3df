#include "dsp/Saturation.h"
#include "dsp/Maths.h"


namespace heftwerk::dsp
{
namespace
{
    // The flavours' sound, each constant once with its unit. "Per unit of
    // mix" is per unit of the flavour's mix (0...1); compensations are
    // output gains in dB per unit of mix.

    constexpr float plus3dB = 1.4125376f;
    constexpr float levelFloorDb = -100.0f;      // detector levels read no lower
    constexpr float levelGuard = 1.0e-12f;       // added to an envelope before its logarithm
    constexpr float heftPreClipDepth = 0.1f;     // HEFT's pre-clip x / (1 + depth·|x|)
    constexpr float heftierPreClipDepth = 0.16f; // HEFTIER's

    // FET
    constexpr double fetAttackSeconds = 0.0001, fetReleaseSeconds = 0.035;
    constexpr float fetInputGain = 10.0f;      // +20 dB into the detector and the curve
    constexpr float fetThresholdDb = -20.0f;   // the compression starts here
    constexpr float fetReductionPerDb = 0.75f; // dB of gain reduction per dB above the threshold (4:1)
    constexpr float fetCurveDrive = 1.1f;      // into the tanh, taken out again after it
    constexpr float heftierPush = 0.15f;       // HEFTIER drives the FET and the tape 15 % harder
    // FET in CLEAN: a 4:1 compressor whose gain is computed every 32 samples.
    constexpr double cleanAttackSeconds = 0.001, cleanReleaseSeconds = 0.035;
    constexpr double cleanSlowReleasePower = 5.0 / 7.0; // the release towards CLEAN: the fast coefficient to this power
    constexpr double cleanGainSeconds = 0.002;          // the computed gain's smoothing
    constexpr int cleanGainInterval = 32;               // samples from one computed gain to the next
    constexpr float cleanRatio = 0.25f;                 // output dB per input dB above the threshold
    constexpr float cleanHeftierOffset = 0.003f;        // HEFTIER's offset into the curve (its even harmonics)
    constexpr float cleanCompensationDb = -5.0f;
    constexpr float fetDcBlockHz = 15.0f;

    // TUBE, PUNCH
    constexpr float tubeCompensationDb = -7.0f;
    constexpr float tubeDrivePerMix = 10.0f; // the curve's drive: 1 + this per unit of tapered mix
    constexpr float punchCompensationDb = -2.5f;
    constexpr float punchDrivePerMix = 3.0f;
    constexpr float punchCube = 0.333f; // j - cube·j³ + square·j²
    constexpr float punchSquare = 0.01f;

    // HEFT: tanh (j + 0.2 j² - 0.6 j³ + 0.4 j⁵), j the input clipped to ±1
    // and driven by 1 + 6 per unit of tapered mix.
    constexpr double heftSquare = 0.2, heftCube = 0.6, heftFifth = 0.4;
    constexpr float heftDrivePerMix = 6.0f;
    constexpr float heftCompensationDb = -6.0f;
    constexpr float heftMakeup = 1.1220185f; // +1 dB
    constexpr double heftTableRange = 8.0;   // the anti-aliased curve's table spans ±8
    constexpr int heftTablePoints = 4096;

    // WARMTH: tanh (j + 0.3 j² - 0.1 j³), j driven by 1 + 6 per unit of amount.
    constexpr float warmthDrivePerAmount = 6.0f;
    constexpr float warmthSquare = 0.3f, warmthCube = 0.1f;
    constexpr float warmthCompensationDb = -5.0f;

    // Tape: the gate's hysteresis on the tape mix (0...1): it opens at
    // 0.15 % and closes below 0.07 % once its hold has run out.
    constexpr float tapeGateOpenAt = 0.0015f;
    constexpr float tapeGateCloseAt = 0.0007f;
    constexpr double tapeGateHoldSeconds = 0.03;
    // Its detector: the mono sum high-passed, an envelope whose release slows
    // from fast to slow as the reduction grows from 1 to 6 dB.
    constexpr float tapeDetectorHz = 90.0f;
    constexpr double tapeDetAttackSeconds = 0.004, tapeDetReleaseFastSeconds = 0.05, tapeDetReleaseSlowSeconds = 0.2;
    constexpr float tapeSlowingFromDb = 1.0f, tapeSlowingSpanDb = 5.0f;
    // Envelopes this far above the settled threshold (dB) are safely below
    // and above that span, so their release needs no logarithm.
    constexpr double tapeBelowSlowingDb = 1.2, tapeAboveSlowingDb = 8.5;
    constexpr float tapeQuietMargin = 0.9f; // envelopes under this share of the threshold's level reduce nothing
    constexpr float tapeThresholdAtSilenceDb = -12.0f, tapeThresholdPerMixDb = -28.0f;
    constexpr float tapeReductionPerDb = 0.75f; // dB of reduction per dB above the threshold
    constexpr float tapeLevelFloorDb = -160.0f, tapeMostReductionDb = 60.0f;
    constexpr float tapeMakeupDbPerDrive = 2.0f; // the most make-up gain the detector may give back
    constexpr float tapeCubicPerDrive = 0.07f;   // the gated compression's cubic term
    // How much of the compression each mode blends in.
    constexpr float tapeBlendHeft = 0.4f, tapeBlendHeftier = 0.7f, tapeBlendClean = 0.23f;
    // Drive (tapeDriveFor): with HEFTIER at most 1.2.
    constexpr float tapeMostDrive = 1.2f;
    constexpr float tapeCompensationDb = -6.5f;
    constexpr float tapeLossPower = 1.5f; // the top-end loss depth: the drive to this power
    constexpr float tapeWetPerDrive = 1.2f, tapeMostWet = 1.2f;
    // The saturator's input: a soft knee above 0.25, the drive (x4), the
    // drift's shift, and the negative half at 0.8.
    constexpr float tapeKneeAt = 0.25f, tapeKneeCube = 0.006f;
    constexpr float tapeSaturatorDrive = 4.0f;
    constexpr float tapeNegativeGain = 0.8f;
    constexpr float tapeDriftShift = 0.0005f; // per unit of drift
    // The cube of the 700 Hz high pass taken off: 0.04 · a, a = 0.1 per unit
    // of drive (0.2 % more per unit of drift), at most 0.15.
    constexpr float tapeHighCubePerDrive = 0.1f, tapeHighCubeDrift = 0.002f, tapeMostHighCube = 0.15f;
    constexpr float tapeHighCubeDepth = 0.04f;
    // The top-end loss: the saturator's level above 0.3 dulls the top by 0.3
    // per unit of level, at most 0.08; its low pass moves from 18 kHz (no
    // loss) down to 12 kHz (the deepest) in 256 table steps.
    constexpr float tapeLossFromLevel = 0.3f, tapeLossPerLevel = 0.3f, tapeMostLoss = 0.08f;
    constexpr double tapeSatRiseSeconds = 0.0005, tapeSatFallSeconds = 0.01;
    constexpr double tapeLossTopHz = 18000.0, tapeLossSpanHz = 6000.0;
    constexpr int tapeLossSteps = 256;
    constexpr float tapeLossIndexPerDepth = (float) tapeLossSteps / tapeMostLoss; // 3200
    // The low bump: +6 dB at 80 Hz (at most 0.45 of the design rate), Q 0.3.
    constexpr double tapeLowBumpHz = 80.0, tapeLowBumpMostShare = 0.45;
    constexpr float tapeLowBumpQ = 0.3f, tapeLowBumpDb = 6.0f;
    constexpr float tapeCrosstalkGain = 0.001f; // each channel into the other, per unit of tape gate
    constexpr float driftStep = 0.0025f;        // the random walk's largest step per chunk

    // V3: the drift tables' wobble through a tanh stage.
    constexpr float v3DepthPerAmount = 0.014f, v3MostAmount = 5.0f;
    constexpr uint32_t v3PhaseStep = 733u, v3PhaseStepPerChannel = 131u;
    constexpr float v3Drive = 1.01f, v3DrivePerDrift = 0.006f, v3OffsetPerDrift = 0.0018f;
    constexpr float v3LeastSlope = 0.05f;

    float coef (double sr, double seconds) { return (float) onePole (sr, seconds); }

    float clamp01 (float x) noexcept { return juce::jlimit (0.0f, 1.0f, x); }
    void fixIfNotFinite (float& v, float replacement) noexcept
    {
        if (! std::isfinite (v))
            v = replacement;
    }

    // Lane helpers: the same expression for one channel (float) or both
    // channels side by side (FloatLanes); each lane does the float's
    // comparison or arithmetic.
    inline float absOf (float v) noexcept { return std::abs (v); }
    inline FloatLanes absOf (FloatLanes v) noexcept { return absLanes (v); }
    /** a > b ? ifAbove : otherwise */
    inline float whereAbove (float a, float b, float ifAbove, float otherwise) noexcept { return a > b ? ifAbove : otherwise; }
    inline FloatLanes whereAbove (FloatLanes a, FloatLanes b, FloatLanes ifAbove, FloatLanes otherwise) noexcept
    {
        return selectLanes (FloatLanes::greaterThan (a, b), ifAbove, otherwise);
    }
    /** juce::jlimit (lo, hi, v), lane by lane. */
    template <typename L>
    L limitTo (L lo, L hi, L v) noexcept
    {
        return whereAbove (lo, v, lo, whereAbove (v, hi, hi, v));
    }
    /** l (and r in the right lane). */
    template <typename L>
    L lanesOf (float l, float r) noexcept
    {
        if constexpr (std::is_same_v<L, float>)
        {
            juce::ignoreUnused (r);
            return l;
        }
        else
        {
            return makeLanes (l, r);
        }
    }
    /** The lanes back into l (and r). */
    template <typename L>
    void spreadLanes (L v, float& l, float& r) noexcept
    {
        if constexpr (std::is_same_v<L, float>)
        {
            juce::ignoreUnused (r);
            l = v;
        }
        else
        {
            l = leftLane (v);
            r = rightLane (v);
        }
    }
    /** rows[0][i] (and rows[1][i] in the right lane). */
    template <typename L>
    L laneRows (const float* const* rows, int i) noexcept
    {
        if constexpr (std::is_same_v<L, float>)
            return rows[0][i];
        else
            return makeLanes (rows[0][i], rows[1][i]);
    }
    /** fn of the lane's float, lane by lane. */
    template <typename Fn>
    float eachLane (float v, Fn&& fn) noexcept
    {
        return fn (v);
    }
    template <typename Fn>
    FloatLanes eachLane (FloatLanes v, Fn&& fn) noexcept
    {
        return makeLanes (fn (leftLane (v)), fn (rightLane (v)));
    }

    /** How many channels a lane type carries: one (float) or two (FloatLanes). */
    template <typename L>
    constexpr int channelsIn = std::is_same_v<L, float> ? 1 : 2;
    /** The filter section that runs them. */
    template <typename L>
    using SectionFor = std::conditional_t<std::is_same_v<L, float>, Biquad, BiquadPair>;

    /** One section (Biquad) or the two channels' sections side by side
        (BiquadPair): taken from the channels' sections, given back with
        storeSection (one channel: left and right are the same section). */
    template <typename Section>
    Section takeSection (const Biquad& l, const Biquad& r) noexcept
    {
        if constexpr (std::is_same_v<Section, Biquad>)
        {
            juce::ignoreUnused (r);
            return l;
        }
        else
        {
            return Section (l, r);
        }
    }
    template <typename Section>
    void storeSection (const Section& s, Biquad& l, Biquad& r) noexcept
    {
        if constexpr (std::is_same_v<Section, Biquad>)
        {
            juce::ignoreUnused (r);
            l = s;
        }
        else
        {
            s.storeTo (l, r);
        }
    }

    /** The tape's filters after its saturator, for one channel (Biquad) or
        both side by side (BiquadPair). */
    template <typename Channel, typename Section>
    struct TapeFilters
    {
        Section de, air, mid, top, head, lowBump;

        TapeFilters (const Channel& l, const Channel& r) noexcept
            : de (takeSection<Section> (l.tapeDe, r.tapeDe)), air (takeSection<Section> (l.tapeAir, r.tapeAir)),
              mid (takeSection<Section> (l.tapeMid, r.tapeMid)), top (takeSection<Section> (l.tapeTop, r.tapeTop)),
              head (takeSection<Section> (l.tapeHead, r.tapeHead)), lowBump (takeSection<Section> (l.tapeLowBump, r.tapeLowBump))
        {
        }

        /** The chain into the low bump's input. */
        template <typename L>
        L chain (L u) noexcept
        {
            return head.process (top.process (mid.process (air.process (de.process (u)))));
        }

        void storeTo (Channel& l, Channel& r) const noexcept
        {
            storeSection (de, l.tapeDe, r.tapeDe);
            storeSection (air, l.tapeAir, r.tapeAir);
            storeSection (mid, l.tapeMid, r.tapeMid);
            storeSection (top, l.tapeTop, r.tapeTop);
            storeSection (head, l.tapeHead, r.tapeHead);
            storeSection (lowBump, l.tapeLowBump, r.tapeLowBump);
        }
    };

    /** The tape detector's threshold in dB at the tape mix m (0...1). */
    inline float tapeThresholdDb (float m) noexcept { return tapeThresholdAtSilenceDb + tapeThresholdPerMixDb * m; }
    /** The tape detector's gain reduction in dB (0...60) for its envelope e
        at the tape mix m; log10Of() gives e's log10, asked for only when e > 0. */
    template <typename Log>
    float tapeReductionDb (float e, float m, Log&& log10Of) noexcept
    {
        const float level = e <= 0.0f ? tapeLevelFloorDb : std::max (tapeLevelFloorDb, 20.0f * log10Of());
        const float thr = tapeThresholdDb (m);
        return level > thr ? juce::jlimit (0.0f, tapeMostReductionDb, tapeReductionPerDb * (level - thr)) : 0.0f;
    }

    /** The tape saturator's input for the pre-emphasised sample p: a soft
        knee, the drive (0...1.2) and the drift's shift, asymmetric below zero. */
    template <typename L>
    L tapeSaturatorInput (L p, L drive, float driftShift) noexcept
    {
        const L knee = whereAbove (absOf (p), L (tapeKneeAt), p - p * tapeKneeCube * p * p, p);
        const L q = knee * (drive * tapeSaturatorDrive + 1.0f) + driftShift;
        return whereAbove (q, L (0.0f), q, q * tapeNegativeGain);
    }

    // The tape's arithmetic after its saturator, one sample, for one channel
    // or both side by side. Every render path (one channel, two channels,
    // interleaved phases) goes through these.

    /** The saturated sample less the cube of its 700 Hz high pass `h`. */
    template <typename L>
    L tapeHighCubeCut (L sat, L h, float drive, float drift) noexcept
    {
        const float a = juce::jlimit (0.0f, tapeMostHighCube, tapeHighCubePerDrive * drive * (1.0f + tapeHighCubeDrift * drift));
        return sat - h * (tapeHighCubeDepth * a) * h * h;
    }

    /** The saturator's level envelope on r (rise or fall coefficient as it
        rises or falls), and from it how far the top end is dulled (0...0.08). */
    template <typename L>
    L tapeTopLossDepth (L& env, L r, float hfDepth, float rise, float fall) noexcept
    {
        const L ar = absOf (r);
        env += whereAbove (ar, env, L (rise), L (fall)) * (ar - env);
        return whereAbove (env, L (tapeLossFromLevel), limitTo (L (0.0f), L (tapeMostLoss), (env - tapeLossFromLevel) * tapeLossPerLevel * hfDepth), L (0.0f));
    }

    /** The filter chain's input: the pre-emphasised dry and the saturated signal. */
    template <typename L>
    L tapeWetMix (L pre, L r, float wet) noexcept
    {
        return pre * (1.0f - wet) + r * wet;
    }

    /** The low bump's output `bump` for b, blended in by the tape mix. */
    template <typename L>
    L tapeLowBumpMix (L b, L bump, float mix) noexcept
    {
        return b + (bump - b) * mix;
    }

    /** The top-end loss: a one-pole low pass `lp` of v with coefficient cf,
        crossfaded in by the depth hf, then the output compensation. */
    template <typename L>
    L tapeTopLoss (L v, L hf, L& lp, L cf, float compensation) noexcept
    {
        lp += cf * (v - lp);
        return ((L (1.0f) - hf) * v + hf * lp) * compensation;
    }

    /** How much harder HEFTIER (0...1) drives the detector and the curve. */
    inline float fetHeftierPush (float heftier) noexcept { return 1.0f + heftierPush * heftier; }
    /** The gain change in dB (negative) for a detector level in dB above the threshold. */
    inline float fetReductionDb (float levelDb, float push) noexcept { return -fetReductionPerDb * (levelDb - fetThresholdDb) * push; }
    /** CLEAN's drive into the tanh, with HEFTIER (0...1). */
    inline float fetCleanDrive (float heftier) noexcept { return (1.0f + heftier) * fetCurveDrive; }

    /** HEFT's curve before its tanh for j, its driven input: in float for the
        plain render, in double for the anti-aliased curve's table. The two
        take the powers in their own order (the renders' bits rest on it). */
    template <typename T>
    T heftCurve (T j) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
        {
            const float j2 = j * j, j3 = j2 * j, j5 = j3 * j2;
            return j + (float) heftSquare * j2 - (float) heftCube * j3 + (float) heftFifth * j5;
        }
        else
        {
            return j + heftSquare * j * j - heftCube * j * j * j + heftFifth * j * j * j * j * j;
        }
    }

    /** x moved towards y by the gate amount g. */
    inline float gateBlend (float x, float y, float g) noexcept { return x + g * (y - x); }
} // namespace

void SaturationEngine::prepare (double sampleRate, int numChannels, const ChainSettings& settings, int maxChunk)
{
    scratchSize = std::max (1, maxChunk);
    scratchPool.assign ((size_t) scratchSize * numScratchRuns, 0.0f);

    sr = sampleRate;
    channels = juce::jlimit (1, 2, numChannels);
    // The filters' (and the filter-like tape drift's) design rate: the
    // sample rate, or its 1/N with interleaved filters.
    filterPhases = requestedPhases; // the states are sized here, so the factor changes here
    const double designRate = sr / filterPhases;
    phaseAtChunk = 0;
    phaseFilters.assign ((size_t) filterPhases - 1, {});
    phaseDetectors.assign ((size_t) filterPhases - 1, {});
    if (interleaved())
    {
        for (auto& run : phaseScratch)
            run.assign ((size_t) scratchSize, 0.0f);
        if (! heftShaper.isBuilt())
            heftShaper.build ([] (double j) { return maths::tanh (heftCurve (j)); },
                              heftTableRange, heftTablePoints);
    }
    heftStates = {};
    holdLength = std::max (1, (int) std::round (sr * activityHoldSeconds));
    gateHoldLength = std::max (1, (int) std::round (sr * tapeGateHoldSeconds));
    mode = settings.mode;

    fetAttack = coef (sr, fetAttackSeconds);
    fetRelease = coef (sr, fetReleaseSeconds);
    cleanAttack = coef (sr, cleanAttackSeconds);
    cleanReleaseA = coef (sr, cleanReleaseSeconds);
    cleanReleaseB = (float) maths::pow ((double) cleanReleaseA, cleanSlowReleasePower);
    cleanGainStep = (float) (1.0 - onePole (sr, cleanGainSeconds));
    tapeDetAttack = coef (sr, tapeDetAttackSeconds);
    tapeDetReleaseFast = coef (sr, tapeDetReleaseFastSeconds);
    tapeDetReleaseSlow = coef (sr, tapeDetReleaseSlowSeconds);
    tapeSatRise = (float) (1.0 - onePole (sr, tapeSatRiseSeconds));
    tapeSatFall = (float) (1.0 - onePole (sr, tapeSatFallSeconds));
    driftSmoothing = (float) maths::exp (-1.0 / designRate);

    static_assert (std::tuple_size_v<decltype (hfLossTable)> == tapeLossSteps + 1);
    for (int i = 0; i <= tapeLossSteps; ++i)
        hfLossTable[(size_t) i] = (float) (1.0 - maths::exp (-juce::MathConstants<double>::twoPi * (tapeLossTopHz - (i / (double) tapeLossSteps) * tapeLossSpanHz) / designRate));

    holds = {};
    runs = {};
    gateOpen = settings.mixOf (Flavour::tape) >= tapeGateOpenAt;
    gateHold = gateOpen ? gateHoldLength : 0;

    const auto start = CoeffBundle::startDesigns (designRate);
    const auto dcBlock = BiquadCoeffs::highPass (designRate, fetDcBlockHz, butterworthQ);
    const auto lowBump = BiquadCoeffs::peak (designRate, (float) std::min (tapeLowBumpMostShare * designRate, tapeLowBumpHz), tapeLowBumpQ, dbToGain (tapeLowBumpDb));
    for (int p = 0; p < filterPhases; ++p)
        for (int chIndex = 0; chIndex < 2; ++chIndex)
        {
            auto& c = filtersOf (p, chIndex);
            c = Channel {};
            c.fetDcBlock.setCoefficients (dcBlock);
            c.tapeLowBump.setCoefficients (lowBump);
        }
    install (start);

    const auto detector = BiquadCoeffs::highPass (designRate, tapeDetectorHz, butterworthQ);
    for (int p = 0; p < filterPhases; ++p)
    {
        detectorOf (p) = {};
        detectorOf (p).setCoefficients (detector);
    }
    detEnv = grPrev = 0.0f;
    walk = drift = 0.0f;
}

void SaturationEngine::install (const CoeffBundle& b) noexcept
{
    for (int p = 0; p < filterPhases; ++p)
        for (int chIndex = 0; chIndex < 2; ++chIndex)
        {
            auto& c = filtersOf (p, chIndex);
            c.punchPresence.setCoefficients (b.punchPresence);
            c.tubeBody.setCoefficients (b.tubeBody);
            c.tapeHead.setCoefficients (b.tapeHeadBump);
            c.tapePre.setCoefficients (b.tapePreEmphasis);
            c.tapeDe.setCoefficients (b.tapeDeEmphasis);
            c.tapeHp700.setCoefficients (b.tapeHighPass700);
            c.tapeTop.setCoefficients (b.tapeTopCut);
            c.tapeAir.setCoefficients (b.tapeAirShelf);
            c.tapeMid.setCoefficients (b.tapeMidPeak);
            c.warmthAirCut.setCoefficients (b.warmthAirCut);
            c.warmthSubBump.setCoefficients (b.warmthSubBump);
        }
}

void SaturationEngine::runTapeGate (float tapeMix, int n) noexcept
{
    const float v = tapeMix;
    if (v >= tapeGateOpenAt)
    {
        gateOpen = true;
        gateHold = gateHoldLength;
    }
    else if (v <= tapeGateCloseAt)
    {
        if (gateHold < 1)
            gateOpen = false;
        else
            gateHold = std::max (0, gateHold - n);
    }
    else if (gateOpen)
    {
        gateHold = gateHoldLength;
    }
}

void SaturationEngine::updateActivity (const ChainSettings& settings, const SaturationControls& c, int n) noexcept
{
    mode = settings.mode;
    for (const auto& info : flavourTable)
    {
        const auto k = indexOf (info.flavour);
        const float target = settings.mix[k], end = c.mixes[k].getCurrent();
        if (info.hold == HoldRule::whileMixed || mode == Mode::clean)
        {
            holds[k].update (target, end, holdLength, n);
            runs[k] = holds[k].active();
        }
        else
        {
            runs[k] = target > silentMix || end > silentMix;
        }
    }

    // HEFT's anti-aliased curve starts afresh when it runs again (its memory
    // of the last sample would be from before the pause).
    if (! runs[indexOf (Flavour::heft)])
        heftStates = {};

    // Per-chunk tape values, from the smoothed mix at the end of the chunk.
    tapeDrive = tapeDriveFor (c.mix (Flavour::tape).getCurrent());
    tapeMaxMakeupDb = tapeMakeupDbPerDrive * tapeDrive;
    tapeCubic = tapeCubicPerDrive * tapeDrive;
}

void SaturationEngine::stepDrift() noexcept
{
    const float r = driftRandom.nextFloat();
    walk = juce::jlimit (-1.0f, 1.0f, walk + driftStep * (2.0f * r - 1.0f));
    drift = (1.0f - driftSmoothing) * walk + driftSmoothing * drift;
}

void SaturationEngine::preClip (float* x, int n, const SaturationControls& c) const noexcept
{
    if (c.modeHeft.isConstant() && c.modeHeftier.isConstant())
    {
        const float k = heftPreClipDepth * c.modeHeft.constantValue() + heftierPreClipDepth * c.modeHeftier.constantValue();
        if (k == 0.0f)
            return; // x / (1 + |x|·0) is x
        for (int i = 0; i < n; ++i)
            x[i] = x[i] / (1.0f + std::abs (x[i]) * k);
        return;
    }
    for (int i = 0; i < n; ++i)
        x[i] = x[i] / (1.0f + std::abs (x[i]) * (heftPreClipDepth * c.modeHeft[i] + heftierPreClipDepth * c.modeHeftier[i]));
}

template <typename L>
void SaturationEngine::filterRun (int chIndex, Biquad Channel::*filter, const float* const* in, float* const* out, int n) noexcept
{
    constexpr int last = channelsIn<L> - 1;
    const float *inL = in[0], *inR = in[last];
    float *outL = out[0], *outR = out[last];
    forEachRunPhase ([&] (int p, int first, auto step) noexcept {
        auto& left = filtersOf (p, chIndex).*filter;
        auto& right = filtersOf (p, chIndex + last).*filter;
        auto f = takeSection<SectionFor<L>> (left, right);
        for (int i = first; i < n; i += step)
            spreadLanes (f.process (lanesOf<L> (inL[i], inR[i])), outL[i], outR[i]);
        storeSection (f, left, right);
    });
}

void SaturationEngine::fetBlock (int chIndex, float* x, int n, const Ramp& mix, const Ramp& heftier, const Ramp& clean) noexcept
{
    jassert (n <= scratchSize);
    auto& s = ch[(size_t) chIndex];
    const auto curve = curveRuns();
    float* arg = curve.arg;

    if (mode != Mode::clean)
    {
        // The envelope sample by sample, then its level in dB and the gain
        // reduction over the whole run.
        float* level = curve.held;
        float* gainExponent = curve.heldToo;
        float env = s.fetEnv;
        for (int i = 0; i < n; ++i)
        {
            const float v = std::abs (fetInputGain * x[i] * fetHeftierPush (heftier[i]));
            const float c = env < v ? fetAttack : fetRelease;
            env = v + (env - v) * c;
            level[i] = env + levelGuard;
        }
        s.fetEnv = env;
        log10InPlace (level, n);
        for (int i = 0; i < n; ++i)
        {
            const float L = std::max (levelFloorDb, 20.0f * level[i]);
            level[i] = L;
            gainExponent[i] = L > fetThresholdDb ? fetReductionDb (L, fetHeftierPush (heftier[i])) / 20.0f : 0.0f;
        }
        exp10InPlace (gainExponent, n);
        for (int i = 0; i < n; ++i)
        {
            const float e = fetInputGain * x[i];
            const float k = fetHeftierPush (heftier[i]);
            const float L = level[i];
            float g = 1.0f;
            // 100 dB of reduction or more mutes.
            if (L > fetThresholdDb)
                g = fetReductionDb (L, k) <= -100.0f ? 0.0f : gainExponent[i];
            arg[i] = fetCurveDrive * e * k * g;
        }
        tanhInPlace (arg, n);
        for (int i = 0; i < n; ++i)
        {
            const float m = mix[i];
            const float y = arg[i] / fetCurveDrive * plus3dB;
            x[i] = m * y + (1.0f - m) * x[i];
        }
        return;
    }

    // CLEAN: a 4:1 compressor above the threshold with a control-rate gain computer.
    for (int i = 0; i < n; ++i)
    {
        const float e = fetInputGain * x[i];
        const float v = std::abs (e);
        const float cl = clean[i];
        const float release = (1.0f - cl) * cleanReleaseA + cl * cleanReleaseB;
        const float c = s.fetEnv < v ? cleanAttack : release;
        s.fetEnv = v + (s.fetEnv - v) * c;

        float gain;
        if (s.cleanCountdown == 0)
        {
            const float L = std::max (levelFloorDb, 20.0f * maths::log10 (s.fetEnv + levelGuard));
            const float target = L > fetThresholdDb ? dbToGain (std::min (0.0f, (L - fetThresholdDb) * cleanRatio + fetThresholdDb - L)) : 1.0f;
            s.cleanPrev = s.cleanTarget;
            s.cleanTarget = target;
            gain = s.cleanPrev;
            s.cleanCountdown = cleanGainInterval - 1;
        }
        else
        {
            gain = s.cleanPrev + (s.cleanTarget - s.cleanPrev) * (float) (cleanGainInterval - s.cleanCountdown) / (float) cleanGainInterval;
            --s.cleanCountdown;
        }
        s.cleanGain = s.cleanGain + (gain - s.cleanGain) * cleanGainStep;

        const float h = heftier[i];
        arg[i] = (cleanHeftierOffset * h + e * s.cleanGain) * fetCleanDrive (h);
    }
    tanhInPlace (arg, n);
    // The curve's output (a), HEFTIER's share of it through the DC block (b),
    // at the mix with its compensation.
    const auto cleanOut = [this] (float a, float b, float h, float m, float dry) noexcept {
        const float w = a + (b - a) * h;
        if (m != fetMemo.key)
            fetMemo.set (m, 0.0f, dbToGain (cleanCompensationDb * m));
        return m * (w * plus3dB * fetMemo.compensation) + (1.0f - m) * dry;
    };
    // a: the curve's output without its drive; b: a through the DC block.
    float *a = curve.held, *b = curve.heldToo;
    for (int i = 0; i < n; ++i)
        a[i] = arg[i] / fetCleanDrive (heftier[i]);
    filterRun<float> (chIndex, &Channel::fetDcBlock, &a, &b, n);
    for (int i = 0; i < n; ++i)
        x[i] = cleanOut (a[i], b[i], heftier[i], mix[i], x[i]);
}

template <typename L>
void SaturationEngine::filterThenShape (int chIndex, Biquad Channel::*filter, Shape shape, float* const* x, int n,
                                        const Ramp& mix) noexcept
{
    jassert (n <= scratchSize);
    const auto own = filterRuns();
    float* const* filtered = own.filtered.data();
    filterRun<L> (chIndex, filter, x, filtered, n);
    for (int c = 0; c < channelsIn<L>; ++c)
        (this->*shape) (x[c], filtered[c], n, mix);
}

void SaturationEngine::tubeBlock (int chIndex, float* x, int n, const Ramp& mix) noexcept
{
    filterThenShape<float> (chIndex, &Channel::tubeBody, &SaturationEngine::tubeShape, &x, n, mix);
}

void SaturationEngine::tubeStereo (float* left, float* right, int n, const Ramp& mix) noexcept
{
    float* const x[] = { left, right };
    filterThenShape<FloatLanes> (0, &Channel::tubeBody, &SaturationEngine::tubeShape, x, n, mix);
}

template <typename Curve, typename Out>
void SaturationEngine::taperedShape (Memo& memo, float compensationDb, const float* filtered, int n, const Ramp& mix,
                                     Curve&& curve, Out&& out) noexcept
{
    const auto shaping = curveRuns();
    float *arg = shaping.arg, *tapered = shaping.held, *gain = shaping.heldToo;
    for (int i = 0; i < n; ++i)
    {
        const float m = mix[i];
        if (m != memo.key)
            memo.set (m, mixTaper (m), dbToGain (compensationDb * m));
        const float p = memo.taperedMix;
        tapered[i] = p;
        gain[i] = memo.compensation;
        arg[i] = curve (filtered[i], p);
    }
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
        out (i, gain[i] * arg[i] * tapered[i], tapered[i]);
}

void SaturationEngine::tubeShape (float* x, const float* filtered, int n, const Ramp& mix) noexcept
{
    taperedShape (
        tubeMemo, tubeCompensationDb, filtered, n, mix, [] (float f, float p) noexcept { return f * (1.0f + tubeDrivePerMix * p); },
        [x] (int i, float wet, float p) noexcept { x[i] = wet + (1.0f - p) * x[i]; });
}

void SaturationEngine::tapePass (float** x, int numChannels, int n, const SaturationControls& c) noexcept
{
    const bool heavy = runs[indexOf (Flavour::tape)];
    const float relSpan = tapeDetReleaseSlow - tapeDetReleaseFast;

    // While the gate amount is settled at 0 and the heavy chain is idle, the
    // detector only has to keep its own state: the gain it computes is not
    // applied (x + blend * 0 * (...) is x).
    const bool detectorOnly = ! heavy && c.tapeGate.isConstant() && c.tapeGate.constantValue() == 0.0f;

    // With the mix settled, the threshold is a constant; envelopes well below
    // it give no gain reduction, and the logarithm is not needed to know that.
    const auto& tapeMix = c.mix (Flavour::tape);
    const bool thresholdSettled = tapeMix.isConstant();
    const float settledThr = tapeThresholdDb (tapeMix.constantValue());
    const float quietEnvelope = thresholdSettled ? tapeQuietMargin * maths::exp10 (settledThr / 20.0f) : 0.0f;

    // First loop, in four runs over the chunk: the per-sample tape constants,
    // the detector's filter on the mono sum, its envelope and gain reduction
    // (the one recursion through the logarithm), then the gated compression
    // and the tape saturator's input for the second loop.
    const auto t = tapeScratch();
    float* driveAt = t.drive;
    float* hfDepthAt = t.hfDepth;
    float* compAt = t.compensation;
    float* wetAt = t.wet;
    float* detectedAt = t.detected;
    float* reductionAt = t.reduction;
    if (heavy)
    {
        for (int i = 0; i < n; ++i)
        {
            const float m = tapeMix[i];
            const float heftier = c.modeHeftier[i];
            if (m != tapeMemo.mix || heftier != tapeMemo.heftier || tapeDrive != tapeMemo.tapeDrive)
            {
                const float k = fetHeftierPush (heftier);
                const float dr = juce::jlimit (0.0f, tapeMostDrive, tapeDrive * k);
                tapeMemo.mix = m;
                tapeMemo.saturationDrive = dr;
                tapeMemo.compensation = dbToGain (tapeCompensationDb * m);
                tapeMemo.hfLossDepth = maths::pow (dr, tapeLossPower);
                tapeMemo.wet = juce::jlimit (0.0f, tapeMostWet, tapeDriveFor (m) * tapeWetPerDrive * k);
                tapeMemo.heftier = heftier;
                tapeMemo.tapeDrive = tapeDrive;
            }
            driveAt[i] = tapeMemo.saturationDrive;
            hfDepthAt[i] = tapeMemo.hfLossDepth;
            compAt[i] = tapeMemo.compensation;
            wetAt[i] = tapeMemo.wet;
        }
    }

    // Detector on the mono sum, high-passed. (Filter and envelope
    // run on local copies: the compiler cannot keep members in registers
    // across the stores into the runs.)
    Biquad detector = tapeDetector;
    if (interleaved())
    {
        for (int i = 0; i < n; ++i)
            detectedAt[i] = numChannels == 2 ? (x[0][i] + x[1][i]) / 2.0f : x[0][i];
        forEachPhase ([&] (int p, int first) noexcept {
            auto& f = detectorOf (p);
            for (int i = first; i < n; i += filterPhases)
                detectedAt[i] = std::abs (f.process (detectedAt[i])); });
        detector = tapeDetector;
    }
    else if (numChannels == 2)
    {
        const float* l = x[0];
        const float* r = x[1];
        for (int i = 0; i < n; ++i)
            detectedAt[i] = std::abs (detector.process ((l[i] + r[i]) / 2.0f));
    }
    else
    {
        for (int i = 0; i < n; ++i)
            detectedAt[i] = std::abs (detector.process (x[0][i]));
    }
    tapeDetector = detector;

    // The envelope, sample by sample. Its release slows with the previous
    // sample's gain reduction, between 1 and 6 dB; with the threshold settled,
    // envelopes safely below or above that span (a 0.3 dB margin, far more
    // than the rounding of the level) give the end of the span without the
    // logarithm. The reduction itself is worked out afterwards over the run,
    // with the same arithmetic.
    const auto reductionOf = [quietEnvelope] (float e, float m) noexcept {
        if (e < quietEnvelope)
            return 0.0f;
        return tapeReductionDb (e, m, [e] { return maths::log10 (e); });
    };
    const float belowKnee = thresholdSettled ? (float) maths::exp10 (((double) settledThr + tapeBelowSlowingDb) / 20.0) : -1.0f;
    const float aboveKnee = thresholdSettled ? (float) maths::exp10 (((double) settledThr + tapeAboveSlowingDb) / 20.0) : INFINITY;
    float* envelopeAt = t.envelope;
    bool anyReduction = false;
    float env = detEnv;
    const float reductionBefore = grPrev;
    // Oversampled, the slowing through the logarithm is worked out once per
    // host sample, on its first phase, as often as at the host rate; the
    // other phases of that sample keep it (heldSlowing < 0: none held).
    float heldSlowing = -1.0f;
    int phase = phaseAtChunk;
    for (int i = 0; i < n; ++i)
    {
        const float d = detectedAt[i];
        if (d > env)
        {
            env = (1.0f - tapeDetAttack) * d + tapeDetAttack * env;
            heldSlowing = -1.0f;
        }
        else
        {
            float q;
            // env is still the previous sample's envelope here
            const float held = heldSlowing;
            heldSlowing = -1.0f;
            if (i == 0)
                q = clamp01 ((reductionBefore - tapeSlowingFromDb) / tapeSlowingSpanDb);
            else if (env < belowKnee)
                q = 0.0f;
            else if (env > aboveKnee)
                q = 1.0f;
            else
            {
                q = phase != 0 && held >= 0.0f ? held : clamp01 ((reductionOf (env, tapeMix[i - 1]) - tapeSlowingFromDb) / tapeSlowingSpanDb);
                heldSlowing = q;
            }
            const float rel = tapeDetReleaseFast + relSpan * q * q * (3.0f - 2.0f * q);
            env = (1.0f - rel) * d + rel * env;
        }
        envelopeAt[i] = env;
        anyReduction = anyReduction || ! (env < quietEnvelope);
        phase = phase + 1 == filterPhases ? 0 : phase + 1;
    }
    detEnv = env;
    // The last sample's reduction steers the next chunk's first release.
    grPrev = reductionOf (env, tapeMix[n - 1]);
    if (detectorOnly)
        return;
    if (! anyReduction)
    {
        std::fill (reductionAt, reductionAt + n, 0.0f);
    }
    else
    {
        std::copy (envelopeAt, envelopeAt + n, reductionAt);
        log10InPlace (reductionAt, n);
        for (int i = 0; i < n; ++i)
        {
            const float e = envelopeAt[i];
            float gr = 0.0f;
            if (! (e < quietEnvelope))
                gr = tapeReductionDb (e, tapeMix[i], [&] { return reductionAt[i]; });
            reductionAt[i] = gr;
        }
    }
    if (detectorOnly)
        return;

    for (int i = 0; i < n; ++i)
    {
        const float gr = reductionAt[i];
        const float g = dbToGain (-gr) * dbToGain (std::min (tapeMaxMakeupDb, gr / 2.0f));
        const float blend = tapeBlendHeft * c.modeHeft[i] + tapeBlendHeftier * c.modeHeftier[i] + tapeBlendClean * c.modeClean[i];
        const float gT = c.tapeGate[i];
        for (int chIndex = 0; chIndex < numChannels; ++chIndex)
        {
            const float in = x[chIndex][i];
            const float w = in * g;
            x[chIndex][i] = in + blend * gT * (w - tapeCubic * w * w * w - in);
        }
    }
    if (! heavy)
        return;

    // The tape saturator's input: the pre-emphasis, then a soft knee with the
    // drive and the drift, asymmetric below zero. A register of samples at a
    // time without branches (noise made the two comparisons unpredictable).
    const auto saturatorInput = [this] (const float* pre, const float* drive, float* sat, int count) noexcept {
        const float driftShift = tapeDriftShift * drift;
        constexpr int lanes = (int) FloatLanes::size();
        int i = 0;
        for (; i + lanes <= count; i += lanes)
            storeLanes (sat + i, tapeSaturatorInput (loadLanes (pre + i), loadLanes (drive + i), driftShift));
        for (; i < count; ++i)
            sat[i] = tapeSaturatorInput (pre[i], drive[i], driftShift);
    };
    if (numChannels == 2)
        filterRun<FloatLanes> (0, &Channel::tapePre, x, t.pre.data(), n);
    else
        filterRun<float> (0, &Channel::tapePre, x, t.pre.data(), n);
    for (int chIndex = 0; chIndex < numChannels; ++chIndex)
        saturatorInput (t.pre[(size_t) chIndex], driveAt, t.sat[(size_t) chIndex], n);

    // Second loop: the saturated signal through the tape's filters and its
    // level-dependent top-end loss.
    if (interleaved())
        tapeSecondLoopInterleaved (x, numChannels, n, c, t);
    else if (numChannels == 2)
        tapeSecondLoop<FloatLanes> (x, n, c, t);
    else
        tapeSecondLoop<float> (x, n, c, t);
}

// The scratch runs in the pool: every pass's runs are apart from each other
// where one pass's runs must outlive another's call (a block's filter runs
// across its shaping part's curve runs).
SaturationEngine::CurveRuns SaturationEngine::curveRuns() noexcept { return { scratchRun (0), scratchRun (1), scratchRun (2) }; }

SaturationEngine::FilterRuns SaturationEngine::filterRuns() noexcept
{
    return { { scratchRun (3), scratchRun (4) }, { scratchRun (5), scratchRun (6) } };
}

SaturationEngine::TapeScratch SaturationEngine::tapeScratch() noexcept
{
    return { scratchRun (2), scratchRun (3), scratchRun (4), scratchRun (5), scratchRun (6), scratchRun (7), scratchRun (8), { scratchRun (9), scratchRun (10) }, { scratchRun (0), scratchRun (1) } };
}

float SaturationEngine::topLossCoeff (float hf) const noexcept
{
    const float fi = hf * tapeLossIndexPerDepth;
    const int idx = juce::jlimit (0, tapeLossSteps - 1, (int) fi);
    return hfLossTable[(size_t) idx] + (hfLossTable[(size_t) idx + 1] - hfLossTable[(size_t) idx]) * (fi - (float) idx);
}

template <typename L>
void SaturationEngine::tapeSecondLoop (float** x, int n, const SaturationControls& c, const TapeScratch& runsOf) noexcept
{
    // One channel (L = float) or both side by side (L = FloatLanes), the
    // filters at the full rate: the whole sample in one pass.
    using Section = SectionFor<L>;
    constexpr int numChannels = channelsIn<L>;
    auto& left = ch[0];
    auto& right = ch[numChannels - 1];
    float* const* sat = runsOf.sat.data();
    const float* satRows[2] = { sat[0], sat[1] };
    const float* preRows[2] = { runsOf.pre[0], runsOf.pre[1] };
    for (int chIndex = 0; chIndex < numChannels; ++chIndex)
        tanhInPlace (sat[chIndex], n);

    auto hp700 = takeSection<Section> (left.tapeHp700, right.tapeHp700);
    TapeFilters<Channel, Section> filters (left, right);
    L env = lanesOf<L> (left.tapeEnv, right.tapeEnv), lp = lanesOf<L> (left.tapeLp, right.tapeLp);
    const auto& tapeMix = c.mix (Flavour::tape);
    const auto lossCoeff = [this] (float hf) noexcept {
        return topLossCoeff (hf);
    };

    for (int i = 0; i < n; ++i)
    {
        const L s = laneRows<L> (satRows, i);
        const L r = tapeHighCubeCut (s, hp700.process (s), runsOf.drive[i], drift);
        const L hf = tapeTopLossDepth (env, r, runsOf.hfDepth[i], tapeSatRise, tapeSatFall);
        const L b = filters.chain (tapeWetMix (laneRows<L> (preRows, i), r, runsOf.wet[i]));
        const L v = tapeLowBumpMix (b, filters.lowBump.process (b), tapeMix[i]);
        const L y = tapeTopLoss (v, hf, lp, eachLane (hf, lossCoeff), runsOf.compensation[i]);
        const float g = c.tapeGate[i];
        if constexpr (numChannels == 1)
        {
            x[0][i] = gateBlend (x[0][i], y, g);
        }
        else
        {
            x[0][i] = gateBlend (x[0][i], leftLane (y), g);
            x[1][i] = gateBlend (x[1][i], rightLane (y), g);
        }
    }

    storeSection (hp700, left.tapeHp700, right.tapeHp700);
    filters.storeTo (left, right);
    spreadLanes (env, left.tapeEnv, right.tapeEnv);
    spreadLanes (lp, left.tapeLp, right.tapeLp);
}

void SaturationEngine::tapeSecondLoopInterleaved (float** x, int numChannels, int n, const SaturationControls& c,
                                                  const TapeScratch& runsOf) noexcept
{
    // The arithmetic of tapeSecondLoop with its filters run phase by phase
    // (both channels side by side): the recursions through the envelope and
    // the top-end loss in sample order between them.
    const auto& tapeMix = c.mix (Flavour::tape);
    const bool stereo = numChannels == 2;
    float* const* sat = runsOf.sat.data();
    const auto own = phaseRuns();
    float* const* hf = own.topLoss.data();
    float* const* v = own.chain.data();
    for (int chIndex = 0; chIndex < numChannels; ++chIndex)
        tanhInPlace (sat[chIndex], n);
    if (stereo)
        filterRun<FloatLanes> (0, &Channel::tapeHp700, sat, hf, n);
    else
        filterRun<float> (0, &Channel::tapeHp700, sat, hf, n);

    // hf: the 700 Hz high pass, then the top-end loss depth; v: the chain's input.
    for (int chIndex = 0; chIndex < numChannels; ++chIndex)
    {
        auto& s = ch[(size_t) chIndex];
        const float* pre = runsOf.pre[(size_t) chIndex];
        float* h = hf[chIndex];
        float* u = v[chIndex];
        const float* in = sat[chIndex];
        float env = s.tapeEnv;
        for (int i = 0; i < n; ++i)
        {
            const float r = tapeHighCubeCut (in[i], h[i], runsOf.drive[i], drift);
            h[i] = tapeTopLossDepth (env, r, runsOf.hfDepth[i], tapeSatRise, tapeSatFall);
            u[i] = tapeWetMix (pre[i], r, runsOf.wet[i]);
        }
        s.tapeEnv = env;
    }

    // The filters after the saturator: v becomes their output b, sat the low
    // bump's output for b.
    forEachPhase ([&] (int p, int first) noexcept {
        auto& L = filtersOf (p, 0);
        auto& R = filtersOf (p, stereo ? 1 : 0);
        TapeFilters<Channel, BiquadPair> filters (L, R);
        const int right = stereo ? 1 : 0;
        for (int i = first; i < n; i += filterPhases)
        {
            const FloatLanes b = filters.chain (makeLanes (v[0][i], v[right][i]));
            const FloatLanes bump = filters.lowBump.process (b);
            v[0][i] = leftLane (b);
            sat[0][i] = leftLane (bump);
            if (stereo)
            {
                v[1][i] = rightLane (b);
                sat[1][i] = rightLane (bump);
            }
        }
        filters.storeTo (L, R); });

    for (int chIndex = 0; chIndex < numChannels; ++chIndex)
    {
        float* out = x[chIndex];
        const float* h = hf[chIndex];
        const float* b = v[chIndex];
        const float* bump = sat[chIndex];
        forEachPhase ([&] (int p, int first) noexcept {
            float lp = filtersOf (p, chIndex).tapeLp;
            for (int i = first; i < n; i += filterPhases)
            {
                const float vi = tapeLowBumpMix (b[i], bump[i], tapeMix[i]);
                const float y = tapeTopLoss (vi, h[i], lp, topLossCoeff (h[i]), runsOf.compensation[i]);
                out[i] = gateBlend (out[i], y, c.tapeGate[i]);
            }
            filtersOf (p, chIndex).tapeLp = lp; });
    }
}

void SaturationEngine::punchBlock (int chIndex, float* x, int n, const Ramp& mix) noexcept
{
    filterThenShape<float> (chIndex, &Channel::punchPresence, &SaturationEngine::punchShape, &x, n, mix);
}

void SaturationEngine::punchStereo (float* left, float* right, int n, const Ramp& mix) noexcept
{
    float* const x[] = { left, right };
    filterThenShape<FloatLanes> (0, &Channel::punchPresence, &SaturationEngine::punchShape, x, n, mix);
}

void SaturationEngine::punchShape (float* x, const float* filtered, int n, const Ramp& mix) noexcept
{
    taperedShape (
        punchMemo, punchCompensationDb, filtered, n, mix,
        [] (float f, float p) noexcept {
            const float j = (1.0f + punchDrivePerMix * p) * f;
            return j - punchCube * j * j * j + punchSquare * j * j;
        },
        [x, filtered, &mix] (int i, float wet, float p) noexcept {
            if (! (mix[i] <= silentMix)) // at 0 the filter keeps running and the input passes
                x[i] = wet + (1.0f - p) * filtered[i];
        });
}

void SaturationEngine::heftMemoFor (float u) noexcept
{
    if (u != heftMemo.key)
        heftMemo.set (u, mixTaper (u), dbToGain (heftCompensationDb * u) * heftMakeup);
}

void SaturationEngine::heftBlock (float* x, int n, const Ramp& mix) noexcept
{
    jassert (n <= scratchSize);
    float *arg = curveRuns().arg, *gain = curveRuns().held;
    for (int i = 0; i < n; ++i)
    {
        heftMemoFor (mix[i]);
        const float p = heftMemo.taperedMix;
        const float j = (1.0f + heftDrivePerMix * p) * juce::jlimit (-1.0f, 1.0f, x[i]);
        arg[i] = heftCurve (j);
        gain[i] = heftMemo.compensation;
    }
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
    {
        const float u = mix[i];
        x[i] = gain[i] * arg[i] * u + (1.0f - u) * x[i];
    }
}

void SaturationEngine::heftBlock (int chIndex, float* x, int n, const Ramp& mix) noexcept
{
    if (! interleaved())
    {
        heftBlock (x, n, mix);
        return;
    }
    auto& state = heftStates[(size_t) chIndex];
    for (int i = 0; i < n; ++i)
    {
        const float u = mix[i];
        heftMemoFor (u);
        const double j = (1.0 + (double) heftDrivePerMix * heftMemo.taperedMix) * juce::jlimit (-1.0f, 1.0f, x[i]);
        const auto shaped = (float) heftShaper.process (state, j);
        x[i] = heftMemo.compensation * shaped * u + (1.0f - u) * x[i];
    }
}

void SaturationEngine::warmthBlock (int chIndex, float* x, int n, const Ramp& mix, const Ramp& clean) noexcept
{
    warmthRun<float> (chIndex, &x, n, mix, clean);
}

void SaturationEngine::warmthStereo (float* left, float* right, int n, const Ramp& mix, const Ramp& clean) noexcept
{
    float* const x[] = { left, right };
    warmthRun<FloatLanes> (0, x, n, mix, clean);
}

template <typename L>
void SaturationEngine::warmthRun (int chIndex, float* const* x, int n, const Ramp& mix, const Ramp& clean) noexcept
{
    jassert (n <= scratchSize);
    const auto own = filterRuns();
    float* const* filtered = own.filtered.data();
    float* const* bumpIn = own.bumpIn.data();
    filterRun<L> (chIndex, &Channel::warmthAirCut, x, filtered, n);
    for (int c = 0; c < channelsIn<L>; ++c)
        warmthShape (x[c], filtered[c], bumpIn[c], n, mix, clean);
    // The sub bump keeps running where WARMTH is silent; its output replaces
    // the sample only where it sounds.
    filterRun<L> (chIndex, &Channel::warmthSubBump, bumpIn, bumpIn, n);
    for (int i = 0; i < n; ++i)
        if (warmthSounds (mix, clean, i))
            for (int c = 0; c < channelsIn<L>; ++c)
                x[c][i] = bumpIn[c][i];
}

void SaturationEngine::warmthShape (const float* x, const float* filtered, float* bumpIn, int n, const Ramp& mix,
                                    const Ramp& clean) noexcept
{
    float* arg = curveRuns().arg;
    for (int i = 0; i < n; ++i)
    {
        const float e = warmthAmount (mix[i], clean[i]);
        const float j = (1.0f + warmthDrivePerAmount * e) * filtered[i];
        arg[i] = e > silentMix ? j + warmthSquare * j * j - warmthCube * j * j * j : 0.0f;
    }
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
    {
        const float w = mix[i];
        const float e = warmthAmount (w, clean[i]);
        if (e > silentMix)
        {
            if (w != warmthMemo.key)
                warmthMemo.set (w, 0.0f, dbToGain (warmthCompensationDb * w));
            bumpIn[i] = warmthMemo.compensation * arg[i] * e + (1.0f - e) * filtered[i];
        }
        else
        {
            bumpIn[i] = x[i];
        }
    }
}

void SaturationEngine::tapeCrosstalk (float* left, float* right, int n, const Ramp& gate) const noexcept
{
    if (gate.isConstant() && gate.constantValue() == 0.0f)
        return; // c = 0 adds nothing
    for (int i = 0; i < n; ++i)
    {
        const float c = tapeCrosstalkGain * gate[i];
        const float l = left[i], r = right[i];
        left[i] = l + c * r;
        right[i] = r + c * l;
    }
}

void SaturationEngine::v3Block (int chIndex, float* x, int n, float amount) noexcept
{
    jassert (n <= scratchSize);
    const float A = v3DepthPerAmount * juce::jlimit (0.0f, v3MostAmount, amount);
    auto& phase = v3Phase[(size_t) (chIndex % 2)];
    const auto& T = driftTables().table[chIndex % 4];
    const auto curve = curveRuns();
    float *offsetArg = curve.arg, *arg = curve.held, *slopeFactor = curve.heldToo;
    for (int i = 0; i < n; ++i)
    {
        // With interleaved filters the wobble moves on once per N samples,
        // at the rate it has in the plain render.
        if (! interleaved() || (phaseAtChunk + i) % filterPhases == 0)
            phase += v3PhaseStep + v3PhaseStepPerChannel * (uint32_t) chIndex;
        const uint32_t k = phase >> 21;
        const float frac = (float) (phase & 0x1FFFFFu) * (1.0f / 2097152.0f);
        const float d = T[k] + (T[(k + 1) % 2048] - T[k]) * frac;
        const float b = v3Drive + v3DrivePerDrift * d;
        const float c = v3OffsetPerDrift * d;
        offsetArg[i] = b * c;
        arg[i] = (x[i] + c) * b;
        slopeFactor[i] = b;
    }
    tanhInPlace (offsetArg, n);
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
    {
        const float e = offsetArg[i];
        const float slope = std::max ((1.0f - e * e) * slopeFactor[i], v3LeastSlope);
        const float y = (arg[i] - e) / slope;
        x[i] = x[i] + A * (y - x[i]);
    }
}

void SaturationEngine::resetNonFinite() noexcept
{
    for (auto& s : ch)
    {
        fixIfNotFinite (s.fetEnv, 0.0f);
        if (! std::isfinite (s.cleanGain) || ! std::isfinite (s.cleanPrev) || ! std::isfinite (s.cleanTarget))
            s.cleanGain = s.cleanPrev = s.cleanTarget = 1.0f;
        fixIfNotFinite (s.tapeEnv, 0.0f);
        fixIfNotFinite (s.tapeLp, 0.0f);
    }
    for (int p = 0; p < filterPhases; ++p)
    {
        for (int chIndex = 0; chIndex < 2; ++chIndex)
        {
            auto& s = filtersOf (p, chIndex);
            fixIfNotFinite (s.tapeLp, 0.0f);
            for (auto* b : { &s.fetDcBlock, &s.tubeBody, &s.punchPresence, &s.warmthAirCut, &s.warmthSubBump, &s.tapePre,
                             &s.tapeDe, &s.tapeHp700, &s.tapeAir, &s.tapeMid, &s.tapeTop, &s.tapeHead, &s.tapeLowBump })
                b->resetIfNotFinite();
        }
        detectorOf (p).resetIfNotFinite();
    }
    for (auto& s : heftStates)
        if (! std::isfinite (s.v) || ! std::isfinite (s.g) || ! std::isfinite (s.lastHalf) || ! std::isfinite (s.lastMean))
            s = {};
    fixIfNotFinite (detEnv, 0.0f);
    fixIfNotFinite (grPrev, 0.0f);
}
} // namespace heftwerk::dsp
