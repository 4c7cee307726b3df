// Built with AVX-512F; used only after the processor was found to have it.
#include "dsp/VectorLanes.h"
#include "dsp/VectorMath.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels avx512Kernels {
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_tanhf16_u10avx512fnofma, 0.0f); },
    [] (double* x, int n) noexcept { inLanes (x, n, Sleef_cinz_tand8_u10avx512fnofma, 0.0); },
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_log10f16_u10avx512fnofma, 1.0f); },
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_exp10f16_u10avx512fnofma, 0.0f); },
};
} // namespace heftwerk::dsp::detail
