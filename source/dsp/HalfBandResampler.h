#pragma once

#include <array>
#include <vector>

namespace heftwerk::dsp
{
/** Oversampling by 2, 4 or 8 for the chain at HQ and in the print: a cascade
    of linear-phase half-band FIR stages, each running its two polyphase
    branches only (the zero taps of a half-band filter are never multiplied).

    The filters are Kaiser-windowed half-band sinc filters designed here (see
    HalfBandResampler.cpp for the derivation). The first stage, next to the
    host rate, is long and steep; the later ones only have to keep their
    images and aliases away from what the first stage passes, so they are
    short.

    A stage works on a whole block at once: each filter's line holds its
    last inputs followed by the block's, and every output is the sum over
    the symmetric tap pairs, t[i] (older + newer), taken in the order of i.
    The compiler runs many outputs side by side in a vector, but each one's
    arithmetic is the same whatever the vector's width, so the same input
    gives the same bits on every instruction set and for any split into
    blocks.

    The pair's latency is a whole number of host samples: a short delay at
    the top rate rounds it up. Allocation happens in prepare only. */
class HalfBandResampler
{
public:
    static constexpr int maxStages = 3; // 8x

    /** Sets up for `factor` (1, 2, 4 or 8), up to 2 channels and host
        chunks of up to maxHostChunk samples; clears every state. */
    void prepare (int factor, int numChannels, int maxHostChunk);

    int getFactor() const noexcept { return 1 << numStages; }

    /** The delay of the way up and down together, in host samples. */
    int getLatency() const noexcept { return latency; }
    /** The same for a factor, without preparing anything. */
    static int latencyFor (int factor) noexcept;

    /** Clears every filter's history (as after prepare). */
    void reset() noexcept;

    /** Resamples n ≤ maxHostChunk host samples of each channel up into the
        top-rate buffers and returns them (n · factor samples each); the
        caller processes them in place before down. */
    std::array<float*, 2> up (const float* const* in, int numChannels, int n) noexcept;

    /** Resamples the top-rate buffers (after the chunk's up) back down into
        n host samples of each channel. */
    void down (float* const* out, int numChannels, int n) noexcept;

    /** The taps of one polyphase branch of stage s (0 = next to the host
        rate), gain included: they sum to 1. For tests and the notes. */
    static const std::vector<float>& branchTaps (int stage);

private:
    /** One filter's input: its last `keep` inputs, then the block's. */
    struct Line
    {
        std::vector<float> values;
        int keep = 0;
        void prepare (int history, int maxBlock);
        void clear() noexcept;
        /** Where the block's inputs go (after the kept ones). */
        float* block() noexcept { return values.data() + keep; }
        /** After a block of n: keeps its last inputs for the next one. */
        void advance (int n) noexcept;
    };

    struct StageState
    {
        Line up, downOdd, downEven;
    };

    struct Stage
    {
        const std::vector<float>* taps = nullptr; // the branch, gain 1 (up)
        std::vector<float> halfTaps;              // its first half halved (down)
        int pairs = 0;                            // half the branch length
        std::array<StageState, 2> channels;
    };

    void upStage (int s, const float* in, float* out, int ch, int n) noexcept;
    void downStage (int s, const float* in, float* out, int ch, int n) noexcept;

    std::array<Stage, maxStages> stages;
    int numStages = 0, channels = 0, maxChunk = 0, latency = 0;

    // buffers[s][ch]: rate 2^(s+1), the output of stage s on the way up and
    // its input on the way down.
    std::array<std::array<std::vector<float>, 2>, maxStages> buffers;

    // The top-rate delay that rounds the latency to whole host samples.
    std::array<Line, 2> padDelay;
    int pad = 0;
    std::vector<float> sums; // one block's odd outputs
};
} // namespace heftwerk::dsp
