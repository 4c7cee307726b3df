#include "editor/PluginEditor.h"

#include "editor/StateMenu.h"

using heftwerk::idOf;
using heftwerk::Param;
namespace face = heftwerk::face;

void heftwerk::installEditor() noexcept
{
    QorHeftwerkAudioProcessor::setEditorFactory ([] (QorHeftwerkAudioProcessor& processor) -> juce::AudioProcessorEditor* {
        return new QorHeftwerkAudioProcessorEditor (processor);
    });
}

namespace
{
using Place = face::Place;
using Picture = face::KnobPicture;

/** The editor's timer: switch changes from other threads and dirty marks show
    within one tick; the developer readouts refresh every few ticks. */
constexpr int timerIntervalMs = 40;
constexpr int devReadoutTicks = 5;

/** The parameters whose changes the editor shows beyond its attachments. */
constexpr Param echoedParameters[] = { Param::bypassOn, Param::cleanMode, Param::clipMode, Param::clarityOn,
                                       Param::autoGainOn };

/** A knob's keyboard steps (Shift+arrow, arrow, Page Up/Down) in its units;
    the filter knobs' arrow and page steps are in octaves. */
struct KeySteps
{
    double fine, coarse, page;
};
constexpr KeySteps mixSteps { 0.1, 1.0, 10.0 };
constexpr KeySteps gainSteps { 0.1, 1.0, 6.0 };
constexpr KeySteps toneSteps { 0.1, 0.5, 3.0 };
constexpr KeySteps filterSteps { 1.0, 1.0 / 12.0, 1.0 };
constexpr KeySteps globalMixSteps { 1.0, 5.0, 25.0 };
constexpr KeySteps v3AmountSteps { 0.01, 0.1, 1.0 };

/** A knob bound to a parameter: its picture, the height of its value text,
    whether that text is a whole number, what follows it, whether an
    alt-double-click returns it to the parameter's default, the unit a screen
    reader says after the value, and its keyboard steps. */
struct KnobRow
{
    Place place;
    Param param;
    Picture picture;
    float textHeight;
    bool integerText;
    const char* suffix;
    bool altClickDefault;
    const char* unit;
    KeySteps steps;
};

const KnobRow knobRows[] = {
    { Place::fetKnob, Param::fetMix, face::flavourKnobs[0].picture, 26.0f, false, "", false, "%", mixSteps },
    { Place::tubeKnob, Param::tubeMix, face::flavourKnobs[1].picture, 26.0f, false, "", false, "%", mixSteps },
    { Place::tapeKnob, Param::tapeMix, face::flavourKnobs[2].picture, 26.0f, false, "", false, "%", mixSteps },
    { Place::punchKnob, Param::punchMix, face::flavourKnobs[3].picture, 26.0f, false, "", false, "%", mixSteps },
    { Place::heftKnob, Param::heftMix, face::flavourKnobs[4].picture, 26.0f, false, "", false, "%", mixSteps },
    { Place::warmthKnob, Param::warmthMix, face::flavourKnobs[5].picture, 26.0f, false, "", false, "%", mixSteps },
    { Place::inputGainKnob, Param::inputGain, face::smallKnobs[0].picture, 14.0f, false, "", false, "dB", gainSteps },
    { Place::lowCutKnob, Param::lowCutFreq, face::smallKnobs[1].picture, 14.0f, true, "", false, "Hz", filterSteps },
    { Place::depthKnob, Param::depthGain, face::smallKnobs[2].picture, 14.0f, false, "", false, "dB", gainSteps },
    { Place::toneKnob, Param::toneTilt, face::smallKnobs[3].picture, 14.0f, false, "", false, "dB", toneSteps },
    { Place::highCutKnob, Param::highCutFreq, face::smallKnobs[4].picture, 14.0f, true, "", false, "Hz", filterSteps },
    { Place::outputGainKnob, Param::outputGain, face::smallKnobs[5].picture, 14.0f, false, "", false, "dB", gainSteps },
    { Place::outputHpfKnob, Param::outputHpf, Picture::white, 16.0f, true, "", true, "Hz", filterSteps },
    { Place::mixKnob, Param::globalMix, Picture::white, 16.0f, true, "%", true, "", globalMixSteps },
    { Place::outputLpfKnob, Param::outputLpf, Picture::white, 16.0f, true, "", true, "Hz", filterSteps },
};

void setKeySteps (heftwerk::InteractiveSlider& knob, const KeySteps& steps)
{
    knob.fineStep = steps.fine;
    knob.coarseStep = steps.coarse;
    knob.pageStep = steps.page;
}

/** The developer panel's knob sets the processor's V3 amount, not a parameter. */
constexpr float v3AmountMaximum = 5.0f;

/** A panel's button: its name, the text it starts with, and whether it
    switches on and off by itself. */
struct PanelButtonRow
{
    Place place;
    const char* name;
    const char* text;
    bool toggles;
};

const PanelButtonRow panelButtonRows[] = {
    { Place::clipButton, "clip", "SAFE", false },
    { Place::modeButton, "mode", "CLEAN", false },
    { Place::toneModeButton, "toneMode", "TILT", true },
    { Place::autoGainButton, "autoGain", "AUTO GAIN", true },
    { Place::hqButton, "hq", "HQ 1x", false },
    { Place::v3Button, "v3", "V3 OFF", false },
    { Place::manualButton, "manual", "MANUAL", false },
    { Place::websiteButton, "website", "WEBSITE", false },
    { Place::shortcutsButton, "shortcuts", "SHORTCUTS", false },
};

/** The names under the panels' knobs. */
const std::pair<Place, const char*> knobNameRows[] = {
    { Place::outputHpfLabel, "hpf" },
    { Place::mixLabel, "mix" },
    { Place::outputLpfLabel, "lpf" },
    { Place::v3AmountLabel, "v3 amt" },
};

juce::Font panelFont() { return heftwerk::fontMontserratMedium (15.0f); }

/** Value text on the white picture is dark, on every other picture light. */
juce::Colour valueTextColour (Picture picture)
{
    return picture == Picture::white ? juce::Colours::black : juce::Colours::white;
}

heftwerk::InteractiveSlider::Filter filterOf (Param p)
{
    using Filter = heftwerk::InteractiveSlider::Filter;
    const auto kind = heftwerk::spec (p).kind;
    return kind == heftwerk::ParamKind::highPass ? Filter::highPass
        : kind == heftwerk::ParamKind::lowPass   ? Filter::lowPass
                                                 : Filter::none;
}

void setUpKnob (heftwerk::InteractiveSlider& knob, Picture picture, float textHeight)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.picture = picture;
    knob.textHeight = textHeight;
    knob.setColour (juce::Slider::textBoxTextColourId, valueTextColour (picture));
}
} // namespace

