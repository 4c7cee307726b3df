// Built with SSE4.1; used only after the processor was found to have it.
#include "dsp/VectorLanes.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels sse4Kernels = kernelsOf<Sleef_cinz_tanhf4_u10sse4, Sleef_cinz_tand2_u10sse4,
                                            Sleef_cinz_log10f4_u10sse4, Sleef_cinz_exp10f4_u10sse4, 8, 2>();
} // namespace heftwerk::dsp::detail
