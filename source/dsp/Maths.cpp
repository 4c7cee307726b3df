/*
 * Forwards each call to one scalar SLEEF function and keeps no state, with the argument's type
 * choosing single or double precision.
 */
#include "dsp/Maths.h"

#include <sleef.h>

// The portable C variants (`purec`): the same bits as every vector variant
// of the same family, on any processor.
namespace heftwerk::dsp::maths
{
float tanh (float x) noexcept { return Sleef_cinz_tanhf1_u10purec (x); }
// Zero gives minus infinity, so the CLEAN gain computer adds 1e-12 first: silence reads -240 dB,
// then is floored at -100.
float log10 (float x) noexcept { return Sleef_cinz_log10f1_u10purec (x); }
float exp10 (float x) noexcept { return Sleef_cinz_exp10f1_u10purec (x); }
float exp (float x) noexcept { return Sleef_cinz_expf1_u10purec (x); }
float pow (float x, float y) noexcept { return Sleef_cinz_powf1_u10purec (x, y); }
float tan (float x) noexcept { return Sleef_cinz_tanf1_u10purec (x); }
float sin (float x) noexcept { return Sleef_cinz_sinf1_u10purec (x); }
float cos (float x) noexcept { return Sleef_cinz_cosf1_u10purec (x); }

double tanh (double x) noexcept { return Sleef_cinz_tanhd1_u10purec (x); }
double tan (double x) noexcept { return Sleef_cinz_tand1_u10purec (x); }
double sin (double x) noexcept { return Sleef_cinz_sind1_u10purec (x); }
double cos (double x) noexcept { return Sleef_cinz_cosd1_u10purec (x); }
double exp (double x) noexcept { return Sleef_cinz_expd1_u10purec (x); }
// There is no float overload, so a float argument is promoted and the result is double.
double log (double x) noexcept { return Sleef_cinz_logd1_u10purec (x); }
double log10 (double x) noexcept { return Sleef_cinz_log10d1_u10purec (x); }
double exp10 (double x) noexcept { return Sleef_cinz_exp10d1_u10purec (x); }
double pow (double x, double y) noexcept { return Sleef_cinz_powd1_u10purec (x, y); }
} // namespace heftwerk::dsp::maths
