// The knob: its value texts and the strict reading of typed values, the value
// editor opened by double-click, the fade of the value text, and the drag
// whose speed changes with Shift.
#include <gtest/gtest.h>

#include <thread>

#include "editor/InteractiveSlider.h"
#include "editor/LookAndFeels.h"
#include "editor/ParameterControlAttachment.h"
#include "editor/Skin.h"
#include "processor/Parameters.h"

#include "TestSupport.h"
#include "EditorTestSupport.h"

using namespace heftwerk;
using heftwerk::test::leftButton;
using heftwerk::test::mouseEvent;

namespace
{
/** How the editor sets up its kinds of knob. */
struct KnobKind
{
    // Shows up only in the trace text of a failing row.
    const char* name;
    // Passed to setRange without an interval, so the slider itself does not snap values. Whole
    // numbers and hundredths in the expected results come from the knob's own text handling.
    double lo, hi;
    // Decides which end of the range reads OFF: the bottom for highPass, the top for lowPass,
    // neither for none.
    InteractiveSlider::Filter filter;
    // Copied to integerText, which makes the shown text whole. It does not round what is typed: on
    // the mix knob "12.5" is kept as 12.5.
    bool integer;
    const char* suffix;
};

using Filter = InteractiveSlider::Filter;
const KnobKind gainKnob { "gain", -24.0, 24.0, Filter::none, false, "" };
const KnobKind lowCutKnob { "hpf", 0.0, 1000.0, Filter::highPass, true, "" };
// The range ends one above 20000, the highest frequency shown as a number, so that 20001 can stand
// for OFF.
const KnobKind highCutKnob { "lpf", 1000.0, 20001.0, Filter::lowPass, true, "" };
const KnobKind mixKnob { "mix", 0.0, 100.0, Filter::none, true, "%" };

// Gives a bare knob the settings of one kind. Set a value only after this call, because the slider
// limits values to the range it has at that moment.
void setUp (InteractiveSlider& knob, const KnobKind& kind)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (kind.lo, kind.hi);
    knob.picture = face::KnobPicture::black;
    knob.filter = kind.filter;
    knob.integerText = kind.integer;
    knob.valueSuffix = kind.suffix;
    knob.setBounds (0, 0, 64, 64);
}
} // namespace

// Checks the text for a value passed in directly. The knob is never moved, so the result rests on
// the argument and the settings from setUp alone.
TEST (Knob, ValueTextsByKind)
{
    struct Case
    {
        const KnobKind* kind;
        double value;
        const char* text;
    };
    // The filter rows sit on both sides of the OFF limits after rounding to whole hertz: 9.4
    // becomes 9 and reads OFF, 9.6 becomes 10 and is shown, and 20000.4 is still 20000 while
    // 20000.6 reaches 20001 and reads OFF. On the gain knob -0.004 must lose its sign along with
    // its decimals.
    const Case cases[] = {
        { &lowCutKnob, 0.0, "OFF" },
        { &lowCutKnob, 9.4, "OFF" },
        { &lowCutKnob, 9.6, "10" },
        { &lowCutKnob, 250.3, "250" },
        { &highCutKnob, 20000.4, "20000" },
        { &highCutKnob, 20000.6, "OFF" },
        { &highCutKnob, 20001.0, "OFF" },
        { &mixKnob, 49.6, "50%" },
        { &mixKnob, 75.0, "75%" },
        { &gainKnob, -0.004, "0.00" },
        { &gainKnob, 0.004, "0.00" },
        { &gainKnob, -3.456, "-3.46" },
        { &gainKnob, 1.5, "1.50" },
        { &gainKnob, 0.0, "0.00" },
    };
    for (const auto& c : cases)
    {
        // Names the knob and value of the row in a failure message, since the expectation below is
        // the same line for each row.
        SCOPED_TRACE (juce::String (c.kind->name) + " " + juce::String (c.value, 3));
        InteractiveSlider knob;
        setUp (knob, *c.kind);
        EXPECT_EQ (knob.getTextFromValue (c.value), c.text);
    }
}

