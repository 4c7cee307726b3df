#pragma once

#include "dsp/stages/StageSupport.h"

#include <cstdint>

namespace heftwerk::dsp
{
/** The hidden V3 output stage: the drift tables' slow wobble through a tanh
    stage, per lane, at `amount` (0...5). */
class V3Stage
{
public:
    void prepare (const FilterPhases& phases, int maxChunk);
    void process (const ChannelBlock& block, float amount) noexcept;

private:
    void processLane (int lane, float* x, int n, float amount) noexcept;

    const FilterPhases* phases = nullptr;
    // The wobble's phases, one per lane; prepare keeps them.
    std::array<uint32_t, 2> wobblePhase { 0x13579BDFu, 0x2468ACE0u };
    CurveRuns curve;
};
} // namespace heftwerk::dsp
