/*
 * Runs the audio chain one chunk at a time. A host chunk is copied as the dry signal, upsampled if
 * the filters are interleaved, passed in place through pre-clip, cuts, tone, flavours, depth and
 * output gain, then brought back to the host rate for the output cuts, auto gain, limiter and
 * dry/wet mix. One table of smoothers serves both preparation and retargeting, so every control
 * has a single definition of its speed and target. Within a chunk the order is fixed: targets
 * first, then rendered ramps, then activity decisions, then audio. Filter coefficients arrive as
 * whole bundles that are installed only at the start of a chunk.
 */
#include "dsp/SignalChain.h"
#include "dsp/DspHelpers.h"

#include <array>

namespace heftwerk::dsp
{
namespace
{
    /** A mode's voicing: the Q of the input cut filters, the drive into the
        chain and the trim after it (dB), and the gain after the depth shelf (dB). */
    struct ModeVoicing
    {
        float inputCutQ, driveDb, trimDb, postGainDb;
    };
    // Indexed by the numeric value of Mode, so the rows must stay in that enum's order. Drive
    // comes before the flavours and trim after them, so their sum is the net level change: 3.0 -
    // 2.77 = +0.23 dB for HEFTIER, and -9 + 9 = 0 dB for CLEAN, where the flavours merely see a
    // signal 9 dB quieter.
    constexpr std::array<ModeVoicing, 3> modeVoicing { {
        { 1.2f, 0.0f, 0.21f, 0.45f },        // HEFT
        { 1.81f, 3.0f, -2.77f, 0.75f },      // HEFTIER
        { butterworthQ, -9.0f, 9.0f, 0.0f }, // CLEAN
    } };
    const ModeVoicing& voicingOf (Mode m) noexcept { return modeVoicing[(size_t) m]; }

    // The mode's soft pre-clip x / (1 + depth·|x|), per mode indicator.
    constexpr float heftPreClipDepth = 0.1f, heftierPreClipDepth = 0.16f;

    // How long each smoother takes to reach a new target, in seconds.
    constexpr double gainSeconds = 0.012; // input and output gain, tilt, depth
    constexpr double highPassCutoffSeconds = 0.1, lowPassCutoffSeconds = 0.025;
    constexpr double highPassOnSeconds = 0.04, lowPassOnSeconds = 0.03;
    constexpr double tapeGateSeconds = 0.05, claritySeconds = 0.02;
    constexpr double modeSeconds = 0.023, postGainSeconds = 0.03;
    constexpr double globalMixSeconds = 0.02, bypassSeconds = 0.03;
    constexpr double blockRateSeconds = 0.09; // the slow copies the flavour filters are designed from

