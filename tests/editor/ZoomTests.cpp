// The window's zoom and its cost at rest: the menu and the resize corner
// size the window with the face's aspect ratio, the face is laid out and hit
// as at 100 %, the user's choice and the session's own zoom come back, the
// host's scale multiplies; an open window at rest repaints nothing.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "TestSupport.h"

#include "editor/PluginEditor.h"

// Last: Xlib defines macros that clash with the framework's names.
#include "DisplaySupport.h"

using Editor = QorHeftwerkAudioProcessorEditor;

namespace
{
using heftwerk::test::pumpMessages;

/** Picks an entry of the window's zoom menu, as a click on it does. */
bool pickFromZoomMenu (Editor& e, const juce::String& text)
{
    auto menu = e.zoomMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

std::unique_ptr<Editor> openEditor (QorHeftwerkAudioProcessor& p)
{
    std::unique_ptr<Editor> e (dynamic_cast<Editor*> (p.createEditorIfNeeded()));
    e->setVisible (true);
    return e;
}

/** The knob a screen reader knows by this title. */
juce::Component* byTitle (juce::Component& root, const juce::String& title)
{
    return heftwerk::test::componentTitled (root, title);
}
} // namespace

TEST (Zoom, TheMenuSizesTheWindowAndTheFaceIsLaidOutAndHitAsAtItsOwnSize)
{
    heftwerk::test::TemporaryHome home;
    QorHeftwerkAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    ASSERT_EQ (e.getWidth(), 752);
    const auto at100 = [&] {
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> controls;
        for (auto* c : e.readingOrder())
            controls.push_back ({ c, e.getLocalArea (c->getParentComponent(), c->getBounds()) });
        return controls;
    }();

    for (const auto& [text, percent] : { std::pair { "150 %", 150 }, { "75 %", 75 }, { "200 %", 200 }, { "125 %", 125 }, { "100 %", 100 } })
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (pickFromZoomMenu (e, text));
        const float z = (float) percent / 100.0f;
        EXPECT_EQ (e.getWidth(), juce::roundToInt (752 * z));
        EXPECT_EQ (e.getHeight(), juce::roundToInt (608 * z));
        EXPECT_FLOAT_EQ (e.getZoom(), z);
        EXPECT_EQ (dynamic_cast<heftwerk::BarButton*> (byTitle (e, "Zoom"))->getButtonText(), "ZOOM " + juce::String (percent) + " %");
        // every control sits where it sits at 100 %, scaled, and the mouse
        // finds the canvas controls at their centres
        for (const auto& [c, bounds] : at100)
        {
            const auto now = e.getLocalArea (c->getParentComponent(), c->getBounds());
            EXPECT_NEAR (now.getX(), bounds.getX() * z, 1.0) << c->getTitle();
            EXPECT_NEAR (now.getWidth(), bounds.getWidth() * z, 1.0) << c->getTitle();
            if (c->isShowing())
            {
                auto* hit = e.getComponentAt (now.getCentre());
                EXPECT_TRUE (hit == c || c->isParentOf (hit)) << c->getTitle();
            }
        }
        // the menu ticks the zoom it shows
        auto menu = e.zoomMenu();
        int ticked = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            ticked += it.getItem().isTicked && it.getItem().text == text ? 1 : 0;
        EXPECT_EQ (ticked, 1);
    }
}

TEST (Zoom, TheCornerKeepsTheAspectRatioWithinTheSteps)
{
    heftwerk::test::TemporaryHome home;
    QorHeftwerkAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    ASSERT_TRUE (e.isResizable());
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    struct Case
    {
        juce::Rectangle<int> dragged;
        float zoom;
    };
    const Case cases[] = { { { 0, 0, 1000, 700 }, 1000.0f / 752.0f }, { { 0, 0, 4000, 4000 }, 2.0f }, { { 0, 0, 100, 90 }, 0.75f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dragged.toString());
        constrainer->setBoundsForComponent (&e, c.dragged, false, false, true, true);
        EXPECT_NEAR ((double) e.getWidth() / e.getHeight(), 752.0 / 608.0, 0.01);
        EXPECT_NEAR (e.getZoom(), c.zoom, 0.01f);
        EXPECT_NEAR (e.getFace().getTransform().getScaleFactor(), c.zoom, 0.01f);
    }
}

TEST (Zoom, TheUsersChoiceOpensTheNextWindowAndASessionOpensAtItsOwn)
{
    heftwerk::test::TemporaryHome home;
    juce::MemoryBlock withoutZoom, withZoom;
    {
        QorHeftwerkAudioProcessor processor;
        processor.getStateInformation (withoutZoom); // a session saved before any window opened
        auto editor = openEditor (processor);
        ASSERT_TRUE (pickFromZoomMenu (*editor, "150 %"));
        editor.reset();
        // the choice lives in the user's settings folder
        EXPECT_TRUE (home.getFile().getChildFile (".config/Qorvix/HEFT/Editor.settings").existsAsFile());
        // reopened in the same session, and in a new instance
        editor = openEditor (processor);
        EXPECT_EQ (editor->getWidth(), 1128);
        QorHeftwerkAudioProcessor other;
        EXPECT_EQ (openEditor (other)->getWidth(), 1128);

        // the window resized in this session: the session keeps its own zoom
        editor->setZoom (1.25f);
        processor.getStateInformation (withZoom);
    }
    {
        QorHeftwerkAudioProcessor processor;
        processor.setStateInformation (withZoom.getData(), (int) withZoom.getSize());
        auto editor = openEditor (processor);
        EXPECT_EQ (editor->getWidth(), 940);
        // a restore while the window is open brings the session's zoom
        QorHeftwerkAudioProcessor source;
        source.hostState().setEditorZoom (2.0f);
        juce::MemoryBlock twice;
        source.getStateInformation (twice);
        processor.setStateInformation (twice.getData(), (int) twice.getSize());
        pumpMessages (50);
        EXPECT_EQ (editor->getWidth(), 1504);
    }
    {
        // a session without a zoom opens at the user's choice
        QorHeftwerkAudioProcessor processor;
        processor.setStateInformation (withoutZoom.getData(), (int) withoutZoom.getSize());
        EXPECT_EQ (openEditor (processor)->getWidth(), 1128);
    }
}

