#include "editor/PluginEditor.h"

#include "editor/FaceLayout.h"
#include "editor/Skin.h"
#include "editor/StateMenu.h"

using heftwerk::Param;
using heftwerk::idOf;

juce::AudioProcessorEditor* QorHeftwerkAudioProcessor::createEditor()
{
    return new QorHeftwerkAudioProcessorEditor (*this);
}

namespace
{
const juce::Identifier knobTypeProperty { "knob_type" };
const juce::Identifier integerDisplayProperty { "integerDisplay" };
const juce::Identifier filterParamProperty { "filterParam" };
const juce::Identifier valueSuffixProperty { "valueSuffix" };
const juce::Identifier roleProperty { "role" };
const juce::Identifier hoverColourProperty { "hoverARGB" };
const juce::Identifier modeIndexProperty { "modeIndex" };
const juce::Identifier presetDisplayProperty { "isPresetDisplay" };
const juce::Identifier presetNameProperty { "presetName" };
const juce::Identifier presetDirtyProperty { "presetDirty" };

constexpr int topBarY = 15;
constexpr int topBarHeight = 34;

/** The editor's timer: switch changes from other threads and dirty marks show
    within one tick; the developer readouts refresh every few ticks. */
constexpr int timerIntervalMs = 40;
constexpr int devReadoutTicks = 5;

/** The parameters whose changes the editor shows beyond its attachments. */
const char* const echoedParameters[] = { "bypassOn", "cleanMode", "clipMode", "clarityOn", "autoGainOn" };

juce::Font panelFont() { return heftwerk::fontMontserratMedium (15.0f); }
} // namespace

