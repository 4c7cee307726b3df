// Built for SSE2, the baseline of every x86-64 processor.
#include "dsp/VectorLanes.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels sse2Kernels = kernelsOf<Sleef_cinz_tanhf4_u10sse2, Sleef_cinz_tand2_u10sse2,
                                            Sleef_cinz_log10f4_u10sse2, Sleef_cinz_exp10f4_u10sse2, 8, 2>();
} // namespace heftwerk::dsp::detail
