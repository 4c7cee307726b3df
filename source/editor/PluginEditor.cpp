/*
 * Builds the plug-in's window around a face of fixed size that is scaled as a whole by a
 * transform, so the children keep their design coordinates at any zoom. Clicks, key commands and
 * the host's changes end up as writes to parameters or to the processor's host state, and the
 * pictures, veil and panels follow from there. A timer carries values changed on other threads to
 * the controls, running slowly at rest and faster while something moves. The flags `opening` and
 * `closing` bracket the window's life: callbacks test them to stay quiet during construction and
 * teardown. After a change in the stacking, restoreZOrder() puts the layers back in one fixed
 * order.
 */
#include "editor/PluginEditor.h"

#include "editor/StateMenu.h"

using heftwerk::idOf;
using heftwerk::Param;
namespace face = heftwerk::face;

// The lambda captures nothing, so the registration doesn't depend on an object of the caller
// staying alive. It must be in place before an editor is asked for through it.
void heftwerk::installEditor() noexcept
{
    QorHeftwerkAudioProcessor::setEditorFactory ([] (QorHeftwerkAudioProcessor& processor) -> juce::AudioProcessorEditor* {
        return new QorHeftwerkAudioProcessorEditor (processor);
    });
}

namespace
{
/** The developer readouts refresh every few ticks of the watch. */
constexpr int devReadoutTicks = 5;

/** The user's own settings of the window (its zoom), beside the presets:
    ~/.config/Qorvix/HEFT/Editor.settings on Linux. */
juce::PropertiesFile::Options userSettingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Editor";
    o.filenameSuffix = ".settings";
    o.folderName = "Qorvix/HEFT";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns timed saving off, so a changed value reaches the disk by an explicit
    // save, as in saveUserZoom().
    o.millisecondsBeforeSaving = -1;
    return o;
}

// This path decides where the zoom is read and written: loading and saving both hand the file to
// PropertiesFile directly, so a new folder has to be entered here, not just in the options.
juce::File userSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Qorvix/HEFT/Editor.settings");
}

std::optional<float> loadUserZoom()
{
    const auto file = userSettingsFile();
    // Without a file, as on a first start, there is no user's choice and openingZoom() falls back
    // to 100 %.
    if (! file.existsAsFile())
        return std::nullopt;
    juce::PropertiesFile settings (file, userSettingsOptions());
    // The text goes through the host state's own parser, whose result is optional too, so a file
    // that exists still doesn't guarantee a zoom.
    return heftwerk::HostState::parseEditorZoom (settings.getValue ("zoom"));
}
} // namespace

//==============================================================================
QorHeftwerkAudioProcessorEditor::FaceBackground::FaceBackground()
{
    // Neither this component nor a child of it takes the mouse, so a click on the picture lands on
    // the face behind it.
    setInterceptsMouseClicks (false, false);
    // Opaque is a promise that paint() covers the whole area; the framework then skips drawing
    // what lies behind. The black fill in paint() keeps that promise even when the picture failed
    // to load.
    setOpaque (true);
    // Drawn once for each size and display scale, then copied: nothing on
    // the face changes the picture.
    setBufferedToImage (true);
}

void QorHeftwerkAudioProcessorEditor::FaceBackground::paint (juce::Graphics& g)
{
    // Counts real redraws; a copy out of the buffered image doesn't come through here.
    ++paints;
    g.fillAll (juce::Colours::black);
    if (! image.isValid())
        return;
    // The picture has twice the face's pixels: up to a zoom of 200 % every
    // pixel on the screen comes from one of its own.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The picture is stretched to the bounds without regard to its own ratio. The bounds are the
    // face's design size, and the zoom comes on top through the face's transform.
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
}

