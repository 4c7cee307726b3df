#pragma once

#include "dsp/AntiAliasedShaper.h"
#include "dsp/ChainSettings.h"
#include "dsp/DspHelpers.h"
#include "dsp/DriftTables.h"
#include "dsp/Filters.h"
#include "dsp/Ramp.h"

#include <array>
#include <vector>

namespace heftwerk::dsp
{
/** The smoothed controls the flavours read, rendered by the chunk routine. */
struct SaturationControls
{
    std::array<Ramp, numFlavours> mixes; // 0...1, in the order of the flavour table
    Ramp tapeGate;                       // the tape mix while the tape gate is open, else 0
    Ramp modeHeft, modeHeftier, modeClean;

    Ramp& mix (Flavour f) noexcept { return mixes[indexOf (f)]; }
    const Ramp& mix (Flavour f) const noexcept { return mixes[indexOf (f)]; }
};

/** Counts down the samples a flavour keeps running after its mix reached 0. */
struct ActivityHold
{
    int counter = 0;
    void update (float target, float smoothedEnd, int holdLength, int n) noexcept
    {
        if (target > silentMix || smoothedEnd > silentMix)
            counter = holdLength;
        else
            counter = std::max (0, counter - n);
    }
    bool active() const noexcept { return counter > 0; }
};

/** The six saturation flavours, the mode pre-clip, the tape detector, drift
    and crosstalk, and the hidden V3 output stage. */
class SaturationEngine
{
public:
    /** Allocates the scratch space for chunks of up to maxChunk samples. */
    void prepare (double sampleRate, int numChannels, const ChainSettings& settings, int maxChunk = 2048);

    /** Installs the coefficient sets of a bundle into every channel's filters. */
    void install (const CoeffBundle& bundle) noexcept;

    /** Once per chunk, before the tape gate's smoother gets its target: the
        gate's hysteresis on the tape mix (0...1). */
    void runTapeGate (float tapeMix, int n) noexcept;
    bool tapeGateOpen() const noexcept { return gateOpen; }

    /** Once per chunk, after the controls were rendered. */
    void updateActivity (const ChainSettings& settings, const SaturationControls& c, int n) noexcept;

    /** Once per chunk: the slow random walk behind the tape drift. */
    void stepDrift() noexcept;

    void preClip (float* x, int n, const SaturationControls& c) const noexcept;

    /** Whether a flavour's per-sample code runs this chunk. */
    bool isActive (Flavour f) const noexcept { return runs[indexOf (f)]; }

    // Each flavour over n ≤ maxChunk samples of one channel, in place: the
    // recursive parts (envelopes, filters) one sample at a time, the tanh of
    // the whole run at once (tanhInPlace). `heftier` and `clean`
    // are the mode indicators.
    void fetBlock (int ch, float* x, int n, const Ramp& mix, const Ramp& heftier, const Ramp& clean) noexcept;
    void tubeBlock (int ch, float* x, int n, const Ramp& mix) noexcept;
    void punchBlock (int ch, float* x, int n, const Ramp& mix) noexcept;
    void heftBlock (float* x, int n, const Ramp& mix) noexcept;
    /** HEFT for channel `ch`: heftBlock, or with interleaved filters its
        curve with antiderivative anti-aliasing (its clip keeps harmonics too
        strong to fold back harmlessly even at 4x). */
    void heftBlock (int ch, float* x, int n, const Ramp& mix) noexcept;
    void warmthBlock (int ch, float* x, int n, const Ramp& mix, const Ramp& clean) noexcept;

    // The same for the two channels of a stereo chunk, with each flavour's
    // filters running both channels side by side; every channel comes out
    // as the one-channel blocks above give it.
    void tubeStereo (float* left, float* right, int n, const Ramp& mix) noexcept;
    void punchStereo (float* left, float* right, int n, const Ramp& mix) noexcept;
    void warmthStereo (float* left, float* right, int n, const Ramp& mix, const Ramp& clean) noexcept;
    void v3Block (int ch, float* x, int n, float amount) noexcept;
    void tapeCrosstalk (float* left, float* right, int n, const Ramp& gate) const noexcept;

