// Built for 64-bit ARM, where Advanced SIMD is always there.
#include "dsp/VectorLanes.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels advsimdKernels = kernelsOf<Sleef_cinz_tanhf4_u10advsimdnofma, Sleef_cinz_tand2_u10advsimdnofma,
                                               Sleef_cinz_log10f4_u10advsimdnofma, Sleef_cinz_exp10f4_u10advsimdnofma, 8, 2>();
} // namespace heftwerk::dsp::detail
