#pragma once

#include "analysis/ChainRender.h"
#include "analysis/LevelSweep.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <functional>
#include <memory>

namespace heftwerk::analysis
{
/** What a curve is measured for: the twenty parameters' plain values and how
    the instance runs the chain. */
struct CurveSettings
{
    std::array<float, numParameters> values {};
    ChainSetup setup;

    /** The processor's live values, rate, layout and quality setting (48 kHz
        stereo before its first prepare). Reads only atomics. */
    static CurveSettings of (const QorHeftwerkAudioProcessor& processor) noexcept;

    dsp::ChainSettings chainSettings() const noexcept { return chainSettingsFrom (values); }
    bool operator== (const CurveSettings& other) const noexcept;
    bool operator!= (const CurveSettings& other) const noexcept { return ! (*this == other); }
};

/** A measured curve: the level curve with the harmonics at every level. */
struct CurveResult
{
    CurveSettings settings;
    std::vector<LevelPoint> curve; // sweepLevels points, -48 ... +12 dBFS
    double renderMs = 0.0;         // the render and the reading, on the analyser's thread
    juce::uint32 request = 0;      // the number of the request it answers
};

/** Renders the sweep through a fresh private chain for the settings and
    reads the curve (nullptr when `keepGoing` said stop). Allocates. */
std::unique_ptr<CurveResult> measureCurve (const CurveSettings& settings, const std::function<bool()>& keepGoing = {});

/** The editor's live level curve: watches the processor's settings and has
    the curve measured again, on a thread of its own, whenever they change.

    Every pollMs the message thread compares the processor's settings with
    those of the last request (twenty-odd atomic loads, nothing else); a
    difference becomes the newest request and wakes the thread. At rest
    (nothing changed or rendered for a quarter of a second) it looks every
    restingPollMs instead. The thread
    renders the newest request through a private chain (measureCurve) and
    publishes the result; requests that came in meanwhile are not queued:
    only the newest is rendered next, so while a knob turns the curve
    follows at the render's pace and ends on the knob's last value. The
    result reaches the message thread at its next poll, which calls
    onResult. With nothing changing the thread sleeps.

    Nothing here touches the processing thread's state: the parameters and
    the processor's rate, layout and quality setting are read as atomics;
    the request and the result pass under a lock that only the message
    thread and the analyser's thread take. */
class CurveAnalyser : private juce::Thread,
                      private juce::Timer
{
public:
    static constexpr int pollMs = 10;
    /** With nothing changing and nothing rendering for restAfterPolls polls
        in a row, the watch slows to this (a change is then seen within it). */
    static constexpr int restingPollMs = 40;
    static constexpr int restAfterPolls = 25;

    /** With `ownWatch` false the analyser has no timer of its own: its
        owner calls poll() (the editor's curve view does, from the one timer
        it runs anyway). */
    explicit CurveAnalyser (QorHeftwerkAudioProcessor& processor, bool ownWatch = true);
    ~CurveAnalyser() override;

    /** Message thread: requests a curve when the settings changed, hands
        over a finished one (then calls onResult). The timer calls it; tests
        may call it directly. */
    void poll();

    /** Message thread: whether nothing changed or rendered for the last
        restAfterPolls polls (a watch may then look less often). */
    bool atRest() const noexcept { return quietPolls > restAfterPolls; }

    /** Message thread: the newest result handed over (nullptr before the first). */
    std::shared_ptr<const CurveResult> latest() const noexcept { return shown; }

    /** Called on the message thread after a new result was handed over. */
    std::function<void()> onResult;

    /** Curves rendered so far (any thread). */
    int rendersDone() const noexcept { return renders.load(); }
    /** Requests made so far (message thread). */
    juce::uint32 requestsMade() const noexcept { return requested; }

private:
    void run() override;
    void timerCallback() override { poll(); }

    QorHeftwerkAudioProcessor& processor;

    // Message thread.
    CurveSettings lastAsked;
    juce::uint32 requested = 0, handedOver = 0;
    int quietPolls = 0;
    std::shared_ptr<const CurveResult> shown;

    // Between the message thread and the analyser's thread.
    juce::CriticalSection handoff;
    CurveSettings wanted;                      // under handoff
    juce::uint32 wantedNumber = 0;             // under handoff
    std::shared_ptr<const CurveResult> finished; // under handoff
    std::atomic<juce::uint32> finishedNumber { 0 };
    std::atomic<int> renders { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveAnalyser)
};
} // namespace heftwerk::analysis
