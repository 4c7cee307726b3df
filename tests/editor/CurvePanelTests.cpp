// The curve panel in the real window: its switch and its key open it, it
// follows a parameter change with the analyser's own measurement, the other
// panels of its place close it, and closing it stops the analyser and the
// input watch.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "TestSupport.h"

#include "analysis/CurveAnalyser.h"
#include "editor/FaceLayout.h"
#include "editor/PluginEditor.h"

// Last: Xlib defines macros that clash with the framework's names.
#include "DisplaySupport.h"

using Editor = QorHeftwerkAudioProcessorEditor;

namespace
{
using heftwerk::test::pumpMessages;
using heftwerk::test::pumpMessagesUntil;

juce::Component* byName (juce::Component& root, const juce::String& name)
{
    return heftwerk::test::componentNamed (root, name);
}

/** A prepared processor with its window on the (virtual) display. */
struct OnScreenCurve : ::testing::Test
{
    std::optional<heftwerk::test::TemporaryHome> home;
    std::unique_ptr<QorHeftwerkAudioProcessor> processor;
    std::unique_ptr<Editor> editor;
    heftwerk::CurveView* view = nullptr;
    juce::Component* panel = nullptr;
    heftwerk::BarButton* curveButton = nullptr;

    void SetUp() override
    {
        if (! heftwerk::test::hasDisplay())
            GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
        heftwerk::test::tolerateMissingXAtoms();
        home.emplace();
        processor = std::make_unique<QorHeftwerkAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);
        pumpMessages (50);
        ASSERT_NE (editor->getPeer(), nullptr);
        view = dynamic_cast<heftwerk::CurveView*> (byName (*editor, "curveView"));
        panel = byName (*editor, "curvePanel");
        curveButton = dynamic_cast<heftwerk::BarButton*> (byName (*editor, "curve"));
        ASSERT_TRUE (view != nullptr && panel != nullptr && curveButton != nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages (20);
        if (processor != nullptr)
            processor->releaseResources();
        processor.reset();
        home.reset();
    }

    void set (const char* id, float v) { heftwerk::test::setPlain (*processor, id, v); }

    /** A click at a component's centre, delivered by the window as the mouse's. */
    void clickOn (juce::Component& c)
    {
        auto* peer = editor->getPeer();
        const auto p = editor->getLocalArea (c.getParentComponent(), c.getBounds()).getCentre().toFloat();
        const auto t = juce::Time::getMillisecondCounter();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, t + 20);
        pumpMessages (20);
    }

    /** A key as the window receives it from the system. */
    void press (char c)
    {
        editor->getPeer()->handleKeyPress (juce::KeyPress (c, {}, (juce::juce_wchar) c));
        pumpMessages (20);
    }

    /** A block of a 1 kHz sine at this peak through the processor. */
    void play (float peak)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, peak * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f));
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
    }

    /** Waits for the view to show a curve of the processor's current settings. */
    bool showsCurrentSettings()
    {
        return pumpMessagesUntil ([&] {
            return view->curve() != nullptr && view->curve()->settings == heftwerk::analysis::CurveSettings::of (*processor);
        }, 20000);
    }

    bool isOpen() const { return panel->isVisible() && view->isShowing() && view->isRunning() && view->analyser() != nullptr; }
    bool isClosed() const { return ! panel->isVisible() && ! view->isRunning() && view->analyser() == nullptr; }
};
} // namespace

TEST_F (OnScreenCurve, TheSwitchOpensTheViewWhichFollowsAKnobWithTheAnalysersNumbersAndTheKeyClosesIt)
{
    // Closed at first: nothing of it runs, the input is not watched.
    EXPECT_TRUE (isClosed());
    play (0.5f);
    EXPECT_EQ (processor->takeInputPeak(), 0.0f);

    clickOn (*curveButton);
    ASSERT_TRUE (isOpen());
    EXPECT_TRUE (curveButton->getToggleState());
    ASSERT_TRUE (showsCurrentSettings());
    const int shown = view->curvesShown();
    const auto thd = view->thdShown();
    EXPECT_TRUE (thd.startsWith ("THD ")) << thd;
    EXPECT_TRUE (view->getDescription().contains (thd.fromFirstOccurrenceOf ("THD ", false, false))) << view->getDescription();

    // A knob turns: a new curve arrives, measured for the new settings, and
    // what the view draws and tells a screen reader changes with it.
    set ("tubeMix", 100.0f);
    set ("inputGain", 6.0f);
    ASSERT_TRUE (showsCurrentSettings());
    EXPECT_GT (view->curvesShown(), shown);
    EXPECT_NE (view->thdShown(), thd);
    EXPECT_TRUE (view->getDescription().contains (view->thdShown().fromFirstOccurrenceOf ("THD ", false, false)));
    auto* handler = view->getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "Level curve and harmonics");
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::image);
    EXPECT_TRUE (handler->getDescription().contains ("Strongest harmonics: H")) << handler->getDescription();

    // The numbers are the analyser's for the same settings, at every level.
    const auto measured = heftwerk::analysis::measureCurve (heftwerk::analysis::CurveSettings::of (*processor));
    ASSERT_NE (measured, nullptr);
    ASSERT_EQ (measured->curve.size(), view->curve()->curve.size());
    for (size_t k = 0; k < measured->curve.size(); ++k)
    {
        EXPECT_DOUBLE_EQ (view->curve()->curve[k].outputDb, measured->curve[k].outputDb) << k;
        EXPECT_DOUBLE_EQ (view->curve()->curve[k].thdPercent, measured->curve[k].thdPercent) << k;
    }

    // Input comes: the marker shows its level and the harmonics are those of that level.
    for (int i = 0; i < 4; ++i)
    {
        play (0.5f); // -6 dBFS
        pumpMessages (40);
    }
    ASSERT_TRUE (view->markedInputDb().has_value());
    EXPECT_NEAR (*view->markedInputDb(), -6.0, 0.5);
    EXPECT_EQ (view->harmonicsLevelDb(), -6.0);
    EXPECT_EQ (view->levelShown(), juce::String (juce::CharPointer_UTF8 ("at \xe2\x88\x92") ) + "6 dBFS");

    // L closes it: the analyser and the input watch stop with it.
    press ('l');
    EXPECT_TRUE (isClosed());
    EXPECT_FALSE (curveButton->getToggleState());
    processor->takeInputPeak();
    play (0.5f);
    EXPECT_EQ (processor->takeInputPeak(), 0.0f);
    // and opens it again, with nothing of the past shown
    press ('l');
    EXPECT_TRUE (isOpen());
    EXPECT_TRUE (curveButton->getToggleState());
    EXPECT_FALSE (view->markedInputDb().has_value());
    ASSERT_TRUE (showsCurrentSettings());
    clickOn (*curveButton);
    EXPECT_TRUE (isClosed());
}

