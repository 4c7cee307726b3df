// The editor from the keyboard and through a screen reader's eyes, on the
// (virtual) display with keys delivered through its window: Tab's walk over
// the controls, the knobs' keyboard steps (one gesture a key), Space and
// Return on buttons, the dialogs' and the preset browser's keys, the
// shortcuts beside all that, the focus ring, and what the framework's
// accessibility handlers tell and do.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "TestSupport.h"

#include "editor/FaceLayout.h"
#include "editor/PluginEditor.h"
#include "editor/PresetBrowser.h"
#include "presets/PresetLibrary.h"

#include <functional>
#include <optional>

// Last: Xlib defines macros that clash with the framework's names.
#include "DisplaySupport.h"

using Editor = QorHeftwerkAudioProcessorEditor;
using heftwerk::test::pumpMessages;
using heftwerk::test::pumpMessagesUntil;
using Slot = heftwerk::HostState::Slot;
using Role = juce::AccessibilityRole;

namespace
{
/** Counts the change gestures a parameter opens and closes. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // The counter listens from its construction to the end of its scope, so a test creates it
    // after preparing the parameter and before the edit it measures. The parameter has to outlive
    // it, because the destructor unregisters through the stored reference.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    // The conditional picks one of the two counters as an lvalue, and the increment then applies
    // to that counter. Comparing both counts afterwards shows a gesture that was opened but left
    // open.
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};

// A text character of 0 makes the framework compare key code and modifiers alone, so these keys
// match whatever character the receiving code expects.
juce::KeyPress key (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }
// Letters carry their character as well as their key code and no modifiers, as typed text does.
juce::KeyPress letter (char c) { return juce::KeyPress (c, {}, (juce::juce_wchar) c); }
constexpr int shift = juce::ModifierKeys::shiftModifier;

/** A processor with the user presets "Alpha" and "Keep Me", and its editor on
    the display holding the keyboard focus. */
struct KeyboardAccess : ::testing::Test
{
    // Optional, so that HOME stays untouched until SetUp has found a display and can be given back
    // at a chosen moment in TearDown. Members are destroyed in reverse order, which also puts the
    // editor before the processor and the processor before HOME.
    std::optional<heftwerk::test::TemporaryHome> home;
    std::unique_ptr<QorHeftwerkAudioProcessor> processor;
    std::unique_ptr<Editor> editor;