//==============================================================================
QorHeftwerkAudioProcessorEditor::QorHeftwerkAudioProcessorEditor (QorHeftwerkAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      parameters (p.parameters),
      presetLibrary (p.getPresetLibrary()),
      ledMeter (p),
      prevPresetButton ("prevPreset", heftwerk::fontMontserratMedium (18.0f)),
      presetDisplay ("presetDisplay", heftwerk::fontMontserratMedium (17.0f)),
      nextPresetButton ("nextPreset", heftwerk::fontMontserratMedium (18.0f)),
      slotAButton ("slotA", heftwerk::fontMontserratMedium (18.0f)),
      slotBButton ("slotB", heftwerk::fontMontserratMedium (18.0f)),
      moreButton ("more", heftwerk::fontMontserratMedium (23.0f)),
      bypassButton ("bypass", heftwerk::fontMontserratMedium (18.0f)),
      manualButton ("manual", panelFont()),
      websiteButton ("website", panelFont()),
      shortcutsButton ("shortcuts", panelFont()),
      modeButton ("mode", panelFont()),
      clipButton ("clip", panelFont()),
      toneModeButton ("toneMode", panelFont()),
      autoGainButton ("autoGain", panelFont()),
      v3Button ("v3", panelFont())
{
    const std::pair<BarButton*, const char*> texts[] = {
        { &prevPresetButton, "<" }, { &presetDisplay, "Default" }, { &nextPresetButton, ">" },
        { &slotAButton, "A" },      { &slotBButton, "B" },         { &moreButton, "+" },
        { &bypassButton, "BYP" },   { &manualButton, "MANUAL" },   { &websiteButton, "WEBSITE" },
        { &shortcutsButton, "SHORTCUTS" }, { &modeButton, "CLEAN" }, { &clipButton, "SAFE" },
        { &toneModeButton, "TILT" }, { &autoGainButton, "AUTO GAIN" }, { &v3Button, "V3 OFF" },
    };
    for (auto [button, text] : texts)
        button->setTextNow (text);

    // The editor's look-and-feel goes on before any child is added.
    setLookAndFeel (&lookAndFeel);
    calloutLookAndFeel = std::make_unique<TransparentCalloutLaf_Global>();
    hitboxLookAndFeel = std::make_unique<QorvixHitboxLNF>();

    audioProcessor.addChangeListener (this);

    backgroundImage = heftwerk::skinImage ("HEFT_BG.png");
    heftierBackground.setImage (heftwerk::skinImage ("HEFT_BG_HEFTIER.png"));
    cleanBackground.setImage (heftwerk::skinImage ("HEFT_BG_CLEAN.png"));
    addAndMakeVisible (heftierBackground);
    addAndMakeVisible (cleanBackground);

    // The main canvas: the six flavour knobs, then the strip, at the face's spots.
    struct CanvasKnob
    {
        InteractiveSlider* knob;
        const char* parameterId;
        const heftwerk::face::KnobSpot& spot;
        float textHeight;
    };
    const auto& big = heftwerk::face::flavourKnobs;
    const auto& small = heftwerk::face::smallKnobs;
    const CanvasKnob canvasKnobs[] = {
        { &fetKnob, "fetMix", big[0], 26.0f },           { &tubeKnob, "tubeMix", big[1], 26.0f },
        { &tapeKnob, "tapeMix", big[2], 26.0f },         { &punchKnob, "sslMix", big[3], 26.0f },
        { &heftKnob, "ureiMix", big[4], 26.0f },         { &warmthKnob, "neveMix", big[5], 26.0f },
        { &inputGainKnob, "inputGain", small[0], 14.0f }, { &lowCutKnob, "lowCutFreq", small[1], 14.0f },
        { &depthKnob, "depthGain", small[2], 14.0f },     { &toneKnob, "toneTilt", small[3], 14.0f },
        { &highCutKnob, "highCutFreq", small[4], 14.0f }, { &outputGainKnob, "outputGain", small[5], 14.0f },
    };
    for (const auto& k : canvasKnobs)
    {
        setUpKnob (*k.knob, k.spot.knobType, k.textHeight, juce::Colours::white);
        attach (*k.knob, k.parameterId);
        addAndMakeVisible (*k.knob);
    }
    lowCutKnob.getProperties().set (integerDisplayProperty, true);
    lowCutKnob.getProperties().set (filterParamProperty, "hpf");
    highCutKnob.getProperties().set (integerDisplayProperty, true);
    highCutKnob.getProperties().set (filterParamProperty, "lpf");
    outputGainKnob.setColour (juce::Slider::textBoxTextColourId, juce::Colours::black);

    // Panels, hidden, and the logo that opens the about panel.
    addChildComponent (morePanel);
    addChildComponent (devPanel);
    addChildComponent (aboutPanel);
    logoHitbox.setButtonText ({});
    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId,
                     juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        logoHitbox.setColour (id, juce::Colours::transparentBlack);
    logoHitbox.setWantsKeyboardFocus (false);
    logoHitbox.setLookAndFeel (hitboxLookAndFeel.get());
    addAndMakeVisible (logoHitbox);
    logoHitbox.onClick = [this] { toggleAboutPanel(); };

    // The more panel's switches.
    clipButton.getProperties().set (roleProperty, "clip");
    addPanelButton (morePanel, clipButton, { 56, 64, 128, 32 });
    modeButton.getProperties().set (roleProperty, "clean");
    addPanelButton (morePanel, modeButton, { 56, 24, 128, 32 });
    toneModeButton.setClickingTogglesState (true);
    addPanelButton (morePanel, toneModeButton, { 56, 104, 128, 32 });
    attach (toneModeButton, "clarityOn");
    autoGainButton.setClickingTogglesState (true);
    addPanelButton (morePanel, autoGainButton, { 56, 144, 128, 32 });
    attach (autoGainButton, "autoGainOn");

    // The developer panel.
    v3Button.getProperties().set (roleProperty, "devV3");
    addPanelButton (devPanel, v3Button, { 56, 24, 128, 32 });
    setUpKnob (v3AmountKnob, "white", 16.0f, juce::Colours::black);
    v3AmountKnob.getProperties().set (valueSuffixProperty, "x");
    v3AmountKnob.setRange (0.0, 5.0, 0.01);
    v3AmountKnob.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    v3AmountKnob.setValue (audioProcessor.getV3Amount(), juce::dontSendNotification);
    v3AmountKnob.onValueChange = [this] {
        audioProcessor.setV3Amount ((float) juce::jlimit (0.0, 5.0, v3AmountKnob.getValue()));
    };
    devPanel.addAndMakeVisible (v3AmountKnob);
    v3AmountKnob.setBounds (88, 192, 64, 64);
    addNameLabel (devPanel, v3AmountLabel, "v3 amt", { 88, 264, 64, 16 });
    v3AmountLabel.setFont (heftwerk::fontMontserratMedium (16.0f));
    devPanel.addAndMakeVisible (debugLabel);
    debugLabel.setBounds (16, 284, 208, 40);
    debugLabel.setFont (heftwerk::fontMontserratMedium (10.5f));
    debugLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.88f));
    debugLabel.setJustificationType (juce::Justification::topLeft);
    debugLabel.setInterceptsMouseClicks (false, false);

    // The about panel.
    manualButton.getProperties().set (roleProperty, "manual");
    addPanelButton (aboutPanel, manualButton, { 56, 152, 128, 32 });
    websiteButton.getProperties().set (roleProperty, "website");
    addPanelButton (aboutPanel, websiteButton, { 56, 192, 128, 32 });
    shortcutsButton.getProperties().set (roleProperty, "shortcut");
    addPanelButton (aboutPanel, shortcutsButton, { 56, 232, 128, 32 });

    // The output section of the more panel.
    const std::tuple<InteractiveSlider*, const char*, juce::Label*, const char*> outputKnobs[] = {
        { &outputHpfKnob, "outputHpf", &hpfLabel, "hpf" },
        { &mixKnob, "globalMix", &mixLabel, "mix" },
        { &outputLpfKnob, "outputLpf", &lpfLabel, "lpf" },
    };
    for (int i = 0; i < 3; ++i)
    {
        auto [knob, id, label, text] = outputKnobs[(size_t) i];
        setUpKnob (*knob, "white", 16.0f, juce::Colours::black);
        knob->getProperties().set (integerDisplayProperty, true);
        attach (*knob, id);
        if (auto* param = parameter (id))
            knob->setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()),
                                             juce::ModifierKeys::altModifier);
        morePanel.addAndMakeVisible (*knob);
        knob->setBounds (i * 72 + 16, 192, 64, 64);
        addNameLabel (morePanel, *label, text, { i * 72 + 16, 264, 64, 16 });
    }
    outputHpfKnob.getProperties().set (filterParamProperty, "hpf");
    mixKnob.getProperties().set (valueSuffixProperty, "%");
    outputLpfKnob.getProperties().set (filterParamProperty, "lpf");
    addNameLabel (morePanel, versionLabel, juce::String ("Heftwerk v") + heftwerk::versionString, { 16, 296, 208, 16 });
    versionLabel.setFont (heftwerk::fontMontserratBold (16.0f));
    versionLabel.setColour (juce::Label::textColourId, heftwerk::colourAccent());

    // The top bar.
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &slotAButton, &slotBButton, &moreButton,
                     &bypassButton })
    {
        setUpTopBarButton (*b);
        addAndMakeVisible (*b);
    }
    prevPresetButton.roundTopRight = prevPresetButton.roundBottomRight = false;
    slotAButton.roundTopRight = slotAButton.roundBottomRight = false;
    nextPresetButton.roundTopLeft = nextPresetButton.roundBottomLeft = false;
    slotBButton.roundTopLeft = slotBButton.roundBottomLeft = false;
    presetDisplay.cornerRadius = 0.0f;
    presetDisplay.roundTopLeft = presetDisplay.roundTopRight = false;
    presetDisplay.roundBottomLeft = presetDisplay.roundBottomRight = false;
    presetDisplay.getProperties().set (presetDisplayProperty, true);
    prevPresetButton.forceLightText = nextPresetButton.forceLightText = true;
    prevPresetButton.setWantsKeyboardFocus (false);
    nextPresetButton.setWantsKeyboardFocus (false);
    moreButton.setClickingTogglesState (true);
    bypassButton.setClickingTogglesState (true);
    updateSlotButtons();
    slotAButton.onRightClick = [this] (const juce::MouseEvent&) { openSlotMenu (Slot::A); };
    slotBButton.onRightClick = [this] (const juce::MouseEvent&) { openSlotMenu (Slot::B); };
    moreButton.onClick = [this] {
        if (closing)
            return;
        moreButton.setTextNow (moreButton.getToggleState() ? "-" : "+");
        setMorePanelShown (moreButton.getToggleState());
    };
    moreButton.setTextNow (morePanel.isVisible() ? "-" : "+");

    applyColours (manualButton, toggleColours (false));
    applyColours (websiteButton, toggleColours (false));
    updateShortcutsButton();

    attach (bypassButton, "bypassOn");

    bypassOverlay.setOverlayColour (juce::Colours::black);
    bypassOverlay.setCornerRadius (0.0f);
    addChildComponent (bypassOverlay);
    presetFlashOverlay.setOverlayColour (juce::Colours::white);
    presetFlashOverlay.setCornerRadius (0.0f);
    addChildComponent (presetFlashOverlay);
    buttonFlashOverlay.setOverlayColour (juce::Colours::white);
    addChildComponent (buttonFlashOverlay);
    addAndMakeVisible (ledMeter);
    showBypassVeil (isOn ("bypassOn"), false);
    if (moreButton.getToggleState())
        setMorePanelShown (true);

    updateClipButton();
    updateModeButton();
    updateToneButtons();
    updateV3Button();
    setModeBackgrounds (false);

    keyListener = std::make_unique<heftwerk::InfoKeyListener> (*this);
    addKeyListener (keyListener.get());
    setWantsKeyboardFocus (true);
    addMouseListener (&outsideClickWatcher, true);

    messageThreadId = juce::Thread::getCurrentThreadId();
    for (auto* id : echoedParameters)
        if (parameter (id) != nullptr)
        {
            parameters.addParameterListener (id, this);
            listenedParameters.add (id);
        }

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
    link.isClosing = [self] { return self == nullptr || self->closing; };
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
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &slotAButton, &slotBButton, &moreButton,
                     &bypassButton, &manualButton, &websiteButton, &shortcutsButton, &modeButton, &clipButton,
                     &toneModeButton, &autoGainButton, &v3Button })
        b->removeListener (this);
    v3AmountKnob.onValueChange = nullptr;

    controlAttachments.clear();

    for (const auto& id : listenedParameters)
        parameters.removeParameterListener (id, this);
    audioProcessor.removeChangeListener (this);

    animator.cancelAllAnimations (false);
    for (auto* c : { static_cast<juce::Component*> (&aboutPanel), static_cast<juce::Component*> (&morePanel),
                     static_cast<juce::Component*> (&devPanel) })
        juce::Desktop::getInstance().getAnimator().cancelAnimation (c, false);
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

    for (auto* knob : { &fetKnob, &tubeKnob, &tapeKnob, &punchKnob, &heftKnob, &warmthKnob, &inputGainKnob,
                        &lowCutKnob, &depthKnob, &toneKnob, &highCutKnob, &outputGainKnob, &outputHpfKnob, &mixKnob,
                        &outputLpfKnob, &v3AmountKnob })
        knob->closeInlineEditor();

    logoHitbox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::RangedAudioParameter* QorHeftwerkAudioProcessorEditor::parameter (const juce::String& id) const
{
    return parameters.getParameter (id);
}

