// The plug-in window: layout, commands, panels, the bypass veil, the
// parameter echo, the keyboard shortcuts and the slot menu. Most of it runs
// without a window; the tests that need keyboard focus put the editor on the
// (virtual) display.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "TestSupport.h"

#include "editor/FaceLayout.h"
#include "editor/PluginEditor.h"
#include "editor/Skin.h"
#include "editor/StateMenu.h"

#include <set>
#include <thread>

// Last: Xlib defines macros that clash with the framework's names.
#include "DisplaySupport.h"

using Editor = QorHeftwerkAudioProcessorEditor;

/** What the tests look at inside the editor. */
struct EditorTestAccess
{
    Editor& e;
    heftwerk::BarButton& modeButton() { return e.morePanel.modeButton; }
    heftwerk::BarButton& clipButton() { return e.morePanel.clipButton; }
    heftwerk::BarButton& hqButton() { return e.morePanel.hqButton; }
    juce::Label& latencyLabel() { return e.morePanel.latencyLabel; }
    heftwerk::BarButton& moreButton() { return e.topBar.button (heftwerk::face::more); }
    heftwerk::BarButton& bypassButton() { return e.topBar.button (heftwerk::face::bypass); }
    heftwerk::BarButton& slotA() { return e.topBar.button (heftwerk::face::slotA); }
    heftwerk::BarButton& slotB() { return e.topBar.button (heftwerk::face::slotB); }
    heftwerk::BarButton& presetDisplay() { return e.topBar.button (heftwerk::face::presetDisplay); }
    heftwerk::BarButton& prevPreset() { return e.topBar.button (heftwerk::face::previousPreset); }
    heftwerk::BarButton& nextPreset() { return e.topBar.button (heftwerk::face::nextPreset); }
    heftwerk::BarButton& toneModeButton() { return e.morePanel.toneModeButton; }
    heftwerk::BarButton& shortcutsButton() { return e.aboutPanel.shortcutsButton; }
    heftwerk::BarButton& zoomButton() { return e.aboutPanel.zoomButton; }
    juce::Component& morePanel() { return e.morePanel; }
    juce::Component& devPanel() { return e.devPanel; }
    juce::Component& aboutPanel() { return e.aboutPanel; }
    juce::Component& logo() { return e.topBar.logo; }
    juce::Component& topBar() { return e.topBar; }
    juce::Component& flavourKnobs() { return e.flavourKnobs; }
    juce::Label& hpfLabel()
    {
        for (const auto& p : e.morePanel.controls().placed())
            if (auto* l = dynamic_cast<juce::Label*> (p.component); l != nullptr && l->getText() == "hpf")
                return *l;
        throw std::runtime_error ("no hpf label");
    }
    heftwerk::InteractiveSlider& fetKnob() { return knob (e.flavourKnobs, "FET"); }
    heftwerk::InteractiveSlider& tubeKnob() { return knob (e.flavourKnobs, "TUBE"); }
    heftwerk::LEDBar& meter() { return e.outputStrip.meter; }
    heftwerk::EphemeralOverlay& bypassOverlay() { return e.bypassOverlay; }
    heftwerk::EphemeralOverlay& buttonFlash() { return e.buttonFlashOverlay; }
    heftwerk::ImageFadeOverlay& heftierBackground() { return e.heftierBackground; }
    heftwerk::ImageFadeOverlay& cleanBackground() { return e.cleanBackground; }
    int backgroundPaints() const { return e.background.paints; }
    juce::CallOutBox* slotMenuBox() { return e.slotMenuBox.getComponent(); }
    juce::MouseListener& outsideClickWatcher() { return e.outsideClickWatcher; }
    heftwerk::InfoKeyListener& keys() { return *e.keyListener; }
    int watchInterval() const { return e.getTimerInterval(); }
    std::function<void (int)>& modeShown() { return e.morePanel.onModeShown; }

    static heftwerk::InteractiveSlider& knob (heftwerk::FacePanel& panel, const char* name)
    {
        return *dynamic_cast<heftwerk::InteractiveSlider*> (panel.controls().find (name));
    }
};

namespace
{
using heftwerk::test::pumpMessages;
using Slot = heftwerk::HostState::Slot;

float plainValue (QorHeftwerkAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

void setFromAnotherThread (QorHeftwerkAudioProcessor& p, const char* id, float plain)
{
    std::thread ([&p, id, plain] { heftwerk::test::setPlain (p, id, plain); })
        .join();
}

/** Delivers messages until `shown` holds, for at most `milliseconds`.
    Changes from another thread (a host's processing thread) only set flags in
    the editor, which its timer picks up within a tick. */
template <typename Fn>
bool pumpUntil (Fn shown, int milliseconds = 300)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! shown())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessages (1);
    }
    return true;
}

/** A processor with an editor, built the way the host builds it. */
struct EditorRig
{
    std::unique_ptr<QorHeftwerkAudioProcessor> processor = std::make_unique<QorHeftwerkAudioProcessor>();
    std::unique_ptr<Editor> editor;

