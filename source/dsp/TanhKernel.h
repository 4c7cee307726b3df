#pragma once

// The C library's single-precision tanh, lane by lane, in the compiler's
// vector types. Every operation is the one the library does in the same
// order (its expm1 reduction, polynomial and reconstruction, with each branch
// computed for all lanes and the lane's own result picked at the end), so each
// lane's result is the library's bit for bit. Build without FMA contraction:
// a fused multiply-add rounds once where the library rounds twice.
//
// Included by the source file built for the instruction set; everything here
// has internal linkage so that code built for a wider set never stands in for
// the baseline one.

#include <cstdint>
#include <cstddef>
#include <cstring>

namespace heftwerk::dsp
{
namespace
{
template <int N>
struct LaneTypes;

template <>
struct LaneTypes<8>
{
    typedef float F __attribute__ ((vector_size (32)));
    typedef std::int32_t I __attribute__ ((vector_size (32)));
    typedef std::uint32_t U __attribute__ ((vector_size (32)));
};

template <int N>
struct TanhLanes
{
    using F = typename LaneTypes<N>::F;
    using I = typename LaneTypes<N>::I;
    using U = typename LaneTypes<N>::U;

    static inline __attribute__ ((always_inline)) F splat (float v) noexcept
    {
        F r;
        for (int i = 0; i < N; ++i)
            r[i] = v;
        return r;
    }

    static inline __attribute__ ((always_inline)) I splatI (std::int32_t v) noexcept
    {
        I r;
        for (int i = 0; i < N; ++i)
            r[i] = v;
        return r;
    }

    static inline __attribute__ ((always_inline)) F asFloat (I v) noexcept { return (F) v; }
    static inline __attribute__ ((always_inline)) I asInt (F v) noexcept { return (I) v; }

    // Integer lanes add and subtract as unsigned, so that lanes whose result is
    // not picked (and may wrap) are defined behaviour.
    static inline __attribute__ ((always_inline)) I add (I a, I b) noexcept { return (I) ((U) a + (U) b); }
    static inline __attribute__ ((always_inline)) I sub (I a, I b) noexcept { return (I) ((U) a - (U) b); }

    /** v * 2^23, the exponent field of v (wraps like the library's integer arithmetic). */
    static inline __attribute__ ((always_inline)) I exponentField (I v) noexcept { return (I) ((U) v << 23); }

    static inline __attribute__ ((always_inline)) F select (I mask, F a, F b) noexcept
    {
        return asFloat ((mask & asInt (a)) | (~mask & asInt (b)));
    }

    static inline __attribute__ ((always_inline)) I select (I mask, I a, I b) noexcept
    {
        return (mask & a) | (~mask & b);
    }

