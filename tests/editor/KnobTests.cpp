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
    const char* name;
    double lo, hi;
    const char* filter;
    bool integer;
    const char* suffix;
};

const KnobKind gainKnob { "gain", -24.0, 24.0, "", false, "" };
const KnobKind lowCutKnob { "hpf", 0.0, 1000.0, "hpf", true, "" };
const KnobKind highCutKnob { "lpf", 1000.0, 20001.0, "lpf", true, "" };
const KnobKind mixKnob { "mix", 0.0, 100.0, "", true, "%" };

void setUp (InteractiveSlider& knob, const KnobKind& kind)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (kind.lo, kind.hi);
    auto& props = knob.getProperties();
    props.set ("knob_type", "black");
    if (*kind.filter != 0)
        props.set ("filterParam", kind.filter);
    if (kind.integer)
        props.set ("integerDisplay", true);
    if (*kind.suffix != 0)
        props.set ("valueSuffix", kind.suffix);
    knob.setBounds (0, 0, 64, 64);
}
} // namespace

TEST (Knob, ValueTextsByKind)
{
    struct Case { const KnobKind* kind; double value; const char* text; };
    const Case cases[] = {
        { &lowCutKnob, 0.0, "OFF" },      { &lowCutKnob, 9.4, "OFF" },        { &lowCutKnob, 9.6, "10" },
        { &lowCutKnob, 250.3, "250" },    { &highCutKnob, 20000.4, "20000" }, { &highCutKnob, 20000.6, "OFF" },
        { &highCutKnob, 20001.0, "OFF" }, { &mixKnob, 49.6, "50%" },          { &mixKnob, 75.0, "75%" },
        { &gainKnob, -0.004, "0.00" },    { &gainKnob, 0.004, "0.00" },       { &gainKnob, -3.456, "-3.46" },
        { &gainKnob, 1.5, "1.50" },       { &gainKnob, 0.0, "0.00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind->name) + " " + juce::String (c.value, 3));
        InteractiveSlider knob;
        setUp (knob, *c.kind);
        EXPECT_EQ (knob.getTextFromValue (c.value), c.text);
    }
}

TEST (Knob, TypedValuesByKind)
{
    struct Case { const KnobKind* kind; double start; const char* typed; double expected; };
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
        knob.setValue (c.start, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (knob.getValueFromText (c.typed), c.expected);
    }

    // A typed -0.004 becomes zero and reads "0.00", never "-0.00".
    InteractiveSlider knob;
    setUp (knob, gainKnob);
    knob.setValue (knob.getValueFromText ("-0.004"), juce::dontSendNotification);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "0.00");
}

TEST (Knob, ValueTextShowsOnPressHoldsAndFades)
{
    test::ManualClock clock;
    InteractiveSlider knob (clock.source());
    setUp (knob, gainKnob);
    EXPECT_EQ (knob.getTextAlpha(), 0.0f);
    EXPECT_FALSE (knob.isTimerRunning()) << "an idle knob runs no timer";

    const juce::Point<float> centre (32.0f, 32.0f);
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre));
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);
    EXPECT_FALSE (knob.isTimerRunning());

    knob.mouseUp (mouseEvent (knob, centre, {}, centre));
    EXPECT_EQ (knob.getTimerInterval(), InteractiveSlider::holdMs);
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);

    auto& timer = static_cast<juce::Timer&> (knob);
    clock.advance (2500);
    timer.timerCallback(); // the hold ends: the fade starts now
    EXPECT_TRUE (knob.isFading());
    EXPECT_EQ (knob.getTimerInterval(), InteractiveSlider::fadeTickMs);
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);

    clock.advance (125);
    timer.timerCallback();
    EXPECT_FLOAT_EQ (knob.getTextAlpha(), 0.75f);
    clock.advance (250);
    timer.timerCallback();
    EXPECT_FLOAT_EQ (knob.getTextAlpha(), 0.25f);

    // A press in the middle of the fade shows the text again and stops the timer.
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre));
    EXPECT_FALSE (knob.isFading());
    EXPECT_EQ (knob.getTextAlpha(), 1.0f);
    EXPECT_FALSE (knob.isTimerRunning());
    knob.mouseUp (mouseEvent (knob, centre, {}, centre));

    clock.advance (2500);
    timer.timerCallback();
    clock.advance (499);
    timer.timerCallback();
    EXPECT_GT (knob.getTextAlpha(), 0.0f);
    clock.advance (1);
    timer.timerCallback();
    EXPECT_EQ (knob.getTextAlpha(), 0.0f);
    EXPECT_FALSE (knob.isTimerRunning()) << "the timer stops once the text has gone";
}

