/*
 * Carries out the editor's preset commands: loading, stepping, saving, deleting, and opening and
 * closing the browser. The live preset's path is read from the host state's live slot, while the
 * list of entries is a cached scan that is renewed after saves, deletes and failures. Loading and
 * stepping both end in applyPresetFile(), which reads the file, records the identifier and then
 * updates the display. Dialog answers come later, so the overwrite and delete questions carry a
 * snapshot of the file and act only if it is unchanged. Weak references drop answers and timers
 * that outlive this object.
 */
#include "editor/PresetCommands.h"

#include "processor/PluginProcessor.h"

namespace heftwerk
{
namespace
{
    // Used both when cleaning a typed name leaves nothing and when the library itself reports an
    // invalid name, so the two cases read the same.
    const char* const invalidNameMessage = "That preset name is not valid on macOS/Windows. Remove reserved characters or trailing dots/spaces.";

    juce::String quoted (const juce::String& s)
    {
        return "\"" + s + "\"";
    }
} // namespace

// Takes a snapshot to compare with once the user has answered. A file that does not exist leaves
// the remaining members at their defaults.
NamedPresetFile NamedPresetFile::capture (const juce::String& identifier, const juce::File& f)
{
    NamedPresetFile named;
    named.identifier = identifier;
    named.file = f;
    if (f != juce::File() && f.existsAsFile())
    {
        // The size and time matter only when this read fails; isUnchanged() otherwise compares the
        // bytes.
        named.readable = f.loadFileAsData (named.bytes);
        named.size = f.getSize();
        named.modified = f.getLastModificationTime();
    }
    return named;
}

// Compares content where it could be read, so a file rewritten with the same bytes still counts as
// unchanged although its time differs. One that was unreadable at capture is judged by size and
// time. A file that has gone, or can no longer be read, counts as changed.
bool NamedPresetFile::isUnchanged() const
{
    if (file == juce::File() || ! file.existsAsFile())
        return false;
    if (! readable)
        return file.getSize() == size && file.getLastModificationTime() == modified;
    juce::MemoryBlock now;
    return file.loadFileAsData (now) && now == bytes;
}

PresetCommands::PresetCommands (PresetEditorLink l)
    : link (std::move (l))
{
    calloutReopenTime = link.clock(); // the browser may open at once
}

PresetCommands::~PresetCommands()
{
    // The open box has this object as its listener and may use ownCalloutLookAndFeel, so both
    // links have to be cut before the members are destroyed.
    closePresetBrowser();
}

PresetLibrary* PresetCommands::library() const
{
    return link.processor.getPresetLibrary();
}

// Trimmed, so a path of blanks counts as empty for the callers that test it.
juce::String PresetCommands::livePresetPath() const
{
    auto& state = link.processor.hostState();
    return state.getSlotPath (state.liveSlot()).trim();
}

// An empty File stands for each kind of failure: no library, an identifier that does not resolve,
// or a file that is not there. Callers compare with juce::File() to tell.
juce::File PresetCommands::resolveExisting (const juce::String& identifier) const
{
    if (auto* lib = library())
        if (const auto file = lib->resolvePresetFile (identifier); file != juce::File() && file.existsAsFile())
            return file;
    return {};
}

//==============================================================================
void PresetCommands::refreshPresetEntries()
{
    auto* lib = library();
    // Leaves presetEntriesValid as it is, so if no scan has been made yet, the next
    // getPresetEntries() tries again.
    if (lib == nullptr)
        return;
    auto root = lib->getPresetRoot();
    // Without a usable root folder, the scan takes the folder in which "Default" would lie.
    if (! root.isDirectory())
        root = lib->resolvePresetFile ("Default").getParentDirectory();
    presetEntries = scanPresetEntries (root);
    presetEntriesValid = true;
}

// Scans only while the cache is not valid. The reference is to the member itself, so a later
// refresh changes what the caller sees and invalidates references to single entries.
const std::vector<PresetEntry>& PresetCommands::getPresetEntries()
{
    if (! presetEntriesValid)
        refreshPresetEntries();
    return presetEntries;
}

// Tries defaultPresetId, then "Default", then the first listed entry that still exists. If none
// does, it returns defaultPresetId anyway, so the result need not name an existing file.
juce::String PresetCommands::defaultPresetIdentifier()
{
    auto* lib = library();
    if (lib == nullptr || lib->presetExists (defaultPresetId))
        return defaultPresetId;
    if (lib->presetExists ("Default"))
        return "Default";
    for (const auto& e : getPresetEntries())
        if (lib->presetExists (e.id))
            return e.id;
    return defaultPresetId;
}

//==============================================================================
void PresetCommands::refreshPresetDisplay()
{
    const auto& entries = getPresetEntries();
    auto id = livePresetPath();
    // When the live path is empty or its file is gone, the display shows the default's name. Only
    // the local id changes here; the host state keeps its path.
    if (entries.empty() || id.isEmpty() || resolveExisting (id) == juce::File())
        id = defaultPresetIdentifier();

    auto& state = link.processor.hostState();
    const bool dirty = state.getDirtyMask (state.liveSlot()) != 0;
    const auto shown = presetDisplayName (entries, id);

    if (auto* display = link.presetDisplay)
    {
        display->setPresetText (shown, dirty);
        display->setTooltip (id);
        const auto text = presetDisplayButtonText (shown, dirty);
        if (display->getButtonText() != text)
            display->setTextNow (text);
        else
            display->repaint(); // the name or mark may have changed without the text
    }
}

// Returns true only when a file was applied. A blank identifier means the default. A listed preset
// whose file is gone changes no sound, while an unlisted one falls back to the defaults, and a
// file that does not read ends with a message.
bool PresetCommands::loadPreset (const juce::String& identifier)
{
    auto* lib = library();
    if (lib == nullptr)
        return false;

    auto id = identifier.trim();
    if (id.isEmpty())
        id = defaultPresetIdentifier();

    auto file = resolveExisting (id);
    if (file == juce::File())
    {
        // A preset from the list that another program removed: the list
        // catches up and the sound stays as it is.
        const auto listed = std::any_of (presetEntries.begin(), presetEntries.end(),
                                         [&id] (const PresetEntry& e) { return e.id.equalsIgnoreCase (id); });
        if (presetEntriesValid && listed)
        {
            refreshPresetEntries();
            refreshPresetDisplay();
            return false;
        }
        // The first fallback that exists wins, since the next round finds file already set. A
        // fallback equal to the requested id is skipped, because that one has just failed to
        // resolve.
        for (const auto* fallback : { defaultPresetId, "Default" })
            if (file == juce::File() && ! id.equalsIgnoreCase (fallback))
                if (const auto f = resolveExisting (fallback); f != juce::File())
                {
                    id = fallback;
                    file = f;
                }
        if (file == juce::File())
        {
            // With no file left to load, the host state is given the default's identifier without
            // any sound being read, and the caller gets false.
            link.processor.hostState().presetApplied (defaultPresetIdentifier());
            refreshPresetDisplay();
            return false;
        }
    }

    // The rows mark the preset that was live when the browser opened, so it is closed before
    // another one takes over.
    closePresetBrowser();

    if (! applyPresetFile (id, file))
    {
        // The file is there but does not read: nothing was applied.
        refreshPresetEntries();
        refreshPresetDisplay();
        link.dialogs.showConfirmDialog ("Preset Not Loaded",
                                        quoted (presetLeafName (id)) + " could not be read. The current sound is unchanged.",
                                        "OK", {}, nullptr);
        return false;
    }
    return true;
}

// The file is read before anything else is touched. On false, neither the recorded identifier nor
// the display has changed, which lets stepPreset() simply go on to the next candidate.
bool PresetCommands::applyPresetFile (const juce::String& id, const juce::File& file)
{
    auto* lib = library();
    // The library keeps the bypass as it is: the file's value never reaches the host.
    if (lib == nullptr || ! lib->loadPresetFile (file))
        return false;

    // Read after the load, from the live parameter. Raw values are floats, so anything above 0.5
    // counts as on, and a missing parameter counts as off.
    auto* bypassRaw = link.processor.parameters.getRawParameterValue (idOf (Param::bypassOn));
    if (link.showBypassVeil)
        link.showBypassVeil (bypassRaw != nullptr && bypassRaw->load() > 0.5f);

    // Has to come before refreshPresetDisplay(), which takes the live path and the dirty mask from
    // the host state.
    link.processor.hostState().presetApplied (id);

    if (link.refreshModeViews)
        link.refreshModeViews();
    if (link.presetDisplay != nullptr)
        link.presetDisplay->setHoverTarget (0.0f);
    refreshPresetDisplay();
    flashPresetDisplay();
    return true;
}

void PresetCommands::flashPresetDisplay()
{
    auto* overlay = link.presetFlashOverlay;
    auto* display = link.presetDisplay;
    if (overlay == nullptr || display == nullptr)
        return;
    auto bounds = display->getBounds();
    // The display's bounds are relative to its own parent. If the overlay sits in another
    // component, they are converted to that one, or the flash would appear in the wrong place.
    if (auto* parent = overlay->getParentComponent(); parent != nullptr && parent != display->getParentComponent())
        bounds = parent->getLocalArea (display->getParentComponent(), bounds);
    overlay->setBounds (bounds);
    overlay->setCornerRadius (display->cornerRadius);
    overlay->setRoundedCorners (display->roundTopLeft, display->roundTopRight, display->roundBottomLeft, display->roundBottomRight);
    // Raises the overlay without taking the keyboard focus. It also puts it above its siblings,
    // which is why restoreZOrder is called last.
    overlay->toFront (false);
    overlay->setAlpha (1.0f);
    overlay->flash (50, 300, 0.4f, 1);
    if (link.restoreZOrder)
        link.restoreZOrder();
}

// Steps through the same groups that the browser shows, starting from the live preset or, if there
// is none, from the default.
void PresetCommands::stepPreset (int direction)
{
    const auto& entries = getPresetEntries();
    if (entries.empty() || library() == nullptr)
        return;
    const auto groups = groupPresetEntries (entries, livePresetPath());
    auto current = livePresetPath();
    if (current.isEmpty())
        current = defaultPresetIdentifier();

    // A preset that vanished or does not read is passed over; once round
    // without one that loads, the live sound stays.
    const auto candidates = presetStepCandidates (presetNavigationOrder (groups), current, direction);
    bool passedOver = false;
    for (const auto& id : candidates)
    {
        if (const auto file = resolveExisting (id); file != juce::File())
        {
            closePresetBrowser();
            if (applyPresetFile (id, file))
            {
                // A skipped candidate means the cached list no longer matches the disk, so it is
                // scanned again. When the first candidate loads, that scan is saved.
                if (passedOver)
                {
                    refreshPresetEntries();
                    refreshPresetDisplay();
                }
                return;
            }
        }
        passedOver = true;
    }
    // With no candidates nothing was tried, so there is nothing to report. The message below is
    // for candidates that all failed.
    if (candidates.isEmpty())
        return;
    refreshPresetEntries();
    refreshPresetDisplay();
    link.dialogs.showConfirmDialog ("Preset Not Loaded", "No other preset could be loaded. The current sound is unchanged.",
                                    "OK", {}, nullptr);
}

//==============================================================================
void PresetCommands::togglePresetBrowser()
{
    if (closing())
        return;
    // The time test further down subtracts as unsigned and reads the result as signed. With a
    // reopen time of 1000, a press at 900 gives -100 and is ignored, while one at 1000 gives 0 and
    // opens the browser.
    const int now = link.clock();
    if (calloutBox != nullptr)
    {
        closePresetBrowser();
        // Closing through here starts the guard time too, so a second trigger that follows within
        // reopenGuardMs does not open the browser again.
        calloutReopenTime = now + reopenGuardMs;
        return;
    }
    // Wrap-safe: the millisecond counter may pass the int range.
    if ((int) ((juce::uint32) now - (juce::uint32) calloutReopenTime) >= 0)
        openPresetBrowser();
}

// Builds the content, connects its callbacks, hands it to a call-out box and then tracks both. The
// early return keeps it to one tracked box at a time.
void PresetCommands::openPresetBrowser()
{
    if (closing() || calloutBox != nullptr)
        return;
    if (link.closeStateMenu)
        link.closeStateMenu();

    // One reading of the live path serves the grouping, the tick and the delete permission, so the
    // three agree with each other.
    const auto live = livePresetPath();
    const auto groups = groupPresetEntries (getPresetEntries(), live);
    auto content = std::make_unique<QorDialog::PresetCalloutContent> (buildBrowserRows (groups, live), &sectionExpanded,
                                                                      ! isReadOnlyPreset (live));

    // The content holds these callbacks and belongs to the box, so they may be called after this
    // object is gone. The weak reference then turns them into nothing.
    juce::WeakReference<PresetCommands> self (this);
    content->onSelect = [self] (const juce::String& id) {
        if (self != nullptr)
            self->loadPreset (id);
    };
    // The browser closes first, so the dialog does not open beneath it. The onDismiss that follows
    // finds no box left to close.
    content->onSave = [self] {
        if (self != nullptr)
        {
            self->closePresetBrowser();
            self->savePresetCommand();
        }
    };
    content->onDelete = [self] {
        if (self != nullptr)
        {
            self->closePresetBrowser();
            self->deletePresetCommand();
        }
    };
    content->onDismiss = [self] {
        if (self != nullptr)
            self->closePresetBrowser();
    };

    // Keeps the three buttons lit while the browser is open; releaseHoverLock() undoes this on
    // both ways of closing.
    for (auto* b : { link.prevPresetButton, link.presetDisplay, link.nextPresetButton })
        if (b != nullptr)
        {
            b->hoverLocked = true;
            b->setHoverTarget (1.0f);
        }

    // The browser spans "<" to ">" and hangs 6 px under the display.
    const auto inEditor = [this] (BarButton* b) {
        return b == nullptr ? juce::Rectangle<int>() : link.editor.getLocalArea (b->getParentComponent(), b->getBounds());
    };
    // Areas are brought into editor coordinates first, as the buttons may have different parents.
    // With "<" at 100 to 130 and ">" at 300 to 330, the span gives a width of 230 and an anchorX
    // of 100.
    auto span = inEditor (link.presetDisplay);
    for (auto* b : { link.prevPresetButton, link.nextPresetButton })
        if (b != nullptr)
            span = span.isEmpty() ? inEditor (b) : span.getUnion (inEditor (b));
    const int width = juce::jmax (1, span.getWidth());
    const int anchorX = link.prevPresetButton != nullptr ? inEditor (link.prevPresetButton).getX() : span.getX();
    const int anchorY = inEditor (link.presetDisplay).getBottom() + 6;

    // Size and placement are set before the launch, because the box takes its first size from the
    // content.
    content->setSize (width, content->preferredHeight());
    content->setCalloutPlacement (anchorX, anchorY, width);
    // Taken before the move below, after which the box owns the content and the unique_ptr is
    // empty. This pointer does not own anything and must be cleared whenever the box goes.
    browserContent = content.get();

    // As the editor is passed as the parent, the target area is in its coordinates. The box
    // deletes itself once dismissed, so it must not be deleted here.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), { anchorX, anchorY, width, 1 }, &link.editor);
    box.setArrowSize (0.0f);
    // The box only keeps a pointer to the look-and-feel, so the closing paths reset it before
    // letting the box go.
    box.setLookAndFeel (link.calloutLookAndFeel != nullptr ? link.calloutLookAndFeel : &ownCalloutLookAndFeel);
    calloutBox = &box;
    calloutBounds = { anchorX, anchorY, width, browserContent->getHeight() };
    placeCallout();
    // Repeats the placement after the box has had time to move itself. If the browser was closed
    // meanwhile, placeCallout() finds nothing and returns.
    for (int delay : { 1, 25 })
        juce::Timer::callAfterDelay (delay, [self] {
            if (self != nullptr)
                self->placeCallout(); });

    // From here on, a box that is hidden or deleted by something else, such as a click outside it,
    // is noticed and leads to calloutGone().
    box.addComponentListener (this);
    // The animator's fadeIn() does nothing for a component that is already visible at full alpha,
    // so the alpha is dropped first.
    box.setAlpha (0.0f);
    juce::Desktop::getInstance().getAnimator().fadeIn (&box, 150);
    // The keys go to the rows: the arrows walk them, Return acts, Escape closes.
    browserContent->setTitle ("Presets");
    browserContent->getList().setTitle ("Presets");
    // Keyboard focus can only go to a component that is on screen.
    if (browserContent->isShowing())
        browserContent->getList().grabKeyboardFocus();
    if (link.restoreZOrder)
        link.restoreZOrder();
}

// Position and width stay as worked out at opening. Only the height follows the content, which
// grows and shrinks as sections open and close.
void PresetCommands::placeCallout()
{
    if (calloutBox == nullptr || browserContent == nullptr)
        return;
    // The call-out box moves itself to point at its target; it belongs
    // exactly under the display.
    calloutBox->setBounds (calloutBounds.withHeight (browserContent->getHeight()));
}

// May be called with no browser open, as happens when a callback closes it and onDismiss follows;
// then it only releases the hover lock.
void PresetCommands::closePresetBrowser()
{
    // Components belong to the message thread. A call from another thread is posted there and
    // returns before the box is gone; while closing() is true nothing is posted.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        if (! closing())
        {
            juce::WeakReference<PresetCommands> self (this);
            juce::MessageManager::callAsync ([self] {
                if (self != nullptr)
                    self->closePresetBrowser(); });
        }
        return;
    }
    if (auto* box = calloutBox.getComponent())
    {
        juce::Desktop::getInstance().getAnimator().cancelAnimation (box, false);
        // Comes before setVisible(), which would otherwise report the change to
        // componentVisibilityChanged() and start the reopen guard through calloutGone().
        box->removeComponentListener (this);
        box->setVisible (false);
        // Dismissal is carried out later by a message, so the box lives on for a while and must
        // not keep a look-and-feel that could be destroyed before it.
        box->setLookAndFeel (nullptr);
        box->dismiss();
    }
    calloutBox = nullptr;
    browserContent = nullptr;
    releaseHoverLock();
}