//==============================================================================
QorHeftwerkAudioProcessorEditor::QorHeftwerkAudioProcessorEditor (QorHeftwerkAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      parameters (p.parameters),
      presetLibrary (p.getPresetLibrary()),
      ledMeter (p)
{
    // The editor's look-and-feel goes on before any child is added.
    setLookAndFeel (&lookAndFeel);
    calloutLookAndFeel = std::make_unique<TransparentCalloutLaf_Global>();
    hitboxLookAndFeel = std::make_unique<QorvixHitboxLNF>();

    audioProcessor.addChangeListener (this);

    backgroundImage = heftwerk::skinImage ("HEFT_BG.png");
    heftierBackground.setImage (heftwerk::skinImage ("HEFT_BG_HEFTIER.png"));
    cleanBackground.setImage (heftwerk::skinImage ("HEFT_BG_CLEAN.png"));

    addChildren();
    createKnobs();
    createTopBar();
    createPanelButtons();
    createLabels();
    createLogo();
    createOverlays();
    describeControls();
    attachParameters();
    showInitialState();

    keyListener = std::make_unique<heftwerk::InfoKeyListener> (*this);
    addKeyListener (keyListener.get());
    setWantsKeyboardFocus (true);
    addMouseListener (&outsideClickWatcher, true);

    listenToParameters();
    linkPresetCommands();

    lastStateGeneration = audioProcessor.hostState().getStateGeneration();
    refreshPresetDisplay();
    startTimer (timerIntervalMs);
    setSize (editorWidth, editorHeight);
    restoreZOrder();
}

QorHeftwerkAudioProcessorEditor::~QorHeftwerkAudioProcessorEditor()
{
    stopTimer();
    closing = true;
    cancelPendingUpdate();

    slotAButton.onRightClick = nullptr;
    slotBButton.onRightClick = nullptr;
    moreButton.onClick = nullptr;
    logoHitbox.onClick = nullptr;
    for (const auto& spot : face::layout)
        if (auto* b = dynamic_cast<BarButton*> (&component (spot.place)))
            b->removeListener (this);
    v3AmountKnob.onValueChange = nullptr;

    controlAttachments.clear();

    for (const auto& id : listenedParameters)
        parameters.removeParameterListener (id, this);
    audioProcessor.removeChangeListener (this);

    animator.cancelAllAnimations (false);
    for (auto* panel : panels())
        juce::Desktop::getInstance().getAnimator().cancelAnimation (panel, false);
    removeMouseListener (&outsideClickWatcher);
    removeKeyListener (keyListener.get());

    closeCallouts();
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        if (isParentOf (modal))
            modal->exitModalState (0);
    dialogs.onBeforeShow = nullptr;
    dialogs.restoreZOrder = nullptr;
    dialogs.closeAll();
    presetCommands.reset();

    for (const auto& spot : face::layout)
        if (auto* knob = dynamic_cast<InteractiveSlider*> (&component (spot.place)))
            knob->closeInlineEditor();

    logoHitbox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
/** Every place of the layout goes into its parent, in the layout's order;
    the covers (panels, the bypass veil, the preset flash) start hidden. */
void QorHeftwerkAudioProcessorEditor::addChildren()
{
    for (const auto& spot : face::layout)
    {
        auto& child = component (spot.place);
        if (spot.layer == face::Layer::cover)
            component (spot.parent).addChildComponent (child);
        else
            component (spot.parent).addAndMakeVisible (child);
    }
    // The flash moves to whichever button it flashes.
    addChildComponent (buttonFlashOverlay);
}

void QorHeftwerkAudioProcessorEditor::createKnobs()
{
    for (const auto& row : knobRows)
    {
        auto& knob = dynamic_cast<InteractiveSlider&> (component (row.place));
        setUpKnob (knob, row.picture, row.textHeight);
        knob.integerText = row.integerText;
        knob.filter = filterOf (row.param);
        knob.valueSuffix = row.suffix;
        knob.unit = row.unit;
        setKeySteps (knob, row.steps);
    }
    setKeySteps (v3AmountKnob, v3AmountSteps);

    setUpKnob (v3AmountKnob, Picture::white, 16.0f);
    v3AmountKnob.valueSuffix = "x";
    v3AmountKnob.setRange (0.0, (double) v3AmountMaximum, 0.01);
    v3AmountKnob.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    v3AmountKnob.setValue (audioProcessor.getV3Amount(), juce::dontSendNotification);
    v3AmountKnob.onValueChange = [this] {
        audioProcessor.setV3Amount ((float) juce::jlimit (0.0, (double) v3AmountMaximum, v3AmountKnob.getValue()));
    };
}

void QorHeftwerkAudioProcessorEditor::createTopBar()
{
    for (const auto& spec : face::topBar)
    {
        auto& b = barButton (spec.place);
        heftwerk::setUpTopBarButton (b, spec);
        b.addListener (this);
    }

    slotAButton.onRightClick = [this] (const juce::MouseEvent&) {
        openSlotMenu (Slot::A);
    };
    slotBButton.onRightClick = [this] (const juce::MouseEvent&) {
        openSlotMenu (Slot::B);
    };
    moreButton.onClick = [this] {
        if (closing)
            return;
        moreButton.setTextNow (moreButton.getToggleState() ? "-" : "+");
        setMorePanelShown (moreButton.getToggleState());
    };
}

void QorHeftwerkAudioProcessorEditor::createPanelButtons()
{
    for (const auto& row : panelButtonRows)
    {
        auto& b = barButton (row.place);
        b.setName (row.name);
        b.font = panelFont();
        b.setTextNow (row.text);
        b.panelStyle = true;
        b.outlined = false;
        b.cornerRadius = 12.0f;
        b.roundTopLeft = b.roundTopRight = b.roundBottomLeft = b.roundBottomRight = true;
        if (row.toggles)
            b.setClickingTogglesState (true);
        b.addListener (this);
    }
}

void QorHeftwerkAudioProcessorEditor::createLabels()
{
    const auto setUp = [] (juce::Label& label, const juce::String& text) {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setJustificationType (juce::Justification::centred);
        label.setInterceptsMouseClicks (false, false);
    };
    for (auto [place, text] : knobNameRows)
        setUp (dynamic_cast<juce::Label&> (component (place)), text);
    v3AmountLabel.setFont (heftwerk::fontMontserratMedium (16.0f));

    setUp (versionLabel, juce::String ("Heftwerk v") + heftwerk::versionString);
    versionLabel.setFont (heftwerk::fontMontserratBold (16.0f));
    versionLabel.setColour (juce::Label::textColourId, heftwerk::colourAccent());
    setUp (latencyLabel, {});
    latencyLabel.setFont (heftwerk::fontMontserratMedium (13.0f));
    latencyLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.88f));

    debugLabel.setFont (heftwerk::fontMontserratMedium (10.5f));
    debugLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.88f));
    debugLabel.setJustificationType (juce::Justification::topLeft);
    debugLabel.setInterceptsMouseClicks (false, false);
}

