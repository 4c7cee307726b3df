#pragma once

#include "dsp/stages/FlavourActivity.h"
#include "dsp/stages/TapeCompression.h"
#include "dsp/stages/TapeDetector.h"
#include "dsp/stages/TapeFilters.h"
#include "dsp/stages/TapeSaturator.h"

namespace heftwerk::dsp
{
/** TAPE: a gate on its mix, the detector and the gated compression (every
    chunk the gate lets through), the saturator and the filters around it
    (while TAPE runs), a slow random drift, and the crosstalk between the
    channels. */
class TapeStage
{
public:
    /** `sampleRate`: the rate it runs at; allocates. */
    void prepare (double sampleRate, const FilterPhases& phases, int maxChunk, const ChainSettings& settings);
    void install (const CoeffBundle& bundle) noexcept { filters.install (bundle); }

    /** Once per chunk, before the tape gate's smoother gets its target: the
        gate's hysteresis on the tape mix (0...1). */
    void runGate (float tapeMix, int n) noexcept;
    bool gateOpen() const noexcept { return open; }

    /** Once per chunk, after the controls were rendered: the chunk's drive. */
    void beginChunk (const SaturationControls& c) noexcept;

    /** Once per chunk: the slow random walk behind the drift. */
    void stepDrift() noexcept;
    void setDriftSeed (juce::int64 seed) noexcept { driftRandom.setSeed (seed); }
    float driftValue() const noexcept { return drift; }

    /** The whole tape over the block; `runs`: whether the saturator and its
        filters run this chunk. */
    void process (const ChannelBlock& block, const SaturationControls& c, bool runs) noexcept;

    /** Each channel into the other, by the tape gate (stereo only). */
    void crosstalk (const ChannelBlock& block, const Ramp& gate) const noexcept;

    /** The tape's drive (0...1) for its mix (0...1): 1.6 per unit of the
        tapered mix. The tape filters are designed for it too. */
    static constexpr float drivePerMix = 1.6f;
    static float driveFor (float mix) noexcept { return juce::jlimit (0.0f, 1.0f, drivePerMix * mixTaper (mix)); }

    static void design (const CoeffRequest& request, CoeffBundle& bundle) noexcept { TapeFilters::design (request, bundle); }
    static void startDesigns (double sampleRate, CoeffBundle& bundle) noexcept { TapeFilters::startDesigns (sampleRate, bundle); }

    void resetNonFinite() noexcept;

private:
    /** The pre-emphasis and the saturator's tanh: at the host rate both
        lanes side by side in one loop, into preLanes and satLanes (a mono
        block's idle lane too, which nobody reads); with interleaved filters
        phase by phase, then per lane, into pre and sat. */
    void saturate (const ChannelBlock& block) noexcept;
    /** The saturated signal through the filters and the top-end loss, into
        the block by the tape gate: at the host rate both lanes side by side
        (on SSE the saturator's side, the filter chain and the gate's blend
        one loop after the other, without SSE all in one loop), */
    void filterSaturated (const ChannelBlock& block, const SaturationControls& c) noexcept;
    template <bool settled>
    void filterSaturatedIn (const ChannelBlock& block, const SaturationControls& c) noexcept;
    /** or, with interleaved filters, the filters phase by phase between the
        in-order recursions. */
    void filterSaturatedByPhase (const ChannelBlock& block, const SaturationControls& c) noexcept;

    const FilterPhases* phases = nullptr;
    TapeDetector detector;
    TapeCompression compression;
    TapeSaturator saturator;
    TapeFilters filters;

    // the gate
    int gateHoldLength = 1, gateHold = 0;
    bool open = false;

    float tapeDrive = 0.0f; // per chunk, from the smoothed mix at the chunk's end

    // drift
    juce::Random driftRandom;
    float driftSmoothing = 0.0f, walk = 0.0f, drift = 0.0f;

    // With interleaved filters, per lane: the pre-emphasised input, the
    // saturator's output, the top-end loss depth and the chain's input, then
    // its output.
    std::array<Run, 2> pre, sat, topLossDepth, chain;
    // At the host rate, both lanes interleaved (see TapeLanes.h): the
    // pre-emphasised input (then the tape's output before the gate), the
    // saturator's output (then the chain's input); on SSE the top-end loss
    // depth and coefficient, four floats a sample.
    Run preLanes, satLanes, lossLanes;
};
} // namespace heftwerk::dsp
