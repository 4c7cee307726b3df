#pragma once

// The one maths layer of the signal chain: every transcendental function the
// DSP code and the parameter mapping use comes from here, one value at a time
// (this file) or a whole run at once (VectorMath.h). Both are SLEEF's
// deterministic functions without fused multiply-add (the `cinz` family,
// within 1.0 ulp): they give the same bits on every instruction set, compiler
// and operating system, so a render does not depend on the platform's C
// library or on the processor it runs on. No stage calls the C library's
// transcendental functions directly. (sqrt, fabs, floor and the like are
// exact under IEEE 754 and stay the standard library's.)

namespace heftwerk::dsp::maths
{
float tanh (float x) noexcept;
float log10 (float x) noexcept;
/** pow (10, x). */
float exp10 (float x) noexcept;
float exp (float x) noexcept;
float pow (float x, float y) noexcept;
float tan (float x) noexcept;
float sin (float x) noexcept;
float cos (float x) noexcept;

double tanh (double x) noexcept;
double tan (double x) noexcept;
double sin (double x) noexcept;
double cos (double x) noexcept;
double exp (double x) noexcept;
double log (double x) noexcept;
double log10 (double x) noexcept;
/** pow (10, x). */
double exp10 (double x) noexcept;
double pow (double x, double y) noexcept;

namespace detail
{
    /** How float log10 gets SLEEF's bits in about half its time: for a
        positive normal float, log10 in double from a table of 128 slots and
        a polynomial, far more accurate than a float needs, rounded to float.
        That is SLEEF's result unless the double lies close to halfway
        between two floats, where SLEEF's own error may round the other way;
        there (and for zero, subnormal, negative, infinite and NaN inputs)
        log10 asks SLEEF itself. */
    struct Log10Estimate
    {
        double value; // log10 of the float, in double
        int slot;     // its table slot, 0...127
    };
    /** False where there is no estimate (the inputs SLEEF always takes). */
    bool log10Estimate (float x, Log10Estimate& estimate) noexcept;

    /** The distance (in units of the double's 29 bits below a float's
        mantissa, 2^29 to a float's ulp) from halfway within which each
        slot asks SLEEF: the widest distance at which SLEEF rounds
        differently from the estimate, over every float of the slot, as
        heftwerk-log10-check measures it. */
    extern const unsigned int log10HalfwayMargin[128];
} // namespace detail
} // namespace heftwerk::dsp::maths
