#pragma once

#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** The tape's filters, per lane and filter phase: the pre-emphasis before
    its saturator, the 700 Hz high pass whose cube the saturator takes off,
    the chain after it (de-emphasis, air, mid, top cut, head bump), the low
    bump blended in by the mix, and the top-end loss low pass's state. */
struct TapeFilters
{
    struct Lane
    {
        Biquad pre, highPass700, de, air, mid, top, head, lowBump;
        float topLossLp = 0.0f;
    };

    /** The chain after the saturator, both lanes side by side: taken from
        the lanes' sections, given back with storeTo(). */
    struct Chain
    {
        BiquadPair de, air, mid, top, head, lowBump;

        Chain (const Lane& l, const Lane& r) noexcept
            : de (l.de, r.de), air (l.air, r.air), mid (l.mid, r.mid), top (l.top, r.top), head (l.head, r.head),
              lowBump (l.lowBump, r.lowBump)
        {
        }
        /** The chain into the low bump's input. */
        FloatLanes process (FloatLanes u) noexcept { return head.process (top.process (mid.process (air.process (de.process (u))))); }
        void storeTo (Lane& l, Lane& r) const noexcept
        {
            de.storeTo (l.de, r.de);
            air.storeTo (l.air, r.air);
            mid.storeTo (l.mid, r.mid);
            top.storeTo (l.top, r.top);
            head.storeTo (l.head, r.head);
            lowBump.storeTo (l.lowBump, r.lowBump);
        }
    };

    /** `designRate`: the rate the filters are designed for. */
    void prepare (double designRate, int phases);
    void install (const CoeffBundle& bundle) noexcept;
    void resetNonFinite() noexcept;

    /** The designs that follow the tape controls: for a request (builder
        thread), and before the first. */
    static void design (const CoeffRequest& request, CoeffBundle& bundle) noexcept;
    static void startDesigns (double sampleRate, CoeffBundle& bundle) noexcept;

    PhasedFilters<Lane> lanes;
};
} // namespace heftwerk::dsp