// Checks how typed text is turned into a value. Text that cannot be read returns the knob's
// present value, so each row starts from a known one.
TEST (Knob, TypedValuesByKind)
{
    struct Case
    {
        const KnobKind* kind;
        // The value the knob holds before the text is read, and so the expected result of a
        // rejected text. It differs from what a lenient reading would give: "1.5.2" read up to the
        // second point would be 1.5, not 3.0.
        double start;
        const char* typed;
        double expected;
    };
    // Typed values follow other limits than shown ones. "9.99" is below 10 as typed and becomes
    // OFF (0.0), though a held 9.6 is shown as 10. Hundredths are cut towards zero, not rounded:
    // "2.349" gives 2.34 where rounding would give 2.35, and "-2.349" gives -2.34 where rounding
    // down would give -2.35. Values out of range go to the nearest end, so "5000" on the low cut
    // becomes 1000.
    const Case cases[] = {
        // "off" selects the OFF end of a filter knob and means nothing elsewhere
        { &lowCutKnob, 100.0, "off", 0.0 },
        { &lowCutKnob, 100.0, " OFF ", 0.0 },
        { &highCutKnob, 5000.0, "Off", 20001.0 },
        { &gainKnob, 3.0, "off", 3.0 },
        { &mixKnob, 50.0, "off", 50.0 },
        // the edges of the filter bands, and whole hertz
        { &lowCutKnob, 100.0, "9.99", 0.0 },
        { &lowCutKnob, 100.0, "10", 10.0 },
        { &lowCutKnob, 100.0, "10.6", 11.0 },
        { &lowCutKnob, 100.0, "5000", 1000.0 },
        { &highCutKnob, 5000.0, "20000.4", 20000.0 },
        { &highCutKnob, 5000.0, "20001", 20001.0 },
        { &highCutKnob, 5000.0, "20000.5", 20001.0 },
        { &highCutKnob, 5000.0, "10", 1000.0 },
        // suffixes, decimal commas, signs, truncation to hundredths, clamping
        { &mixKnob, 50.0, "75%", 75.0 },
        { &mixKnob, 50.0, "75 %", 75.0 },
        { &mixKnob, 50.0, "12.5", 12.5 },
        { &gainKnob, 3.0, "1,5", 1.5 },
        { &gainKnob, 3.0, "  -6.5  ", -6.5 },
        { &gainKnob, 3.0, "+2", 2.0 },
        { &gainKnob, 3.0, "2.349", 2.34 },
        { &gainKnob, 3.0, "-2.349", -2.34 },
        { &gainKnob, 3.0, ".5", 0.5 },
        { &gainKnob, 3.0, "30", 24.0 },
        { &gainKnob, 3.0, "-99", -24.0 },
        // anything else leaves the value alone
        { &gainKnob, 3.0, "1.5.2", 3.0 },
        { &gainKnob, 3.0, "1,5.2", 3.0 },
        { &gainKnob, 3.0, "1,5,2", 3.0 },
        { &gainKnob, 3.0, "5-", 3.0 },
        { &gainKnob, 3.0, "abc", 3.0 },
        { &gainKnob, 3.0, "1e1", 3.0 },
        { &gainKnob, 3.0, "1 5", 3.0 },
        { &gainKnob, 3.0, "-", 3.0 },
        { &gainKnob, 3.0, "", 3.0 },
        { &gainKnob, 3.0, "%", 3.0 },
        { &mixKnob, 50.0, "75x", 50.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind->name) + " \"" + c.typed + "\"");
        InteractiveSlider knob;
        setUp (knob, *c.kind);
        // Must come after setUp, which sets the range, and before the text is read, because a
        // rejected text falls back on this value.
        knob.setValue (c.start, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (knob.getValueFromText (c.typed), c.expected);
    }

    // A typed -0.004 becomes zero and reads "0.00", never "-0.00".
    InteractiveSlider knob;
    setUp (knob, gainKnob);
    knob.setValue (knob.getValueFromText ("-0.004"), juce::dontSendNotification);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "0.00");
}

// Follows the alpha of the value text through press, hold and fade. Time moves only by
// clock.advance and the timer callback is called by hand, so nothing here waits for real time.
TEST (Knob, ValueTextShowsOnPressHoldsAndFades)
{
    // Declared before the knob, which takes its time from this clock, so that the clock outlives
    // it.
    test::ManualClock clock;
    InteractiveSlider knob (clock.source());
    setUp (knob, gainKnob);
    EXPECT_EQ (knob.getTextAlpha(), 0.0f);
    EXPECT_FALSE (knob.isTimerRunning()) << "an idle knob runs no timer";

    const juce::Point<float> centre (32.0f, 32.0f);
    // While the button is down the text stays fully opaque and needs no timer; the hold is counted
    // from the release.
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre));
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);
    EXPECT_FALSE (knob.isTimerRunning());

    knob.mouseUp (mouseEvent (knob, centre, {}, centre));
    EXPECT_EQ (knob.getTimerInterval(), InteractiveSlider::holdMs);
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);

    // Going through the juce::Timer base makes the callback callable here, as it is public there.
    auto& timer = static_cast<juce::Timer&> (knob);
    clock.advance (2500);
    timer.timerCallback(); // the hold ends: the fade starts now
    EXPECT_TRUE (knob.isFading());
    EXPECT_EQ (knob.getTimerInterval(), InteractiveSlider::fadeTickMs);
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);

    // The fade is linear over 500 ms, counted from the callback that ended the hold: after 125 ms
    // the alpha is 1 - 125/500 = 0.75, and after 375 ms it is 0.25.
    clock.advance (125);
    timer.timerCallback();
    EXPECT_FLOAT_EQ (knob.getTextAlpha(), 0.75f);
    clock.advance (250);
    timer.timerCallback();
    EXPECT_FLOAT_EQ (knob.getTextAlpha(), 0.25f);

    // A press in the middle of the fade shows the text again and stops the timer.
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre));
    // The new press has to cancel the fade itself, not just reset the alpha, or the next tick
    // would go on fading under the pressed button.
    EXPECT_FALSE (knob.isFading());
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);
    EXPECT_FALSE (knob.isTimerRunning());
    knob.mouseUp (mouseEvent (knob, centre, {}, centre));

    // A full hold and fade again, to show that the interrupted fade leaves nothing behind: the new
    // one has its own start time.
    clock.advance (2500);
    timer.timerCallback();
    // One millisecond before the end the alpha is 1 - 499/500 = 0.002, still above zero. The next
    // millisecond completes the 500 and must give exactly zero and stop the timer.
    clock.advance (499);
    timer.timerCallback();
    EXPECT_GT (knob.getTextAlpha(), 0.0f);
    clock.advance (1);
    timer.timerCallback();
    EXPECT_EQ (knob.getTextAlpha(), 0.0f);
    EXPECT_FALSE (knob.isTimerRunning()) << "the timer stops once the text has gone";
}

