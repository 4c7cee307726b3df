#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** TUBE: a body peak at 1.5 kHz, then a tanh driven by the tapered mix. */
class TubeStage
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
        Biquad body;
    };
    PhasedFilters<Filters> filters;
    const FilterPhases* phases = nullptr;
    Memo memo;
    CurveRuns curve;
    std::array<Run, 2> filtered;
};
} // namespace heftwerk::dsp
