#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

namespace heftwerk::dsp
{
using Coeffs = juce::dsp::IIR::Coefficients<float>;
using CoeffsPtr = Coeffs::Ptr;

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
    CoeffsPtr punchPresence, tubeBody, tapeHeadBump, tapePreEmphasis, tapeDeEmphasis, tapeHighPass700,
              tapeTopCut, tapeAirShelf, tapeMidPeak, warmthAirCut, warmthSubBump;

    /** Designs every set for the request (allocates; builder thread only). */
    static std::shared_ptr<CoeffBundle> design (const CoeffRequest& request);

    /** The start designs installed by prepare, before the first build arrives. */
    static std::shared_ptr<CoeffBundle> startDesigns (double sampleRate);
};

/** The meeting point of the audio thread and the builder thread: the request
    fields under a spin lock, the pending flag, the wake-up event and the
    published bundle slot. */
class CoeffExchange
{
public:
    CoeffExchange() = default;
    ~CoeffExchange() { clearPublished(); }

    /** Audio thread: stores the request and wakes the builder. Never allocates. */
    void post (const CoeffRequest& request) noexcept;

    /** Builder thread: takes the pending request, if any. */
    bool takePending (CoeffRequest& out) noexcept;

    /** Builder thread: publishes a bundle; a bundle not yet taken is replaced. */
    void publish (std::shared_ptr<CoeffBundle> bundle);

    /** Audio thread: takes the newest published bundle (empty when none). */
    std::shared_ptr<CoeffBundle> takePublished() noexcept;

    void clearPending() noexcept { pending.store (false); }
    bool isPending() const noexcept { return pending.load(); }
    void clearPublished();
    bool hasPublished() const noexcept;

    juce::WaitableEvent& wakeUpEvent() noexcept { return wakeUp; }

private:
    juce::SpinLock lock;
    CoeffRequest request;
    std::atomic<bool> pending { false };
    juce::WaitableEvent wakeUp;
    std::shared_ptr<CoeffBundle> published;
};

} // namespace heftwerk::dsp
