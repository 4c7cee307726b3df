#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp::tapeLanes
{
// At the host rate the tape's loops hand each other runs of both lanes
// interleaved (left sample i at 2i, right at 2i + 1): one sample's two lanes
// are one 8-byte load or store instead of two scalar ones and a merge. The
// register's lanes 0 and 1 carry them, the others are zero on loading and
// never stored.

/** Sample i of the interleaved run: left and right in lanes 0 and 1, the
    others zero (as makeLanes gives them). */
inline FloatLanes loadPair (const float* run, int i) noexcept
{
#if HEFTWERK_LANE_QUADS
    double two;
    std::memcpy (&two, run + 2 * i, sizeof (two));
    return FloatLanes::fromNative (_mm_castpd_ps (_mm_set_sd (two)));
#else
    return makeLanes (run[2 * i], run[2 * i + 1]);
#endif
}

/** Lanes 0 and 1 of v as sample i of the interleaved run. */
inline void storePair (float* run, int i, FloatLanes v) noexcept
{
#if HEFTWERK_LANE_QUADS
    const double two = _mm_cvtsd_f64 (_mm_castps_pd (v.value));
    std::memcpy (run + 2 * i, &two, sizeof (two));
#else
    run[2 * i] = leftLane (v);
    run[2 * i + 1] = rightLane (v);
#endif
}

/** Sample i of the separate runs l and r, as makeLanes (l[i], r[i]) gives it. */
inline FloatLanes loadLanesAt (const float* l, const float* r, int i) noexcept
{
#if HEFTWERK_LANE_QUADS
    return FloatLanes::fromNative (_mm_unpacklo_ps (_mm_load_ss (l + i), _mm_load_ss (r + i)));
#else
    return makeLanes (l[i], r[i]);
#endif
}

#if HEFTWERK_LANE_QUADS
/** dbToGain in each of four lanes: its table, interpolation and limits,
    each lane doing its operations in their order. */
inline __m128 dbToGainQuad (__m128 dB) noexcept
{
    const float* t = dbTable().values;
    constexpr int last = DbTable::size - 1;
    const __m128 idx = _mm_div_ps (_mm_add_ps (dB, _mm_set1_ps (60.0f)), _mm_set1_ps (0.01f));
    // The index kept inside the table for the loads: the same as dbToGain's
    // wherever its interpolation is used; the lanes outside take the limits.
    const __m128i i = _mm_cvttps_epi32 (_mm_min_ps (_mm_max_ps (idx, _mm_setzero_ps()), _mm_set1_ps ((float) (last - 1))));
    const auto entries = [t] (int k) noexcept { // t[k], t[k + 1]
        double two;
        std::memcpy (&two, t + k, sizeof (two));
        return _mm_castpd_ps (_mm_set_sd (two));
    };
    const __m128 e01 = _mm_unpacklo_ps (entries (_mm_cvtsi128_si32 (i)), entries (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 1))));
    const __m128 e23 = _mm_unpacklo_ps (entries (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 2))), entries (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (i, 3))));
    const __m128 at = _mm_movelh_ps (e01, e23), next = _mm_movehl_ps (e23, e01);
    const __m128 v = _mm_add_ps (at, _mm_mul_ps (_mm_sub_ps (next, at), _mm_sub_ps (idx, _mm_cvtepi32_ps (i))));
    const __m128 inTable = quads::select (_mm_cmpge_ps (idx, _mm_set1_ps ((float) last)), _mm_set1_ps (t[last]), v);
    return quads::select (_mm_cmple_ps (dB, _mm_set1_ps (-60.0f)), _mm_set1_ps (0.001f),
                          quads::select (_mm_cmpge_ps (dB, _mm_set1_ps (60.0f)), _mm_set1_ps (1000.0f), inTable));
}
#endif
} // namespace heftwerk::dsp::tapeLanes