    // The order matters: HOME has to point at the temporary folder before the processor exists and
    // presets are saved, and the window has to hold the focus before a key is sent. A failed
    // assertion or a skip here keeps the test body from running.
    void SetUp() override
    {
        // After a skip GoogleTest still calls TearDown, which then meets empty pointers and an
        // empty optional; resetting those does nothing.
        if (! heftwerk::test::hasDisplay())
            GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
        heftwerk::test::tolerateMissingXAtoms();
        home.emplace();
        // All tests of this program share one process, so state kept per process is reset before
        // each processor is created.
        heftwerk::PresetLibrary::resetOncePerProcessFlagForTests();
        processor = std::make_unique<QorHeftwerkAudioProcessor>();
        // The two presets differ in this value, 33 in "Alpha" and 77 in "Keep Me", so a test can
        // tell from the parameter which one was loaded. It goes back to 0 afterwards, and the live
        // preset is still Factory/Default, which later tests rely on.
        set ("tubeMix", 33.0f);
        ASSERT_TRUE (processor->getPresetLibrary()->saveUserPreset ("Alpha").wasOk());
        set ("tubeMix", 77.0f);
        ASSERT_TRUE (processor->getPresetLibrary()->saveUserPreset ("Keep Me").wasOk());
        set ("tubeMix", 0.0f);

        editor.reset (dynamic_cast<Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        // Keys enter through the window's peer, which hands them to the focused component, so the
        // window must be on the display and focused first.
        heftwerk::test::showWithKeyboardFocus (*editor);
        ASSERT_TRUE (editor->isShowing());
        ASSERT_TRUE (editor->hasKeyboardFocus (false));
    }

    void TearDown() override
    {
        // The editor goes before the processor it was created by, with a pump between them for
        // messages still queued. HOME comes back last, when nothing that used the temporary folder
        // is left.
        editor.reset();
        pumpMessages (30);
        processor.reset();
        home.reset();
    }

    void set (const char* id, float v) { heftwerk::test::setPlain (*processor, id, v); }
    // The parameter stores 0 to 1; this converts to its own units, so tests compare decibels,
    // hertz and percent. The id has to exist, since the pointer is used unchecked.
    float value (const char* id)
    {
        auto* p = processor->parameters.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
    juce::RangedAudioParameter& parameter (const char* id) { return *processor->parameters.getParameter (id); }
    heftwerk::HostState& state() { return processor->hostState(); }

    /** A key as the window receives it from the system. */
    bool press (const juce::KeyPress& k)
    {
        // The peer offers the key to the focused component and then to its parents, the way a real
        // key travels. The result is true when one of them used it, whichever one that was.
        const bool used = editor->getPeer()->handleKeyPress (k);
        pumpMessages (10);
        return used;
    }

    /** Gives a component the keyboard focus and makes sure it has it. The
        virtual display reports the window's focus late, and now and then
        again; each report gives the focus to the window itself (the
        framework's answer to a window that gains the focus). A test that
        needs the focus on a control therefore checks it and gives it again. */
    static bool ensureFocus (juce::Component& c)
    {
        // At most 50 attempts. It pumps only after an attempt that failed, so on success no
        // message runs between gaining the focus and returning, and the caller can act while the
        // focus is certain.
        for (int i = 0; i < 50 && ! c.hasKeyboardFocus (false); ++i)
        {
            c.grabKeyboardFocus();
            if (! c.hasKeyboardFocus (false))
                pumpMessages (10);
        }
        return c.hasKeyboardFocus (false);
    }

    /** A key pressed while `c` has the focus; the focus it leaves is read
        before anything else can move it. */
    juce::Component* pressOn (juce::Component& c, const juce::KeyPress& k, bool* used = nullptr)
    {
        // An expectation rather than an assertion, because the fatal form cannot be used in a
        // function that returns a value. The key is sent even if the focus was not obtained.
        EXPECT_TRUE (ensureFocus (c));
        const bool u = editor->getPeer()->handleKeyPress (k);
        if (used != nullptr)
            *used = u;
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        pumpMessages (10);
        return focused;
    }

    /** The component a screen reader knows by this title (and description,
        where two share a title). */
    juce::Component* byName (const juce::String& title, const juce::String& description = {})
    {
        // Depth first, parents before children, and the first match wins. Visibility is not
        // considered, so controls of closed panels are found too, and callers that care ask
        // isShowing() themselves. An empty description matches any, so a shared title such as
        // "hpf" needs its description to select the right knob.
        std::function<juce::Component*(juce::Component&)> find = [&] (juce::Component& c) -> juce::Component* {
            if (c.getTitle() == title && (description.isEmpty() || c.getDescription() == description))
                return &c;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };
        return find (*editor);
    }

    juce::AccessibilityHandler* handlerOf (const juce::String& title, const juce::String& description = {})
    {
        // Null when no component has that title, or when the component has no handler; the
        // table-driven tests assert on it before use.
        auto* c = byName (title, description);
        return c != nullptr ? c->getAccessibilityHandler() : nullptr;
    }

    /** The titles Tab reaches from the window, until it comes back round. */
    juce::StringArray tabWalk (bool forwards, int limit = 60)
    {
        // Starts at the window and presses Tab on whatever the last Tab reached. It ends when the
        // title first collected turns up again, which is not added twice: with 21 controls the
        // 22nd Tab lands on "About" and stops. The first title must therefore be unique in the
        // walk, while later ones such as "hpf" may repeat. The limit ends a walk that circles
        // without meeting its first control.
        juce::StringArray seen;
        juce::Component* at = editor.get();
        for (int i = 0; i < limit; ++i)
        {
            bool used = false;
            auto* next = pressOn (*at, key (juce::KeyPress::tabKey, forwards ? 0 : shift), &used);
            EXPECT_TRUE (used);
            if (next == nullptr || (seen.size() > 0 && next->getTitle() == seen[0]))
                break;
            // A control without a title is listed by its component name, so a failed comparison
            // shows which one lacks it.
            seen.add (next->getTitle().isNotEmpty() ? next->getTitle() : "untitled " + next->getName());
            at = next;
        }
        return seen;
    }

    heftwerk::PresetCommands& commands() { return editor->getPresetCommands(); }
    // The search starts at the callout box and not at the editor, and gives null while no browser
    // is open. The pointer belongs to the box and ends with it, so tests ask again after
    // reopening.
    QorDialog::PresetCalloutContent* browser()
    {
        auto* box = commands().getCalloutBox();
        if (box == nullptr)
            return nullptr;
        std::function<QorDialog::PresetCalloutContent*(juce::Component&)> find = [&] (juce::Component& c) -> QorDialog::PresetCalloutContent* {
            if (auto* b = dynamic_cast<QorDialog::PresetCalloutContent*> (&c))
                return b;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };
        return find (*box);
    }
};

// Titles in Tab order with the panels closed. The "hpf" and "lpf" here are the output filters;
// those of the more panel join only while it is open.
const juce::StringArray canvasOrder { "About", "Previous preset", "Preset", "Next preset", "Slot A", "Slot B", "More", "Bypass",
                                      "FET", "TUBE", "TAPE", "PUNCH", "HEFT", "WARMTH", "in", "hpf", "depth", "tone", "lpf", "out", "Level curve" };
} // namespace

//==============================================================================
TEST_F (KeyboardAccess, EveryControlTellsAScreenReaderItsNameRoleAndValue)
{
    // The values are chosen for their text: two decimals for gains, whole hertz for filters, and a
    // percentage with decimals on the flavour knobs but without on the global mix.
    set ("inputGain", 3.5f);
    // Rounds to zero at two decimals, and the text expected below is "0.00 dB", without a minus
    // sign.
    set ("toneTilt", -0.004f);
    // The bottom of a high-pass range means OFF; for a low-pass it is the top, 20001, one above
    // the highest real frequency. Both filter pairs get one OFF and one real frequency.
    set ("lowCutFreq", 0.0f);
    set ("highCutFreq", 12000.0f);
    set ("outputHpf", 120.0f);
    set ("outputLpf", 20001.0f);
    set ("fetMix", 12.5f);
    set ("globalMix", 75.0f);
    set ("clipMode", 2.0f);
    // The handlers read what the editor shows, so the editor gets time to take over the new values
    // first.
    pumpMessages (60);

    struct Case
    {
        const char* title;
        const char* description;
        Role role;
        const char* valueText;
    };
    // The description tells apart rows that share a title, such as the input and output "hpf";
    // where it is empty the title alone decides. "Default, changed" follows from the values set
    // above, which differ from the loaded preset.
    const Case cases[] = {
        { "in", "Input", Role::slider, "3.50 dB" },
        { "tone", "Tone", Role::slider, "0.00 dB" },
        { "hpf", "Input HPF", Role::slider, "OFF" },
        { "lpf", "Input LPF", Role::slider, "12000 Hz" },
        { "hpf", "Output HPF", Role::slider, "120 Hz" },
        { "lpf", "Output LPF", Role::slider, "OFF" },
        { "FET", "FET", Role::slider, "12.50 %" },
        { "TUBE", "TUBE", Role::slider, "0.00 %" },
        { "mix", "Global Mix", Role::slider, "75%" },
        { "v3 amt", "", Role::slider, "1.00x" },
        { "Bypass", "", Role::toggleButton, "OFF" },
        { "More", "", Role::toggleButton, "OFF" },
        { "Level curve", "", Role::toggleButton, "OFF" },
        { "Slot A", "", Role::radioButton, "ON" },
        { "Slot B", "", Role::radioButton, "OFF" },
        { "Preset", "", Role::button, "Default, changed" },
        { "Previous preset", "", Role::button, "" },
        { "Mode", "", Role::button, "HEFT" },
        { "Limiter", "", Role::button, "AGGRO" },
        { "Tone mode", "", Role::toggleButton, "CLARITY" },
        { "AUTO GAIN", "", Role::toggleButton, "OFF" },
        { "V3", "", Role::button, "OFF" },
        { "HQ", "Oversampling: the quality of this instance", Role::button, "1x, latency 0 samples" },
        { "SHORTCUTS", "", Role::button, "ON" },
        { "OUT meter", "", Role::progressBar, "silent" },
    };
    for (const auto& c : cases)
    {
        // The rows share the same checks, so the trace names the row in a failure message. An
        // assertion that fails inside the loop ends the whole test, not just its row.
        SCOPED_TRACE (juce::String (c.title) + " " + c.description);
        auto* h = handlerOf (c.title, c.description);
        ASSERT_NE (h, nullptr);
        EXPECT_EQ (h->getTitle(), c.title);
        EXPECT_EQ (h->getRole(), c.role);
        ASSERT_NE (h->getValueInterface(), nullptr);
        EXPECT_EQ (h->getValueInterface()->getCurrentValueAsString(), c.valueText);
    }

    // Slots and on/off buttons say whether they are on.
    EXPECT_TRUE (handlerOf ("Slot A")->getCurrentState().isChecked());
    EXPECT_FALSE (handlerOf ("Slot B")->getCurrentState().isChecked());
    // Bypass is off at this point, so this asks whether it can be checked at all rather than
    // whether it is.
    EXPECT_TRUE (handlerOf ("Bypass")->getCurrentState().isCheckable());

    // Every control of the reading order has a handler with its title.
    // Its order: the logo and the top bar from left to right, the panels'
    // controls, the flavour knobs row by row, the strip, the meter.
    const juce::StringArray expectedOrder { "About", "Previous preset", "Preset", "Next preset", "Slot A", "Slot B", "More",
                                            "Bypass", "Zoom", "MANUAL", "WEBSITE", "SHORTCUTS", "Mode", "Limiter", "Tone mode",
                                            "AUTO GAIN", "hpf", "mix", "lpf", "HQ", "V3", "v3 amt", "Level curve and harmonics", "FET",
                                            "TUBE", "TAPE", "PUNCH", "HEFT", "WARMTH", "in", "hpf", "depth", "tone", "lpf", "out",
                                            "OUT meter", "Level curve" };
    // The reading order includes the controls of closed panels: nothing has been opened here, yet
    // "Zoom" and "Mode" are expected. That makes it longer than the walk Tab takes.
    juce::StringArray titles;
    for (auto* c : editor->readingOrder())
    {
        titles.add (c->getTitle());
        auto* h = c->getAccessibilityHandler();
        ASSERT_NE (h, nullptr) << c->getTitle();
        EXPECT_EQ (h->getTitle(), c->getTitle());
        EXPECT_FALSE (h->getRole() == Role::unspecified || h->getRole() == Role::ignored) << c->getTitle();
    }
    // Comparing whole lists catches a missing or additional control as well as a wrong order, and
    // the message prints the order found.
    EXPECT_EQ (titles, expectedOrder) << titles.joinIntoString (", ");

    // The value text follows the parameter, host automation included.
    set ("inputGain", -24.0f);
    pumpMessages (60);
    EXPECT_EQ (handlerOf ("in")->getValueInterface()->getCurrentValueAsString(), "-24.00 dB");
    // The switch is made on the state and not through a slot button, so the editor is asked to
    // refresh before its buttons are read.
    state().switchToSlot (Slot::B);
    editor->refreshPresetDisplay();
    pumpMessages (60);
    EXPECT_EQ (handlerOf ("Slot A")->getValueInterface()->getCurrentValueAsString(), "OFF");
    EXPECT_EQ (handlerOf ("Slot B")->getValueInterface()->getCurrentValueAsString(), "ON");
    EXPECT_TRUE (handlerOf ("Slot B")->getCurrentState().isChecked());
}

TEST_F (KeyboardAccess, ScreenReaderEditsAndPressesReachTheParametersAsUserEdits)
{
    // Each row makes one edit through the value interface, by number or by text as a screen reader
    // would send it. The last field says whether the live slot should then count as changed from
    // its preset.
    struct Case
    {
        const char* title;
        const char* description;
        const char* id;
        std::function<void (juce::AccessibilityValueInterface&)> edit;
        float expected;
        bool changedFromPreset; // the live slot's preset holds another value
    };
    // The rows run on one processor, so their order counts: the low-pass goes to 5000 Hz and
    // counts as changed, then "off" returns it to 20001, the preset's own value, and its bit must
    // clear again.
    const Case cases[] = {
        { "TUBE", "TUBE", "tubeMix", [] (auto& v) { v.setValue (40.0); },
          40.0f, true },
        { "hpf", "Input HPF", "lowCutFreq", [] (auto& v) { v.setValueAsString ("250 Hz"); },
          250.0f, true },
        { "lpf", "Input LPF", "highCutFreq", [] (auto& v) { v.setValueAsString ("5000 Hz"); },
          5000.0f, true },
        { "lpf", "Input LPF", "highCutFreq", [] (auto& v) { v.setValueAsString ("off"); },
          20001.0f, false },
        { "in", "Input", "inputGain", [] (auto& v) { v.setValueAsString ("-6.5 dB"); },
          -6.5f, true },
        { "mix", "Global Mix", "globalMix", [] (auto& v) { v.setValueAsString ("40%"); },
          40.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " to " + juce::String (c.expected));
        const auto bit = heftwerk::HostState::dirtyBitOf (c.id);
        // A negative result would make the shift below undefined, so the row stops here.
        ASSERT_GE (bit, 0);
        // Created inside the loop, so every row starts counting at zero. One gesture begun and one
        // ended means a host sees the edit as a single user move.
        GestureCounter gestures (parameter (c.id));
        auto* h = handlerOf (c.title, c.description);
        ASSERT_NE (h, nullptr);
        c.edit (*h->getValueInterface());
        pumpMessages (60);
        EXPECT_NEAR (value (c.id), c.expected, 1.0e-3f);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
        // Only this parameter's bit is looked at; bits set by earlier rows stay in the mask and
        // must not influence the result.
        EXPECT_EQ ((state().getDirtyMask (state().liveSlot()) & (1u << bit)) != 0, c.changedFromPreset);
    }

    // Every knob bound to a parameter (found by its description, the
    // parameter's name): the handler's range is the parameter's, and setting
    // an end of it reaches the parameter in one gesture.
    int knobs = 0;
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Matches sliders by their full description, because titles are shared between knobs.
        // Parameters shown as buttons find no slider and are skipped below.
        std::function<juce::Component*(juce::Component&)> find = [&] (juce::Component& c) -> juce::Component* {
            if (dynamic_cast<juce::Slider*> (&c) != nullptr && c.getDescription() == p->getName (100))
                return &c;
            for (auto* child : c.getChildren())
                if (auto* found = find (*child))
                    return found;
            return nullptr;
        };
        auto* knob = find (*editor);
        if (ranged == nullptr || knob == nullptr)
            continue;
        ++knobs;
        SCOPED_TRACE (ranged->getParameterID());
        auto& v = *knob->getAccessibilityHandler()->getValueInterface();
        // Normalised 1 and 0 converted back to plain units are the ends of the parameter's range,
        // so no limits are repeated here.
        const auto top = (double) ranged->convertFrom0to1 (1.0f), bottom = (double) ranged->convertFrom0to1 (0.0f);
        EXPECT_DOUBLE_EQ (v.getRange().getMaximumValue(), top);
        EXPECT_DOUBLE_EQ (v.getRange().getMinimumValue(), bottom);
        // The end it is not at (the low-pass filters start at their top, OFF).
        const auto target = ranged->getValue() > 0.5f ? bottom : top;
        // The target is the end farther from the present value, so the edit moves the parameter. A
        // low-pass resting at normalised 1 is sent to its bottom, a mix at 0 to its top.
        GestureCounter gestures (*ranged);
        v.setValue (target);
        pumpMessages (20);
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), target, 1.0e-3);
        EXPECT_EQ (gestures.begun, 1);
    }
    // Knobs are skipped silently when no description matches, so without this count a renamed one
    // would drop out of the loop unnoticed.
    EXPECT_EQ (knobs, 15) << "the twelve knobs of the face and the three of the more panel";

    // Presses go where a click goes.
    const auto pressed = [this] (const char* title) {
        // An assertion failing in here leaves only the lambda, and the test goes on to its next
        // check. invoke() returns false when the handler offers no press action.
        auto* h = handlerOf (title);
        ASSERT_NE (h, nullptr) << title;
        ASSERT_TRUE (h->getActions().invoke (juce::AccessibilityActionType::press)) << title;
        pumpMessages (60);
    };
    GestureCounter bypassGestures (parameter ("bypassOn"));
    pressed ("Bypass");
    EXPECT_EQ (value ("bypassOn"), 1.0f);
    EXPECT_EQ (bypassGestures.begun, 1);
    // The more panel is still closed here: the press goes straight to the button's handler and
    // needs no place on the screen. The panel opens two presses later.
    pressed ("Mode");
    EXPECT_EQ (value ("cleanMode"), 1.0f);
    pressed ("Slot B");
    EXPECT_FALSE (state().isStateA());
    pressed ("More");
    EXPECT_TRUE (byName ("Mode")->isShowing());
    pressed ("AUTO GAIN");
    EXPECT_EQ (value ("autoGainOn"), 1.0f);
}