    /** Per chunk: whole tape pass (frames of all channels). */
    void tapePass (float** channels, int numChannels, int n, const SaturationControls& c) noexcept;

    /** Off-line oversampled rendering, before prepare: the flavours' filters
        are designed for 1/factor of the rate and run `factor` interleaved
        states (see SignalChain::setInterleavedFilters). */
    void setInterleavedFilters (int factor) noexcept { requestedPhases = juce::jlimit (1, maxFilterPhases, factor); }
    /** With interleaved filters: the phase of the next chunk's first sample. */
    void setChunkPhase (int phase) noexcept { phaseAtChunk = phase; }

    void setDriftSeed (juce::int64 seed) noexcept { driftRandom.setSeed (seed); }
    float driftValue() const noexcept { return drift; }

    /** The tape's drive (0...1) for its mix (0...1): 1.6 per unit of the
        tapered mix. The tape filters are designed for it too. */
    static constexpr float tapeDrivePerMix = 1.6f;
    static float tapeDriveFor (float mix) noexcept { return juce::jlimit (0.0f, 1.0f, tapeDrivePerMix * mixTaper (mix)); }

    /** WARMTH's amount for its mix (0...1) and the CLEAN indicator (0...1):
        CLEAN takes 30 % of it away. */
    static constexpr float warmthCleanCut = 0.3f;
    static float warmthAmount (float mix, float clean) noexcept { return (1.0f - warmthCleanCut * clean) * mix; }

    /** Resets any state that went non-finite (after non-finite input). */
    void resetNonFinite() noexcept;

private:
    // The parts of the blocks after their input filter; `filtered` is the
    // filter's output for x.
    void tubeShape (float* x, const float* filtered, int n, const Ramp& mix) noexcept;
    void punchShape (float* x, const float* filtered, int n, const Ramp& mix) noexcept;
    // Writes the sub bump filter's input to bumpIn (x itself where WARMTH is
    // silent: the filter keeps running and x passes).
    void warmthShape (const float* x, const float* filtered, float* bumpIn, int n, const Ramp& mix, const Ramp& clean) noexcept;
    static bool warmthSounds (const Ramp& mix, const Ramp& clean, int i) noexcept
    {
        return warmthAmount (mix[i], clean[i]) > silentMix;
    }
    void heftMemoFor (float mix) noexcept;

    // Scratch: runs of maxChunk samples in one pool, which each pass takes
    // as a struct of named runs; nothing in them outlives the pass's call.
    /** A shaping part's runs (FET, tube, punch, HEFT, WARMTH, V3): the tanh's
        argument, then its value, and the per-sample values (which, each
        block names) its last loop needs again. */
    struct CurveRuns
    {
        float* arg;
        float* held;
        float* heldToo;
    };
    /** A filtered block's runs from its input filter to its end, per channel:
        the filter's output for the shaping part, and WARMTH's sub bump input. */
    struct FilterRuns
    {
        std::array<float*, 2> filtered, bumpIn;
    };
    /** The tape pass's runs. */
    struct TapeScratch
    {
        // From the first loop, per sample, for the second:
        float* drive;        // extra drive into the saturator, 0...1.2
        float* hfDepth;      // how far loud passages dull the top end
        float* compensation; // output gain making up for the drive
        float* wet;          // share of the saturated signal, 0...1.2
        // The detector:
        float* detected;  // |high-passed mono sum|
        float* reduction; // gain reduction in dB
        float* envelope;
        // Per channel:
        std::array<float*, 2> pre; // the pre-emphasised input
        std::array<float*, 2> sat; // the saturator's input, then its tanh
    };
    CurveRuns curveRuns() noexcept;
    FilterRuns filterRuns() noexcept;
    TapeScratch tapeScratch() noexcept;
    static constexpr size_t numScratchRuns = 11;
    std::vector<float> scratchPool;
    float* scratchRun (size_t k) noexcept { return scratchPool.data() + k * (size_t) scratchSize; }
    /** The second loop with the filters at the full rate: one channel
        (L = float) or two side by side (L = FloatLanes). */
    template <typename L>
    void tapeSecondLoop (float** x, int n, const SaturationControls& c, const TapeScratch& t) noexcept;
    /** The top-end loss low pass's coefficient for the depth hf (0...0.08). */
    float topLossCoeff (float hf) const noexcept;