// Checks that the drag adds up movement at the speed in force at the time, so that pressing or
// releasing Shift does not rescale the distance already covered.
TEST (Knob, ShiftChangesTheDragSpeedWithoutAJump)
{
    InteractiveSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // With a range of 0 to 1 the value equals the share of the range covered, so pixels divided by
    // the drag length give the expected numbers directly.
    knob.setRange (0.0, 1.0);
    knob.setValue (0.0, juce::dontSendNotification);
    knob.setBounds (0, 0, 64, 64);

    const juce::Point<float> start (32.0f, 32.0f);
    const auto shift = juce::ModifierKeys::shiftModifier;
    // The offsets count from the point of the press, not from the previous call. Two calls with
    // the same offsets therefore mean that the mouse stood still between them.
    const auto dragTo = [&] (float dx, float dy, int extra) {
        knob.mouseDrag (mouseEvent (knob, start + juce::Point<float> (dx, dy), leftButton (extra), start));
        return knob.getValue();
    };

    knob.mouseDown (mouseEvent (knob, start, leftButton(), start));
    EXPECT_NEAR (dragTo (100.0f, 0.0f, 0), 0.2, 1.0e-6);        // 500 pixels for the whole range
    EXPECT_NEAR (dragTo (100.0f, 0.0f, shift), 0.2, 1.0e-6);    // Shift alone moves nothing
    // Only the 200 new pixels count at the slow speed: 0.2 + 200/4000 = 0.25. Rescaling the whole
    // 300 pixels would give 0.075 instead.
    EXPECT_NEAR (dragTo (300.0f, 0.0f, shift), 0.25, 1.0e-6);   // 4000 pixels with Shift
    // Screen y grows downwards, so -200 is an upward move and adds another 200/4000 = 0.05.
    EXPECT_NEAR (dragTo (300.0f, -200.0f, shift), 0.3, 1.0e-6); // upwards counts too
    EXPECT_NEAR (dragTo (300.0f, -200.0f, 0), 0.3, 1.0e-6);     // letting go of Shift moves nothing
    // Back at the normal speed, 50 new pixels add 50/500 = 0.1.
    EXPECT_NEAR (dragTo (350.0f, -200.0f, 0), 0.4, 1.0e-6);
    // Going back 350 pixels to the left and 200 down is 550/500 = 1.1 at normal speed, more than
    // the 0.4 held, so the value stops at the lower end.
    EXPECT_NEAR (dragTo (0.0f, 0.0f, 0), 0.0, 1.0e-6); // back down to the bottom
    knob.mouseUp (mouseEvent (knob, start, {}, start));

    // A drag that starts with Shift held is fine from the first pixel.
    knob.mouseDown (mouseEvent (knob, start, leftButton (shift), start));
    // The knob was left at 0, so 400 pixels at the slow speed give 400/4000 = 0.1.
    EXPECT_NEAR (dragTo (400.0f, 0.0f, shift), 0.1, 1.0e-6);
    knob.mouseUp (mouseEvent (knob, start, {}, start));
}

TEST (Knob, AltClickReturnsToTheDefaultWhileDoubleClickOpensTheEditor)
{
    InteractiveSlider knob;
    setUp (knob, gainKnob);
    // JUCE uses this one setting for two things: the double-click return and, by default, a click
    // with Alt. The knob has to keep the second while using the double-click for its editor.
    knob.setDoubleClickReturnValue (true, 0.0);
    // Any value other than the default 0.0 would do; it makes a return to the default visible.
    knob.setValue (6.0, juce::dontSendNotification);

    const juce::Point<float> centre (32.0f, 32.0f);
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
    EXPECT_TRUE (knob.isEditing());
    EXPECT_EQ (knob.getValue(), 6.0) << "a double-click does not return to the default";
    // Closes the editor and removes its label at once: the child count is checked without running
    // the message loop.
    knob.closeInlineEditor();
    EXPECT_FALSE (knob.isEditing());
    EXPECT_EQ (knob.getNumChildComponents(), 0);

    knob.mouseDown (mouseEvent (knob, centre, leftButton (juce::ModifierKeys::altModifier), centre));
    knob.mouseUp (mouseEvent (knob, centre, {}, centre));
    EXPECT_EQ (knob.getValue(), 0.0);
}

