#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace heftwerk::dsp
{
/** The Q of a second-order Butterworth section (1/√2, to three places). */
constexpr float butterworthQ = 0.707f;

/** One normalised second-order section (a0 = 1): plain values, so that sets
    can be copied between threads and designed without allocating. */
struct BiquadCoeffs
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    /** From a raw design {b0, b1, b2, a0, a1, a2}, normalised so that a0 = 1. */
    static BiquadCoeffs fromRaw (const std::array<float, 6>& raw) noexcept
    {
        const float a0 = raw[3];
        const float a0Inv = ! juce::approximatelyEqual (a0, 0.0f) ? 1.0f / a0 : 0.0f;
        return { raw[0] * a0Inv, raw[1] * a0Inv, raw[2] * a0Inv, raw[4] * a0Inv, raw[5] * a0Inv };
    }

    // The designs of Robert Bristow-Johnson's "Cookbook formulae for audio EQ
    // biquad filter coefficients" (no allocation), from a linear gain.
    static BiquadCoeffs highPass (double sr, float hz, float q) noexcept;
    static BiquadCoeffs peak (double sr, float hz, float q, float gain) noexcept;
    static BiquadCoeffs lowShelf (double sr, float hz, float q, float gain) noexcept;
    static BiquadCoeffs highShelf (double sr, float hz, float q, float gain) noexcept;
};

/** What the mix-dependent flavour filters are designed from. */
struct CoeffRequest
{
    double sampleRate = 0.0;
    float tapeCurve = 0.0f;
    float tape = 0.0f;
    float tube = 0.0f;
    float punch = 0.0f;
    float warmthEff = 0.0f;

    /** True when a new design is worth posting: the rate moved by more than
        1e-6 or a value by more than 0.001 (NaN on one side only also counts). */
    bool differsFrom (const CoeffRequest& other) const noexcept;
};

/** One immutable set of the eleven flavour filter designs. */
struct CoeffBundle
{
    BiquadCoeffs punchPresence, tubeBody, tapeHeadBump, tapePreEmphasis, tapeDeEmphasis, tapeHighPass700,
        tapeTopCut, tapeAirShelf, tapeMidPeak, warmthAirCut, warmthSubBump;

    /** Designs every set for the request (allocates; builder thread only). */
    static std::unique_ptr<CoeffBundle> design (const CoeffRequest& request);

    /** The start designs installed by prepare, before the first build arrives. */
    static CoeffBundle startDesigns (double sampleRate) noexcept;

private:
    friend class CoeffExchange;
    CoeffBundle* nextRetired = nullptr; // link in the exchange's list of bundles to free
};

/** The meeting point of the audio thread and the builder thread, lock-free on
    both sides:
    - requests: the audio thread writes the fields under a sequence counter
      (it never waits), the builder reads them again if a write overlapped;
    - wake-up: a counter the audio thread bumps and notifies (a futex wake on
      Linux, no mutex), which the builder waits on;
    - bundles: the builder publishes by an atomic pointer exchange; the audio
      thread takes the pointer, copies the sets and pushes the bundle onto a
      lock-free list of retired bundles, which the builder frees. */
class CoeffExchange
{
public:
    CoeffExchange() = default;
    ~CoeffExchange();
    CoeffExchange (const CoeffExchange&) = delete;
    CoeffExchange& operator= (const CoeffExchange&) = delete;

    /** Audio thread: stores the request and wakes the builder. No lock, no allocation. */
    void post (const CoeffRequest& request) noexcept;

    /** Builder thread: takes the pending request, if any. */
    bool takePending (CoeffRequest& out) noexcept;

    /** Builder thread: publishes a bundle; a bundle not yet taken is freed
        here, and so are the bundles the audio thread retired. */
    void publish (std::unique_ptr<CoeffBundle> bundle);

    /** Audio thread: takes the newest published bundle (nullptr when none).
        Hand it back with retire() once its sets are copied. */
    const CoeffBundle* takePublished() noexcept;

    /** Audio thread: gives a taken bundle back for the builder to free. */
    void retire (const CoeffBundle* bundle) noexcept;

    /** Builder thread: frees the retired bundles. */
    void freeRetired() noexcept;

    /** Builder thread: waits until the audio thread posts or wake() is called
        (returns at once when that happened since the last wait). */
    void waitForWork() noexcept;

    /** Any thread: ends a waitForWork (for shutting the builder down). */
    void wake() noexcept;

    void clearPending() noexcept { pending.store (false); }
    bool isPending() const noexcept { return pending.load(); }
    void clearPublished() noexcept;
    bool hasPublished() const noexcept { return published.load() != nullptr; }

private:
    // The request, written field by field under the sequence counter (odd
    // while a write is in progress).
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<double> reqRate { 0.0 };
    std::array<std::atomic<float>, 5> reqValues {};
    std::atomic<bool> pending { false };

    std::atomic<uint32_t> wakeCount { 0 };
    uint32_t wakeSeen = 0; // builder side

    std::atomic<CoeffBundle*> published { nullptr };
    std::atomic<CoeffBundle*> retired { nullptr };
};

} // namespace heftwerk::dsp
