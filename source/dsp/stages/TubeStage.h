#pragma once

#include "dsp/stages/PeakThenCurve.h"

namespace heftwerk::dsp
{
/** TUBE: a body peak at 1.5 kHz, then a tanh driven by the tapered mix. */
class TubeStage : public PeakThenCurve
{
public:
    void install (const CoeffBundle& bundle) noexcept { installPeak (bundle.tubeBody); }
    void process (const ChannelBlock& block, const Ramp& mix) noexcept;

    /** Its filter's designs: for a request (builder thread), and before the first. */
    static void design (const CoeffRequest& request, CoeffBundle& bundle) noexcept;
    static void startDesigns (double sampleRate, CoeffBundle& bundle) noexcept;
};
} // namespace heftwerk::dsp
