#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/Parameters.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace heftwerk
{
class PresetLibrary;

/** What the host session keeps beyond the parameters themselves: two
    complete parameter states (slots A and B) with the preset each came from,
    a baseline of that preset's values and a per-parameter dirty mask, the
    process-wide state clipboard, and the session document that carries all
    of it.

    The processor owns one; the editor talks to it for slot switching,
    copying and the preset display. Message thread, except where noted:
    the parameter listener may run on any thread that sets a parameter (in
    VST3 and LV2 the processing thread), so it only records which parameter
    moved; the comparison with the baseline happens on the message thread
    (a timer of this object, the next message when the change came from the
    message thread itself, or any reader of the masks, which first folds in
    what was recorded). The session document may be read and written on
    the host's thread. */
class HostState : private juce::AudioProcessorValueTreeState::Listener,
                  private juce::Timer,
                  private juce::AsyncUpdater
{
public:
    enum class Slot
    {
        A = 0,
        B = 1
    };
    using Baseline = std::array<float, numTrackedParameters>;

    /** `notifyChange` asks for one change message on the message thread; it
        is called from the message thread or the host's thread that loads or
        saves the session, never from the processing thread. */
    HostState (juce::AudioProcessorValueTreeState& parameters, const PresetLibrary* presets,
               std::function<void()> notifyChange);
    ~HostState() override;

    //==============================================================================
    // The session document

    /** Writes both slots, their preset paths, dirty masks and baselines. */
    void save (juce::MemoryBlock& destination);

    /** Restores a session document; anything malformed leaves the current
        state as it is. */
    void restore (const void* data, int sizeInBytes);

    /** Called once before the first audio: the live slot takes the live
        parameters, so a session saved before any change still restores them. */
    void captureLiveIntoLiveSlot();

    //==============================================================================
    // Slots

    bool isStateA() const noexcept { return stateA.load(); }
    Slot liveSlot() const noexcept { return stateA.load() ? Slot::A : Slot::B; }
    juce::String getSlotPath (Slot s) const;
    /** The slot's dirty mask with every parameter change recorded so far
        folded in (not from the processing thread: it may compare texts). */
    uint32_t getDirtyMask (Slot s);
    bool isBaselineValid (Slot s) const noexcept { return baselineValid[(size_t) s].load(); }
    Baseline getBaseline (Slot s) const noexcept;

    void switchToSlot (Slot s);
    bool copySlot (Slot from, Slot to);
    bool resetSlotToDefaults (Slot s);
    bool readSlot (Slot s, juce::MemoryBlock& out);
    bool writeSlot (Slot s, const juce::MemoryBlock& blob);
    void setSlotMeta (Slot s, const juce::String& path, bool dirty, bool baselineIsValid, const juce::Array<float>& values);

    /** A preset was loaded into the live slot: it takes the preset's path and
        a fresh baseline, and is clean. */
    void presetApplied (const juce::String& path);

    /** "Copy state" and "Paste state" through the process-wide state clipboard. */
    bool copyStateToClipboard (Slot s);
    bool pasteStateFromClipboard (Slot s);
    /** The state clipboard holds a snapshot that unwraps, parses and has the
        live parameter tree's type (whichever instance of the plug-in in this
        process copied it). */
    bool clipboardHoldsState() const;

    /** Compares every parameter that changed since the last call with the
        live slot's baseline and updates its dirty mask (and, when the mask
        turns between clean and dirty, `stateGeneration` and the change
        notification). The timer calls it; anyone who needs the mask at once
        may too. Any thread but the processing thread. */
    void flushPendingParameterChanges();

    /** True while parameter changes wait for the next flush. */
    bool hasPendingParameterChanges() const noexcept { return pendingChanges.load() != 0; }

    /** The preset the state falls back to (the factory default when present). */
    juce::String defaultPresetPath() const;

    /** Counts changes of the slots' clean/dirty state, paths and baselines;
        the editor compares it to know when to refresh the preset display.
        Folds in the recorded parameter changes first, like getDirtyMask. */
    uint32_t getStateGeneration();

    bool getUiShortcutsEnabled() const noexcept { return uiShortcutsEnabled.load(); }
    void setUiShortcutsEnabled (bool enabled) noexcept { uiShortcutsEnabled.store (enabled); }

    /** The window's zoom this session was saved with (1 = the face's own
        size), or nothing when it holds none: then the window opens at the
        user's own choice. Stored as an optional attribute that builds
        without it ignore; a value outside the window's range reads as none. */
    std::optional<float> getEditorZoom() const noexcept;
    void setEditorZoom (std::optional<float> zoom) noexcept;
    static constexpr float minimumEditorZoom = 0.75f, maximumEditorZoom = 2.0f;
    /** A stored zoom as the state reads it back. */
    static std::optional<float> parseEditorZoom (const juce::String& text);

    /** The dirty bit of a parameter, or -1 for one that is not tracked. */
    static int dirtyBitOf (const juce::String& parameterId);

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void setSlotPath (Slot s, const juce::String& path);
    void captureBaseline (Slot s);
    void ensurePathAndBaseline (Slot s);
    void recomputeDirtyMask (Slot s);
    /** The tracked parameters whose displayed value differs from slot `s`'s
        baseline: the live values, or those of a captured state tree. */
    uint32_t differingParameters (Slot s, const juce::ValueTree* captured = nullptr);
    float currentQuantised (int bit);
    bool applyBlob (const juce::MemoryBlock& blob);
    void changed();

    // The steps of restore().
    void storeSlots (std::array<std::optional<juce::MemoryBlock>, 2>& decoded);
    /** The slots' preset paths, dirty masks and baselines from the document's
        PRESET_META (nullptr: none stored, the defaults). */
    void restoreSlotTracking (const juce::XmlElement* meta);
    /** The live slot's sound into the parameters (under the tracking lock). */
    void applyLiveSlot();
    /** The instance's own entries, which slots leave out: the bypass and the
        quality setting (no choice: the live setting stays). */
    void restoreInstanceEntries (bool globalBypass, std::optional<int> qualityChoice);

    juce::AudioProcessorValueTreeState& parameters;
    const PresetLibrary* presets;
    std::function<void()> notifyChange;

    juce::SpinLock slotLock; // held only for copies of the slot blobs
    std::array<juce::MemoryBlock, 2> slotBlob;
    std::atomic<bool> stateA { true };
    std::array<std::shared_ptr<const juce::String>, 2> slotPath;
    std::array<std::array<std::atomic<float>, numTrackedParameters>, 2> baseline {};
    std::array<std::atomic<bool>, 2> baselineValid {};
    std::array<std::atomic<uint32_t>, 2> dirtyMask {};
    // Bits of the tracked parameters set since the last flush: the only thing
    // the parameter listener writes.
    std::atomic<uint32_t> pendingChanges { 0 };
    // Orders the flush against loads, switches and baseline captures, which
    // may run on the host's thread while the timer flushes on the message
    // thread. Never taken on the processing thread.
    juce::CriticalSection trackingLock;
    // The thread this was built on when it is the message thread: changes made
    // there (knobs, preset loads) are compared at the next message rather than
    // at the next tick. Posting a message takes a lock, so no other thread does.
    juce::Thread::ThreadID messageThread = nullptr;
    std::atomic<uint32_t> stateGeneration { 0 };
    std::atomic<bool> uiShortcutsEnabled { true };
    std::atomic<float> editorZoom { 0.0f }; // 0: none
    int idleFlushTicks = 0;                 // message thread

    JUCE_DECLARE_NON_COPYABLE (HostState)
};
} // namespace heftwerk
