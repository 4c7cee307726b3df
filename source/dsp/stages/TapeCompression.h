#pragma once

#include "dsp/stages/FlavourActivity.h"
#include "dsp/stages/StageSupport.h"
#include "dsp/stages/TapeLanes.h"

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

    /** Allocates. */
    void prepare (int maxChunk) { prepareRuns (maxChunk, { &gains }); }

    void process (const ChannelBlock& block, const float* reductionDb, const SaturationControls& c) noexcept
    {
        // The gain per sample first (table reads; four at a time on SSE),
        // then the blend over each lane: the same operations per sample as
        // one loop over both.
        float* g = gains.data();
        int i = 0;
#if HEFTWERK_LANE_QUADS
        for (const __m128 mostMakeup = _mm_set1_ps (maxMakeupDb); i + 4 <= block.n; i += 4)
        {
            using tapeLanes::dbToGainQuad;
            const __m128 gr = _mm_loadu_ps (reductionDb + i);
            const __m128 cut = _mm_xor_ps (gr, _mm_set1_ps (-0.0f));
            // std::min (maxMakeupDb, gr / 2): gr / 2 where it is less
            const __m128 makeup = _mm_min_ps (_mm_div_ps (gr, _mm_set1_ps (2.0f)), mostMakeup);
            _mm_storeu_ps (g + i, _mm_mul_ps (dbToGainQuad (cut), dbToGainQuad (makeup)));
        }
#endif
        for (; i < block.n; ++i)
        {
            const float gr = reductionDb[i];
            g[i] = dbToGain (-gr) * dbToGain (std::min (maxMakeupDb, gr / 2.0f));
        }
        if (c.modeHeft.isConstant() && c.modeHeftier.isConstant() && c.modeClean.isConstant() && c.tapeGate.isConstant())
        {
            // With the modes and the gate settled, (blend · gate) is one value for the chunk.
            const float blendGate = blendAt (c, 0) * c.tapeGate[0];
            for (int lane = 0; lane < block.channels; ++lane)
            {
                float* x = block.lane[(size_t) lane];
                for (int i = 0; i < block.n; ++i)
                    x[i] = compressed (x[i], g[i], blendGate);
            }
            return;
        }
        for (int i = 0; i < block.n; ++i)
        {
            const float blendGate = blendAt (c, i) * c.tapeGate[i];
            for (int lane = 0; lane < block.channels; ++lane)
            {
                float* x = block.lane[(size_t) lane];
                x[i] = compressed (x[i], g[i], blendGate);
            }
        }
    }

private:
    static constexpr float makeupDbPerDrive = 2.0f; // the most make-up gain the detector may give back
    static constexpr float cubicPerDrive = 0.07f;
    // How much of the compression each mode blends in.
    static constexpr float blendHeft = 0.4f, blendHeftier = 0.7f, blendClean = 0.23f;

    static float blendAt (const SaturationControls& c, int i) noexcept
    {
        return blendHeft * c.modeHeft[i] + blendHeftier * c.modeHeftier[i] + blendClean * c.modeClean[i];
    }

    /** The sample `in` with the gain g and its cubic term, blended in by blendGate. */
    float compressed (float in, float g, float blendGate) const noexcept
    {
        const float w = in * g;
        return in + blendGate * (w - cubic * w * w * w - in);
    }

    float maxMakeupDb = 0.0f, cubic = 0.0f;
    Run gains;
};
} // namespace heftwerk::dsp
