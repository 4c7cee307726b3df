// Built with AVX; used only after the processor was found to have it.
#include "dsp/VectorLanes.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels avxKernels = kernelsOf<Sleef_cinz_tanhf8_u10avx, Sleef_cinz_tand4_u10avx,
                                           Sleef_cinz_log10f8_u10avx, Sleef_cinz_exp10f8_u10avx, 16, 4>();
} // namespace heftwerk::dsp::detail
