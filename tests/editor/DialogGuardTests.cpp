// The editor on the (virtual) display, with keys delivered through its window
// the way the system delivers them, over a preset folder of the test's own:
// no shortcut acts behind a dialog, the browser or the slot menu; the name
// field keeps the keyboard focus while other threads make the editor restack;
// the delete and overwrite questions act on the file they named or on nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "EditorTestSupport.h"
#include "TestSupport.h"

#include "editor/Overlays.h"
#include "editor/PluginEditor.h"
#include "editor/PresetCommands.h"
#include "editor/StateMenu.h"
#include "presets/PresetLibrary.h"

#include <functional>
#include <map>
#include <thread>
#include <typeinfo>

// Last: Xlib defines macros that clash with the framework's names.
#include "DisplaySupport.h"

using Editor = QorHeftwerkAudioProcessorEditor;
using heftwerk::test::pumpMessages;
using Slot = heftwerk::HostState::Slot;

namespace
{
/** Everything a shortcut could change: the parameters, the slots with their
    presets and dirty marks, the panels shown, and every byte of the preset
    folder. */
struct Observed
{
    // Normalised values from getValue(), keyed by parameter ID. They are compared exactly, so even
    // a tiny change shows up as a difference.
    std::map<juce::String, float> parameters;
    bool stateA = true;
    juce::String pathA, pathB;
    uint32_t dirtyA = 0, dirtyB = 0;
    juce::MemoryBlock slotA, slotB;
    // The visible InfoPanels, noted by their index among the face's children, so a visible panel
    // that moves in the stacking order counts as a change too.
    juce::StringArray panelsShown;
    std::map<juce::String, juce::MemoryBlock> files;

    // The framework's own comparison hands an empty block's null data to
    // memcmp, so blocks are compared here.
    static bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        // The size check comes first, so memcmp reads the same valid length from both blocks. Two
        // empty blocks are equal without their data being touched.
        return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
    }

    static bool sameFiles (const std::map<juce::String, juce::MemoryBlock>& a, const std::map<juce::String, juce::MemoryBlock>& b)
    {
        // With equal sizes, finding each name of a in b proves that the two sets of names are the
        // same, so the loop need not run the other way as well.
        if (a.size() != b.size())
            return false;
        for (const auto& [name, bytes] : a)
            if (b.count (name) == 0 || ! sameBytes (bytes, b.at (name)))
                return false;
        return true;
    }

    /** What differs from another observation, in words ("" when nothing). */
    juce::String differencesTo (const Observed& o) const
    {
        // Collects one entry per changed parameter ID and one general word for each other kind of
        // change. A failed check thus names what moved, for example "tubeMix, dirty marks".
        juce::StringArray d;
        // Walks this observation's IDs; an ID found only in the other one would not be reported.
        // Both sides come from the same processor in these tests, so their IDs match.
        for (const auto& [id, v] : parameters)
            if (o.parameters.count (id) == 0 || o.parameters.at (id) != v)
                d.add (id);
        if (stateA != o.stateA)
            d.add ("live slot");
        if (pathA != o.pathA || pathB != o.pathB)
            d.add ("slot presets");
        if (dirtyA != o.dirtyA || dirtyB != o.dirtyB)
            d.add ("dirty marks");
        if (! sameBytes (slotA, o.slotA) || ! sameBytes (slotB, o.slotB))
            d.add ("slot contents");
        if (panelsShown != o.panelsShown)
            d.add ("panels");
        if (! sameFiles (files, o.files))
            d.add ("preset files");
        // An empty list joins to an empty string, which is what the tests compare with
        // juce::String().
        return d.joinIntoString (", ");
    }
};

// Maps each file beneath the folder, subfolders included, to its contents. Keys are relative paths
// such as "User/Keep Me.qor", the form the tests use with at().
std::map<juce::String, juce::MemoryBlock> folderBytes (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> out;
    // The index operator creates the entry before the file is read, so an empty or unreadable file
    // still appears under its name and its later removal is noticed.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        f.loadFileAsData (out[f.getRelativePathFrom (folder)]);
    return out;
}

/** The preset's stored value of a parameter, or NaN. */
float storedValue (const juce::File& preset, const char* id)
{
    // A missing or malformed file gives no XML, and the function falls through to NaN. The first
    // PARAM with the wanted id wins.
    if (const auto xml = juce::XmlDocument::parse (preset))
        for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
            if (p->getStringAttribute ("id") == id)
                return (float) p->getDoubleAttribute ("value");
    // NaN equals no number, so a comparison with an expected value fails instead of passing on a
    // default such as 0.
    return std::numeric_limits<float>::quiet_NaN();
}

