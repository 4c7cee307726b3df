#pragma once

#include "dsp/AntiAliasedShaper.h"
#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** HEFT: the input clipped to ±1, driven, through a tanh of a fifth-order
    polynomial. With interleaved filters (oversampled) the curve runs with
    antiderivative anti-aliasing: its clip keeps harmonics too strong to fold
    back harmlessly even at 4x. */
class HeftStage
{
public:
    void prepare (const FilterPhases& phases, int maxChunk);
    void process (const ChannelBlock& block, const Ramp& mix) noexcept;
    /** Once per chunk: the anti-aliased curve starts afresh when it runs
        again (its memory of the last sample would be from before the pause). */
    void updateActivity (bool runs) noexcept;
    void resetNonFinite() noexcept;

private:
    void shape (float* x, int n, const Ramp& mix) noexcept;
    void shapeAntiAliased (int lane, float* x, int n, const Ramp& mix) noexcept;
    template <bool settled>
    void shapeAntiAliasedIn (int lane, float* x, int n, const Ramp& mix) noexcept;
    void memoFor (float mix) noexcept;

    const FilterPhases* phases = nullptr;
    AntiAliasedShaper shaper;
    std::array<AntiAliasedShaper::State, 2> states {};
    Memo memo;
    CurveRuns curve;
    // The anti-aliased curve's run: its input, its output, its working space.
    std::vector<double> driven, shaped, shaperWork;
};
} // namespace heftwerk::dsp
