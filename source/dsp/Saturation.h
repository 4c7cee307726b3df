#pragma once

#include "dsp/ChainParameters.h"
#include "dsp/DspHelpers.h"
#include "dsp/DriftTables.h"
#include "dsp/Filters.h"
#include "dsp/Ramp.h"

#include <array>

namespace heftwerk::dsp
{
/** The smoothed controls the flavours read, rendered by the chunk routine. */
struct SaturationControls
{
    Ramp fet, tube, tape, punch, heft, warmth, tapeGate;
    Ramp modeHeft, modeHeftier, modeClean;
};

/** Counts down the samples a flavour keeps running after its mix reached 0. */
struct ActivityHold
{
    int counter = 0;
    void update (float target, float smoothedEnd, int holdLength, int n) noexcept
    {
        if (target > 1.0e-5f || smoothedEnd > 1.0e-5f)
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
    void prepare (double sampleRate, int numChannels, const ChainParameters& p);

    /** Installs the coefficient sets of a bundle into every channel's filters. */
    void install (const CoeffBundle& bundle) noexcept;

    /** Once per chunk, step 6 of the chunk routine: the tape gate's hysteresis. */
    void runTapeGate (float tapeMixPercent, int n) noexcept;
    bool tapeGateOpen() const noexcept { return gateOpen; }

    /** Once per chunk, after the controls were rendered. */
    void updateActivity (const ChainParameters& p, const SaturationControls& c, int n) noexcept;

    /** Once per chunk: the slow random walk behind the tape drift. */
    void stepDrift() noexcept;

    void preClip (float* x, int n, const SaturationControls& c) const noexcept;

    bool fetActive() const noexcept { return fetRuns; }
    bool tubeActive() const noexcept { return tubeHold.active(); }
    bool punchActive() const noexcept { return punchHold.active(); }
    bool heftActive() const noexcept { return heftHold.active(); }
    bool warmthActive() const noexcept { return warmthHold.active(); }
    bool tapeActive() const noexcept { return tapeHold.active(); }

    float fetSample (int ch, float x, float m, float heftier, float clean) noexcept;
    float tubeSample (int ch, float x, float t) noexcept;
    float punchSample (int ch, float x, float s) noexcept;
    float heftSample (float x, float u) noexcept;
    float warmthSample (int ch, float x, float w, float clean) noexcept;
    void tapeCrosstalk (float* left, float* right, int n, const Ramp& gate) const noexcept;
    float v3Sample (int ch, float x, float amount) noexcept;

    /** Per chunk: whole tape pass (frames of all channels). */
    void tapePass (float** channels, int numChannels, int n, const SaturationControls& c) noexcept;

    void setDriftSeed (juce::int64 seed) noexcept { driftRandom.setSeed (seed); }
    float driftValue() const noexcept { return drift; }

    /** Resets any state that went non-finite (after non-finite input). */
    void resetNonFinite() noexcept;

private:
    double sr = 44100.0;
    int channels = 2;
    int holdLength = 1, gateHoldLength = 1;
    int modeIndex = 0;

    // envelope coefficients
    float fetAttack = 0, fetRelease = 0, cleanAttack = 0, cleanReleaseA = 0, cleanReleaseB = 0, cleanGainStep = 0;
    float tapeDetAttack = 0, tapeDetReleaseFast = 0, tapeDetReleaseSlow = 0, tapeSatRise = 0, tapeSatFall = 0;
    float driftSmoothing = 0;

    // hold counters and the tape gate
    ActivityHold tubeHold, tapeHold, fetHold, punchHold, heftHold, warmthHold;
    bool fetRuns = false;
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

    // tape detector (mono sum) and per-chunk tape values
    Biquad tapeDetector;
    float detEnv = 0.0f, grPrev = 0.0f;
    float tapeS = 0.0f, tapeMaxMakeup = 0.0f, tapeCubic = 0.0f;
    std::array<float, 257> hfLossTable {};

    // drift
    juce::Random driftRandom;
    float walk = 0.0f, drift = 0.0f;

    // Per-sample constants that only change with their control value: worked
    // out again only when the value moves.
    struct Memo
    {
        float key = std::numeric_limits<float>::quiet_NaN(), a = 0.0f, b = 0.0f;
        void set (float k, float va, float vb) noexcept { key = k; a = va; b = vb; }
    };
    Memo tubeMemo, punchMemo, heftMemo, warmthMemo, fetMemo, tapeMemo;
    float tapeMemoHeftier = 0.0f, tapeMemoS = 0.0f, tapeMemoHfDepth = 0.0f, tapeMemoWet = 0.0f;

    // V3
    std::array<uint32_t, 2> v3Phase { 0x13579BDFu, 0x2468ACE0u };
};
} // namespace heftwerk::dsp
