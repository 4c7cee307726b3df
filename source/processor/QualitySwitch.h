#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

class QorHeftwerkAudioProcessor;

namespace heftwerk
{
/** Carries out a change of the quality setting while audio runs. On the
    message thread (a timer): the output fades out; the processing thread is
    parked (it plays silence and leaves the chain alone) and processing
    suspended while the chain is prepared for the new factor and the host is
    told the new latency; then the output stays muted until the resampler has
    filled and fades in again. On the audio thread: the busy mark, the park
    and the fade of each block.

    The park is a handshake without locks: the processing thread marks
    itself busy and then looks for the request, the message thread requests
    and then looks for the mark, both sequentially consistent, so once it
    sees no mark no block touches the chain until the request ends. It keeps
    the chain safe where suspending cannot: JUCE's LV2 wrapper, while
    suspended, hands the host the block's input instead of silence (an
    unprocessed burst between two fades), so under LV2 the park alone stops
    processing. */
class QualitySwitch : private juce::Timer,
                      private juce::AudioProcessorParameter::Listener
{
public:
    explicit QualitySwitch (QorHeftwerkAudioProcessor& processor);
    ~QualitySwitch() override;

    /** True while a change is being carried out. */
    bool isPending() const noexcept { return fading; }

    // The audio thread's side.
    /** Marks a block busy for as long as it lives. */
    class BusyBlock
    {
    public:
        explicit BusyBlock (QualitySwitch& s) noexcept : busy (s.audioBusy) { busy.store (true); }
        ~BusyBlock() { busy.store (false); }
        BusyBlock (const BusyBlock&) = delete;
        BusyBlock& operator= (const BusyBlock&) = delete;

    private:
        std::atomic<bool>& busy;
    };
    /** Whether the block plays silence (look after marking it busy). */
    bool isParked() const noexcept { return parkRequested.load(); }
    void noteBlockLength (int samples) noexcept { lastBlockSamples.store (samples, std::memory_order_relaxed); }
    /** The output's fade around a change, over the block's first nc channels. */
    void applyFade (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, double sampleRate) noexcept;

    // Under the processor's configure lock.
    /** After the chain was prepared for a factor: a change while audio runs
        starts muted until the chain holds the new signal, then fades in; a
        prepare by the host starts at once. */
    void restart (bool whilePlaying, double sampleRate) noexcept;
    /** A prepare by the host takes the setting as it is. */
    void cancelRequests() noexcept
    {
        fadeOutRequested.store (false);
        parkRequested.store (false);
    }

    /** The timer's pace while a change is carried out, and at rest. */
    static constexpr int busyTickMs = 10, restingTickMs = 200;

private:
    void timerCallback() override;
    void tick();
    // A change of the setting made on the message thread (the window's HQ
    // switch) is taken up at the next quick tick, not the next resting one.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    juce::AudioProcessorParameter* setting = nullptr;

    QorHeftwerkAudioProcessor& processor;
    int unpreparedFactor = 1;
    int settledFactor = 0; // the setting seen at the last tick
    bool fading = false;
    juce::uint32 fadeStarted = 0, lastProgress = 0, blocksSeen = 0;

    std::atomic<bool> fadeOutRequested { false }, fadedOut { false };
    std::atomic<bool> parkRequested { false }, audioBusy { false };
    std::atomic<int> lastBlockSamples { 0 };
    float gain = 1.0f;     // audio thread: 0 while muted
    int settleSamples = 0; // audio thread: muted samples left before the fade-in
};
} // namespace heftwerk
