#include "processor/PluginProcessor.h"
#include "dsp/Maths.h"
#include "presets/Snapshot.h"

#include <optional>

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
namespace
{
constexpr double qualityFadeSeconds = 0.03;   // each way, as long as the bypass cross-fade
constexpr double qualitySettleSeconds = 0.05; // muted after a change, longer than any resampler's latency
constexpr int fadeWaitMs = 250;               // a fade-out the audio thread does not run (no playback)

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
            ranged->sendValueChangedMessageToListeners (ranged->getValue());
            tree.removeParameterListener (ranged->paramID, &nobody);
        }
}
} // namespace

//==============================================================================
/** Carries out a change of the quality setting while audio runs, on the
    message thread: the output fades out; the processing thread is parked
    (it plays silence and leaves the chain alone) and processing suspended
    while the chain is prepared for the new factor and the host is told the
    new latency; then the output stays muted until the resampler has filled
    and fades in again.

    The park is a handshake without locks: the processing thread marks
    itself busy and then looks for the request, this thread requests and
    then looks for the mark, both sequentially consistent, so once this
    thread sees no mark no block touches the chain until the request ends.
    It keeps the chain safe where suspending cannot: JUCE's LV2 wrapper,
    while suspended, hands the host the block's input instead of silence
    (an unprocessed burst between two fades), so under LV2 the park alone
    stops processing. */
class QorHeftwerkAudioProcessor::QualitySwitch : private juce::Timer
{
public:
    explicit QualitySwitch (QorHeftwerkAudioProcessor& p) : processor (p) { startTimer (10); }
    ~QualitySwitch() override { stopTimer(); }

    bool isPending() const noexcept { return fading; }

private:
    void timerCallback() override
    {
        auto& p = processor;
        const int wanted = p.getRequestedOversampling();
        const auto now = juce::Time::getMillisecondCounter();
        // Whether audio runs: the chunks the meter counted since the last tick.
        if (const auto blocks = p.meterGeneration.load(); blocks != blocksSeen)
        {
            blocksSeen = blocks;
            lastProgress = now;
        }

        // Our lock is held only to read and change the configuration, never
        // while the host is called (suspendProcessing takes the host's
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
                    latencyToReport = latencyForFactor (wanted);
                }
            }
            else if (wanted == p.activeFactor.load())
            {
                // Back to the factor in use before the fade-out ended (or the
                // host prepared meanwhile): the output fades in again.
                p.fadeOutRequested.store (false);
                p.parkRequested.store (false);
                fading = false;
            }
            else if (! fading)
            {
                p.fadedOut.store (false);
                p.fadeOutRequested.store (true);
                fading = true;
                fadeStarted = now;
                return;
            }
        }
        if (latencyToReport.has_value())
        {
            p.setLatencySamples (*latencyToReport);
            return;
        }
        if (! fading)
            return;

        // The fade-out runs in the blocks: wait for it while blocks come, for
        // as long as a few of them last (a host's block may be longer than
        // the fade), and only without audio for a fixed time.
        const auto blockMs = (juce::uint32) std::ceil (1000.0 * p.lastBlockSamples.load() / rate);
        const auto since = std::max (fadeStarted, lastProgress);
        if (! p.fadedOut.load() && now - since < (juce::uint32) fadeWaitMs + 2 * blockMs)
            return;

        p.parkRequested.store (true);
        if (p.audioBusy.load())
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
            p.fadeOutRequested.store (false);
        }
        if (configured && latency != p.getLatencySamples())
            p.setLatencySamples (latency);
        if (suspend)
            p.suspendProcessing (false);
        p.parkRequested.store (false);
        fading = false;
    }

    QorHeftwerkAudioProcessor& processor;
    int unpreparedFactor = 1;
    bool fading = false;
    juce::uint32 fadeStarted = 0, lastProgress = 0, blocksSeen = 0;
};

