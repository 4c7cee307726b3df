#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/CoeffBundle.h"
#include "dsp/CutAndTone.h"
#include "dsp/HalfBandResampler.h"
#include "dsp/LevelStages.h"
#include "dsp/Ramp.h"
#include "dsp/stages/FetStage.h"
#include "dsp/stages/FlavourActivity.h"
#include "dsp/stages/HeftStage.h"
#include "dsp/stages/PunchStage.h"
#include "dsp/stages/TapeStage.h"
#include "dsp/stages/TubeStage.h"
#include "dsp/stages/V3Stage.h"
#include "dsp/stages/WarmthStage.h"

#include <array>
#include <atomic>

namespace heftwerk::dsp
{
/** The steps of a chunk in their order, as a ChunkProbe sees them. */
enum class ChunkStep
{
    begin, // the chunk starts: nothing done yet
    dryAndUpsample,
    controls, // the bundle, the smoothers, the activity, the design request
    preClip,
    inputCutsAndTone,
    fet,
    tube,
    tape,
    punch,
    heft,
    warmth,
    depthAndPostGain,
    tapeCrosstalk,
    trimAndOutputGain,
    v3,
    downsample,
    outputCuts,
    autoGain,
    limiter,
    mixAndPeaks,
    count
};

/** The benchmark's view into a chunk: told as each step ends (a step that
    does not run this chunk is told too, at no cost between). */
class ChunkProbe
{
public:
    virtual ~ChunkProbe() = default;
    virtual void stepDone (ChunkStep step) noexcept = 0;
};

/** Everything the audio thread does to a chunk: the smoothers, the order of
    the stages, the gain staging, the dry copy, the global mix with the bypass
    crossfade and the output peaks.

    Oversampled (HQ, the print), the chunk is resampled up, the stages up to
    the hidden V3 stage run at the higher rate, and it comes back down before
    the output cuts: those, the auto gain, the limiter and the mix run at the
    host rate, where the limiter's ceiling holds on the samples that leave
    and the dry signal is the input itself, delayed by the resampling. */
class SignalChain
{
public:
    explicit SignalChain (CoeffExchange& exchange) : coeffs (exchange) {}

    /** Allocates; sampleRate and maxChunkSize are the host's. */
    void prepare (double sampleRate, int numChannels, int maxChunkSize, const ChainSettings& settings);

    /** Processes n ≤ maxChunkSize samples of 1 or 2 channels in place and
        returns the output peak of each channel. Oversampled, the output is
        latency() samples late. */
    struct Peaks
    {
        float peak[2] { 0.0f, 0.0f };
    };
    Peaks processChunk (float** channels, int numChannels, int n, const ChainSettings& settings,
                        bool v3Enabled, float v3Amount) noexcept;

    /** Installs the newest published bundle, if any (first step of a chunk). */
    void installPendingBundle() noexcept;

    /** When set, coefficient requests are designed on the calling thread at
        once instead of on the builder thread, so renders are repeatable. */
    void setSynchronousBuilds (bool shouldBuildInline) noexcept { synchronousBuilds = shouldBuildInline; }

    int getMaxChunkSize() const noexcept { return maxHostChunk; }

    /** The delay of the oversampled path in host samples (0 at the host rate). */
    int latency() const noexcept { return phases.interleaved() ? resampler.getLatency() : 0; }

    /** Oversampling (set before prepare): the stages up to V3 run at
        `factor` times the host rate, and their linear filters keep the
        response they have at the host rate: each is designed for the host
        rate and runs `factor` interleaved states (H(z^N), see
        CutPair::selectBank), so the oversampled chain sounds like the plain
        one without its aliases. 1, the default, runs at the host rate. */
    void setInterleavedFilters (int factor) noexcept { requestedPhases = juce::jlimit (1, maxFilterPhases, factor); }
    /** The factor the chain was prepared with. */
    int interleavedFilters() const noexcept { return phases.count(); }

    /** The benchmark's probe (nullptr, the default, for none). With none, a
        chunk runs the steps with no probe code between them at all. */
    void setChunkProbe (ChunkProbe* p) noexcept { chunkProbe = p; }

    /** The tape drift's random walk starts from this seed. */
    void setDriftSeed (juce::int64 seed) noexcept { tape.setDriftSeed (seed); }
    float driftValue() const noexcept { return tape.driftValue(); }

    const AutoGain& autoGain() const noexcept { return autoGainStage; }
    const Limiter& limiter() const noexcept { return limiterStage; }
    const ToneStage& tone() const noexcept { return toneStage; }

    /** Last request posted (for tests and diagnostics). */
    const CoeffRequest& lastRequest() const noexcept { return lastRequested; }
    int requestsPosted() const noexcept { return postedCount; }

private:
    /** How often a smoother moves: every sample, once per chunk, or (the
        slow copies behind the coefficient requests) skipped a chunk at a time. */
    enum class Rate
    {
        perSample,
        perChunk,
        blockRate
    };

    /** Every smoother with its time, its rate and its target for these
        settings: prepare starts each one at its target, a chunk retargets it. */
    template <typename Visit>
    void forEachSmoother (const ChainSettings& settings, Visit&& visit);

