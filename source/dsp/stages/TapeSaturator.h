#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** The tape's saturator: a soft knee and an asymmetric tanh on the
    pre-emphasised signal, less the cube of its 700 Hz high pass, blended with
    the dry pre-emphasised signal; its level dulls the top end (a low pass
    from 18 kHz down to 12 kHz); then the output compensation. Every render
    path (the one loop at the host rate, the filters phase by phase) goes
    through the per-sample formulas here. */
class TapeSaturator
{
public:
    /** `sampleRate`: the rate it runs at; `designRate`: its filters'. */
    void prepare (double sampleRate, double designRate, int maxChunk);

    /** The per-sample constants of a chunk from the mix, the HEFTIER
        indicator and the chunk's tape drive. */
    void prepareConstants (const Ramp& mix, const Ramp& heftier, float tapeDrive, int n) noexcept;

    /** The tanh of the saturator's input for the pre-emphasised run `pre`
        of one lane, into `sat`. */
    void saturate (const float* pre, float* sat, int n, float drift) const noexcept;

    /** The same at the host rate for both lanes side by side, with the
        pre-emphasis `emphasis` of the lanes l and r in the same loop: into
        the interleaved runs `pre` and `sat` (see TapeLanes.h). */
    void saturateInterleaved (BiquadPair& emphasis, const float* l, const float* r, float* pre, float* sat, int n,
                              float drift) const noexcept;

    /** The output compensation of each sample of the chunk last prepared. */
    const float* compensations() const noexcept { return compensationAt.data(); }

    /** Whether the per-sample constants of the chunk last prepared are
        the same at every sample (the mix and the HEFTIER indicator settled). */
    bool constantsSettled() const noexcept { return settled; }

    /** Sample i's constants for the formulas below: floats, or each spread
        over a register's lanes (see spread()). */
    template <typename V>
    struct ConstantsOf
    {
        V highCube;     // the 700 Hz high pass's cube taken off, per unit of its cube
        V hfDepth;      // how far loud passages dull the top end
        V dry, wet;     // the shares of the dry and the saturated signal (dry = 1 - wet)
        V compensation; // the output gain making up for the drive
        V rise, fall;   // the level envelope's (the same at every sample)
    };
    using Constants = ConstantsOf<float>;
    Constants constantsAt (int i, float drift) const noexcept
    {
        const float a = juce::jlimit (0.0f, mostHighCube, highCubePerDrive * driveAt[(size_t) i] * (1.0f + highCubeDrift * drift));
        const float w = wetAt[(size_t) i];
        return { highCubeDepth * a, hfDepthAt[(size_t) i], 1.0f - w, w, compensationAt[(size_t) i], rise, fall };
    }
    /** The constants in every lane, for a loop that reads settled constants
        once: the same values without a broadcast per sample. */
    static ConstantsOf<FloatLanes> spread (const Constants& k) noexcept
    {
        return { FloatLanes (k.highCube), FloatLanes (k.hfDepth), FloatLanes (k.dry), FloatLanes (k.wet),
                 FloatLanes (k.compensation), FloatLanes (k.rise), FloatLanes (k.fall) };
    }
#if HEFTWERK_LANE_QUADS
    /** Two samples' constants, a's in lanes 0 and 1 and b's in 2 and 3, for
        a loop that takes two samples a step. */
    static ConstantsOf<FloatLanes> paired (const Constants& a, const Constants& b) noexcept
    {
        const auto pair = [] (float x, float y) noexcept {
            return FloatLanes::fromNative (_mm_movelh_ps (_mm_set1_ps (x), _mm_set1_ps (y)));
        };
        return { pair (a.highCube, b.highCube), pair (a.hfDepth, b.hfDepth), pair (a.dry, b.dry), pair (a.wet, b.wet),
                 pair (a.compensation, b.compensation), pair (a.rise, b.rise), pair (a.fall, b.fall) };
    }
#endif

    /** The saturated sample less the cube of its 700 Hz high pass `h`. */
    template <typename L, typename K>
    static L highCubeCut (L sat, L h, const K& k) noexcept
    {
        return sat - h * k.highCube * h * h;
    }

    /** The saturator's level envelope on r, and from it how far the top end
        is dulled (0...0.08). */
    template <typename L, typename K>
    static L topLossDepth (L& env, L r, const K& k) noexcept
    {
        followLevel (env, r, k);
        return lossDepthAt (env, k);
    }
    /** Its two steps: the envelope on r, */
    template <typename L, typename K>
    static void followLevel (L& env, L r, const K& k) noexcept;
    /** and the depth for the envelope env. */
    template <typename L, typename K>
    static L lossDepthAt (L env, const K& k) noexcept;

    /** The filter chain's input: the pre-emphasised dry and the saturated signal. */
    template <typename L, typename K>
    static L wetMix (L pre, L r, const K& k) noexcept
    {
        return pre * k.dry + r * k.wet;
    }

    /** The top-end loss: a one-pole low pass `lp` of v with coefficient cf,
        crossfaded in by the depth hf, then the output compensation. */
    template <typename L, typename K>
    static L topLoss (L v, L hf, L& lp, L cf, const K& k) noexcept
    {
        lp += cf * (v - lp);
        return ((L (1.0f) - hf) * v + hf * lp) * k.compensation;
    }

