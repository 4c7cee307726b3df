/*
 * Runs the plug-in for the host: it turns the parameters' live values into settings, feeds the
 * audio through the signal chain in chunks no longer than the prepared size and publishes the
 * peaks to the meters. A prepare by the host and a quality change during playback both end in
 * configureForFactor under the configure lock, which the processing thread does not take; it looks
 * at the quality switch's park request instead. Saving and restoring go straight to the host
 * state. Requests for a change message collapse into one pending update, sent on from the message
 * thread.
 */
#include "processor/PluginProcessor.h"
#include "presets/Snapshot.h"

//==============================================================================
namespace
{
/** The tree's parameter adapters call their listeners through a list whose
    first call allocates (it grows its record of the calls in progress, and
    keeps that room). One call from here, on the message thread, for every
    parameter means the processing thread's first change of a parameter
    through host automation allocates nothing. A listener of no consequence
    is added for the call, so lists that nothing listens to yet (the editor
    may later) are ready too; the call comes before anything of ours
    listens. */
void prepareParameterListenerLists (juce::AudioProcessorValueTreeState& tree)
{
    struct Nobody final : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override {}
    } nobody;
    for (auto* p : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            tree.addParameterListener (ranged->paramID, &nobody);
            // Sends the value the parameter already holds, so the listeners run but no setting
            // moves.
            ranged->sendValueChangedMessageToListeners (ranged->getValue());
            tree.removeParameterListener (ranged->paramID, &nobody);
        }
}
} // namespace

//==============================================================================
QorHeftwerkAudioProcessor::QorHeftwerkAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, heftwerk::parameterTreeType, heftwerk::createParameterLayout())
{
    parameters.state.setProperty (heftwerk::snapshot::sentinelMarker, 1, nullptr);
    prepareParameterListenerLists (parameters);

    // Made before the host state, which is handed a plain pointer to it.
    presetLibrary = std::make_unique<heftwerk::PresetLibrary> (parameters, heftwerk::productFolderName);
    state = std::make_unique<heftwerk::HostState> (parameters, presetLibrary.get(),
                                                   [this] { requestChangeNotification(); });

    // Looks each parameter up by its ID once, so that readSettings can index by key. It
    // dereferences every entry unchecked, so the table must cover each key below numParameters.
    for (const auto& p : heftwerk::parameterTable)
        raw[(size_t) p.key] = parameters.getRawParameterValue (p.id);

    hqRaw = parameters.getRawParameterValue (heftwerk::hqFactorId);
    jassert (hqRaw != nullptr);

    builder = std::make_unique<heftwerk::CoeffBuilder> (coeffExchange);
    // Made last: its constructor searches the parameters and starts a timer whose tick reads hqRaw
    // and the configuration.
    qualitySwitch = std::make_unique<heftwerk::QualitySwitch> (*this);
}

QorHeftwerkAudioProcessor::~QorHeftwerkAudioProcessor()
{
    // Goes first, since its timer could otherwise start to reconfigure a chain that is being taken
    // down.
    qualitySwitch.reset();
    cancelPendingUpdate();
    changePending.store (false);

    // The builder was given a reference to coeffExchange, so it ends before the exchange is
    // cleared.
    builder.reset();

    coeffExchange.clearPublished();
    // Ends while presetLibrary, which it was given a pointer to, still exists.
    state.reset();
}

//==============================================================================
namespace
{
std::atomic<QorHeftwerkAudioProcessor::EditorFactory> editorFactory { nullptr };
}

void QorHeftwerkAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

juce::AudioProcessorEditor* QorHeftwerkAudioProcessor::createEditor()
{
    // Loaded once, so the pointer tested is the pointer called.
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

bool QorHeftwerkAudioProcessor::hasEditor() const
{
    return editorFactory.load() != nullptr;
}

//==============================================================================
std::atomic<float>* QorHeftwerkAudioProcessor::rawParameter (const juce::String& id) const
{
    if (const auto* p = heftwerk::findParameter (id))
        return raw[(size_t) p->key];
    return id == heftwerk::hqFactorId ? hqRaw : nullptr;
}

//==============================================================================
heftwerk::dsp::ChainSettings QorHeftwerkAudioProcessor::readSettings() const noexcept
{
    // Each load is atomic by itself, but the set is not: a chunk may see one parameter's new value
    // beside another's old one.
    std::array<float, heftwerk::numParameters> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = raw[i]->load (std::memory_order_relaxed);
    return heftwerk::chainSettingsFrom (values);
}

void QorHeftwerkAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    int latency = 0;
    {
        const juce::ScopedLock configuring (configureLock);
        // Only the first prepare captures the live values; later ones leave the slot as it is.
        if (! firstPrepareDone)
        {
            state->captureLiveIntoLiveSlot();
            firstPrepareDone = true;
        }
        const int nc = juce::jlimit (1, 2, getTotalNumOutputChannels());
        // At least 1, because processAudio advances by this size and reads 0 as not prepared yet.
        maxChunkSize = std::max (1, samplesPerBlock);
        preparedRate = sampleRate;
        preparedChannels = nc;
        publishedRate.store (sampleRate);
        publishedChannels.store (nc);

        // Drops a fade-out under way. The configuration below takes the newest setting, so the
        // switch's next tick finds the wanted factor active and stops fading.
        qualitySwitch->cancelRequests();
        latency = configureForFactor (getRequestedOversampling(), false);
    }
    if (latency != getLatencySamples())
        reportLatency (latency);
}

int QorHeftwerkAudioProcessor::getRequestedOversampling() const noexcept
{
    if (offlineFactor > 0)
        return offlineFactor;
    return heftwerk::hqFactorOfIndex ((int) hqRaw->load());
}