TEST_F (KeyboardAccess, TabWalksTheControlsInReadingOrderAndShiftTabWalksBack)
{
    // The setup function runs twice per row, once to open its panel and once more to close it, so
    // it has to be a toggle or do nothing.
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        juce::StringArray expected;
    };
    // Builds an expected walk from the closed-panel order. Covered controls are removed first, so
    // a panel control with the same title as one of them would survive. The panel's titles then go
    // in one by one after "Bypass": at index 7, that puts "V3" at 8 and "v3 amt" at 9, just before
    // "FET".
    auto withPanel = [] (juce::StringArray panelTitles, juce::StringArray skipped) {
        auto order = canvasOrder;
        for (auto& t : skipped)
            order.removeString (t);
        for (int i = 0; i < panelTitles.size(); ++i)
            order.insert (order.indexOf ("Bypass") + 1 + i, panelTitles[i]);
        return order;
    };
    const Case cases[] = {
        { "panels closed", [] {}, canvasOrder },
        { "more panel open", [this] { press (letter ('i')); },
          withPanel ({ "Mode", "Limiter", "Tone mode", "AUTO GAIN", "hpf", "mix", "lpf", "HQ" }, {}) },
        { "developer panel open", [this] { press (letter ('g')); },
          withPanel ({ "V3", "v3 amt" }, {}) },
        // The curve panel holds no control of its own; the meter it covers
        // takes no focus, and its switch lies outside it.
        { "curve panel open", [this] { press (letter ('l')); }, canvasOrder },
        // The about panel covers the left flavour knobs: Tab skips them.
        { "about panel open", [this] {
             // After a walk the focus rests on some other control, so closing the panel this way
             // first moves it back to "About".
             pressOn (*byName ("About"), key (juce::KeyPress::spaceKey));
         },
          withPanel ({ "Zoom", "MANUAL", "WEBSITE", "SHORTCUTS" }, { "FET", "TUBE", "PUNCH", "HEFT" }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.setUp();
        // The walk reports what Tab can reach at that moment, so the panel has to be open before
        // it begins.
        pumpMessages (250);
        // Joined into one string, so a failure prints both sequences in full.
        EXPECT_EQ (tabWalk (true).joinIntoString (" | "), c.expected.joinIntoString (" | "));
        // Shift+Tab from the window starts at the last control, so the expected list is the exact
        // mirror of the forward one.
        auto backwards = c.expected;
        std::reverse (backwards.begin(), backwards.end());
        EXPECT_EQ (tabWalk (false).joinIntoString (" | "), backwards.joinIntoString (" | "));
        // The next row assumes closed panels; one left open would add its controls to that walk.
        c.setUp(); // closes the panel again
        pumpMessages (250);
    }
}

TEST_F (KeyboardAccess, KeysStepAFocusedKnobToExactValuesInOneGestureEach)
{
    // Each row sets its own start value, so rows do not depend on each other. The gain moves by 1
    // dB per arrow, 0.1 with Shift and 6 per page; tone by 0.5 and 3; a mix by 1 percent, or 0.1
    // with Shift. Home and End go to the ends, and a step beyond an end stays there.
    struct Case
    {
        const char* title;
        const char* description;
        const char* id;
        float start;
        juce::KeyPress press;
        float expected;
    };
    using K = juce::KeyPress;
    // Filters step by ratio: up from 1000 gives 1059, about 1000 times the twelfth root of two in
    // whole hertz, while Shift adds 1 Hz. The page keys double and halve, stopping at real
    // frequencies: 15000 goes to 20000, and 11 goes to 10 instead of 5.5. OFF lies one arrow step
    // further, 0 below 10 for the high-pass and 20001 above 20000 for the low-pass.
    const Case cases[] = {
        { "in", "Input", "inputGain", 0.0f, key (K::upKey), 1.0f },
        { "in", "Input", "inputGain", 0.0f, key (K::rightKey, shift), 0.1f },
        { "in", "Input", "inputGain", 0.0f, key (K::downKey), -1.0f },
        { "in", "Input", "inputGain", 0.0f, key (K::pageUpKey), 6.0f },
        { "in", "Input", "inputGain", 0.0f, key (K::homeKey), -24.0f },
        { "in", "Input", "inputGain", 0.0f, key (K::endKey), 24.0f },
        { "in", "Input", "inputGain", 24.0f, key (K::upKey), 24.0f },
        { "tone", "Tone", "toneTilt", 0.0f, key (K::leftKey), -0.5f },
        { "tone", "Tone", "toneTilt", 0.0f, key (K::pageDownKey), -3.0f },
        { "TUBE", "TUBE", "tubeMix", 50.0f, key (K::upKey), 51.0f },
        { "TUBE", "TUBE", "tubeMix", 50.0f, key (K::downKey, shift), 49.9f },
        { "TUBE", "TUBE", "tubeMix", 0.0f, key (K::downKey), 0.0f },
        { "hpf", "Input HPF", "lowCutFreq", 0.0f, key (K::upKey), 10.0f },
        { "hpf", "Input HPF", "lowCutFreq", 10.0f, key (K::downKey), 0.0f },
        { "hpf", "Input HPF", "lowCutFreq", 1000.0f, key (K::upKey), 1059.0f },
        { "hpf", "Input HPF", "lowCutFreq", 1000.0f, key (K::upKey, shift), 1001.0f },
        { "hpf", "Input HPF", "lowCutFreq", 1000.0f, key (K::pageUpKey), 2000.0f },
        { "hpf", "Input HPF", "lowCutFreq", 1000.0f, key (K::pageDownKey), 500.0f },
        { "hpf", "Input HPF", "lowCutFreq", 15000.0f, key (K::pageUpKey), 20000.0f },
        { "hpf", "Input HPF", "lowCutFreq", 1000.0f, key (K::homeKey), 0.0f },
        { "lpf", "Input LPF", "highCutFreq", 20001.0f, key (K::downKey), 20000.0f },
        { "lpf", "Input LPF", "highCutFreq", 20000.0f, key (K::upKey), 20001.0f },
        { "lpf", "Input LPF", "highCutFreq", 11.0f, key (K::pageDownKey), 10.0f },
        { "lpf", "Input LPF", "highCutFreq", 1000.0f, key (K::endKey), 20001.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " from " + juce::String (c.start) + " by " + c.press.getTextDescription());
        set (c.id, c.start);
        pumpMessages (20);
        // Read back from the parameter instead of taken from the row, so the comparison below uses
        // the value really held.
        const float before = value (c.id);
        auto* knob = byName (c.title, c.description);
        ASSERT_NE (knob, nullptr);
        // Registered after the start value was set, so that only the key's own gesture is counted.
        GestureCounter gestures (parameter (c.id));
        bool used = false;
        pressOn (*knob, c.press, &used);
        EXPECT_TRUE (used) << "the knob uses the key";
        EXPECT_NEAR (value (c.id), c.expected, 1.0e-3f);
        // A key that cannot move the knob must not open a gesture. Up at 24 dB leaves 24 dB, so
        // zero gestures are expected, although the key still counts as used.
        const int moves = std::abs (value (c.id) - before) > 1.0e-6f ? 1 : 0;
        EXPECT_EQ (gestures.begun, moves);
        EXPECT_EQ (gestures.ended, moves);
    }

    // A step marks the live slot's preset changed, as any edit does.
    state().switchToSlot (Slot::A);
    // The rows above left many parameters changed; loading the preset clears the whole mask, which
    // makes the bit set by the next key unambiguous.
    commands().loadPreset ("Factory/Default");
    pumpMessages (60);
    ASSERT_EQ (state().getDirtyMask (Slot::A), 0u);
    pressOn (*byName ("depth", "Depth"), key (juce::KeyPress::upKey));
    EXPECT_NE (state().getDirtyMask (Slot::A) & (1u << heftwerk::HostState::dirtyBitOf ("depthGain")), 0u);
}

TEST_F (KeyboardAccess, SpaceAndReturnPressTheFocusedButton)
{
    struct Case
    {
        const char* title;
        juce::KeyPress press;
        std::function<bool()> happened;
    };
    using K = juce::KeyPress;
    // The rows build on one another. Space turns bypass on and Return turns it off; "Slot A" needs
    // slot B to be live; "Mode" can take the focus only after "More" has opened its panel.
    const Case cases[] = {
        { "Bypass", key (K::spaceKey), [this] {
             return value ("bypassOn") > 0.5f;
         } },
        { "Bypass", key (K::returnKey), [this] {
             return value ("bypassOn") < 0.5f;
         } },
        { "Slot B", key (K::spaceKey), [this] {
             return ! state().isStateA();
         } },
        { "Slot A", key (K::returnKey), [this] {
             return state().isStateA();
         } },
        { "More", key (K::spaceKey), [this] {
             return byName ("Mode")->isShowing();
         } },
        { "Mode", key (K::returnKey), [this] {
             return value ("cleanMode") > 0.5f;
         } },
        { "Next preset", key (K::spaceKey), [this] {
             return commands().livePresetPath() != "Factory/Default";
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        auto* b = byName (c.title);
        ASSERT_NE (b, nullptr);
        // The outcome must not hold yet, or the row would pass without the key doing anything.
        ASSERT_FALSE (c.happened());
        bool used = false;
        pressOn (*b, c.press, &used);
        EXPECT_TRUE (used);
        // A button's action may arrive as a message after the key was handled, so the outcome is
        // waited for, with a limit, rather than read once.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return c.happened(); },
                                        500));
    }
}

TEST_F (KeyboardAccess, DialogButtonsTakeTabSpaceAndReturnAndTheFocusStaysInTheDialog)
{
    // Empty means not answered yet, which a plain int could not tell from CANCEL's 0.
    std::optional<int> result;
    const auto ask = [&] {
        // The answer of the previous row would otherwise satisfy the wait of this one at once.
        result.reset();
        editor->getDialogs().showConfirmDialog ("Question", "Really?", "OK", "CANCEL", [&] (int r) { result = r; });
        pumpMessages (60);
        ASSERT_EQ (editor->getOpenDialogCount(), 1);
        auto* host = editor->getDialogs().getTopmost();
        ASSERT_NE (host, nullptr);
        EXPECT_EQ (host->getAccessibilityHandler()->getRole(), Role::dialogWindow);
        EXPECT_EQ (host->getAccessibilityHandler()->getTitle(), "Question");
    };

    struct Case
    {
        const char* name;
        std::vector<juce::KeyPress> tabs;
        const char* focusedText;
        juce::KeyPress confirm;
        int expected;
    };
    using K = juce::KeyPress;
    // The walk starts on the dialog itself: the first Tab reaches OK, the second CANCEL, the third
    // OK again, and Shift+Tab goes straight to CANCEL. OK answers 1 and CANCEL 0.
    const Case cases[] = {
        { "Tab to OK, Space", { key (K::tabKey) }, "OK", key (K::spaceKey), 1 },
        { "Tab twice to CANCEL, Return", { key (K::tabKey), key (K::tabKey) }, "CANCEL", key (K::returnKey), 0 },
        { "Tab wraps to OK", { key (K::tabKey), key (K::tabKey), key (K::tabKey) }, "OK", key (K::returnKey), 1 },
        { "Shift+Tab to CANCEL", { key (K::tabKey, shift) }, "CANCEL", key (K::spaceKey), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ask();
        juce::Component* at = editor->getDialogs().getTopmost();
        for (const auto& t : c.tabs)
        {
            bool used = false;
            // Each key is pressed on the control the previous one reached, so the sequence
            // continues even if the display moves the focus in between.
            at = pressOn (*at, t, &used);
            EXPECT_TRUE (used);
            ASSERT_NE (at, nullptr);
        }
        auto* focused = dynamic_cast<juce::Button*> (at);
        ASSERT_NE (focused, nullptr);
        EXPECT_EQ (focused->getButtonText(), c.focusedText);
        EXPECT_TRUE (editor->getDialogs().getTopmost()->isParentOf (focused));
        // This key answers and closes the dialog, so neither the button nor the walk's pointer is
        // used after it.
        pressOn (*focused, c.confirm);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return result.has_value(); },
                                        500));
        EXPECT_EQ (*result, c.expected);
        pumpMessages (30);
        EXPECT_EQ (editor->getOpenDialogCount(), 0);
    }

    // The name dialog: the field first, then its buttons, round again.
    editor->getDialogs().showNameDialog ("Save Preset", "Enter a name", "Mine", [] (int, const juce::String&) {});
    pumpMessages (60);
    auto* entry = dynamic_cast<QorDialog::TextInputContent*> (editor->getDialogs().getTopmost()->getContent());
    ASSERT_NE (entry, nullptr);
    // The field has the focus as soon as the dialog opens, so a name can be typed without a Tab or
    // a click.
    EXPECT_TRUE (entry->field.hasKeyboardFocus (false));
    juce::StringArray walk;
    juce::Component* at = &entry->field;
    for (int i = 0; i < 3; ++i)
    {
        at = pressOn (*at, key (K::tabKey));
        ASSERT_NE (at, nullptr);
        auto* b = dynamic_cast<juce::Button*> (at);
        walk.add (b != nullptr ? b->getButtonText() : at == &entry->field ? "field"
                                                                          : "other");
    }
    // Three Tabs make a full round, which leaves the walk on the field again. The Shift+Tab below
    // depends on that to reach CANCEL.
    EXPECT_EQ (walk.joinIntoString (" "), "SAVE CANCEL field");
    EXPECT_EQ (entry->field.getAccessibilityHandler()->getRole(), Role::editableText);
    EXPECT_EQ (entry->field.getAccessibilityHandler()->getTitle(), "Enter a name");
    at = pressOn (*at, key (K::tabKey, shift));
    pressOn (*at, key (K::spaceKey)); // CANCEL
    pumpMessages (30);
    EXPECT_EQ (editor->getOpenDialogCount(), 0);
}

