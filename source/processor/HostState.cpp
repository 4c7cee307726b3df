#include "processor/HostState.h"

#include "presets/PresetLibrary.h"
#include "presets/Snapshot.h"
#include "presets/XmlInput.h"
#include "processor/Version.h"

namespace heftwerk
{
namespace
{
    /** How often the message thread folds recorded parameter changes into
        the dirty masks when nobody asks sooner. */
    constexpr int flushIntervalMs = 30;
    /** Once nothing came for a while (a second of ticks), it looks less often. */
    constexpr int restingFlushIntervalMs = 200, ticksBeforeRest = 33;

    /** Copies a block; an empty source empties the target (the framework's
        copy would hand a null pointer to memcpy for an empty block). */
    void copyBlock (juce::MemoryBlock& target, const juce::MemoryBlock& source)
    {
        if (source.isEmpty())
            target.reset();
        else
            target = source;
    }

    /** Decodes a stored slot, written by MemoryBlock::toBase64Encoding as
        "<byte count>.<base64 digits>". The framework sizes the block from the
        count before it decodes, so a count that is not a plain number, or more
        than the digits can hold, is refused here (a negative one became an
        allocation of almost 2^64 bytes). */
    bool decodeSlotText (const juce::String& text, juce::MemoryBlock& out)
    {
        const int dot = text.indexOfChar ('.');
        if (dot <= 0 || dot > 10)
            return false;
        const auto count = text.substring (0, dot);
        if (! count.containsOnly ("0123456789"))
            return false;
        const auto bytes = (juce::uint64) count.getLargeIntValue();
        const auto digits = (juce::uint64) (text.length() - dot - 1);
        if (bytes > (digits * 6 + 7) / 8)
            return false;
        return out.fromBase64Encoding (text);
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

    juce::String baselineText (const HostState::Baseline& values)
    {
        juce::StringArray fields;
        for (auto v : values)
            fields.add (juce::String (v, 9));
        return fields.joinIntoString (",");
    }

    /** Parses 19 finite, comma-separated numbers (clamped to 0...1). */
    bool parseBaseline (const juce::XmlElement* element, HostState::Baseline& out)
    {
        if (element == nullptr)
            return false;
        juce::StringArray fields;
        fields.addTokens (element->getAllSubText(), ",", {});
        if (fields.size() < numTrackedParameters)
            return false;
        for (int i = 0; i < numTrackedParameters; ++i)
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
} // namespace


//==============================================================================
HostState::HostState (juce::AudioProcessorValueTreeState& state, const PresetLibrary* library,
                      std::function<void()> notify)
    : parameters (state), presets (library), notifyChange (std::move (notify))
{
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

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        messageThread = juce::Thread::getCurrentThreadId();
    for (auto p : trackedParameters())
        parameters.addParameterListener (idOf (p), this);
    startTimer (flushIntervalMs);
}

HostState::~HostState()
{
    stopTimer();
    cancelPendingUpdate();
    for (auto p : trackedParameters())
        parameters.removeParameterListener (idOf (p), this);
}

int HostState::dirtyBitOf (const juce::String& parameterId)
{
    const auto* p = findParameter (parameterId);
    return p != nullptr ? p->dirtyBit : -1;
}

void HostState::changed()
{
    if (notifyChange)
        notifyChange();
}

void HostState::setSlotPath (Slot s, const juce::String& path)
{
    std::atomic_store (&slotPath[(size_t) s], std::make_shared<const juce::String> (path));
}

juce::String HostState::getSlotPath (Slot s) const
{
    auto p = std::atomic_load (&slotPath[(size_t) s]);
    return p != nullptr ? *p : juce::String();
}

HostState::Baseline HostState::getBaseline (Slot s) const noexcept
{
    Baseline b {};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = baseline[(size_t) s][i].load();
    return b;
}

juce::String HostState::defaultPresetPath() const
{
    if (presets == nullptr || presets->presetExists (defaultPresetId))
        return defaultPresetId;
    if (presets->presetExists ("Default"))
        return "Default";
    const auto list = presets->listPresetIds();
    return list.isEmpty() ? juce::String (defaultPresetId) : list[0];
}

float HostState::currentQuantised (int bit)
{
    const auto* id = idOf (trackedParameters()[(size_t) bit]);
    auto* p = parameters.getParameter (id);
    return p != nullptr ? quantiseNormalised (parameters, id, p->getValue()) : 0.0f;
}

void HostState::captureBaseline (Slot s)
{
    const juce::ScopedLock sl (trackingLock);
    for (int i = 0; i < numTrackedParameters; ++i)
        baseline[(size_t) s][(size_t) i].store (currentQuantised (i));
    dirtyMask[(size_t) s].store (0);
    baselineValid[(size_t) s].store (true);
    ++stateGeneration;
    changed();
}

void HostState::ensurePathAndBaseline (Slot s)
{
    const juce::ScopedLock sl (trackingLock);
    if (baselineValid[(size_t) s].load())
        return;
    if (getSlotPath (s).isEmpty())
        setSlotPath (s, defaultPresetPath());
    captureBaseline (s);
}

uint32_t HostState::differingParameters (Slot s, const juce::ValueTree* captured)
{
    uint32_t mask = 0;
    for (int i = 0; i < numTrackedParameters; ++i)
    {
        const auto* id = idOf (trackedParameters()[(size_t) i]);
        auto value = currentQuantised (i);
        if (captured != nullptr)
        {
            const auto node = captured->getChildWithProperty ("id", juce::String (id));
            if (auto* p = parameters.getParameter (id); p != nullptr && node.hasProperty ("value"))
                value = quantiseNormalised (parameters, id, p->convertTo0to1 ((float) node.getProperty ("value")));
        }
        if (! sameDisplayedValue (parameters, id, value, baseline[(size_t) s][(size_t) i].load()))
            mask |= (1u << i);
    }
    return mask;
}

void HostState::recomputeDirtyMask (Slot s)
{
    const juce::ScopedLock sl (trackingLock);
    if (! baselineValid[(size_t) s].load())
        return;
    dirtyMask[(size_t) s].store (differingParameters (s));
    ++stateGeneration;
    changed();
}

void HostState::captureLiveIntoLiveSlot()
{
    auto blob = snapshot::captureSnapshot (parameters);
    const juce::SpinLock::ScopedLockType sl (slotLock);
    slotBlob[(size_t) liveSlot()] = std::move (blob);
}

bool HostState::applyBlob (const juce::MemoryBlock& blob)
{
    if (! snapshot::applySnapshot (parameters, blob))
        return false;
    changed();
    return true;
}

uint32_t HostState::getDirtyMask (Slot s)
{
    flushPendingParameterChanges();
    return dirtyMask[(size_t) s].load();
}

uint32_t HostState::getStateGeneration()
{
    flushPendingParameterChanges();
    return stateGeneration.load();
}

std::optional<float> HostState::getEditorZoom() const noexcept
{
    const float z = editorZoom.load();
    if (z > 0.0f)
        return z;
    return std::nullopt;
}

void HostState::setEditorZoom (std::optional<float> zoom) noexcept
{
    editorZoom.store (zoom.has_value() ? juce::jlimit (minimumEditorZoom, maximumEditorZoom, *zoom) : 0.0f);
}

std::optional<float> HostState::parseEditorZoom (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.'))
        return std::nullopt;
    const float z = t.getFloatValue();
    if (! (z >= minimumEditorZoom - 0.0005f && z <= maximumEditorZoom + 0.0005f))
        return std::nullopt;
    return juce::jlimit (minimumEditorZoom, maximumEditorZoom, z);
}

void HostState::timerCallback()
{
    // Changes the processing thread recorded come in bursts (automation):
    // while they come, every tick folds them in; at rest the timer only looks.
    const bool pending = pendingChanges.load (std::memory_order_acquire) != 0;
    flushPendingParameterChanges();
    if (pending)
    {
        idleFlushTicks = 0;
        if (getTimerInterval() != flushIntervalMs)
            startTimer (flushIntervalMs);
    }
    else if (++idleFlushTicks >= ticksBeforeRest && getTimerInterval() != restingFlushIntervalMs)
    {
        startTimer (restingFlushIntervalMs);
    }
}

void HostState::handleAsyncUpdate()
{
    flushPendingParameterChanges();
}

void HostState::flushPendingParameterChanges()
{
    if (pendingChanges.load (std::memory_order_acquire) == 0)
        return;

    const juce::ScopedLock sl (trackingLock);
    // Taken under the lock so that a load or a switch on another thread never
    // sees its mask overwritten by a comparison made against its old baseline.
    const auto changedBits = pendingChanges.exchange (0, std::memory_order_acq_rel);
    const auto s = (size_t) liveSlot();
    if (changedBits == 0 || ! baselineValid[s].load())
        return;

    // Every parameter, compared as it is now: a change that lands after the
    // exchange sets its bit again and is compared next time, and a mask that
    // holds a dirty flag copied with a slot (setSlotMeta) becomes exact.
    const auto old = dirtyMask[s].load();
    const auto mask = differingParameters ((Slot) s);
    if (mask == old)
        return;
    dirtyMask[s].store (mask);
    if ((old == 0) != (mask == 0))
    {
        ++stateGeneration;
        changed();
    }
}

//==============================================================================
void HostState::save (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("HeftwerkState");
    root.setAttribute ("isStateA", "1");
    root.setAttribute ("uiShortcutsEnabled", uiShortcutsEnabled.load() ? "1" : "0");
    root.setAttribute ("globalBypassOn", parameters.getRawParameterValue (idOf (Param::bypassOn))->load() > 0.5f ? "1" : "0");
    if (auto* hq = parameters.getRawParameterValue (hqFactorId))
        root.setAttribute (hqFactorId, hqFactorChoices[(size_t) juce::jlimit (0, (int) hqFactorChoices.size() - 1, (int) hq->load())]);
    if (const auto zoom = getEditorZoom())
        root.setAttribute ("editorZoom", juce::String (*zoom, 3));

    juce::MemoryBlock a, b;
    {
        // A switch on another thread flips the live slot only under this
        // lock: the live sound lands in the slot it belongs to.
        const juce::ScopedLock tl (trackingLock);
        auto live = snapshot::captureSnapshot (parameters);
        const auto s = liveSlot();
        root.setAttribute ("isStateA", s == Slot::A ? "1" : "0");
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (slotBlob[(size_t) s], live);
        copyBlock (a, slotBlob[0]);
        copyBlock (b, slotBlob[1]);
    }
    root.createNewChildElement ("STATE_A")->addTextElement (a.toBase64Encoding());
    root.createNewChildElement ("STATE_B")->addTextElement (b.toBase64Encoding());

    // The masks fold in every change up to the capture above (this may be the
    // host's thread rather than the message thread: the flush is safe there).
    flushPendingParameterChanges();
    const juce::ScopedLock tl (trackingLock);
    auto* meta = root.createNewChildElement ("PRESET_META");
    meta->setAttribute ("presetAPath", getSlotPath (Slot::A));
    meta->setAttribute ("presetBPath", getSlotPath (Slot::B));
    meta->setAttribute ("slotAPath", getSlotPath (Slot::A));
    meta->setAttribute ("slotBPath", getSlotPath (Slot::B));
    meta->setAttribute ("dirtyMaskA", (int) dirtyMask[0].load());
    meta->setAttribute ("dirtyMaskB", (int) dirtyMask[1].load());
    meta->createNewChildElement ("BASELINE_A")->addTextElement (baselineText (getBaseline (Slot::A)));
    meta->createNewChildElement ("BASELINE_B")->addTextElement (baselineText (getBaseline (Slot::B)));

    root.setAttribute ("pluginVersion", versionString);
    juce::AudioProcessor::copyXmlToBinary (root, destData);
}

namespace
{
    /** The stored slots of a session document, decoded and cleaned (the
        filters' older "off" values migrated, the instance's own entries
        left out); an empty slot stays empty, a missing one has no value.
        False when a slot does not decode (damaged text, or bytes that are no
        snapshot): the document is malformed. */
    bool decodeStoredSlots (const juce::XmlElement& xml, std::array<std::optional<juce::MemoryBlock>, 2>& decoded)
    {
        for (int i = 0; i < 2; ++i)
        {
            if (auto* child = xml.getChildByName (i == 0 ? "STATE_A" : "STATE_B"))
            {
                juce::MemoryBlock blob;
                if (! decodeSlotText (child->getAllSubText().trim(), blob))
                    return false;
                if (! blob.isEmpty())
                {
                    auto tree = snapshot::unwrap (blob);
                    if (! tree.isValid())
                        return false;
                    snapshot::migrateFilterSentinels (tree);
                    snapshot::stripTransientEntries (tree);
                    blob = snapshot::wrap (tree);
                }
                decoded[(size_t) i] = std::move (blob);
            }
        }
        return true;
    }

    /** The stored quality setting's choice; a session from before the
        setting plays at the host rate (the first choice), and a value that is
        not one of the choices has none (the live setting stays). */
    std::optional<int> storedQualityChoice (const juce::XmlElement& xml)
    {
        const auto hqText = xml.getStringAttribute (hqFactorId, hqFactorChoices[0]);
        const auto hqChoice = std::find_if (hqFactorChoices.begin(), hqFactorChoices.end(), [&] (const char* c) { return hqText == c; });
        if (hqChoice == hqFactorChoices.end())
            return std::nullopt;
        return (int) std::distance (hqFactorChoices.begin(), hqChoice);
    }
} // namespace

void HostState::restore (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto xml = parseWrappedXml (data, (size_t) sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("HeftwerkState"))
        return;

    const bool globalBypass = xml->getBoolAttribute ("globalBypassOn", false);
    const auto qualityChoice = storedQualityChoice (*xml);

    // Decode and clean the stored slots outside the lock, store them under
    // it; a malformed document leaves the state alone.
    std::array<std::optional<juce::MemoryBlock>, 2> decoded;
    if (! decodeStoredSlots (*xml, decoded))
        return;
    uiShortcutsEnabled.store (xml->getBoolAttribute ("uiShortcutsEnabled", true));
    setEditorZoom (parseEditorZoom (xml->getStringAttribute ("editorZoom")));
    storeSlots (decoded);

    {
        // The timer may flush meanwhile on the message thread.
        const juce::ScopedLock tl (trackingLock);
        restoreSlotTracking (xml->getChildByName ("PRESET_META"));
        stateA.store (xml->getBoolAttribute ("isStateA", true));
        applyLiveSlot();
    }

    restoreInstanceEntries (globalBypass, qualityChoice);
    ensurePathAndBaseline (liveSlot());
    recomputeDirtyMask (liveSlot());
}

void HostState::storeSlots (std::array<std::optional<juce::MemoryBlock>, 2>& decoded)
{
    const juce::SpinLock::ScopedLockType sl (slotLock);
    for (size_t i = 0; i < 2; ++i)
        if (decoded[i].has_value())
            slotBlob[i] = std::move (*decoded[i]);
}

void HostState::restoreSlotTracking (const juce::XmlElement* meta)
{
    if (meta == nullptr)
    {
        setSlotPath (Slot::A, defaultPresetPath());
        setSlotPath (Slot::B, defaultPresetPath());
        baselineValid[0].store (false);
        baselineValid[1].store (false);
        dirtyMask[0].store (0);
        dirtyMask[1].store (0);
        return;
    }
    const auto pathFor = [&] (const char* preset, const char* slot) {
        if (meta->hasAttribute (preset))
            return meta->getStringAttribute (preset);
        if (meta->hasAttribute (slot))
            return meta->getStringAttribute (slot);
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

void HostState::applyLiveSlot()
{
    // The parameter changes the load causes are recorded like any other;
    // they compare clean against the baseline loaded before, so no time
    // window is needed to tell them from edits. The caller holds the
    // tracking lock, so a slot switch cannot come between choosing the live
    // slot and applying it.
    juce::MemoryBlock live;
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (live, slotBlob[(size_t) liveSlot()]);
    }
    if (! live.isEmpty())
        applyBlob (live);
}

void HostState::restoreInstanceEntries (bool globalBypass, std::optional<int> qualityChoice)
{
    if (auto* bypass = parameters.getParameter (idOf (Param::bypassOn)))
    {
        bypass->beginChangeGesture();
        bypass->setValueNotifyingHost (globalBypass ? 1.0f : 0.0f);
        bypass->endChangeGesture();
    }

    if (auto* hq = parameters.getParameter (hqFactorId); hq != nullptr && qualityChoice.has_value())
        hq->setValueNotifyingHost (hq->convertTo0to1 ((float) *qualityChoice));
}

//==============================================================================
void HostState::switchToSlot (Slot s)
{
    // Held to the end: no flush on another thread between the capture and the
    // flip, and no session save between the flip and the new slot's sound
    // being in place (it would store the old sound in the new slot).
    const juce::ScopedLock tl (trackingLock);
    if (s == liveSlot())
        return;
    juce::MemoryBlock blob;
    {
        // The slot being left keeps exactly the sound captured, and its mask
        // is that sound against its baseline: an automated change that lands
        // after the capture belongs to the slot switched to (its bit is
        // compared against that slot's baseline at the next flush).
        const auto left = (size_t) liveSlot();
        pendingChanges.exchange (0, std::memory_order_acq_rel);
        captureLiveIntoLiveSlot();
        {
            const juce::SpinLock::ScopedLockType sl (slotLock);
            copyBlock (blob, slotBlob[left]);
        }
        if (baselineValid[left].load())
        {
            const auto captured = snapshot::unwrap (blob);
            const auto old = dirtyMask[left].load();
            const auto mask = differingParameters ((Slot) left, &captured);
            dirtyMask[left].store (mask);
            if ((old == 0) != (mask == 0))
            {
                ++stateGeneration;
                changed();
            }
        }
        stateA.store (s == Slot::A);
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (blob, slotBlob[(size_t) s]);
    }
    if (! blob.isEmpty())
    {
        applyBlob (blob);
    }
    else
    {
        // A never-filled slot keeps the sound it was switched from, and with it
        // that sound's preset path, baseline and dirty state, as a copy would:
        // its label has to match what it plays.
        const auto from = s == Slot::A ? Slot::B : Slot::A;
        const auto values = getBaseline (from);
        setSlotMeta (s, getSlotPath (from), getDirtyMask (from) != 0, isBaselineValid (from),
                     juce::Array<float> (values.data(), (int) values.size()));
    }
    ensurePathAndBaseline (s);
    recomputeDirtyMask (s);
}

bool HostState::readSlot (Slot s, juce::MemoryBlock& out)
{
    if (s == liveSlot())
    {
        out = snapshot::captureSnapshot (parameters);
    }
    else
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (out, slotBlob[(size_t) s]);
    }
    return snapshot::isValidSnapshot (out);
}

bool HostState::writeSlot (Slot s, const juce::MemoryBlock& blob)
{
    auto tree = snapshot::unwrap (blob);
    if (! tree.isValid())
        return false;
    snapshot::migrateFilterSentinels (tree);
    snapshot::stripTransientEntries (tree);
    snapshot::replaceNonFiniteValues (tree, parameters);
    auto clean = snapshot::wrap (tree);
    {
        const juce::SpinLock::ScopedLockType sl (slotLock);
        copyBlock (slotBlob[(size_t) s], clean);
    }
    if (s == liveSlot())
        applyBlob (clean);
    return true;
}

void HostState::setSlotMeta (Slot s, const juce::String& path, bool dirty, bool baselineIsValid,
                             const juce::Array<float>& values)
{
    const juce::ScopedLock sl (trackingLock);
    setSlotPath (s, path.isEmpty() ? defaultPresetPath() : path);
    for (int i = 0; i < numTrackedParameters; ++i)
    {
        const auto v = juce::jlimit (0.0f, 1.0f, i < values.size() && std::isfinite (values[i]) ? values[i] : 0.0f);
        baseline[(size_t) s][(size_t) i].store (quantiseNormalised (parameters, idOf (trackedParameters()[(size_t) i]), v));
    }
    baselineValid[(size_t) s].store (baselineIsValid);
    dirtyMask[(size_t) s].store (dirty && baselineIsValid ? 1u : 0u);
    ++stateGeneration;
    changed();
}

bool HostState::copySlot (Slot from, Slot to)
{
    if (from == to)
        return true;
    juce::MemoryBlock blob;
    if (! readSlot (from, blob))
        return false;
    const auto b = getBaseline (from);
    const auto path = getSlotPath (from);
    const bool dirty = getDirtyMask (from) != 0;
    const bool valid = baselineValid[(size_t) from].load();
    if (! writeSlot (to, blob))
        return false;
    setSlotMeta (to, path.isEmpty() ? juce::String (defaultPresetId) : path, dirty, valid,
                 juce::Array<float> (b.data(), (int) b.size()));
    return true;
}

bool HostState::resetSlotToDefaults (Slot s)
{
    const auto blob = snapshot::captureSnapshot (parameters, true);
    juce::Array<float> defaults;
    for (int i = 0; i < numTrackedParameters; ++i)
    {
        const auto* id = idOf (trackedParameters()[(size_t) i]);
        auto* p = parameters.getParameter (id);
        defaults.add (quantiseNormalised (parameters, id, p != nullptr ? p->getDefaultValue() : 0.0f));
    }
    if (! writeSlot (s, blob))
        return false;
    setSlotMeta (s, defaultPresetId, false, true, defaults);
    return true;
}

void HostState::presetApplied (const juce::String& path)
{
    setSlotPath (liveSlot(), path.isEmpty() ? defaultPresetPath() : path);
    captureBaseline (liveSlot());
}

bool HostState::copyStateToClipboard (Slot s)
{
    juce::MemoryBlock blob;
    if (! readSlot (s, blob))
        return false;
    const auto b = getBaseline (s);
    const bool dirty = getDirtyMask (s) != 0;
    auto& clipboard = StateClipboard::get();
    const juce::ScopedLock sl (clipboard.lock);
    copyBlock (clipboard.blob, blob);
    clipboard.path = getSlotPath (s);
    clipboard.dirty = dirty;
    clipboard.baselineValid = baselineValid[(size_t) s].load();
    clipboard.baseline = juce::Array<float> (b.data(), (int) b.size());
    return true;
}

bool HostState::pasteStateFromClipboard (Slot s)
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
    setSlotMeta (s, path.isEmpty() ? juce::String (defaultPresetId) : path, dirty, valid, values);
    return true;
}

bool HostState::clipboardHoldsState() const
{
    juce::MemoryBlock blob;
    {
        auto& clipboard = StateClipboard::get();
        const juce::ScopedLock sl (clipboard.lock);
        copyBlock (blob, clipboard.blob);
    }
    return ! blob.isEmpty() && snapshot::unwrap (blob).hasType (parameters.state.getType());
}

void HostState::parameterChanged (const juce::String& id, float)
{
    // Any thread, the processing thread included: no text, no lock, no message.
    const int index = dirtyBitOf (id);
    if (index < 0)
        return;
    pendingChanges.fetch_or (1u << index, std::memory_order_acq_rel);
    if (messageThread != nullptr && juce::Thread::getCurrentThreadId() == messageThread)
        triggerAsyncUpdate();
}

} // namespace heftwerk