// Walks one knob through the ways an editing session can end. Each step starts from the value the
// step before left, so the order of the blocks matters.
TEST (Knob, ValueEditorCommitsOnReturnAndRestoresOnEscape)
{
    // Declared before the knob so that it outlives it; the knob also lets go of it at the end of
    // the test.
    HeftLookAndFeel lnf;
    test::ManualClock clock;
    InteractiveSlider knob (clock.source());
    knob.setLookAndFeel (&lnf);
    setUp (knob, gainKnob);
    knob.textHeight = 14.0f;
    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colours::black);
    knob.setValue (3.0, juce::dontSendNotification);
    int changes = 0;
    knob.onValueChange = [&] {
        ++changes;
    };

    const juce::Point<float> centre (32.0f, 32.0f);
    // Opens the editor by a double-click and returns its text field, or null if there is none. The
    // pointer is good only until that editor closes, so each step fetches a new one.
    const auto open = [&] {
        knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
        auto* label = knob.getInlineEditLabel();
        return label != nullptr ? label->getConfirmEditor() : nullptr;
    };

    // Escape: back to the value the knob had when the editor opened.
    auto* editor = open();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (knob.isEditing());
    EXPECT_EQ (knob.getTextAlpha(), 0.0f);
    // The label is 16 pixels high and centred in the 64-pixel knob: (64 - 16) / 2 = 24 from the
    // top.
    const auto labelBounds = knob.getInlineEditLabel()->getBounds();
    EXPECT_EQ (labelBounds, juce::Rectangle<int> (0, 24, 64, 16)) << "a 14-pixel font: 16 pixels high, centred";
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), juce::Colours::black);

    editor->setText ("12", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The message loop runs before the checks, so that closing work left in the message queue is
    // done by then.
    test::pumpMessages (30);
    EXPECT_FALSE (knob.isEditing());
    EXPECT_EQ (knob.getValue(), 3.0);
    EXPECT_EQ (knob.getNumChildComponents(), 0);
    EXPECT_EQ (knob.getTextAlpha(), 1.0f) << "the value is shown";
    EXPECT_EQ (knob.getTimerInterval(), InteractiveSlider::holdMs) << "and then fades as after a drag";

    // A value set from elsewhere while typing (automation) is not undone.
    editor = open();
    ASSERT_NE (editor, nullptr);
    // Stands for automation. After Escape the knob must hold neither the 3.0 from the opening nor
    // the typed 12, but this 7.0.
    knob.setValue (7.0, juce::dontSendNotification);
    editor->setText ("12", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpMessages (30);
    EXPECT_FALSE (knob.isEditing());
    EXPECT_EQ (knob.getValue(), 7.0);
    // Back to a value other than the one typed next, so that the change made by Return can be
    // seen.
    knob.setValue (3.0, juce::dontSendNotification);

    // Return: the typed value, read strictly, is applied at once.
    editor = open();
    ASSERT_NE (editor, nullptr);
    editor->setText ("-6,25", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Checked before the message loop runs: the value is applied within the key press, while the
    // closing of the editor is checked only after the messages.
    EXPECT_EQ (knob.getValue(), -6.25);
    test::pumpMessages (30);
    EXPECT_FALSE (knob.isEditing());
    EXPECT_EQ (knob.getValue(), -6.25) << "closing after Return keeps the typed value";
    EXPECT_GT (changes, 0) << "listeners hear about the typed value";

    // Return with text that does not read as a number closes and changes nothing.
    editor = open();
    ASSERT_NE (editor, nullptr);
    editor->setText ("1.5.2", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    test::pumpMessages (30);
    EXPECT_FALSE (knob.isEditing());
    EXPECT_EQ (knob.getValue(), -6.25);

    // A real double-click: press, release, press, double-click, release. No
    // timer runs while the editor is open.
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre));
    knob.mouseUp (mouseEvent (knob, centre, {}, centre));
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre, 2));
    editor = open();
    knob.mouseUp (mouseEvent (knob, centre, {}, centre, 2));
    EXPECT_TRUE (knob.isEditing());
    EXPECT_FALSE (knob.isTimerRunning());
    knob.closeInlineEditor();

    // A second double-click while editing keeps the open editor.
    editor = open();
    ASSERT_NE (editor, nullptr);
    // The label is remembered to tell the open editor from a new one: a second double-click must
    // leave the same object in place, or text typed so far would be lost.
    auto* label = knob.getInlineEditLabel();
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
    EXPECT_EQ (knob.getInlineEditLabel(), label);
    knob.closeInlineEditor();
    knob.setLookAndFeel (nullptr);
}

TEST (Knob, TypedValueReachesTheParameterThroughItsAttachment)
{
    // The order of declaration matters: the attachment goes first, then the knob, then the
    // processor that owns the parameter.
    test::Rig rig;
    InteractiveSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.integerText = true;
    knob.valueSuffix = "%";
    auto* param = rig->parameters.getParameter (idOf (Param::globalMix));
    ASSERT_NE (param, nullptr);
    SliderControlAttachment attachment (*param, knob, nullptr);
    knob.setBounds (0, 0, 64, 64);

    const juce::Point<float> centre (32.0f, 32.0f);
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
    auto* editor = knob.getInlineEditLabel()->getConfirmEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("42 %", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    test::pumpMessages (50);
    // The parameter holds a normalised value from 0 to 1, so it is converted back to per cent
    // before the comparison.
    EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), 42.0f, 1.0e-3f);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "42%");
}