bool QorHeftwerkAudioProcessorEditor::isOn (const juce::String& id) const
{
    auto* p = parameter (id);
    return p != nullptr && p->getValue() > 0.5f;
}

int QorHeftwerkAudioProcessorEditor::choiceIndex (const juce::String& id) const
{
    auto* p = parameter (id);
    if (p == nullptr)
        return 0;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        return juce::jlimit (0, 2, choice->getIndex());
    return juce::jlimit (0, 2, juce::roundToInt (p->convertFrom0to1 (p->getValue())));
}

void QorHeftwerkAudioProcessorEditor::cycleChoice (const juce::String& id)
{
    auto* p = parameter (id);
    if (p == nullptr)
        return;
    const int next = juce::jlimit (0, 2, (choiceIndex (id) + 1) % 3);
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 ((float) next));
    p->endChangeGesture();
}

void QorHeftwerkAudioProcessorEditor::toggleBypass()
{
    auto* p = parameter (idOf (Param::bypassOn));
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
    p->endChangeGesture();
}

//==============================================================================
void QorHeftwerkAudioProcessorEditor::setUpKnob (InteractiveSlider& knob, const char* knobType, float textHeight,
                                                 juce::Colour textColour)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.getProperties().set (knobTypeProperty, knobType);
    knob.textHeight = textHeight;
    knob.setColour (juce::Slider::textBoxTextColourId, textColour);
}

