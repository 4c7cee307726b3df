#include "processor/PluginProcessor.h"
#include "dsp/Maths.h"
#include "presets/Snapshot.h"

//==============================================================================
/** Designs flavour filter sets off the audio thread. Sleeps until the audio
    thread posts a request, builds a bundle for it and frees the bundles the
    audio thread has retired. */
class QorHeftwerkAudioProcessor::CoeffBuilderThread : public juce::Thread
{
public:
    explicit CoeffBuilderThread (QorHeftwerkAudioProcessor& p)
        : juce::Thread ("HeftwerkCoeffBuilder"), processor (&p) {}

    void run() override
    {
        auto& exchange = processor->coeffExchange;
        while (! threadShouldExit())
        {
            exchange.waitForWork();
            if (threadShouldExit())
                return;

            heftwerk::dsp::CoeffRequest request;
            if (exchange.takePending (request))
                exchange.publish (heftwerk::dsp::CoeffBundle::design (request));
            exchange.freeRetired();
        }
    }

private:
    QorHeftwerkAudioProcessor* processor;
};

//==============================================================================
QorHeftwerkAudioProcessor::QorHeftwerkAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, heftwerk::parameterTreeType, heftwerk::createParameterLayout())
{
    parameters.state.setProperty (heftwerk::snapshot::sentinelMarker, 1, nullptr);

    presetLibrary = std::make_unique<heftwerk::PresetLibrary> (parameters, heftwerk::productFolderName);
    state = std::make_unique<heftwerk::HostState> (parameters, presetLibrary.get(),
                                                   [this] { requestChangeNotification(); });

    for (auto& peak : outputPeakDb)
        peak.store (meterFloorDb);
    for (auto& peak : heldPeakDb)
        peak.store (meterFloorDb);

    for (const auto& p : heftwerk::parameterTable)
        raw[(size_t) p.key] = parameters.getRawParameterValue (p.id);

    builderThread = std::make_unique<CoeffBuilderThread> (*this);
    builderThread->startThread (juce::Thread::Priority::normal);
}

QorHeftwerkAudioProcessor::~QorHeftwerkAudioProcessor()
{
    cancelPendingUpdate();
    changePending.store (false);

    coeffExchange.clearPending();
    builderThread->signalThreadShouldExit();
    coeffExchange.wake();
    if (! builderThread->stopThread (500))
        builderThread->stopThread (50);
    builderThread.reset();

    coeffExchange.clearPublished();
    state.reset();
}

//==============================================================================
std::atomic<float>* QorHeftwerkAudioProcessor::rawParameter (const juce::String& id) const
{
    const auto* p = heftwerk::findParameter (id);
    return p != nullptr ? raw[(size_t) p->key] : nullptr;
}

bool QorHeftwerkAudioProcessor::isBuilderThreadRunning() const
{
    return builderThread != nullptr && builderThread->isThreadRunning();
}

//==============================================================================
heftwerk::dsp::ChainSettings QorHeftwerkAudioProcessor::readSettings() const noexcept
{
    std::array<float, heftwerk::numParameters> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = raw[i]->load (std::memory_order_relaxed);
    return heftwerk::chainSettingsFrom (values);
}

void QorHeftwerkAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (! firstPrepareDone)
    {
        state->captureLiveIntoLiveSlot();
        firstPrepareDone = true;
    }
    const int nc = juce::jlimit (1, 2, getTotalNumOutputChannels());
    maxChunkSize = std::max (1, samplesPerBlock);
    chain.setSynchronousBuilds (isNonRealtime());
    chain.prepare (sampleRate, nc, maxChunkSize, readSettings());
}

void QorHeftwerkAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime (isNonRealtime);
    chain.setSynchronousBuilds (isNonRealtime);
}

void QorHeftwerkAudioProcessor::setV3Enabled (bool enabled)
{
    if (v3Enabled.exchange (enabled) != enabled)
        requestChangeNotification();
}

void QorHeftwerkAudioProcessor::releaseResources()
{
    changePending.store (false);
    cancelPendingUpdate();
    coeffExchange.clearPending();
}

void QorHeftwerkAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Before any prepare there is nothing to run: the audio passes untouched.
    if (maxChunkSize == 0)
        return;

    const int nc = std::min ({ buffer.getNumChannels(), getTotalNumOutputChannels(), 2 });
    const int total = buffer.getNumSamples();
    const bool v3 = v3Enabled.load();
    const float v3Level = v3Amount.load();

    float peaks[2] = { 0.0f, 0.0f };
    for (int start = 0; start < total || (total == 0 && start == 0); start += maxChunkSize)
    {
        const int n = std::min (total - start, maxChunkSize);
        if (n > 0 && nc > 0)
        {
            float* channels[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (nc > 1 ? 1 : 0, start) };
            const auto chunkPeaks = chain.processChunk (channels, nc, n, readSettings(), v3, v3Level);
            peaks[0] = chunkPeaks.peak[0];
            peaks[1] = chunkPeaks.peak[1];
        }

        for (int ch = 0; ch < nc; ++ch)
        {
            const float db = meterLevelDb (n > 0 ? peaks[ch] : 0.0f);
            outputPeakDb[(size_t) ch].store (db);

            // Raise the held peak unless the meter's take came in between:
            // then the next try raises what the take left.
            auto& held = heldPeakDb[(size_t) ch];
            float before = held.load();
            while (db > before && ! held.compare_exchange_weak (before, db))
            {
            }
        }
        meterGeneration.fetch_add (1);
        if (total == 0)
            break;
    }
}

static_assert (std::atomic<float>::is_always_lock_free, "the audio thread publishes the meter levels without locks");

float QorHeftwerkAudioProcessor::meterLevelDb (float p) noexcept
{
    if (std::isnan (p) || p <= 1.0e-12f)
        return meterFloorDb;
    if (std::isinf (p))
        return meterCeilingDb;
    return std::min (meterCeilingDb, 20.0f * heftwerk::dsp::maths::log10 (p));
}

//==============================================================================
bool QorHeftwerkAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void QorHeftwerkAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    state->save (destData);
}

void QorHeftwerkAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    state->restore (data, sizeInBytes);
}

//==============================================================================
void QorHeftwerkAudioProcessor::requestChangeNotification() noexcept
{
    bool expected = false;
    if (changePending.compare_exchange_strong (expected, true))
        triggerAsyncUpdate();
}

void QorHeftwerkAudioProcessor::handleAsyncUpdate()
{
    if (changePending.exchange (false))
        sendChangeMessage();
}