// Searches depth first and returns the first component of type T beneath the root, or null. The
// root itself is not tested, and an empty name matches a component of that type whatever it is
// called.
template <typename T>
T* findChild (juce::Component& root, const juce::String& name = {})
{
    for (auto* c : root.getChildren())
    {
        // A child is tested before its own children, so an outer match wins over one nested inside
        // it.
        if (auto* t = dynamic_cast<T*> (c); t != nullptr && (name.isEmpty() || c->getName() == name))
            return t;
        if (auto* inner = findChild<T> (*c, name))
            return inner;
    }
    return nullptr;
}

// The text character is 0 because an arrow key types nothing; letter() below passes the character
// as well, so a text field can insert it.
const juce::KeyPress shift (int code) { return juce::KeyPress (code, juce::ModifierKeys::shiftModifier, 0); }
const juce::KeyPress letter (char c) { return juce::KeyPress (c, {}, (juce::juce_wchar) c); }

// The names are more than labels for failure messages: the shortcut test compares them with "P" to
// find the one key that may close the browser. Renaming that entry would break the exception.
const std::vector<std::pair<const char*, juce::KeyPress>>& shortcutKeys()
{
    static const std::vector<std::pair<const char*, juce::KeyPress>> keys {
        { "I", letter ('i') },
        { "A", letter ('a') },
        { "B", letter ('b') },
        { "C", letter ('c') },
        { "G", letter ('g') },
        { "L", letter ('l') },
        { "P", letter ('p') },
        { "M", letter ('m') },
        { "Shift+Left", shift (juce::KeyPress::leftKey) },
        { "Shift+Right", shift (juce::KeyPress::rightKey) },
    };
    return keys;
}

/** A processor whose preset folder holds the user presets "Delete Me"
    (TUBE 11) and "Keep Me" (TUBE 77), with its editor on the display. */
struct OnScreenEditor : ::testing::Test
{
    // Declared first and reset last, so the temporary home outlives the processor and editor whose
    // presets lie in it.
    std::optional<heftwerk::test::TemporaryHome> home;
    std::unique_ptr<QorHeftwerkAudioProcessor> processor;
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        if (! heftwerk::test::hasDisplay())
            GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
        heftwerk::test::tolerateMissingXAtoms();
        // The home must be in place before the processor is built, because the tests expect its
        // preset library to work beneath this folder.
        home.emplace();
        // The tests share one process but each has a new home, so a flag meant to hold once per
        // process has to be cleared before the next processor is made.
        heftwerk::PresetLibrary::resetOncePerProcessFlagForTests();
        processor = std::make_unique<QorHeftwerkAudioProcessor>();

        // Saving stores the current parameters, so the value is set before each save: 11 goes into
        // "Delete Me", then 77 into "Keep Me". The live value is 77 when SetUp ends.
        set ("tubeMix", 11.0f);
        ASSERT_TRUE (library().saveUserPreset ("Delete Me").wasOk());
        set ("tubeMix", 77.0f);
        ASSERT_TRUE (library().saveUserPreset ("Keep Me").wasOk());
        // Confirms that the file lies where the tests look for it and that it stores the plain
        // value 11, not a normalised one. The later file checks depend on both.
        ASSERT_FLOAT_EQ (storedValue (user().getChildFile ("Delete Me.qor"), "tubeMix"), 11.0f);

        // The processor hands out a base class pointer. The fixture takes ownership of the editor,
        // so it can destroy it ahead of the processor.
        editor.reset (dynamic_cast<Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        heftwerk::test::showWithKeyboardFocus (*editor);
        ASSERT_TRUE (editor->isShowing());
        ASSERT_NE (editor->getPeer(), nullptr);
    }

    // Also runs after SetUp has skipped or failed, when some members are still empty; resetting an
    // empty pointer or optional does nothing.
    void TearDown() override
    {
        // The editor refers to the processor, so it goes first. The loop then turns while the
        // processor still exists, so that messages left in the queue are handled before it is
        // destroyed.
        editor.reset();
        pumpMessages (30);
        processor.reset();
        home.reset();
    }