void QorHeftwerkAudioProcessorEditor::createLogo()
{
    logoHitbox.setButtonText ({});
    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId,
                     juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        logoHitbox.setColour (id, juce::Colours::transparentBlack);
    logoHitbox.setLookAndFeel (hitboxLookAndFeel.get());
    logoHitbox.onClick = [this] {
        toggleAboutPanel();
    };
}

void QorHeftwerkAudioProcessorEditor::createOverlays()
{
    bypassOverlay.setOverlayColour (juce::Colours::black);
    bypassOverlay.setCornerRadius (0.0f);
    presetFlashOverlay.setOverlayColour (juce::Colours::white);
    presetFlashOverlay.setCornerRadius (0.0f);
    buttonFlashOverlay.setOverlayColour (juce::Colours::white);
}

/** The names, descriptions and value texts a screen reader gets. */
void QorHeftwerkAudioProcessorEditor::describeControls()
{
    setTitle ("Heftwerk");
    for (const auto& stop : face::readingOrder)
        component (stop.place).setTitle (stop.title);
    // Two knobs read "hpf" and two "lpf": the description tells them apart.
    for (const auto& row : knobRows)
        component (row.place).setDescription (heftwerk::spec (row.param).name);

    logoHitbox.setWantsKeyboardFocus (true);
    logoHitbox.setMouseClickGrabsKeyboardFocus (false);
    slotAButton.setShowsSelection (true);
    slotBButton.setShowsSelection (true);

    const auto onOff = [] (bool on) {
        return juce::String (on ? "ON" : "OFF");
    };
    toneModeButton.accessibleValue = [this] {
        return toneModeButton.getButtonText();
    };
    v3Button.accessibleValue = [this, onOff] {
        return onOff (audioProcessor.isV3Enabled());
    };
    shortcutsButton.accessibleValue = [this, onOff] {
        return onOff (shortcutsButton.getToggleState());
    };
    hqButton.setDescription ("Oversampling: the quality of this instance");
    hqButton.accessibleValue = [this] {
        return juce::String (heftwerk::hqFactorChoices[(size_t) choiceIndex (heftwerk::hqFactorId)]) + ", latency " + juce::String (audioProcessor.getLatencySamples()) + " samples";
    };
}