void QorHeftwerkAudioProcessorEditor::attach (InteractiveSlider& knob, const juce::String& id)
{
    if (auto* p = parameter (id))
        controlAttachments.push_back (std::make_unique<heftwerk::SliderControlAttachment> (*p, knob, parameters.undoManager));
}

void QorHeftwerkAudioProcessorEditor::attach (juce::Button& button, const juce::String& id)
{
    if (auto* p = parameter (id))
        controlAttachments.push_back (std::make_unique<heftwerk::ButtonControlAttachment> (*p, button, parameters.undoManager));
}

void QorHeftwerkAudioProcessorEditor::addPanelButton (juce::Component& parent, BarButton& b, juce::Rectangle<int> bounds)
{
    b.panelStyle = true;
    b.outlined = false;
    b.cornerRadius = 12.0f;
    b.roundTopLeft = b.roundTopRight = b.roundBottomLeft = b.roundBottomRight = true;
    b.addListener (this);
    parent.addAndMakeVisible (b);
    b.setBounds (bounds);
}

void QorHeftwerkAudioProcessorEditor::setUpTopBarButton (BarButton& b)
{
    b.topBarStyle = true;
    b.outlined = false;
    b.cornerRadius = 12.0f;
    b.roundTopLeft = b.roundTopRight = b.roundBottomLeft = b.roundBottomRight = true;
    b.addListener (this);
}