    // Needs home to be set. Preset ids used by the commands are paths relative to this folder
    // without the extension, so "User/Keep Me" stands for User/Keep Me.qor.
    juce::File root() const { return home->getFile().getChildFile (".config/Qorvix/HEFT/Presets"); }
    juce::File user() const { return root().getChildFile ("User"); }
    heftwerk::PresetLibrary& library() { return *processor->getPresetLibrary(); }
    heftwerk::HostState& state() { return processor->hostState(); }
    heftwerk::PresetCommands& commands() { return editor->getPresetCommands(); }
    QorDialog::DialogStack& dialogs() { return editor->getDialogs(); }
    juce::String live() { return commands().livePresetPath(); }
    void set (const char* id, float v) { heftwerk::test::setPlain (*processor, id, v); }
    // The value in the parameter's own units, for example 42 for TUBE, unlike the normalised
    // values kept in Observed.
    float value (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    /** A key as the window receives it from the system. */
    bool press (const juce::KeyPress& k)
    {
        // The result tells whether something in the window used the key. The loop turns afterwards
        // so that work the key has posted is done before the caller checks its effect.
        const bool used = editor->getPeer()->handleKeyPress (k);
        pumpMessages (10);
        return used;
    }

    static juce::String focusName()
    {
        // For failure messages: names the type and component that hold the focus, or "nothing".
        // The type name is in the compiler's own spelling.
        auto* f = juce::Component::getCurrentlyFocusedComponent();
        return f == nullptr ? juce::String ("nothing") : juce::String (typeid (*f).name()) + " '" + f->getName() + "'";
    }

    // Takes the whole snapshot on the message thread. Tests call it just before an action and
    // again after it, then compare the two with differencesTo().
    Observed observe()
    {
        Observed o;
        // Parameters that are not ranged have no ID to use as a key here and are left out.
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                o.parameters[ranged->getParameterID()] = ranged->getValue();
        o.stateA = state().isStateA();
        o.pathA = state().getSlotPath (Slot::A);
        o.pathB = state().getSlotPath (Slot::B);
        o.dirtyA = state().getDirtyMask (Slot::A);
        o.dirtyB = state().getDirtyMask (Slot::B);
        state().readSlot (Slot::A, o.slotA);
        state().readSlot (Slot::B, o.slotB);
        for (auto* c : editor->getFace().getChildren())
            if (dynamic_cast<heftwerk::InfoPanel*> (c) != nullptr && c->isVisible())
                o.panelsShown.add (juce::String (editor->getFace().getIndexOfChildComponent (c)));
        o.files = folderBytes (root());
        return o;
    }

    // Looks at the topmost dialog alone and returns null when that is of another kind. Fetch it
    // again after each key rather than keeping the pointer, since a key may close the dialog and
    // destroy its content.
    QorDialog::ConfirmContent* confirmShown()
    {
        auto* top = dialogs().getTopmost();
        return top != nullptr ? dynamic_cast<QorDialog::ConfirmContent*> (top->getContent()) : nullptr;
    }
    QorDialog::PresetNameContent* nameShown()
    {
        auto* top = dialogs().getTopmost();
        return top != nullptr ? dynamic_cast<QorDialog::PresetNameContent*> (top->getContent()) : nullptr;
    }
    juce::CallOutBox* slotMenu() { return findChild<juce::CallOutBox> (*editor); }

    /** "Save Preset" with a typed name, confirmed with Return in the field. */
    void typeNameAndReturn (const juce::String& name)
    {
        // Runs the real save command and leaves the outcome open: a new name is saved, "Keep Me"
        // brings up the overwrite question and "CON" the error dialog. A failed ASSERT here leaves
        // just this helper, so callers check the result themselves.
        commands().savePresetCommand();
        pumpMessages (10);
        auto* entry = nameShown();
        ASSERT_NE (entry, nullptr);
        // Return is delivered to the window and goes to whatever holds the focus, so without this
        // check the key could end up somewhere else.
        ASSERT_TRUE (entry->field.hasKeyboardFocus (false));
        entry->field.setText (name, false);
        press (juce::KeyPress (juce::KeyPress::returnKey));
    }

    void openDeleteQuestionFor (const juce::String& id)
    {
        // The delete command takes no name and acts on the live preset, so the preset must be
        // loaded first.
        ASSERT_TRUE (commands().loadPreset (id));
        commands().deletePresetCommand();
        pumpMessages (10);
        ASSERT_NE (confirmShown(), nullptr);
        ASSERT_EQ (confirmShown()->titleLabel.getText(), "Delete Preset");
    }

    /** "Save Preset" as "Keep Me" with TUBE at 42: the overwrite question. */
    void openOverwriteQuestion()
    {
        // 42 differs from the stored 77 and from the 11 of "Delete Me", so the value later found
        // in the file tells which sound was written.
        set ("tubeMix", 42.0f);
        typeNameAndReturn ("Keep Me");
        ASSERT_NE (confirmShown(), nullptr);
        ASSERT_EQ (confirmShown()->titleLabel.getText(), "Overwrite Preset");
    }
};

/** Each kind of dialog: how it is opened, whether it is still open, how it closes. */
struct DialogKind
{
    // The name is used in failure messages, and "preset browser" also selects the case in which P
    // may close what is open.
    const char* name;
    std::function<void (OnScreenEditor&)> open;
    std::function<bool (OnScreenEditor&)> isOpen;
    std::function<void (OnScreenEditor&)> close;
};

// Questions and plain messages use the same content class, so the title tells them apart. The
// result is false when no such dialog is on top.
bool topTitle (OnScreenEditor& f, const char* title)
{
    return f.confirmShown() != nullptr && f.confirmShown()->titleLabel.getText() == title;
}

const std::vector<DialogKind>& dialogKinds()
{
    // One entry per thing that must block shortcuts. A new kind of dialog needs a line here, with
    // an open step that leaves it ready to be tested by isOpen at once.
    static const std::vector<DialogKind> kinds {
        { "delete question", [] (OnScreenEditor& f) { f.openDeleteQuestionFor ("User/Delete Me"); },
          [] (OnScreenEditor& f) { return topTitle (f, "Delete Preset"); },
          [] (OnScreenEditor& f) {
              f.press (juce::KeyPress (juce::KeyPress::escapeKey));
          } },
        { "overwrite question", [] (OnScreenEditor& f) { f.openOverwriteQuestion(); },
          [] (OnScreenEditor& f) { return topTitle (f, "Overwrite Preset"); },
          [] (OnScreenEditor& f) {
              f.press (juce::KeyPress (juce::KeyPress::escapeKey));
          } },
        { "save name dialog",
          [] (OnScreenEditor& f) {
              f.commands().savePresetCommand();
              pumpMessages (10);
          },
          [] (OnScreenEditor& f) { return f.nameShown() != nullptr; },
          [] (OnScreenEditor& f) {
              // The click is posted rather than carried out here, so the dialog closes when the
              // caller next turns the loop.
              f.nameShown()->cancelButton.triggerClick();
          } },
        { "error dialog", [] (OnScreenEditor& f) { f.typeNameAndReturn ("CON"); },
          [] (OnScreenEditor& f) { return topTitle (f, "Invalid Name"); },
          [] (OnScreenEditor& f) {
              f.press (juce::KeyPress (juce::KeyPress::returnKey));
          } },
        { "preset browser",
          [] (OnScreenEditor& f) {
              f.commands().togglePresetBrowser();
              pumpMessages (30);
          },
          [] (OnScreenEditor& f) { return f.commands().isBrowserOpen(); },
          [] (OnScreenEditor& f) {
              f.commands().closePresetBrowser();
          } },
        { "slot menu",
          [] (OnScreenEditor& f) {
              f.editor->openSlotMenu (Slot::A);
              pumpMessages (30);
          },
          [] (OnScreenEditor& f) { return f.slotMenu() != nullptr && f.slotMenu()->isVisible(); },
          [] (OnScreenEditor& f) {
              // The menu may be gone already, hence the check. Dismissal is also posted and takes
              // effect on a later loop turn.
              if (auto* box = f.slotMenu())
                  box->dismiss();
          } },
    };
    return kinds;
}
} // namespace

