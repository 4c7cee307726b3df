#include "dsp/stages/FetStage.h"
#include "dsp/Maths.h"

namespace heftwerk::dsp
{
namespace
{
    using namespace stage;

    constexpr double attackSeconds = 0.0001, releaseSeconds = 0.035;
    constexpr float inputGain = 10.0f;      // +20 dB into the detector and the curve
    constexpr float thresholdDb = -20.0f;   // the compression starts here
    constexpr float reductionPerDb = 0.75f; // dB of gain reduction per dB above the threshold (4:1)
    constexpr float curveDrive = 1.1f;      // into the tanh, taken out again after it
    // CLEAN: a 4:1 compressor whose gain is computed every 32 samples.
    constexpr double cleanAttackSeconds = 0.001, cleanReleaseSeconds = 0.035;
    constexpr double cleanSlowReleasePower = 5.0 / 7.0; // the release towards CLEAN: the fast coefficient to this power
    constexpr double cleanGainSeconds = 0.002;          // the computed gain's smoothing
    constexpr int cleanGainInterval = 32;               // samples from one computed gain to the next
    constexpr float cleanRatio = 0.25f;                 // output dB per input dB above the threshold
    constexpr float cleanHeftierOffset = 0.003f;        // HEFTIER's offset into the curve (its even harmonics)
    constexpr float cleanCompensationDb = -5.0f;
    constexpr float dcBlockHz = 15.0f;

