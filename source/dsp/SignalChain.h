#pragma once

#include "dsp/ChainParameters.h"
#include "dsp/CoeffBundle.h"
#include "dsp/CutAndTone.h"
#include "dsp/LevelStages.h"
#include "dsp/Ramp.h"
#include "dsp/Saturation.h"

#include <array>
#include <atomic>

namespace heftwerk::dsp
{
/** Everything the audio thread does to a chunk: the smoothers, the order of
    the stages, the gain staging, the dry copy, the global mix with the bypass
    crossfade and the output peaks. */
class SignalChain
{
public:
    explicit SignalChain (CoeffExchange& exchange) : coeffs (exchange) {}

    void prepare (double sampleRate, int numChannels, int maxChunkSize, const ChainParameters& p);

    /** Processes n ≤ maxChunkSize samples of 1 or 2 channels in place and
        returns the output peak of each channel. */
    struct Peaks { float peak[2] { 0.0f, 0.0f }; };
    Peaks processChunk (float** channels, int numChannels, int n, const ChainParameters& p,
                        bool v3Enabled, float v3Amount) noexcept;

    /** Installs the newest published bundle, if any (first step of a chunk). */
    void installPendingBundle() noexcept;

    /** When set, coefficient requests are designed on the calling thread at
        once instead of on the builder thread, so renders are repeatable. */
    void setSynchronousBuilds (bool shouldBuildInline) noexcept { synchronousBuilds = shouldBuildInline; }

    int getMaxChunkSize() const noexcept { return maxChunk; }

    SaturationEngine& saturation() noexcept { return engine; }
    const AutoGain& autoGain() const noexcept { return autoGainStage; }
    const Limiter& limiter() const noexcept { return limiterStage; }
    const ToneStage& tone() const noexcept { return toneStage; }

    /** Last request posted (for tests and diagnostics). */
    const CoeffRequest& lastRequest() const noexcept { return lastRequested; }
    int requestsPosted() const noexcept { return postedCount; }

private:
    void setChunkTargets (const ChainParameters& p, double sr) noexcept;
    void requestCoefficients (const CoeffRequest& r) noexcept;
    void resetNonFiniteState() noexcept;

    CoeffExchange& coeffs;
    bool synchronousBuilds = false;

    double sampleRate = 0.0;
    int channels = 0, maxChunk = 0;

    juce::AudioBuffer<float> dry;

    // Smoothers: gains, filters, tone, mode, mixes.
    Ramp inputGain, outputGain, tilt, depth;
    Ramp lowCutHz, highCutHz, lowCutOn, highCutOn, outHpfHz, outLpfHz, outHpfOn, outLpfOn;
    Ramp clarity, modeResonance, modeDrive, modeTrim, modePost, globalMix, bypassMix;
    Ramp blockTape, blockTapeCurve, blockTube, blockPunch, blockWarmth;
    SaturationControls sat;

    CutPair inputCuts, outputCuts;
    ToneStage toneStage;
    DepthShelf depthShelf;
    SaturationEngine engine;
    AutoGain autoGainStage;
    Limiter limiterStage;

    CoeffRequest lastRequested;
    int postedCount = 0;
    bool outputWasNonFinite = false;
};
} // namespace heftwerk::dsp