TEST_F (KeyboardAccess, ThePresetBrowserIsWalkedWithTheArrowsAndActedOnWithReturn)
{
    ASSERT_TRUE (press (letter ('p')));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return browser() != nullptr; }));
    auto* content = browser();
    // The list belongs to the open browser; this reference and the content pointer are valid only
    // until the browser closes.
    auto& list = content->getList();
    // Passing true accepts the focus on a child of the list too.
    EXPECT_TRUE (list.hasKeyboardFocus (true)) << "the rows take the keys at once";

    // The rows tell a screen reader what they are.
    int keepMe = -1;
    // The position of "Keep Me" depends on the presets and headers above it, so its row is looked
    // up by id instead of being assumed.
    for (int i = 0; i < content->getNumRows(); ++i)
    {
        const auto& row = content->visibleRow (i);
        if (row.id == "User/Keep Me")
            keepMe = i;
        if (row.kind == heftwerk::BrowserRow::preset && row.current)
        {
            EXPECT_TRUE (content->getNameForRow (i).endsWith (", current")) << row.label;
        }
    }
    ASSERT_GE (keepMe, 0);
    // Another preset is the current one here, so the name carries no addition.
    EXPECT_EQ (content->getNameForRow (keepMe), "Keep Me");

    // Home, then down to "Keep Me", then Return loads it and closes the browser.
    press (key (juce::KeyPress::homeKey));
    EXPECT_EQ (list.getSelectedRow(), 0);
    // Down moves one row at a time and stops on headers as well, so reaching row n from row 0
    // takes n presses.
    for (int i = 0; i < keepMe; ++i)
        press (key (juce::KeyPress::downKey));
    EXPECT_EQ (list.getSelectedRow(), keepMe);
    EXPECT_TRUE (list.isKeyboardCursorShown());
    press (key (juce::KeyPress::returnKey));
    // From here the first browser is gone, and with it the list and content used above.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return commands().getCalloutBox() == nullptr; }));
    EXPECT_EQ (commands().livePresetPath(), "User/Keep Me");
    // The value SetUp stored in "Keep Me", which shows that the preset's content arrived and not
    // just its name.
    EXPECT_FLOAT_EQ (value ("tubeMix"), 77.0f);

    // Return on a header folds its section and keeps the keyboard there;
    // Escape closes the browser.
    pumpMessages (400); // past the guard against reopening at once
    ASSERT_TRUE (press (letter ('p')));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return browser() != nullptr; }));
    content = browser();
    const int rowsBefore = content->getNumRows();
    // Row 0 is a header, which the next line makes sure of; on a preset row Return would load and
    // close instead.
    content->getList().selectRow (0);
    ASSERT_EQ (content->visibleRow (0).kind, heftwerk::BrowserRow::header);
    press (key (juce::KeyPress::returnKey));
    // Folding takes the section's rows out of the visible list, while the header keeps its index
    // and the selection.
    EXPECT_LT (content->getNumRows(), rowsBefore);
    EXPECT_EQ (content->getList().getSelectedRow(), 0);
    EXPECT_TRUE (content->getNameForRow (0).endsWith (", closed"));
    press (key (juce::KeyPress::returnKey)); // open it again, as the user had it
    press (key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpMessagesUntil ([this] { return commands().getCalloutBox() == nullptr; }));

    // P toggles: with the rows holding the keys it closes the browser again.
    pumpMessages (400);
    ASSERT_TRUE (press (letter ('p')));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return browser() != nullptr; }));
    ASSERT_TRUE (ensureFocus (browser()->getList()));
    bool used = false;
    pressOn (browser()->getList(), letter ('p'), &used);
    EXPECT_TRUE (used);
    EXPECT_TRUE (pumpMessagesUntil ([this] { return commands().getCalloutBox() == nullptr; })) << "P closes the browser";

    // The other letters do nothing behind the browser, and behind a dialog
    // (which takes the focus from the browser, closing it) P opens nothing.
    pumpMessages (400);
    ASSERT_TRUE (press (letter ('p')));
    ASSERT_TRUE (pumpMessagesUntil ([this] { return browser() != nullptr; }));
    const float bypassBefore = value ("bypassOn");
    pressOn (browser()->getList(), letter ('b'), &used);
    // The key counts as used although bypass stays as it was and the browser stays open: the
    // browser swallows the letter instead of passing it on.
    EXPECT_TRUE (used);
    EXPECT_EQ (value ("bypassOn"), bypassBefore);
    EXPECT_NE (commands().getCalloutBox(), nullptr);
    editor->getDialogs().showConfirmDialog ("Q", "M", "OK", "CANCEL", [] (int) {});
    pumpMessages (60);
    ASSERT_NE (editor->getDialogs().getTopmost(), nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([this] { return commands().getCalloutBox() == nullptr; }));
    // Waits out the guard against reopening; otherwise that guard, and not the dialog, could be
    // why P opens nothing.
    pumpMessages (400);
    press (letter ('p'));
    pumpMessages (60);
    EXPECT_EQ (commands().getCalloutBox(), nullptr) << "P behind a dialog";
}