    double sr = 44100.0;
    int channels = 2;
    int holdLength = 1, gateHoldLength = 1;
    Mode mode = Mode::heft;

    // envelope coefficients
    float fetAttack = 0, fetRelease = 0, cleanAttack = 0, cleanReleaseA = 0, cleanReleaseB = 0, cleanGainStep = 0;
    float tapeDetAttack = 0, tapeDetReleaseFast = 0, tapeDetReleaseSlow = 0, tapeSatRise = 0, tapeSatFall = 0;
    float driftSmoothing = 0;

    // hold counters and the tape gate
    std::array<ActivityHold, numFlavours> holds {};
    std::array<bool, numFlavours> runs {};
    bool gateOpen = false;
    int gateHold = 0;

    struct Channel
    {
        float fetEnv = 0.0f;
        float cleanGain = 1.0f, cleanPrev = 1.0f, cleanTarget = 1.0f;
        int cleanCountdown = 0;
        Biquad fetDcBlock;
        float tapeEnv = 0.0f, tapeLp = 0.0f;
        Biquad tubeBody, punchPresence, warmthAirCut, warmthSubBump;
        Biquad tapePre, tapeDe, tapeHp700, tapeAir, tapeMid, tapeTop, tapeHead, tapeLowBump;
    };
    std::array<Channel, 2> ch;

    // Interleaved filters: phase 0 runs the filters of `ch` (and the tape
    // detector), phases 1...N-1 the filters of their own copies; envelopes and
    // every other state stay in `ch`, at the full rate.
    int requestedPhases = 1, filterPhases = 1, phaseAtChunk = 0;
    std::vector<std::array<Channel, 2>> phaseFilters;
    std::vector<Biquad> phaseDetectors;
    std::array<std::vector<float>, 4> phaseScratch; // two runs per channel, taken as PhaseRuns
    /** The tape's second loop with interleaved filters, per channel: the 700 Hz
        high pass, then the top-end loss depth; the filter chain's input, then
        its output. */
    struct PhaseRuns
    {
        std::array<float*, 2> topLoss, chain;
    };
    PhaseRuns phaseRuns() noexcept
    {
        return { { phaseScratch[0].data(), phaseScratch[2].data() }, { phaseScratch[1].data(), phaseScratch[3].data() } };
    }
    AntiAliasedShaper heftShaper;
    std::array<AntiAliasedShaper::State, 2> heftStates {};
    bool interleaved() const noexcept { return filterPhases > 1; }
    Channel& filtersOf (int phase, int chIndex) noexcept
    {
        return phase == 0 ? ch[(size_t) chIndex] : phaseFilters[(size_t) phase - 1][(size_t) chIndex];
    }
    Biquad& detectorOf (int phase) noexcept { return phase == 0 ? tapeDetector : phaseDetectors[(size_t) phase - 1]; }
    /** fn (phase, first): each phase with its first sample in this chunk. */
    template <typename Fn>
    void forEachPhase (Fn&& fn) noexcept
    {
        for (int p = 0; p < filterPhases; ++p)
            fn (p, (p - phaseAtChunk + filterPhases) % filterPhases);
    }
    /** fn (phase, first, step) over the chunk's samples of each phase: in a
        host phase 0 from the first sample with the step a constant 1 the loop
        compiles for; with interleaved filters each phase from its first
        sample in this chunk, every N-th sample. */
    template <typename Fn>
    void forEachRunPhase (Fn&& fn) noexcept
    {
        if (! interleaved())
        {
            fn (0, 0, std::integral_constant<int, 1>());
            return;
        }
        forEachPhase ([&] (int p, int first) noexcept { fn (p, first, filterPhases); });
    }
    /** out[c][i] = `filter` of in[c][i], for channel chIndex alone (L = float)
        or both channels side by side (L = FloatLanes, chIndex 0); out may be in. */
    template <typename L>
    void filterRun (int chIndex, Biquad Channel::*filter, const float* const* in, float* const* out, int n) noexcept;

