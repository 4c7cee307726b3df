#pragma once

#include <array>
#include <atomic>
#include <type_traits>

namespace heftwerk::dsp
{
/** Hands a plain value from one writing thread to one reading thread without
    locks, waiting or allocation. Three buffers: the writer fills the one it
    holds and swaps it with the spare one; the reader swaps the spare one in
    when it holds something newer than the reader's own. Each side touches
    only the buffer it holds, so a read always returns one whole published
    value, never a mix of two, and neither side ever waits for the other. */
template <typename T>
class TripleBuffer
{
public:
    static_assert (std::is_trivially_copyable_v<T>, "copied on the audio thread: no allocation, no locks");

    /** Writer side: makes `value` the newest published value. */
    void publish (const T& value) noexcept
    {
        buffers[(size_t) back] = value;
        back = spare.exchange (back | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    /** Reader side: the newest published value (a default T before the
        first publication). */
    T read() noexcept
    {
        if ((spare.load (std::memory_order_relaxed) & freshBit) != 0)
            front = spare.exchange (front, std::memory_order_acq_rel) & indexMask;
        return buffers[(size_t) front];
    }

private:
    static constexpr int indexMask = 3, freshBit = 4;

    std::array<T, 3> buffers {};
    std::atomic<int> spare { 1 }; // index of the spare buffer, plus freshBit when it was published last
    int back = 0;                 // the writer's buffer
    int front = 2;                // the reader's buffer
};
} // namespace heftwerk::dsp
