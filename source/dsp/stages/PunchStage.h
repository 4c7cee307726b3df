#pragma once

#include "dsp/stages/PeakThenCurve.h"

namespace heftwerk::dsp
{
/** PUNCH: a presence peak at 3.5 kHz, then a tanh of a cubic; at 0 % the
    filter keeps running and the input passes. */
class PunchStage : public PeakThenCurve
{
public:
    void install (const CoeffBundle& bundle) noexcept { installPeak (bundle.punchPresence); }
    void process (const ChannelBlock& block, const Ramp& mix) noexcept;

    /** Its filter's designs: for a request (builder thread), and before the first. */
    static void design (const CoeffRequest& request, CoeffBundle& bundle) noexcept;
    static void startDesigns (double sampleRate, CoeffBundle& bundle) noexcept;
};
} // namespace heftwerk::dsp
