#include "dsp/SignalChain.h"
#include "dsp/DspHelpers.h"
#include "processor/Parameters.h"

namespace heftwerk::dsp
{
namespace
{
    float modeResonanceFor (int mode) noexcept { return mode == 1 ? 1.81f : (mode == 2 ? 0.707f : 1.2f); }
    float modeDriveFor (int mode) noexcept { return mode == 1 ? 3.0f : (mode == 2 ? -9.0f : 0.0f); }
    float modeTrimFor (int mode) noexcept { return mode == 1 ? -2.77f : (mode == 2 ? 9.0f : 0.21f); }
    float modePostFor (int mode) noexcept { return mode == 1 ? 0.75f : (mode == 2 ? 0.0f : 0.45f); }
    float tapeCurveFor (float tapeMixPercent) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, 1.6f * mixTaper (tapeMixPercent / 100.0f));
    }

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
}

void SignalChain::prepare (double sr, int numChannels, int maxChunkSize, const ChainParameters& p)
{
    sampleRate = sr;
    channels = juce::jlimit (1, 2, numChannels);
    maxChunk = std::max (1, maxChunkSize);
    const int mode = p.modeIndex();

    // Filters (the cut filters start at their current cutoffs).
    inputCuts.prepare (sr, maxChunk, highPassFrequency (p.lowCutFreq), lowPassFrequency (p.highCutFreq), modeResonanceFor (mode));
    outputCuts.prepare (sr, maxChunk, highPassFrequency (p.outputHpf), lowPassFrequency (p.outputLpf), 0.707f);
    toneStage.prepare (sr, channels);
    depthShelf.prepare (sr, channels);

    dry.setSize (channels, maxChunk, false, false, true);

    engine.prepare (sr, channels, p);
    autoGainStage.prepare (sr, maxChunk, p);
    limiterStage.prepare (sr, maxChunk, p);

    const auto on = [] (bool b) { return b ? 1.0f : 0.0f; };
    inputGain.prepare (sr, 0.012, maxChunk, dbToGain (p.inputGain));
    outputGain.prepare (sr, 0.012, maxChunk, dbToGain (p.outputGain));
    tilt.prepare (sr, 0.012, maxChunk, p.toneTilt);
    depth.prepare (sr, 0.012, maxChunk, p.depthGain);
    lowCutHz.prepare (sr, 0.1, maxChunk, highPassFrequency (p.lowCutFreq));
    highCutHz.prepare (sr, 0.025, maxChunk, lowPassFrequency (p.highCutFreq));
    lowCutOn.prepare (sr, 0.04, maxChunk, on (highPassIsOn (p.lowCutFreq)));
    highCutOn.prepare (sr, 0.03, maxChunk, on (lowPassIsOn (p.highCutFreq)));
    outHpfHz.prepare (sr, 0.1, maxChunk, highPassFrequency (p.outputHpf));
    outLpfHz.prepare (sr, 0.025, maxChunk, lowPassFrequency (p.outputLpf));
    outHpfOn.prepare (sr, 0.04, maxChunk, on (highPassIsOn (p.outputHpf)));
    outLpfOn.prepare (sr, 0.03, maxChunk, on (lowPassIsOn (p.outputLpf)));
    sat.fet.prepare (sr, 0.02, maxChunk, p.fetMix / 100.0f);
    sat.tube.prepare (sr, 0.02, maxChunk, p.tubeMix / 100.0f);
    sat.punch.prepare (sr, 0.02, maxChunk, p.sslMix / 100.0f);
    sat.heft.prepare (sr, 0.02, maxChunk, p.ureiMix / 100.0f);
    sat.warmth.prepare (sr, 0.02, maxChunk, p.neveMix / 100.0f);
    sat.tape.prepare (sr, 0.05, maxChunk, p.tapeMix / 100.0f);
    sat.tapeGate.prepare (sr, 0.05, maxChunk, engine.tapeGateOpen() ? p.tapeMix / 100.0f : 0.0f);
    clarity.prepare (sr, 0.02, maxChunk, on (p.clarityOn > 0.5f));
    sat.modeHeft.prepare (sr, 0.023, maxChunk, on (mode == 0));
    sat.modeHeftier.prepare (sr, 0.023, maxChunk, on (mode == 1));
    sat.modeClean.prepare (sr, 0.023, maxChunk, on (mode == 2));
    modeResonance.prepare (sr, 0.023, maxChunk, modeResonanceFor (mode));
    modeDrive.prepare (sr, 0.023, maxChunk, modeDriveFor (mode));
    modeTrim.prepare (sr, 0.023, maxChunk, modeTrimFor (mode));
    modePost.prepare (sr, 0.03, maxChunk, modePostFor (mode));
    globalMix.prepare (sr, 0.02, maxChunk, p.globalMix / 100.0f);
    bypassMix.prepare (sr, 0.03, maxChunk, p.bypassOn > 0.5f ? 0.0f : 1.0f);
    blockTape.prepare (sr, 0.09, maxChunk, p.tapeMix / 100.0f);
    blockTapeCurve.prepare (sr, 0.09, maxChunk, tapeCurveFor (p.tapeMix));
    blockTube.prepare (sr, 0.09, maxChunk, p.tubeMix / 100.0f);
    blockPunch.prepare (sr, 0.09, maxChunk, p.sslMix / 100.0f);
    blockWarmth.prepare (sr, 0.09, maxChunk, p.neveMix / 100.0f);

    outputWasNonFinite = false;

    // The first design request for this rate and these values.
    CoeffRequest r;
    r.sampleRate = sr;
    r.tapeCurve = blockTapeCurve.getCurrent();
    r.tape = blockTape.getCurrent();
    r.tube = blockTube.getCurrent();
    r.punch = blockPunch.getCurrent();
    r.warmthEff = (1.0f - 0.3f * sat.modeClean.getCurrent()) * blockWarmth.getCurrent();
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
    if (auto bundle = coeffs.takePublished())
        engine.install (*bundle);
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

void SignalChain::setChunkTargets (const ChainParameters& p, double sr) noexcept
{
    const int mode = p.modeIndex();
    bypassMix.setTarget (p.bypassOn > 0.5f ? 0.0f : 1.0f);
    globalMix.setTarget (p.globalMix / 100.0f);
    modePost.setTarget (modePostFor (mode));
    sat.modeHeft.setTarget (mode == 0 ? 1.0f : 0.0f);
    sat.modeHeftier.setTarget (mode == 1 ? 1.0f : 0.0f);
    sat.modeClean.setTarget (mode == 2 ? 1.0f : 0.0f);
    modeResonance.setTarget (modeResonanceFor (mode));
    modeDrive.setTarget (modeDriveFor (mode));
    modeTrim.setTarget (modeTrimFor (mode));
    limiterStage.setTargets (p.clipIndex(), sr);
}

SignalChain::Peaks SignalChain::processChunk (float** x, int numChannels, int n, const ChainParameters& p,
                                              bool v3Enabled, float v3Amount) noexcept
{
    Peaks peaks;
    const int nc = std::min (numChannels, channels);
    if (nc <= 0 || n <= 0 || maxChunk == 0)
        return peaks;
    jassert (n <= maxChunk);
    const double sr = sampleRate;

    if (outputWasNonFinite)
        resetNonFiniteState();

    // Steps 2 to 4: the newest coefficients, then the block-rate targets.
    installPendingBundle();
    setChunkTargets (p, sr);

    // Step 5: the dry copy.
    for (int ch = 0; ch < nc; ++ch)
        dry.copyFrom (ch, 0, x[ch], n);

    // Step 6: the remaining targets, the tape gate and the block-rate smoothers.
    inputGain.setTarget (dbToGain (p.inputGain));
    outputGain.setTarget (dbToGain (p.outputGain));
    lowCutHz.setTarget (highPassFrequency (p.lowCutFreq));
    highCutHz.setTarget (lowPassFrequency (p.highCutFreq));
    outHpfHz.setTarget (highPassFrequency (p.outputHpf));
    outLpfHz.setTarget (lowPassFrequency (p.outputLpf));
    lowCutOn.setTarget (highPassIsOn (p.lowCutFreq) ? 1.0f : 0.0f);
    highCutOn.setTarget (lowPassIsOn (p.highCutFreq) ? 1.0f : 0.0f);
    outHpfOn.setTarget (highPassIsOn (p.outputHpf) ? 1.0f : 0.0f);
    outLpfOn.setTarget (lowPassIsOn (p.outputLpf) ? 1.0f : 0.0f);
    tilt.setTarget (p.toneTilt);
    depth.setTarget (p.depthGain);
    sat.fet.setTarget (p.fetMix / 100.0f);
    sat.tube.setTarget (p.tubeMix / 100.0f);
    sat.tape.setTarget (p.tapeMix / 100.0f);
    sat.heft.setTarget (p.ureiMix / 100.0f);
    sat.punch.setTarget (p.sslMix / 100.0f);
    sat.warmth.setTarget (p.neveMix / 100.0f);
    clarity.setTarget (p.clarityOn > 0.5f ? 1.0f : 0.0f);
    engine.runTapeGate (p.tapeMix, n);
    sat.tapeGate.setTarget (engine.tapeGateOpen() ? p.tapeMix / 100.0f : 0.0f);
    blockTape.setTarget (p.tapeMix / 100.0f);
    blockTapeCurve.setTarget (tapeCurveFor (p.tapeMix));
    blockTube.setTarget (p.tubeMix / 100.0f);
    blockPunch.setTarget (p.sslMix / 100.0f);
    blockWarmth.setTarget (p.neveMix / 100.0f);
    const float tapeNow = blockTape.skip (n);
    const float tapeCurveNow = blockTapeCurve.skip (n);
    const float tubeNow = blockTube.skip (n);
    const float punchNow = blockPunch.skip (n);
    const float warmthNow = blockWarmth.skip (n);

    // Step 7: depth at chunk rate, then the mode resonance for this chunk.
    depthShelf.update (sr, depth.getCurrent());
    depth.skip (n);
    const float resonance = modeResonance.next();
    if (n > 1)
        modeResonance.skip (n - 1);

    // Step 8: every per-sample smoother.
    for (auto* r : { &inputGain, &outputGain, &tilt, &lowCutHz, &highCutHz, &lowCutOn, &highCutOn,
                     &outHpfHz, &outLpfHz, &outHpfOn, &outLpfOn, &clarity, &modeDrive, &modeTrim, &modePost,
                     &globalMix, &bypassMix, &sat.fet, &sat.tube, &sat.tape, &sat.punch, &sat.heft, &sat.warmth,
                     &sat.tapeGate, &sat.modeHeft, &sat.modeHeftier, &sat.modeClean })
        r->render (n);

    // Step 9: activity holds and per-chunk flavour values.
    engine.updateActivity (p, sat, n);
    toneStage.updateActivity (tilt, n);

    // Step 10: coefficient request from the block-rate values.
    CoeffRequest request;
    request.sampleRate = sr;
    request.tapeCurve = tapeCurveNow;
    request.tape = tapeNow;
    request.tube = tubeNow;
    request.punch = punchNow;
    request.warmthEff = (1.0f - 0.3f * sat.modeClean.getCurrent()) * warmthNow;
    requestCoefficients (request);

    // Steps 11 to 13.
    autoGainStage.updateFastMode (p);
    engine.stepDrift();
    for (int ch = 0; ch < nc; ++ch)
        engine.preClip (x[ch], n, sat);

    // Pass 1: input gain and drive, input cuts, tone, FET, TUBE.
    const DbGain drive (modeDrive);
    const bool toneOn = toneStage.isActive();
    const auto blend = ToneStage::blendFor (clarity);
    const bool fetOn = engine.fetActive(), tubeOn = engine.tubeActive();
    inputCuts.prepareChunk (lowCutHz, highCutHz, resonance, n);
    forEachSample (x, nc, n, [&] (int ch, int i, float v) noexcept {
        v = v * inputGain[i] * drive[i];
        v = inputCuts.process (ch, i, v, lowCutOn[i], highCutOn[i]);
        if (toneOn)
            v = toneStage.process (ch, v, tilt[i], clarity[i], blend);
        if (fetOn)
            v = engine.fetSample (ch, v, sat.fet[i], sat.modeHeftier[i], sat.modeClean[i]);
        if (tubeOn)
            v = engine.tubeSample (ch, v, sat.tube[i]);
        return v;
    });

    // Pass 2: tape, all channels together.
    engine.tapePass (x, nc, n, sat);

    // Pass 3: PUNCH, HEFT, WARMTH, depth, post gain.
    const DbGain post (modePost);
    const bool punchOn = engine.punchActive(), heftOn = engine.heftActive(), warmthOn = engine.warmthActive();
    forEachSample (x, nc, n, [&] (int ch, int i, float v) noexcept {
        if (punchOn)
            v = engine.punchSample (ch, v, sat.punch[i]);
        if (heftOn)
            v = engine.heftSample (v, sat.heft[i]);
        if (warmthOn)
            v = engine.warmthSample (ch, v, sat.warmth[i], sat.modeClean[i]);
        v = depthShelf.process (ch, v);
        return v * post[i];
    });

    if (nc == 2)
        engine.tapeCrosstalk (x[0], x[1], n, sat.tapeGate);

    // Pass 4: trim and output gain, V3, output cuts.
    const DbGain trim (modeTrim);
    outputCuts.prepareChunk (outHpfHz, outLpfHz, 0.707f, n);
    forEachSample (x, nc, n, [&] (int ch, int i, float v) noexcept {
        v = v * trim[i] * outputGain[i];
        if (v3Enabled)
            v = engine.v3Sample (ch, v, v3Amount);
        return outputCuts.process (ch, i, v, outHpfOn[i], outLpfOn[i]);
    });

    // Step 19: auto gain, limiter.
    const bool autoOn = p.autoGain();
    if (autoGainStage.needsToRun (autoOn))
    {
        const float* dryPtrs[2] = { dry.getReadPointer (0), dry.getReadPointer (nc > 1 ? 1 : 0) };
        autoGainStage.process (x, dryPtrs, nc, n, outputGain, autoOn);
    }
    autoGainStage.endChunk (n);
    limiterStage.process (x, nc, n);

    // Step 20: global mix and bypass, with the output peaks. A wet signal that
    // is not finite marks the chain for a state repair before the next chunk.
    bool finite = true;
    for (int ch = 0; ch < nc; ++ch)
    {
        float* s = x[ch];
        const float* d = dry.getReadPointer (ch);
        float probe = 0.0f;
        for (int i = 0; i < n; ++i)
            probe += s[i] * 0.0f;
        finite = finite && std::isfinite (probe);

        if (globalMix.isConstant() && bypassMix.isConstant())
        {
            const float mb = globalMix.constantValue() * juce::jlimit (0.0f, 1.0f, bypassMix.constantValue());
            // All dry is the dry copy, all wet is the wet signal itself (rounding
            // in d + 1 * (w - d) could otherwise lift a limited sample above
            // the ceiling when the input is loud).
            if (mb == 0.0f)
                std::copy (d, d + n, s);
            else if (mb != 1.0f)
                for (int i = 0; i < n; ++i)
                    s[i] = d[i] + mb * (s[i] - d[i]);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float mb = globalMix[i] * juce::jlimit (0.0f, 1.0f, bypassMix[i]);
                s[i] = mb == 0.0f ? d[i] : (mb == 1.0f ? s[i] : d[i] + mb * (s[i] - d[i]));
            }
        }

        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (s[i]));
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
    outputWasNonFinite = false;
}
} // namespace heftwerk::dsp