    EditorRig() { open(); }
    ~EditorRig() { close(); }

    void open()
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true); // as the host shows it (no window needed)
    }
    /** Closes the window, sets a parameter as the host would, and opens it again. */
    void reopenWith (const char* id, float plain)
    {
        close();
        set (id, plain);
        open();
    }
    void close()
    {
        editor.reset();
    }
    EditorTestAccess access() { return { *editor }; }
    float value (const char* id) { return plainValue (*processor, id); }
    void set (const char* id, float plain) { heftwerk::test::setPlain (*processor, id, plain); }
    heftwerk::HostState& state() { return processor->hostState(); }
};

/** Clicks a button the way the mouse does, and delivers the click. */
void click (juce::Button& b)
{
    b.triggerClick();
    pumpMessages (10);
}

juce::Component* hitAt (Editor& e, int x, int y)
{
    return e.getComponentAt (x, y);
}
} // namespace

//==============================================================================
TEST (EditorWindow, OpensAtItsSizeWithTheSkinDefaultAndClosesCleanly)
{
    const auto* defaultBefore = &juce::LookAndFeel::getDefaultLookAndFeel();
    {
        EditorRig w;
        auto& e = *w.editor;
        EXPECT_EQ (w.processor->getActiveEditor(), &e);
        EXPECT_EQ (e.getWidth(), 752);
        EXPECT_EQ (e.getHeight(), 608);
        EXPECT_TRUE (e.isResizable()); // by the corner, at the face's aspect ratio
        EXPECT_NE (dynamic_cast<QorGlobalLNF*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_NE (dynamic_cast<heftwerk::HeftLookAndFeel*> (&e.getLookAndFeel()), nullptr);

        // the top bar is laid out from the right edge
        auto a = w.access();
        EXPECT_EQ (a.bypassButton().getBounds(), juce::Rectangle<int> (654, 15, 50, 34));
        EXPECT_EQ (a.moreButton().getX(), 608);
        EXPECT_EQ (a.slotB().getX(), 562);
        EXPECT_EQ (a.slotA().getX(), 528);
        EXPECT_EQ (a.nextPreset().getX(), 482);
        EXPECT_EQ (a.presetDisplay().getBounds(), juce::Rectangle<int> (206, 15, 276, 34));

        // a second editor on another processor shares the default look-and-feel
        EditorRig second;
        EXPECT_NE (dynamic_cast<QorGlobalLNF*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        second.close();
        EXPECT_NE (dynamic_cast<QorGlobalLNF*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

        // echoes still pending when the editor goes are dropped, not delivered
        setFromAnotherThread (*w.processor, "cleanMode", 2.0f);
        setFromAnotherThread (*w.processor, "bypassOn", 1.0f);
        w.close();
        pumpMessages (50);
        EXPECT_EQ (w.processor->getActiveEditor(), nullptr);

        // and a new one opens on the changed state
        w.open();
        EXPECT_EQ (w.access().modeButton().getButtonText(), "CLEAN");
        EXPECT_TRUE (w.access().bypassOverlay().isVisible());
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), defaultBefore);
}

TEST (EditorWindow, EveryRowOfEveryPanelIsItsOwnComponentInItsPanelAndControlsNeverOverlap)
{
    using Kind = heftwerk::PanelControls::Kind;
    EditorRig w;
    auto& editor = *w.editor;
    auto& face = editor.getFace();

    std::set<juce::Component*> components;
    for (auto* panel : editor.panels())
    {
        auto& p = panel->component();
        SCOPED_TRACE (p.getName());
        EXPECT_EQ (p.getParentComponent(), &face);
        EXPECT_TRUE (face.getLocalBounds().contains (p.getBounds()));
        const auto& placed = panel->controls().placed();
        EXPECT_FALSE (placed.empty());
        for (const auto& s : placed)
        {
            SCOPED_TRACE (s.component->getName() + " " + s.bounds.toString());
            EXPECT_TRUE (components.insert (s.component).second) << "a component placed twice";
            EXPECT_EQ (s.component->getParentComponent(), &p);
            EXPECT_EQ (s.component->getBounds(), s.bounds);
            EXPECT_FALSE (s.bounds.isEmpty());
            EXPECT_TRUE (p.getLocalBounds().contains (s.bounds));
            EXPECT_TRUE (face.getLocalBounds().contains (face.getLocalArea (&p, s.bounds)));
        }
        for (const auto& s : placed)
            for (const auto& t : placed)
                if (&s < &t && s.kind != Kind::cover && t.kind != Kind::cover)
                {
                    EXPECT_FALSE (s.bounds.intersects (t.bounds))
                        << s.component->getName() << " and " << t.component->getName() << " overlap";
                }
    }

    // Nothing of the canvas panels overlaps across them either, and with the
    // panels closed the mouse finds every control of the canvas and the top
    // bar at its centre: nothing lies over it.
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> canvas;
    for (auto* panel : editor.panels())
        if (panel->component().getBounds() == face.getLocalBounds())
            for (const auto& s : panel->controls().placed())
                if (s.kind != Kind::cover)
                    canvas.push_back ({ s.component, s.bounds });
    EXPECT_EQ (canvas.size(), 22u); // the logo, the top bar, the flavour knobs, the strip, the meter and the curve switch
    for (size_t i = 0; i < canvas.size(); ++i)
    {
        for (size_t j = i + 1; j < canvas.size(); ++j)
            EXPECT_FALSE (canvas[i].second.intersects (canvas[j].second))
                << canvas[i].first->getName() << " and " << canvas[j].first->getName() << " overlap";
        auto* hit = editor.getComponentAt (canvas[i].second.getCentre());
        EXPECT_TRUE (hit == canvas[i].first || canvas[i].first->isParentOf (hit)) << canvas[i].first->getName();
    }
}

TEST (EditorWindow, OpeningFlashesNothingOnTheCanvas)
{
    // The switches of the closed more panel take their parameters' values
    // as the window opens, which flashes them like a click; a flash in a
    // closed panel must stay there instead of showing on the canvas.
    for (const float clarity : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (clarity);
        EditorRig w;
        w.reopenWith (heftwerk::idOf (heftwerk::Param::clarityOn), clarity);
        auto a = w.access();
        auto& flash = a.buttonFlash();
        bool shown = flash.isVisible();
        for (auto* p = flash.getParentComponent(); shown && p != nullptr && p != w.editor.get(); p = p->getParentComponent())
            shown = p->isVisible();
        EXPECT_FALSE (shown && flash.getParentComponent() != nullptr) << "a flash at " << flash.getBounds().toString()
                                                                      << " shows over the editor";
    }
}

TEST (EditorWindow, LabelsWithoutAFontOfTheirOwnAreDrawnInMontserrat)
{
    heftwerk::loadEmbeddedTypefaces();
    juce::Label reference;
    reference.setFont (heftwerk::fontMontserratMedium (15.0f));

    EditorRig w;
    auto& label = w.access().hpfLabel();
    EXPECT_EQ (label.getFont().getTypefacePtr(), heftwerk::typefaceMontserratMedium());

    // drawn side by side with the same text, the two come out the same
    juce::Label plain;
    for (auto* l : { &plain, &reference })
    {
        l->setText ("hpf mix lpf", juce::dontSendNotification);
        l->setColour (juce::Label::textColourId, juce::Colours::white);
        l->setBounds (0, 0, 120, 24);
    }
    const auto a = heftwerk::test::snapshot (plain), b = heftwerk::test::snapshot (reference);
    int differing = 0, inked = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            inked += a.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_GT (inked, 50);
    EXPECT_EQ (differing, 0);

    w.close();
    EXPECT_NE (juce::Font (juce::FontOptions (15.0f)).getTypefacePtr(), heftwerk::typefaceMontserratMedium());
}

TEST (EditorWindow, CommandsActOnParametersSlotsAndPanels)
{
    struct Case
    {
        const char* name;
        int command;
        std::function<void (EditorRig&)> before;
        std::function<void (EditorRig&)> check;
    };
    int steps = 0, browserToggles = 0;
    const std::vector<Case> cases {
        { "bypass on", Editor::toggleBypassCommand, nullptr,
          [] (EditorRig& w) {
              EXPECT_EQ (w.value ("bypassOn"), 1.0f);
          } },
        { "bypass off", Editor::toggleBypassCommand, [] (EditorRig& w) { w.set ("bypassOn", 1.0f); },
          [] (EditorRig& w) {
              EXPECT_EQ (w.value ("bypassOn"), 0.0f);
          } },
        { "mode HEFT to HEFTIER", Editor::cycleModeCommand, nullptr,
          [] (EditorRig& w) {
              EXPECT_EQ (w.value ("cleanMode"), 1.0f);
              EXPECT_EQ (w.access().modeButton().getButtonText(), "HEFTIER");
          } },
        { "mode CLEAN wraps to HEFT", Editor::cycleModeCommand, [] (EditorRig& w) { w.set ("cleanMode", 2.0f); },
          [] (EditorRig& w) {
              EXPECT_EQ (w.value ("cleanMode"), 0.0f);
          } },
        { "slot A to B", Editor::toggleSlotCommand, [] (EditorRig& w) { w.set ("tubeMix", 40.0f); },
          [] (EditorRig& w) {
              EXPECT_FALSE (w.state().isStateA());
              EXPECT_TRUE (w.access().slotB().isSelected());
              EXPECT_FALSE (w.access().slotA().isSelected());
              // each slot keeps its own state
              w.set ("tubeMix", 10.0f);
              w.editor->handleCommandMessage (Editor::toggleSlotCommand);
              EXPECT_TRUE (w.state().isStateA());
              EXPECT_TRUE (w.access().slotA().isSelected());
              EXPECT_FLOAT_EQ (w.value ("tubeMix"), 40.0f);
          } },
        { "copy A into B", Editor::copySlotCommand, [] (EditorRig& w) { w.set ("tubeMix", 40.0f); },
          [] (EditorRig& w) {
              EXPECT_TRUE (w.state().isStateA());
              auto a = w.access();
              EXPECT_EQ (a.buttonFlash().getParentComponent(), &a.topBar());
              EXPECT_EQ (a.buttonFlash().getBounds(), a.slotB().getBounds());
              EXPECT_EQ (a.buttonFlash().getFlashCount(), 2);
              w.state().switchToSlot (Slot::B);
              EXPECT_FLOAT_EQ (w.value ("tubeMix"), 40.0f);
          } },
        { "more panel on", Editor::toggleMorePanelCommand, nullptr,
          [] (EditorRig& w) {
              EXPECT_TRUE (w.access().morePanel().isVisible());
              EXPECT_TRUE (w.access().moreButton().getToggleState());
              EXPECT_EQ (w.access().moreButton().getButtonText(), "-");
          } },
        { "dev panel on", Editor::toggleDevPanelCommand, nullptr,
          [] (EditorRig& w) {
              EXPECT_TRUE (w.access().devPanel().isVisible());
              EXPECT_FALSE (w.access().morePanel().isVisible());
          } },
        { "browser", Editor::presetBrowserCommand, nullptr, [&] (EditorRig&) {
             EXPECT_EQ (browserToggles, 1);
         } },
        { "next preset", Editor::nextPresetCommand, nullptr, [&] (EditorRig&) {
             EXPECT_EQ (steps, 1);
         } },
        { "previous preset", Editor::previousPresetCommand, nullptr, [&] (EditorRig&) {
             EXPECT_EQ (steps, -1);
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        steps = browserToggles = 0;
        EditorRig w;
        w.editor->onPresetStep = [&] (int delta) {
            steps += delta;
        };
        w.editor->onPresetDisplayClicked = [&] {
            ++browserToggles;
        };
        if (c.before)
            c.before (w);
        pumpMessages (5);
        w.editor->handleCommandMessage (c.command);
        pumpMessages (5);
        c.check (w);
    }
}

TEST (EditorWindow, TheHqSwitchCyclesTheQualityAndTheLatencyFollows)
{
    // A prepared processor, as in a host: the switch sets the quality, the
    // processor carries the change out on the message thread, and the label
    // under the switch shows the latency the host has been told.
    EditorRig w;
    w.processor->setRateAndBufferSizeDetails (48000.0, 256);
    w.processor->prepareToPlay (48000.0, 256);
    auto a = w.access();
    EXPECT_EQ (a.hqButton().getButtonText(), "HQ 1x");
    EXPECT_EQ (a.latencyLabel().getText(), "latency 0 samples");
    EXPECT_FALSE (a.hqButton().isCheckable()) << "a choice, not an on/off switch";

    const char* texts[] = { "HQ 2x", "HQ 4x", "HQ 1x" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (texts[i]);
        const int factor = heftwerk::hqFactorOfIndex ((i + 1) % 3);
        click (a.hqButton());
        EXPECT_EQ (w.value (heftwerk::hqFactorId), (float) ((i + 1) % 3));
        EXPECT_EQ (a.hqButton().getButtonText(), texts[i]);
        EXPECT_EQ (a.hqButton().choice, (i + 1) % 3);
        // No audio runs: the change is carried out once the fade-out has
        // waited for it in vain.
        const auto latency = QorHeftwerkAudioProcessor::latencyForFactor (factor);
        const auto expected = "latency " + juce::String (latency) + " samples";
        EXPECT_TRUE (pumpUntil ([&] { return a.latencyLabel().getText() == expected; }, 3000)) << a.latencyLabel().getText();
        EXPECT_EQ (w.processor->getActiveOversampling(), factor);
    }
    // A preset keeps the setting; the session brings its own.
    w.set (heftwerk::hqFactorId, 2.0f);
    EXPECT_TRUE (pumpUntil ([&] { return a.hqButton().getButtonText() == "HQ 4x"; }, 1000));
    w.processor->releaseResources();
}

TEST (EditorWindow, ModeAndClipButtonsCycleTheirParameters)
{
    EditorRig w;
    auto a = w.access();
    // created as "CLEAN", shown as the parameter says
    EXPECT_EQ (a.modeButton().getButtonText(), "HEFT");
    EXPECT_EQ (a.clipButton().getButtonText(), "SAFE");

    const std::pair<const char*, juce::uint32> modes[] = { { "HEFTIER", 0xffd368ac }, { "CLEAN", 0xffffffff }, { "HEFT", 0xff2d2d2d } };
    for (int i = 0; i < 3; ++i)
    {
        click (a.modeButton());
        EXPECT_EQ (w.value ("cleanMode"), (float) ((i + 1) % 3));
        EXPECT_EQ (a.modeButton().getButtonText(), modes[i].first);
        EXPECT_EQ (a.modeButton().choice, (i + 1) % 3);
        EXPECT_EQ (a.modeButton().fillColour(), juce::Colour (modes[i].second));
    }
    const char* clips[] = { "AGGRO", "OFF", "SAFE" };
    for (int i = 0; i < 3; ++i)
    {
        click (a.clipButton());
        EXPECT_EQ (w.value ("clipMode"), (float) ((i + 2) % 3));
        EXPECT_EQ (a.clipButton().getButtonText(), clips[i]);
    }

    // the tone switch is attached: a click flips clarityOn and the echo renames it
    const bool clarity = w.value ("clarityOn") > 0.5f;
    EXPECT_EQ (a.toneModeButton().getButtonText(), clarity ? "CLARITY" : "TILT");
    click (a.toneModeButton());
    EXPECT_EQ (w.value ("clarityOn"), clarity ? 0.0f : 1.0f);
    EXPECT_EQ (a.toneModeButton().getButtonText(), clarity ? "TILT" : "CLARITY");
    click (a.toneModeButton());
    EXPECT_EQ (a.toneModeButton().getButtonText(), clarity ? "CLARITY" : "TILT");

    // a panel button flashes once inside its own panel
    EXPECT_EQ (a.buttonFlash().getParentComponent(), &a.morePanel());
    EXPECT_EQ (a.buttonFlash().getFlashCount(), 1);
}

TEST (EditorWindow, ModeBackgroundsShowAtOnceAndCrossFadeOnAutomation)
{
    EditorRig w;
    w.reopenWith ("cleanMode", 1.0f);
    auto a = w.access();
    EXPECT_EQ (a.heftierBackground().getAlpha(), 1.0f);
    EXPECT_EQ (a.cleanBackground().getAlpha(), 0.0f);
    // right above the printed face, under everything else
    EXPECT_EQ (w.editor->getFace().getIndexOfChildComponent (&a.heftierBackground()), 1);
    EXPECT_EQ (w.editor->getFace().getIndexOfChildComponent (&a.cleanBackground()), 2);

    setFromAnotherThread (*w.processor, "cleanMode", 2.0f);
    EXPECT_TRUE (pumpUntil ([&] { return a.cleanBackground().getTargetAlpha() > 0.5f; }));
    EXPECT_EQ (a.cleanBackground().getTargetAlpha(), 1.0f);
    EXPECT_EQ (a.heftierBackground().getTargetAlpha(), 0.0f);
    EXPECT_LT (a.cleanBackground().getAlpha(), 1.0f); // fading, not switched
    pumpMessages (400);
    EXPECT_EQ (a.cleanBackground().getAlpha(), 1.0f);
    EXPECT_EQ (a.heftierBackground().getAlpha(), 0.0f);
}

TEST (EditorWindow, BypassVeilCoversTheCanvasButNeverTheTopBar)
{
    EditorRig w;
    w.reopenWith ("bypassOn", 1.0f);
    auto& e = *w.editor;
    auto a = w.access();
    EXPECT_TRUE (a.bypassOverlay().isVisible());
    EXPECT_FLOAT_EQ (a.bypassOverlay().getAlpha(), 0.8f);
    EXPECT_EQ (a.bypassOverlay().getBounds(), juce::Rectangle<int> (0, 60, 752, 548));

    const auto topBarHits = [&] {
        EXPECT_EQ (hitAt (e, 689, 32), &a.bypassButton());
        EXPECT_EQ (hitAt (e, 625, 32), &a.moreButton());
        EXPECT_EQ (hitAt (e, 545, 32), &a.slotA());
        EXPECT_EQ (hitAt (e, 300, 32), &a.presetDisplay());
        EXPECT_EQ (hitAt (e, 180, 32), &a.prevPreset());
        EXPECT_EQ (hitAt (e, 60, 20), &a.logo());
    };
    topBarHits();
    // the veil lies over the knobs (they stay reachable: it takes no clicks)
    auto& f = e.getFace();
    EXPECT_GT (f.getIndexOfChildComponent (&a.bypassOverlay()), f.getIndexOfChildComponent (&a.flavourKnobs()));
    EXPECT_LT (f.getIndexOfChildComponent (&a.bypassOverlay()), f.getIndexOfChildComponent (&a.topBar()));
    EXPECT_EQ (hitAt (e, 112, 176), &a.fetKnob());

    // automation un-bypasses: the veil fades out and goes
    setFromAnotherThread (*w.processor, "bypassOn", 0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return a.bypassOverlay().getMode() == heftwerk::EphemeralOverlay::fadeOutMode; }));
    EXPECT_EQ (a.bypassOverlay().getMode(), heftwerk::EphemeralOverlay::fadeOutMode);
    topBarHits();
    pumpMessages (400);
    EXPECT_FALSE (a.bypassOverlay().isVisible());
    topBarHits();

    // and back on by the button
    click (a.bypassButton());
    EXPECT_EQ (w.value ("bypassOn"), 1.0f);
    pumpMessages (400);
    EXPECT_TRUE (a.bypassOverlay().isVisible());
    EXPECT_NEAR (a.bypassOverlay().getAlpha(), 0.8f, 0.01f);
    topBarHits();
}

TEST (EditorWindow, MoreAndDevPanelsExcludeEachOther)
{
    EditorRig w;
    auto& e = *w.editor;
    auto a = w.access();

    click (a.moreButton());
    EXPECT_TRUE (a.morePanel().isVisible());
    EXPECT_EQ (a.moreButton().getButtonText(), "-");

    e.handleCommandMessage (Editor::toggleDevPanelCommand);
    EXPECT_TRUE (a.devPanel().isVisible());
    EXPECT_FALSE (a.morePanel().isVisible());
    EXPECT_FALSE (a.moreButton().getToggleState());
    EXPECT_EQ (a.moreButton().getButtonText(), "+");

    e.handleCommandMessage (Editor::toggleMorePanelCommand);
    EXPECT_TRUE (a.morePanel().isVisible());
    EXPECT_FALSE (a.devPanel().isVisible());
    EXPECT_EQ (a.moreButton().getButtonText(), "-");
    // panels lie above the veil and under the top bar
    auto& f = e.getFace();
    EXPECT_GT (f.getIndexOfChildComponent (&a.morePanel()), f.getIndexOfChildComponent (&a.bypassOverlay()));
    EXPECT_LT (f.getIndexOfChildComponent (&a.morePanel()), f.getIndexOfChildComponent (&a.topBar()));

    e.handleCommandMessage (Editor::toggleMorePanelCommand);
    EXPECT_FALSE (a.morePanel().isVisible());
    EXPECT_EQ (a.moreButton().getButtonText(), "+");

    // the about panel: the logo opens it, a click inside keeps it, one outside closes it
    click (dynamic_cast<juce::Button&> (a.logo()));
    EXPECT_TRUE (a.aboutPanel().isVisible());
    const auto down = [&] (juce::Component& c) {
        a.outsideClickWatcher().mouseDown (heftwerk::test::mouseEvent (c, { 2.0f, 2.0f }, heftwerk::test::leftButton(), { 2.0f, 2.0f }));
    };
    down (a.aboutPanel());
    down (a.shortcutsButton());
    EXPECT_TRUE (a.aboutPanel().isVisible());
    down (a.tubeKnob());
    EXPECT_FALSE (a.aboutPanel().isVisible());
    EXPECT_TRUE (a.devPanel().isVisible() == false && a.morePanel().isVisible() == false);
}

TEST (EditorWindow, ShortcutsFollowTheSwitchAndLeaveTextFieldsAlone)
{
    if (! heftwerk::test::hasDisplay())
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
    heftwerk::test::tolerateMissingXAtoms();
    EditorRig w;
    auto& e = *w.editor;
    e.addToDesktop (0);
    e.setVisible (true);
    auto a = w.access();
    int steps = 0;
    e.onPresetStep = [&] (int d) {
        steps += d;
    };
    const auto press = [&] (const juce::KeyPress& k) {
        return a.keys().keyPressed (k, &e);
    };

    EXPECT_TRUE (press (juce::KeyPress ('b', {}, 'b')));
    EXPECT_EQ (w.value ("bypassOn"), 1.0f);
    EXPECT_TRUE (press (juce::KeyPress ('B', juce::ModifierKeys::shiftModifier, 'B')));
    EXPECT_EQ (w.value ("bypassOn"), 0.0f);
    EXPECT_TRUE (press (juce::KeyPress ('m', {}, 'm')));
    EXPECT_EQ (w.value ("cleanMode"), 1.0f);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (steps, 1);
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (steps, 1);
    EXPECT_FALSE (press (juce::KeyPress ('x', {}, 'x')));

    // switched off by the about panel's button: no key does anything
    click (a.shortcutsButton());
    EXPECT_FALSE (w.state().getUiShortcutsEnabled());
    for (auto c : { 'a', 'b', 'i', 'g', 'm', 'c' })
        EXPECT_FALSE (press (juce::KeyPress (c, {}, (juce::juce_wchar) c)));
    EXPECT_TRUE (w.state().isStateA());
    EXPECT_EQ (w.value ("bypassOn"), 0.0f);
    EXPECT_FALSE (a.morePanel().isVisible());
    click (a.shortcutsButton());
    EXPECT_TRUE (w.state().getUiShortcutsEnabled());

    // typing "a" into a knob's value editor never switches slots
    a.tubeKnob().mouseDoubleClick (heftwerk::test::mouseEvent (a.tubeKnob(), { 64.0f, 64.0f }, heftwerk::test::leftButton(), { 64.0f, 64.0f }, 2));
    pumpMessages (20);
    ASSERT_TRUE (a.tubeKnob().isEditing());
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (dynamic_cast<juce::TextEditor*> (focused), nullptr);
    EXPECT_FALSE (press (juce::KeyPress ('a', {}, 'a')));
    EXPECT_TRUE (w.state().isStateA());
    a.tubeKnob().closeInlineEditor();
    pumpMessages (20);
    EXPECT_TRUE (press (juce::KeyPress ('A', {}, 'A')));
    EXPECT_FALSE (w.state().isStateA());
}

TEST (EditorWindow, ShortcutsButtonFollowsAHostRestore)
{
    EditorRig w;
    auto a = w.access();
    ASSERT_TRUE (a.shortcutsButton().getToggleState());

    // sessions saved with the shortcuts off and on
    juce::MemoryBlock off, on;
    w.state().setUiShortcutsEnabled (false);
    w.processor->getStateInformation (off);
    w.state().setUiShortcutsEnabled (true);
    w.processor->getStateInformation (on);
    const auto hover = [&] {
        return a.shortcutsButton().hoverColour.value_or (juce::Colour());
    };
    const auto onHover = hover();

    // the host restores them while the window is open: the button follows
    w.processor->setStateInformation (off.getData(), (int) off.getSize());
    pumpMessages (50);
    EXPECT_FALSE (w.state().getUiShortcutsEnabled());
    EXPECT_FALSE (a.shortcutsButton().getToggleState());
    EXPECT_NE (hover(), onHover);
    w.processor->setStateInformation (on.getData(), (int) on.getSize());
    pumpMessages (50);
    EXPECT_TRUE (a.shortcutsButton().getToggleState());
    EXPECT_EQ (hover(), onHover);
}

TEST (EditorWindow, SlotMenuCopiesPastesAndResetsAcrossInstances)
{
    // No other test of this program copies to the state clipboard, so it
    // starts empty here.
    EditorRig first;
    auto a = first.access();
    first.editor->openSlotMenu (Slot::A);
    ASSERT_NE (a.slotMenuBox(), nullptr);
    auto* menu = dynamic_cast<QorStateMenu*> (a.slotMenuBox()->getChildComponent (0));
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getBounds().getWidth(), 160);
    EXPECT_EQ (menu->getBounds().getHeight(), 128);
    EXPECT_EQ (menu->row (0).getButtonText(), "Copy A to B");
    EXPECT_EQ (menu->row (2).getButtonText(), "Paste state");
    EXPECT_FALSE (menu->row (2).isEnabled());

    // "Copy state" in the first instance
    first.set ("tapeMix", 55.0f);
    click (menu->row (1));
    pumpMessages (50);
    EXPECT_EQ (a.buttonFlash().getBounds(), a.slotA().getBounds());

    // enables "Paste state" in another one, which pastes into its slot B
    EditorRig second;
    auto b = second.access();
    second.editor->openSlotMenu (Slot::B);
    ASSERT_NE (b.slotMenuBox(), nullptr);
    menu = dynamic_cast<QorStateMenu*> (b.slotMenuBox()->getChildComponent (0));
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->row (0).getButtonText(), "Copy B to A");
    EXPECT_TRUE (menu->row (2).isEnabled());
    click (menu->row (2));
    pumpMessages (50);
    EXPECT_EQ (b.slotMenuBox(), nullptr); // a row closes the menu
    EXPECT_NE (second.value ("tapeMix"), 55.0f);
    second.state().switchToSlot (Slot::B);
    EXPECT_FLOAT_EQ (second.value ("tapeMix"), 55.0f);

    // "Reset to default" on the live slot
    second.editor->openSlotMenu (Slot::B);
    menu = dynamic_cast<QorStateMenu*> (b.slotMenuBox()->getChildComponent (0));
    ASSERT_NE (menu, nullptr);
    click (menu->row (3));
    pumpMessages (50);
    auto* tape = second.processor->parameters.getParameter ("tapeMix");
    EXPECT_FLOAT_EQ (tape->getValue(), tape->getDefaultValue());
    EXPECT_EQ (b.buttonFlash().getBounds(), b.slotB().getBounds());

    // the menu outlives no editor: closing the window while it is open is clean
    second.editor->openSlotMenu (Slot::A);
    ASSERT_NE (b.slotMenuBox(), nullptr);
    second.close();
    pumpMessages (50);
}

