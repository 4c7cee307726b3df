#pragma once

// tan in double precision for arguments in [0, pi/2), four lanes at a time:
// x + x^3 P(x^2) / Q(x^2) on [0, pi/4] (the classic rational fit, about one
// ulp), and 1 / tan(pi/2 - x) above, with pi/2 split in two parts so the
// reflection loses nothing. Within two ulps of the C library's result, so a
// float rounded from it is the library's float except where the double lies
// within those ulps of a rounding boundary (about one call in 2^28).
//
// Included by the source file built for the instruction set; internal linkage.

namespace heftwerk::dsp
{
namespace
{
struct TanLanes
{
    typedef double D __attribute__ ((vector_size (32)));
    typedef long long M __attribute__ ((vector_size (32)));

    static inline __attribute__ ((always_inline)) D splat (double v) noexcept { return D { v, v, v, v }; }

    static inline __attribute__ ((always_inline)) D select (M mask, D a, D b) noexcept
    {
        return (D) ((mask & (M) a) | (~mask & (M) b));
    }

    static inline __attribute__ ((always_inline)) D tan (D x) noexcept
    {
        const D halfPiHi = splat (1.5707963267948966), halfPiLo = splat (6.123233995736766e-17);
        const M reflect = x > splat (0.7853981633974483);
        const D r = select (reflect, (halfPiHi - x) + halfPiLo, x);
        const D z = r * r;
        const D p = (splat (-1.30936939181383777646e4) * z + splat (1.15351664838587416140e6)) * z
                  + splat (-1.79565251976484877988e7);
        const D q = (((z + splat (1.36812963470692954678e4)) * z + splat (-1.32089234440210967447e6)) * z
                     + splat (2.50083801823357915839e7)) * z
                  + splat (-5.38695755929454629881e7);
        const D t = r + r * (z * p / q);
        return select (reflect, splat (1.0) / t, t);
    }
};
} // namespace
} // namespace heftwerk::dsp