TEST (Knob, ShiftChangesTheDragSpeedWithoutAJump)
{
    InteractiveSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.0, juce::dontSendNotification);
    knob.setBounds (0, 0, 64, 64);

    const juce::Point<float> start (32.0f, 32.0f);
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto dragTo = [&] (float dx, float dy, int extra) {
        knob.mouseDrag (mouseEvent (knob, start + juce::Point<float> (dx, dy), leftButton (extra), start));
        return knob.getValue();
    };

    knob.mouseDown (mouseEvent (knob, start, leftButton(), start));
    EXPECT_NEAR (dragTo (100.0f, 0.0f, 0), 0.2, 1.0e-6);      // 500 pixels for the whole range
    EXPECT_NEAR (dragTo (100.0f, 0.0f, shift), 0.2, 1.0e-6);  // Shift alone moves nothing
    EXPECT_NEAR (dragTo (300.0f, 0.0f, shift), 0.25, 1.0e-6); // 4000 pixels with Shift
    EXPECT_NEAR (dragTo (300.0f, -200.0f, shift), 0.3, 1.0e-6); // upwards counts too
    EXPECT_NEAR (dragTo (300.0f, -200.0f, 0), 0.3, 1.0e-6);   // letting go of Shift moves nothing
    EXPECT_NEAR (dragTo (350.0f, -200.0f, 0), 0.4, 1.0e-6);
    EXPECT_NEAR (dragTo (0.0f, 0.0f, 0), 0.0, 1.0e-6);        // back down to the bottom
    knob.mouseUp (mouseEvent (knob, start, {}, start));

    // A drag that starts with Shift held is fine from the first pixel.
    knob.mouseDown (mouseEvent (knob, start, leftButton (shift), start));
    EXPECT_NEAR (dragTo (400.0f, 0.0f, shift), 0.1, 1.0e-6);
    knob.mouseUp (mouseEvent (knob, start, {}, start));
}

TEST (Knob, AltClickReturnsToTheDefaultWhileDoubleClickOpensTheEditor)
{
    InteractiveSlider knob;
    setUp (knob, gainKnob);
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.setValue (6.0, juce::dontSendNotification);

    const juce::Point<float> centre (32.0f, 32.0f);
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
    EXPECT_TRUE (knob.isEditing());
    EXPECT_EQ (knob.getValue(), 6.0) << "a double-click does not return to the default";
    knob.closeInlineEditor();
    EXPECT_FALSE (knob.isEditing());
    EXPECT_EQ (knob.getNumChildComponents(), 0);

    knob.mouseDown (mouseEvent (knob, centre, leftButton (juce::ModifierKeys::altModifier), centre));
    knob.mouseUp (mouseEvent (knob, centre, {}, centre));
    EXPECT_EQ (knob.getValue(), 0.0);
}