void QorHeftwerkAudioProcessorEditor::attachParameters()
{
    for (const auto& row : knobRows)
    {
        auto& knob = dynamic_cast<InteractiveSlider&> (component (row.place));
        attach (knob, row.param);
        if (auto* param = parameter (row.param); param != nullptr && row.altClickDefault)
            knob.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()),
                                            juce::ModifierKeys::altModifier);
    }
    attach (toneModeButton, Param::clarityOn);
    attach (autoGainButton, Param::autoGainOn);
    attach (bypassButton, Param::bypassOn);
}

/** The switches, slots, panels and backgrounds as the parameters and the
    host state stand. */
void QorHeftwerkAudioProcessorEditor::showInitialState()
{
    updateSlotButtons();
    moreButton.setTextNow (morePanel.isVisible() ? "-" : "+");
    applyColours (manualButton, heftwerk::switchColours (0));
    applyColours (websiteButton, heftwerk::switchColours (0));
    updateShortcutsButton();

    showBypassVeil (isOn (Param::bypassOn), false);
    if (moreButton.getToggleState())
        setMorePanelShown (true);

    updateClipButton();
    updateModeButton();
    updateToneButtons();
    updateV3Button();
    updateHqControls();
    setModeBackgrounds (false);
}

void QorHeftwerkAudioProcessorEditor::listenToParameters()
{
    messageThreadId = juce::Thread::getCurrentThreadId();
    for (auto p : echoedParameters)
        if (parameter (p) != nullptr)
        {
            parameters.addParameterListener (idOf (p), this);
            listenedParameters.add (idOf (p));
        }
}

void QorHeftwerkAudioProcessorEditor::linkPresetCommands()
{
    juce::Component::SafePointer<QorHeftwerkAudioProcessorEditor> self (this);
    heftwerk::PresetEditorLink link (*this, audioProcessor, dialogs);
    link.prevPresetButton = &prevPresetButton;
    link.presetDisplay = &presetDisplay;
    link.nextPresetButton = &nextPresetButton;
    link.presetFlashOverlay = &presetFlashOverlay;
    link.calloutLookAndFeel = calloutLookAndFeel.get();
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
    link.isClosing = [self] {
        return self == nullptr || self->closing;
    };
    presetCommands = std::make_unique<heftwerk::PresetCommands> (std::move (link));
    onPresetDisplayClicked = [self] {
        if (self != nullptr)
            self->presetCommands->togglePresetBrowser();
    };
    onPresetStep = [self] (int delta) {
        if (self != nullptr)
            self->presetCommands->stepPreset (delta);
    };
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
juce::Component& QorHeftwerkAudioProcessorEditor::component (Place place)
{
    switch (place)
    {
        case Place::editor: return *this;
        case Place::heftierBackground: return heftierBackground;
        case Place::cleanBackground: return cleanBackground;
        case Place::fetKnob: return fetKnob;
        case Place::tubeKnob: return tubeKnob;
        case Place::tapeKnob: return tapeKnob;
        case Place::punchKnob: return punchKnob;
        case Place::heftKnob: return heftKnob;
        case Place::warmthKnob: return warmthKnob;
        case Place::inputGainKnob: return inputGainKnob;
        case Place::lowCutKnob: return lowCutKnob;
        case Place::depthKnob: return depthKnob;
        case Place::toneKnob: return toneKnob;
        case Place::highCutKnob: return highCutKnob;
        case Place::outputGainKnob: return outputGainKnob;
        case Place::morePanel: return morePanel;
        case Place::devPanel: return devPanel;
        case Place::aboutPanel: return aboutPanel;
        case Place::logo: return logoHitbox;
        case Place::previousPreset: return prevPresetButton;
        case Place::presetDisplay: return presetDisplay;
        case Place::nextPreset: return nextPresetButton;
        case Place::slotA: return slotAButton;
        case Place::slotB: return slotBButton;
        case Place::more: return moreButton;
        case Place::bypass: return bypassButton;
        case Place::bypassVeil: return bypassOverlay;
        case Place::presetFlash: return presetFlashOverlay;
        case Place::ledMeter: return ledMeter;
        case Place::clipButton: return clipButton;
        case Place::modeButton: return modeButton;
        case Place::toneModeButton: return toneModeButton;
        case Place::autoGainButton: return autoGainButton;
        case Place::outputHpfKnob: return outputHpfKnob;
        case Place::outputHpfLabel: return hpfLabel;
        case Place::mixKnob: return mixKnob;
        case Place::mixLabel: return mixLabel;
        case Place::outputLpfKnob: return outputLpfKnob;
        case Place::outputLpfLabel: return lpfLabel;
        case Place::hqButton: return hqButton;
        case Place::latencyLabel: return latencyLabel;
        case Place::versionLabel: return versionLabel;
        case Place::v3Button: return v3Button;
        case Place::v3AmountKnob: return v3AmountKnob;
        case Place::v3AmountLabel: return v3AmountLabel;
        case Place::debugLabel: return debugLabel;
        case Place::manualButton: return manualButton;
        case Place::websiteButton: return websiteButton;
        case Place::shortcutsButton: return shortcutsButton;
    }
    jassertfalse;
    return *this;
}

QorHeftwerkAudioProcessorEditor::BarButton& QorHeftwerkAudioProcessorEditor::barButton (Place place)
{
    return dynamic_cast<BarButton&> (component (place));
}

juce::RangedAudioParameter* QorHeftwerkAudioProcessorEditor::parameter (Param p) const
{
    return parameters.getParameter (idOf (p));
}

bool QorHeftwerkAudioProcessorEditor::isOn (Param p) const
{
    auto* param = parameter (p);
    return param != nullptr && param->getValue() > 0.5f;
}

/** Every choice parameter, the quality setting included, has three entries. */
static_assert (heftwerk::hqFactorChoices.size() == 3);
int QorHeftwerkAudioProcessorEditor::choiceIndex (const juce::String& id) const
{
    auto* param = parameters.getParameter (id);
    if (param == nullptr)
        return 0;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        return juce::jlimit (0, 2, choice->getIndex());
    return juce::jlimit (0, 2, juce::roundToInt (param->convertFrom0to1 (param->getValue())));
}

void QorHeftwerkAudioProcessorEditor::cycleChoice (const juce::String& id)
{
    auto* param = parameters.getParameter (id);
    if (param == nullptr)
        return;
    const int next = (choiceIndex (id) + 1) % 3;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 ((float) next));
    param->endChangeGesture();
}

