// Built with AVX-512F; used only after the processor was found to have it.
#include "dsp/VectorLanes.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels avx512Kernels = kernelsOf<Sleef_cinz_tanhf16_u10avx512fnofma, Sleef_cinz_tand8_u10avx512fnofma,
                                              Sleef_cinz_log10f16_u10avx512fnofma, Sleef_cinz_exp10f16_u10avx512fnofma, 32, 8>();
} // namespace heftwerk::dsp::detail
