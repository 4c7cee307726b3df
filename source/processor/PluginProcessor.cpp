#include "processor/PluginProcessor.h"
#include "dsp/CoeffBundle.h"
#include "presets/Snapshot.h"

//==============================================================================
/** Designs flavour filter sets off the audio thread. Sleeps on the
    processor's event and builds a bundle whenever a request is pending. */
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
            exchange.wakeUpEvent().wait (1000);
            if (threadShouldExit())
                return;

            heftwerk::dsp::CoeffRequest request;
            if (exchange.takePending (request))
                exchange.publish (heftwerk::dsp::CoeffBundle::design (request));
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
    parameters.state.setProperty ("filterOffSentinelsVersion", 1, nullptr);

    presetLibrary = std::make_unique<heftwerk::PresetLibrary> (parameters, "HEFT");

    for (auto& peak : outputPeakDb)
        peak.store (-100.0f);

    const auto& allIds = heftwerk::allParameterIds();
    for (int i = 0; i < allIds.size(); ++i)
        raw[(size_t) i] = parameters.getRawParameterValue (allIds[i]);

    using namespace heftwerk::ids;
    stateParameterIds = { inputGain, lowCutFreq, toneTilt, highCutFreq, depthGain, outputGain, tubeMix,
                          tapeMix, fetMix, sslMix, ureiMix, neveMix, clipMode, autoGainOn, cleanMode,
                          clarityOn, globalMix, outputHpf, outputLpf };
    parameterIndexById.clear();
    parameterIndexById.max_load_factor (1.0f);
    for (size_t i = 0; i < stateParameterIds.size(); ++i)
        parameterIndexById[stateParameterIds[i]] = (int) i;

    for (auto s : { Slot::A, Slot::B })
    {
        dirtyMask[(size_t) s].store (0);
        baselineValid[(size_t) s].store (false);
        for (auto& b : baseline[(size_t) s])
            b.store (0.0f);
        setSlotPath (s, defaultPresetPath());
    }
    captureBaseline (Slot::A);
    captureBaseline (Slot::B);

    for (auto& id : stateParameterIds)
        parameters.addParameterListener (id, this);

    builderThread = std::make_unique<CoeffBuilderThread> (*this);
    builderThread->startThread (juce::Thread::Priority::normal);
}

QorHeftwerkAudioProcessor::~QorHeftwerkAudioProcessor()
{
    cancelPendingUpdate();
    changePending.store (false);

    for (auto& id : stateParameterIds)
        parameters.removeParameterListener (id, this);

    coeffExchange.clearPending();
    builderThread->signalThreadShouldExit();
    builderThread->notify();
    coeffExchange.wakeUpEvent().signal();
    if (! builderThread->stopThread (500))
        builderThread->stopThread (50);
    builderThread.reset();

    coeffExchange.clearPublished();
}

//==============================================================================
std::atomic<float>* QorHeftwerkAudioProcessor::rawParameter (const juce::String& id) const
{
    const auto index = heftwerk::allParameterIds().indexOf (id);
    return index >= 0 ? raw[(size_t) index] : nullptr;
}

int QorHeftwerkAudioProcessor::getStateParameterIndex (const juce::String& id) const
{
    const auto it = parameterIndexById.find (id);
    return it != parameterIndexById.end() ? it->second : -1;
}

bool QorHeftwerkAudioProcessor::isBuilderThreadRunning() const
{
    return builderThread != nullptr && builderThread->isThreadRunning();
}

//==============================================================================
heftwerk::dsp::ChainParameters QorHeftwerkAudioProcessor::readParameters() const noexcept
{
    heftwerk::dsp::ChainParameters p;
    float* fields[20] = { &p.bypassOn, &p.inputGain, &p.outputGain, &p.depthGain, &p.toneTilt,
                          &p.lowCutFreq, &p.highCutFreq, &p.outputHpf, &p.outputLpf,
                          &p.fetMix, &p.tubeMix, &p.tapeMix, &p.ureiMix, &p.sslMix, &p.neveMix,
                          &p.autoGainOn, &p.clarityOn, &p.cleanMode, &p.clipMode, &p.globalMix };
    for (size_t i = 0; i < 20; ++i)
        *fields[i] = raw[i]->load (std::memory_order_relaxed);
    return p;
}

void QorHeftwerkAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (! firstPrepareDone)
    {
        captureLiveIntoSlot();
        firstPrepareDone = true;
    }
    const int nc = juce::jlimit (1, 2, getTotalNumOutputChannels());
    maxChunkSize = std::max (1, samplesPerBlock);
    chain.setSynchronousBuilds (isNonRealtime());
    chain.prepare (sampleRate, nc, maxChunkSize, readParameters());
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
            const auto chunkPeaks = chain.processChunk (channels, nc, n, readParameters(), v3, v3Level);
            peaks[0] = chunkPeaks.peak[0];
            peaks[1] = chunkPeaks.peak[1];
        }

        for (int ch = 0; ch < nc; ++ch)
        {
            const float p = n > 0 ? peaks[ch] : 0.0f;
            outputPeakDb[(size_t) ch].store (p <= 1.0e-12f ? -100.0f : 20.0f * std::log10 (p));
        }
        meterGeneration.fetch_add (1);
        if (total == 0)
            break;
    }
}

//==============================================================================
juce::AudioProcessorEditor* QorHeftwerkAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool QorHeftwerkAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
namespace
{
    juce::uint32 nowMs() noexcept { return juce::Time::getMillisecondCounter(); }

    /** Copies a block; an empty source empties the target (the framework's
        copy would hand a null pointer to memcpy for an empty block). */
    void copyBlock (juce::MemoryBlock& target, const juce::MemoryBlock& source)
    {
        if (source.isEmpty())
            target.reset();
        else
            target = source;
    }

    /** The process-wide state clipboard behind "Copy state" / "Paste state". */
    struct StateClipboard
    {
        juce::CriticalSection lock;
        juce::MemoryBlock blob;
        juce::String path;
        bool dirty = false, baselineValid = false;
        juce::Array<float> baseline;

        static StateClipboard& get()
        {
            static StateClipboard clipboard;
            return clipboard;
        }
    };

    juce::String baselineText (const QorHeftwerkAudioProcessor::Baseline& values)
    {
        juce::StringArray fields;
        for (auto v : values)
            fields.add (juce::String (v, 9));
        return fields.joinIntoString (",");
    }

    /** Parses 19 finite, comma-separated numbers (clamped to 0...1). */
    bool parseBaseline (const juce::XmlElement* element, QorHeftwerkAudioProcessor::Baseline& out)
    {
        if (element == nullptr)
            return false;
        juce::StringArray fields;
        fields.addTokens (element->getAllSubText(), ",", {});
        if (fields.size() < QorHeftwerkAudioProcessor::numTracked)
            return false;
        for (int i = 0; i < QorHeftwerkAudioProcessor::numTracked; ++i)
        {
            const auto text = fields[i].trim();
            if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
                return false;
            const auto v = text.getDoubleValue();
            if (! std::isfinite (v))
                return false;
            out[(size_t) i] = (float) juce::jlimit (0.0, 1.0, v);
        }
        return true;
    }
}

void QorHeftwerkAudioProcessor::setSlotPath (Slot s, const juce::String& path)
{
    std::atomic_store (&slotPath[(size_t) s], std::make_shared<const juce::String> (path));
}

juce::String QorHeftwerkAudioProcessor::getSlotPath (Slot s) const
{
    auto p = std::atomic_load (&slotPath[(size_t) s]);
    return p != nullptr ? *p : juce::String();
}

QorHeftwerkAudioProcessor::Baseline QorHeftwerkAudioProcessor::getBaseline (Slot s) const noexcept
{
    Baseline b {};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = baseline[(size_t) s][i].load();
    return b;
}

juce::String QorHeftwerkAudioProcessor::defaultPresetPath() const
{
    if (presetLibrary == nullptr || presetLibrary->presetExists ("Factory/Default"))
        return "Factory/Default";
    if (presetLibrary->presetExists ("Default"))
        return "Default";
    const auto list = presetLibrary->listPresetIds();
    return list.isEmpty() ? juce::String ("Factory/Default") : list[0];
}

float QorHeftwerkAudioProcessor::currentQuantised (int index)
{
    const auto& id = stateParameterIds[(size_t) index];
    auto* p = parameters.getParameter (id);
    return p != nullptr ? heftwerk::quantiseNormalised (parameters, id, p->getValue()) : 0.0f;
}

void QorHeftwerkAudioProcessor::captureBaseline (Slot s)
{
    for (int i = 0; i < numTracked; ++i)
        baseline[(size_t) s][(size_t) i].store (currentQuantised (i));
    dirtyMask[(size_t) s].store (0);
    baselineValid[(size_t) s].store (true);
    ++stateGeneration;
    requestChangeNotification();
}