namespace
{
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // The counters are plain ints without a lock. That holds because the log is registered only
    // while the test's own thread changes the parameter, and is removed before an automation
    // thread starts.
    void parameterValueChanged (int, float) override { ++values; }
    // The condition picks the counter, which is then increased: begins for true, ends for false.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int values = 0, begins = 0, ends = 0;
};
} // namespace

// The knob shows what the framework's own attachment would show (the
// parameter's mapping, the filters' OFF zones included), a change from
// another thread reaches the control only on the message thread, and the
// user's drags and clicks reach the parameter inside a gesture.
TEST (ControlAttachment, FollowsTheParameterLikeTheFrameworkWithoutTouchingTheControlFromOtherThreads)
{
    test::Rig rig;
    for (const auto key : { Param::lowCutFreq, Param::highCutFreq, Param::globalMix, Param::inputGain, Param::toneTilt })
    {
        SCOPED_TRACE (idOf (key));
        auto* param = rig->parameters.getParameter (idOf (key));
        ASSERT_NE (param, nullptr);
        // Two knobs on the same parameter: one follows through the attachment under test, the
        // other through JUCE's own, which supplies the expected results.
        InteractiveSlider ours, theirs;
        for (auto* k : { &ours, &theirs })
        {
            k->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            k->setBounds (0, 0, 64, 64);
        }
        SliderControlAttachment attachment (*param, ours, nullptr);
        juce::SliderParameterAttachment reference (*param, theirs);

        // Normalised values. Besides the two ends they include points close to them, such as 0.004
        // and 0.999, to cover the edges of the filters' OFF zones.
        for (const float v : { 0.0f, 0.004f, 0.1f, 0.37f, 0.5f, 0.93f, 0.999f, 1.0f })
        {
            param->setValueNotifyingHost (v); // the message thread: shown at once
            EXPECT_DOUBLE_EQ (ours.getValue(), theirs.getValue()) << v;
            EXPECT_EQ (ours.getTextFromValue (ours.getValue()), theirs.getTextFromValue (theirs.getValue())) << v;
            // Compares the position on the dial as well: two knobs can agree on the value and
            // still place it differently if their ranges are skewed differently.
            EXPECT_DOUBLE_EQ (ours.valueToProportionOfLength (ours.getValue()),
                              theirs.valueToProportionOfLength (theirs.getValue()))
                << v;
        }
        EXPECT_DOUBLE_EQ (ours.getDoubleClickReturnValue(), theirs.getDoubleClickReturnValue());

        const double before = ours.getValue();
        // The join makes sure that the parameter has changed, and the message loop does not run in
        // between, so the knob must still show the value left by the loop, that of 1.0.
        std::thread automation ([param] { param->setValueNotifyingHost (0.25f); });
        automation.join();
        EXPECT_EQ (ours.getValue(), before) << "the control changed on the automation's thread";
        // Hands the waiting change to the knob on the calling thread, here the message thread,
        // without waiting for the message loop.
        attachment.applyPending();
        EXPECT_DOUBLE_EQ (ours.getValue(), (double) param->convertFrom0to1 (0.25f));

        // A drag: one gesture around the values it sets.
        GestureLog log;
        param->addListener (&log);
        const juce::Point<float> centre (32.0f, 32.0f);
        ours.mouseDown (test::mouseEvent (ours, centre, test::leftButton(), centre));
        // Four moves of 10 pixels each, up to 40 above the press. They may set several values but
        // must share one begin and one end.
        for (float dy = 10.0f; dy <= 40.0f; dy += 10.0f)
            ours.mouseDrag (test::mouseEvent (ours, centre + juce::Point<float> (0.0f, -dy), test::leftButton(), centre));
        ours.mouseUp (test::mouseEvent (ours, centre + juce::Point<float> (0.0f, -40.0f), {}, centre));
        // Taken off before the log goes out of scope, since the parameter lives on in the rig.
        param->removeListener (&log);
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_GT (log.values, 0);
        EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), (float) ours.getValue(), 1.0e-3f);
    }

    // A button toggles its parameter as one gesture, and follows it.
    auto* bypass = rig->parameters.getParameter (idOf (Param::autoGainOn));
    ASSERT_NE (bypass, nullptr);
    juce::ToggleButton button;
    ButtonControlAttachment buttonAttachment (*bypass, button, nullptr);
    const bool was = bypass->getValue() >= 0.5f;
    EXPECT_EQ (button.getToggleState(), was);
    GestureLog log;
    bypass->addListener (&log);
    // JUCE delivers this click through the message queue, so the button changes only once the
    // messages are pumped.
    button.triggerClick();
    test::pumpMessages (30);
    bypass->removeListener (&log);
    EXPECT_EQ (bypass->getValue() >= 0.5f, ! was);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    // Puts the parameter back to its first state from another thread. The button keeps the clicked
    // state until applyPending runs.
    std::thread automation ([bypass, was] { bypass->setValueNotifyingHost (was ? 1.0f : 0.0f); });
    automation.join();
    EXPECT_EQ (button.getToggleState(), ! was);
    buttonAttachment.applyPending();
    EXPECT_EQ (button.getToggleState(), was);
}