TEST (Zoom, TheHostsScaleMultipliesTheZoom)
{
    heftwerk::test::TemporaryHome home;
    QorHeftwerkAudioProcessor processor;
    auto editor = openEditor (processor);
    editor->setZoom (1.5f);
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getWidth(), 1128); // the window's own size stays
    auto* knob = byTitle (*editor, "TUBE");
    ASSERT_NE (knob, nullptr);
    EXPECT_NEAR (juce::Component::getApproximateScaleFactorForComponent (knob), 3.0f, 0.001f);

    // drawn at that scale, the knob's picture is drawn from its own pixels
    // (256 for 128 px at 100 %): a zoomed window is as sharp as its art
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    EXPECT_EQ (shot.getWidth(), 2256);
}

//==============================================================================
TEST (Zoom, KeyboardAndMouseReachTheRightControlsOnScreenAt150)
{
    if (! heftwerk::test::hasDisplay())
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
    heftwerk::test::tolerateMissingXAtoms();
    heftwerk::test::TemporaryHome home;
    QorHeftwerkAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    e.setZoom (1.5f);
    heftwerk::test::showWithKeyboardFocus (e);
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);

    // a click of the window at the bypass switch's place at 150 %
    auto* bypass = byTitle (e, "Bypass");
    ASSERT_NE (bypass, nullptr);
    const auto centre = e.getLocalArea (bypass->getParentComponent(), bypass->getBounds()).getCentre().toFloat();
    EXPECT_NEAR (centre.x, 679.0f * 1.5f, 1.0f);
    const auto clickAt = [&] (juce::Point<float> p) {
        const auto t = juce::Time::getMillisecondCounter();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, t + 20);
        pumpMessages (20);
    };
    auto* bypassParam = processor.parameters.getParameter ("bypassOn");
    clickAt (centre);
    EXPECT_EQ (bypassParam->getValue(), 1.0f);
    // "+" at its place at 150 % opens the more panel; the mode switch in it
    // is hit at its own zoomed place
    auto* more = byTitle (e, "More");
    clickAt (e.getLocalArea (more->getParentComponent(), more->getBounds()).getCentre().toFloat());
    auto* mode = byTitle (e, "Mode");
    ASSERT_TRUE (mode->isShowing());
    pumpMessages (200);
    clickAt (e.getLocalArea (mode->getParentComponent(), mode->getBounds()).getCentre().toFloat());
    EXPECT_EQ (processor.parameters.getParameter ("cleanMode")->convertFrom0to1 (processor.parameters.getParameter ("cleanMode")->getValue()), 1.0f);
    clickAt (e.getLocalArea (more->getParentComponent(), more->getBounds()).getCentre().toFloat());
    pumpMessages (200);

    // Tab walks to the logo first and Space opens the about panel
    for (int i = 0; i < 20 && ! e.hasKeyboardFocus (false); ++i)
    {
        e.grabKeyboardFocus();
        pumpMessages (10);
    }
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
    pumpMessages (10);
    auto* logo = byTitle (e, "About");
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), logo);
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
    pumpMessages (200);
    EXPECT_TRUE (byTitle (e, "Zoom")->isShowing());
}

TEST (Idle, AnOpenWindowAtRestRepaintsNothingAndWakesForAudio)
{
    if (! heftwerk::test::hasDisplay())
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
    heftwerk::test::tolerateMissingXAtoms();
    heftwerk::test::TemporaryHome home;
    QorHeftwerkAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto editor = openEditor (processor);
    editor->addToDesktop (0);
    auto* meter = dynamic_cast<heftwerk::LEDBar*> (byTitle (*editor, "OUT meter"));
    ASSERT_NE (meter, nullptr);

    // settle: the first paint, the watch slowing down, the meter at rest
    pumpMessages (1500);
    EXPECT_TRUE (meter->isAtRest());
    EXPECT_FALSE (meter->isTimerRunning()); // the window's watch looks for audio
    EXPECT_EQ (editor->getTimerInterval(), Editor::restingWatchMs);
    const int meterPaints = meter->getPaintCount();
    pumpMessages (1000);
    EXPECT_EQ (meter->getPaintCount(), meterPaints) << "the meter repainted at rest";

    // audio comes: the meter wakes up and shows it
    juce::AudioBuffer<float> block (2, 512);
    for (int i = 0; i < 512; ++i)
        block.setSample (0, i, 0.5f * std::sin ((float) i * 0.1f)), block.setSample (1, i, block.getSample (0, i));
    juce::MidiBuffer midi;
    for (int n = 0; n < 20; ++n)
    {
        auto copy = block;
        processor.processBlock (copy, midi);
        pumpMessages (10);
    }
    EXPECT_FALSE (meter->isAtRest());
    EXPECT_GT (meter->getPaintCount(), meterPaints);
    EXPECT_GT (meter->getBrightness (0, 10), 0.0f);
    editor.reset();
    processor.releaseResources();
}
