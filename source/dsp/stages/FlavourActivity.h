#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/DspHelpers.h"
#include "dsp/Ramp.h"

#include <array>

namespace heftwerk::dsp
{
/** The smoothed controls the flavours read, rendered by the chunk routine. */
struct SaturationControls
{
    std::array<Ramp, numFlavours> mixes; // 0...1, in the order of the flavour table
    Ramp tapeGate;                       // the tape mix while the tape gate is open, else 0
    Ramp modeHeft, modeHeftier, modeClean;

    Ramp& mix (Flavour f) noexcept { return mixes[indexOf (f)]; }
    const Ramp& mix (Flavour f) const noexcept { return mixes[indexOf (f)]; }
};

/** Counts down the samples a flavour keeps running after its mix reached 0. */
struct ActivityHold
{
    int counter = 0;
    void update (float target, float smoothedEnd, int holdLength, int n) noexcept
    {
        if (target > silentMix || smoothedEnd > silentMix)
            counter = holdLength;
        else
            counter = std::max (0, counter - n);
    }
    bool active() const noexcept { return counter > 0; }
};

/** Which flavours run a chunk: each by its hold rule in the flavour table. */
class FlavourActivity
{
public:
    void prepare (double sampleRate, const ChainSettings& settings) noexcept
    {
        holdLength = std::max (1, (int) std::round (sampleRate * activityHoldSeconds));
        mode = settings.mode;
        holds = {};
        runs = {};
    }

    /** Once per chunk, after the controls were rendered. */
    void update (const ChainSettings& settings, const SaturationControls& c, int n) noexcept
    {
        mode = settings.mode;
        for (const auto& info : flavourTable)
        {
            const auto k = indexOf (info.flavour);
            const float target = settings.mix[k], end = c.mixes[k].getCurrent();
            if (info.hold == HoldRule::whileMixed || mode == Mode::clean)
            {
                holds[k].update (target, end, holdLength, n);
                runs[k] = holds[k].active();
            }
            else
            {
                runs[k] = target > silentMix || end > silentMix;
            }
        }
    }

    /** Whether a flavour's per-sample code runs this chunk. */
    bool isActive (Flavour f) const noexcept { return runs[indexOf (f)]; }
    Mode currentMode() const noexcept { return mode; }

private:
    int holdLength = 1;
    Mode mode = Mode::heft;
    std::array<ActivityHold, numFlavours> holds {};
    std::array<bool, numFlavours> runs {};
};
} // namespace heftwerk::dsp