TEST (Knob, PaintsTheValueTextOnlyWhileShown)
{
    HeftLookAndFeel lnf;
    InteractiveSlider knob;
    knob.setLookAndFeel (&lnf);
    setUp (knob, gainKnob);
    // Replaces the black picture chosen by setUp, and so must follow that call.
    knob.picture = face::KnobPicture::none; // the plain framework knob, Jost text
    knob.textHeight = 20.0f;
    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colours::red);
    knob.setValue (-12.5, juce::dontSendNotification);

    // Counts pixels that are nearly pure red, the colour given to the text. Pale, half-covered
    // glyph edges fall outside the limits, so the tests ask for a minimum and not an exact count.
    const auto redPixels = [] (const juce::Image& img) {
        int n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
            {
                const auto c = img.getPixelAt (x, y);
                n += (c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60) ? 1 : 0;
            }
        return n;
    };
    // Also shows that the knob's own drawing has no red in it, without which the later counts
    // would prove nothing about the text.
    EXPECT_EQ (redPixels (test::snapshot (knob)), 0) << "no text before the first press";
    const juce::Point<float> centre (32.0f, 32.0f);
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre));
    EXPECT_GT (redPixels (test::snapshot (knob)), 20);
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
    // The editor writes in the same red, so its label is hidden; what is left in the picture is
    // only what the knob itself paints.
    knob.getInlineEditLabel()->setVisible (false);
    EXPECT_EQ (redPixels (test::snapshot (knob)), 0) << "the value text hides while the editor is open";
    knob.closeInlineEditor();
    knob.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
/** A knob set up as the editor sets up the knob of one parameter, attached
    to that parameter of a processor, with the value editor driven by keys. */
struct AttachedKnob
{
    // The members depend on this order: param refers into the rig's processor, and the attachment,
    // declared last, connects param and knob.
    test::Rig rig;
    juce::RangedAudioParameter& param;
    InteractiveSlider knob;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    // The id must name an existing parameter, as the pointer is dereferenced at once.
    explicit AttachedKnob (const juce::String& id)
        : param (*rig->parameters.getParameter (id))
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.picture = face::KnobPicture::black;
        const auto filter = filterKindOf (id);
        if (filter != FilterKind::none)
            knob.filter = filter == FilterKind::highPass ? Filter::highPass : Filter::lowPass;
        // The filter test comes first, so findParameter is looked up only for knobs that are not
        // filters. Filters show whole hertz in any case.
        knob.integerText = filter != FilterKind::none || findParameter (id)->integerText;
        if (id == idOf (Param::globalMix))
            knob.valueSuffix = "%";
        // No setRange is needed here: JUCE's attachment gives the slider the range of the
        // parameter.
        attachment = std::make_unique<juce::SliderParameterAttachment> (param, knob, nullptr);
        knob.setBounds (0, 0, 64, 64);
    }

    ~AttachedKnob()
    {
        // The editor closes while the attachment is still in place, and the attachment goes before
        // the knob it listens to.
        knob.closeInlineEditor();
        attachment.reset();
    }

    // Returns null if no label was made, so callers check the pointer before typing.
    juce::TextEditor* openEditor()
    {
        const juce::Point<float> centre (32.0f, 32.0f);
        knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
        auto* label = knob.getInlineEditLabel();
        return label != nullptr ? label->getConfirmEditor() : nullptr;
    }

    // Hands the key straight to the text field, so the test needs no window with keyboard focus.
    void press (juce::TextEditor& editor, int key) { editor.keyPressed (juce::KeyPress (key)); }

    /** Types the text and presses Return. */
    void type (const juce::String& text)
    {
        auto* editor = openEditor();
        // A failed ASSERT leaves only this function, not the test that called it; the caller's own
        // check of the text then fails too.
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        press (*editor, juce::KeyPress::returnKey);
        // Closes at once instead of waiting for messages, so that the next value can be typed
        // straight away. This matters where thousands of values are typed in a loop.
        knob.closeInlineEditor();
    }

    void wheel()
    {
        const juce::Point<float> centre (32.0f, 32.0f);
        juce::MouseWheelDetails details {};
        details.deltaY = 0.25f;
        knob.mouseWheelMove (mouseEvent (knob, centre, {}, centre), details);
    }

    float plain() const { return param.convertFrom0to1 (param.getValue()); }
    // Reads the parameter and not the knob, so a value that stayed in the knob without reaching
    // the parameter is noticed.
    juce::String text() const { return canonicalValueText (param.paramID, plain()); }
    // Sets the parameter as automation does: the host hears a value but no gesture around it.
    void setPlain (float v) { param.setValueNotifyingHost (param.convertTo0to1 (v)); }
};

/** What a host hears of one parameter: change gestures and values. */
struct HostLog : juce::AudioProcessorListener
{
    int index;
    juce::StringArray events;