    void setTargets (const ChainSettings& settings) noexcept;
    void requestCoefficients (const CoeffRequest& r) noexcept;
    void resetNonFiniteState() noexcept;
    void installBundle (const CoeffBundle& bundle) noexcept;

    /** processChunk's work, with a call of the probe after each step when Probed. */
    template <bool Probed>
    Peaks runChunk (float** io, int nc, int hostN, const ChainSettings& s, bool v3Enabled, float v3Amount) noexcept;
    template <bool Probed>
    void stepDone (ChunkStep step) noexcept
    {
        if constexpr (Probed)
            chunkProbe->stepDone (step);
    }

    // The steps of a chunk, in their order.
    /** The dry signal of a chunk: the input, or oversampled the input
        latency() samples back. */
    void takeDry (float* const* x, int nc, int n) noexcept;
    /** The block the stages up to V3 run on: the host's chunk itself, or
        oversampled the resampler's buffers; a mono chunk's right lane idle. */
    ChannelBlock upsample (float* const* io, int nc, int hostN) noexcept;
    /** Every smoother's new target (after the tape gate), the block-rate
        copies a whole chunk on, the depth shelf and the input cuts' Q. */
    void retarget (const ChainSettings& settings, int n) noexcept;
    void renderControls (int n, int hostN) noexcept;
    /** Which flavours run, the tone's hold, the tape's chunk values. */
    void decideActivity (const ChainSettings& settings, int n) noexcept;
    /** New flavour filters when the block-rate values moved. */
    void requestFlavourDesigns() noexcept;
    void preClip (const ChannelBlock& x) const noexcept;
    void inputGainCutsAndTone (const ChannelBlock& x) noexcept;
    void depthAndPostGain (const ChannelBlock& x) noexcept;
    void trimAndOutputGain (const ChannelBlock& x) const noexcept;
    void downsample (float* const* io, int nc, int hostN) noexcept;
    /** The output cuts, the auto gain, the limiter, the mix and the peaks:
        at the host rate, on n host samples. */
    template <bool Probed>
    Peaks processOutput (float** x, int nc, int n, const ChainSettings& settings) noexcept;
    void runOutputCuts (const ChannelBlock& x) noexcept;
    /** x with the right lane idle when only the left one carries sound. */
    ChannelBlock withIdleLane (float* left, float* right, int nc, int n) noexcept;

    CoeffExchange& coeffs;
    bool synchronousBuilds = false;
    ChunkProbe* chunkProbe = nullptr;

    // sampleRate and maxChunk: the stages before the output's, at the host
    // rate times phases.count(); designRate and maxHostChunk: the host's.
    double sampleRate = 0.0, designRate = 0.0;
    int channels = 0, maxChunk = 0, maxHostChunk = 0;
    int requestedPhases = 1;
    FilterPhases phases;

    juce::AudioBuffer<float> dry;
    HalfBandResampler resampler;
    std::array<std::vector<float>, 2> dryDelay; // oversampled: latency() samples per channel
    int dryDelayPos = 0;

    // Smoothers: gains, filters, tone, mode, mixes.
    Ramp inputGain, outputGain, tilt, depth;
    Ramp lowCutHz, highCutHz, lowCutOn, highCutOn, outHpfHz, outLpfHz, outHpfOn, outLpfOn;
    Ramp clarity, modeResonance, modeDrive, modeTrim, modePost, globalMix, bypassMix;
    Ramp autoGainOutputGain; // oversampled, the output gain again at the host rate: the auto gain measures without it
    Ramp blockTape, blockTapeCurve, blockTube, blockPunch, blockWarmth;
    SaturationControls sat;

    // The smoothers rendered per sample, collected in prepare: those of the
    // stages before the output's, and those of the output's at the host rate.
    std::array<Ramp*, 40> perSampleRamps {}, outputRamps {};
    int numPerSampleRamps = 0, numOutputRamps = 0;
    bool isOutputRamp (const Ramp& r) const noexcept
    {
        return &r == &outHpfHz || &r == &outLpfHz || &r == &outHpfOn || &r == &outLpfOn || &r == &globalMix
            || &r == &bypassMix || &r == &autoGainOutputGain;
    }

    // The per-chunk values of the block-rate copies and the input cuts' Q.
    struct BlockRateValues
    {
        float tape = 0.0f, tapeCurve = 0.0f, tube = 0.0f, punch = 0.0f, warmth = 0.0f;
    };
    BlockRateValues blockRateNow;
    float inputCutQ = butterworthQ;

    Run idleLane; // the right lane of a mono chunk

    // The stages, in their order.
    CutPair inputCuts;
    ToneStage toneStage;
    FlavourActivity activity;
    FetStage fet;
    TubeStage tube;
    TapeStage tape;
    PunchStage punch;
    HeftStage heft;
    WarmthStage warmth;
    DepthShelf depthShelf;
    V3Stage v3;
    CutPair outputCuts;
    AutoGain autoGainStage;
    Limiter limiterStage;

    CoeffRequest lastRequested;
    int postedCount = 0;
    bool outputWasNonFinite = false;
};
} // namespace heftwerk::dsp
