#pragma once

#include "dsp/stages/FlavourActivity.h"
#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** The tape's gated compression: the detector's gain reduction with some
    of it made up again and a cubic term, blended in by the mode and the tape
    gate. It runs whenever the gate lets anything through, the saturator or
    not. */
class TapeCompression
{
public:
    /** Once per chunk, from the chunk's tape drive (0...1). */
    void setDrive (float drive) noexcept
    {
        maxMakeupDb = makeupDbPerDrive * drive;
        cubic = cubicPerDrive * drive;
    }

    void process (const ChannelBlock& block, const float* reductionDb, const SaturationControls& c) const noexcept
    {
        for (int i = 0; i < block.n; ++i)
        {
            const float gr = reductionDb[i];
            const float g = dbToGain (-gr) * dbToGain (std::min (maxMakeupDb, gr / 2.0f));
            const float blend = blendHeft * c.modeHeft[i] + blendHeftier * c.modeHeftier[i] + blendClean * c.modeClean[i];
            const float gT = c.tapeGate[i];
            for (int lane = 0; lane < block.channels; ++lane)
            {
                float* x = block.lane[(size_t) lane];
                const float in = x[i];
                const float w = in * g;
                x[i] = in + blend * gT * (w - cubic * w * w * w - in);
            }
        }
    }

private:
    static constexpr float makeupDbPerDrive = 2.0f; // the most make-up gain the detector may give back
    static constexpr float cubicPerDrive = 0.07f;
    // How much of the compression each mode blends in.
    static constexpr float blendHeft = 0.4f, blendHeftier = 0.7f, blendClean = 0.23f;

    float maxMakeupDb = 0.0f, cubic = 0.0f;
};
} // namespace heftwerk::dsp
