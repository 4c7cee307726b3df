/*
 * Turns the processor's settings into a measured level curve without holding up the message
 * thread. poll() snapshots the settings, numbers each change as a request and wakes run(), which
 * measures the newest request and publishes the result with that request's number. Comparing these
 * numbers tells the thread whether there is work and poll() whether there is a result to hand
 * over.
 */
#include "analysis/CurveAnalyser.h"

namespace heftwerk::analysis
{
CurveSettings CurveSettings::of (const QorHeftwerkAudioProcessor& p) noexcept
{
    // A parameter without a raw value stays 0. The block size and drift seed keep their defaults,
    // so two snapshots never differ by them.
    CurveSettings s;
    for (const auto& spec : parameterTable)
        if (auto* raw = p.rawParameter (spec.id))
            s.values[(size_t) spec.key] = raw->load (std::memory_order_relaxed);
    const double rate = p.getPreparedRate();
    const int channels = p.getPreparedChannels();
    s.setup.sampleRate = rate > 0.0 ? rate : 48000.0;
    s.setup.channels = channels > 0 ? channels : 2;
    s.setup.factor = p.getRequestedOversampling();
    s.setup.v3Enabled = p.isV3Enabled();
    s.setup.v3Amount = p.getV3Amount();
    return s;
}

bool CurveSettings::operator== (const CurveSettings& o) const noexcept
{
    // Bit for bit: a value that moved at all is a new setting.
    return std::memcmp (values.data(), o.values.data(), sizeof (float) * values.size()) == 0
           && setup.sampleRate == o.setup.sampleRate && setup.channels == o.setup.channels && setup.factor == o.setup.factor
           && setup.block == o.setup.block && setup.v3Enabled == o.setup.v3Enabled && setup.v3Amount == o.setup.v3Amount
           && setup.driftSeed == o.setup.driftSeed;
}

std::unique_ptr<CurveResult> measureCurve (const CurveSettings& settings, const std::function<bool()>& keepGoing)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto layout = SweepLayout::at (settings.setup.sampleRate);
    juce::AudioBuffer<float> audio (juce::jlimit (1, 2, settings.setup.channels), layout.totalSamples());
    writeSweep (audio, layout);
    if (! renderThroughChain (audio, settings.chainSettings(), settings.setup, keepGoing))
        return nullptr;
    auto result = std::make_unique<CurveResult>();
    result->settings = settings;
    result->curve = readSweep (audio, layout);
    result->renderMs = juce::Time::getMillisecondCounterHiRes() - started;
    return result;
}

CurveAnalyser::CurveAnalyser (QorHeftwerkAudioProcessor& p, bool ownWatch)
    : juce::Thread ("HeftwerkCurve"), processor (p)
{
    // The thread may run before the first request exists: it then finds number 0, equal to its own
    // count, and sleeps until poll() notifies it.
    startThread (juce::Thread::Priority::low);
    poll();
    if (ownWatch)
        startTimer (pollMs);
}

CurveAnalyser::~CurveAnalyser()
{
    stopTimer();
    // The exit flag goes up before the wake, so a sleeping thread sees it when it tests its loop
    // condition.
    signalThreadShouldExit();
    notify();
    stopThread (4000); // a render in progress stops at its next block
}

void CurveAnalyser::poll()
{
    const auto now = CurveSettings::of (processor);
    // The first poll always makes a request, even if the settings equal a default CurveSettings.
    const bool changed = requested == 0 || now != lastAsked;
    if (changed)
    {
        lastAsked = now;
        {
            const juce::ScopedLock sl (handoff);
            wanted = now;
            wantedNumber = ++requested;
        }
        notify();
    }

    if (const auto number = finishedNumber.load(); number != handedOver)
    {
        {
            // The thread may replace the result after the number was read: with 4 read and 5 just
            // stored, 5 is shown now and handed over again at the next poll, so none is missed.
            const juce::ScopedLock sl (handoff);
            shown = finished;
        }
        // Set before the callback, so that a poll() made from inside onResult does not deliver the
        // same result again.
        handedOver = number;
        if (onResult)
            onResult();
    }
    // Quick while anything moves, slower at rest.
    const bool busy = changed || finishedNumber.load() != requested;
    quietPolls = busy ? 0 : quietPolls + 1;
    const int interval = quietPolls > restAfterPolls ? restingPollMs : pollMs;
    // A stopped timer stays stopped, which leaves an analyser polled by its owner without one.
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

void CurveAnalyser::run()
{
    juce::uint32 done = 0;
    while (! threadShouldExit())
    {
        CurveSettings settings;
        juce::uint32 number = 0;
        {
            const juce::ScopedLock sl (handoff);
            settings = wanted;
            number = wantedNumber;
        }
        if (number == done)
        {
            // A notify that comes between the number check and this wait stays signalled, so the
            // wait returns at once and the request is not lost.
            wait (-1);
            continue;
        }
        auto result = measureCurve (settings, [this] { return ! threadShouldExit(); });
        if (result == nullptr)
            break;
        result->request = number;
        {
            const juce::ScopedLock sl (handoff);
            finished = std::move (result);
        }
        // Stored only after the result is in place: whoever sees this number finds that result or
        // a newer one.
        finishedNumber.store (number);
        renders.fetch_add (1);
        done = number;
    }
}
} // namespace heftwerk::analysis
