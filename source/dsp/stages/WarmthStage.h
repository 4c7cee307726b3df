#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** WARMTH: an air cut at 12 kHz, a tanh of a cubic, a sub bump at 35 Hz;
    CLEAN takes 30 % of its amount away. */
class WarmthStage
{
public:
    void prepare (const FilterPhases& phases, int maxChunk);
    void install (const CoeffBundle& bundle) noexcept;
    void process (const ChannelBlock& block, const Ramp& mix, const Ramp& clean) noexcept;
    void resetNonFinite() noexcept;

    /** Its amount for its mix (0...1) and the CLEAN indicator (0...1). */
    static constexpr float cleanCut = 0.3f;
    static float amount (float mix, float clean) noexcept { return (1.0f - cleanCut * clean) * mix; }

    /** Its filters' designs: for a request (builder thread), and before the first. */
    static void design (const CoeffRequest& request, CoeffBundle& bundle) noexcept;
    static void startDesigns (double sampleRate, CoeffBundle& bundle) noexcept;

private:
    template <bool settled>
    void processIn (const ChannelBlock& block, const Ramp& mix, const Ramp& clean) noexcept;

    struct Filters
    {
        Biquad airCut, subBump;
    };
    PhasedFilters<Filters> filters;
    const FilterPhases* phases = nullptr;
    Memo memo;
    CurveRuns curve;
    std::array<Run, 2> filtered; // the air cut's output
    Run gains;                   // the compensation per sample while the mix ramps
};
} // namespace heftwerk::dsp