TEST_F (KeyboardAccess, ShortcutsWorkWithNoControlFocusedAndAFocusedKnobKeepsItsKeys)
{
    // Asks for the live path on each call, so that comparisons see the state after the key just
    // pressed.
    const auto live = [this] {
        return commands().livePresetPath();
    };
    ASSERT_EQ (live(), "Factory/Default");

    // Nothing focused but the window: the shortcuts act.
    EXPECT_TRUE (press (key (juce::KeyPress::rightKey, shift)));
    // Kept as the reference for the rest of the test: the path must stay the same while the knob
    // takes Shift+Right and change once the window has the keys again.
    const auto second = live();
    EXPECT_NE (second, "Factory/Default");
    EXPECT_TRUE (press (letter ('b')));
    EXPECT_EQ (value ("bypassOn"), 1.0f);

    // A focused knob takes Shift+Right for itself; letters still are shortcuts.
    auto* knob = byName ("depth", "Depth");
    // The preset just loaded may set any depth, so the step of 0.1 is checked relative to this
    // value.
    const float depth = value ("depthGain");
    bool used = false;
    pressOn (*knob, key (juce::KeyPress::rightKey, shift), &used);
    EXPECT_TRUE (used);
    EXPECT_NEAR (value ("depthGain"), depth + 0.1f, 1.0e-3f);
    EXPECT_EQ (live(), second);
    // The knob has no use for the letter, so it travels on to the window and turns bypass,
    // switched on above, off again.
    pressOn (*knob, letter ('b'), &used);
    EXPECT_TRUE (used);
    EXPECT_EQ (value ("bypassOn"), 0.0f);

    // Escape gives the keys back to the window.
    EXPECT_EQ (pressOn (*knob, key (juce::KeyPress::escapeKey), &used), editor.get());
    EXPECT_TRUE (used);
    // Sent without choosing a component, since Escape has just put the focus on the window.
    EXPECT_TRUE (press (key (juce::KeyPress::rightKey, shift)));
    EXPECT_NE (live(), second);

    // Behind a dialog neither Tab nor a shortcut reaches the face. (The focus
    // is put on the dialog's first control and read right after the key, as
    // pressOn does: a late focus report of the virtual display may hand it to
    // the window in between.)
    editor->getDialogs().showConfirmDialog ("Q", "M", "OK", "CANCEL", [] (int) {});
    pumpMessages (60);
    auto* dialog = editor->getDialogs().getTopmost();
    ASSERT_NE (dialog, nullptr);
    juce::Component* first = nullptr;
    // Depth first in child order. The walk does not stop at a hit, but the null check keeps the
    // first one. Hidden children are passed over because they cannot take the focus.
    std::function<void (juce::Component&)> findFirst = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (first == nullptr && child->isShowing() && child->getWantsKeyboardFocus())
                first = child;
            findFirst (*child);
        }
    };
    findFirst (*dialog);
    ASSERT_NE (first, nullptr);
    // Read before the keys, so that a shortcut getting past the dialog would show as a different
    // path.
    const auto path = live();
    auto* afterTab = pressOn (*first, key (juce::KeyPress::tabKey));
    EXPECT_TRUE (dialog->isParentOf (afterTab)) << "Tab stays in the dialog";
    press (key (juce::KeyPress::rightKey, shift));
    EXPECT_EQ (live(), path);
}