    // A block whose flavour filters its input, then shapes: the filter over
    // the run (one channel, or both side by side), then `shape` per channel.
    using Shape = void (SaturationEngine::*) (float*, const float*, int, const Ramp&) noexcept;
    template <typename L>
    void filterThenShape (int chIndex, Biquad Channel::*filter, Shape shape, float* const* x, int n, const Ramp& mix) noexcept;
    /** WARMTH for one channel or both side by side: the air cut, the shaping
        part, the sub bump. */
    template <typename L>
    void warmthRun (int chIndex, float* const* x, int n, const Ramp& mix, const Ramp& clean) noexcept;
    void tapeSecondLoopInterleaved (float** x, int numChannels, int n, const SaturationControls& c, const TapeScratch& t) noexcept;

    // tape detector (mono sum) and per-chunk tape values
    Biquad tapeDetector;
    float detEnv = 0.0f, grPrev = 0.0f;
    // Per chunk, from the smoothed tape mix at the chunk's end: the tape drive
    // (0...1), the most make-up gain the detector may give back (dB) and the
    // weight of the cubic term of the gated compression.
    float tapeDrive = 0.0f, tapeMaxMakeupDb = 0.0f, tapeCubic = 0.0f;
    std::array<float, 257> hfLossTable {};

    // drift
    juce::Random driftRandom;
    float walk = 0.0f, drift = 0.0f;

    // Per-sample constants that only change with their control value: worked
    // out again only when the value moves.
    // `key` is the control value they were worked out for; most flavours keep
    // their tapered mix and their output compensation gain.
    struct Memo
    {
        float key = std::numeric_limits<float>::quiet_NaN(), taperedMix = 0.0f, compensation = 0.0f;
        void set (float k, float tapered, float gain) noexcept
        {
            key = k;
            taperedMix = tapered;
            compensation = gain;
        }
    };
    Memo tubeMemo, punchMemo, heftMemo, warmthMemo, fetMemo;

    /** The shaping part of TUBE and PUNCH: per sample the tapered mix p and
        the compensation from `memo` (compensationDb per unit of mix), the tanh
        of curve (filtered, p), then out (i, compensation · tanh · p, p). */
    template <typename Curve, typename Out>
    void taperedShape (Memo& memo, float compensationDb, const float* filtered, int n, const Ramp& mix, Curve&& curve,
                       Out&& out) noexcept;

    // The tape's per-sample constants depend on the mix, the HEFTIER indicator
    // and the chunk's tape drive.
    struct TapeMemo
    {
        float mix = std::numeric_limits<float>::quiet_NaN(), heftier = 0.0f, tapeDrive = 0.0f;
        float saturationDrive = 0.0f; // extra drive into the tape saturator, 0...1.2
        float compensation = 1.0f;    // output gain making up for the drive
        float hfLossDepth = 0.0f;     // how far loud passages dull the top end
        float wet = 0.0f;             // share of the saturated signal, 0...1.2
    };
    TapeMemo tapeMemo;

    // V3
    std::array<uint32_t, 2> v3Phase { 0x13579BDFu, 0x2468ACE0u };

    int scratchSize = 0;
};
} // namespace heftwerk::dsp
