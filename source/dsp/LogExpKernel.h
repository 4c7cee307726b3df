#pragma once

// The C library's single-precision log10 and pow (10, y), written out so that
// they inline into the level detectors and run several lanes at once. The
// library computes both in double precision from small tables (its logf and
// its powf, whose tables and polynomials come from Arm's optimized-routines,
// MIT licence); doing the same operations in the same order gives its result
// bit for bit (every positive float was checked for log10, every |y| <= 37
// for pow (10, y), with and without fused multiply-adds). Build without FMA
// contraction, like the rest of the exact code.
//
// Only the common case is written out: log10 of a normal positive float and
// pow (10, y) for |y| <= 37. Everything else goes to the library.
//
// Everything here has internal linkage, so that code built for a wider
// instruction set never stands in for the baseline one.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace heftwerk::dsp
{
namespace
{
namespace logexp
{
    struct InvcLogc
    {
        double invc, logc;
    };

    // logf: 1/c and log (c) for the 16 subintervals of [0x3f330000, 2 * 0x3f330000).
    constexpr InvcLogc logTable[16] = {
        { 0x1.661ec79f8f3bep+0, -0x1.57bf7808caadep-2 }, { 0x1.571ed4aaf883dp+0, -0x1.2bef0a7c06ddbp-2 },
        { 0x1.49539f0f010bp+0, -0x1.01eae7f513a67p-2 },  { 0x1.3c995b0b80385p+0, -0x1.b31d8a68224e9p-3 },
        { 0x1.30d190c8864a5p+0, -0x1.6574f0ac07758p-3 }, { 0x1.25e227b0b8eap+0, -0x1.1aa2bc79c81p-3 },
        { 0x1.1bb4a4a1a343fp+0, -0x1.a4e76ce8c0e5ep-4 }, { 0x1.12358f08ae5bap+0, -0x1.1973c5a611cccp-4 },
        { 0x1.0953f419900a7p+0, -0x1.252f438e10c1ep-5 }, { 0x1p+0, 0x0p+0 },
        { 0x1.e608cfd9a47acp-1, 0x1.aa5aa5df25984p-5 },  { 0x1.ca4b31f026aap-1, 0x1.c5e53aa362eb4p-4 },
        { 0x1.b2036576afce6p-1, 0x1.526e57720db08p-3 },  { 0x1.9c2d163a1aa2dp-1, 0x1.bc2860d22477p-3 },
        { 0x1.886e6037841edp-1, 0x1.1058bc8a07ee1p-2 },  { 0x1.767dcf5534862p-1, 0x1.4043057b6ee09p-2 },
    };
    constexpr double logLn2 = 0x1.62e42fefa39efp-1;
    constexpr double logPoly[3] = { -0x1.00ea348b88334p-2, 0x1.5575b0be00b6ap-2, -0x1.ffffef20a4123p-2 };

    // log10f's split of log10 (2) and 1/ln (10), as floats.
    constexpr float ivln10 = 4.3429449201e-01f;
    constexpr float log10of2Hi = 3.0102920532e-01f;
    constexpr float log10of2Lo = 7.9034151668e-07f;

    // powf (10, y) = exp2 (y * log2 (10)), with log2 (10) as the library's
    // log2 computes it for 10.0f.
    constexpr double log2of10 = 0x1.a934f0979b22dp+1;
    // exp2: 2^(i/32) for i < 32, with i << 47 taken off so that adding the
    // shifted integer part gives the scaled power.
    constexpr std::uint64_t exp2Table[32] = {
        0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
        0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
        0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
        0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
        0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
        0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
        0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
        0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
    };
    constexpr double exp2Shift = 0x1.8p+52 / 32;
    constexpr double exp2Poly[3] = { 0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1 };

    // The range written out for pow (10, y).
    constexpr float exp10Limit = 37.0f;

    inline std::uint32_t bitsOf (float f) noexcept
    {
        std::uint32_t u;
        std::memcpy (&u, &f, sizeof (u));
        return u;
    }

    inline float floatOf (std::uint32_t u) noexcept
    {
        float f;
        std::memcpy (&f, &u, sizeof (f));
        return f;
    }

    inline double doubleOf (std::uint64_t u) noexcept
    {
        double d;
        std::memcpy (&d, &u, sizeof (d));
        return d;
    }

    inline std::uint64_t bitsOf (double d) noexcept
    {
        std::uint64_t u;
        std::memcpy (&u, &d, sizeof (u));
        return u;
    }

    /** logf of a float in [0.5, 2) given as its bits (the mantissa part log10f hands on). */
    inline float logOfReduced (std::uint32_t ix) noexcept
    {
        if (ix == 0x3f800000u)
            return 0.0f;
        const std::uint32_t tmp = ix - 0x3f330000u;
        const int i = (int) ((tmp >> 19) % 16);
        const int k = (int) (std::int32_t) tmp >> 23;
        const std::uint32_t iz = ix - (tmp & 0xff800000u);
        const double z = (double) floatOf (iz);
        const double r = z * logTable[i].invc - 1.0;
        const double y0 = logTable[i].logc + (double) k * logLn2;
        const double r2 = r * r;
        double y = logPoly[1] * r + logPoly[2];
        y = logPoly[0] * r2 + y;
        y = y * r2 + (y0 + r);
        return (float) y;
    }

    /** Whether log10 (x) is written out for x: a normal positive float. */
    inline bool log10Direct (std::uint32_t hx) noexcept
    {
        return hx - 0x00800000u < 0x7f800000u - 0x00800000u;
    }

    /** std::log10 (x), bit for bit. */
    inline float log10 (float x) noexcept
    {
        const std::uint32_t hx = bitsOf (x);
        if (! log10Direct (hx))
            return std::log10 (x);
        const std::int32_t k = (std::int32_t) (hx >> 23) - 127;
        const std::int32_t i = k < 0 ? 1 : 0;
        const std::uint32_t reduced = (hx & 0x007fffffu) | ((std::uint32_t) (0x7f - i) << 23);
        const float y = (float) (k + i);
        const float lg = logOfReduced (reduced);
        const float z = y * log10of2Lo + ivln10 * lg;
        return z + y * log10of2Hi;
    }

    /** exp2 of y * log2 (10) for |y| <= 37, rounded to float as powf does. */
    inline float exp10Direct (double xd) noexcept
    {
        double kd = xd + exp2Shift;
        const std::uint64_t ki = bitsOf (kd);
        kd -= exp2Shift;
        const double r = xd - kd;
        const std::uint64_t t = exp2Table[ki % 32] + (ki << 47);
        const double s = doubleOf (t);
        const double z = exp2Poly[0] * r + exp2Poly[1];
        const double r2 = r * r;
        double y = exp2Poly[2] * r + 1.0;
        y = z * r2 + y;
        y = y * s;
        return (float) y;
    }

    /** std::pow (10.0f, y), bit for bit. */
    inline float exp10 (float y) noexcept
    {
        if (! (std::abs (y) <= exp10Limit))
            return std::pow (10.0f, y);
        return exp10Direct ((double) y * log2of10);
    }
} // namespace logexp

/** log10 and pow (10, y) over eight lanes at a time, each lane doing the
    operations of the one-value functions above in their order. A group of
    lanes with any value outside the written-out range goes through the
    one-value functions instead. */
struct LogExpLanes
{
    static constexpr int N = 8;
    typedef float F __attribute__ ((vector_size (32)));
    typedef std::int32_t I __attribute__ ((vector_size (32)));
    typedef std::uint32_t U __attribute__ ((vector_size (32)));
    typedef double D __attribute__ ((vector_size (64)));
    typedef std::uint64_t UL __attribute__ ((vector_size (64)));

    static inline __attribute__ ((always_inline)) bool allOf (I mask) noexcept
    {
        std::int32_t all = -1;
        for (int j = 0; j < N; ++j)
            all &= mask[j];
        return all != 0;
    }

    static inline __attribute__ ((always_inline)) F log10 (U hx) noexcept
    {
        using namespace logexp;
        const I k = (I) (hx >> 23) - 127;
        const I below = (I) ((U) k >> 31);
        const U reduced = (hx & 0x007fffffu) | ((U) (0x7f - below) << 23);
        const F y = __builtin_convertvector (k + below, F);

        // logf of the reduced value
        const U tmp = reduced - 0x3f330000u;
        const U index = (tmp >> 19) % 16u;
        const I kk = (I) tmp >> 23;
        const U iz = reduced - (tmp & 0xff800000u);
        D invc, logc;
        for (int j = 0; j < N; ++j)
        {
            invc[j] = logTable[index[j]].invc;
            logc[j] = logTable[index[j]].logc;
        }
        const D z = __builtin_convertvector ((F) iz, D);
        const D r = z * invc - 1.0;
        const D y0 = logc + __builtin_convertvector (kk, D) * logLn2;
        const D r2 = r * r;
        D p = logPoly[1] * r + logPoly[2];
        p = logPoly[0] * r2 + p;
        p = p * r2 + (y0 + r);
        const I isOne = (I) (reduced == 0x3f800000u);
        const F lg = (F) (~isOne & (I) __builtin_convertvector (p, F));

        const F zf = y * log10of2Lo + ivln10 * lg;
        return zf + y * log10of2Hi;
    }

    static inline __attribute__ ((always_inline)) F exp10 (F v) noexcept
    {
        using namespace logexp;
        const D xd = __builtin_convertvector (v, D) * log2of10;
        D kd = xd + exp2Shift;
        const UL ki = (UL) kd;
        kd -= exp2Shift;
        const D r = xd - kd;
        UL t;
        for (int j = 0; j < N; ++j)
            t[j] = exp2Table[ki[j] % 32];
        t += ki << 47;
        const D s = (D) t;
        const D z = exp2Poly[0] * r + exp2Poly[1];
        const D r2 = r * r;
        D p = exp2Poly[2] * r + 1.0;
        p = z * r2 + p;
        p = p * s;
        return __builtin_convertvector (p, F);
    }

    static inline void log10InPlace (float* x, int n) noexcept
    {
        int i = 0;
        for (; i + N <= n; i += N)
        {
            U hx;
            std::memcpy (&hx, x + i, sizeof (hx));
            if (! allOf ((I) (hx - 0x00800000u < 0x7f800000u - 0x00800000u)))
            {
                for (int j = 0; j < N; ++j)
                    x[i + j] = logexp::log10 (x[i + j]);
                continue;
            }
            const F out = log10 (hx);
            std::memcpy (x + i, &out, sizeof (out));
        }
        for (; i < n; ++i)
            x[i] = logexp::log10 (x[i]);
    }

    static inline void exp10InPlace (float* x, int n) noexcept
    {
        int i = 0;
        for (; i + N <= n; i += N)
        {
            F v;
            std::memcpy (&v, x + i, sizeof (v));
            U bits;
            std::memcpy (&bits, &v, sizeof (bits));
            // |y| <= 37 (NaN fails the comparison of its bits)
            if (! allOf ((I) ((bits & 0x7fffffffu) <= logexp::bitsOf (logexp::exp10Limit))))
            {
                for (int j = 0; j < N; ++j)
                    x[i + j] = logexp::exp10 (x[i + j]);
                continue;
            }
            const F out = exp10 (v);
            std::memcpy (x + i, &out, sizeof (out));
        }
        for (; i < n; ++i)
            x[i] = logexp::exp10 (x[i]);
    }
};
} // namespace
} // namespace heftwerk::dsp