//==============================================================================
QorHeftwerkAudioProcessorEditor::QorHeftwerkAudioProcessorEditor (QorHeftwerkAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      parameters (p.parameters),
      presetLibrary (p.getPresetLibrary()),
      calloutLookAndFeel (std::make_unique<TransparentCalloutLaf_Global>()),
      hitboxLookAndFeel (std::make_unique<QorvixHitboxLNF>()),
      panelContext { p, p.parameters, [this] (BarButton& b) {
                        // Panels ask for a flash through this callback instead of knowing the
                        // window. The test of `closing` matters since the panels still exist while
                        // the destructor runs.
                        if (! closing)
                            flashButton (b, 0.4f, 1);
                    } },
      flavourKnobs (panelContext),
      outputStrip (panelContext),
      morePanel (panelContext),
      devPanel (panelContext),
      aboutPanel (panelContext),
      curvePanel (panelContext),
      topBar (panelContext, *hitboxLookAndFeel),
      userZoomSaver ([this] {
          // Stopping first makes the timer fire once. Since resized() restarts it at each change
          // of zoom, a drag of the corner writes the file once, 300 ms after its last step.
          userZoomSaver.stopTimer();
          saveUserZoom();
      })
{
    // Read here but applied by setZoom() near the end, when the children that resized() reports to
    // have been set up.
    const float initialZoom = openingZoom();
    // The editor's look-and-feel goes on before anything is shown.
    setLookAndFeel (&lookAndFeel);
    setTitle ("Heftwerk");
    audioProcessor.addChangeListener (this);

    // These bounds stay at the design size for good; resized() changes the transform instead, so
    // the positions below can be plain constants of the face.
    face.setBounds (0, 0, face::width, face::height);
    face.setTitle ("Heftwerk");
    addAndMakeVisible (face);
    background.image = heftwerk::skinImage ("HEFT_BG.png");
    heftierBackground.setImage (heftwerk::skinImage ("HEFT_BG_HEFTIER.png"));
    cleanBackground.setImage (heftwerk::skinImage ("HEFT_BG_CLEAN.png"));
    // The three pictures share the same bounds: the base lies at the bottom and the two mode
    // pictures are blended over it by their alpha, see setModeBackgrounds().
    for (auto* c : std::initializer_list<juce::Component*> { &background, &heftierBackground, &cleanBackground })
    {
        face.addAndMakeVisible (*c);
        c->setBounds (face.getLocalBounds());
    }
    face.addAndMakeVisible (flavourKnobs);
    face.addAndMakeVisible (outputStrip);
    face.addChildComponent (bypassOverlay);
    // The veil begins at the top edge of the canvas, so the strip above it isn't dimmed while
    // bypassed.
    bypassOverlay.setBounds (0, face::canvasTop, face::width, face::height - face::canvasTop);
    // Added hidden, with the place taken from the same table that the stacking and the focus order
    // use; a new panel listed there gets all three.
    for (const auto& [panel, box] : infoPanels())
    {
        face.addChildComponent (*panel);
        panel->setBounds (box);
    }
    face.addAndMakeVisible (topBar);
    // The flash moves to whichever button it flashes.
    face.addChildComponent (buttonFlashOverlay);

    bypassOverlay.setOverlayColour (juce::Colours::black);
    bypassOverlay.setCornerRadius (0.0f);
    buttonFlashOverlay.setOverlayColour (juce::Colours::white);

    // The callbacks are set while `opening` is still true, so a bypass or mode reported by a
    // switch now starts no fade. showInitialState() then sets both without animation.
    wirePanels();
    showInitialState();
    // The counterpart is the call of lookForAudio() in timerCallback(); taking one of the two away
    // means changing the other.
    outputStrip.meter.setWatchedFromOutside (true);

    keyListener = std::make_unique<heftwerk::InfoKeyListener> (*this);
    addKeyListener (keyListener.get());
    setWantsKeyboardFocus (true);
    // The `true` also delivers the clicks on nested children, without which the watcher would miss
    // those that land on a control or panel.
    addMouseListener (&outsideClickWatcher, true);

    // Has to come before refreshPresetDisplay() below, which does nothing while there are no
    // preset commands.
    linkPresetCommands();

    // The present generation is noted so that the first change message, perhaps about latency
    // alone, isn't taken for a restored session.
    lastStateGeneration = audioProcessor.hostState().getStateGeneration();
    refreshPresetDisplay();

    // The face keeps its aspect ratio at every size.
    setResizable (true, true);
    setResizeLimits (juce::roundToInt (face::width * face::minimumZoom), juce::roundToInt (face::height * face::minimumZoom),
                     juce::roundToInt (face::width * face::maximumZoom), juce::roundToInt (face::height * face::maximumZoom));
    getConstrainer()->setFixedAspectRatio ((double) face::width / (double) face::height);
    // Still inside `opening`: resized() sets the scale and the zoom label but neither writes the
    // zoom into the session nor starts the saver. Clearing the flag earlier would mark a session
    // as changed just by showing its window.
    setZoom (initialZoom);
    opening = false;
    restoreZOrder();
    // Starts at the slow pace; the first change that the watch finds switches to the quick one.
    startTimer (restingWatchMs);
}

QorHeftwerkAudioProcessorEditor::~QorHeftwerkAudioProcessorEditor()
{
    // The timer goes first and `closing` is set next, so that what the steps below set off finds
    // the callbacks already muted. The flag is needed beside the SafePointers, which stay valid
    // until the component base class is destroyed.
    stopTimer();
    closing = true;
    // A drag that ended less than 300 ms ago is still waiting for its save, which would be lost
    // with the timer.
    if (userZoomSaver.isTimerRunning())
    {
        userZoomSaver.stopTimer();
        saveUserZoom();
    }
    audioProcessor.removeChangeListener (this);

    animator.cancelAllAnimations (false);
    for (const auto& place : infoPanels())
        juce::Desktop::getInstance().getAnimator().cancelAnimation (place.panel, false);
    // Ends the analyser's thread while the panel it serves is still whole.
    curvePanel.setRunning (false);
    removeMouseListener (&outsideClickWatcher);
    removeKeyListener (keyListener.get());

    // An open slot menu draws with a look-and-feel that this window owns, so it must let go of it
    // before the members are destroyed.
    closeCallouts();
    // A modal component elsewhere, such as in another window of the host, is left alone.
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        if (isParentOf (modal))
            modal->exitModalState (0);
    // Unhooked before closeAll(), so that closing the dialogs can't call back for a reordering of
    // a window that is half taken down.
    dialogs.onBeforeShow = nullptr;
    dialogs.restoreZOrder = nullptr;
    dialogs.closeAll();
    // The preset commands hold plain pointers to the top bar's buttons and the call-out
    // look-and-feel, so they go while those members still exist.
    presetCommands.reset();

    for (auto* panel : panels())
        panel->controls().closeInlineEditors();
    // The component base class outlives the members, so it mustn't keep pointing at the
    // look-and-feel when that one is destroyed.
    setLookAndFeel (nullptr);
}

// The result isn't limited here; setZoom() brings it into the permitted range.
float QorHeftwerkAudioProcessorEditor::openingZoom() const
{
    // The session's own zoom first, then the user's choice, then 100 %.
    if (const auto session = audioProcessor.hostState().getEditorZoom())
        return *session;
    return loadUserZoom().value_or (1.0f);
}

//==============================================================================
/** The window's part in each panel: the top bar's buttons, the panels'
    actions, the mode and bypass shown beyond their switches. */
void QorHeftwerkAudioProcessorEditor::wirePanels()
{
    // Plain captures of `this` suffice below because the buttons belong to the window's own
    // panels. Callbacks handed to menus and preset commands take a SafePointer instead.
    auto& bar = topBar;
    bar.logo.onClick = [this] {
        toggleAboutPanel();
    };
    bar.button (face::slotA).onClick = [this] {
        selectSlot (Slot::A);
    };
    bar.button (face::slotB).onClick = [this] {
        selectSlot (Slot::B);
    };
    bar.button (face::slotA).onRightClick = [this] (const juce::MouseEvent&) {
        openSlotMenu (Slot::A);
    };
    bar.button (face::slotB).onRightClick = [this] (const juce::MouseEvent&) {
        openSlotMenu (Slot::B);
    };
    bar.button (face::previousPreset).onClick = [this] {
        stepPreset (-1);
    };
    bar.button (face::nextPreset).onClick = [this] {
        stepPreset (1);
    };
    bar.button (face::presetDisplay).onClick = [this] {
        togglePresetBrowser();
    };
    bar.button (face::more).onClick = [this] {
        if (closing)
            return;
        // By now the click has moved the toggle state, so this reads it. The key command in
        // handleCommandMessage() flips the state itself before doing the same.
        auto& more = topBar.button (face::more);
        more.setTextNow (more.getToggleState() ? "-" : "+");
        setMorePanelShown (more.getToggleState());
    };
    // Comparing with `bypassShown` keeps a repeated report of the same state from restarting the
    // fade. The stacking is restored in either case, since the veil may have come to the front.
    bar.onBypassShown = [this] (bool bypassed) {
        if (! opening && ! closing && bypassed != bypassShown)
            showBypassVeil (bypassed, true);
        restoreZOrder();
    };

    // The mode passed in is ignored: setModeBackgrounds() reads the parameter itself, so both ways
    // of calling it give the same picture.
    morePanel.onModeShown = [this] (int) {
        if (opening || closing)
            return;
        devPanel.showV3();
        setModeBackgrounds (true);
        restoreZOrder();
    };

    aboutPanel.manualButton.onClick = [] {
        juce::URL (manualUrl).launchInDefaultBrowser();
    };
    aboutPanel.websiteButton.onClick = [] {
        juce::URL (websiteUrl).launchInDefaultBrowser();
    };
    aboutPanel.zoomButton.onClick = [this] {
        showZoomMenu();
    };
    outputStrip.curveButton.onClick = [this] {
        // Going through setCurvePanelShown() also closes the panels that can't be open beside the
        // curve, and it writes the button's state back without a message.
        if (! closing)
            setCurvePanelShown (outputStrip.curveButton.getToggleState());
    };
}

/** The slots, panels and backgrounds as the parameters and the host state
    stand. */
void QorHeftwerkAudioProcessorEditor::showInitialState()
{
    updateSlotButtons();
    auto& more = topBar.button (face::more);
    more.setTextNow (morePanel.isVisible() ? "-" : "+");
    // Sets `bypassShown` as well, which gives onBypassShown a true value to compare with once the
    // window is open.
    showBypassVeil (isOn (Param::bypassOn), false);
    // The panel is opened to match a button that is already on; with the button off it stays
    // hidden as it was added.
    if (more.getToggleState())
        setMorePanelShown (true);
    setModeBackgrounds (false);
}

void QorHeftwerkAudioProcessorEditor::linkPresetCommands()
{
    // The hooks below can be called after the window is gone, for instance from a dialog's answer,
    // so they test this pointer, which turns null with the window.
    juce::Component::SafePointer<QorHeftwerkAudioProcessorEditor> self (this);
    heftwerk::PresetEditorLink link (face, audioProcessor, dialogs);
    link.prevPresetButton = &topBar.button (face::previousPreset);
    link.presetDisplay = &topBar.button (face::presetDisplay);
    link.nextPresetButton = &topBar.button (face::nextPreset);
    link.presetFlashOverlay = &topBar.presetFlash;
    link.calloutLookAndFeel = calloutLookAndFeel.get();
    // The same test as in onBypassShown: whichever of the two reports a change first starts the
    // fade, and the other finds nothing left to do.
    link.showBypassVeil = [self] (bool on) {
        if (self != nullptr && on != self->bypassShown)
            self->showBypassVeil (on, true);
    };
    link.refreshModeViews = [self] {
        if (self != nullptr)
            self->refreshModeViews();
    };
    link.restoreZOrder = [self] {
        if (self != nullptr)
            self->restoreZOrder();
    };
    link.closeStateMenu = [self] {
        if (self != nullptr)
            self->closeCallouts();
    };
    // A window that no longer exists counts as closing, so one question covers both cases for the
    // preset commands.
    link.isClosing = [self] {
        return self == nullptr || self->closing;
    };
    // The link is moved from here on; entries added to it later would not reach the commands.
    presetCommands = std::make_unique<heftwerk::PresetCommands> (std::move (link));
    onPresetDisplayClicked = [self] {
        if (self != nullptr)
            self->presetCommands->togglePresetBrowser();
    };
    onPresetStep = [self] (int delta) {
        if (self != nullptr)
            self->presetCommands->stepPreset (delta);
    };
    // Call-outs and the preset browser are closed before a dialog appears, so they don't compete
    // with it for the front or the keys.
    dialogs.onBeforeShow = [self] {
        if (self != nullptr)
        {
            self->closeCallouts();
            self->presetCommands->closePresetBrowser();
        }
    };
    dialogs.restoreZOrder = [self] {
        if (self != nullptr)
            self->restoreZOrder();
    };
}

//==============================================================================
std::vector<heftwerk::FacePanel*> QorHeftwerkAudioProcessorEditor::panels()
{
    // This order is also Tab's order from panel to panel, since readingOrder() strings the panels'
    // own lists together. Moving an entry moves its controls in the keyboard walk.
    return { &topBar, &aboutPanel, &morePanel, &devPanel, &curvePanel, &flavourKnobs, &outputStrip };
}

// restoreZOrder() raises the visible panels in this order, so of two that overlap the later entry
// ends up on top: the about panel over the More panel, for example.
std::array<QorHeftwerkAudioProcessorEditor::InfoPanelPlace, 4> QorHeftwerkAudioProcessorEditor::infoPanels()
{
    return { { { &morePanel, face::morePanelBox },
               { &devPanel, face::devPanelBox },
               { &aboutPanel, face::aboutPanelBox },
               { &curvePanel, face::curvePanelBox } } };
}

std::vector<juce::Component*> QorHeftwerkAudioProcessorEditor::readingOrder()
{
    std::vector<juce::Component*> order;
    for (auto* panel : panels())
        for (auto* c : panel->controls().readingOrder())
            order.push_back (c);
    return order;
}

juce::RangedAudioParameter* QorHeftwerkAudioProcessorEditor::parameter (Param p) const
{
    // Null for an id that isn't in the tree, which is why the callers test the result before use.
    return parameters.getParameter (idOf (p));
}

// A missing parameter reads as off. The value compared is the normalised one, where an on/off
// parameter stands at 0 or 1.
bool QorHeftwerkAudioProcessorEditor::isOn (Param p) const
{
    auto* param = parameter (p);
    return param != nullptr && param->getValue() > 0.5f;
}

// A choice parameter gives its index directly; another kind is converted from its normalised
// value, so with a range of 0 to 2 a value of 0.5 becomes 1. The limit to 0 to 2 matches the three
// steps of cycleMode(), and a missing parameter counts as 0.
int QorHeftwerkAudioProcessorEditor::choiceIndex (Param p) const
{
    auto* param = parameter (p);
    if (param == nullptr)
        return 0;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        return juce::jlimit (0, 2, choice->getIndex());
    return juce::jlimit (0, 2, juce::roundToInt (param->convertFrom0to1 (param->getValue())));
}

void QorHeftwerkAudioProcessorEditor::cycleMode()
{
    auto* param = parameter (Param::cleanMode);
    if (param == nullptr)
        return;
    // Wraps after the third mode: from 2 it goes (2 + 1) % 3 = 0.
    const int next = (choiceIndex (Param::cleanMode) + 1) % 3;
    // The gesture makes the host see one complete edit, for undo and automation. The picture isn't
    // touched here; it follows when the More panel reports the mode.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 ((float) next));
    param->endChangeGesture();
}

// Writes the parameter and leaves the veil alone; the top bar's report of the new state brings it
// in.
void QorHeftwerkAudioProcessorEditor::toggleBypass()
{
    auto* p = parameter (Param::bypassOn);
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
    p->endChangeGesture();
}

QorHeftwerkAudioProcessorEditor::BarButton& QorHeftwerkAudioProcessorEditor::slotButton (Slot s)
{
    return topBar.button (s == Slot::A ? face::slotA : face::slotB);
}

void QorHeftwerkAudioProcessorEditor::updateSlotButtons()
{
    // Read from the host state each time instead of being remembered, so the two buttons can't
    // both be lit, also after a restore.
    const bool a = audioProcessor.hostState().isStateA();
    slotButton (Slot::A).setSelected (a);
    slotButton (Slot::B).setSelected (! a);
}

void QorHeftwerkAudioProcessorEditor::setModeBackgrounds (bool animate)
{
    // Mode 1 shows the heftier picture, mode 2 the clean one, and mode 0 neither, which leaves the
    // base visible.
    const int m = choiceIndex (Param::cleanMode);
    if (animate)
    {
        heftierBackground.fadeTo (m == 1);
        cleanBackground.fadeTo (m == 2);
    }
    else
    {
        heftierBackground.setAlpha (m == 1 ? 1.0f : 0.0f);
        cleanBackground.setAlpha (m == 2 ? 1.0f : 0.0f);
    }
    // The last one sent back lies lowest, so the order from the bottom is base, heftier, clean.
    // Reversing these calls would let the base hide the mode pictures.
    cleanBackground.toBack();
    heftierBackground.toBack();
    background.toBack();
}

void QorHeftwerkAudioProcessorEditor::showBypassVeil (bool bypassed, bool animate)
{
    // Noted at once, before the fade has run, so a second report during the fade already compares
    // with the new state.
    bypassShown = bypassed;
    if (animate)
    {
        if (bypassed)
        {
            // This also lifts the veil over panels and top bar; restoreZOrder() puts those back
            // above it.
            bypassOverlay.toFront (false);
            bypassOverlay.fadeIn (bypassVeilAlpha);
        }
        else
        {
            bypassOverlay.fadeOutAndHide();
        }
        return;
    }
    // A fade still running on the overlay's timer would overwrite the alpha set next.
    bypassOverlay.stopTimer();
    bypassOverlay.setAlpha (bypassed ? bypassVeilAlpha : 0.0f);
    bypassOverlay.setVisible (bypassed);
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::refreshPresetDisplay()
{
    // Called from many places, including times when the commands don't exist yet or the window is
    // closing; then there is nothing to show.
    if (presetCommands != nullptr && ! closing)
        presetCommands->refreshPresetDisplay();
}

void QorHeftwerkAudioProcessorEditor::refreshModeViews()
{
    // The switches follow their parameters by themselves; what a load
    // changed on another thread shows now.
    for (auto* panel : panels())
        panel->controls().applyPending();
    devPanel.showV3();
    setModeBackgrounds (true);
}

void QorHeftwerkAudioProcessorEditor::stepPreset (int delta)
{
    // Empty until linkPresetCommands() has run, hence the test.
    if (onPresetStep)
        onPresetStep (delta);
}

void QorHeftwerkAudioProcessorEditor::togglePresetBrowser()
{
    if (closing)
        return;
    if (onPresetDisplayClicked)
        onPresetDisplayClicked();
}

void QorHeftwerkAudioProcessorEditor::closeCallouts()
{
    if (auto* b = slotMenuBox.getComponent())
    {
        // The fade-in from openSlotMenu() runs on the desktop's animator, so it has to be
        // cancelled there and not on the window's own.
        juce::Desktop::getInstance().getAnimator().cancelAnimation (b, false);
        // The listener comes off before dismiss(), which hides the box and would otherwise call
        // componentVisibilityChanged().
        b->removeComponentListener (this);
        // The box deletes itself some time after being dismissed, possibly after this window is
        // gone, so it gives back the borrowed look-and-feel now.
        b->setLookAndFeel (nullptr);
        b->dismiss();
    }
    // Cleared without waiting for the deletion, so areShortcutsBlocked() lets the keys through
    // again straight away.
    slotMenuBox = nullptr;
}

void QorHeftwerkAudioProcessorEditor::selectSlot (Slot s)
{
    // The switch comes first: the two refreshes read the host state and would show the old slot
    // otherwise.
    audioProcessor.hostState().switchToSlot (s);
    updateSlotButtons();
    refreshPresetDisplay();
}

void QorHeftwerkAudioProcessorEditor::copyLiveSlotToOther()
{
    auto& state = audioProcessor.hostState();
    const auto from = state.liveSlot();
    // With A live the copy goes to B, and with B live to A; the slot being heard is the source in
    // both cases.
    const auto to = from == Slot::A ? Slot::B : Slot::A;
    if (state.copySlot (from, to))
    {
        refreshPresetDisplay();
        repaint();
    }
    flashButton (slotButton (to), 0.4f, 2);
}

void QorHeftwerkAudioProcessorEditor::focusGained (FocusChangeType)
{
    // The window takes the focus for itself when it is activated; while a
    // dialog is open the keys belong to the dialog.
    if (! closing)
        dialogs.keepFocusInTopmost();
}

bool QorHeftwerkAudioProcessorEditor::areShortcutsBlocked() const
{
    // A dialog, the preset browser or a slot menu being open is enough; handleCommandMessage()
    // then drops the window's commands.
    return dialogs.getOpenDialogCount() > 0 || (presetCommands != nullptr && presetCommands->isBrowserOpen())
        || slotMenuBox != nullptr;
}

// Makes the one exception to the block: the key that opened the browser can close it again,
// provided nothing else is open.
bool QorHeftwerkAudioProcessorEditor::isOnlyThePresetBrowserOpen() const
{
    return presetCommands != nullptr && presetCommands->isBrowserOpen() && dialogs.getOpenDialogCount() == 0 && slotMenuBox == nullptr;
}

void QorHeftwerkAudioProcessorEditor::handleCommandMessage (int commandId)
{
    if (closing)
        return;
    // The block covers the ids from the More command to the curve command as one range. A new
    // shortcut has to get a value within it, and the order of these two ends must be kept, or it
    // would work behind an open dialog.
    if (commandId >= toggleMorePanelCommand && commandId <= toggleCurvePanelCommand && areShortcutsBlocked()
        && ! (commandId == presetBrowserCommand && isOnlyThePresetBrowserOpen()))
        return;
    switch (commandId)
    {
        case toggleMorePanelCommand:
        {
            auto& more = topBar.button (face::more);
            // Flipped without a message: a click message would run the button's onClick as well,
            // and that would open or close the panel a second time.
            more.setToggleState (! more.getToggleState(), juce::dontSendNotification);
            const bool on = more.getToggleState();
            more.setTextNow (on ? "-" : "+");
            setMorePanelShown (on);
            break;
        }
        case toggleSlotCommand:
            selectSlot (audioProcessor.hostState().isStateA() ? Slot::B : Slot::A);
            break;
        case toggleBypassCommand:
            toggleBypass();
            break;
        case copySlotCommand:
            copyLiveSlotToOther();
            break;
        case presetBrowserCommand:
            togglePresetBrowser();
            break;
        case nextPresetCommand:
            stepPreset (1);
            break;
        case previousPresetCommand:
            stepPreset (-1);
            break;
        case cycleModeCommand:
            cycleMode();
            break;
        case toggleDevPanelCommand:
            toggleDevPanel();
            break;
        case toggleCurvePanelCommand:
            setCurvePanelShown (! curvePanel.isVisible());
            break;
        default:
            // Ids that aren't the window's own are left to the base class.
            juce::AudioProcessorEditor::handleCommandMessage (commandId);
            break;
    }
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (closing || source != &audioProcessor)
        return;
    // The processor tells of a new latency this way too.
    showLatency();
    // A session the host restores brings its own zoom.
    if (const auto session = audioProcessor.hostState().getEditorZoom(); session.has_value() && std::abs (*session - zoom) > 0.001f)
        setZoom (*session);
    // The message says that something changed but not what. An unchanged generation means that the
    // slots and presets are as shown, so the rest is skipped.
    const auto generation = audioProcessor.hostState().getStateGeneration();
    if (generation == lastStateGeneration)
        return;
    lastStateGeneration = generation;
    aboutPanel.showShortcuts(); // a host restore brings its own setting
    updateSlotButtons();
    refreshPresetDisplay();
    restoreZOrder();
    repaint();
}

void QorHeftwerkAudioProcessorEditor::showLatency()
{
    const int latency = audioProcessor.getLatencySamples();
    // Change messages come for other reasons too; comparing avoids setting the same text again.
    if (latency == shownLatency)
        return;
    shownLatency = latency;
    morePanel.showLatency (latency);
}

void QorHeftwerkAudioProcessorEditor::componentVisibilityChanged (juce::Component& c)
{
    // A box dismissed by a click elsewhere hides before it is deleted. The window stops listening
    // at that point, and `slotMenuBox` turns null by itself with the deletion.
    if (! closing && ! c.isVisible() && &c == slotMenuBox.getComponent())
        c.removeComponentListener (this);
}

void QorHeftwerkAudioProcessorEditor::componentBeingDeleted (juce::Component& c)
{
    // Compared by address alone, since the component is already being taken apart.
    if (&c == slotMenuBox.getComponent())
        slotMenuBox = nullptr;
}

void QorHeftwerkAudioProcessorEditor::watchClosely()
{
    idleTicks = 0;
    // startTimer() begins its interval afresh, so it is called just for a change of pace and not
    // at each sign of activity.
    if (getTimerInterval() != watchMs)
        startTimer (watchMs);
}

/** The watch: values the host's automation set on other threads reach the
    controls here, and the latency the host was told from another thread.
    While nothing comes it slows down; the developer panel's read-outs keep
    it at its quick pace while they show. */
void QorHeftwerkAudioProcessorEditor::timerCallback()
{
    if (closing)
        return;
    // At rest the meter leaves looking for new audio to this watch.
    outputStrip.meter.lookForAudio();
    bool changed = false;
    // applyPending() stands on the left so that it runs for each panel; written the other way
    // round, the first change found would make the `||` skip the remaining panels.
    for (auto* panel : panels())
        changed = panel->controls().applyPending() || changed;
    const bool readouts = devPanel.isVisible();
    // The counter moves just while the panel shows, because the `&&` stops before it otherwise.
    // With 5 ticks per refresh the read-outs renew at counts 5, 10, 15 and so on.
    if (readouts && ++devTicks % devReadoutTicks == 0)
        devPanel.refreshReadouts();

    // A change or visible read-outs reset the idle count. After enough empty ticks the timer is
    // slowed once; the test of the interval keeps it from being restarted at each later tick.
    if (changed || readouts)
        watchClosely();
    else if (++idleTicks >= ticksBeforeRest && getTimerInterval() != restingWatchMs)
        startTimer (restingWatchMs);
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::paint (juce::Graphics&)
{
    // The face covers the window; its background draws the picture.
}

// For sizes set by the program as well as the menu. `settingZoom` is true until the end of the
// function, so resized() doesn't take the change for a drag of the corner and starts no save; the
// session still remembers the zoom once the window is open.
void QorHeftwerkAudioProcessorEditor::setZoom (float newZoom)
{
    const auto z = juce::jlimit (face::minimumZoom, face::maximumZoom, newZoom);
    const juce::ScopedValueSetter<bool> programmatic (settingZoom, true);
    setSize (juce::roundToInt (face::width * z), juce::roundToInt (face::height * z));
    resized(); // also when the size stays and only the zoom's rounding moved
}

// A pick from the menu is final, so it is saved without delay, and a save still pending from an
// earlier drag is dropped as it would write the same value again.
void QorHeftwerkAudioProcessorEditor::chooseZoom (float newZoom)
{
    setZoom (newZoom);
    userZoomSaver.stopTimer();
    saveUserZoom();
}

void QorHeftwerkAudioProcessorEditor::resized()
{
    // One scale for both directions: a host that sizes the window off the
    // face's ratio gets the face at the size that fits.
    const float z = juce::jlimit (face::minimumZoom, face::maximumZoom,
                                  juce::jmin ((float) getWidth() / (float) face::width, (float) getHeight() / (float) face::height));
    // With a window 1.5 times the face's width but 1.2 times its height, the smaller factor 1.2 is
    // taken: the whole face stays visible and some width is left over.
    face.setTransform (juce::AffineTransform::scale (z));
    // Differences up to 0.0001 are rounding and don't count as a new zoom. `opening` lets the
    // first call through even when the zoom equals the starting value, since the label still has
    // to be set.
    if (std::abs (z - zoom) > 0.0001f || opening)
    {
        zoom = z;
        aboutPanel.showZoom (z);
        // The session remembers a zoom once it was changed in it.
        if (! opening)
            audioProcessor.hostState().setEditorZoom (z);
        // A drag of the corner saves the user's choice once it rests.
        if (! opening && ! closing && ! settingZoom)
            userZoomSaver.startTimer (300);
    }
}

juce::PopupMenu QorHeftwerkAudioProcessorEditor::zoomMenu()
{
    juce::PopupMenu menu;
    // The menu stays open after this function has returned, so its items must cope with the window
    // having closed meanwhile.
    juce::Component::SafePointer<QorHeftwerkAudioProcessorEditor> self (this);
    // The tick compares whole percents: a dragged zoom of 1.253 counts as 125 and ticks that entry
    // if there is one, while 1.237 becomes 124 and may tick none.
    for (const int percent : face::zoomPercents)
        menu.addItem (juce::String (percent) + " %", true, juce::roundToInt (zoom * 100.0f) == percent, [self, percent] {
            if (self != nullptr && ! self->closing)
                self->chooseZoom ((float) percent / 100.0f);
        });
    return menu;
}

void QorHeftwerkAudioProcessorEditor::showZoomMenu()
{
    if (closing)
        return;
    zoomMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&aboutPanel.zoomButton));
}

void QorHeftwerkAudioProcessorEditor::saveUserZoom()
{
    // Through a temporary file that then replaces the old one.
    juce::PropertiesFile settings (userSettingsFile(), userSettingsOptions());
    // Three decimals, so 1.23456 is stored as 1.235. The value is the one resized() last settled
    // on, after limiting and fitting, not the one asked for.
    settings.setValue ("zoom", juce::String (zoom, 3));
    settings.saveIfNeeded();
}

//==============================================================================
namespace
{
/** Shown all the way up to the editor (unlike isShowing(), without asking for
    a window, so that the order is the same on and off screen). */
bool shownIn (const juce::Component& c, const juce::Component& editor)
{
    // Climbs from the component to the editor and stops there, so the editor's own visibility
    // isn't asked. One hidden parent on the way is enough for a no.
    for (auto* p = &c; p != nullptr && p != &editor; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}

/** Tab's walk through the editor's controls; inside a dialog the dialog's
    own traverser walks. */
class FaceTraverser final : public juce::ComponentTraverser
{
public:
    explicit FaceTraverser (QorHeftwerkAudioProcessorEditor& e) : editor (e) {}

    // A click on a panel or the canvas focuses no control.
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    // Unlike moveFocus(), these steps don't wrap: past either end they give null.
    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return editor.focusOrder(); }

private:
    juce::Component* step (juce::Component* current, int direction)
    {
        // Worked out anew at each step, since opening a panel or disabling a control changes which
        // controls can be reached.
        const auto order = editor.focusOrder();
        const auto it = std::find (order.begin(), order.end(), current);
        // A component outside the list, such as a text field inside a control, has no neighbour
        // here.
        if (it == order.end())
            return nullptr;
        const auto index = (int) std::distance (order.begin(), it) + direction;
        return index >= 0 && index < (int) order.size() ? order[(size_t) index] : nullptr;
    }

    QorHeftwerkAudioProcessorEditor& editor;
};
} // namespace

// Takes the reading order and leaves out what can't be used now: controls that want no focus, are
// disabled, are hidden somewhere up the tree or lie under an open panel.
std::vector<juce::Component*> QorHeftwerkAudioProcessorEditor::focusOrder()
{
    std::vector<juce::Component*> order;
    const auto covers = infoPanels();
    for (auto* c : readingOrder())
    {
        if (! c->getWantsKeyboardFocus() || ! c->isEnabled() || ! shownIn (*c, *this))
            continue;
        // A control of the canvas under an open panel is out of reach.
        const auto covered = [&] {
            // Controls sitting elsewhere, as in the info panels, are never counted as covered, or
            // a panel would shut out its own controls.
            if (c->getParentComponent() != &topBar && c->getParentComponent() != &flavourKnobs
                && c->getParentComponent() != &outputStrip)
                return false;
            // The rectangles are compared without conversion: the panel's in the face's
            // coordinates, the control's in its parent's. This relies on those three parents
            // starting at the face's origin.
            for (const auto& place : covers)
                if (place.panel->isVisible() && place.panel->getBounds().intersects (c->getBounds()))
                    return true;
            return false;
        };
        if (! covered())
            order.push_back (c);
    }
    return order;
}

void QorHeftwerkAudioProcessorEditor::moveFocus (bool forwards)
{
    const auto order = focusOrder();
    if (order.empty())
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto n = (int) order.size();
    int index = -1;
    // A control also counts as focused when the focus is in one of its children, such as the text
    // field of an open value editor; the walk then goes on from that control.
    for (int i = 0; i < n && focused != nullptr; ++i)
        if (order[(size_t) i] == focused || order[(size_t) i]->isParentOf (focused))
            index = i;
    // Going back is adding n - 1 before the modulo, which avoids a negative index: with 5
    // controls, from 0 back gives (0 + 4) % 5 = 4 and from 4 on gives 0. With nothing focused, Tab
    // starts at the first and Shift+Tab at the last.
    const int next = index < 0 ? (forwards ? 0 : n - 1) : (index + (forwards ? 1 : n - 1)) % n;
    order[(size_t) next]->grabKeyboardFocus();
}

std::unique_ptr<juce::ComponentTraverser> QorHeftwerkAudioProcessorEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<FaceTraverser> (*this);
}

