#pragma once

#include "dsp/ChannelLanes.h"
#include "dsp/Filters.h"

// Four lanes filled with two pairs of sections where the register is SSE's
// (x86-64): HEFTWERK_LANE_QUADS is 1 there, and the loops that use it keep
// their two-lane form for every other build (NEON, no SIMD, a build that
// targets AVX2 and so has eight lanes).
#if (defined(__SSE2__) || defined(_M_X64)) && JUCE_USE_SIMD && ! defined(__AVX2__)
#include <emmintrin.h>
#define HEFTWERK_LANE_QUADS 1
#else
#define HEFTWERK_LANE_QUADS 0
#endif

#if HEFTWERK_LANE_QUADS
namespace heftwerk::dsp::quads
{
static_assert (FloatLanes::size() == 4);

/** a in lanes 0 and 1, b in lanes 2 and 3. */
inline __m128 halves (float a, float b) noexcept { return _mm_shuffle_ps (_mm_set_ss (a), _mm_set_ss (b), 0); }

/** The lanes `first` and `second` name: all bits set in lanes 0 and 1 where
    `first`, in lanes 2 and 3 where `second`. */
inline __m128 halfMask (bool first, bool second) noexcept
{
    const int a = first ? -1 : 0, b = second ? -1 : 0;
    return _mm_castsi128_ps (_mm_setr_epi32 (a, a, b, b));
}

/** a where the mask is set, b elsewhere, bits unchanged. */
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

/** Two side-by-side pairs of sections in one register: lanes 0 and 1 the
    first pair's, 2 and 3 the second's, each lane doing Biquad::process's
    arithmetic in its order. */
struct SectionQuad
{
    __m128 b0, b1, b2, a1, a2, s0, s1;

    SectionQuad (const BiquadPair& p, const BiquadPair& q) noexcept
        : b0 (_mm_movelh_ps (p.b0.value, q.b0.value)), b1 (_mm_movelh_ps (p.b1.value, q.b1.value)),
          b2 (_mm_movelh_ps (p.b2.value, q.b2.value)), a1 (_mm_movelh_ps (p.a1.value, q.a1.value)),
          a2 (_mm_movelh_ps (p.a2.value, q.a2.value)), s0 (_mm_movelh_ps (p.s0.value, q.s0.value)),
          s1 (_mm_movelh_ps (p.s1.value, q.s1.value))
    {
    }

    /** The four sections l0 and r0 (lanes 0 and 1), l1 and r1 (2 and 3). */
    SectionQuad (const Biquad& l0, const Biquad& r0, const Biquad& l1, const Biquad& r1) noexcept
        : SectionQuad (BiquadPair (l0, r0), BiquadPair (l1, r1))
    {
    }

    void storeTo (BiquadPair& p, BiquadPair& q) const noexcept
    {
        p.s0 = FloatLanes::fromNative (s0);
        p.s1 = FloatLanes::fromNative (s1);
        q.s0 = FloatLanes::fromNative (_mm_movehl_ps (s0, s0));
        q.s1 = FloatLanes::fromNative (_mm_movehl_ps (s1, s1));
    }

    void storeTo (Biquad& l0, Biquad& r0, Biquad& l1, Biquad& r1) const noexcept
    {
        BiquadPair p (l0, r0), q (l1, r1);
        storeTo (p, q);
        p.storeTo (l0, r0);
        q.storeTo (l1, r1);
    }

    __m128 step (__m128 x) noexcept
    {
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0, x), s0);
        s0 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s1);
        s1 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        return y;
    }

    /** At a run's ends: only the pairs that have a sample move on; y takes
        the new output of those. */
    void step (__m128 x, __m128& y, bool first, bool second) noexcept
    {
        const __m128 keep0 = s0, keep1 = s1;
        const __m128 out = step (x);
        const __m128 m = halfMask (first, second);
        s0 = select (m, s0, keep0);
        s1 = select (m, s1, keep1);
        y = select (m, out, y);
    }
};

/** One state-variable filter's coefficients for the two halves of a
    register: each value worked out as SvfStateOf does it for one sample. */
struct SvfQuadCoeffs
{
    __m128 g, gPlusDamping, solve;

    SvfQuadCoeffs (const SvfCoeffs& c0, const SvfCoeffs& c1) noexcept
        : g (halves (c0.g, c1.g)), gPlusDamping (halves (c0.g + c0.damping, c1.g + c1.damping)),
          solve (halves (c0.solve, c1.solve))
    {
    }
};

/** Two side-by-side pairs of state-variable filters (lanes as in
    SectionQuad), each lane doing SvfStateOf's arithmetic in its order. */
struct SvfQuad
{
    __m128 bandState, lowState;