// While closing() is true the buttons are just repainted. Otherwise the highlight fades, except on
// a button the mouse is still over.
void PresetCommands::releaseHoverLock()
{
    for (auto* b : { link.prevPresetButton, link.presetDisplay, link.nextPresetButton })
    {
        if (b == nullptr)
            continue;
        b->hoverLocked = false;
        if (closing())
            b->repaint();
        else if (! b->isMouseOver())
            b->setHoverTarget (0.0f);
    }
}

// Clears up after a box that went away without closePresetBrowser(). One that is still visible is
// not gone, so nothing happens then. The links to it are cut just as in a normal close.
void PresetCommands::calloutGone()
{
    if (auto* box = calloutBox.getComponent())
    {
        if (box->isVisible())
            return;
        box->removeComponentListener (this);
        box->setLookAndFeel (nullptr);
    }
    calloutBox = nullptr;
    browserContent = nullptr;
    // Closed by a click outside it, which may be the down half of a click on
    // the display: its up half must not open the browser again.
    calloutReopenTime = link.clock() + reopenGuardMs;
    releaseHoverLock();
}

void PresetCommands::componentVisibilityChanged (juce::Component& c)
{
    if (&c == calloutBox.getComponent() && ! c.isVisible())
        calloutGone();
}

void PresetCommands::componentBeingDeleted (juce::Component& c)
{
    if (&c == calloutBox.getComponent())
    {
        c.removeComponentListener (this);
        // Cleared before the call, so calloutGone() skips its visibility test. A box may still
        // count as visible while it is being destroyed, and the early return would then leave the
        // buttons locked.
        calloutBox = nullptr;
        calloutGone();
    }
}