bool QorHeftwerkAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (closing)
        return false;
    const auto mods = key.getModifiers();
    // Tab with Ctrl, Alt or Cmd isn't taken, which leaves those combinations to the system and the
    // host.
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! mods.isCommandDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        // Behind a dialog the keys belong to the dialog.
        if (dialogs.getOpenDialogCount() > 0)
            dialogs.keepFocusInTopmost();
        else
            moveFocus (! mods.isShiftDown());
        // Reported as used even when no control could take the focus, so the key doesn't travel
        // on.
        return true;
    }
    // Escape on a control hands the focus back to the window: the ring goes
    // and the arrows are shortcuts again.
    if (key.isKeyCode (juce::KeyPress::escapeKey) && dialogs.getOpenDialogCount() == 0)
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && focused != this && isParentOf (focused))
        {
            grabKeyboardFocus();
            return true;
        }
    return false;
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::showPanel (juce::Component& panel)
{
    panel.toFront (false);
    // Starting from transparent, so that the framework's fade has something to do.
    panel.setAlpha (0.0f);
    // Made visible after the alpha is 0, so the panel can't flash up at full strength before the
    // fade.
    panel.setVisible (true);
    animator.fadeIn (&panel, panelFadeMs);
}

void QorHeftwerkAudioProcessorEditor::hidePanel (juce::Component& panel)
{
    if (! panel.isVisible())
        return;
    // The framework fades a snapshot of the panel, which can be taken just while it is on the
    // screen. The panel itself is hidden at once, so isVisible() answers no from here on although
    // the fade still runs.
    if (panel.isShowing())
        animator.fadeOut (&panel, panelFadeMs);
    panel.setVisible (false);
}

