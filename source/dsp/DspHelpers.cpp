/*
 * Fills the gain table once; entry 6000 is 0 dB, gain 1.
 */
#include "dsp/DspHelpers.h"

namespace heftwerk::dsp
{
DbTable::DbTable() noexcept
{
    for (int i = 0; i < size; ++i)
        values[i] = (float) maths::exp10 ((-60.0 + 0.01 * i) / 20.0);
}

const DbTable dbTableInstance;
} // namespace heftwerk::dsp
