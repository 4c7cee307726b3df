#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** The tape's level detector: the mono sum high-passed at 90 Hz, an envelope
    whose release slows from fast to slow as the gain reduction grows from 1
    to 6 dB, and the reduction above a threshold that falls with the mix. */
class TapeDetector
{
public:
    void prepare (double sampleRate, const FilterPhases& phases, int maxChunk);

    /** The envelope over the chunk (it runs every chunk, whether or not the
        gate lets its gain through). */
    void follow (const ChannelBlock& block, const Ramp& tapeMix) noexcept;

    /** The gain reduction in dB for each sample of the chunk last followed. */
    const float* reduction (const Ramp& tapeMix, int n) noexcept;

    /** The tape detector's threshold in dB at the tape mix m (0...1). */
    static float thresholdDb (float m) noexcept;

    void resetNonFinite() noexcept;

private:
    void filterMonoSum (const ChannelBlock& block) noexcept;

    const FilterPhases* phases = nullptr;
    std::vector<Biquad> highPass; // one per filter phase
    float attack = 0, releaseFast = 0, releaseSlow = 0;
    float env = 0.0f, reductionBefore = 0.0f; // the last sample's envelope and reduction (dB)

    // Per chunk: envelopes under this reduce nothing (0 while the mix moves),
    // and whether any envelope of the chunk was at or above it.
    float quietEnvelope = 0.0f;
    bool anyReduction = false;
    int slowingsBefore = 0; // the last chunk's releases worked out through the logarithm
    Run detected, envelope, reductionDb;
};
} // namespace heftwerk::dsp