    SvfQuad (const SvfState& l0, const SvfState& r0, const SvfState& l1, const SvfState& r1) noexcept
        : bandState (_mm_setr_ps (l0.bandState, r0.bandState, l1.bandState, r1.bandState)),
          lowState (_mm_setr_ps (l0.lowState, r0.lowState, l1.lowState, r1.lowState))
    {
    }

    void storeTo (SvfState& l0, SvfState& r0, SvfState& l1, SvfState& r1) const noexcept
    {
        alignas (16) float band[4], low[4];
        _mm_store_ps (band, bandState);
        _mm_store_ps (low, lowState);
        l0.bandState = band[0], r0.bandState = band[1], l1.bandState = band[2], r1.bandState = band[3];
        l0.lowState = low[0], r0.lowState = low[1], l1.lowState = low[2], r1.lowState = low[3];
    }

    __m128 highPass (__m128 x, const SvfQuadCoeffs& c) noexcept
    {
        const __m128 hp = solveHighPass (x, c);
        integrate (hp, c);
        return hp;
    }

    __m128 lowPass (__m128 x, const SvfQuadCoeffs& c) noexcept { return integrate (solveHighPass (x, c), c); }

private:
    __m128 solveHighPass (__m128 x, const SvfQuadCoeffs& c) const noexcept
    {
        return _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (bandState, c.gPlusDamping)), lowState), c.solve);
    }

    __m128 integrate (__m128 hp, const SvfQuadCoeffs& c) noexcept
    {
        const __m128 bp = _mm_add_ps (_mm_mul_ps (hp, c.g), bandState);
        bandState = _mm_add_ps (_mm_mul_ps (hp, c.g), bp);
        const __m128 lp = _mm_add_ps (_mm_mul_ps (bp, c.g), lowState);
        lowState = _mm_add_ps (_mm_mul_ps (bp, c.g), lp);
        return lp;
    }
};

/** x + (y - x) * w, lane by lane: a filter's output blended in by w. */
inline __m128 blendTowards (__m128 x, __m128 y, __m128 w) noexcept { return _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (y, x), w)); }

/** Four floats from p, or two (the others zero). */
inline __m128 loadRun (const float* p, int width) noexcept
{
    if (width == 4)
        return _mm_loadu_ps (p);
    double two;
    std::memcpy (&two, p, sizeof (two));
    return _mm_castpd_ps (_mm_set_sd (two));
}

/** Four floats to p, or the first two. */
inline void storeRun (float* p, int width, __m128 v) noexcept
{
    if (width == 4)
        _mm_storeu_ps (p, v);
    else
    {
        const double two = _mm_cvtsd_f64 (_mm_castps_pd (v));
        std::memcpy (p, &two, sizeof (two));
    }
}

/** Two lanes' samples j and j + 1 in the layout of a quad: left j, right j,
    left j + 1, right j + 1. */
template <int Registers>
struct SampleQuads
{
    static_assert (Registers == 1 || Registers == 2);
    /** Registers == 1: samples j, j + 1. Registers == 2: also j + 2, j + 3 in v[1]. */
    __m128 v[(size_t) Registers];

    void load (const float* l, const float* r, int j) noexcept
    {
        if constexpr (Registers == 1)
        {
            double a, b;
            std::memcpy (&a, l + j, sizeof (a));
            std::memcpy (&b, r + j, sizeof (b));
            v[0] = _mm_unpacklo_ps (_mm_castpd_ps (_mm_set_sd (a)), _mm_castpd_ps (_mm_set_sd (b)));
        }
        else
        {
            const __m128 a = _mm_loadu_ps (l + j), b = _mm_loadu_ps (r + j);
            v[0] = _mm_unpacklo_ps (a, b);
            v[1] = _mm_unpackhi_ps (a, b);
        }
    }

    void store (float* l, float* r, int j) const noexcept
    {
        if constexpr (Registers == 1)
        {
            const __m128 y = _mm_shuffle_ps (v[0], v[0], _MM_SHUFFLE (3, 1, 2, 0)); // l j, l j+1, r j, r j+1
            const double a = _mm_cvtsd_f64 (_mm_castps_pd (y));
            const double b = _mm_cvtsd_f64 (_mm_castps_pd (_mm_movehl_ps (y, y)));
            std::memcpy (l + j, &a, sizeof (a));
            std::memcpy (r + j, &b, sizeof (b));
        }
        else
        {
            _mm_storeu_ps (l + j, _mm_shuffle_ps (v[0], v[1], _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (r + j, _mm_shuffle_ps (v[0], v[1], _MM_SHUFFLE (3, 1, 3, 1)));
        }
    }
};
} // namespace heftwerk::dsp::quads
#endif