//==============================================================================
void PresetCommands::savePresetCommand()
{
    getPresetEntries();
    const auto live = livePresetPath();
    // Suggests the live preset's own name, so saving again leads to the overwrite question. With
    // no live preset or the default one, it suggests "My Preset".
    const auto suggested = live.isNotEmpty() && ! live.equalsIgnoreCase (defaultPresetId) ? presetLeafName (live)
                                                                                          : juce::String ("My Preset");

    juce::WeakReference<PresetCommands> self (this);
    link.dialogs.showNameDialog ("Save Preset", "Enter a name for the new preset", suggested,
                                 [self] (int result, const juce::String& typed) {
                                     if (self == nullptr)
                                         return;
                                     auto& me = *self;
                                     // A result of 0 leaves without saving anything.
                                     if (result == 0)
                                     {
                                         me.link.editor.repaint();
                                         return;
                                     }
                                     // From here on only the cleaned name is used: for the check,
                                     // the question, the file and the identifier. A name with
                                     // nothing left after cleaning is refused.
                                     const auto clean = PresetLibrary::sanitisePresetName (typed);
                                     auto* lib = me.library();
                                     if (clean.isEmpty() || lib == nullptr)
                                     {
                                         me.link.dialogs.showConfirmDialog ("Invalid Name", invalidNameMessage, "OK", {}, nullptr);
                                         return;
                                     }
                                     if (const auto existing = lib->userPresetFileForCleanName (clean); existing.existsAsFile())
                                     {
                                         // The question names this file and this sound: OVERWRITE writes
                                         // them, whatever happens to the live preset meanwhile.
                                         const auto named = NamedPresetFile::capture ("User/" + clean, existing);
                                         // Passed by value to the inner callback, because this one
                                         // has returned by the time the question is answered.
                                         const auto sound = lib->presetFileText();
                                         me.link.dialogs.showConfirmDialog ("Overwrite Preset", quoted (clean) + " already exists. Overwrite it?",
                                                                            "OVERWRITE", "CANCEL", [self, named, sound] (int answer) {
                if (self == nullptr)
                    return;
                if (answer == 1)
                    self->overwriteNamedPreset (named, sound);
                self->link.editor.repaint(); });
                                         return;
                                     }
                                     me.saveCleanName (clean);
                                 });
}