void QorHeftwerkAudioProcessorEditor::setMorePanelShown (bool shown)
{
    if (shown)
    {
        // The More, developer and curve panels exclude each other, so opening one closes the other
        // two. The button isn't touched here; the callers set its state and sign.
        hidePanel (devPanel);
        setCurvePanelShown (false);
        showPanel (morePanel);
    }
    else
    {
        hidePanel (morePanel);
    }
    restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::closeMorePanel()
{
    // Does nothing for a closed panel, so the functions that open another panel can call it
    // without asking first.
    if (! morePanel.isVisible())
        return;
    hidePanel (morePanel);
    auto& more = topBar.button (face::more);
    // Set without a message, since a click message would come back through the button's onClick.
    more.setToggleState (false, juce::dontSendNotification);
    more.setTextNow ("+");
}

void QorHeftwerkAudioProcessorEditor::setCurvePanelShown (bool shown)
{
    // Comes before the early return, so the button agrees with the panel even when there is
    // nothing to open or close, and also when the change came from a key.
    outputStrip.curveButton.setToggleState (shown, juce::dontSendNotification);
    if (shown == curvePanel.isVisible())
        return;
    if (shown)
    {
        closeMorePanel();
        hidePanel (devPanel);
        // Running before the fade-in begins, so the panel has live data from the moment it
        // appears.
        curvePanel.setRunning (true);
        showPanel (curvePanel);
    }
    else
    {
        // The fade takes its picture now; the analyser's thread ends after it.
        hidePanel (curvePanel);
        curvePanel.setRunning (false);
    }
    restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::toggleDevPanel()
{
    if (devPanel.isVisible())
    {
        hidePanel (devPanel);
    }
    else
    {
        closeMorePanel();
        setCurvePanelShown (false);
        // Both read-outs are brought up to date before the fade, so the panel doesn't appear with
        // old values.
        devPanel.showV3();
        devPanel.toFront (false);
        devPanel.setAlpha (0.0f);
        devPanel.setVisible (true);
        devPanel.refreshReadouts();
        // At the resting pace the first refresh would be long in coming; from the next tick on,
        // the visible panel holds the quick pace by itself.
        watchClosely();
        animator.fadeIn (&devPanel, panelFadeMs);
    }
    restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::toggleAboutPanel()
{
    if (closing)
        return;
    if (! aboutPanel.isVisible())
        showPanel (aboutPanel);
    else
        hidePanel (aboutPanel);
    restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::OutsideClickWatcher::mouseDown (const juce::MouseEvent& e)
{
    auto& ed = editor;
    // While a dialog is open, clicks neither move the focus nor close the about panel.
    if (ed.closing || ed.dialogs.getOpenDialogCount() > 0)
        return;
    auto* target = e.eventComponent;
    // Controls take the focus from Tab only: a click elsewhere takes it from
    // the control that has it (and its ring goes), as it closes a knob's
    // value editor.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && focused != &ed && ed.isParentOf (focused) && focused != target && ! focused->isParentOf (target))
        ed.grabKeyboardFocus();
    if (! ed.aboutPanel.isVisible())
        return;
    // The logo is spared because its own click toggles the panel: closing it here at the press
    // would make the click that follows open it again.
    if (target == &ed.aboutPanel || ed.aboutPanel.isParentOf (target) || target == &ed.topBar.logo)
        return;
    ed.hidePanel (ed.aboutPanel);
    ed.restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::restoreZOrder()
{
    // Works from the bottom up: each raise goes over the one before, so the order of the lines is
    // the order of the layers. The `false` in the raises keeps the keyboard focus where it is.
    cleanBackground.toBack();
    heftierBackground.toBack();
    background.toBack();
    if (bypassOverlay.getParentComponent() == &face)
        bypassOverlay.toFront (false);
    for (const auto& place : infoPanels())
        if (place.panel->isVisible())
            place.panel->toFront (false);
    // The bar stays above veil and panels, so bypass and the panel buttons remain within reach.
    topBar.toFront (false);
    if (buttonFlashOverlay.getParentComponent() == &face)
        buttonFlashOverlay.toFront (false);
    // Either pointer can be null, and a box placed outside the face isn't part of this order.
    juce::Component* boxes[] = { slotMenuBox.getComponent(),
                                 presetCommands != nullptr ? presetCommands->getCalloutBox() : nullptr };
    for (auto* b : boxes)
        if (b != nullptr && b->getParentComponent() == &face)
            b->toFront (false);
    if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && modal->getParentComponent() == &face)
        modal->toFront (false);
    // Comes last, so an open dialog ends above everything raised before it.
    dialogs.raiseTopmost();
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::flashButton (BarButton& b, float peak, int count)
{
    // There is one overlay for all buttons. It moves into the button's own parent, so the button's
    // bounds can be used as they are; a flash still running on another button ends there.
    if (auto* previous = buttonFlashOverlay.getParentComponent())
        previous->removeChildComponent (&buttonFlashOverlay);
    if (auto* parent = b.getParentComponent())
        parent->addChildComponent (buttonFlashOverlay);
    buttonFlashOverlay.setBounds (b.getBounds());
    buttonFlashOverlay.setCornerRadius (b.cornerRadius);
    // The overlay takes over the button's corners too, or the flash would stick out beyond a
    // rounded edge.
    buttonFlashOverlay.setRoundedCorners (b.roundTopLeft, b.roundTopRight, b.roundBottomLeft, b.roundBottomRight);
    buttonFlashOverlay.setOverlayColour (juce::Colours::white);
    buttonFlashOverlay.flash (60, 260, peak, count);
    restoreZOrder();
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::openSlotMenu (Slot slot)
{
    if (closing)
        return;
    // Closes a menu still open for the other slot, since `slotMenuBox` can follow just one box.
    closeCallouts();

    auto& state = audioProcessor.hostState();
    // Asked once, when the menu opens; the paste action tests the result of the paste itself.
    const bool pasteEnabled = state.clipboardHoldsState();
    const auto other = slot == Slot::A ? Slot::B : Slot::A;
    juce::Component::SafePointer<QorHeftwerkAudioProcessorEditor> self (this);

    // The menu gets these by position: copy to the other slot, copy to the clipboard, paste,
    // reset. Each tests the window again, as it runs long after this function has returned, and
    // flashes the slot it acted on when it succeeded.
    std::array<std::function<void()>, 4> actions {
        [self, slot, other] {
            if (self == nullptr || self->closing)
                return;
            if (self->audioProcessor.hostState().copySlot (slot, other))
            {
                self->updateSlotButtons();
                self->refreshPresetDisplay();
                self->flashButton (self->slotButton (other), 0.4f, 2);
            }
        },
        [self, slot] {
            if (self != nullptr && ! self->closing && self->audioProcessor.hostState().copyStateToClipboard (slot))
                self->flashButton (self->slotButton (slot), 0.4f, 2);
        },
        [self, slot] {
            if (self != nullptr && ! self->closing && self->audioProcessor.hostState().pasteStateFromClipboard (slot))
            {
                self->refreshPresetDisplay();
                self->flashButton (self->slotButton (slot), 0.35f, 1);
            }
        },
        [self, slot] {
            if (self == nullptr || self->closing || ! self->audioProcessor.hostState().resetSlotToDefaults (slot))
                return;
            // The preset display describes the live slot, so a reset of the other one leaves it as
            // it is.
            if (slot == self->audioProcessor.hostState().liveSlot())
                self->refreshPresetDisplay();
            self->restoreZOrder();
            self->repaint();
            self->flashButton (self->slotButton (slot), 0.3f, 1);
        },
    };
    // Looks the box up when it is called, since the box is created further down, after the menu
    // that needs this function.
    auto dismiss = [self] {
        if (self != nullptr)
            if (auto* box = self->slotMenuBox.getComponent())
                box->dismiss();
    };

    auto menu = std::make_unique<heftwerk::QorStateMenu> (slot == Slot::A ? "Copy A to B" : "Copy B to A", pasteEnabled,
                                                          std::move (actions), std::move (dismiss));
    // The button's place is converted from the bar's coordinates to the face's, then moved up by
    // 12. With the face as parent the menu is scaled along with the zoom. The box owns its content
    // and deletes itself when dismissed.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (menu), face.getLocalArea (&topBar, slotButton (slot).getBounds()).translated (0, -12),
                                                        &face);
    box.setLookAndFeel (calloutLookAndFeel.get());
    box.setArrowSize (0.0f);
    box.addComponentListener (this);
    // From here on the shortcuts are blocked, and closeCallouts() can find the box.
    slotMenuBox = &box;
    box.setAlpha (0.0f);
    juce::Desktop::getInstance().getAnimator().fadeIn (&box, panelFadeMs);
    // Puts the new box into its layer above panels and bar, with a dialog still going over it.
    restoreZOrder();
}
