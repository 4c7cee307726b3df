#include "dsp/SignalChain.h"
#include "dsp/DspHelpers.h"

#include <type_traits>

namespace heftwerk::dsp
{
namespace
{
    // Per mode (HEFT, HEFTIER, CLEAN): the Q of the input cut filters, the
    // drive into the chain and the trim after it (dB), and the gain after the
    // depth shelf (dB).
    float modeResonanceFor (Mode m) noexcept { return m == Mode::heftier ? 1.81f : (m == Mode::clean ? butterworthQ : 1.2f); }
    float modeDriveFor (Mode m) noexcept { return m == Mode::heftier ? 3.0f : (m == Mode::clean ? -9.0f : 0.0f); }
    float modeTrimFor (Mode m) noexcept { return m == Mode::heftier ? -2.77f : (m == Mode::clean ? 9.0f : 0.21f); }
    float modePostFor (Mode m) noexcept { return m == Mode::heftier ? 0.75f : (m == Mode::clean ? 0.0f : 0.45f); }


    /** Runs a per-sample operation over every channel, both channels in the
        same loop so that their (independent) filter chains overlap. */
    template <typename Fn>
    inline void forEachSample (float** x, int nc, int n, Fn&& fn) noexcept
    {
        if (nc == 2)
        {
            float* l = x[0];
            float* r = x[1];
            for (int i = 0; i < n; ++i)
            {
                const float a = fn (0, i, l[i]);
                const float b = fn (1, i, r[i]);
                l[i] = a;
                r[i] = b;
            }
        }
        else
        {
            float* m = x[0];
            for (int i = 0; i < n; ++i)
                m[i] = fn (0, i, m[i]);
        }
    }