// Joins the reason and the outcome on two lines: a write error over an existing file gives the
// disk message, then the line that the file is unchanged. A code without its own message gives the
// outcome alone.
PresetCommands::DialogText PresetCommands::saveFailureText (PresetError code, bool fileExisted)
{
    DialogText t;
    switch (code)
    {
        case PresetError::invalidName: t = { "Invalid Name", invalidNameMessage }; break;
        case PresetError::presetFolderError: t = { "Preset Folder Error", "The preset folder could not be created." }; break;
        case PresetError::noWriteAccess: t = { "No Write Access", "This preset location is not writable. Check folder permissions." }; break;
        case PresetError::temporaryFileError: t = { "Temporary File Error", "A temporary preset file could not be created." }; break;
        case PresetError::writeError: t = { "Write Error", "The preset data could not be written to disk." }; break;
        case PresetError::commitError: t = { "Commit Error", "The preset file could not replace the target file." }; break;
        case PresetError::conversionError: t = { "Save Failed", "The preset could not be saved." }; break;
        case PresetError::ok:
        default: t = { "Save Failed", {} }; break;
    }
    // Whatever failed, say what became of the user's files.
    if (t.message.isNotEmpty())
        t.message << "\n";
    t.message << (fileExisted ? "The preset was not saved; the existing file is unchanged." : "The preset was not saved.");
    return t;
}

