// Built with AVX2 (and without FMA contraction); called only after the
// processor was found to have it.
#include "dsp/VectorMath.h"

#if defined(__x86_64__) || defined(_M_X64)
 #include "dsp/LogExpKernel.h"
 #include "dsp/TanKernel.h"
 #include "dsp/TanhKernel.h"

 #include <cstring>

namespace heftwerk::dsp::detail
{
void tanhInPlaceAvx2 (float* x, int n) noexcept
{
    TanhLanes<8>::tanhInPlace (x, n);
}

// Goes through x in groups of four, loaded and stored with memcpy so x needs no vector alignment.
// With n = 7, one full pass takes elements 0 to 3 and the tail takes 4 to 6.
void tanInPlaceAvx2 (double* x, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        TanLanes::D v;
        std::memcpy (&v, x + i, sizeof (v));
        v = TanLanes::tan (v);
        std::memcpy (x + i, &v, sizeof (v));
    }
    if (i < n)
    {
        // The tail is padded with zeros to a full vector, and n - i results are copied back, so
        // nothing past x + n is read or written.
        double lanes[4] = {};
        std::memcpy (lanes, x + i, sizeof (double) * (size_t) (n - i));
        TanLanes::D v;
        std::memcpy (&v, lanes, sizeof (v));
        v = TanLanes::tan (v);
        std::memcpy (lanes, &v, sizeof (v));
        std::memcpy (x + i, lanes, sizeof (double) * (size_t) (n - i));
    }
}

void log10InPlaceAvx2 (float* x, int n) noexcept
{
    LogExpLanes::log10InPlace (x, n);
}

void exp10InPlaceAvx2 (float* x, int n) noexcept
{
    LogExpLanes::exp10InPlace (x, n);
}
} // namespace heftwerk::dsp::detail
#endif