bool QorHeftwerkAudioProcessor::isQualitySwitchPending() const noexcept
{
    // The switch is null until the end of the constructor and again from the start of the
    // destructor.
    return qualitySwitch != nullptr && qualitySwitch->isPending();
}

int QorHeftwerkAudioProcessor::latencyForFactor (int factor)
{
    return heftwerk::dsp::HalfBandResampler::latencyFor (factor);
}

int QorHeftwerkAudioProcessor::configureForFactor (int factor, bool whilePlaying)
{
    // The chain makes its resampler and every buffer here, on this thread.
    chain.setInterleavedFilters (factor);
    chain.setSynchronousBuilds (isNonRealtime());
    chain.prepare (preparedRate, preparedChannels, maxChunkSize, readSettings());
    const int latency = chain.latency();
    // The switch's tick compares the wanted factor with this one to decide whether a change is
    // still due.
    activeFactor.store (factor);

    // After a change while audio runs the output starts muted until the
    // resampler and the chain hold the new signal, then fades in; a prepare
    // by the host starts at once.
    qualitySwitch->restart (whilePlaying, preparedRate);
    return latency;
}

void QorHeftwerkAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime (isNonRealtime);
    chain.setSynchronousBuilds (isNonRealtime);
}

void QorHeftwerkAudioProcessor::setV3Enabled (bool enabled)
{
    // The exchange returns the old value, so setting the same state twice sends no second message.
    if (v3Enabled.exchange (enabled) != enabled)
        requestChangeNotification();
}

void QorHeftwerkAudioProcessor::releaseResources()
{
    // The flag has to fall along with the cancelled update: left true, it would make every later
    // request believe that one is already on its way.
    changePending.store (false);
    cancelPendingUpdate();
    coeffExchange.clearPending();
}

void QorHeftwerkAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer, false);
}

void QorHeftwerkAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework's default passes the input through undelayed, early
    // against the latency the host compensates, and jumps when toggled.
    processAudio (buffer, true);
}

void QorHeftwerkAudioProcessor::processAudio (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;

    // Before any prepare there is nothing to run: the audio passes untouched.
    if (maxChunkSize == 0)
        return;

    // Parked for a change of the quality setting (see QualitySwitch): silence.
    const heftwerk::QualitySwitch::BusyBlock busy (*qualitySwitch);
    if (qualitySwitch->isParked())
    {
        // The busy mark lasts until the function returns, so it also covers applyFade below, whose
        // gain and settle count a reconfiguration rewrites.
        buffer.clear();
        return;
    }

    const int nc = std::min ({ buffer.getNumChannels(), getTotalNumOutputChannels(), 2 });
    const int total = buffer.getNumSamples();
    if (inputWatchers.load (std::memory_order_relaxed) > 0)
        noteInputPeak (buffer, nc, total);
    // Sets how long the switch waits for a fade-out: blocks of 4800 samples at 48 kHz last 100 ms,
    // which makes 250 + 2 * 100 = 450 ms.
    qualitySwitch->noteBlockLength (total);
    const bool v3 = v3Enabled.load();
    const float v3Level = v3Amount.load();

    float peaks[2] = { 0.0f, 0.0f };
    // With a prepared size of 512, a block of 1200 runs as 512, 512 and 176. An empty block makes
    // one pass that skips the chain but still publishes.
    for (int start = 0; start < total || (total == 0 && start == 0); start += maxChunkSize)
    {
        const int n = std::min (total - start, maxChunkSize);
        if (n > 0 && nc > 0)
        {
            // In mono both pointers name channel 0, so neither is left invalid.
            float* channels[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (nc > 1 ? 1 : 0, start) };
            // Read anew for each chunk, so a parameter change can take effect inside a long host
            // block.
            auto settings = readSettings();
            settings.bypass = settings.bypass || hostBypassed;
            const auto chunkPeaks = chain.processChunk (channels, nc, n, settings, v3, v3Level);
            peaks[0] = chunkPeaks.peak[0];
            peaks[1] = chunkPeaks.peak[1];
        }

        // Published before the fade below, so the meters show the chain's level even while the
        // output is muted.
        meters.publish (peaks, nc, n);
        if (total == 0)
            break;
    }

    qualitySwitch->applyFade (buffer, nc, total, preparedRate);
}

void QorHeftwerkAudioProcessor::noteInputPeak (const juce::AudioBuffer<float>& buffer, int nc, int n) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < nc && n > 0; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (ch), n);
        // The minimum is negated to give a magnitude: samples from -0.8 to 0.5 give a peak of 0.8.
        peak = std::max ({ peak, -range.getStart(), range.getEnd() });
    }
    // A not-a-number compares false and leaves the held peak alone.
    auto held = heldInputPeak.load (std::memory_order_relaxed);
    // A failed exchange reloads held, so the loop ends once this peak is stored or a value at
    // least as large is there. A take in between resets it to 0, and the peak then counts towards
    // the next take.
    while (peak > held && ! heldInputPeak.compare_exchange_weak (held, peak))
    {
    }
}

//==============================================================================
bool QorHeftwerkAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // Input and output must match, so mono into stereo is refused, as is a disabled input.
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
    // Only the request that turns the flag from false to true posts an update; those that follow
    // before delivery share it.
    if (changePending.compare_exchange_strong (expected, true))
        triggerAsyncUpdate();
}

void QorHeftwerkAudioProcessor::reportLatency (int samples)
{
    setLatencySamples (samples);
    requestChangeNotification();
}

void QorHeftwerkAudioProcessor::handleAsyncUpdate()
{
    // Cleared before the listeners run, so a request made from inside one of them posts an update
    // of its own.
    if (changePending.exchange (false))
        sendChangeMessage();
}
