#include "processor/QualitySwitch.h"
#include "processor/PluginProcessor.h"

#include <optional>

namespace heftwerk
{
namespace
{
    constexpr double fadeSeconds = 0.03;   // each way, as long as the bypass cross-fade
    constexpr double settleSeconds = 0.05; // muted after a change, longer than any resampler's latency
    constexpr int fadeWaitMs = 250;        // a fade-out the audio thread does not run (no playback)
} // namespace

QualitySwitch::QualitySwitch (QorHeftwerkAudioProcessor& p) : processor (p)
{
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == heftwerk::hqFactorId)
            setting = parameter;
    if (setting != nullptr)
        setting->addListener (this);
    startTimer (busyTickMs);
}

QualitySwitch::~QualitySwitch()
{
    if (setting != nullptr)
        setting->removeListener (this);
    stopTimer();
}

void QualitySwitch::parameterValueChanged (int, float)
{
    // Any thread: only the message thread may restart the timer here.
    if (juce::MessageManager::existsAndIsCurrentThread() && getTimerInterval() != busyTickMs)
        startTimer (busyTickMs);
}

void QualitySwitch::timerCallback()
{
    tick();
    // Quick while a change is under way or was just asked for; otherwise it
    // only looks for a new setting now and then.
    const bool busy = fading || processor.getRequestedOversampling() != settledFactor;
    settledFactor = processor.getRequestedOversampling();
    const int interval = busy ? busyTickMs : restingTickMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void QualitySwitch::tick()
{
    auto& p = processor;
    const int wanted = p.getRequestedOversampling();
    const auto now = juce::Time::getMillisecondCounter();
    // Whether audio runs: the chunks the meter counted since the last tick.
    if (const auto blocks = p.getMeterGeneration(); blocks != blocksSeen)
    {
        blocksSeen = blocks;
        lastProgress = now;
    }

    // The configure lock is held only to read and change the configuration,
    // never while the host is called (suspendProcessing takes the host's
    // processing lock; a host may answer setLatencySamples by preparing
    // again on a thread of its own, which takes this lock).
    std::optional<int> latencyToReport;
    double rate = 1.0;
    {
        // A host may prepare on a thread of its own: never both at once.
        const juce::ScopedLock configuring (p.configureLock);
        rate = std::max (1.0, p.preparedRate);
        if (p.preparedRate <= 0.0)
        {
            // Not prepared yet: prepareToPlay takes the setting as it is,
            // and the host (and the editor) learn the latency it will bring.
            if (wanted != unpreparedFactor)
            {
                unpreparedFactor = wanted;
                latencyToReport = QorHeftwerkAudioProcessor::latencyForFactor (wanted);
            }
        }
        else if (wanted == p.activeFactor.load())
        {
            // Back to the factor in use before the fade-out ended (or the
            // host prepared meanwhile): the output fades in again.
            fadeOutRequested.store (false);
            parkRequested.store (false);
            fading = false;
        }
        else if (! fading)
        {
            fadedOut.store (false);
            fadeOutRequested.store (true);
            fading = true;
            fadeStarted = now;
            return;
        }
    }
    if (latencyToReport.has_value())
    {
        p.reportLatency (*latencyToReport);
        return;
    }
    if (! fading)
        return;

    // The fade-out runs in the blocks: wait for it while blocks come, for as
    // long as a few of them last (a host's block may be longer than the
    // fade), and only without audio for a fixed time.
    const auto blockMs = (juce::uint32) std::ceil (1000.0 * lastBlockSamples.load() / rate);
    const auto since = std::max (fadeStarted, lastProgress);
    if (! fadedOut.load() && now - since < (juce::uint32) fadeWaitMs + 2 * blockMs)
        return;

    parkRequested.store (true);
    if (audioBusy.load())
        return; // a block is running: the next tick looks again

    const bool suspend = p.wrapperType != juce::AudioProcessor::wrapperType_LV2;
    if (suspend)
        p.suspendProcessing (true);
    int latency = 0;
    bool configured = false;
    {
        const juce::ScopedLock configuring (p.configureLock);
        // The host may have prepared in between: it took the setting then.
        if (p.getRequestedOversampling() != p.activeFactor.load() && p.preparedRate > 0.0)
        {
            latency = p.configureForFactor (p.getRequestedOversampling(), true);
            configured = true;
        }
        fadeOutRequested.store (false);
    }
    if (configured && latency != p.getLatencySamples())
        p.reportLatency (latency);
    if (suspend)
        p.suspendProcessing (false);
    parkRequested.store (false);
    fading = false;
}

void QualitySwitch::restart (bool whilePlaying, double sampleRate) noexcept
{
    gain = whilePlaying ? 0.0f : 1.0f;
    settleSamples = whilePlaying ? (int) std::ceil (settleSeconds * sampleRate) : 0;
    fadedOut.store (false);
}

void QualitySwitch::applyFade (juce::AudioBuffer<float>& buffer, int nc, int total, double sampleRate) noexcept
{
    if (! (gain < 1.0f || settleSamples > 0 || fadeOutRequested.load (std::memory_order_relaxed)))
        return;
    if (nc <= 0)
        return;
    const bool fadingOut = fadeOutRequested.load();
    const float step = (float) (1.0 / std::max (1.0, fadeSeconds * sampleRate));
    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (nc > 1 ? 1 : 0) };
    for (int i = 0; i < total; ++i)
    {
        if (fadingOut)
            gain = std::max (0.0f, gain - step);
        else if (settleSamples > 0)
            --settleSamples;
        else
            gain = std::min (1.0f, gain + step);
        for (int ch = 0; ch < nc; ++ch)
            channels[ch][i] *= gain;
    }
    if (fadingOut && gain <= 0.0f)
        fadedOut.store (true);
}
} // namespace heftwerk