void QorHeftwerkAudioProcessorEditor::addNameLabel (juce::Component& parent, juce::Label& label, const juce::String& text,
                                                    juce::Rectangle<int> bounds)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    parent.addAndMakeVisible (label);
    label.setBounds (bounds);
}

//==============================================================================
QorHeftwerkAudioProcessorEditor::ColourSet QorHeftwerkAudioProcessorEditor::toggleColours (bool on)
{
    return modeColours (on ? 1 : 0);
}

QorHeftwerkAudioProcessorEditor::ColourSet QorHeftwerkAudioProcessorEditor::modeColours (int index)
{
    switch (index)
    {
        case 1: return { 0xffd368ac, 0xffffffff, 0xffdc91c2 };
        case 2: return { 0xffffffff, 0xffd368ac, 0xffe0a2cb };
        default: return { 0xff2d2d2d, 0xffffffff, 0xff4c4c4c };
    }
}

void QorHeftwerkAudioProcessorEditor::applyColours (BarButton& b, ColourSet set)
{
    b.setCustomColours (juce::Colour (set.fill), juce::Colour (set.text));
    b.getProperties().set (hoverColourProperty, (int) set.hover);
}

void QorHeftwerkAudioProcessorEditor::showChoice (BarButton& b, int index, const std::array<const char*, 3>& names)
{
    b.setTextNow (names[(size_t) index]);
    b.getProperties().set (modeIndexProperty, index);
    applyColours (b, modeColours (index));
}

void QorHeftwerkAudioProcessorEditor::updateModeButton()
{
    showChoice (modeButton, choiceIndex (idOf (Param::cleanMode)), { "HEFT", "HEFTIER", "CLEAN" });
}

void QorHeftwerkAudioProcessorEditor::updateClipButton()
{
    showChoice (clipButton, choiceIndex (idOf (Param::clipMode)), { "OFF", "SAFE", "AGGRO" });
}

void QorHeftwerkAudioProcessorEditor::updateToneButtons()
{
    const bool clarity = isOn (idOf (Param::clarityOn));
    toneModeButton.setTextNow (clarity ? "CLARITY" : "TILT");
    applyColours (toneModeButton, toggleColours (clarity));
    applyColours (autoGainButton, toggleColours (isOn (idOf (Param::autoGainOn))));
}

void QorHeftwerkAudioProcessorEditor::updateV3Button()
{
    const bool on = audioProcessor.isV3Enabled();
    v3Button.setTextNow (on ? "V3 ON" : "V3 OFF");
    applyColours (v3Button, toggleColours (on));
    v3AmountKnob.setValue (audioProcessor.getV3Amount(), juce::dontSendNotification);
    v3Button.setEnabled (true);
    v3AmountKnob.setEnabled (true);
}