    /** The top-end loss low pass's coefficient for the depth hf (0...0.08). */
    float topLossCoeff (float hf) const noexcept;
    /** The same for the depths in lanes 0 and 1 (the other lanes' results
        are not meant to be used), */
    FloatLanes topLossCoeffs (FloatLanes hf) const noexcept;
#if HEFTWERK_LANE_QUADS
    /** or, on SSE, in the first `lanes` (2 or 4) lanes. */
    template <int lanes>
    __m128 topLossCoeffsIn (__m128 hf) const noexcept;
#endif

    /** The level envelope per lane. */
    std::array<float, 2> envelope {};

    void resetNonFinite() noexcept;

private:
    // The cube of the 700 Hz high pass taken off: 0.04 · a, a = 0.1 per unit
    // of drive (0.2 % more per unit of drift), at most 0.15.
    static constexpr float highCubePerDrive = 0.1f, highCubeDrift = 0.002f, mostHighCube = 0.15f;
    static constexpr float highCubeDepth = 0.04f;
    // The top-end loss: the saturator's level above 0.3 dulls the top by 0.3
    // per unit of level, at most 0.08; its low pass moves from 18 kHz (no
    // loss) down to 12 kHz (the deepest) in 256 table steps.
    static constexpr float lossFromLevel = 0.3f, lossPerLevel = 0.3f, mostLoss = 0.08f;
    static constexpr int lossSteps = 256;
    static constexpr float lossIndexPerDepth = (float) lossSteps / mostLoss; // 3200

    // The per-sample constants: drive into the saturator (0...1.2), how far
    // loud passages dull the top end, the output gain making up for the
    // drive, the share of the saturated signal (0...1.2).
    Run driveAt, hfDepthAt, compensationAt, wetAt;
    bool settled = false;
    float rise = 0, fall = 0;
    // The coefficient at each step and the difference to the next one (the
    // subtraction the interpolation would do), side by side so that one
    // 8-byte load reads both.
    struct LossStep
    {
        float at, toNext;
    };
    std::array<LossStep, lossSteps> hfLossSteps {};

    // The constants depend on the mix, the HEFTIER indicator and the tape drive.
    struct ConstantsMemo
    {
        float mix = std::numeric_limits<float>::quiet_NaN(), heftier = 0.0f, tapeDrive = 0.0f;
        float saturationDrive = 0.0f, compensation = 1.0f, hfLossDepth = 0.0f, wet = 0.0f;
    };
    ConstantsMemo memo;
};

inline float TapeSaturator::topLossCoeff (float hf) const noexcept
{
    const float fi = hf * lossIndexPerDepth;
    const int idx = juce::jlimit (0, lossSteps - 1, (int) fi);
    const auto& step = hfLossSteps[(size_t) idx];
    return step.at + step.toNext * (fi - (float) idx);
}

#if HEFTWERK_LANE_QUADS
template <int lanes>
inline __m128 TapeSaturator::topLossCoeffsIn (__m128 hf) const noexcept
{
    static_assert (lanes == 2 || lanes == 4);
    // The index clamped as a float before truncating: for every depth the
    // envelope gives (0...0.08) the step that clamping the truncated integer
    // gives, and for NaN step 0 as well; every lane's index is in the table.
    const __m128 fi = _mm_mul_ps (hf, _mm_set1_ps (lossIndexPerDepth));
    const __m128i idx = _mm_cvttps_epi32 (_mm_min_ps (_mm_max_ps (fi, _mm_setzero_ps()), _mm_set1_ps ((float) (lossSteps - 1))));
    const auto stepAt = [this] (__m128i i) noexcept {
        double two;
        std::memcpy (&two, &hfLossSteps[(size_t) _mm_cvtsi128_si32 (i)], sizeof (two));
        return _mm_castpd_ps (_mm_set_sd (two));
    };
    const __m128 frac = _mm_sub_ps (fi, _mm_cvtepi32_ps (idx));
    // at (lane 0, lane 1), toNext (lane 0, lane 1)
    const __m128 steps01 = _mm_unpacklo_ps (stepAt (idx), stepAt (_mm_shuffle_epi32 (idx, 1)));
    if constexpr (lanes == 2)
        return _mm_add_ps (steps01, _mm_mul_ps (_mm_movehl_ps (steps01, steps01), frac));
    else
    {
        const __m128 steps23 = _mm_unpacklo_ps (stepAt (_mm_shuffle_epi32 (idx, 2)), stepAt (_mm_shuffle_epi32 (idx, 3)));
        return _mm_add_ps (_mm_movelh_ps (steps01, steps23), _mm_mul_ps (_mm_movehl_ps (steps23, steps01), frac));
    }
}
#endif

inline FloatLanes TapeSaturator::topLossCoeffs (FloatLanes hf) const noexcept
{
#if HEFTWERK_LANE_QUADS
    return FloatLanes::fromNative (topLossCoeffsIn<2> (hf.value));
#else
    return stage::eachLane (hf, [this] (float h) noexcept { return topLossCoeff (h); });
#endif
}

template <typename L, typename K>
void TapeSaturator::followLevel (L& env, L r, const K& k) noexcept
{
    using namespace stage;
    const L ar = absOf (r);
    env += whereAbove (ar, env, L (k.rise), L (k.fall)) * (ar - env);
}

template <typename L, typename K>
L TapeSaturator::lossDepthAt (L env, const K& k) noexcept
{
    using namespace stage;
    return whereAbove (env, L (lossFromLevel), limitTo (L (0.0f), L (mostLoss), (env - lossFromLevel) * lossPerLevel * k.hfDepth),
                       L (0.0f));
}
} // namespace heftwerk::dsp
