#pragma once

#include "editor/BarButton.h"
#include "editor/EditorClock.h"
#include "editor/EmbeddedDialogs.h"
#include "editor/LookAndFeels.h"
#include "editor/Overlays.h"
#include "editor/PresetBrowser.h"
#include "presets/PresetBrowserModel.h"
#include "presets/PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QorHeftwerkAudioProcessor;

namespace heftwerk
{
/** What the preset commands use of the editor window. The window fills it in
    once; the buttons, overlay and look-and-feel must outlive the commands
    object (make it a member declared after them). Every callback is optional. */
struct PresetEditorLink
{
    PresetEditorLink (juce::Component& editorToUse, QorHeftwerkAudioProcessor& processorToUse, QorDialog::DialogStack& dialogStack)
        : editor (editorToUse), processor (processorToUse), dialogs (dialogStack)
    {
    }

    juce::Component& editor;              // the callout's and dialogs' parent
    QorHeftwerkAudioProcessor& processor; // library, host state, bypass
    QorDialog::DialogStack& dialogs;      // confirmation and name dialogs

    BarButton* prevPresetButton = nullptr;
    BarButton* presetDisplay = nullptr;
    BarButton* nextPresetButton = nullptr;
    EphemeralOverlay* presetFlashOverlay = nullptr;  // flashes over the display after a load
    juce::LookAndFeel* calloutLookAndFeel = nullptr; // the commands use their own when null

    std::function<void (bool bypassOn)> showBypassVeil; // fade the bypass veil in or out
    std::function<void()> refreshModeViews;             // after a load changed the mode
    std::function<void()> restoreZOrder;
    std::function<void()> closeStateMenu;
    std::function<bool()> isClosing; // the editor is being destroyed

    MillisecondClock clock = systemMillisecondClock();
};

/** What a delete or overwrite question names: the preset file and what it
    held when the question opened. The answer acts on this file only, and only
    while it is still there as it was. */
struct NamedPresetFile
{
    juce::String identifier; // how the question found the file
    juce::File file;
    juce::MemoryBlock bytes;
    bool readable = false;
    juce::int64 size = 0;
    juce::Time modified;

    static NamedPresetFile capture (const juce::String& identifier, const juce::File& file);
    /** The file still exists and holds what it held when captured (an
        unreadable file: the same size and modification time). */
    bool isUnchanged() const;
};

/** The preset display, the "<" and ">" steps, the drop-down browser and the
    load, save and delete commands, over a cached list of the preset files.
    Message thread only (closePresetBrowser may be called from anywhere). */
class PresetCommands : private juce::ComponentListener
{
public:
    static constexpr int reopenGuardMs = 220;

    explicit PresetCommands (PresetEditorLink link);
    ~PresetCommands() override;

    void refreshPresetEntries();
    void refreshPresetDisplay();
    /** Loads a preset into the live slot, keeping bypass as it is. A preset
        that vanished from disk since the list was built, or that does not
        read, changes nothing (the list refreshes). True when it loaded. */
    bool loadPreset (const juce::String& identifier);
    /** Loads the next (1) or previous (-1) preset of the browser's order,
        passing over presets that vanished or do not read; when none of the
        others loads, says so and changes nothing. */
    void stepPreset (int direction);
    void togglePresetBrowser();
    void openPresetBrowser();
    void closePresetBrowser();
    void savePresetCommand();
    void deletePresetCommand();
    /** Deletes the user preset `path` names (the delete question's answer)
        and refreshes the list; true when the file is gone. When nothing was
        deleted it says why in a dialog, and the live preset and its sound
        stay as they are. */
    bool deleteUserPresetOrSayWhyNot (const juce::String& path);

    /** Builds the cached list when it has not been built yet. */
    const std::vector<PresetEntry>& getPresetEntries();
    /** The preset the editor falls back to: "Factory/Default", "Default" or
        the first cached entry that exists. */
    juce::String defaultPresetIdentifier();
    juce::String livePresetPath() const;

    bool isBrowserOpen() const noexcept { return calloutBox != nullptr; }
    juce::CallOutBox* getCalloutBox() const noexcept { return calloutBox.getComponent(); }
    QorDialog::PresetCalloutContent* getBrowserContent() const noexcept { return browserContent.getComponent(); }
    SectionState& getSectionExpanded() noexcept { return sectionExpanded; }
    int getCalloutReopenTime() const noexcept { return calloutReopenTime; }

    /** The dialog title and message for a failed save. */
    struct DialogText
    {
        juce::String title, message;
    };
    static DialogText saveFailureText (PresetError code, bool fileExisted);
    /** The dialog title and message when a delete removed nothing. */
    static DialogText deleteFailureText (PresetLibrary::DeleteOutcome outcome, const juce::String& presetName);

private:
    void saveCleanName (const juce::String& cleanName);
    /** Applies a preset file to the live slot (bypass kept) and records it;
        false, with nothing changed, when the file does not read. */
    bool applyPresetFile (const juce::String& id, const juce::File& file);
    /** The confirmed delete and overwrite questions. */
    void deleteNamedPreset (const NamedPresetFile& named);
    void overwriteNamedPreset (const NamedPresetFile& named, const juce::String& presetText);
    /** Says that the file a question named changed or went, and that nothing
        was done; the list and the display catch up. */
    void showNamedFileChanged (const juce::String& title, const NamedPresetFile& named, const juce::String& outcome);
    void flashPresetDisplay();
    void releaseHoverLock();
    void placeCallout();
    void calloutGone();
    bool closing() const { return link.isClosing && link.isClosing(); }
    PresetLibrary* library() const;
    juce::File resolveExisting (const juce::String& identifier) const;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    PresetEditorLink link;
    std::vector<PresetEntry> presetEntries;
    bool presetEntriesValid = false;
    SectionState sectionExpanded;
    juce::Component::SafePointer<juce::CallOutBox> calloutBox;
    juce::Component::SafePointer<QorDialog::PresetCalloutContent> browserContent;
    juce::Rectangle<int> calloutBounds;
    int calloutReopenTime = 0;
    TransparentCalloutLaf_Global ownCalloutLookAndFeel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetCommands)
    JUCE_DECLARE_NON_COPYABLE (PresetCommands)
};
} // namespace heftwerk