//==============================================================================
QorHeftwerkAudioProcessor::QorHeftwerkAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, heftwerk::parameterTreeType, heftwerk::createParameterLayout())
{
    parameters.state.setProperty (heftwerk::snapshot::sentinelMarker, 1, nullptr);
    prepareParameterListenerLists (parameters);

    presetLibrary = std::make_unique<heftwerk::PresetLibrary> (parameters, heftwerk::productFolderName);
    state = std::make_unique<heftwerk::HostState> (parameters, presetLibrary.get(),
                                                   [this] { requestChangeNotification(); });

    for (auto& peak : outputPeakDb)
        peak.store (meterFloorDb);
    for (auto& peak : heldPeakDb)
        peak.store (meterFloorDb);

    for (const auto& p : heftwerk::parameterTable)
        raw[(size_t) p.key] = parameters.getRawParameterValue (p.id);

    hqRaw = parameters.getRawParameterValue (heftwerk::hqFactorId);
    jassert (hqRaw != nullptr);

    builderThread = std::make_unique<CoeffBuilderThread> (*this);
    builderThread->startThread (juce::Thread::Priority::normal);
    qualitySwitch = std::make_unique<QualitySwitch> (*this);
}

QorHeftwerkAudioProcessor::~QorHeftwerkAudioProcessor()
{
    qualitySwitch.reset();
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
    int latency = 0;
    {
        const juce::ScopedLock configuring (configureLock);
        if (! firstPrepareDone)
        {
            state->captureLiveIntoLiveSlot();
            firstPrepareDone = true;
        }
        const int nc = juce::jlimit (1, 2, getTotalNumOutputChannels());
        maxChunkSize = std::max (1, samplesPerBlock);
        preparedRate = sampleRate;
        preparedChannels = nc;

        fadeOutRequested.store (false);
        parkRequested.store (false);
        latency = configureForFactor (getRequestedOversampling(), false);
    }
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

int QorHeftwerkAudioProcessor::getRequestedOversampling() const noexcept
{
    if (offlineFactor > 0)
        return offlineFactor;
    return heftwerk::hqFactorOfIndex ((int) hqRaw->load());
}

bool QorHeftwerkAudioProcessor::isQualitySwitchPending() const noexcept
{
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
    activeFactor.store (factor);

    // After a change while audio runs the output starts muted until the
    // resampler and the chain hold the new signal, then fades in; a prepare
    // by the host starts at once.
    qualityGain = whilePlaying ? 0.0f : 1.0f;
    settleSamples = whilePlaying ? (int) std::ceil (qualitySettleSeconds * preparedRate) : 0;
    fadedOut.store (false);
    return latency;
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
    struct BusyMark
    {
        std::atomic<bool>& busy;
        explicit BusyMark (std::atomic<bool>& b) : busy (b) { busy.store (true); }
        ~BusyMark() { busy.store (false); }
    } busyMark { audioBusy };
    if (parkRequested.load())
    {
        buffer.clear();
        return;
    }

    const int nc = std::min ({ buffer.getNumChannels(), getTotalNumOutputChannels(), 2 });
    const int total = buffer.getNumSamples();
    lastBlockSamples.store (total, std::memory_order_relaxed);
    const bool v3 = v3Enabled.load();
    const float v3Level = v3Amount.load();

    float peaks[2] = { 0.0f, 0.0f };
    for (int start = 0; start < total || (total == 0 && start == 0); start += maxChunkSize)
    {
        const int n = std::min (total - start, maxChunkSize);
        if (n > 0 && nc > 0)
        {
            float* channels[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (nc > 1 ? 1 : 0, start) };
            auto settings = readSettings();
            settings.bypass = settings.bypass || hostBypassed;
            const auto chunkPeaks = chain.processChunk (channels, nc, n, settings, v3, v3Level);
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

    if (qualityGain < 1.0f || settleSamples > 0 || fadeOutRequested.load (std::memory_order_relaxed))
        applyQualityFade (buffer, nc, total);
}

void QorHeftwerkAudioProcessor::applyQualityFade (juce::AudioBuffer<float>& buffer, int nc, int total) noexcept
{
    if (nc <= 0)
        return;
    const bool fadingOut = fadeOutRequested.load();
    const float step = (float) (1.0 / std::max (1.0, qualityFadeSeconds * preparedRate));
    float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (nc > 1 ? 1 : 0) };
    for (int i = 0; i < total; ++i)
    {
        if (fadingOut)
            qualityGain = std::max (0.0f, qualityGain - step);
        else if (settleSamples > 0)
            --settleSamples;
        else
            qualityGain = std::min (1.0f, qualityGain + step);
        for (int ch = 0; ch < nc; ++ch)
            channels[ch][i] *= qualityGain;
    }
    if (fadingOut && qualityGain <= 0.0f)
        fadedOut.store (true);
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
