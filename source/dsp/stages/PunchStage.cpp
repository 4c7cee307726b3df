/*
 * Sets the maths of a peak-then-saturate stage and designs its peak filter. Filter and curve both
 * grow with the punch amount: the curve follows the ramp sample by sample, while the peak's gain
 * changes only when a new bundle is designed and installed.
 */
#include "dsp/stages/PunchStage.h"
#include "dsp/stages/FilterDesign.h"

namespace heftwerk::dsp
{
namespace
{
    constexpr float compensationDb = -2.5f;
    constexpr float drivePerMix = 3.0f;
    constexpr float cube = 0.333f; // j - cube·j³ + square·j²
    constexpr float square = 0.01f;
    constexpr design::Place presence { 3500.0, 0.6f };
    constexpr float presenceDb = 4.0f; // per unit of the block-rate mix
} // namespace

void PunchStage::process (const ChannelBlock& block, const Ramp& mix) noexcept
{
    filterThenShape (
        block, mix, compensationDb,
        [] (auto v, auto p) noexcept {
            // Drive runs from 1 at p = 0 to 4 at p = 1; there v = 0.25 gives j = 1 and an argument
            // of 0.677.
            const auto j = v * (p * drivePerMix + 1.0f);
            return j - j * cube * j * j + j * square * j;
        },
        [] (float* x, const float* peaked, int i, float wet, float p, float m) noexcept {
            // Written as a negation so that a NaN mix counts as not silent.
            if (! (m <= silentMix)) // at 0 the filter keeps running and the input passes
                x[i] = wet + (1.0f - p) * peaked[i];
        });
}

void PunchStage::design (const CoeffRequest& r, CoeffBundle& b) noexcept
{
    // Punch 0.5 gives 2 dB; the clamp holds requests beyond 1 at 4 dB.
    b.punchPresence = design::peakAt (r.sampleRate, presence, dbToGain (presenceDb * stage::clamp01 (r.punch)));
}

void PunchStage::startDesigns (double sr, CoeffBundle& b) noexcept { b.punchPresence = design::peakAt (sr, presence, 1.0f); }
} // namespace heftwerk::dsp