TEST (EditorWindow, PresetDisplayStepsAndDialogsReachThePresetCommands)
{
    EditorRig w;
    auto a = w.access();
    auto& e = *w.editor;
    auto& commands = e.getPresetCommands();
    const auto& entries = commands.getPresetEntries();
    ASSERT_GE (entries.size(), 2u);

    // ">" loads the next preset into the live slot and names it on the display.
    const auto before = w.state().getSlotPath (w.state().liveSlot());
    click (a.nextPreset());
    const auto after = w.state().getSlotPath (w.state().liveSlot());
    EXPECT_NE (after, before);
    EXPECT_TRUE (std::any_of (entries.begin(), entries.end(), [&] (const auto& en) { return en.id == after; }));
    EXPECT_TRUE (a.presetDisplay().getButtonText().contains (after.fromLastOccurrenceOf ("/", false, false)));
    EXPECT_FALSE (a.presetDisplay().getButtonText().endsWith ("*"));

    // "<" goes back; a knob turned afterwards marks the display.
    click (a.prevPreset());
    EXPECT_EQ (w.state().getSlotPath (w.state().liveSlot()), before);
    w.set ("tubeMix", 37.0f);
    pumpMessages (10);
    EXPECT_TRUE (a.presetDisplay().getButtonText().endsWith (" *")) << a.presetDisplay().getButtonText();

    // The display opens the browser; a dialog closes it and sits above everything.
    click (a.presetDisplay());
    EXPECT_TRUE (commands.isBrowserOpen());
    commands.savePresetCommand();
    pumpMessages (10);
    EXPECT_FALSE (commands.isBrowserOpen());
    ASSERT_EQ (e.getOpenDialogCount(), 1);
    auto* host = e.getDialogs().getTopmost();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getBounds(), e.getFace().getLocalBounds());
    auto* hit = e.getComponentAt (400, 300); // the dim area over the knobs
    EXPECT_TRUE (hit == host || host->isParentOf (hit));
    e.restoreZOrder(); // a panel or flash restacking keeps the dialog on top
    EXPECT_EQ (e.getFace().getChildren().getLast(), host);

    // Closing the window with the dialog still open leaves nothing behind.
    w.close();
    pumpMessages (10);
}

