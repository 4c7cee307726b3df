#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/stages/StageSupport.h"

namespace heftwerk::dsp
{
/** FET: a fast compressor into a tanh. In HEFT and HEFTIER its gain follows
    the detector sample by sample; in CLEAN it is a 4:1 compressor whose gain
    is computed every 32 samples, with HEFTIER's share through a DC block. */
class FetStage
{
public:
    void prepare (double sampleRate, const FilterPhases& phases, int maxChunk);

    /** The lanes with sound, in place; `mode` chooses the variant for the chunk. */
    void process (const ChannelBlock& block, Mode mode, const Ramp& mix, const Ramp& heftier, const Ramp& clean) noexcept;

    void resetNonFinite() noexcept;

private:
    /** One lane's envelope over the run: its level (before the logarithm) into `level`. */
    void follow (int lane, const float* x, int n, const Ramp& heftier, float* level) noexcept;
    /** follow() for both lanes of a stereo block side by side. */
    void followPair (const float* left, const float* right, int n, const Ramp& heftier, float* levelLeft, float* levelRight) noexcept;
    /** The curve of one lane from its envelope's level (`level` is overwritten). */
    void compress (float* x, int n, float* level, const Ramp& mix, const Ramp& heftier) noexcept;
    template <bool settled>
    void compressIn (float* x, int n, float* level, const Ramp& mix, const Ramp& heftier) noexcept;
    void compressClean (int lane, float* x, int n, const Ramp& mix, const Ramp& heftier, const Ramp& clean) noexcept;

    struct Lane
    {
        float env = 0.0f;
        // CLEAN: the smoothed gain, the computed gain before and after the
        // current interval, and the samples left in it.
        float cleanGain = 1.0f, cleanPrev = 1.0f, cleanTarget = 1.0f;
        int cleanCountdown = 0;
    };
    struct Filters
    {
        Biquad dcBlock;
    };

    std::array<Lane, 2> lanes {};
    PhasedFilters<Filters> filters;
    const FilterPhases* phases = nullptr;
    float attack = 0, release = 0, cleanAttack = 0, cleanReleaseA = 0, cleanReleaseB = 0, cleanGainStep = 0;
    Memo cleanMemo;
    CurveRuns curve;
    Run rightLevel; // a stereo block's right envelope, while the left lane's curve runs
};
} // namespace heftwerk::dsp