// Whether the file exists is asked before the save, because afterwards it could no longer tell an
// old file from a new one, and the failure text depends on it.
void PresetCommands::saveCleanName (const juce::String& cleanName)
{
    auto* lib = library();
    if (lib == nullptr)
        return;
    // The name is the one the dialogs showed, used as it stands for the file
    // and the identifier (cleaning it again could change it).
    const bool existed = lib->userPresetFileForCleanName (cleanName).existsAsFile();
    const auto result = lib->saveUserPresetWithCleanName (cleanName);
    if (! result.wasOk())
    {
        const auto text = saveFailureText (result.code, existed);
        link.dialogs.showConfirmDialog (text.title, text.message, "OK", {}, nullptr);
        return;
    }
    // The list is renewed before the load, so the new preset is already in it when the display
    // looks up its name.
    refreshPresetEntries();
    loadPreset ("User/" + cleanName);
}

// Refuses in turn an empty live path, a read-only preset and a file that is not there, each with
// its own message. Only then is the question asked.
void PresetCommands::deletePresetCommand()
{
    getPresetEntries();
    const auto path = livePresetPath();
    if (path.isEmpty())
    {
        link.dialogs.showConfirmDialog ("Delete Preset", "No preset selected. Select a preset to delete.", "OK", {}, nullptr);
        return;
    }
    if (isReadOnlyPreset (path))
    {
        link.dialogs.showConfirmDialog ("Delete Preset", "Factory presets cannot be deleted.", "OK", {}, nullptr);
        return;
    }

    // The question names this file: "Delete" removes it and nothing else,
    // whatever happens to the live preset meanwhile.
    auto* lib = library();
    // Without a library the snapshot holds an empty File, which the next check handles like a
    // missing file.
    const auto named = NamedPresetFile::capture (path, lib != nullptr ? lib->resolvePresetFile (path) : juce::File());
    if (! named.file.existsAsFile())
    {
        showNamedFileChanged ("Delete Preset", named, "Nothing was deleted.");
        return;
    }

    juce::WeakReference<PresetCommands> self (this);
    link.dialogs.showConfirmDialog ("Delete Preset",
                                    "Are you sure you want to permanently delete\n" + quoted (presetLeafName (path)) + "?",
                                    "Delete", "Cancel", [self, named] (int result) {
        if (self == nullptr)
            return;
        if (result == 1)
            self->deleteNamedPreset (named);
        self->link.editor.repaint(); });
}

