#pragma once

#include "editor/BarButton.h"
#include "editor/EmbeddedDialogs.h"
#include "editor/FaceLayout.h"
#include "editor/FacePanels.h"
#include "editor/InfoKeyListener.h"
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

/** The plug-in window: the face (the flavour knobs, the output strip with
    the meter, the top bar with the preset display, A/B slots, more panel and
    bypass, the about, more, developer and curve panels) drawn at the window's
    zoom, 75 to 200 % of its 752 x 608 pixels, times the host's scale factor.
    Each panel owns its controls and their attachments; the window shows and
    hides the panels, runs the commands and keeps the stacking order.
    Message thread only. */
class QorHeftwerkAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::ChangeListener,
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
        toggleDevPanelCommand,
        toggleCurvePanelCommand
    };

    static constexpr int editorWidth = heftwerk::face::width;
    static constexpr int editorHeight = heftwerk::face::height;
    static constexpr int panelFadeMs = 150;
    static constexpr float bypassVeilAlpha = 0.8f;
    /** The watch over changes from other threads: every tick while they
        come, slower once nothing has come for a while. */
    static constexpr int watchMs = 40, restingWatchMs = 100, ticksBeforeRest = 25;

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

    /** Restacks the face: backgrounds, knobs and meter, bypass veil, panels,
        top bar, flashes, call-outs, dialogs. */
    void restoreZOrder();

    //==============================================================================
    /** The zoom: 1 draws the face at its own 752 x 608 pixels. Setting it
        sizes the window (kept within 0.75 to 2); the session remembers it. */
    float getZoom() const noexcept { return zoom; }
    void setZoom (float newZoom);
    /** The user picks a zoom (from the menu): as setZoom, and the user's
        settings remember it for windows that open without a session's own.
        A drag of the resize corner is the user's choice too. */
    void chooseZoom (float newZoom);
    /** The zoom menu of the about panel: the steps of face::zoomPercents. */
    void showZoomMenu();
    juce::PopupMenu zoomMenu();
    /** The component the face is drawn in; everything else lies inside it. */
    juce::Component& getFace() noexcept { return face; }

    /** The panels in reading order: top bar, about, more, developer, curve,
        flavour knobs, output strip. */
    std::vector<heftwerk::FacePanel*> panels();
    /** Every control in reading order, shown or not. */
    std::vector<juce::Component*> readingOrder();
    /** The controls Tab walks, in reading order: those that take the focus,
        are shown and enabled, and lie under no open panel. */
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
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showLatency();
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

    /** The printed face under everything, drawn once per size and scale and
        kept as an image. */
    struct FaceBackground final : juce::Component
    {
        FaceBackground();
        void paint (juce::Graphics&) override;
        juce::Image image;
        int paints = 0;
    };

    using Param = heftwerk::Param;

    juce::RangedAudioParameter* parameter (Param) const;
    bool isOn (Param) const;
    int choiceIndex (Param) const;
    void cycleMode();
    void toggleBypass();

    void wirePanels();
    void linkPresetCommands();
    void showInitialState();
    float openingZoom() const;

    void updateSlotButtons();
    void setModeBackgrounds (bool animate);
    void showBypassVeil (bool bypassed, bool animate);

    void showPanel (juce::Component& panel);
    void hidePanel (juce::Component& panel);
    /** The panels that open over the face, each at its place. */
    struct InfoPanelPlace
    {
        juce::Component* panel;
        juce::Rectangle<int> box;
    };
    std::array<InfoPanelPlace, 4> infoPanels();

    void setMorePanelShown (bool shown);
    /** Closes the more panel and sets its switch back. */
    void closeMorePanel();
    void toggleDevPanel();
    /** Opens the curve panel (its analyser starts) or closes it (it stops);
        it shares its place with the more and developer panels. */
    void setCurvePanelShown (bool shown);
    void toggleAboutPanel();

    void selectSlot (Slot);
    void copyLiveSlotToOther();
    BarButton& slotButton (Slot s);
    void flashButton (BarButton&, float peak, int count);
    void stepPreset (int delta);
    void togglePresetBrowser();
    void closeCallouts();
    void refreshModeViews();

    /** Starts the watch at its quick pace (the next tick picks up what
        other threads changed). */
    void watchClosely();
    void saveUserZoom();


    QorHeftwerkAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameters;
    heftwerk::PresetLibrary* presetLibrary = nullptr;

    // The default look-and-feel and the editor's own come first, so that they
    // outlive every component below.
    heftwerk::ScopedDefaultLookAndFeel defaultLookAndFeel;
    heftwerk::HeftLookAndFeel lookAndFeel;
    std::unique_ptr<TransparentCalloutLaf_Global> calloutLookAndFeel;
    std::unique_ptr<QorvixHitboxLNF> hitboxLookAndFeel;

    juce::Component face;
    FaceBackground background;
    heftwerk::ImageFadeOverlay heftierBackground, cleanBackground;

    heftwerk::PanelContext panelContext;
    heftwerk::FlavourKnobs flavourKnobs;
    heftwerk::OutputStrip outputStrip;
    heftwerk::MorePanel morePanel;
    heftwerk::DevPanel devPanel;
    heftwerk::AboutPanel aboutPanel;
    heftwerk::CurvePanel curvePanel;
    heftwerk::TopBar topBar;

    heftwerk::EphemeralOverlay bypassOverlay, buttonFlashOverlay;
    juce::ComponentAnimator animator;

    std::unique_ptr<heftwerk::InfoKeyListener> keyListener;
    OutsideClickWatcher outsideClickWatcher { *this };

    // After every component they show, so that they close first.
    QorDialog::DialogStack dialogs { face, this };
    std::unique_ptr<heftwerk::PresetCommands> presetCommands;
    juce::Component::SafePointer<juce::CallOutBox> slotMenuBox;

    bool closing = false, opening = true, settingZoom = false;
    bool bypassShown = false;
    float zoom = 1.0f;
    int shownLatency = -1; // the latency the more panel shows
    int idleTicks = 0, devTicks = 0;
    uint32_t lastStateGeneration = 0;
    juce::TimedCallback userZoomSaver;

    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorHeftwerkAudioProcessorEditor)
};