TEST (Knob, ValueEditorCommitsOnReturnAndRestoresOnEscape)
{
    HeftLookAndFeel lnf;
    test::ManualClock clock;
    InteractiveSlider knob (clock.source());
    knob.setLookAndFeel (&lnf);
    setUp (knob, gainKnob);
    knob.textHeight = 14.0f;
    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colours::black);
    knob.setValue (3.0, juce::dontSendNotification);
    int changes = 0;
    knob.onValueChange = [&] { ++changes; };

    const juce::Point<float> centre (32.0f, 32.0f);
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
    const auto labelBounds = knob.getInlineEditLabel()->getBounds();
    EXPECT_EQ (labelBounds, juce::Rectangle<int> (0, 24, 64, 16)) << "a 14-pixel font: 16 pixels high, centred";
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), juce::Colours::black);

    knob.setValue (7.0, juce::dontSendNotification); // e.g. automation while typing
    editor->setText ("12", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpMessages (30);
    EXPECT_FALSE (knob.isEditing());
    EXPECT_EQ (knob.getValue(), 3.0);
    EXPECT_EQ (knob.getNumChildComponents(), 0);
    EXPECT_EQ (knob.getTextAlpha(), 1.0f) << "the restored value is shown";
    EXPECT_EQ (knob.getTimerInterval(), InteractiveSlider::holdMs) << "and then fades as after a drag";

    // Return: the typed value, read strictly, is applied at once.
    editor = open();
    ASSERT_NE (editor, nullptr);
    editor->setText ("-6,25", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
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
    auto* label = knob.getInlineEditLabel();
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
    EXPECT_EQ (knob.getInlineEditLabel(), label);
    knob.closeInlineEditor();
    knob.setLookAndFeel (nullptr);
}

TEST (Knob, TypedValueReachesTheParameterThroughItsAttachment)
{
    test::Rig rig;
    InteractiveSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.getProperties().set ("integerDisplay", true);
    knob.getProperties().set ("valueSuffix", "%");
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
    EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), 42.0f, 1.0e-3f);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "42%");
}

namespace
{
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++values; }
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
        InteractiveSlider ours, theirs;
        for (auto* k : { &ours, &theirs })
        {
            k->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            k->setBounds (0, 0, 64, 64);
        }
        SliderControlAttachment attachment (*param, ours, nullptr);
        juce::SliderParameterAttachment reference (*param, theirs);

        for (const float v : { 0.0f, 0.004f, 0.1f, 0.37f, 0.5f, 0.93f, 0.999f, 1.0f })
        {
            param->setValueNotifyingHost (v); // the message thread: shown at once
            EXPECT_DOUBLE_EQ (ours.getValue(), theirs.getValue()) << v;
            EXPECT_EQ (ours.getTextFromValue (ours.getValue()), theirs.getTextFromValue (theirs.getValue())) << v;
            EXPECT_DOUBLE_EQ (ours.valueToProportionOfLength (ours.getValue()),
                              theirs.valueToProportionOfLength (theirs.getValue())) << v;
        }
        EXPECT_DOUBLE_EQ (ours.getDoubleClickReturnValue(), theirs.getDoubleClickReturnValue());

        const double before = ours.getValue();
        std::thread automation ([param] { param->setValueNotifyingHost (0.25f); });
        automation.join();
        EXPECT_EQ (ours.getValue(), before) << "the control changed on the automation's thread";
        attachment.applyPending();
        EXPECT_DOUBLE_EQ (ours.getValue(), (double) param->convertFrom0to1 (0.25f));

        // A drag: one gesture around the values it sets.
        GestureLog log;
        param->addListener (&log);
        const juce::Point<float> centre (32.0f, 32.0f);
        ours.mouseDown (test::mouseEvent (ours, centre, test::leftButton(), centre));
        for (float dy = 10.0f; dy <= 40.0f; dy += 10.0f)
            ours.mouseDrag (test::mouseEvent (ours, centre + juce::Point<float> (0.0f, -dy), test::leftButton(), centre));
        ours.mouseUp (test::mouseEvent (ours, centre + juce::Point<float> (0.0f, -40.0f), {}, centre));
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
    button.triggerClick();
    test::pumpMessages (30);
    bypass->removeListener (&log);
    EXPECT_EQ (bypass->getValue() >= 0.5f, ! was);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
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
    knob.getProperties().set ("knob_type", "nosuchpicture"); // the plain framework knob, Jost text
    knob.textHeight = 20.0f;
    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colours::red);
    knob.setValue (-12.5, juce::dontSendNotification);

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
    EXPECT_EQ (redPixels (test::snapshot (knob)), 0) << "no text before the first press";
    const juce::Point<float> centre (32.0f, 32.0f);
    knob.mouseDown (mouseEvent (knob, centre, leftButton(), centre));
    EXPECT_GT (redPixels (test::snapshot (knob)), 20);
    knob.mouseDoubleClick (mouseEvent (knob, centre, leftButton(), centre, 2));
    knob.getInlineEditLabel()->setVisible (false);
    EXPECT_EQ (redPixels (test::snapshot (knob)), 0) << "the value text hides while the editor is open";
    knob.closeInlineEditor();
    knob.setLookAndFeel (nullptr);
}