// Runs after the user has agreed, which may be much later, so the library, the file and the
// identifier are all checked again.
void PresetCommands::deleteNamedPreset (const NamedPresetFile& named)
{
    auto* lib = library();
    if (lib == nullptr)
        return;
    // The second test is needed because the deletion goes by identifier, not by file: unchanged
    // bytes would not help if the identifier now led to another file.
    if (! named.isUnchanged() || lib->resolvePresetFile (named.identifier) != named.file)
    {
        showNamedFileChanged ("Delete Preset", named, "Nothing was deleted.");
        return;
    }
    // The live slot falls back to the default only when it was this preset.
    const bool wasLive = resolveExisting (livePresetPath()) == named.file;
    // wasLive has to be settled before this call, since resolveExisting() finds nothing once the
    // file is deleted.
    if (! deleteUserPresetOrSayWhyNot (named.identifier))
        return;
    if (wasLive)
        loadPreset (defaultPresetId);
    else
        refreshPresetDisplay();
}

void PresetCommands::overwriteNamedPreset (const NamedPresetFile& named, const juce::String& presetText)
{
    auto* lib = library();
    if (lib == nullptr)
        return;
    // No identifier is resolved here, unlike in deleteNamedPreset(), because the write goes
    // straight to the file that was captured.
    if (! named.isUnchanged())
    {
        showNamedFileChanged ("Overwrite Preset", named, "Nothing was saved.");
        return;
    }
    const auto result = lib->writePresetText (named.file, presetText);
    if (! result.wasOk())
    {
        // Passes true because isUnchanged() has just established that the file exists.
        const auto text = saveFailureText (result.code, true);
        link.dialogs.showConfirmDialog (text.title, text.message, "OK", {}, nullptr);
        return;
    }
    refreshPresetEntries();
    // Builds the identifier from the file's name without its last extension, so a file called
    // "Lead 1.2" plus extension becomes "User/Lead 1.2". Loading it makes the saved preset the
    // live one.
    loadPreset ("User/" + named.file.getFileNameWithoutExtension());
}