TEST_F (KeyboardAccess, TheFocusRingShowsOnlyWhileAControlHasTheKeyboardFocus)
{
    struct Case
    {
        const char* title;
        const char* description;
    };
    // Knobs, a toggle, a plain button and the logo, since the ring has to suit controls of
    // different shape and background.
    const Case cases[] = { { "TUBE", "TUBE" }, { "out", "Output" }, { "Bypass", "" }, { "Preset", "" }, { "About", "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        // Moves the focus away from the previous row's control, so that the first picture holds no
        // ring.
        editor->grabKeyboardFocus();
        pumpMessages (30);
        auto* control = byName (c.title, c.description);
        ASSERT_NE (control, nullptr);
        const auto area = control->getBoundsInParent();
        // The bounds are relative to the parent and are converted to the editor's coordinates. The
        // picture is taken of the editor, so it includes what lies behind or over the control.
        const auto before = editor->createComponentSnapshot (editor->getLocalArea (control->getParentComponent(), area));

        ASSERT_TRUE (ensureFocus (*control));
        // Painted at once, with no pumping after the focus was given, because a late focus report
        // could take the ring away again.
        const auto focused = editor->createComponentSnapshot (editor->getLocalArea (control->getParentComponent(), area));
        // The ring's band (light, or dark on the white knob) along the
        // control's edge: pixels of a ring colour that were not before.
        int ringPixels = 0;
        // A pixel counts when it is within 2 of a ring colour in all channels now and was not
        // before. Parts of the control that already have such a colour therefore add nothing.
        for (int y = 0; y < focused.getHeight(); ++y)
            for (int x = 0; x < focused.getWidth(); ++x)
                for (auto ring : { heftwerk::colourFocusRing(), heftwerk::colourFocusRingEdge() })
                    if (heftwerk::test::near (focused.getPixelAt (x, y), ring, 2)
                        && ! heftwerk::test::near (before.getPixelAt (x, y), ring, 2))
                        ++ringPixels;
        // A lower bound and not an exact count, as the length of the ring varies with the control.
        EXPECT_GT (ringPixels, 40);

        // Escape hands the focus back to the window, which must also repaint the control without
        // its ring.
        pressOn (*control, key (juce::KeyPress::escapeKey));
        const auto after = editor->createComponentSnapshot (editor->getLocalArea (control->getParentComponent(), area));
        int differing = 0;
        // Compared without tolerance: one leftover pixel of the ring, or any other lasting change
        // from having had the focus, fails the row.
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    ++differing;
        EXPECT_EQ (differing, 0) << "without focus the control looks as it did";
    }
}