    /** A per-sample gain in dB: hoisted out of the loop while it is settled. */
    struct DbGain
    {
        // Held by reference, so the ramp must outlive this object, and it must already be rendered
        // for the chunk when the object is built.
        const Ramp& ramp;
        float constant;
        explicit DbGain (const Ramp& r) : ramp (r), constant (r.isConstant() ? dbToGain (r.constantValue()) : 0.0f) {}
        // While the ramp moves, each sample converts its own dB value, so the fade is even in dB
        // rather than in linear gain. The 0 that the constructor stores for a moving ramp is never
        // read here.
        float operator[] (int i) const noexcept { return ramp.isConstant() ? constant : dbToGain (ramp[i]); }
    };
} // namespace

// The single list of smoothers with their time, rate and target. prepare visits it to set every
// ramp up at its target, setTargets visits it each chunk to move the targets. The rate tells
// prepare whether a ramp is rendered per sample; the others are stepped by hand in retarget, so a
// new perChunk or blockRate entry also needs a step there.
template <typename Visit>
void SignalChain::forEachSmoother (const ChainSettings& s, Visit&& visit)
{
    const auto on = [] (bool b) {
        return b ? 1.0f : 0.0f;
    };
    const auto perSample = Rate::perSample;
    const float tapeMix = s.mixOf (Flavour::tape);
    const auto& voicing = voicingOf (s.mode);

    visit (inputGain, gainSeconds, perSample, dbToGain (s.inputGainDb));
    visit (outputGain, gainSeconds, perSample, dbToGain (s.outputGainDb));
    // Same target as outputGain, but kept as a second ramp because the auto gain works at the host
    // rate while outputGain is rendered for the oversampled samples.
    visit (autoGainOutputGain, gainSeconds, perSample, dbToGain (s.outputGainDb));
    visit (tilt, gainSeconds, perSample, s.tiltDb);
    visit (depth, gainSeconds, Rate::perChunk, s.depthDb);
    visit (lowCutHz, highPassCutoffSeconds, perSample, s.inputHighPass.cutoffHz);
    visit (highCutHz, lowPassCutoffSeconds, perSample, s.inputLowPass.cutoffHz);
    visit (lowCutOn, highPassOnSeconds, perSample, on (s.inputHighPass.on));
    visit (highCutOn, lowPassOnSeconds, perSample, on (s.inputLowPass.on));
    visit (outHpfHz, highPassCutoffSeconds, perSample, s.outputHighPass.cutoffHz);
    visit (outLpfHz, lowPassCutoffSeconds, perSample, s.outputLowPass.cutoffHz);
    visit (outHpfOn, highPassOnSeconds, perSample, on (s.outputHighPass.on));
    visit (outLpfOn, lowPassOnSeconds, perSample, on (s.outputLowPass.on));
    for (const auto& flavour : flavourTable)
        visit (sat.mix (flavour.flavour), flavour.mixSmoothingSeconds, perSample, s.mixOf (flavour.flavour));
    // Depends on the gate's present state, so the gate has to be prepared or run before this table
    // is visited.
    visit (sat.tapeGate, tapeGateSeconds, perSample, tape.gateOpen() ? tapeMix : 0.0f);
    visit (clarity, claritySeconds, perSample, on (s.clarity));
    // The three mode indicators are 0 or 1 at rest and cross over during a mode change, which lets
    // the stages blend between voicings instead of switching.
    visit (sat.modeHeft, modeSeconds, perSample, on (s.mode == Mode::heft));
    visit (sat.modeHeftier, modeSeconds, perSample, on (s.mode == Mode::heftier));
    visit (sat.modeClean, modeSeconds, perSample, on (s.mode == Mode::clean));
    visit (modeResonance, modeSeconds, Rate::perChunk, voicing.inputCutQ);
    visit (modeDrive, modeSeconds, perSample, voicing.driveDb);
    visit (modeTrim, modeSeconds, perSample, voicing.trimDb);
    visit (modePost, postGainSeconds, perSample, voicing.postGainDb);
    visit (globalMix, globalMixSeconds, perSample, s.globalMix);
    // 1 means processed and 0 means bypassed, so it can be multiplied straight onto the global
    // mix.
    visit (bypassMix, bypassSeconds, perSample, s.bypass ? 0.0f : 1.0f);
    visit (blockTape, blockRateSeconds, Rate::blockRate, tapeMix);
    // The curve from mix to drive is applied before smoothing, so this ramp is not the same as the
    // drive worked out from blockTape while both are moving.
    visit (blockTapeCurve, blockRateSeconds, Rate::blockRate, TapeStage::driveFor (tapeMix));
    visit (blockTube, blockRateSeconds, Rate::blockRate, s.mixOf (Flavour::tube));
    visit (blockPunch, blockRateSeconds, Rate::blockRate, s.mixOf (Flavour::punch));
    visit (blockWarmth, blockRateSeconds, Rate::blockRate, s.mixOf (Flavour::warmth));
}

// Sizes and resets everything for a new rate, layout or phase count. The phase count comes first
// because the rates and buffer lengths derive from it: at 48000 Hz with 4 phases and host chunks
// of 512, designRate stays 48000, sampleRate becomes 192000 and maxChunk 2048. Stages behind the
// downsampler get designRate and maxHostChunk, those before it get the oversampled length.
void SignalChain::prepare (double sr, int numChannels, int maxChunkSize, const ChainSettings& s)
{
    phases.prepare (requestedPhases); // the states are sized here, so the factor changes here
    const int filterPhases = phases.count();
    designRate = sr;
    sampleRate = sr * filterPhases;
    channels = juce::jlimit (1, 2, numChannels);
    maxHostChunk = std::max (1, maxChunkSize);
    maxChunk = maxHostChunk * filterPhases;
    // The idle lane needs room for a full oversampled chunk, since withIdleLane clears as many
    // samples as the block has.
    prepareRuns (maxChunk, { &idleLane });

    // Filters (the cut filters start at their current cutoffs).
    inputCuts.prepare (designRate, maxChunk, s.inputHighPass.cutoffHz, s.inputLowPass.cutoffHz, voicingOf (s.mode).inputCutQ,
                       filterPhases);
    outputCuts.prepare (designRate, maxHostChunk, s.outputHighPass.cutoffHz, s.outputLowPass.cutoffHz, butterworthQ);
    toneStage.prepare (sampleRate, designRate, filterPhases);
    depthShelf.prepare (designRate, channels, filterPhases);

    dry.setSize (channels, maxHostChunk, false, false, true);
    resampler.prepare (filterPhases, channels, maxHostChunk);
    // At least one slot, so that takeDry never takes a remainder by zero. The slots start as
    // silence, which is what the delayed dry signal gives until the line has filled once.
    for (auto& d : dryDelay)
        d.assign ((size_t) std::max (1, latency()), 0.0f);
    dryDelayPos = 0;

    activity.prepare (sampleRate, s);
    fet.prepare (sampleRate, phases, maxChunk);
    tube.prepare (phases, maxChunk);
    tape.prepare (sampleRate, phases, maxChunk, s);
    punch.prepare (phases, maxChunk);
    heft.prepare (phases, maxChunk);
    warmth.prepare (phases, maxChunk);
    v3.prepare (phases, maxChunk);
    // Gives the flavour filters a set of coefficients to run on until the first requested bundle
    // is installed at the start of a chunk.
    installBundle (CoeffBundle::startDesigns (designRate));
    autoGainStage.prepare (designRate, maxHostChunk, s);
    limiterStage.prepare (designRate, maxHostChunk, s);

    // Both lists are rebuilt from empty, as a repeated call would otherwise append the same ramps
    // again. This visit has to follow tape.prepare, because the table reads the tape gate.
    numPerSampleRamps = 0;
    numOutputRamps = 0;
    forEachSmoother (s, [&] (Ramp& ramp, double seconds, Rate rate, float target) {
        const bool atOutput = isOutputRamp (ramp);
        // Each ramp is timed at the rate it will be read at, so a 12 ms fade lasts 12 ms on either
        // side of the downsampler. It starts at its target, so nothing fades in after preparation.
        ramp.prepare (atOutput ? designRate : sampleRate, seconds, atOutput ? maxHostChunk : maxChunk, target);
        // At the host rate the output gain itself serves the auto gain.
        if (rate != Rate::perSample || (&ramp == &autoGainOutputGain && filterPhases == 1))
            return;
        // Only ramps in these two lists get rendered. The fixed list sizes are checked by the
        // assertion alone, so a new per-sample smoother may need a larger array.
        auto& list = atOutput ? outputRamps : perSampleRamps;
        auto& count = atOutput ? numOutputRamps : numPerSampleRamps;
        jassert (count < (int) list.size());
        list[(size_t) count++] = &ramp; });

    outputWasNonFinite = false;

    // The first design request for this rate and these values.
    CoeffRequest r;
    // Built from the ramps' current values, which equal their targets at this point, so the visit
    // above must come first.
    r.sampleRate = designRate;
    r.tapeCurve = blockTapeCurve.getCurrent();
    r.tape = blockTape.getCurrent();
    r.tube = blockTube.getCurrent();
    r.punch = blockPunch.getCurrent();
    r.warmthEff = WarmthStage::amount (blockWarmth.getCurrent(), sat.modeClean.getCurrent());
    // Remembered as already requested, so the first chunks do not ask for the same design again.
    lastRequested = r;
    // Drops any bundle left from an earlier preparation before the new one is asked for, as it may
    // belong to another rate.
    coeffs.clearPublished();
    if (synchronousBuilds)
        coeffs.publish (CoeffBundle::design (r));
    else
        coeffs.post (r);
    ++postedCount;
}

// Only these four flavours take coefficients from the bundle; the cuts, the tone stage and the
// depth shelf are handled by their own objects.
void SignalChain::installBundle (const CoeffBundle& bundle) noexcept
{
    tube.install (bundle);
    tape.install (bundle);
    punch.install (bundle);
    warmth.install (bundle);
}

// Takes over a finished bundle if there is one and otherwise leaves the present coefficients
// running. The bundle must not be touched after retire, because ownership goes back to the builder
// there.
void SignalChain::installPendingBundle() noexcept
{
    if (const auto* bundle = coeffs.takePublished())
    {
        installBundle (*bundle);
        coeffs.retire (bundle); // the sets are copied; the builder frees it
    }
}

void SignalChain::requestCoefficients (const CoeffRequest& r) noexcept
{
    // Compared with the last request, not with the installed bundle, so a design still being built
    // is not asked for twice and settled controls cause no work.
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
    // The limiter runs behind the downsampler, hence the host rate instead of the oversampled one.
    limiterStage.setTargets (s.clip, designRate);
}

SignalChain::Peaks SignalChain::processChunk (float** io, int numChannels, int hostN, const ChainSettings& s,
                                              bool v3Enabled, float v3Amount) noexcept
{
    // Extra host channels beyond the prepared count are left untouched. The caller has to split
    // longer buffers, since hostN above maxHostChunk is caught only by the assertion.
    const int nc = std::min (numChannels, channels);
    if (nc <= 0 || hostN <= 0 || maxChunk == 0)
        return {};
    jassert (hostN <= maxHostChunk);
    // The choice between the probed and the plain version of the routine is made once per chunk
    // rather than at every step.
    if (chunkProbe != nullptr)
        return runChunk<true> (io, nc, hostN, s, v3Enabled, v3Amount);
    return runChunk<false> (io, nc, hostN, s, v3Enabled, v3Amount);
}

template <bool Probed>
SignalChain::Peaks SignalChain::runChunk (float** io, int nc, int hostN, const ChainSettings& s, bool v3Enabled,
                                          float v3Amount) noexcept
{
    stepDone<Probed> (ChunkStep::begin);
    // Repairs the state the previous chunk spoiled before any stage can read it again.
    if (outputWasNonFinite)
        resetNonFiniteState();

    // The newest coefficients first, so this whole chunk runs on one set.
    installPendingBundle();
    // The dry copy, for the global mix and the auto gain's loudness match.
    takeDry (io, nc, hostN);
    // Without interleaving, x points at the host buffers themselves and the stages overwrite them,
    // so the dry copy has to be taken before this. From here on x.n counts oversampled samples and
    // hostN host samples.
    const ChannelBlock x = upsample (io, nc, hostN);
    stepDone<Probed> (ChunkStep::dryAndUpsample);

    // The chunk's controls, which stages run, and the per-chunk updates.
    retarget (s, x.n);
    // Needs the targets from retarget, and has to come before the activity decision and every
    // audio stage, which read the rendered values.
    renderControls (x.n, hostN);
    decideActivity (s, x.n);
    // Uses the slow values retarget has just stepped. The resulting design is picked up by a later
    // chunk at the earliest, even when it is built synchronously, because this chunk has already
    // done its install.
    requestFlavourDesigns();
    autoGainStage.updateFastMode (s);
    tape.stepDrift();
    stepDone<Probed> (ChunkStep::controls);

    // The stages up to V3, in the order of the signal.
    const auto runs = [this] (Flavour f) noexcept {
        return activity.isActive (f);
    };
    preClip (x);
    stepDone<Probed> (ChunkStep::preClip);
    inputGainCutsAndTone (x);
    stepDone<Probed> (ChunkStep::inputCutsAndTone);
    if (runs (Flavour::fet))
        fet.process (x, activity.currentMode(), sat.mix (Flavour::fet), sat.modeHeftier, sat.modeClean);
    stepDone<Probed> (ChunkStep::fet);
    if (runs (Flavour::tube))
        tube.process (x, sat.mix (Flavour::tube));
    stepDone<Probed> (ChunkStep::tube);
    // Called whether the flavour is active or not, with the decision passed in, unlike the other
    // flavours, which are skipped outright.
    tape.process (x, sat, runs (Flavour::tape));
    stepDone<Probed> (ChunkStep::tape);
    if (runs (Flavour::punch))
        punch.process (x, sat.mix (Flavour::punch));
    stepDone<Probed> (ChunkStep::punch);
    if (runs (Flavour::heft))
        heft.process (x, sat.mix (Flavour::heft));
    stepDone<Probed> (ChunkStep::heft);
    if (runs (Flavour::warmth))
        warmth.process (x, sat.mix (Flavour::warmth), sat.modeClean);
    stepDone<Probed> (ChunkStep::warmth);
    depthAndPostGain (x);
    stepDone<Probed> (ChunkStep::depthAndPostGain);
    tape.crosstalk (x, sat.tapeGate);
    stepDone<Probed> (ChunkStep::tapeCrosstalk);
    trimAndOutputGain (x);
    stepDone<Probed> (ChunkStep::trimAndOutputGain);
    // Receives the signal with trim and output gain already applied, so the output gain also sets
    // the level going into V3.
    if (v3Enabled)
        v3.process (x, v3Amount);
    // Moved once, after the last oversampled stage. All stages must count from the same starting
    // phase within a chunk; advancing earlier would pair samples with the wrong filter states.
    phases.advance (x.n);
    stepDone<Probed> (ChunkStep::v3);

    // Back at the host rate: the output cuts, the auto gain, the limiter, the mix.
    downsample (io, nc, hostN);
    stepDone<Probed> (ChunkStep::downsample);
    return processOutput<Probed> (io, nc, hostN, s);
}

// Lets two-lane code run on mono input without a branch: the right lane becomes a silent scratch
// buffer. It is cleared on each call because the stages write into it. The block still reports nc
// channels, so loops over x.channels skip the scratch lane.
ChannelBlock SignalChain::withIdleLane (float* left, float* right, int nc, int n) noexcept
{
    if (nc < 2)
    {
        right = idleLane.data();
        std::fill (right, right + n, 0.0f);
    }
    return { { left, right }, nc, n };
}

ChannelBlock SignalChain::upsample (float* const* io, int nc, int hostN) noexcept
{
    // For mono, io[nc - 1] is the left channel again, and withIdleLane replaces it. For stereo it
    // is the right channel.
    if (! phases.interleaved())
        return withIdleLane (io[0], io[nc - 1], nc, hostN);
    const auto up = resampler.up (io, nc, hostN);
    // A host chunk of 256 with 4 phases gives a block of 1024 samples, so the length is always a
    // whole number of phase groups.
    return withIdleLane (up[0], up[(size_t) (nc - 1)], nc, hostN * phases.count());
}

void SignalChain::downsample (float* const* io, int nc, int hostN) noexcept
{
    // The stages worked in place on the buffers that resampler.up handed out, so the resampler
    // already holds the processed signal. At the host rate the result is in io and there is
    // nothing to do.
    if (phases.interleaved())
        resampler.down (io, nc, hostN);
}

// Moves all controls on to this chunk; n is the oversampled length. It also steps by hand the
// smoothers that are not rendered per sample, each by n samples in total, so their times in
// seconds hold for any chunk length.
void SignalChain::retarget (const ChainSettings& s, int n) noexcept
{
    // The tape gate's hysteresis runs first: the gate's smoother heads for
    // the tape mix only while the gate is open.
    tape.runGate (s.mixOf (Flavour::tape), n);
    setTargets (s);

    // The slow block-rate copies move a whole chunk at once; the filters
    // designed from them follow through the coefficient request.
    blockRateNow.tape = blockTape.skip (n);
    blockRateNow.tapeCurve = blockTapeCurve.skip (n);
    blockRateNow.tube = blockTube.skip (n);
    blockRateNow.punch = blockPunch.skip (n);
    blockRateNow.warmth = blockWarmth.skip (n);

    // Depth is redesigned once per chunk from its smoothed value at the
    // chunk's start; the input cut filters' Q takes one step per chunk.
    depthShelf.update (designRate, depth.getCurrent());
    // Skipped only after its value was read, so the shelf gets the value from the start of the
    // chunk.
    depth.skip (n);
    // The first value serves the whole chunk, then the rest is skipped: for n = 256 that is 1 +
    // 255 samples. Skipping all 256 here would make the smoother run ahead of its time.
    inputCutQ = modeResonance.next();
    if (n > 1)
        modeResonance.skip (n - 1);
}

void SignalChain::renderControls (int n, int hostN) noexcept
{
    // The two lists differ in length per chunk: with 4 phases and 256 host samples, these ramps
    // get 1024 values and the output ramps 256. Reading a ramp from the wrong side of the
    // downsampler would misplace its values in time.
    for (int k = 0; k < numPerSampleRamps; ++k)
        perSampleRamps[(size_t) k]->render (n);
    for (int k = 0; k < numOutputRamps; ++k)
        outputRamps[(size_t) k]->render (hostN);
}

void SignalChain::decideActivity (const ChainSettings& s, int n) noexcept
{
    // Comes first, since the HEFT stage is told the outcome on the next line. All of it relies on
    // the ramps being rendered.
    activity.update (s, sat, n);
    heft.updateActivity (activity.isActive (Flavour::heft));
    tape.beginChunk (sat);
    toneStage.updateActivity (tilt, n);
}

void SignalChain::requestFlavourDesigns() noexcept
{
    CoeffRequest request;
    request.sampleRate = designRate;
    request.tapeCurve = blockRateNow.tapeCurve;
    request.tape = blockRateNow.tape;
    request.tube = blockRateNow.tube;
    request.punch = blockRateNow.punch;
    // The slow mix is combined with the CLEAN indicator, so a mode change alters the requested
    // WARMTH design even while its mix stands still.
    request.warmthEff = WarmthStage::amount (blockRateNow.warmth, sat.modeClean.getCurrent());
    requestCoefficients (request);
}

// The depth follows the mode indicators, so a mode change glides between curves: halfway from HEFT
// to HEFTIER it is 0.5 · 0.1 + 0.5 · 0.16 = 0.13. A sample of 1.0 becomes 1 / 1.1 = 0.909 in
// settled HEFT and 1 / 1.16 = 0.862 in settled HEFTIER. The sign is kept, and the divisor stays at
// 1 or above while the indicators are not negative.
void SignalChain::preClip (const ChannelBlock& x) const noexcept
{
    const Ramp &heftOn = sat.modeHeft, &heftierOn = sat.modeHeftier;
    const int n = x.n;
    for (int lane = 0; lane < x.channels; ++lane)
    {
        float* v = x.lane[(size_t) lane];
        if (heftOn.isConstant() && heftierOn.isConstant())
        {
            const float k = heftPreClipDepth * heftOn.constantValue() + heftierPreClipDepth * heftierOn.constantValue();
            if (k == 0.0f)
                continue; // x / (1 + |x|·0) is x
            for (int i = 0; i < n; ++i)
                v[i] = v[i] / (1.0f + std::abs (v[i]) * k);
            continue;
        }
        for (int i = 0; i < n; ++i)
            v[i] = v[i] / (1.0f + std::abs (v[i]) * (heftPreClipDepth * heftOn[i] + heftierPreClipDepth * heftierOn[i]));
    }
}

// Applies input gain and mode drive, then the input cuts, then the tone stage, in one pass over
// the samples. There are three routes to the same signal order: gains alone when no filter runs,
// two phases per register where that is built in and accepted, and otherwise one phase at a time
// with both lanes side by side.
void SignalChain::inputGainCutsAndTone (const ChannelBlock& x) noexcept
{
    const DbGain drive (modeDrive);
    const bool toneOn = toneStage.isActive();
    const auto blend = ToneStage::blendFor (clarity);
    const int n = x.n;
    // Done before the early return as well, so the cuts see every chunk's cutoffs and Q even while
    // they are not heard.
    inputCuts.prepareChunk (lowCutHz, highCutHz, inputCutQ, n);
    const auto cutsRun = inputCuts.running (lowCutOn, highCutOn);
    float* l = x.lane[0];
    float* r = x.lane[1];
    if (! cutsRun.any() && ! toneOn)
    {
        // The gains alone, lane by lane.
        for (float* v : { l, r })
            for (int i = 0; i < n; ++i)
                v[i] = v[i] * inputGain[i] * drive[i];
        return;
    }
    // True only if every control read in the loop holds still, coefficients included. One moving
    // control is enough to need the per-sample route; a new control read in the loops must be
    // added here, or its movement would be ignored for the chunk.
    const bool settled = inputGain.isConstant() && modeDrive.isConstant() && lowCutOn.isConstant() && highCutOn.isConstant()
                      && inputCuts.coefficientsSettled() && tilt.isConstant() && clarity.isConstant();
    // Both lanes side by side, each as one channel alone.
    const auto run = [&] (auto hpRuns, auto lpRuns) noexcept {
#if HEFTWERK_LANE_QUADS
        // Interleaved, two phases to a register (see forEachPhaseQuadPass):
        // each sample with its own gains, coefficients and tone amounts.
        const int groupLength = phases.count();
        // Returns false if it did not take the chunk, and the one-phase route below then does the
        // work.
        if (phases.interleaved() && phases.forEachPhaseQuadPass (n, [&] (auto registers, int base) noexcept {
                constexpr int R = decltype (registers)::value;
                // Register k holds samples base + 2k and base + 2k + 1 for both lanes, four floats
                // in all. With base 0 and R = 2, the registers cover samples 0, 1 and 2, 3.
                const auto phaseAt = [&] (int k) noexcept { return phases.phaseAt (base + 2 * k); };
                const auto nextPhaseAt = [&] (int k) noexcept { return phases.phaseAt (base + 2 * k + 1); };
                // The filter states are worked on as local copies. They must be given back for the
                // same pairs of phases after the loop, or the chunk's history would be lost.
                auto cuts = quads::makeEach<R> ([&] (int k) noexcept { return inputCuts.takeQuad (phaseAt (k), nextPhaseAt (k)); });
                auto tone = quads::makeEach<R> ([&] (int k) noexcept { return toneStage.takeQuad (phaseAt (k), nextPhaseAt (k)); });
                quads::SampleQuads<R> v;
                constexpr bool hp = decltype (hpRuns)::value, lp = decltype (lpRuns)::value;
                using quads::halves;
                // Two samples' controls, side by side as the samples are.
                struct Controls
                {
                    __m128 gain, drive, hpOn, lpOn;
                    quads::SvfQuadCoeffs hpAt, lpAt;
                    ToneStage::QuadAmounts tone;
                };
                const auto controlsAt = [&] (int j, int next) noexcept {
                    // Filled by position, so the order has to match the members of Controls.
                    return Controls { halves (inputGain[j], inputGain[next]), halves (drive[j], drive[next]),
                                      halves (lowCutOn[j], lowCutOn[next]), halves (highCutOn[j], highCutOn[next]),
                                      quads::SvfQuadCoeffs (inputCuts.highPassAt (j), inputCuts.highPassAt (next)),
                                      quads::SvfQuadCoeffs (inputCuts.lowPassAt (j), inputCuts.lowPassAt (next)),
                                      ToneStage::QuadAmounts (tilt[j], tilt[next], clarity[j], clarity[next]) };
                };
                const auto pass = [&] (auto controlsOf) noexcept {
                    // Steps by a whole group, so each register meets the same two phases again on
                    // every turn. As the interleaved length is a multiple of the group, the last
                    // group is complete.
                    for (int i = base; i < n; i += groupLength)
                    {
                        v.load (l, r, i);
                        for (int k = 0; k < R; ++k)
                        {
                            const Controls c = controlsOf (i + 2 * k);
                            __m128 u = _mm_mul_ps (_mm_mul_ps (v.v[k], c.gain), c.drive);
                            u = CutPair::processOnlyWith<hp, lp> (cuts[(size_t) k], u, c.hpAt, c.lpAt, c.hpOn, c.lpOn);
                            if (toneOn)
                                u = ToneStage::process (tone[(size_t) k], u, c.tone, blend);
                            v.v[k] = u;
                        }
                        v.store (l, r, i);
                    }
                };
                if (settled)
                {
                    // Every control the same for the chunk: the registers
                    // made once.
                    const Controls once = controlsAt (0, 0);
                    // Any sample's values would do when everything is settled, so sample 0 fills
                    // both halves.
                    pass ([once] (int) noexcept { return once; });
                }
                else
                {
                    pass ([&] (int j) noexcept { return controlsAt (j, j + 1); });
                }
                for (int k = 0; k < R; ++k)
                {
                    inputCuts.giveQuad (cuts[(size_t) k], phaseAt (k), nextPhaseAt (k));
                    toneStage.giveQuad (tone[(size_t) k], phaseAt (k), nextPhaseAt (k));
                }
            }))
            return;
#endif
        // Each run covers the samples of one phase: first, first + step and so on up to n. The
        // bank for p has to be selected before the states are taken and stay selected until they
        // are given back.
        phases.forEachRun ([&] (int p, int first, auto step) noexcept {
            inputCuts.selectBank (p);
            toneStage.selectBank (p);
            auto cuts = inputCuts.takePair();
            auto tone = toneStage.takePair();
#if HEFTWERK_LANE_QUADS
            ToneStage::Sides toneSides (tone); // two of the tone's pairs to a register
#else
            auto& toneSides = tone;
#endif
            constexpr bool hp = decltype (hpRuns)::value, lp = decltype (lpRuns)::value;
            // A sample's controls.
            struct Controls
            {
                float gain, drive, hpOn, lpOn, tilt, clarity;
                SvfCoeffs hpAt, lpAt;
            };
            const auto controlsAt = [&] (int i) noexcept {
                return Controls { inputGain[i], drive[i], lowCutOn[i], highCutOn[i], tilt[i], clarity[i],
                                  inputCuts.highPassAt (i), inputCuts.lowPassAt (i) };
            };
            const auto pass = [&] (auto controlsOf) noexcept {
                for (int i = first; i < n; i += step)
                {
                    // Held as one local copy, so all steps of a sample use the same values.
                    const Controls c = controlsOf (i);
                    FloatLanes v = makeLanes (l[i], r[i]);
                    v = v * c.gain * c.drive;
                    v = CutPair::processOnlyWith<hp, lp> (cuts, v, c.hpAt, c.lpAt, c.hpOn, c.lpOn);
                    if (toneOn)
                        v = ToneStage::process (toneSides, v, c.tilt, c.clarity, blend);
                    l[i] = leftLane (v);
                    r[i] = rightLane (v);
                }
            };
            if (settled)
            {
                // Every control the same for the chunk: read once, into a
                // local the loop's stores cannot touch.
                const Controls once = controlsAt (0);
                pass ([once] (int) noexcept { return once; });
            }
            else
            {
                pass (controlsAt);
            }
#if HEFTWERK_LANE_QUADS
            // With registers the tone state lives in toneSides during the loop, so it has to be
            // written back to the pair before the pair is returned to the stage.
            toneSides.storeTo (tone);
#endif
            inputCuts.givePair (cuts);
            toneStage.givePair (tone);
        });
    };
    // Turns the two run-time flags into compile-time constants, so the loop holds no test for a
    // cut that is off. With no cut running, only the tone stage can have brought us here, and both
    // flags are false.
    if (cutsRun.any())
        CutPair::dispatch (cutsRun, run);
    else
        run (std::false_type {}, std::false_type {});
}

void SignalChain::depthAndPostGain (const ChannelBlock& x) noexcept
{
    const DbGain post (modePost);
    const int n = x.n;
    // Only the shelf is left out here; the mode's post gain applies in either case.
    if (depthShelf.passesUnchanged (n))
    {
        for (float* v : { x.lane[0], x.lane[1] })
            for (int i = 0; i < n; ++i)
                v[i] = v[i] * post[i];
        return;
    }
#if HEFTWERK_LANE_QUADS
    // Interleaved, two phases to a register (see forEachPhaseQuadPass).
    const int groupLength = phases.count();
    // Same grouping as in inputGainCutsAndTone: register k carries two neighbouring samples of
    // both lanes, and a false return falls through to the one-phase loop.
    if (phases.interleaved() && phases.forEachPhaseQuadPass (n, [&] (auto registers, int base) noexcept {
            constexpr int R = decltype (registers)::value;
            const auto phaseAt = [&] (int k) noexcept { return phases.phaseAt (base + 2 * k); };
            const auto nextPhaseAt = [&] (int k) noexcept { return phases.phaseAt (base + 2 * k + 1); };
            auto shelves = quads::makeEach<R> ([&] (int k) noexcept { return depthShelf.takeQuad (phaseAt (k), nextPhaseAt (k)); });
            float* l = x.lane[0];
            float* r = x.lane[1];
            quads::SampleQuads<R> v;
            for (int i = base; i < n; i += groupLength)
            {
                v.load (l, r, i);
                for (int k = 0; k < R; ++k)
                {
                    const int j = i + 2 * k;
                    // The shelf step advances the filter state, so it has to run exactly once per
                    // register and group. The gain follows it, sample by sample.
                    v.v[k] = _mm_mul_ps (shelves[(size_t) k].step (v.v[k]), quads::halves (post[j], post[j + 1]));
                }
                v.store (l, r, i);
            }
            for (int k = 0; k < R; ++k)
                depthShelf.giveQuad (shelves[(size_t) k], phaseAt (k), nextPhaseAt (k));
        }))
        return;
#endif
    phases.forEachRun ([&] (int p, int first, auto step) noexcept {
        // Selects the states of phase p for both takePair and givePair below.
        depthShelf.selectBank (p);
        auto shelves = depthShelf.takePair();
        float* l = x.lane[0];
        float* r = x.lane[1];
        for (int i = first; i < n; i += step)
        {
            const FloatLanes v = shelves.process (makeLanes (l[i], r[i])) * post[i];
            l[i] = leftLane (v);
            r[i] = rightLane (v);
        }
        depthShelf.givePair (shelves);
    });
}

// Stateless, so it runs lane by lane over the real channels and leaves the idle lane alone. The
// trim answers the mode drive applied before the flavours.
void SignalChain::trimAndOutputGain (const ChannelBlock& x) const noexcept
{
    const DbGain trim (modeTrim);
    for (int lane = 0; lane < x.channels; ++lane)
    {
        float* v = x.lane[(size_t) lane];
        for (int i = 0; i < x.n; ++i)
            v[i] = v[i] * trim[i] * outputGain[i];
    }
}

// Keeps the unprocessed input for the mix. Resampling delays the wet signal, so the interleaved
// case sends the dry one through a ring of latency() samples to keep both aligned; mixing them
// unaligned would cause comb filtering.
void SignalChain::takeDry (float* const* x, int nc, int n) noexcept
{
    if (! phases.interleaved())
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
        // Each channel starts from the shared position, which is moved only after all channels are
        // done.
        int pos = dryDelayPos;
        for (int i = 0; i < n; ++i)
        {
            // Reading before writing the same slot gives a delay of exactly the ring's length:
            // with 3 slots, the sample stored at i = 0 comes out at i = 3.
            d[i] = line[pos];
            line[pos] = x[ch][i];
            pos = pos + 1 == length ? 0 : pos + 1;
        }
    }
    // Lands where the loops ended, for instance (50 + 100) % 60 = 30. The wide type keeps the sum
    // from overflowing.
    dryDelayPos = (int) ((dryDelayPos + (juce::int64) n) % length);
}