    /** expm1 of a, for |a| below 27 ln 2 (tanh asks for [2, 44) and (-2, 0)). */
    static inline __attribute__ ((always_inline)) F expm1 (F a) noexcept
    {
        const F one = splat (1.0f), half = splat (0.5f);
        const F ln2Hi = asFloat (splatI (0x3f317180)), ln2Lo = asFloat (splatI (0x3717f7d1));
        const F invLn2 = asFloat (splatI (0x3fb8aa3b));
        const F q1 = asFloat (splatI ((std::int32_t) 0xbd088889u)), q2 = asFloat (splatI (0x3ad00d01)),
                q3 = asFloat (splatI ((std::int32_t) 0xb8a670cdu)), q4 = asFloat (splatI (0x36867e54)),
                q5 = asFloat (splatI ((std::int32_t) 0xb457edbbu));

        const I bits = asInt (a);
        const I hx = bits & splatI (0x7fffffff);
        const I negative = bits < splatI (0);

        // Argument reduction: a = k ln2 + x, with c the rounding of the subtraction.
        const I reduce = hx > splatI (0x3eb17218);
        const I nearOne = hx < splatI (0x3f851592);
        const I tiny = hx < splatI (0x33000000);

        const F signedHalf = select (negative, -half, half);
        // Lanes whose k is not used (NaN, or far outside the range) convert a
        // clamped value instead, so that every conversion is in range.
        F kReal = invLn2 * a + signedHalf;
        kReal = select (kReal == kReal, kReal, splat (0.0f));
        kReal = select (kReal > splat (256.0f), splat (256.0f), select (kReal < splat (-256.0f), splat (-256.0f), kReal));
        const I kFar = __builtin_convertvector (kReal, I);
        const F tFar = __builtin_convertvector (kFar, F);
        const F hiFar = a - tFar * ln2Hi;
        const F loFar = tFar * ln2Lo;
        const F hiNear = select (negative, a + ln2Hi, a - ln2Hi);
        const F loNear = select (negative, -ln2Lo, ln2Lo);
        const I kNear = select (negative, splatI (-1), splatI (1));

        const F hi = select (nearOne, hiNear, hiFar);
        const F lo = select (nearOne, loNear, loFar);
        const F xReduced = hi - lo;
        const F c = (hi - xReduced) - lo;

        const I k = select (reduce, select (nearOne, kNear, kFar), splatI (0));
        const F x = select (reduce, xReduced, a);

        const F hfx = half * x;
        const F hxs = x * hfx;
        const F r1 = one + hxs * (q1 + hxs * (q2 + hxs * (q3 + hxs * (q4 + hxs * q5))));
        const F t = splat (3.0f) - r1 * hfx;
        F e = hxs * ((r1 - t) / (splat (6.0f) - x * t));

        const F resultK0 = x - (x * e - hxs);

        e = x * (e - c) - c;
        e -= hxs;

        const F resultMinus1 = half * (x - e) - half;
        const F resultPlus1 = select (x < splat (-0.25f), splat (-2.0f) * (e - (x + half)), one + splat (2.0f) * (x - e));

        const I exponentShift = exponentField (k);
        const F yWide = asFloat (add (asInt (one - (e - x)), exponentShift)) - one;
        const F tSmall = one - asFloat (exponentField (sub (splatI (0x7f), k))); // 1 - 2^-k, exact for k < 23
        const F ySmall = asFloat (add (asInt (tSmall - (e - x)), exponentShift));
        const F tLarge = asFloat (exponentField (sub (splatI (0x7f), k)));       // 2^-k
        const F yLarge = asFloat (add (asInt ((x - (e + tLarge)) + one), exponentShift));

        const I wide = (k <= splatI (-2)) | (k > splatI (56));
        const I small = k < splatI (23);
        F result = select (wide, yWide, select (small, ySmall, yLarge));
        result = select (k == splatI (1), resultPlus1, result);
        result = select (k == splatI (-1), resultMinus1, result);
        result = select (k == splatI (0), resultK0, result);
        return select (tiny, a, result);
    }

    static inline __attribute__ ((always_inline)) F tanh (F v) noexcept
    {
        const F one = splat (1.0f), two = splat (2.0f);
        const I bits = asInt (v);
        const I ix = bits & splatI (0x7fffffff);
        const F ax = asFloat (ix);

        const I atLeastOne = ix > splatI (0x3f7fffff);
        const F t = expm1 (select (atLeastOne, ax + ax, ax * splat (-2.0f)));
        // 1 - 2 / (t + 2) above 1, -t / (t + 2) below: one division for both.
        const F negT = asFloat (asInt (t) ^ splatI ((std::int32_t) 0x80000000u));
        const F q = select (atLeastOne, two, negT) / (t + two);
        F z = select (atLeastOne, one - q, q);
        z = select (ix > splatI (0x41afffff), one - asFloat (splatI (0x0da24260)), z); // |v| >= 22: 1 - 1e-30
        z = select (bits < splatI (0), asFloat (asInt (z) ^ splatI ((std::int32_t) 0x80000000u)), z);

        z = select (ix < splatI (0x24000000), v * (one + v), z); // |v| < 2^-55 (and zero)
        // Infinities give +-1 (the library's 1/v +- 1), NaN stays NaN.
        const F infinite = asFloat ((bits & splatI ((std::int32_t) 0x80000000u)) | asInt (one));
        z = select (ix > splatI (0x7f7fffff), select (ix == splatI (0x7f800000), infinite, v + v), z);
        return z;
    }

    static inline __attribute__ ((always_inline)) void tanhInPlace (float* x, int n) noexcept
    {
        int i = 0;
        for (; i + N <= n; i += N)
        {
            F v;
            std::memcpy (&v, x + i, sizeof (v));
            v = tanh (v);
            std::memcpy (x + i, &v, sizeof (v));
        }
        if (i < n)
        {
            float lanes[static_cast<std::size_t> (N)] = {};
            std::memcpy (lanes, x + i, sizeof (float) * (size_t) (n - i));
            F v;
            std::memcpy (&v, lanes, sizeof (v));
            v = tanh (v);
            std::memcpy (lanes, &v, sizeof (v));
            std::memcpy (x + i, lanes, sizeof (float) * (size_t) (n - i));
        }
    }
};
} // namespace
} // namespace heftwerk::dsp
