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
} // namespace heftwerk::dsp::tapeLanes