    /** A per-sample gain in dB: hoisted out of the loop while it is settled. */
    struct DbGain
    {
        const Ramp& ramp;
        float constant;
        explicit DbGain (const Ramp& r) : ramp (r), constant (r.isConstant() ? dbToGain (r.constantValue()) : 0.0f) {}
        float operator[] (int i) const noexcept { return ramp.isConstant() ? constant : dbToGain (ramp[i]); }
    };
} // namespace

template <typename Visit>
void SignalChain::forEachSmoother (const ChainSettings& s, Visit&& visit)
{
    const auto on = [] (bool b) {
        return b ? 1.0f : 0.0f;
    };
    const auto perSample = Rate::perSample;
    const float tapeMix = s.mixOf (Flavour::tape);

    visit (inputGain, 0.012, perSample, dbToGain (s.inputGainDb));
    visit (outputGain, 0.012, perSample, dbToGain (s.outputGainDb));
    visit (autoGainOutputGain, 0.012, perSample, dbToGain (s.outputGainDb));
    visit (tilt, 0.012, perSample, s.tiltDb);
    visit (depth, 0.012, Rate::perChunk, s.depthDb);
    visit (lowCutHz, 0.1, perSample, s.inputHighPass.cutoffHz);
    visit (highCutHz, 0.025, perSample, s.inputLowPass.cutoffHz);
    visit (lowCutOn, 0.04, perSample, on (s.inputHighPass.on));
    visit (highCutOn, 0.03, perSample, on (s.inputLowPass.on));
    visit (outHpfHz, 0.1, perSample, s.outputHighPass.cutoffHz);
    visit (outLpfHz, 0.025, perSample, s.outputLowPass.cutoffHz);
    visit (outHpfOn, 0.04, perSample, on (s.outputHighPass.on));
    visit (outLpfOn, 0.03, perSample, on (s.outputLowPass.on));
    for (const auto& flavour : flavourTable)
        visit (sat.mix (flavour.flavour), flavour.mixSmoothingSeconds, perSample, s.mixOf (flavour.flavour));
    visit (sat.tapeGate, 0.05, perSample, engine.tapeGateOpen() ? tapeMix : 0.0f);
    visit (clarity, 0.02, perSample, on (s.clarity));
    visit (sat.modeHeft, 0.023, perSample, on (s.mode == Mode::heft));
    visit (sat.modeHeftier, 0.023, perSample, on (s.mode == Mode::heftier));
    visit (sat.modeClean, 0.023, perSample, on (s.mode == Mode::clean));
    visit (modeResonance, 0.023, Rate::perChunk, modeResonanceFor (s.mode));
    visit (modeDrive, 0.023, perSample, modeDriveFor (s.mode));
    visit (modeTrim, 0.023, perSample, modeTrimFor (s.mode));
    visit (modePost, 0.03, perSample, modePostFor (s.mode));
    visit (globalMix, 0.02, perSample, s.globalMix);
    visit (bypassMix, 0.03, perSample, s.bypass ? 0.0f : 1.0f);
    visit (blockTape, 0.09, Rate::blockRate, tapeMix);
    visit (blockTapeCurve, 0.09, Rate::blockRate, SaturationEngine::tapeDriveFor (tapeMix));
    visit (blockTube, 0.09, Rate::blockRate, s.mixOf (Flavour::tube));
    visit (blockPunch, 0.09, Rate::blockRate, s.mixOf (Flavour::punch));
    visit (blockWarmth, 0.09, Rate::blockRate, s.mixOf (Flavour::warmth));
}

template <typename Select, typename Loop>
void SignalChain::forEachFilterPhase (Select&& select, Loop&& loop) noexcept
{
    // In a host: one phase, all samples, the step a constant the loop
    // compiles for.
    if (filterPhases == 1)
    {
        loop (0, std::integral_constant<int, 1>());
        return;
    }
    for (int p = 0; p < filterPhases; ++p)
    {
        select (p);
        // The chunk's first sample belongs to phase phaseAtChunk.
        loop ((p - phaseAtChunk + filterPhases) % filterPhases, filterPhases);
    }
}

void SignalChain::prepare (double sr, int numChannels, int maxChunkSize, const ChainSettings& s)
{
    filterPhases = requestedPhases; // the states are sized here, so the factor changes here
    designRate = sr;
    sampleRate = sr * filterPhases;
    phaseAtChunk = 0;
    channels = juce::jlimit (1, 2, numChannels);
    maxHostChunk = std::max (1, maxChunkSize);
    maxChunk = maxHostChunk * filterPhases;

    // Filters (the cut filters start at their current cutoffs).
    inputCuts.prepare (designRate, maxChunk, s.inputHighPass.cutoffHz, s.inputLowPass.cutoffHz, modeResonanceFor (s.mode),
                       filterPhases);
    outputCuts.prepare (designRate, maxHostChunk, s.outputHighPass.cutoffHz, s.outputLowPass.cutoffHz, butterworthQ);
    toneStage.prepare (sampleRate, designRate, filterPhases);
    depthShelf.prepare (designRate, channels, filterPhases);

    dry.setSize (channels, maxHostChunk, false, false, true);
    resampler.prepare (filterPhases, channels, maxHostChunk);
    for (auto& d : dryDelay)
        d.assign ((size_t) std::max (1, latency()), 0.0f);
    dryDelayPos = 0;

    engine.setInterleavedFilters (filterPhases);
    engine.prepare (sampleRate, channels, s, maxChunk);
    autoGainStage.prepare (designRate, maxHostChunk, s);
    limiterStage.prepare (designRate, maxHostChunk, s);

    numPerSampleRamps = 0;
    numOutputRamps = 0;
    forEachSmoother (s, [&] (Ramp& ramp, double seconds, Rate rate, float target) {
        const bool atOutput = isOutputRamp (ramp);
        ramp.prepare (atOutput ? designRate : sampleRate, seconds, atOutput ? maxHostChunk : maxChunk, target);
        // At the host rate the output gain itself serves the auto gain.
        if (rate != Rate::perSample || (&ramp == &autoGainOutputGain && filterPhases == 1))
            return;
        auto& list = atOutput ? outputRamps : perSampleRamps;
        auto& count = atOutput ? numOutputRamps : numPerSampleRamps;
        jassert (count < (int) list.size());
        list[(size_t) count++] = &ramp; });

    outputWasNonFinite = false;

    // The first design request for this rate and these values.
    CoeffRequest r;
    r.sampleRate = designRate;
    r.tapeCurve = blockTapeCurve.getCurrent();
    r.tape = blockTape.getCurrent();
    r.tube = blockTube.getCurrent();
    r.punch = blockPunch.getCurrent();
    r.warmthEff = SaturationEngine::warmthAmount (blockWarmth.getCurrent(), sat.modeClean.getCurrent());
    lastRequested = r;
    coeffs.clearPublished();
    if (synchronousBuilds)
        coeffs.publish (CoeffBundle::design (r));
    else
        coeffs.post (r);
    ++postedCount;
}

void SignalChain::installPendingBundle() noexcept
{
    if (const auto* bundle = coeffs.takePublished())
    {
        engine.install (*bundle);
        coeffs.retire (bundle); // the sets are copied; the builder frees it
    }
}

void SignalChain::requestCoefficients (const CoeffRequest& r) noexcept
{
    if (! r.differsFrom (lastRequested))
        return;
    lastRequested = r;
    ++postedCount;
    if (synchronousBuilds)
        coeffs.publish (CoeffBundle::design (r)); // off-line rendering only
    else
        coeffs.post (r);
}

void SignalChain::setTargets (const ChainSettings& s) noexcept
{
    forEachSmoother (s, [] (Ramp& ramp, double, Rate, float target) { ramp.setTarget (target); });
    limiterStage.setTargets (s.clip, designRate);
}

SignalChain::Peaks SignalChain::processChunk (float** io, int numChannels, int hostN, const ChainSettings& s,
                                              bool v3Enabled, float v3Amount) noexcept
{
    const int nc = std::min (numChannels, channels);
    if (nc <= 0 || hostN <= 0 || maxChunk == 0)
        return {};
    jassert (hostN <= maxHostChunk);

    if (outputWasNonFinite)
        resetNonFiniteState();

    // The newest coefficients first, so this whole chunk runs on one set.
    installPendingBundle();

    // The dry copy, for the global mix and the auto gain's loudness match.
    takeDry (io, nc, hostN);

    // The stages up to V3 run on x, n samples: the host's chunk itself, or
    // oversampled the resampler's buffers.
    float* x[2] = { io[0], io[nc > 1 ? 1 : 0] };
    int n = hostN;
    if (filterPhases > 1)
    {
        const auto up = resampler.up (io, nc, hostN);
        x[0] = up[0];
        x[1] = up[(size_t) (nc - 1)];
        n = hostN * filterPhases;
    }

    // New targets for every smoother. The tape gate's hysteresis runs first:
    // the gate's smoother heads for the tape mix only while the gate is open.
    engine.runTapeGate (s.mixOf (Flavour::tape), n);
    setTargets (s);

    // The slow block-rate copies move a whole chunk at once; the filters
    // designed from them follow through the coefficient request below.
    const float tapeNow = blockTape.skip (n);
    const float tapeCurveNow = blockTapeCurve.skip (n);
    const float tubeNow = blockTube.skip (n);
    const float punchNow = blockPunch.skip (n);
    const float warmthNow = blockWarmth.skip (n);

    // Depth is redesigned once per chunk from its smoothed value at the
    // chunk's start; the input cut filters' Q takes one step per chunk.
    depthShelf.update (designRate, depth.getCurrent());
    depth.skip (n);
    const float resonance = modeResonance.next();
    if (n > 1)
        modeResonance.skip (n - 1);

    for (int k = 0; k < numPerSampleRamps; ++k)
        perSampleRamps[(size_t) k]->render (n);
    for (int k = 0; k < numOutputRamps; ++k)
        outputRamps[(size_t) k]->render (hostN);

    // Which flavours run this chunk, and which tone filters.
    engine.updateActivity (s, sat, n);
    toneStage.updateActivity (tilt, n);

    // Ask for new flavour filters when the block-rate values moved.
    CoeffRequest request;
    request.sampleRate = designRate;
    request.tapeCurve = tapeCurveNow;
    request.tape = tapeNow;
    request.tube = tubeNow;
    request.punch = punchNow;
    request.warmthEff = SaturationEngine::warmthAmount (warmthNow, sat.modeClean.getCurrent());
    requestCoefficients (request);

    // Per-chunk updates of the auto gain and the tape drift, then the mode's
    // soft pre-clip ahead of everything else.
    autoGainStage.updateFastMode (s);
    engine.stepDrift();
    engine.setChunkPhase (phaseAtChunk);
    for (int ch = 0; ch < nc; ++ch)
        engine.preClip (x[ch], n, sat);

    // Pass 1: input gain and drive, input cuts, tone, FET, TUBE.
    const DbGain drive (modeDrive);
    const bool toneOn = toneStage.isActive();
    const auto blend = ToneStage::blendFor (clarity);
    const bool fetOn = engine.isActive (Flavour::fet), tubeOn = engine.isActive (Flavour::tube);
    const auto& fetMix = sat.mix (Flavour::fet);
    const auto& tubeMix = sat.mix (Flavour::tube);
    inputCuts.prepareChunk (lowCutHz, highCutHz, resonance, n);
    // Both channels side by side, each lane as one channel alone below.
    forEachFilterPhase ([&] (int p) noexcept { inputCuts.selectBank (p); toneStage.selectBank (p); },
                        [&] (int first, auto step) noexcept {
                            if (nc == 2)
                            {
                                auto cuts = inputCuts.takePair();
                                auto tone = toneStage.takePair();
                                float* l = x[0];
                                float* r = x[1];
                                for (int i = first; i < n; i += step)
                                {
                                    FloatLanes v = makeLanes (l[i], r[i]);
                                    v = v * inputGain[i] * drive[i];
                                    v = inputCuts.process (cuts, i, v, lowCutOn[i], highCutOn[i]);
                                    if (toneOn)
                                        v = ToneStage::process (tone, v, tilt[i], clarity[i], blend);
                                    l[i] = leftLane (v);
                                    r[i] = rightLane (v);
                                }
                                inputCuts.givePair (cuts);
                                toneStage.givePair (tone);
                                return;
                            }
                            float* m = x[0];
                            for (int i = first; i < n; i += step)
                            {
                                float v = m[i] * inputGain[i] * drive[i];
                                v = inputCuts.process (0, i, v, lowCutOn[i], highCutOn[i]);
                                if (toneOn)
                                    v = toneStage.process (0, v, tilt[i], clarity[i], blend);
                                m[i] = v;
                            }
                        });
    // The flavours (each keeps its own state per channel; the channels of a
    // stereo chunk share the filter passes).
    if (fetOn)
        for (int ch = 0; ch < nc; ++ch)
            engine.fetBlock (ch, x[ch], n, fetMix, sat.modeHeftier, sat.modeClean);
    if (tubeOn)
    {
        if (nc == 2)
            engine.tubeStereo (x[0], x[1], n, tubeMix);
        else
            engine.tubeBlock (0, x[0], n, tubeMix);
    }

    // Pass 2: tape, all channels together.
    engine.tapePass (x, nc, n, sat);

    // Pass 3: PUNCH, HEFT, WARMTH, depth, post gain.
    const DbGain post (modePost);
    const bool punchOn = engine.isActive (Flavour::punch), heftOn = engine.isActive (Flavour::heft),
               warmthOn = engine.isActive (Flavour::warmth);
    const auto& punchMix = sat.mix (Flavour::punch);
    const auto& heftMix = sat.mix (Flavour::heft);
    const auto& warmthMix = sat.mix (Flavour::warmth);
    if (nc == 2)
    {
        if (punchOn)
            engine.punchStereo (x[0], x[1], n, punchMix);
        if (heftOn)
            for (int ch = 0; ch < nc; ++ch)
                engine.heftBlock (ch, x[ch], n, heftMix);
        if (warmthOn)
            engine.warmthStereo (x[0], x[1], n, warmthMix, sat.modeClean);
    }
    else
    {
        if (punchOn)
            engine.punchBlock (0, x[0], n, punchMix);
        if (heftOn)
            engine.heftBlock (0, x[0], n, heftMix);
        if (warmthOn)
            engine.warmthBlock (0, x[0], n, warmthMix, sat.modeClean);
    }
    forEachFilterPhase ([&] (int p) noexcept { depthShelf.selectBank (p); },
                        [&] (int first, auto step) noexcept {
                            if (nc == 2)
                            {
                                auto shelves = depthShelf.takePair();
                                float* l = x[0];
                                float* r = x[1];
                                for (int i = first; i < n; i += step)
                                {
                                    const FloatLanes v = shelves.process (makeLanes (l[i], r[i])) * post[i];
                                    l[i] = leftLane (v);
                                    r[i] = rightLane (v);
                                }
                                depthShelf.givePair (shelves);
                                return;
                            }
                            for (int i = first; i < n; i += step)
                                x[0][i] = depthShelf.process (0, x[0][i]) * post[i];
                        });

    if (nc == 2)
        engine.tapeCrosstalk (x[0], x[1], n, sat.tapeGate);

    // Pass 4: trim and output gain, V3.
    const DbGain trim (modeTrim);
    forEachSample (x, nc, n, [&] (int, int i, float v) noexcept { return v * trim[i] * outputGain[i]; });
    if (v3Enabled)
        for (int ch = 0; ch < nc; ++ch)
            engine.v3Block (ch, x[ch], n, v3Amount);
    phaseAtChunk = (phaseAtChunk + n) % filterPhases;

    if (filterPhases > 1)
        resampler.down (io, nc, hostN);
    return processOutput (io, nc, hostN, s);
}

void SignalChain::takeDry (float* const* x, int nc, int n) noexcept
{
    if (filterPhases == 1)
    {
        for (int ch = 0; ch < nc; ++ch)
            dry.copyFrom (ch, 0, x[ch], n);
        return;
    }
    const int length = (int) dryDelay[0].size();
    for (int ch = 0; ch < nc; ++ch)
    {
        float* line = dryDelay[(size_t) ch].data();
        float* d = dry.getWritePointer (ch);
        int pos = dryDelayPos;
        for (int i = 0; i < n; ++i)
        {
            d[i] = line[pos];
            line[pos] = x[ch][i];
            pos = pos + 1 == length ? 0 : pos + 1;
        }
    }
    dryDelayPos = (int) ((dryDelayPos + (juce::int64) n) % length);
}

SignalChain::Peaks SignalChain::processOutput (float** x, int nc, int n, const ChainSettings& s) noexcept
{
    Peaks peaks;

    // The output cuts.
    outputCuts.prepareChunk (outHpfHz, outLpfHz, butterworthQ, n);
    if (nc == 2)
    {
        auto cuts = outputCuts.takePair();
        float* l = x[0];
        float* r = x[1];
        for (int i = 0; i < n; ++i)
        {
            const FloatLanes v = outputCuts.process (cuts, i, makeLanes (l[i], r[i]), outHpfOn[i], outLpfOn[i]);
            l[i] = leftLane (v);
            r[i] = rightLane (v);
        }
        outputCuts.givePair (cuts);
    }
    else
    {
        for (int i = 0; i < n; ++i)
            x[0][i] = outputCuts.process (0, i, x[0][i], outHpfOn[i], outLpfOn[i]);
    }

    // Auto gain against the dry copy, then the limiter.
    const bool autoOn = s.autoGain;
    if (autoGainStage.needsToRun (autoOn))
    {
        const float* dryPtrs[2] = { dry.getReadPointer (0), dry.getReadPointer (nc > 1 ? 1 : 0) };
        autoGainStage.process (x, dryPtrs, nc, n, filterPhases > 1 ? autoGainOutputGain : outputGain, autoOn);
    }
    autoGainStage.endChunk (n);
    limiterStage.process (x, nc, n);

    // Global mix and bypass, with the output peaks. A wet signal that
    // is not finite marks the chain for a state repair before the next chunk.
    bool finite = true;
    for (int ch = 0; ch < nc; ++ch)
    {
        float* out = x[ch];
        const float* d = dry.getReadPointer (ch);
        float probe = 0.0f;
        for (int i = 0; i < n; ++i)
            probe += out[i] * 0.0f;
        finite = finite && std::isfinite (probe);

        if (globalMix.isConstant() && bypassMix.isConstant())
        {
            const float mb = globalMix.constantValue() * juce::jlimit (0.0f, 1.0f, bypassMix.constantValue());
            // All dry is the dry copy, all wet is the wet signal itself (rounding
            // in d + 1 * (w - d) could otherwise lift a limited sample above
            // the ceiling when the input is loud).
            if (mb == 0.0f)
                std::copy (d, d + n, out);
            else if (mb != 1.0f)
                for (int i = 0; i < n; ++i)
                    out[i] = d[i] + mb * (out[i] - d[i]);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float mb = globalMix[i] * juce::jlimit (0.0f, 1.0f, bypassMix[i]);
                out[i] = mb == 0.0f ? d[i] : (mb == 1.0f ? out[i] : d[i] + mb * (out[i] - d[i]));
            }
        }

        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (out[i]));
        peaks.peak[ch] = peak;
    }
    outputWasNonFinite = ! finite;
    return peaks;
}

void SignalChain::resetNonFiniteState() noexcept
{
    inputCuts.resetNonFinite();
    outputCuts.resetNonFinite();
    toneStage.resetNonFinite();
    depthShelf.resetNonFinite();
    engine.resetNonFinite();
    autoGainStage.resetNonFinite();
    limiterStage.resetNonFinite();
    resampler.reset();
    outputWasNonFinite = false;
}
} // namespace heftwerk::dsp