    explicit HostLog (int parameterIndex) : index (parameterIndex) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { add (i, "set"); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { add (i, "begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { add (i, "end"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // The listener hears about the whole processor, so events of other parameters are dropped
    // here.
    void add (int i, const char* what)
    {
        const juce::SpinLock::ScopedLockType lock (mutex); // the host thread below writes too
        if (i == index)
            events.add (what);
    }
    // Returns the events since the last call and forgets them under the same lock, so each check
    // sees only what its own step caused.
    juce::String take()
    {
        const juce::SpinLock::ScopedLockType lock (mutex);
        const auto s = events.joinIntoString (" ");
        events.clear();
        return s;
    }
    juce::SpinLock mutex;
};

/** Text of a number of hundredths, as a user types it: "-0.07", "24.00". */
juce::String hundredthsText (int h)
{
    // The sign is written separately because dividing whole numbers loses it: -7 / 100 is 0. So -7
    // becomes "-", "0", "." and "07", and 5 becomes "0.05".
    return juce::String (h < 0 ? "-" : "") + juce::String (std::abs (h) / 100) + "."
        + juce::String (std::abs (h) % 100).paddedLeft ('0', 2);
}
} // namespace

TEST (Knob, TypedDecimalsReachEveryKindOfParameterExactly)
{
    // Values without an exact binary form, typed into every kind of knob:
    // what the parameter then holds reads as typed (in range), clamped or
    // whole hertz and OFF on the filters, whole per cents on the mix.
    struct Case
    {
        const char* typed;
        const char* gain;
        const char* tone;
        const char* mix;
        const char* percent;
        const char* highPass;
        const char* lowPass;
    };
    // Many of these decimals fall just short when scaled in binary: 0.29 times 100 comes out
    // slightly below 29, and plain truncation would make it 0.28. Other rows cross a limit:
    // "-23.99" fits the gain but stops at -12.00 on the tone, and "20000.5" rounds up into OFF on
    // the low-pass while the high-pass stops at 20000.
    const Case cases[] = {
        //  typed        ±24 dB    ±12 dB    0..100    %      HPF      LPF
        { "0.29", "0.29", "0.29", "0.29", "0", "OFF", "10" },
        { "2.01", "2.01", "2.01", "2.01", "2", "OFF", "10" },
        { "4.35", "4.35", "4.35", "4.35", "4", "OFF", "10" },
        { "4,35", "4.35", "4.35", "4.35", "4", "OFF", "10" },
        { "1.15", "1.15", "1.15", "1.15", "1", "OFF", "10" },
        { "0.57", "0.57", "0.57", "0.57", "1", "OFF", "10" },
        { "-0.07", "-0.07", "-0.07", "0.00", "0", "OFF", "10" },
        { "-8.13", "-8.13", "-8.13", "0.00", "0", "OFF", "10" },
        { "-0.004", "0.00", "0.00", "0.00", "0", "OFF", "10" },
        { "9.99", "9.99", "9.99", "9.99", "10", "OFF", "10" },
        { "11.11", "11.11", "11.11", "11.11", "11", "11", "11" },
        { "-23.99", "-23.99", "-12.00", "0.00", "0", "OFF", "10" },
        { "23.99", "23.99", "12.00", "23.99", "24", "24", "24" },
        { "57.57", "24.00", "12.00", "57.57", "58", "58", "58" },
        { "99.99", "24.00", "12.00", "99.99", "100", "100", "100" },
        { "1234.56", "24.00", "12.00", "100.00", "100", "1235", "1235" },
        { "19999.99", "24.00", "12.00", "100.00", "100", "20000", "20000" },
        { "20000.49", "24.00", "12.00", "100.00", "100", "20000", "20000" },
        { "20000.5", "24.00", "12.00", "100.00", "100", "20000", "OFF" },
    };
    struct Knob
    {
        Param param;
        float start;
        // A pointer to a member of Case: it selects the column of expected texts that belongs to
        // this knob.
        const char* Case::*expected;
    };
    const Knob knobs[] = {
        { Param::inputGain, -12.34f, &Case::gain },
        { Param::outputGain, -12.34f, &Case::gain },
        { Param::depthGain, -12.34f, &Case::gain },
        { Param::toneTilt, -5.55f, &Case::tone },
        { Param::tubeMix, 66.66f, &Case::mix },
        { Param::warmthMix, 66.66f, &Case::mix },
        { Param::globalMix, 33.0f, &Case::percent },
        { Param::lowCutFreq, 777.0f, &Case::highPass },
        { Param::outputHpf, 777.0f, &Case::highPass },
        { Param::highCutFreq, 7777.0f, &Case::lowPass },
        { Param::outputLpf, 7777.0f, &Case::lowPass },
    };
    for (const auto& k : knobs)
    {
        // One processor and knob serve all rows of a parameter; setPlain below brings it back to
        // the start value before each row.
        AttachedKnob knob (idOf (k.param));
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (idOf (k.param)) + " \"" + c.typed + "\"");
            const juce::String expected (c.*k.expected);
            knob.setPlain (k.start); // a value that none of the cases reads as
            // Guards the table itself: if the start value already read as expected, a typed text
            // that was ignored would pass unnoticed.
            ASSERT_NE (knob.text(), expected);
            knob.type (c.typed);
            EXPECT_EQ (knob.text(), expected);
        }
    }
}