void QorHeftwerkAudioProcessor::ensurePathAndBaseline (Slot s)
{
    if (baselineValid[(size_t) s].load())
        return;
    if (getSlotPath (s).isEmpty())
        setSlotPath (s, defaultPresetPath());
    captureBaseline (s);
}

void QorHeftwerkAudioProcessor::recomputeDirtyMask (Slot s)
{
    if (! baselineValid[(size_t) s].load())
        return;
    uint32_t mask = 0;
    for (int i = 0; i < numTracked; ++i)
        if (! heftwerk::sameDisplayedValue (parameters, stateParameterIds[(size_t) i], currentQuantised (i),
                                            baseline[(size_t) s][(size_t) i].load()))
            mask |= (1u << i);
    dirtyMask[(size_t) s].store (mask);
    ++stateGeneration;
    requestChangeNotification();
}

void QorHeftwerkAudioProcessor::captureLiveIntoSlot()
{
    auto blob = heftwerk::snapshot::captureSnapshot (parameters);
    const juce::SpinLock::ScopedLockType sl (slotLock);
    slotBlob[(size_t) liveSlot()] = std::move (blob);
}

bool QorHeftwerkAudioProcessor::applyBlob (const juce::MemoryBlock& blob)
{
    if (! heftwerk::snapshot::applySnapshot (parameters, blob))
        return false;
    requestChangeNotification();
    return true;
}

void QorHeftwerkAudioProcessor::suppressDirtyTracking (int milliseconds) noexcept
{
    const auto until = nowMs() + (juce::uint32) std::max (1, milliseconds);
    auto current = suppressUntil.load();
    while (current < until && ! suppressUntil.compare_exchange_weak (current, until)) {}
}

bool QorHeftwerkAudioProcessor::isDirtyTrackingSuppressed() const noexcept
{
    return nowMs() < suppressUntil.load();
}

//==============================================================================
void QorHeftwerkAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("HeftwerkState");
    root.setAttribute ("isStateA", isStateA.load() ? "1" : "0");
    root.setAttribute ("uiShortcutsEnabled", uiShortcutsEnabled.load() ? "1" : "0");
    root.setAttribute ("globalBypassOn", raw[0]->load() > 0.5f ? "1" : "0");

    auto live = heftwerk::snapshot::captureSnapshot (parameters);
    juce::MemoryBlock a, b;
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (slotBlob[(size_t) liveSlot()], live);
        copyBlock (a, slotBlob[0]);
        copyBlock (b, slotBlob[1]);
    }
    root.createNewChildElement ("STATE_A")->addTextElement (a.toBase64Encoding());
    root.createNewChildElement ("STATE_B")->addTextElement (b.toBase64Encoding());

    auto* meta = root.createNewChildElement ("PRESET_META");
    meta->setAttribute ("presetAPath", getSlotPath (Slot::A));
    meta->setAttribute ("presetBPath", getSlotPath (Slot::B));
    meta->setAttribute ("slotAPath", getSlotPath (Slot::A));
    meta->setAttribute ("slotBPath", getSlotPath (Slot::B));
    meta->setAttribute ("dirtyMaskA", (int) dirtyMask[0].load());
    meta->setAttribute ("dirtyMaskB", (int) dirtyMask[1].load());
    meta->createNewChildElement ("BASELINE_A")->addTextElement (baselineText (getBaseline (Slot::A)));
    meta->createNewChildElement ("BASELINE_B")->addTextElement (baselineText (getBaseline (Slot::B)));

    root.setAttribute ("pluginVersion", heftwerk::pluginVersionString);
    copyXmlToBinary (root, destData);
}

void QorHeftwerkAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("HeftwerkState"))
        return;

    uiShortcutsEnabled.store (xml->getBoolAttribute ("uiShortcutsEnabled", true));
    const bool globalBypass = xml->getBoolAttribute ("globalBypassOn", false);

    // Decode and clean the stored slots outside the lock, store them under it.
    std::array<std::optional<juce::MemoryBlock>, 2> decoded;
    for (int i = 0; i < 2; ++i)
    {
        if (auto* child = xml->getChildByName (i == 0 ? "STATE_A" : "STATE_B"))
        {
            juce::MemoryBlock blob;
            if (! blob.fromBase64Encoding (child->getAllSubText().trim()))
                blob.reset();
            auto tree = heftwerk::snapshot::unwrap (blob);
            if (tree.isValid())
            {
                heftwerk::snapshot::migrateFilterSentinels (tree);
                heftwerk::snapshot::stripTransientEntries (tree);
                blob = heftwerk::snapshot::wrap (tree);
            }
            decoded[(size_t) i] = std::move (blob);
        }
    }
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        for (size_t i = 0; i < 2; ++i)
            if (decoded[i].has_value())
                slotBlob[i] = std::move (*decoded[i]);
    }

    if (auto* meta = xml->getChildByName ("PRESET_META"))
    {
        const auto pathFor = [&] (const char* preset, const char* slot) {
            if (meta->hasAttribute (preset)) return meta->getStringAttribute (preset);
            if (meta->hasAttribute (slot)) return meta->getStringAttribute (slot);
            return defaultPresetPath();
        };
        setSlotPath (Slot::A, pathFor ("presetAPath", "slotAPath"));
        setSlotPath (Slot::B, pathFor ("presetBPath", "slotBPath"));
        dirtyMask[0].store ((uint32_t) meta->getIntAttribute ("dirtyMaskA", 0));
        dirtyMask[1].store ((uint32_t) meta->getIntAttribute ("dirtyMaskB", 0));
        for (int i = 0; i < 2; ++i)
        {
            Baseline values {};
            const bool valid = parseBaseline (meta->getChildByName (i == 0 ? "BASELINE_A" : "BASELINE_B"), values);
            if (valid)
                for (size_t k = 0; k < values.size(); ++k)
                    baseline[(size_t) i][k].store (values[k]);
            baselineValid[(size_t) i].store (valid);
        }
    }
    else
    {
        setSlotPath (Slot::A, defaultPresetPath());
        setSlotPath (Slot::B, defaultPresetPath());
        baselineValid[0].store (false);
        baselineValid[1].store (false);
        dirtyMask[0].store (0);
        dirtyMask[1].store (0);
    }

    isStateA.store (xml->getBoolAttribute ("isStateA", true));
    suppressDirtyTracking (100);

    juce::MemoryBlock live;
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (live, slotBlob[(size_t) liveSlot()]);
    }
    if (! live.isEmpty())
        applyBlob (live);

    if (auto* bypass = parameters.getParameter (heftwerk::ids::bypassOn))
    {
        bypass->beginChangeGesture();
        bypass->setValueNotifyingHost (globalBypass ? 1.0f : 0.0f);
        bypass->endChangeGesture();
    }

    ensurePathAndBaseline (liveSlot());
    recomputeDirtyMask (liveSlot());
    clearDirtyTrackingSuppression();
}

//==============================================================================
void QorHeftwerkAudioProcessor::switchToSlot (Slot s)
{
    if (s == liveSlot())
        return;
    suppressDirtyTracking (80);
    captureLiveIntoSlot();
    isStateA.store (s == Slot::A);
    juce::MemoryBlock blob;
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (blob, slotBlob[(size_t) s]);
    }
    if (! blob.isEmpty())
        applyBlob (blob);
    else
        captureBaseline (s); // a never-filled slot starts as a clean copy of the live sound
    ensurePathAndBaseline (s);
    recomputeDirtyMask (s);
    clearDirtyTrackingSuppression();
}

bool QorHeftwerkAudioProcessor::readSlot (Slot s, juce::MemoryBlock& out)
{
    if (s == liveSlot())
    {
        out = heftwerk::snapshot::captureSnapshot (parameters);
    }
    else
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (out, slotBlob[(size_t) s]);
    }
    return heftwerk::snapshot::isValidSnapshot (out);
}

bool QorHeftwerkAudioProcessor::writeSlot (Slot s, const juce::MemoryBlock& blob)
{
    auto tree = heftwerk::snapshot::unwrap (blob);
    if (! tree.isValid())
        return false;
    heftwerk::snapshot::migrateFilterSentinels (tree);
    heftwerk::snapshot::stripTransientEntries (tree);
    heftwerk::snapshot::replaceNonFiniteValues (tree, parameters);
    auto clean = heftwerk::snapshot::wrap (tree);
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (slotBlob[(size_t) s], clean);
    }
    if (s == liveSlot())
    {
        suppressDirtyTracking (80);
        applyBlob (clean);
        clearDirtyTrackingSuppression();
    }
    return true;
}

