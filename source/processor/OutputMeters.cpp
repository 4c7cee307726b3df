#include "processor/OutputMeters.h"
#include "dsp/Maths.h"

namespace heftwerk
{
static_assert (std::atomic<float>::is_always_lock_free, "the audio thread publishes the meter levels without locks");

OutputMeters::OutputMeters() noexcept
{
    for (auto& peak : last)
        peak.store (floorDb);
    for (auto& peak : held)
        peak.store (floorDb);
}

float OutputMeters::levelDb (float p) noexcept
{
    if (std::isnan (p) || p <= 1.0e-12f)
        return floorDb;
    if (std::isinf (p))
        return ceilingDb;
    return std::min (ceilingDb, 20.0f * dsp::maths::log10 (p));
}

void OutputMeters::publish (const float* peaks, int nc, int n) noexcept
{
    for (int ch = 0; ch < nc; ++ch)
    {
        const float db = levelDb (n > 0 ? peaks[ch] : 0.0f);
        last[(size_t) ch].store (db);

        // Raise the held peak unless the meter's take came in between: then
        // the next try raises what the take left.
        auto& h = held[(size_t) ch];
        float before = h.load();
        while (db > before && ! h.compare_exchange_weak (before, db))
        {
        }
    }
    chunks.fetch_add (1);
}
} // namespace heftwerk
