#pragma once

#include "editor/BarButton.h"
#include "editor/EmbeddedDialogs.h"
#include "editor/FaceLayout.h"
#include "editor/InteractiveSlider.h"
#include "editor/LEDBar.h"
#include "editor/LookAndFeels.h"
#include "editor/Overlays.h"
#include "editor/ParameterControlAttachment.h"
#include "editor/PresetCommands.h"
#include "editor/Skin.h"
#include "processor/PluginProcessor.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace heftwerk
{
class InfoKeyListener;

/** Makes the processor's createEditor open this window. The plug-in's entry
    point calls it before the first instance; so do the programs that open
    the window (the editor tests, the gallery). */
void installEditor() noexcept;
} // namespace heftwerk

/** The plug-in window: a fixed 752 x 608 canvas with the flavour knobs, the
    output strip, the meter, the top bar (preset display, A/B slots, more
    panel, bypass) and the about, more and developer panels. Knobs and
    switches are bound to the parameters through the framework's
    attachments; parameter echoes from any thread only set flags and are
    shown on the next message-loop turn. Message thread only. */
class QorHeftwerkAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::Button::Listener,
                                        public juce::ChangeListener,
                                        public juce::AudioProcessorValueTreeState::Listener,
                                        public juce::AsyncUpdater,
                                        public juce::ComponentListener,
                                        public juce::Timer
{
public:
    using Slot = heftwerk::HostState::Slot;

    /** The editor's commands, sent by the keyboard shortcuts (the first and
        the last bound the range). */
    enum Command
    {
        toggleMorePanelCommand = 0x48570001,
        toggleSlotCommand,
        toggleBypassCommand,
        copySlotCommand,
        presetBrowserCommand,
        nextPresetCommand,
        previousPresetCommand,
        cycleModeCommand,
        toggleDevPanelCommand
    };

    static constexpr int editorWidth = heftwerk::face::width;
    static constexpr int editorHeight = heftwerk::face::height;
    static constexpr int panelFadeMs = 150;
    static constexpr float bypassVeilAlpha = 0.8f;

    static constexpr const char* manualUrl = "https://qorvix.com/heftwerk/manual";
    static constexpr const char* websiteUrl = "https://qorvix.com";

    explicit QorHeftwerkAudioProcessorEditor (QorHeftwerkAudioProcessor&);
    ~QorHeftwerkAudioProcessorEditor() override;

    //==============================================================================
    // The preset display, "<", ">" and the browser command go to the preset
    // commands; these two hooks start out pointing there and may be replaced.

    /** Clicks on the preset display and the browser command. */
    std::function<void()> onPresetDisplayClicked;
    /** "<" (-1), ">" (+1) and the previous / next preset commands. */
    std::function<void (int delta)> onPresetStep;

    /** Shows the live slot's preset name and whether it was changed since. */
    void refreshPresetDisplay();

    heftwerk::PresetCommands& getPresetCommands() noexcept { return *presetCommands; }

    //==============================================================================
    /** The dialogs shown inside the window, over everything else. */
    QorDialog::DialogStack& getDialogs() noexcept { return dialogs; }
    int getOpenDialogCount() const noexcept { return dialogs.getOpenDialogCount(); }

    /** The A/B menu of a slot button, in a call-out over the editor. */
    void openSlotMenu (Slot slot);

    /** True while an embedded dialog, the preset browser or the slot menu is
        open: the keyboard shortcuts and the editor's commands do nothing then. */
    bool areShortcutsBlocked() const;
    /** True while the preset browser is open with no dialog or slot menu over
        it: then P closes it again. */
    bool isOnlyThePresetBrowserOpen() const;

    bool isClosing() const noexcept { return closing; }
    QorHeftwerkAudioProcessor& getHeftProcessor() noexcept { return audioProcessor; }

    /** Restacks the children: backgrounds, knobs and meter, bypass veil,
        panels, top bar, flashes, call-outs, dialogs. */
    void restoreZOrder();

    //==============================================================================
    /** The controls Tab walks, in reading order: those of the reading-order
        table that take the focus, are shown and enabled, and lie under no
        open panel. */
    std::vector<juce::Component*> focusOrder();
    /** Moves the keyboard focus to the next (or previous) control of the
        focus order, wrapping at the ends; from the window itself or from
        nothing to the first (or last) one. */
    void moveFocus (bool forwards);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void handleCommandMessage (int commandId) override;
    void focusGained (FocusChangeType) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void timerCallback() override;

private:
    using BarButton = heftwerk::BarButton;
    using InteractiveSlider = heftwerk::InteractiveSlider;

    /** Hides the about panel on a mouse-down anywhere outside it and the logo. */
    struct OutsideClickWatcher : juce::MouseListener
    {
        explicit OutsideClickWatcher (QorHeftwerkAudioProcessorEditor& e) : editor (e) {}
        void mouseDown (const juce::MouseEvent&) override;
        QorHeftwerkAudioProcessorEditor& editor;
    };

    using Param = heftwerk::Param;
    using Place = heftwerk::face::Place;

    static void applyColours (BarButton&, const heftwerk::SwitchColours&);
    /** A three-way switch shows its choice by text, `choice` and colours. */
    static void showChoice (BarButton&, int index, const std::array<const char*, 3>& names);

    juce::RangedAudioParameter* parameter (Param) const;
    bool isOn (Param) const;
    int choiceIndex (const juce::String& parameterId) const;
    int choiceIndex (Param p) const { return choiceIndex (heftwerk::idOf (p)); }
    void cycleChoice (const juce::String& parameterId);
    void cycleChoice (Param p) { cycleChoice (heftwerk::idOf (p)); }
    void toggleBypass();

    // The constructor's steps, in the order it takes them.
    void addChildren();
    void createKnobs();
    void createTopBar();
    void createPanelButtons();
    void createLabels();
    void createLogo();
    void createOverlays();
    void describeControls();
    void attachParameters();
    void listenToParameters();
    void linkPresetCommands();
    void showInitialState();

    /** The component at a place of the layout (the editor itself for `editor`). */
    juce::Component& component (Place);
    BarButton& barButton (Place);
    /** In the order they stack: the more, developer and about panels. */
    std::array<heftwerk::InfoPanel*, 3> panels() { return { &morePanel, &devPanel, &aboutPanel }; }

    void attach (InteractiveSlider&, Param);
    void attach (juce::Button&, Param);

    void updateModeButton();
    void updateClipButton();
    void updateHqControls();
    void updateToneButtons();
    void updateV3Button();
    void updateShortcutsButton();
    void updateSlotButtons();
    void setModeBackgrounds (bool animate);
    void showBypassVeil (bool bypassed, bool animate);

    void showPanel (juce::Component& panel);
    void hidePanel (juce::Component& panel);
    void setMorePanelShown (bool shown);
    void toggleDevPanel();
    void toggleAboutPanel();
    void refreshDevReadouts();

    void selectSlot (Slot);
    void copyLiveSlotToOther();
    BarButton& slotButton (Slot s) { return s == Slot::A ? slotAButton : slotBButton; }
    void flashButton (BarButton&, float peak, int count);
    void stepPreset (int delta);
    void togglePresetBrowser();
    void closeCallouts();
    void refreshModeViews();

    QorHeftwerkAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameters;
    heftwerk::PresetLibrary* presetLibrary = nullptr;

    // The default look-and-feel and the editor's own come first, so that they
    // outlive every component below.
    heftwerk::ScopedDefaultLookAndFeel defaultLookAndFeel;
    heftwerk::HeftLookAndFeel lookAndFeel;
    std::unique_ptr<TransparentCalloutLaf_Global> calloutLookAndFeel;
    std::unique_ptr<QorvixHitboxLNF> hitboxLookAndFeel;

    heftwerk::ImageFadeOverlay heftierBackground, cleanBackground;
    juce::Image backgroundImage;

    InteractiveSlider fetKnob, tubeKnob, tapeKnob, punchKnob, heftKnob, warmthKnob;
    InteractiveSlider inputGainKnob, lowCutKnob, depthKnob, toneKnob, highCutKnob, outputGainKnob;
    heftwerk::LEDBar ledMeter;

    BarButton prevPresetButton, presetDisplay, nextPresetButton, slotAButton, slotBButton, moreButton, bypassButton;
    heftwerk::LogoHitboxButton logoHitbox;

    heftwerk::InfoPanel aboutPanel, morePanel, devPanel;
    BarButton manualButton, websiteButton, shortcutsButton;
    BarButton modeButton, clipButton, toneModeButton, autoGainButton, hqButton;
    InteractiveSlider outputHpfKnob, mixKnob, outputLpfKnob;
    juce::Label hpfLabel, mixLabel, lpfLabel, latencyLabel, versionLabel;
    int shownHqIndex = -1, shownLatency = -1;
    BarButton v3Button;
    InteractiveSlider v3AmountKnob;
    juce::Label v3AmountLabel, debugLabel;

    heftwerk::EphemeralOverlay bypassOverlay, presetFlashOverlay, buttonFlashOverlay;
    juce::ComponentAnimator animator;

    std::unique_ptr<heftwerk::InfoKeyListener> keyListener;
    OutsideClickWatcher outsideClickWatcher { *this };

    // After every component they show, so that they close first.
    QorDialog::DialogStack dialogs { *this };
    std::unique_ptr<heftwerk::PresetCommands> presetCommands;
    juce::Component::SafePointer<juce::CallOutBox> slotMenuBox;

    bool closing = false;
    bool bypassShown = false;
    std::atomic<bool> bypassDirty { false }, modeDirty { false }, toneDirty { false }, clipDirty { false };
    std::atomic<bool> pendingBypass { false };
    // Parameter changes from other threads (the processing thread under host
    // automation) only set the flags above; the timer picks them up.
    juce::Thread::ThreadID messageThreadId = nullptr;
    int timerTicks = 0;
    uint32_t lastStateGeneration = 0;
    juce::StringArray listenedParameters;

    std::vector<std::unique_ptr<heftwerk::ParameterControlAttachment>> controlAttachments;

    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorHeftwerkAudioProcessorEditor)
};