//==============================================================================
TEST_F (OnScreenEditor, NoShortcutActsBehindAnyDialogTheBrowserOrTheSlotMenu)
{
    // The window's own path delivers the shortcuts while nothing is open.
    ASSERT_TRUE (press (letter ('b')));
    // B must switch bypass on and then off again. This shows that keys do reach the shortcuts,
    // without which the silence checked below would prove nothing.
    EXPECT_EQ (value ("bypassOn"), 1.0f);
    ASSERT_TRUE (press (letter ('b')));
    EXPECT_EQ (value ("bypassOn"), 0.0f);
    ASSERT_TRUE (press (shift (juce::KeyPress::rightKey)));
    EXPECT_NE (live(), "Factory/Default");
    ASSERT_TRUE (commands().loadPreset ("Factory/Default"));
    // Starts from a state with no dialog open; if loading had raised one, its message is printed.
    ASSERT_EQ (dialogs().getOpenDialogCount(), 0) << (confirmShown() ? confirmShown()->messageLabel.getText() : "");

    for (const auto& kind : dialogKinds())
    {
        SCOPED_TRACE (kind.name);
        kind.open (*this);
        ASSERT_TRUE (kind.isOpen (*this));
        // The keys are sent one after another to the same open dialog, so a key that closed it
        // would spoil the checks of those that follow; hence isOpen is tested after each.
        for (const auto& [keyName, key] : shortcutKeys())
        {
            // Taken after opening, because opening may itself change things: the overwrite
            // question sets TUBE to 42.
            const auto before = observe();
            press (key);
            // Letters may still land in the name field of the save dialog. Observed does not
            // record its text, so typing there is not counted as a shortcut.
            EXPECT_EQ (observe().differencesTo (before), juce::String()) << keyName << " behind the " << kind.name;
            // P toggles the browser: over it, P closes it (and nothing else).
            const bool closes = juce::String (kind.name) == "preset browser" && juce::String (keyName) == "P";
            EXPECT_EQ (kind.isOpen (*this), ! closes) << keyName << (closes ? " did not close the " : " closed the ") << kind.name;
            if (closes)
            {
                // The remaining keys still need an open browser, so it is opened again once the
                // guard time has passed.
                pumpMessages (300); // past the browser's reopen guard
                kind.open (*this);
                ASSERT_TRUE (kind.isOpen (*this));
            }
        }
        kind.close (*this);
        pumpMessages (300); // past the browser's reopen guard
        // A dialog left open would block the next kind's checks, so the message lists each thing
        // that could still be open.
        EXPECT_FALSE (editor->areShortcutsBlocked()) << kind.name << " did not close: " << dialogs().getOpenDialogCount()
                                                     << " dialogs, browser " << commands().isBrowserOpen() << ", menu "
                                                     << (slotMenu() != nullptr) << ", top "
                                                     << (confirmShown() ? confirmShown()->titleLabel.getText() : "-")
                                                     << " " << (nameShown() ? "name" : "-") << ", focus " << focusName();
    }

    // Everything closed: the shortcuts act again.
    ASSERT_TRUE (press (letter ('a')));
    // Slot A was live, so A must have switched to the other slot.
    EXPECT_FALSE (state().isStateA());
}

