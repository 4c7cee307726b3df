#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/Ramp.h"
#include "dsp/TripleBuffer.h"

#include <array>
#include <atomic>
#include <vector>

namespace heftwerk::dsp
{
/** Matches the processed loudness to the input (+0.5 dB), with a silence
    gate, a peak guard and a fast mode after sound-affecting changes. */
class AutoGain
{
public:
    static constexpr float offset = 1.0592537f;

    void prepare (double sampleRate, int maxChunk, const ChainSettings& settings);

    /** Once per chunk, before the audio passes: a change that affects the
        sound makes the gain follow fast for a while. */
    void updateFastMode (const ChainSettings& settings) noexcept;

    /** True when the stage has work this chunk. */
    bool needsToRun (bool on) const noexcept
    {
        return on || std::abs (current - 1.0) > 1.0e-5 || std::abs (peakFactor - 1.0) > 1.0e-5;
    }

    /** Measures dry and wet, computes the gain per sample and applies it. */
    void process (float** wet, const float* const* dry, int numChannels, int n, const Ramp& outputGain, bool on) noexcept;

    /** After the stage of the chunk: the fast-mode countdowns run down and
        the diagnostics are published. */
    void endChunk (int n) noexcept
    {
        fastCountdown = std::max (0, fastCountdown - n);
        lockout = std::max (0, lockout - n);
        publishDiagnostics();
    }

    /** The detector and gain state as the audio thread last published it
        (once per chunk and at prepare). */
    struct Diagnostics
    {
        double current = 1.0, target = 1.0, gateAmount = 0.0, peakFactor = 1.0;
        double dryMs = 0.0, wetMs = 0.0;
        bool gateOpen = false;
    };

    /** The latest published diagnostics. Lock-free; any one thread other
        than the audio thread may read them (the editor's timer), one at a
        time. */
    Diagnostics diagnostics() const noexcept { return published.read(); }

    /** The published diagnostics as text, for the editor's developer panel. */
    juce::String debugText() const;

    float currentGain() const noexcept { return (float) current; }
    float targetGain() const noexcept { return (float) target; }
    float gateAmountValue() const noexcept { return (float) gateAmount; }
    bool isGateOpen() const noexcept { return gateOpen; }
    float peakFactorValue() const noexcept { return (float) peakFactor; }
    bool inFastMode() const noexcept { return fastCountdown > 0; }

    void resetNonFinite() noexcept;

private:
    double sr = 44100.0;
    // The detector and gain smoothing run in double precision: in float, the
    // gain's approach to 1 stalls about 5e-5 short of it (the step falls below
    // half an ulp), so the stage would never finish after being switched off.
    double msAttack = 0, msRelease = 0, pkAttack = 0, pkRelease = 0, gateStep = 0;
    double riseStep = 0, fallStep = 0, fastStep = 0, pfFall = 0, pfRise = 0;
    double openThr2 = 0, closeThr2 = 0, minGain = 0, maxGain = 0, allowance = 0;

    double dryMs = 0, wetMs = 0, dryPk = 0, wetPk = 0;
    bool gateOpen = false;
    double gateAmount = 0, target = 1, current = 1, peakFactor = 1;
    int fastCountdown = 0, lockout = 0;
    // A weighted sum of the quantised controls that move the loudness; when it
    // changes, the gain follows fast for a while. Only compared with itself.
    double soundFingerprint = std::numeric_limits<double>::quiet_NaN();
    bool prevOn = false;
    float prevInputGain = 0;
    std::vector<float> gains;

    void publishDiagnostics() noexcept
    {
        published.publish ({ current, target, gateAmount, peakFactor, dryMs, wetMs, gateOpen });
    }

    // Read by another thread: only through this exchange, never the fields above.
    mutable TripleBuffer<Diagnostics> published;
};

/** Instant-attack gain limiter per channel with a -0.01 dB ceiling and a
    hard clip at -0.003 dB, faded in and out by the limiter mode. */
class Limiter
{
public:
    static constexpr float ceiling = 0.9988487f;
    static constexpr float hardClip = 0.9996546f;

    void prepare (double sampleRate, int maxChunk, const ChainSettings& settings);

    /** Block-rate part: clip amount target and, on a mode or rate change, the
        release coefficient target. */
    void setTargets (ClipMode clipMode, double sampleRate) noexcept;

    void process (float** x, int numChannels, int n) noexcept;

    float channelGain (int ch) const noexcept { return gain[(size_t) ch]; }
    void resetNonFinite() noexcept;

private:
    static float releaseFor (ClipMode mode, double sr) noexcept;

    Ramp clipAmount, release;
    std::array<float, 2> gain { 1.0f, 1.0f };
    ClipMode lastMode = ClipMode::off;
    double lastRate = 0.0;
};
} // namespace heftwerk::dsp