void QorHeftwerkAudioProcessorEditor::updateShortcutsButton()
{
    const bool on = audioProcessor.hostState().getUiShortcutsEnabled();
    shortcutsButton.setToggleState (on, juce::dontSendNotification);
    applyColours (shortcutsButton, toggleColours (on));
}

void QorHeftwerkAudioProcessorEditor::updateSlotButtons()
{
    const bool a = audioProcessor.hostState().isStateA();
    slotAButton.setSelected (a);
    slotBButton.setSelected (! a);
}

void QorHeftwerkAudioProcessorEditor::setModeBackgrounds (bool animate)
{
    const int m = choiceIndex (idOf (Param::cleanMode));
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
    if (ed.closing || ed.dialogs.getOpenDialogCount() > 0 || ! ed.aboutPanel.isVisible())
        return;
    auto* target = e.eventComponent;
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
    for (auto* panel : { &morePanel, &devPanel, &aboutPanel })
        if (panel->isVisible())
            panel->toFront (false);
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &slotAButton, &slotBButton, &moreButton,
                     &bypassButton })
        b->toFront (false);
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
        cycleChoice (idOf (Param::clipMode));
        updateClipButton();
    }
    else if (button == &modeButton)
    {
        cycleChoice (idOf (Param::cleanMode));
        updateModeButton();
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

void QorHeftwerkAudioProcessorEditor::handleCommandMessage (int commandId)
{
    if (closing)
        return;
    if (commandId >= toggleMorePanelCommand && commandId <= toggleDevPanelCommand && areShortcutsBlocked())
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
            cycleChoice (idOf (Param::cleanMode));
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
    if (id == "bypassOn")
    {
        pendingBypass.store (value > 0.5f);
        bypassDirty.store (true);
    }
    else if (id == "cleanMode")
        modeDirty.store (true);
    else if (id == "clipMode")
        clipDirty.store (true);
    else if (id == "clarityOn" || id == "autoGainOn")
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

void QorHeftwerkAudioProcessorEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    heftierBackground.setBounds (0, 0, W, H);
    cleanBackground.setBounds (0, 0, W, H);

    const std::array<InteractiveSlider*, 6> flavour { &fetKnob, &tubeKnob, &tapeKnob, &punchKnob, &heftKnob, &warmthKnob };
    const std::array<InteractiveSlider*, 6> strip { &inputGainKnob, &lowCutKnob, &depthKnob, &toneKnob, &highCutKnob, &outputGainKnob };
    for (size_t i = 0; i < 6; ++i)
    {
        flavour[i]->setBounds (heftwerk::face::flavourKnobs[i].bounds);
        strip[i]->setBounds (heftwerk::face::smallKnobs[i].bounds);
    }
    ledMeter.setBounds (heftwerk::face::meter);

    const int bypassX = W - 98, moreX = bypassX - 46, slotBX = moreX - 46, slotAX = slotBX - 34, nextX = slotAX - 46;
    prevPresetButton.setBounds (172, topBarY, 34, topBarHeight);
    presetDisplay.setBounds (206, topBarY, juce::jmax (0, nextX - 206), topBarHeight);
    nextPresetButton.setBounds (nextX, topBarY, 34, topBarHeight);
    slotAButton.setBounds (slotAX, topBarY, 34, topBarHeight);
    slotBButton.setBounds (slotBX, topBarY, 34, topBarHeight);
    moreButton.setBounds (moreX, topBarY, 34, topBarHeight);
    bypassButton.setBounds (bypassX, topBarY, 50, topBarHeight);
    logoHitbox.setBounds (heftwerk::face::logoBox);

    aboutPanel.setBounds (8, 72, 240, 288);
    morePanel.setBounds (504, 72, 240, 328);
    devPanel.setBounds (504, 72, 240, 328);
    bypassOverlay.setBounds (0, 60, W, juce::jmax (0, H - 60));
    presetFlashOverlay.setBounds (presetDisplay.getBounds());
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