    /** The gain change in dB (negative) for a detector level in dB above the threshold. */
    inline float reductionDb (float levelDb, float push) noexcept { return -reductionPerDb * (levelDb - thresholdDb) * push; }
    /** CLEAN's drive into the tanh, with HEFTIER (0...1). */
    inline float cleanDrive (float heftier) noexcept { return (1.0f + heftier) * curveDrive; }
} // namespace

void FetStage::prepare (double sr, const FilterPhases& filterPhases, int maxChunk)
{
    phases = &filterPhases;
    curve.prepare (maxChunk);
    prepareRuns (maxChunk, { &rightLevel });
    attack = coef (sr, attackSeconds);
    release = coef (sr, releaseSeconds);
    cleanAttack = coef (sr, cleanAttackSeconds);
    cleanReleaseA = coef (sr, cleanReleaseSeconds);
    cleanReleaseB = (float) maths::pow ((double) cleanReleaseA, cleanSlowReleasePower);
    cleanGainStep = (float) (1.0 - onePole (sr, cleanGainSeconds));
    lanes = {};
    Filters initial;
    initial.dcBlock.setCoefficients (BiquadCoeffs::highPass (sr / filterPhases.count(), dcBlockHz, butterworthQ));
    filters.prepare (filterPhases.count(), initial);
}

void FetStage::process (const ChannelBlock& block, Mode mode, const Ramp& mix, const Ramp& heftier, const Ramp& clean) noexcept
{
    jassert (block.n <= (int) curve.arg.size());
    if (mode != Mode::clean && block.channels == 2)
    {
        // Both envelopes side by side, then each lane's curve.
        followPair (block.lane[0], block.lane[1], block.n, heftier, curve.held.data(), rightLevel.data());
        compress (block.lane[0], block.n, curve.held.data(), mix, heftier);
        compress (block.lane[1], block.n, rightLevel.data(), mix, heftier);
        return;
    }
    for (int lane = 0; lane < block.channels; ++lane)
    {
        if (mode != Mode::clean)
        {
            follow (lane, block.lane[(size_t) lane], block.n, heftier, curve.held.data());
            compress (block.lane[(size_t) lane], block.n, curve.held.data(), mix, heftier);
        }
        else
            compressClean (lane, block.lane[(size_t) lane], block.n, mix, heftier, clean);
    }
}

void FetStage::follow (int lane, const float* x, int n, const Ramp& heftier, float* level) noexcept
{
    float env = lanes[(size_t) lane].env;
    for (int i = 0; i < n; ++i)
    {
        const float v = std::abs (inputGain * x[i] * heftierDrive (heftier[i]));
        const float c = env < v ? attack : release;
        env = v + (env - v) * c;
        level[i] = env + levelGuard;
    }
    lanes[(size_t) lane].env = env;
}

void FetStage::followPair (const float* left, const float* right, int n, const Ramp& heftier, float* levelLeft,
                           float* levelRight) noexcept
{
    // follow()'s operations on each lane (env < v is v > env).
    FloatLanes env = makeLanes (lanes[0].env, lanes[1].env);
    const FloatLanes attackLanes (attack), releaseLanes (release);
    for (int i = 0; i < n; ++i)
    {
        const float k = heftierDrive (heftier[i]);
        const FloatLanes v = makeLanes (std::abs (inputGain * left[i] * k), std::abs (inputGain * right[i] * k));
        const FloatLanes c = whereAbove (v, env, attackLanes, releaseLanes);
        env = v + (env - v) * c;
        const FloatLanes level = env + levelGuard;
        levelLeft[i] = leftLane (level);
        levelRight[i] = rightLane (level);
    }
    lanes[0].env = leftLane (env);
    lanes[1].env = rightLane (env);
}

void FetStage::compress (float* x, int n, float* level, const Ramp& mix, const Ramp& heftier) noexcept
{
    // With the mix and HEFTIER settled the loops read them once for the
    // chunk, and the compiler can run them a register of samples at a time.
    if (mix.isConstant() && heftier.isConstant())
        compressIn<true> (x, n, level, mix, heftier);
    else
        compressIn<false> (x, n, level, mix, heftier);
}

template <bool settled>
void FetStage::compressIn (float* x, int n, float* level, const Ramp& mix, const Ramp& heftier) noexcept
{
    // The envelope's level (from follow) in dB and the gain reduction over
    // the whole run, then the curve. Each loop works out both sides of its
    // choices and picks one, so that it has no branch (the compiler does not
    // compute a floating-point value a branch would skip).
    float* arg = curve.arg.data();
    float* gainExponent = curve.heldToo.data();
    const float settledMix = mix[0], settledDrive = heftierDrive (heftier[0]);
    const auto driveAt = [&] (int i) noexcept { return settled ? settledDrive : heftierDrive (heftier[i]); };
    log10InPlace (level, n);
    for (int i = 0; i < n; ++i)
    {
        // Above the threshold the level is above its floor too, so the
        // exponent needs only the level before the floor. It is negative
        // exactly where that level is above the threshold (a level differs
        // from -20 dB by 0 or by at least half a float step there, which no
        // product or quotient here takes anywhere near 0), so its own sign
        // picks it, and every sample does the same work.
        const float v = 20.0f * level[i];
        level[i] = v > levelFloorDb ? v : levelFloorDb; // std::max (levelFloorDb, v)
        const float exponent = reductionDb (v, driveAt (i)) / 20.0f;
        gainExponent[i] = exponent < 0.0f ? exponent : 0.0f;
    }
    exp10InPlace (gainExponent, n);
    for (int i = 0; i < n; ++i)
    {
        const float e = inputGain * x[i];
        const float k = driveAt (i);
        const float L = level[i], reduced = gainExponent[i];
        // 100 dB of reduction or more mutes.
        const float aboveThreshold = reductionDb (L, k) <= -100.0f ? 0.0f : reduced;
        const float g = L > thresholdDb ? aboveThreshold : 1.0f;
        arg[i] = curveDrive * e * k * g;
    }
    tanhInPlace (arg, n);
    for (int i = 0; i < n; ++i)
    {
        const float m = settled ? settledMix : mix[i];
        const float y = arg[i] / curveDrive * plus3dB;
        x[i] = m * y + (1.0f - m) * x[i];
    }
}

void FetStage::compressClean (int lane, float* x, int n, const Ramp& mix, const Ramp& heftier, const Ramp& clean) noexcept
{
    // A 4:1 compressor above the threshold with a control-rate gain computer.
    auto& s = lanes[(size_t) lane];
    float* arg = curve.arg.data();
    for (int i = 0; i < n; ++i)
    {
        const float e = inputGain * x[i];
        const float v = std::abs (e);
        const float cl = clean[i];
        const float rel = (1.0f - cl) * cleanReleaseA + cl * cleanReleaseB;
        const float c = s.env < v ? cleanAttack : rel;
        s.env = v + (s.env - v) * c;

        float gain;
        if (s.cleanCountdown == 0)
        {
            const float L = std::max (levelFloorDb, 20.0f * maths::log10 (s.env + levelGuard));
            const float target = L > thresholdDb ? dbToGain (std::min (0.0f, (L - thresholdDb) * cleanRatio + thresholdDb - L)) : 1.0f;
            s.cleanPrev = s.cleanTarget;
            s.cleanTarget = target;
            gain = s.cleanPrev;
            s.cleanCountdown = cleanGainInterval - 1;
        }
        else
        {
            gain = s.cleanPrev + (s.cleanTarget - s.cleanPrev) * (float) (cleanGainInterval - s.cleanCountdown) / (float) cleanGainInterval;
            --s.cleanCountdown;
        }
        s.cleanGain = s.cleanGain + (gain - s.cleanGain) * cleanGainStep;

        const float h = heftier[i];
        arg[i] = (cleanHeftierOffset * h + e * s.cleanGain) * cleanDrive (h);
    }
    tanhInPlace (arg, n);
    // The curve's output (a), HEFTIER's share of it through the DC block (b),
    // at the mix with its compensation.
    const auto cleanOut = [this] (float a, float b, float h, float m, float dry) noexcept {
        const float w = a + (b - a) * h;
        if (m != cleanMemo.key)
            cleanMemo.set (m, 0.0f, dbToGain (cleanCompensationDb * m));
        return m * (w * plus3dB * cleanMemo.compensation) + (1.0f - m) * dry;
    };
    // a: the curve's output without its drive; b: a through the DC block.
    float *a = curve.held.data(), *b = curve.heldToo.data();
    for (int i = 0; i < n; ++i)
        a[i] = arg[i] / cleanDrive (heftier[i]);
    filterLane (filters, &Filters::dcBlock, *phases, lane, a, b, n);
    for (int i = 0; i < n; ++i)
        x[i] = cleanOut (a[i], b[i], heftier[i], mix[i], x[i]);
}

void FetStage::resetNonFinite() noexcept
{
    for (auto& s : lanes)
    {
        fixIfNotFinite (s.env, 0.0f);
        if (! std::isfinite (s.cleanGain) || ! std::isfinite (s.cleanPrev) || ! std::isfinite (s.cleanTarget))
            s.cleanGain = s.cleanPrev = s.cleanTarget = 1.0f;
    }
    filters.forEach ([] (Filters& f) { f.dcBlock.resetIfNotFinite(); });
}
} // namespace heftwerk::dsp