TEST (EditorWindow, ManyEchoesBetweenTwoTicksCauseOneUpdate)
{
    QorHeftwerkAudioProcessor processor;
    auto editor = std::make_unique<Editor> (processor);
    pumpMessages (20);
    EditorTestAccess a { *editor };
    int modeShows = 0;
    auto& hook = a.modeShown();
    hook = [&modeShows, original = hook] (int mode) {
        ++modeShows;
        original (mode);
    };

    // an automation thread moves the switched parameters many times while
    // the message thread waits for it
    std::thread automation ([&] {
        for (int i = 0; i < 500; ++i)
        {
            heftwerk::test::setPlain (processor, "cleanMode", (float) (i % 3));
            heftwerk::test::setPlain (processor, "clipMode", (float) ((i + 1) % 3));
            heftwerk::test::setPlain (processor, "bypassOn", (float) (i % 2));
            heftwerk::test::setPlain (processor, "clarityOn", (float) ((i + 1) % 2));
        } });
    automation.join();
    EXPECT_TRUE (pumpUntil ([&] { return modeShows > 0; }));
    pumpMessages (250);
    EXPECT_EQ (modeShows, 1);

    // the one update shows the last values
    EXPECT_EQ (a.modeButton().getButtonText(), "HEFTIER"); // the last round, i = 499
    EXPECT_EQ (a.clipButton().getButtonText(), "AGGRO");
    EXPECT_EQ (a.toneModeButton().getButtonText(), "TILT");
    EXPECT_TRUE (a.bypassOverlay().isVisible());
    EXPECT_EQ (a.heftierBackground().getTargetAlpha(), 1.0f);
    editor.reset();
}

