/*
 * Two level stages that work sample by sample and carry their state from chunk to chunk. The auto
 * gain follows mean square and peak envelopes of the dry and wet signals, turns their ratio into
 * one smoothed gain shared by the channels, and trims it where wet peaks would rise too far. Both
 * stages need prepare first. Then, for each chunk, updateFastMode comes before process and
 * endChunk after it, since process reads the countdown that the other two set and run down. The
 * limiter takes its block-rate targets in setTargets, then works out a separate gain for each
 * channel.
 */
#include "dsp/LevelStages.h"
#include "dsp/DspHelpers.h"

namespace heftwerk::dsp
{
namespace
{
    // The share of the remaining distance covered per sample, for code written as x += (goal - x)
    // * step. The envelopes use onePole directly, as the share of the old distance that is kept.
    double step (double sr, double seconds) { return 1.0 - onePole (sr, seconds); }
    // Rounds x to the nearest multiple of s: q (3.14, 0.1) gives 3.1.
    double q (double x, double s) { return s * std::round (x / s); }

    // Auto gain: its envelopes (mean square and peak), the gate on the dry
    // level, the gain's moves (slow, and fast after a change of sound), and
    // its limits.
    constexpr double meanSquareAttackSeconds = 0.006, meanSquareReleaseSeconds = 0.1;
    constexpr double peakAttackSeconds = 0.0015, peakReleaseSeconds = 0.08;
    constexpr double gateSeconds = 0.02, riseSeconds = 0.034, fallSeconds = 0.022, fastSeconds = 0.004;
    constexpr double peakFactorFallSeconds = 0.012, peakFactorRiseSeconds = 0.12;
    constexpr float gateOpenDb = -72.0f, gateCloseDb = -78.0f;
    constexpr float leastGainDb = -24.0f, mostGainDb = 24.0f;
    constexpr float peakAllowanceDb = 3.0f; // how far the wet peaks may rise above the dry
    constexpr float inputMoveDb = 0.05f;    // an input gain move this large starts the fast moves
    constexpr double fastAfterInputSeconds = 0.09, fastAfterSoundSeconds = 0.045;
    // Limiter: its release per mode, and the smoothing of its amount and release.
    constexpr double aggroReleaseSeconds = 0.01, safeReleaseSeconds = 0.15;
    constexpr double limiterSmoothingSeconds = 0.023;
} // namespace

void AutoGain::prepare (double sampleRate, int maxChunk, const ChainSettings& settings)
{
    sr = sampleRate;
    msAttack = onePole (sr, meanSquareAttackSeconds);
    msRelease = onePole (sr, meanSquareReleaseSeconds);
    pkAttack = onePole (sr, peakAttackSeconds);
    pkRelease = onePole (sr, peakReleaseSeconds);
    gateStep = step (sr, gateSeconds);
    riseStep = step (sr, riseSeconds);
    fallStep = step (sr, fallSeconds);
    fastStep = step (sr, fastSeconds);
    pfFall = step (sr, peakFactorFallSeconds);
    pfRise = step (sr, peakFactorRiseSeconds);
    // The thresholds are squared because process compares them with mean squares, which saves a
    // root per sample.
    const double openThr = dbToGain (gateOpenDb), closeThr = dbToGain (gateCloseDb);
    openThr2 = openThr * openThr;
    closeThr2 = closeThr * closeThr;
    minGain = dbToGain (leastGainDb);
    maxGain = dbToGain (mostGainDb);
    allowance = dbToGain (peakAllowanceDb);

    // The wet envelopes are kept across prepare; the dry ones start again.
    dryMs = 0.0;
    dryPk = 0.0;
    gateOpen = false;
    gateAmount = 0.0;
    target = current = peakFactor = 1.0;
    fastCountdown = lockout = 0;
    // NaN makes the first updateFastMode after prepare count as a change of sound, so the gain
    // starts in fast mode.
    soundFingerprint = std::numeric_limits<double>::quiet_NaN();
    prevOn = settings.autoGain;
    prevInputGain = settings.inputGainDb;
    // One gain per sample of a chunk; process must not be given more than maxChunk samples, as it
    // writes here without a bounds check.
    gains.assign ((size_t) std::max (1, maxChunk), 1.0f);
    publishDiagnostics();
}

void AutoGain::updateFastMode (const ChainSettings& p) noexcept
{
    bool inputMoved = false;
    if (std::abs (p.inputGainDb - prevInputGain) >= inputMoveDb)
    {
        // The larger value wins, so a new trigger can lengthen a running fast phase but not
        // shorten it. At 48 kHz this one lasts about 4320 samples.
        fastCountdown = std::max (fastCountdown, (int) (sr * fastAfterInputSeconds));
        inputMoved = true;
    }
    // The comparison is with the previous call, so a slow drift below 0.05 dB per chunk does not
    // count as a move here. The fingerprint still catches it, in steps of 0.1 dB.
    prevInputGain = p.inputGainDb;

    // Cutoffs in Hz; a filter that is off counts as one just outside the band.
    const auto highPassHz = [] (CutFilterSetting f) {
        return f.on ? (double) f.cutoffHz : 0.0;
    };
    const auto lowPassHz = [] (CutFilterSetting f) {
        return f.on ? (double) f.cutoffHz : 20001.0;
    };
    const double inHighPass = highPassHz (p.inputHighPass), outHighPass = highPassHz (p.outputHighPass);
    const double inLowPass = lowPassHz (p.inputLowPass), outLowPass = lowPassHz (p.outputLowPass);
    // Mixes in per cent, quantised to half a per cent.
    const auto mix = [&p] (Flavour f) {
        return q (100.0 * (double) p.mixOf (f), 0.5);
    };
    const double fingerprint = 1.7 * q (p.tiltDb, 0.1) + q (p.inputGainDb, 0.1) + 1.9 * q (p.depthDb, 0.1)
        + 0.01 * q (inHighPass, 10) + 0.02 * q (inLowPass, 10)
        + 0.03 * q (outHighPass, 10) + 0.04 * q (outLowPass, 10)
        + 0.05 * mix (Flavour::tube) + 0.06 * mix (Flavour::tape) + 0.07 * mix (Flavour::fet)
        + 0.08 * mix (Flavour::punch) + 0.09 * mix (Flavour::heft) + 0.1 * mix (Flavour::warmth)
        + (p.clarity ? 13.0 : 0.0) + 11.0 * (int) p.clip;

    const bool on = p.autoGain;
    // The smallest step of a single control, half a per cent of tube, moves the sum by 0.025, so
    // 1e-6 only absorbs rounding.
    if (! std::isfinite (soundFingerprint) || std::abs (fingerprint - soundFingerprint) > 1.0e-6 || on != prevOn)
    {
        // While the lockout runs, the old fingerprint is kept. A control in motion therefore
        // starts the fast phase again once per lockout, and a change that still stands when it
        // ends is picked up then. An input gain move does not wait.
        if (inputMoved || lockout < 1)
        {
            soundFingerprint = fingerprint;
            fastCountdown = std::max (fastCountdown, (int) (sr * fastAfterSoundSeconds));
            lockout = std::max (lockout, (int) (sr * fastAfterSoundSeconds));
        }
    }
    prevOn = on;
}

void AutoGain::process (float** wet, const float* const* dry, int numChannels, int n, const Ramp& outputGain, bool on) noexcept
{
    // The offset is multiplied in last, so the smoothing and the peak guard work without it.
    const double applied = on ? (double) offset : 1.0;
    // Each envelope's coefficient picked by indexing, not by a branch: with
    // noise, whether a sample rises above its envelope is a coin toss.
    const double msStep[2] = { msRelease, msAttack }, pkStep[2] = { pkRelease, pkAttack };
    const double gainStep[2] = { riseStep, fallStep }, factorStep[2] = { pfRise, pfFall };
    // The wet level is measured without the output gain; x / 1 is x, so a
    // settled unity gain needs no division.
    const bool unity = outputGain.isConstant() && outputGain.constantValue() == 1.0f;
    for (int i = 0; i < n; ++i)
    {
        float af, bf;
        if (numChannels == 2)
        {
            // The louder channel drives the detectors and both channels get the same gain, which
            // keeps the stereo balance.
            af = std::max (std::abs (dry[0][i]), std::abs (dry[1][i]));
            bf = std::max (std::abs (wet[0][i]), std::abs (wet[1][i]));
        }
        else
        {
            af = std::abs (dry[0][i]);
            bf = std::abs (wet[0][i]);
        }
        const double a = af;
        // A wet sample of 0.5 behind an output gain of 2 counts as 0.25, so the auto gain does not
        // undo the output gain. The floor keeps a gain of zero from dividing by zero.
        const double b = unity ? bf : bf / std::max (outputGain[i], 1.0e-6f);

        const double a2 = a * a, b2 = b * b;
        dryMs = a2 + (dryMs - a2) * msStep[a2 > dryMs];
        wetMs = b2 + (wetMs - b2) * msStep[b2 > wetMs];

        // Opening needs both levels above -72 dB, closing only one below -78 dB; the gap keeps the
        // gate from chattering.
        if (gateOpen && (closeThr2 > dryMs || closeThr2 > wetMs))
            gateOpen = false;
        else if (! gateOpen && dryMs > openThr2 && wetMs > openThr2)
            gateOpen = true;

        // Switched off, the gate amount glides to 0, which draws the target and then the gain back
        // to 1. needsToRun keeps the stage going until it arrives.
        const double g = (on && gateOpen) ? 1.0 : 0.0;
        gateAmount = gateAmount + (g - gateAmount) * gateStep;

        double h = 1.0;
        if (dryMs > 1.0e-12 && wetMs > 1.0e-12)
            h = std::sqrt ((dryMs + 1.0e-12) / (wetMs + 1.0e-12));
        // The gate amount blends between unity and the matching gain: with dryMs 0.04 and wetMs
        // 0.01, h is 2, and a half-open gate gives 1.5.
        target = juce::jlimit (minGain, maxGain, 1.0 + (juce::jlimit (minGain, maxGain, h) - 1.0) * gateAmount);

        dryPk = a + (dryPk - a) * pkStep[a > dryPk];
        wetPk = b + (wetPk - b) * pkStep[b > wetPk];

        // The countdown changes only between chunks, so a chunk is fast throughout or not at all.
        const double s = fastCountdown > 0 ? fastStep : gainStep[current > target];
        current = current + (target - current) * s;

        double w = 1.0;
        if (on && gateOpen && current > 1.0)
        {
            // The guard acts only on a boost. With both peaks at 0.5 and a gain of 2, the wet peak
            // would reach 1.0 against about 0.706 allowed, so w is about 0.706. The lower bound
            // keeps w times the gain from falling below minGain.
            const double D = allowance * dryPk + 1.0e-12;
            const double C = current * wetPk + 1.0e-12;
            if (C > D)
                w = current <= 1.0e-6 ? 1.0 : std::max (juce::jlimit (0.0, 1.0, minGain / current), std::min (1.0, D / C));
        }
        peakFactor = peakFactor + (w - peakFactor) * factorStep[peakFactor > w];

        gains[(size_t) i] = (float) juce::jlimit (minGain, maxGain, peakFactor * current * applied);
    }

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (wet[c], gains.data(), n);
}

juce::String AutoGain::debugText() const
{
    const auto db = [] (double env) {
        // The negated test also sends NaN to the floor.
        if (! (env > 0.0))
            return -100.0;
        return std::max (-100.0, 20.0 * maths::log10 (std::sqrt (env) + 1.0e-9));
    };
    // A single read, so the numbers shown belong to the same publication.
    const auto d = diagnostics();
    juce::String s;
    s << "AG dbg\n"
      << "rms cur/tgt " << juce::String (d.current, 3) << " / " << juce::String (d.target, 3) << "\n"
      << "gate " << juce::String (d.gateAmount, 3) << (d.gateOpen ? " open" : " closed") << "\n"
      << "peak factor " << juce::String (d.peakFactor, 3) << "\n"
      << "dry/wet env " << juce::String (db (d.dryMs), 1) << " / " << juce::String (db (d.wetMs), 1) << " dB";
    return s;
}

void AutoGain::resetNonFinite() noexcept
{
    // Each of these values is computed from its predecessor, so a NaN would stay for good. Levels
    // restart from silence, the gains below from unity.
    for (auto* v : { &dryMs, &wetMs, &dryPk, &wetPk, &gateAmount })
        if (! std::isfinite (*v))
            *v = 0.0;
    for (auto* v : { &target, &current, &peakFactor })
        if (! std::isfinite (*v))
            *v = 1.0;
}

float Limiter::releaseFor (ClipMode mode, double sr) noexcept
{
    // Off shares the longer release. At 48 kHz the coefficient is about 0.99792 for aggro and
    // 0.99986 otherwise.
    const double T = mode == ClipMode::aggro ? aggroReleaseSeconds : safeReleaseSeconds;
    return (float) maths::exp (-1.0 / (std::max (1.0, sr) * T));
}

void Limiter::prepare (double sampleRate, int maxChunk, const ChainSettings& settings)
{
    lastMode = settings.clip;
    lastRate = sampleRate;
    clipAmount.prepare (sampleRate, limiterSmoothingSeconds, maxChunk, lastMode != ClipMode::off ? 1.0f : 0.0f);
    release.prepare (sampleRate, limiterSmoothingSeconds, maxChunk, releaseFor (lastMode, sampleRate));
    gain = { 1.0f, 1.0f };
}

void Limiter::setTargets (ClipMode clipMode, double sampleRate) noexcept
{
    clipAmount.setTarget (clipMode != ClipMode::off ? 1.0f : 0.0f);
    if (clipMode != lastMode || std::abs (sampleRate - lastRate) > 0.5)
    {
        release.setTarget (releaseFor (clipMode, sampleRate));
        lastMode = clipMode;
        lastRate = sampleRate;
    }
}

void Limiter::process (float** x, int numChannels, int n) noexcept
{
    // Testing the target too lets the first chunk after switching on through, while the amount is
    // still 0. When idle, the ramps still advance and the gains return to 1, so no old reduction
    // is waiting at the next start.
    if (! (clipAmount.getCurrent() > 1.0e-6f || clipAmount.getTarget() > 1.0e-6f))
    {
        clipAmount.skip (n);
        release.skip (n);
        gain = { 1.0f, 1.0f };
        return;
    }

    clipAmount.render (n);
    release.render (n);

    // One limiter step; fully in, the clipped sample is the output itself
    // (x + 1 * (y - x) would lose y to rounding when x is far above full scale).
    const auto step = [] (float x, float& g, float v, float r) noexcept {
        const float ax = std::abs (x);
        // The gain that brings this sample to the ceiling: about 0.499 for a sample of 2.
        const float t = ax > ceiling ? ceiling / ax : 1.0f;
        // A lower gain is taken at once; otherwise g recovers towards t without passing it, so the
        // product stays at the ceiling or below, apart from rounding.
        g = g > t ? t : (1.0f - r) * t + r * g;
        const float y = juce::jlimit (-hardClip, hardClip, x * g);
        // During a fade the ceiling does not hold yet: at v = 0.5 a sample of 2 comes out near
        // 1.5.
        return v >= 1.0f ? y : x + v * (y - x);
    };

    if (numChannels == 2)
    {
        // Both channels in one loop: their gain chains are independent.
        float gl = gain[0], gr = gain[1];
        float* l = x[0];
        float* rr = x[1];
        for (int i = 0; i < n; ++i)
        {
            const float v = juce::jlimit (0.0f, 1.0f, clipAmount[i]);
            const float r = release[i];
            l[i] = step (l[i], gl, v, r);
            rr[i] = step (rr[i], gr, v, r);
        }
        gain[0] = gl;
        gain[1] = gr;
        return;
    }
    for (int c = 0; c < numChannels; ++c)
    {
        // Here gain limits the channel count, as it has two entries.
        float g = gain[(size_t) c];
        float* s = x[c];
        for (int i = 0; i < n; ++i)
            s[i] = step (s[i], g, juce::jlimit (0.0f, 1.0f, clipAmount[i]), release[i]);
        gain[(size_t) c] = g;
    }
}

void Limiter::resetNonFinite() noexcept
{
    for (auto& g : gain)
        if (! std::isfinite (g))
            g = 1.0f;
}
} // namespace heftwerk::dsp
