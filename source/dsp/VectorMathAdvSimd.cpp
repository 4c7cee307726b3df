// Built for 64-bit ARM, where Advanced SIMD is always there.
#include "dsp/VectorLanes.h"
#include "dsp/VectorMath.h"

#include <sleef.h>

namespace heftwerk::dsp::detail
{
const VectorKernels advsimdKernels {
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_tanhf4_u10advsimdnofma, 0.0f); },
    [] (double* x, int n) noexcept { inLanes (x, n, Sleef_cinz_tand2_u10advsimdnofma, 0.0); },
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_log10f4_u10advsimdnofma, 1.0f); },
    [] (float* x, int n) noexcept { inLanes (x, n, Sleef_cinz_exp10f4_u10advsimdnofma, 0.0f); },
};
} // namespace heftwerk::dsp::detail
