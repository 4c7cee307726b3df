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
} // namespace heftwerk::dsp::maths