void QorHeftwerkAudioProcessor::setSlotMeta (Slot s, const juce::String& path, bool dirty, bool baselineIsValid,
                                             const juce::Array<float>& values)
{
    setSlotPath (s, path.isEmpty() ? defaultPresetPath() : path);
    for (int i = 0; i < numTracked; ++i)
    {
        const auto v = juce::jlimit (0.0f, 1.0f, i < values.size() && std::isfinite (values[i]) ? values[i] : 0.0f);
        baseline[(size_t) s][(size_t) i].store (heftwerk::quantiseNormalised (parameters, stateParameterIds[(size_t) i], v));
    }
    baselineValid[(size_t) s].store (baselineIsValid);
    dirtyMask[(size_t) s].store (dirty && baselineIsValid ? 1u : 0u);
    ++stateGeneration;
    requestChangeNotification();
}

bool QorHeftwerkAudioProcessor::copySlot (Slot from, Slot to)
{
    if (from == to)
        return true;
    juce::MemoryBlock blob;
    if (! readSlot (from, blob))
        return false;
    const auto b = getBaseline (from);
    const auto path = getSlotPath (from);
    const bool dirty = dirtyMask[(size_t) from].load() != 0;
    const bool valid = baselineValid[(size_t) from].load();
    if (! writeSlot (to, blob))
        return false;
    setSlotMeta (to, path.isEmpty() ? juce::String ("Factory/Default") : path, dirty, valid,
                 juce::Array<float> (b.data(), (int) b.size()));
    return true;
}

bool QorHeftwerkAudioProcessor::resetSlotToDefaults (Slot s)
{
    const auto blob = heftwerk::snapshot::captureSnapshot (parameters, true);
    juce::Array<float> defaults;
    for (int i = 0; i < numTracked; ++i)
    {
        const auto& id = stateParameterIds[(size_t) i];
        auto* p = parameters.getParameter (id);
        defaults.add (heftwerk::quantiseNormalised (parameters, id, p != nullptr ? p->getDefaultValue() : 0.0f));
    }
    if (! writeSlot (s, blob))
        return false;
    setSlotMeta (s, "Factory/Default", false, true, defaults);
    return true;
}

void QorHeftwerkAudioProcessor::presetApplied (const juce::String& path)
{
    setSlotPath (liveSlot(), path.isEmpty() ? defaultPresetPath() : path);
    captureBaseline (liveSlot());
    clearDirtyTrackingSuppression();
}

bool QorHeftwerkAudioProcessor::copyStateToClipboard (Slot s)
{
    juce::MemoryBlock blob;
    if (! readSlot (s, blob))
        return false;
    const auto b = getBaseline (s);
    auto& clipboard = StateClipboard::get();
    const juce::ScopedLock sl (clipboard.lock);
    copyBlock (clipboard.blob, blob);
    clipboard.path = getSlotPath (s);
    clipboard.dirty = dirtyMask[(size_t) s].load() != 0;
    clipboard.baselineValid = baselineValid[(size_t) s].load();
    clipboard.baseline = juce::Array<float> (b.data(), (int) b.size());
    return true;
}

bool QorHeftwerkAudioProcessor::pasteStateFromClipboard (Slot s)
{
    juce::MemoryBlock blob;
    juce::String path;
    bool dirty, valid;
    juce::Array<float> values;
    {
        auto& clipboard = StateClipboard::get();
        const juce::ScopedLock sl (clipboard.lock);
        copyBlock (blob, clipboard.blob);
        path = clipboard.path;
        dirty = clipboard.dirty;
        valid = clipboard.baselineValid;
        values = clipboard.baseline;
    }
    if (blob.isEmpty() || ! writeSlot (s, blob))
        return false;
    setSlotMeta (s, path.isEmpty() ? juce::String ("Factory/Default") : path, dirty, valid, values);
    return true;
}

//==============================================================================
void QorHeftwerkAudioProcessor::parameterChanged (const juce::String& id, float newValue)
{
    if (isDirtyTrackingSuppressed())
        return;
    const auto s = (size_t) liveSlot();
    if (! baselineValid[s].load())
        return;
    const int index = getStateParameterIndex (id);
    if (index < 0)
        return;

    auto* p = parameters.getParameter (id);
    const float normalised = p != nullptr ? p->convertTo0to1 (newValue) : newValue;
    const bool equal = heftwerk::sameDisplayedValue (parameters, id, heftwerk::quantiseNormalised (parameters, id, normalised),
                                                     baseline[s][(size_t) index].load());
    const auto old = dirtyMask[s].load();
    const auto mask = equal ? (old & ~(1u << index)) : (old | (1u << index));
    if (mask == old)
        return;
    dirtyMask[s].store (mask);
    if ((old == 0) != (mask == 0))
    {
        ++stateGeneration;
        requestChangeNotification();
    }
}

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

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QorHeftwerkAudioProcessor();
}