/** The HQ switch shows the setting; the label under it the latency the
    host has been told, which follows the setting once the change is done. */
void QorHeftwerkAudioProcessorEditor::updateHqControls()
{
    const int index = choiceIndex (heftwerk::hqFactorId);
    const int latency = audioProcessor.getLatencySamples();
    if (index == shownHqIndex && latency == shownLatency)
        return;
    if (index != shownHqIndex)
    {
        hqButton.setTextNow (juce::String ("HQ ") + heftwerk::hqFactorChoices[(size_t) index]);
        hqButton.choice = index;
        applyColours (hqButton, heftwerk::switchColours (index));
    }
    shownHqIndex = index;
    shownLatency = latency;
    latencyLabel.setText ("latency " + juce::String (latency) + (latency == 1 ? " sample" : " samples"), juce::dontSendNotification);
}

void QorHeftwerkAudioProcessorEditor::toggleBypass()
{
    auto* p = parameter (Param::bypassOn);
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
    p->endChangeGesture();
}

void QorHeftwerkAudioProcessorEditor::attach (InteractiveSlider& knob, Param p)
{
    if (auto* param = parameter (p))
        controlAttachments.push_back (std::make_unique<heftwerk::SliderControlAttachment> (*param, knob, parameters.undoManager));
}

void QorHeftwerkAudioProcessorEditor::attach (juce::Button& button, Param p)
{
    if (auto* param = parameter (p))
        controlAttachments.push_back (std::make_unique<heftwerk::ButtonControlAttachment> (*param, button, parameters.undoManager));
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::applyColours (BarButton& b, const heftwerk::SwitchColours& colours)
{
    b.setCustomColours (colours.fill, colours.text);
    b.hoverColour = colours.hover;
}

void QorHeftwerkAudioProcessorEditor::showChoice (BarButton& b, int index, const std::array<const char*, 3>& names)
{
    b.setTextNow (names[(size_t) index]);
    b.choice = index;
    applyColours (b, heftwerk::switchColours (index));
}

void QorHeftwerkAudioProcessorEditor::updateModeButton()
{
    showChoice (modeButton, choiceIndex (Param::cleanMode), heftwerk::spec (Param::cleanMode).choices);
}

void QorHeftwerkAudioProcessorEditor::updateClipButton()
{
    showChoice (clipButton, choiceIndex (Param::clipMode), heftwerk::spec (Param::clipMode).choices);
}

void QorHeftwerkAudioProcessorEditor::updateToneButtons()
{
    const bool clarity = isOn (Param::clarityOn);
    toneModeButton.setTextNow (clarity ? "CLARITY" : "TILT");
    applyColours (toneModeButton, heftwerk::switchColours (clarity ? 1 : 0));
    applyColours (autoGainButton, heftwerk::switchColours (isOn (Param::autoGainOn) ? 1 : 0));
}

void QorHeftwerkAudioProcessorEditor::updateV3Button()
{
    const bool on = audioProcessor.isV3Enabled();
    v3Button.setTextNow (on ? "V3 ON" : "V3 OFF");
    applyColours (v3Button, heftwerk::switchColours (on ? 1 : 0));
    v3AmountKnob.setValue (audioProcessor.getV3Amount(), juce::dontSendNotification);
    v3Button.setEnabled (true);
    v3AmountKnob.setEnabled (true);
}

void QorHeftwerkAudioProcessorEditor::updateShortcutsButton()
{
    const bool on = audioProcessor.hostState().getUiShortcutsEnabled();
    shortcutsButton.setToggleState (on, juce::dontSendNotification);
    applyColours (shortcutsButton, heftwerk::switchColours (on ? 1 : 0));
}

void QorHeftwerkAudioProcessorEditor::updateSlotButtons()
{
    const bool a = audioProcessor.hostState().isStateA();
    slotAButton.setSelected (a);
    slotBButton.setSelected (! a);
}

void QorHeftwerkAudioProcessorEditor::setModeBackgrounds (bool animate)
{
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
    cleanBackground.toBack();
    heftierBackground.toBack();
}

void QorHeftwerkAudioProcessorEditor::showBypassVeil (bool bypassed, bool animate)
{
    bypassShown = bypassed;
    if (animate)
    {
        if (bypassed)
        {
            bypassOverlay.toFront (false);
            bypassOverlay.fadeIn (bypassVeilAlpha);
        }
        else
        {
            bypassOverlay.fadeOutAndHide();
        }
        return;
    }
    bypassOverlay.stopTimer();
    bypassOverlay.setAlpha (bypassed ? bypassVeilAlpha : 0.0f);
    bypassOverlay.setVisible (bypassed);
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::refreshPresetDisplay()
{
    if (presetCommands != nullptr && ! closing)
        presetCommands->refreshPresetDisplay();
}

void QorHeftwerkAudioProcessorEditor::refreshModeViews()
{
    updateModeButton();
    updateClipButton();
    updateToneButtons();
    updateV3Button();
    setModeBackgrounds (true);
}

void QorHeftwerkAudioProcessorEditor::stepPreset (int delta)
{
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
        juce::Desktop::getInstance().getAnimator().cancelAnimation (b, false);
        b->removeComponentListener (this);
        b->setLookAndFeel (nullptr);
        b->dismiss();
    }
    slotMenuBox = nullptr;
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::showPanel (juce::Component& panel)
{
    panel.toFront (false);
    // Starting from transparent, so that the framework's fade has something to do.
    panel.setAlpha (0.0f);
    panel.setVisible (true);
    animator.fadeIn (&panel, panelFadeMs);
}

void QorHeftwerkAudioProcessorEditor::hidePanel (juce::Component& panel)
{
    if (! panel.isVisible())
        return;
    if (panel.isShowing())
        animator.fadeOut (&panel, panelFadeMs);
    panel.setVisible (false);
}

void QorHeftwerkAudioProcessorEditor::setMorePanelShown (bool shown)
{
    if (shown)
    {
        hidePanel (devPanel);
        showPanel (morePanel);
    }
    else
    {
        hidePanel (morePanel);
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
        if (morePanel.isVisible())
        {
            hidePanel (morePanel);
            moreButton.setToggleState (false, juce::dontSendNotification);
            moreButton.setTextNow ("+");
        }
        updateV3Button();
        devPanel.toFront (false);
        devPanel.setAlpha (0.0f);
        devPanel.setVisible (true);
        refreshDevReadouts();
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

void QorHeftwerkAudioProcessorEditor::refreshDevReadouts()
{
    debugLabel.setText (audioProcessor.autoGainDebugText(), juce::dontSendNotification);
}

void QorHeftwerkAudioProcessorEditor::OutsideClickWatcher::mouseDown (const juce::MouseEvent& e)
{
    auto& ed = editor;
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
    if (target == &ed.aboutPanel || ed.aboutPanel.isParentOf (target) || target == &ed.logoHitbox)
        return;
    ed.hidePanel (ed.aboutPanel);
    ed.restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::restoreZOrder()
{
    cleanBackground.toBack();
    heftierBackground.toBack();
    if (bypassOverlay.getParentComponent() == this)
        bypassOverlay.toFront (false);
    for (auto* panel : panels())
        if (panel->isVisible())
            panel->toFront (false);
    for (const auto& spec : face::topBar)
        component (spec.place).toFront (false);
    logoHitbox.toFront (false);
    presetFlashOverlay.toFront (false);
    if (buttonFlashOverlay.getParentComponent() == this)
        buttonFlashOverlay.toFront (false);
    juce::Component* boxes[] = { slotMenuBox.getComponent(),
                                 presetCommands != nullptr ? presetCommands->getCalloutBox() : nullptr };
    for (auto* b : boxes)
        if (b != nullptr && b->getParentComponent() == this)
            b->toFront (false);
    if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && modal->getParentComponent() == this)
        modal->toFront (false);
    dialogs.raiseTopmost();
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::flashButton (BarButton& b, float peak, int count)
{
    if (auto* previous = buttonFlashOverlay.getParentComponent())
        previous->removeChildComponent (&buttonFlashOverlay);
    if (auto* parent = b.getParentComponent())
        parent->addChildComponent (buttonFlashOverlay);
    buttonFlashOverlay.setBounds (b.getBounds());
    buttonFlashOverlay.setCornerRadius (b.cornerRadius);
    buttonFlashOverlay.setRoundedCorners (b.roundTopLeft, b.roundTopRight, b.roundBottomLeft, b.roundBottomRight);
    buttonFlashOverlay.setOverlayColour (juce::Colours::white);
    buttonFlashOverlay.flash (60, 260, peak, count);
    restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::selectSlot (Slot s)
{
    audioProcessor.hostState().switchToSlot (s);
    updateSlotButtons();
    refreshPresetDisplay();
}

void QorHeftwerkAudioProcessorEditor::copyLiveSlotToOther()
{
    auto& state = audioProcessor.hostState();
    const auto from = state.liveSlot();
    const auto to = from == Slot::A ? Slot::B : Slot::A;
    if (state.copySlot (from, to))
    {
        refreshPresetDisplay();
        repaint();
    }
    flashButton (slotButton (to), 0.4f, 2);
}

void QorHeftwerkAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (closing)
        return;
    if (auto* bar = dynamic_cast<BarButton*> (button); bar != nullptr && bar != &presetDisplay)
        flashButton (*bar, 0.4f, 1);

    if (button == &slotAButton)
        selectSlot (Slot::A);
    else if (button == &slotBButton)
        selectSlot (Slot::B);
    else if (button == &prevPresetButton)
        stepPreset (-1);
    else if (button == &nextPresetButton)
        stepPreset (1);
    else if (button == &presetDisplay)
        togglePresetBrowser();
    else if (button == &manualButton)
        juce::URL (manualUrl).launchInDefaultBrowser();
    else if (button == &websiteButton)
        juce::URL (websiteUrl).launchInDefaultBrowser();
    else if (button == &shortcutsButton)
    {
        auto& state = audioProcessor.hostState();
        state.setUiShortcutsEnabled (! state.getUiShortcutsEnabled());
        updateShortcutsButton();
    }
    else if (button == &clipButton)
    {
        cycleChoice (Param::clipMode);
        updateClipButton();
    }
    else if (button == &modeButton)
    {
        cycleChoice (Param::cleanMode);
        updateModeButton();
    }
    else if (button == &hqButton)
    {
        cycleChoice (heftwerk::hqFactorId);
        updateHqControls();
    }
    else if (button == &v3Button)
    {
        audioProcessor.setV3Enabled (! audioProcessor.isV3Enabled());
        updateV3Button();
    }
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
    return dialogs.getOpenDialogCount() > 0 || (presetCommands != nullptr && presetCommands->isBrowserOpen())
        || slotMenuBox != nullptr;
}

bool QorHeftwerkAudioProcessorEditor::isOnlyThePresetBrowserOpen() const
{
    return presetCommands != nullptr && presetCommands->isBrowserOpen() && dialogs.getOpenDialogCount() == 0 && slotMenuBox == nullptr;
}

void QorHeftwerkAudioProcessorEditor::handleCommandMessage (int commandId)
{
    if (closing)
        return;
    if (commandId >= toggleMorePanelCommand && commandId <= toggleDevPanelCommand && areShortcutsBlocked()
        && ! (commandId == presetBrowserCommand && isOnlyThePresetBrowserOpen()))
        return;
    switch (commandId)
    {
        case toggleMorePanelCommand:
        {
            moreButton.setToggleState (! moreButton.getToggleState(), juce::dontSendNotification);
            const bool on = moreButton.getToggleState();
            moreButton.setTextNow (on ? "-" : "+");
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
            cycleChoice (Param::cleanMode);
            updateModeButton();
            break;
        case toggleDevPanelCommand:
            toggleDevPanel();
            break;
        default:
            juce::AudioProcessorEditor::handleCommandMessage (commandId);
            break;
    }
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::parameterChanged (const juce::String& id, float value)
{
    if (id == idOf (Param::bypassOn))
    {
        pendingBypass.store (value > 0.5f);
        bypassDirty.store (true);
    }
    else if (id == idOf (Param::cleanMode))
        modeDirty.store (true);
    else if (id == idOf (Param::clipMode))
        clipDirty.store (true);
    else if (id == idOf (Param::clarityOn) || id == idOf (Param::autoGainOn))
        toneDirty.store (true);
    else
        return;
    // Posting a message locks the message queue (and may allocate), so only
    // the message thread posts; from any other thread the timer picks the
    // flags up. The message manager's own thread check takes a lock too.
    if (juce::Thread::getCurrentThreadId() == messageThreadId)
        triggerAsyncUpdate();
}

void QorHeftwerkAudioProcessorEditor::handleAsyncUpdate()
{
    if (closing)
        return;
    bool any = false;
    if (bypassDirty.exchange (false))
    {
        any = true;
        const bool bypassed = pendingBypass.load();
        if (bypassed != bypassShown)
            showBypassVeil (bypassed, true);
    }
    if (modeDirty.exchange (false))
    {
        any = true;
        updateModeButton();
        updateV3Button();
        setModeBackgrounds (true);
    }
    if (clipDirty.exchange (false))
    {
        any = true;
        updateClipButton();
    }
    if (toneDirty.exchange (false))
    {
        any = true;
        updateToneButtons();
    }
    if (any)
        restoreZOrder();
}

void QorHeftwerkAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (closing || source != &audioProcessor)
        return;
    const auto generation = audioProcessor.hostState().getStateGeneration();
    if (generation == lastStateGeneration)
        return;
    lastStateGeneration = generation;
    updateShortcutsButton(); // a host restore brings its own setting
    updateSlotButtons();
    refreshPresetDisplay();
    restoreZOrder();
    repaint();
}

void QorHeftwerkAudioProcessorEditor::componentVisibilityChanged (juce::Component& c)
{
    if (! closing && ! c.isVisible() && &c == slotMenuBox.getComponent())
        c.removeComponentListener (this);
}

void QorHeftwerkAudioProcessorEditor::componentBeingDeleted (juce::Component& c)
{
    if (&c == slotMenuBox.getComponent())
        slotMenuBox = nullptr;
}

void QorHeftwerkAudioProcessorEditor::timerCallback()
{
    if (closing)
        return;
    if (bypassDirty.load() || modeDirty.load() || clipDirty.load() || toneDirty.load())
        handleAsyncUpdate();
    // Values the host's automation set on other threads reach the controls here.
    for (auto& a : controlAttachments)
        a->applyPending();
    // Dirty marks of automated parameters: the change message follows at once.
    audioProcessor.hostState().flushPendingParameterChanges();
    // The quality setting is not automated; a session load or a host's
    // generic editor may change it, and the latency follows a moment later.
    updateHqControls();
    if (devPanel.isVisible() && ++timerTicks % devReadoutTicks == 0)
        refreshDevReadouts();
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (! backgroundImage.isValid() || ! g.clipRegionIntersects (getLocalBounds()))
        return;
    // The picture has twice the editor's pixels: drawn into the editor's
    // bounds, a 2x display gets every one of them.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
}

//==============================================================================
namespace
{
/** Shown all the way up to the editor (unlike isShowing(), without asking for
    a window, so that the order is the same on and off screen). */
bool shownIn (const juce::Component& c, const juce::Component& editor)
{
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
    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return editor.focusOrder(); }

private:
    juce::Component* step (juce::Component* current, int direction)
    {
        const auto order = editor.focusOrder();
        const auto it = std::find (order.begin(), order.end(), current);
        if (it == order.end())
            return nullptr;
        const auto index = (int) std::distance (order.begin(), it) + direction;
        return index >= 0 && index < (int) order.size() ? order[(size_t) index] : nullptr;
    }

    QorHeftwerkAudioProcessorEditor& editor;
};
} // namespace

std::vector<juce::Component*> QorHeftwerkAudioProcessorEditor::focusOrder()
{
    std::vector<juce::Component*> order;
    for (const auto& stop : face::readingOrder)
    {
        auto& c = component (stop.place);
        if (! c.getWantsKeyboardFocus() || ! c.isEnabled() || ! shownIn (c, *this))
            continue;
        const auto covered = [&] {
            if (c.getParentComponent() != this)
                return false;
            for (auto* panel : panels())
                if (panel->isVisible() && panel->getBounds().intersects (c.getBounds()))
                    return true;
            return false;
        };
        if (! covered())
            order.push_back (&c);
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
    for (int i = 0; i < n && focused != nullptr; ++i)
        if (order[(size_t) i] == focused || order[(size_t) i]->isParentOf (focused))
            index = i;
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
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! mods.isCommandDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        // Behind a dialog the keys belong to the dialog.
        if (dialogs.getOpenDialogCount() > 0)
            dialogs.keepFocusInTopmost();
        else
            moveFocus (! mods.isShiftDown());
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

void QorHeftwerkAudioProcessorEditor::resized()
{
    for (const auto& spot : face::layout)
        component (spot.place).setBounds (spot.bounds);
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::openSlotMenu (Slot slot)
{
    if (closing)
        return;
    closeCallouts();

    auto& state = audioProcessor.hostState();
    const bool pasteEnabled = state.clipboardHoldsState();
    const auto other = slot == Slot::A ? Slot::B : Slot::A;
    juce::Component::SafePointer<QorHeftwerkAudioProcessorEditor> self (this);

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
            if (slot == self->audioProcessor.hostState().liveSlot())
                self->refreshPresetDisplay();
            self->restoreZOrder();
            self->repaint();
            self->flashButton (self->slotButton (slot), 0.3f, 1);
        },
    };
    auto dismiss = [self] {
        if (self != nullptr)
            if (auto* box = self->slotMenuBox.getComponent())
                box->dismiss();
    };

    auto menu = std::make_unique<heftwerk::QorStateMenu> (slot == Slot::A ? "Copy A to B" : "Copy B to A", pasteEnabled,
                                                          std::move (actions), std::move (dismiss));
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (menu), slotButton (slot).getBounds().translated (0, -12),
                                                        this);
    box.setLookAndFeel (calloutLookAndFeel.get());
    box.setArrowSize (0.0f);
    box.addComponentListener (this);
    slotMenuBox = &box;
    box.setAlpha (0.0f);
    juce::Desktop::getInstance().getAnimator().fadeIn (&box, panelFadeMs);
    restoreZOrder();
}
