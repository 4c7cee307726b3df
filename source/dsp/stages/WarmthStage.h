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
    /** process() in a host: both lanes through each filter's loop side by side. */
    template <bool settled>
    void processAtHostRate (const ChannelBlock& block, const Ramp& mix, const Ramp& clean) noexcept;
    /** Writes the sub bump filter's input to bumpIn (x itself where WARMTH is
        silent: the filter keeps running and x passes). */
    void shape (const float* x, const float* filtered, float* bumpIn, int n, const Ramp& mix, const Ramp& clean) noexcept;
    static bool sounds (const Ramp& mix, const Ramp& clean, int i) noexcept { return amount (mix[i], clean[i]) > silentMix; }

    struct Filters
    {
        Biquad airCut, subBump;
    };
    PhasedFilters<Filters> filters;
    const FilterPhases* phases = nullptr;
    Memo memo;
    CurveRuns curve;
    std::array<Run, 2> filtered, bumpIn;
};
} // namespace heftwerk::dsp