TEST (Knob, EveryHundredthOfAGainKnobIsTypedExactly)
{
    // All 4,801 two-decimal values of a ±24 dB knob, typed into the knob and
    // into the host's text field of the parameter.
    AttachedKnob knob (idOf (Param::inputGain));
    // Failures are collected and reported once with a count and the first example, instead of one
    // message for each of thousands of values.
    juce::StringArray wrongInKnob, wrongInHost;
    // Counts in whole hundredths, so no rounding error builds up from step to step: 2400 below
    // zero, 2400 above and zero itself make 4,801.
    for (int h = -2400; h <= 2400; ++h)
    {
        const auto typed = hundredthsText (h);
        knob.type (typed);
        if (knob.text() != typed)
            wrongInKnob.add (typed + " -> " + knob.text());

        // The second way in leaves out the knob: the parameter reads the text itself and the
        // normalised result is set as a host would set it.
        knob.param.setValueNotifyingHost (knob.param.getValueForText (typed));
        if (knob.text() != typed)
            wrongInHost.add (typed + " -> " + knob.text());
    }
    EXPECT_TRUE (wrongInKnob.isEmpty()) << wrongInKnob.size() << " wrong, e.g. " << wrongInKnob[0];
    EXPECT_TRUE (wrongInHost.isEmpty()) << wrongInHost.size() << " wrong, e.g. " << wrongInHost[0];
}

TEST (Knob, TypedValuesAndEscapeReachTheHostInsideAGesture)
{
    AttachedKnob knob (idOf (Param::inputGain));
    HostLog host (knob.param.getParameterIndex());
    // Added after the knob is attached, so nothing from the setup gets into the log.
    knob.rig->addListener (&host);

    // Return: the typed value, inside a gesture, as a drag sends it.
    knob.type ("2.01");
    EXPECT_EQ (host.take(), "begin set end");
    EXPECT_EQ (knob.text(), "2.01");

    // Escape undoes a move made on the knob while the editor was open, also
    // inside a gesture.
    auto* editor = knob.openEditor();
    ASSERT_NE (editor, nullptr);
    // The wheel moves the knob as a user would, so the move reaches the host with its own gesture
    // before Escape undoes it.
    knob.wheel();
    EXPECT_EQ (host.take(), "begin set end");
    EXPECT_NE (knob.text(), "2.01");
    editor->setText ("7", false);
    knob.press (*editor, juce::KeyPress::escapeKey);
    test::pumpMessages (30);
    EXPECT_FALSE (knob.knob.isEditing());
    // Exactly one value is sent, the restored one; the typed 7 never reaches the host.
    EXPECT_EQ (host.take(), "begin set end");
    EXPECT_EQ (knob.text(), "2.01");

    // The host's automation moves the parameter while the editor is open:
    // neither Escape nor a loss of focus overwrites what the host set, and
    // a move on the knob before it does not make them undo it.
    for (const bool escape : { true, false })
    {
        SCOPED_TRACE (escape ? "Escape" : "focus lost");
        knob.setPlain (2.01f);
        // Throws away the "set" that setPlain has just logged.
        host.take();
        editor = knob.openEditor();
        ASSERT_NE (editor, nullptr);
        knob.wheel();
        std::thread ([&] { knob.setPlain (-5.55f); })
            .join();
        test::pumpMessages (30); // the attachment moves the knob on the message thread
        // The first three events are the wheel's gesture, the last is the host's own change, which
        // comes without one.
        EXPECT_EQ (host.take(), "begin set end set");
        EXPECT_FLOAT_EQ ((float) knob.knob.getValue(), -5.55f);
        editor->setText ("7", false);
        if (escape)
            knob.press (*editor, juce::KeyPress::escapeKey);
        else
            editor->focusLost (juce::Component::focusChangedDirectly);
        test::pumpMessages (30);
        EXPECT_FALSE (knob.knob.isEditing());
        // Once the host has set the value, closing must not send the value from the opening, 2.01,
        // nor the typed 7.
        EXPECT_EQ (host.take(), "") << "nothing more reaches the host";
        EXPECT_EQ (knob.text(), "-5.55");
    }

    // A loss of focus with nothing set from outside undoes the knob's move.
    editor = knob.openEditor();
    ASSERT_NE (editor, nullptr);
    knob.wheel();
    editor->focusLost (juce::Component::focusChangedDirectly);
    test::pumpMessages (30);
    EXPECT_FALSE (knob.knob.isEditing());
    // The first gesture is the wheel's move, the second takes the parameter back to the -5.55 it
    // had when the editor opened.
    EXPECT_EQ (host.take(), "begin set end begin set end");
    EXPECT_EQ (knob.text(), "-5.55");

    // The log is destroyed before the processor, so it has to be taken off the listener list
    // first.
    knob.rig->removeListener (&host);
}
