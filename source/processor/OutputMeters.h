#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace heftwerk
{
/** What the audio thread publishes for the output meter, lock-free: each
    chunk's output peak per channel in dB, a held peak the meter's poll takes
    (so a short transient between two polls shows), and a count of the
    chunks. */
class OutputMeters
{
public:
    /** Levels in dB lie in [floorDb, ceilingDb]: silence, and a
        not-a-number, read as the floor; anything louder than the ceiling, an
        infinite sample too, reads as the ceiling. */
    static constexpr float floorDb = -100.0f;
    static constexpr float ceilingDb = 24.0f;
    static float levelDb (float linearPeak) noexcept;

    OutputMeters() noexcept;

    /** Audio thread, after each chunk of n samples: its peaks (n = 0 reads
        as silence), then one more in the count, also without channels. */
    void publish (const float* peaks, int numChannels, int n) noexcept;

    /** The last chunk's output peak of a channel in dB. */
    float lastPeakDb (int channel) const noexcept { return last[index (channel)].load(); }

    /** The loudest output of a channel since the previous take, in dB; the
        take starts the next measurement (the floor until audio raises it). */
    float takeHeldPeakDb (int channel) noexcept { return held[index (channel)].exchange (floorDb); }

    /** A counter that moves with every processed chunk, after its peaks. */
    uint32_t generation() const noexcept { return chunks.load(); }

private:
    static size_t index (int channel) noexcept { return (size_t) juce::jlimit (0, 1, channel); }

    std::array<std::atomic<float>, 2> last;
    std::array<std::atomic<float>, 2> held;
    std::atomic<uint32_t> chunks { 0 };
};
} // namespace heftwerk
