#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** PUNCH: a presence peak at 3.5 kHz, then a tanh of a cubic. */
class PunchStage
{
public:
    void prepare (const FilterPhases& phases, int maxChunk);
    void install (const CoeffBundle& bundle) noexcept;
    void process (const ChannelBlock& block, const Ramp& mix) noexcept;
    void resetNonFinite() noexcept;

    /** Its filter's designs: for a request (builder thread), and before the first. */
    static void design (const CoeffRequest& request, CoeffBundle& bundle) noexcept;
    static void startDesigns (double sampleRate, CoeffBundle& bundle) noexcept;

private:
    struct Filters
    {
        Biquad presence;
    };
    PhasedFilters<Filters> filters;
    const FilterPhases* phases = nullptr;
    Memo memo;
    CurveRuns curve;
    std::array<Run, 2> filtered;
};
} // namespace heftwerk::dsp