// Everything behind the downsampler, so n counts host samples and only ramps rendered for hostN
// may be read. The limiter runs before the mix, so it acts on the wet signal alone and dry signal
// added afterwards is not limited.
template <bool Probed>
SignalChain::Peaks SignalChain::processOutput (float** x, int nc, int n, const ChainSettings& s) noexcept
{
    Peaks peaks;

    runOutputCuts (withIdleLane (x[0], x[nc - 1], nc, n));
    stepDone<Probed> (ChunkStep::outputCuts);

    // Auto gain against the dry copy, then the limiter.
    const bool autoOn = s.autoGain;
    if (autoGainStage.needsToRun (autoOn))
    {
        // In mono the second pointer repeats the first channel, because dry may have been
        // allocated with one channel only.
        const float* dryPtrs[2] = { dry.getReadPointer (0), dry.getReadPointer (nc > 1 ? 1 : 0) };
        // When interleaved, outputGain has several values per host sample, so its index would not
        // match; the host-rate twin is used. At one phase the twin is never rendered, and
        // outputGain itself has the right length.
        autoGainStage.process (x, dryPtrs, nc, n, phases.interleaved() ? autoGainOutputGain : outputGain, autoOn);
    }
    autoGainStage.endChunk (n);
    stepDone<Probed> (ChunkStep::autoGain);
    limiterStage.process (x, nc, n);
    stepDone<Probed> (ChunkStep::limiter);

    // Global mix and bypass, with the output peaks. A wet signal that
    // is not finite marks the chain for a state repair before the next chunk.
    bool finite = true;
    for (int ch = 0; ch < nc; ++ch)
    {
        float* out = x[ch];
        const float* d = dry.getReadPointer (ch);
        // Tested before the mix, because a fully dry output would replace the bad samples and hide
        // that the filter states need repair.
        finite = finite && allFinite (out, n);

        if (globalMix.isConstant() && bypassMix.isConstant())
        {
            // Bypass scales the global mix, so it fades towards dry from any setting. With a mix
            // of 0.5 and bypass off, a dry 0.2 and a wet 0.6 give 0.2 + 0.5 · 0.4 = 0.4.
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
                // The ends are treated as exact here too, so a ramp that arrives at 0 or 1 within
                // the chunk joins the settled case without a rounding step.
                out[i] = mb == 0.0f ? d[i] : (mb == 1.0f ? out[i] : d[i] + mb * (out[i] - d[i]));
            }
        }

        // Measured after the mix, so it is the level that leaves the chain, including any dry
        // share.
        peaks.peak[ch] = peakMagnitude (out, n);
    }
    outputWasNonFinite = ! finite;
    stepDone<Probed> (ChunkStep::mixAndPeaks);
    return peaks;
}

