// Built with AVX; used only after the processor was found to have it.
#include "dsp/VectorLanes.h"
#include "dsp/VectorMath.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels avxKernels {
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_tanhf8_u10avx, 0.0f); },
    [] (double* x, int n) noexcept { inLanes (x, n, Sleef_cinz_tand4_u10avx, 0.0); },
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_log10f8_u10avx, 1.0f); },
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_exp10f8_u10avx, 0.0f); },
};
} // namespace heftwerk::dsp::detail