TEST (EditorWindow, DrawsFromTheFullResolutionArtworkAtScaleTwo)
{
    EditorRig w;
    auto& e = *w.editor;
    const auto shot = heftwerk::test::snapshot (e, 2.0f);
    ASSERT_EQ (shot.getWidth(), 1504);
    ASSERT_EQ (shot.getHeight(), 1216);

    // the title strip on the right has no components over it: at scale 2 its
    // pixels are the artwork's own, not an enlarged half-size copy
    const auto art = heftwerk::skinImage ("HEFT_BG.png");
    ASSERT_EQ (art.getWidth(), 1504);
    const auto area = heftwerk::face::titleArea * 2;
    double differenceToArt = 0.0, differenceToBlurred = 0.0;
    const auto blurred = art.rescaled (752, 608, juce::Graphics::highResamplingQuality)
                             .rescaled (1504, 1216, juce::Graphics::highResamplingQuality);
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto s = shot.getPixelAt (x, y), o = art.getPixelAt (x, y), b = blurred.getPixelAt (x, y);
            differenceToArt += std::abs (s.getBrightness() - o.getBrightness());
            differenceToBlurred += std::abs (b.getBrightness() - o.getBrightness());
            ++n;
        }
    EXPECT_LT (differenceToArt / n, 0.01);
    EXPECT_GT (differenceToBlurred / n, 2.0 * differenceToArt / n);
}