TEST_F (OnScreenCurve, ThePanelsOfItsPlaceCloseItAndItClosesThem)
{
    auto* more = byName (*editor, "morePanel");
    auto* dev = byName (*editor, "devPanel");
    ASSERT_TRUE (more != nullptr && dev != nullptr);
    struct Case
    {
        const char* name;
        char key;
        juce::Component* other;
    };
    for (const auto& c : { Case { "more panel", 'i', more }, Case { "developer panel", 'g', dev } })
    {
        SCOPED_TRACE (c.name);
        press ('l');
        ASSERT_TRUE (isOpen());
        press (c.key);
        EXPECT_TRUE (c.other->isVisible());
        EXPECT_TRUE (isClosed());
        EXPECT_FALSE (curveButton->getToggleState());
        press ('l');
        EXPECT_TRUE (isOpen());
        EXPECT_FALSE (c.other->isVisible());
        press ('l');
        EXPECT_TRUE (isClosed());
    }
    // "+" shows the more panel closed again
    press ('i');
    press ('l');
    EXPECT_FALSE (more->isVisible());
    auto* moreButton = dynamic_cast<juce::Button*> (byName (*editor, "more"));
    ASSERT_NE (moreButton, nullptr);
    EXPECT_FALSE (moreButton->getToggleState());
    EXPECT_EQ (moreButton->getButtonText(), "+");
    press ('l');
}

TEST_F (OnScreenCurve, ThePanelHidesTheFaceBeneathAndTheSwitchStaysUncovered)
{
    // The face behind is all but hidden: the panel's middle shows the same
    // pixels over the light title as over the dark face (the fill is solid).
    press ('l');
    pumpMessages (400); // the fade
    ASSERT_TRUE (isOpen());
    const auto shot = heftwerk::test::snapshot (*editor);
    const auto box = heftwerk::face::curvePanelBox;
    // The title "Heftwerk" is printed in the accent colour at x 650..730 under the panel.
    const auto over = [&] (int x, int y) { return shot.getPixelAt (x, y); };
    int accentLike = 0;
    for (int y = box.getY() + 20; y < box.getBottom() - 20; y += 4)
        for (int x = 660; x < 720; x += 4)
        {
            const auto px = over (x, y);
            if (px.getRed() > 120 && px.getRed() > px.getGreen() + 60)
                ++accentLike;
        }
    // The curve and the even harmonics are drawn in the accent colour too:
    // far fewer pixels than the title's letters fill.
    editor->handleCommandMessage (Editor::toggleCurvePanelCommand);
    pumpMessages (400);
    const auto faceShot = heftwerk::test::snapshot (*editor);
    int titleAccent = 0;
    for (int y = box.getY() + 20; y < box.getBottom() - 20; y += 4)
        for (int x = 660; x < 720; x += 4)
        {
            const auto px = faceShot.getPixelAt (x, y);
            if (px.getRed() > 120 && px.getRed() > px.getGreen() + 60)
                ++titleAccent;
        }
    EXPECT_GT (titleAccent, 100);
    EXPECT_LT (accentLike, titleAccent / 4);

    // The switch lies outside the panel, on the canvas, and the mouse finds it.
    EXPECT_FALSE (box.intersects (heftwerk::face::curveButton.bounds));
    editor->handleCommandMessage (Editor::toggleCurvePanelCommand);
    auto* hit = editor->getComponentAt (editor->getLocalArea (curveButton->getParentComponent(), curveButton->getBounds()).getCentre());
    EXPECT_EQ (hit, curveButton);
}