TEST_F (OnScreenEditor, FocusStaysInTheNameFieldThroughRestacksFromOtherThreads)
{
    // Known switches and a clean slot to start from.
    ASSERT_TRUE (commands().loadPreset ("Factory/Default"));
    // The cases below turn these on from another thread. Starting at 0 makes each of those a real
    // change with something new to show.
    for (auto* id : { "bypassOn", "cleanMode", "clipMode", "clarityOn", "autoGainOn" })
        set (id, 0.0f);
    // The set() calls above came after the load and could have marked the slot as changed. Without
    // this the " *" might be showing before the dirty mark case begins.
    state().presetApplied ("Factory/Default");
    pumpMessages (150);
    commands().savePresetCommand();
    pumpMessages (20);
    auto* entry = nameShown();
    ASSERT_NE (entry, nullptr);
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), &entry->field);
    // Empties the suggested name so that the field can be compared exactly with the letters typed
    // so far.
    entry->field.setText ({}, false);

    heftwerk::EphemeralOverlay* bypassVeil = nullptr; // the one over the canvas below the top bar
    // The overlay is recognised by its top edge at y 60, so moving it in the layout means changing
    // this number. If several matched, the last one would be taken.
    for (auto* c : editor->getFace().getChildren())
        if (auto* o = dynamic_cast<heftwerk::EphemeralOverlay*> (c); o != nullptr && o->getY() == 60)
            bypassVeil = o;
    ASSERT_NE (bypassVeil, nullptr);
    ASSERT_FALSE (bypassVeil->isVisible());
    auto* presetDisplay = findChild<heftwerk::BarButton> (*editor, "presetDisplay");
    auto* modeButton = findChild<heftwerk::BarButton> (*editor, "mode");
    ASSERT_NE (presetDisplay, nullptr);
    ASSERT_NE (modeButton, nullptr);

    // Each echo (and the first change that marks the slot dirty) arrives from
    // another thread and makes the editor restack its children on the next
    // loop turn; the restack must leave the focus in the field.
    struct Restack
    {
        const char* name;
        const char* id;
        float plain;
        std::function<bool()> shown; // the editor did show the change
    };
    // The conditions capture local pointers by reference, so the list must not outlive this test
    // body. Each value differs from the one set above, and each condition reads what the editor
    // displays rather than the parameter.
    const std::vector<Restack> restacks {
        { "bypass", "bypassOn", 1.0f, [&] {
             return bypassVeil->isVisible();
         } },
        { "first dirty mark", "tubeMix", 63.0f, [&] {
             return presetDisplay->getButtonText().endsWith (" *");
         } },
        { "mode", "cleanMode", 2.0f, [&] {
             return modeButton->getButtonText() == "CLEAN";
         } },
        { "clip", "clipMode", 2.0f, [&] {
             return findChild<heftwerk::BarButton> (*editor, "clip")->getButtonText() == "AGGRO";
         } },
        { "tone", "clarityOn", 1.0f, [&] {
             return findChild<heftwerk::BarButton> (*editor, "toneMode")->getButtonText() == "CLARITY";
         } },
        { "auto gain", "autoGainOn", 1.0f, [&] {
             return findChild<heftwerk::BarButton> (*editor, "autoGain")->getToggleState();
         } },
    };
    juce::String typed;
    for (const auto& r : restacks)
    {
        SCOPED_TRACE (r.name);
        // Joined at once, which keeps r valid and ensures the parameter is already set. What
        // remains is the editor's own update on the message thread.
        std::thread ([this, &r] { set (r.id, r.plain); })
            .join();
        // Waits up to 50 turns of 20 ms, about a second, and stops as soon as the change is
        // visible.
        for (int turn = 0; turn < 50 && ! r.shown(); ++turn)
            pumpMessages (20);
        EXPECT_TRUE (r.shown()) << "the editor did not show the " << r.name << " change";
        // The last child is drawn in front, so the dialog must still lie above everything the
        // restack has moved.
        EXPECT_EQ (editor->getFace().getChildren().getLast(), dialogs().getTopmost());
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &entry->field) << focusName();

        // The next letters are typed into the name, not sent as shortcuts.
        const auto before = observe();
        // B and C are both shortcuts, so a lost focus would show twice: the letters would be
        // missing from the field and the observation would differ.
        press (letter ('b'));
        press (letter ('c'));
        // Grows by two letters per case; after six cases the name is "bcbcbcbcbcbc", under which
        // the preset is saved at the end.
        typed << "bc";
        EXPECT_EQ (entry->field.getText(), typed);
        EXPECT_EQ (observe().differencesTo (before), juce::String());
    }

    // Two automation threads at once while the loop turns: no turn finds the
    // focus anywhere but in the field.
    std::atomic<int> finished { 0 };
    // Starts a thread that sets the parameter 200 times, cycling through its choices: 0, 1, 0, 1
    // for two and 0, 1, 2, 0 for three. It refers to locals of this test, so it must be joined
    // before they go.
    const auto automate = [&] (const char* id, int choices) {
        return std::thread ([this, &finished, id, choices] {
            for (int i = 0; i < 200; ++i)
            {
                set (id, (float) (i % choices));
                // Spreads the changes over at least 200 ms, so that they fall between and during
                // many turns of the loop.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            ++finished; });
    };
    auto bypassThread = automate ("bypassOn", 2);
    auto modeThread = automate ("cleanMode", 3);
    int turns = 0, turnsElsewhere = 0;
    // Turns the loop until both threads have reported, and at least five times even if they finish
    // early, so the count below is not taken over nothing.
    while (finished.load() < 2 || turns < 5)
    {
        pumpMessages (5);
        ++turns;
        // Having no focused component at all counts as elsewhere too.
        turnsElsewhere += juce::Component::getCurrentlyFocusedComponent() != &entry->field ? 1 : 0;
    }
    bypassThread.join();
    modeThread.join();
    pumpMessages (30);
    EXPECT_EQ (turnsElsewhere, 0) << "of " << turns << " loop turns";
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &entry->field) << focusName();

    // The dialog still saves what was typed.
    press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (user().getChildFile (typed + ".qor").existsAsFile());
    EXPECT_EQ (live(), "User/" + typed);
}

TEST_F (OnScreenEditor, QuestionsActOnTheNamedPresetWhenTheLivePresetChangesUnderneath)
{
    // A host state saved while "Keep Me" was live. Restoring it under an open question makes "Keep
    // Me" the live preset, the one a careless delete would then hit.
    juce::MemoryBlock keepMeLive;
    ASSERT_TRUE (commands().loadPreset ("User/Keep Me"));
    processor->getStateInformation (keepMeLive);

    struct Underneath
    {
        const char* name;
        std::function<void (OnScreenEditor&)> act;
    };
    const std::vector<Underneath> changes {
        { "the preset stepped", [] (OnScreenEditor& f) {
             f.press (shift (juce::KeyPress::rightKey)); // swallowed by the question
             // Calls the command directly, since the question blocks the key; this stands for a
             // change that does not come from the keyboard.
             f.commands().stepPreset (1);
         } },
        { "a host restore", [&keepMeLive] (OnScreenEditor& f) {
             f.processor->setStateInformation (keepMeLive.getData(), (int) keepMeLive.getSize());
             pumpMessages (30);
         } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        // The delete half of the previous case removed this file, so it is written again with its
        // usual 11.
        set ("tubeMix", 11.0f);
        ASSERT_TRUE (library().saveUserPreset ("Delete Me").wasOk());
        const auto keepMe = folderBytes (root()).at ("User/Keep Me.qor");

        // Delete: the question names "Delete Me"; it goes, "Keep Me" stays byte for byte.
        openDeleteQuestionFor ("User/Delete Me");
        EXPECT_TRUE (confirmShown()->messageLabel.getText().contains ("\"Delete Me\""));
        change.act (*this);
        // Recorded after the change and before the answer, so that the checks below show the
        // answer itself left the live preset and its sound alone.
        const auto liveUnderneath = live();
        EXPECT_NE (liveUnderneath, "User/Delete Me");
        const auto tubeUnderneath = value ("tubeMix");
        press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_FALSE (user().getChildFile ("Delete Me.qor").exists());
        ASSERT_TRUE (user().getChildFile ("Keep Me.qor").existsAsFile());
        EXPECT_EQ (folderBytes (root()).at ("User/Keep Me.qor"), keepMe);
        // the live preset was not the deleted one: it stays as it was
        EXPECT_EQ (live(), liveUnderneath);
        EXPECT_EQ (value ("tubeMix"), tubeUnderneath);
        EXPECT_EQ (dialogs().getOpenDialogCount(), 0);

        // Overwrite: the question names "Keep Me" and the sound with TUBE 42.
        set ("tubeMix", 11.0f);
        // Deleted just above and needed again: here it is the live preset, and the file that the
        // overwrite must leave untouched.
        ASSERT_TRUE (library().saveUserPreset ("Delete Me").wasOk());
        const auto deleteMe = folderBytes (root()).at ("User/Delete Me.qor");
        ASSERT_TRUE (commands().loadPreset ("User/Delete Me"));
        openOverwriteQuestion();
        change.act (*this);
        // The live sound is no longer the one being saved. A 42 in the file afterwards can
        // therefore only come from the sound held since the question was opened.
        EXPECT_NE (value ("tubeMix"), 42.0f);
        press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_FLOAT_EQ (storedValue (user().getChildFile ("Keep Me.qor"), "tubeMix"), 42.0f);
        EXPECT_EQ (folderBytes (root()).at ("User/Delete Me.qor"), deleteMe);
        // Unlike the delete, a confirmed overwrite does change what is live: the saved preset and
        // its TUBE of 42 replace what was loaded underneath.
        EXPECT_EQ (live(), "User/Keep Me");
        EXPECT_FLOAT_EQ (value ("tubeMix"), 42.0f);

        // back to the start for the next case
        set ("tubeMix", 77.0f);
        // The overwrite left 42 in the file, while the next case expects to start from 77.
        ASSERT_TRUE (library().saveUserPreset ("Keep Me").wasOk());
        ASSERT_TRUE (commands().loadPreset ("Factory/Default"));
    }
}

TEST_F (OnScreenEditor, QuestionsRefuseWhenTheNamedFileChangedOrWent)
{
    struct Change
    {
        const char* name;
        std::function<void (const juce::File&)> apply;
        // The words that must follow the quoted preset name in the message, as in "\"Keep Me\" is
        // no longer".
        const char* says;
    };
    const std::vector<Change> changes {
        { "rewritten by another program",
          [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<HeftwerkParamsV2/>")); },
          "was changed" },
        { "saved over by another instance",
          [] (const juce::File& f) {
              // A second processor in the same process plays the other instance. It writes a
              // complete preset, so the question has to notice a valid file that merely differs,
              // not just a broken one.
              QorHeftwerkAudioProcessor other;
              heftwerk::test::setPlain (other, "fetMix", 33.0f);
              ASSERT_TRUE (other.getPresetLibrary()->saveStateToFile (f).wasOk());
          },
          "was changed" },
        { "removed", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); },
          "is no longer" },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        // The previous case rewrote or removed both files, so they are saved anew before the
        // questions are opened.
        set ("tubeMix", 11.0f);
        ASSERT_TRUE (library().saveUserPreset ("Delete Me").wasOk());
        set ("tubeMix", 77.0f);
        ASSERT_TRUE (library().saveUserPreset ("Keep Me").wasOk());

        // Delete "Delete Me" after it changed: nothing is deleted, nothing loads.
        openDeleteQuestionFor ("User/Delete Me");
        // An unsaved change that is in no preset file. If the refused delete loaded something,
        // this value would be lost and the comparison would show it.
        set ("fetMix", 24.0f); // the live sound, changed and not saved
        change.apply (user().getChildFile ("Delete Me.qor"));
        // Taken after the outside change, so that change is not counted and what remains is the
        // effect of the answer.
        auto before = observe();
        press (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (topTitle (*this, "Delete Preset"));
        // The message has the same title as the question it replaces; the hidden Cancel button
        // tells the two apart.
        EXPECT_FALSE (confirmShown()->cancelButton.isVisible());
        EXPECT_TRUE (confirmShown()->messageLabel.getText().startsWith ("\"Delete Me\" " + juce::String (change.says)))
            << confirmShown()->messageLabel.getText();
        EXPECT_TRUE (confirmShown()->messageLabel.getText().endsWith ("Nothing was deleted."));
        EXPECT_EQ (observe().differencesTo (before), juce::String());
        // The first Return answered the question and this one closes the message, after which no
        // dialog may be left.
        press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (dialogs().getOpenDialogCount(), 0);

        // Overwrite "Keep Me" after it changed: nothing is written.
        ASSERT_TRUE (commands().loadPreset ("Factory/Default"));
        openOverwriteQuestion();
        change.apply (user().getChildFile ("Keep Me.qor"));
        before = observe();
        press (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (topTitle (*this, "Overwrite Preset"));
        EXPECT_FALSE (confirmShown()->cancelButton.isVisible());
        EXPECT_TRUE (confirmShown()->messageLabel.getText().startsWith ("\"Keep Me\" " + juce::String (change.says)));
        EXPECT_TRUE (confirmShown()->messageLabel.getText().endsWith ("Nothing was saved."));
        // In the "removed" case this also means the file must not be created again, although the
        // user has confirmed the save.
        EXPECT_EQ (observe().differencesTo (before), juce::String());
        press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (dialogs().getOpenDialogCount(), 0);
        ASSERT_TRUE (commands().loadPreset ("Factory/Default"));
    }

    // A live preset whose file went before the question: it says so at once.
    ASSERT_TRUE (library().saveUserPreset ("Keep Me").wasOk());
    ASSERT_TRUE (commands().loadPreset ("User/Keep Me"));
    // The preset stays live in the processor while its file is gone, so the delete command finds a
    // name with nothing behind it.
    ASSERT_TRUE (user().getChildFile ("Keep Me.qor").deleteFile());
    const auto before = observe();
    commands().deletePresetCommand();
    ASSERT_TRUE (topTitle (*this, "Delete Preset"));
    // No Return was pressed: the command shows the message straight away, with no question before
    // it and nothing to cancel.
    EXPECT_FALSE (confirmShown()->cancelButton.isVisible());
    EXPECT_EQ (confirmShown()->messageLabel.getText(), "\"Keep Me\" is no longer in the preset folder.\nNothing was deleted.");
    EXPECT_EQ (observe().differencesTo (before), juce::String());
}