// Whether the file exists now decides the wording: changed on disk, or gone from the folder. The
// list and display are brought up to date before the message appears.
void PresetCommands::showNamedFileChanged (const juce::String& title, const NamedPresetFile& named,
                                           const juce::String& outcome)
{
    const auto name = quoted (presetLeafName (named.identifier));
    const auto what = named.file.existsAsFile() ? name + " was changed on disk after you were asked."
                                                : name + " is no longer in the preset folder.";
    refreshPresetEntries();
    refreshPresetDisplay();
    link.dialogs.showConfirmDialog (title, what + "\n" + outcome, "OK", {}, nullptr);
}

bool PresetCommands::deleteUserPresetOrSayWhyNot (const juce::String& path)
{
    auto* lib = library();
    if (lib == nullptr)
        return false;
    const auto outcome = lib->deleteUserPreset (path);
    // Done for success and failure alike, as even a failed attempt may mean the list is out of
    // date. On success the display is left to the caller, which either loads the default or
    // refreshes it.
    refreshPresetEntries();
    if (outcome == PresetLibrary::DeleteOutcome::deleted)
        return true;
    // Nothing was deleted: the live preset and its sound stay as they are.
    refreshPresetDisplay();
    const auto text = deleteFailureText (outcome, presetLeafName (path));
    link.dialogs.showConfirmDialog (text.title, text.message, "OK", {}, nullptr);
    return false;
}

PresetCommands::DialogText PresetCommands::deleteFailureText (PresetLibrary::DeleteOutcome outcome, const juce::String& name)
{
    switch (outcome)
    {
        case PresetLibrary::DeleteOutcome::missing:
            return { "Delete Failed", quoted (name) + " no longer exists. Nothing was deleted." };
        case PresetLibrary::DeleteOutcome::notUserPreset:
            return { "Delete Failed", quoted (name) + " is not in the user preset folder. Only user presets can be deleted." };
        // The caller returns before asking for a text when the deletion worked, so in practice
        // this wording is for failures, including codes not listed here.
        case PresetLibrary::DeleteOutcome::failed:
        case PresetLibrary::DeleteOutcome::deleted:
        default:
            return { "Delete Failed", quoted (name) + " could not be deleted. Check folder permissions. The preset is unchanged." };
    }
}
} // namespace heftwerk
