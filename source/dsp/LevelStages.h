#pragma once

#include "dsp/ChainParameters.h"
#include "dsp/Ramp.h"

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

    void prepare (double sampleRate, int maxChunk, const ChainParameters& p);

    /** Once per chunk, before the audio passes. */
    void updateFastMode (const ChainParameters& p) noexcept;

    /** True when the stage has work this chunk. */
    bool needsToRun (bool on) const noexcept
    {
        return on || std::abs (current - 1.0f) > 1.0e-5f || std::abs (peakFactor - 1.0f) > 1.0e-5f;
    }

    /** Measures dry and wet, computes the gain per sample and applies it. */
    void process (float** wet, const float* const* dry, int numChannels, int n, const Ramp& outputGain, bool on) noexcept;

    /** After the stage of the chunk: the fast-mode countdowns run down. */
    void endChunk (int n) noexcept
    {
        fastCountdown = std::max (0, fastCountdown - n);
        lockout = std::max (0, lockout - n);
    }

    juce::String debugText() const;

    float currentGain() const noexcept { return current; }
    float targetGain() const noexcept { return target; }
    float gateAmountValue() const noexcept { return gateAmount; }
    bool isGateOpen() const noexcept { return gateOpen; }
    float peakFactorValue() const noexcept { return peakFactor; }
    bool inFastMode() const noexcept { return fastCountdown > 0; }

    void resetNonFinite() noexcept;

private:
    double sr = 44100.0;
    float msAttack = 0, msRelease = 0, pkAttack = 0, pkRelease = 0, gateStep = 0;
    float riseStep = 0, fallStep = 0, fastStep = 0, pfFall = 0, pfRise = 0;
    float openThr2 = 0, closeThr2 = 0, minGain = 0, maxGain = 0, allowance = 0;

    float dryMs = 0, wetMs = 0, dryPk = 0, wetPk = 0;
    bool gateOpen = false;
    float gateAmount = 0, target = 1, current = 1, peakFactor = 1;
    int fastCountdown = 0, lockout = 0;
    double fingerprint = std::numeric_limits<double>::quiet_NaN();
    bool prevOn = false;
    float prevInputGain = 0;
    std::vector<float> gains;
};

/** Instant-attack gain limiter per channel with a -0.01 dB ceiling and a
    hard clip at -0.003 dB, faded in and out by the limiter mode. */
class Limiter
{
public:
    static constexpr float ceiling = 0.9988487f;
    static constexpr float hardClip = 0.9996546f;

    void prepare (double sampleRate, int maxChunk, const ChainParameters& p);

    /** Block-rate part: clip amount target and, on a mode or rate change, the
        release coefficient target. */
    void setTargets (int clipMode, double sampleRate) noexcept;

    void process (float** x, int numChannels, int n) noexcept;

    float channelGain (int ch) const noexcept { return gain[(size_t) ch]; }
    void resetNonFinite() noexcept;

private:
    static float releaseFor (int mode, double sr) noexcept;

    Ramp clipAmount, release;
    std::array<float, 2> gain { 1.0f, 1.0f };
    int lastMode = -1;
    double lastRate = 0.0;
};
} // namespace heftwerk::dsp