void SignalChain::runOutputCuts (const ChannelBlock& x) noexcept
{
    const int n = x.n;
    // The Q is fixed, unlike the input cuts, whose Q follows the mode. There is one set of states
    // because this runs at the host rate, without phases.
    outputCuts.prepareChunk (outHpfHz, outLpfHz, butterworthQ, n);
    const auto cutsRun = outputCuts.running (outHpfOn, outLpfOn);
    if (! cutsRun.any())
        return;
    CutPair::dispatch (cutsRun, [&] (auto hpRuns, auto lpRuns) noexcept {
        auto cuts = outputCuts.takePair();
        float* l = x.lane[0];
        float* r = x.lane[1];
        for (int i = 0; i < n; ++i)
        {
            const FloatLanes v = outputCuts.processOnly<decltype (hpRuns)::value, decltype (lpRuns)::value> (
                cuts, i, makeLanes (l[i], r[i]), outHpfOn[i], outLpfOn[i]);
            l[i] = leftLane (v);
            r[i] = rightLane (v);
        }
        // Returns the states that were run as locals, so the next chunk continues from them.
        outputCuts.givePair (cuts);
    });
}

// Called at the start of the chunk after one with a non-finite wet signal. The stages reset their
// own affected state, while the resampler is cleared entirely. A new stage with memory belongs in
// this list, or a NaN in its feedback would keep coming back.
void SignalChain::resetNonFiniteState() noexcept
{
    inputCuts.resetNonFinite();
    outputCuts.resetNonFinite();
    toneStage.resetNonFinite();
    depthShelf.resetNonFinite();
    fet.resetNonFinite();
    tube.resetNonFinite();
    tape.resetNonFinite();
    punch.resetNonFinite();
    heft.resetNonFinite();
    warmth.resetNonFinite();
    autoGainStage.resetNonFinite();
    limiterStage.resetNonFinite();
    resampler.reset();
    outputWasNonFinite = false;
}
} // namespace heftwerk::dsp
