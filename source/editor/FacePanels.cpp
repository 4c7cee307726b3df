/*
 * Builds the editor's panels from the rows in FaceLayout.h and keeps their controls in step with
 * the processor. PanelControls owns the components it places, records their place and kind, and
 * holds the attachments that tie knobs and switches to parameters; a panel creates its own
 * PanelControls first and keeps references to the components it needs later. A parameter's state
 * comes back through an attachment's callback, which sets the button's text and colours. The V3
 * and shortcuts settings are not parameters, so their clicks write the setting and then redraw
 * from what the processor holds. The order in which a panel adds its controls is the order
 * readingOrder() returns.
 */
#include "editor/FacePanels.h"

#include "editor/Skin.h"
#include "processor/PluginProcessor.h"
#include "processor/Version.h"

namespace heftwerk
{
namespace
{
    using Picture = face::KnobPicture;

    /** Value text on the white picture is dark, on every other picture light. */
    juce::Colour valueTextColour (Picture picture)
    {
        return picture == Picture::white ? juce::Colours::black : juce::Colours::white;
    }

    // Goes by the parameter's kind, not by the printed label, so a knob gets filter behaviour only
    // when its parameter is a high-pass or low-pass one. An unknown id gives none.
    InteractiveSlider::Filter filterOf (const char* parameterId)
    {
        using Filter = InteractiveSlider::Filter;
        const auto* p = findParameter (parameterId);
        if (p == nullptr)
            return Filter::none;
        return p->kind == ParamKind::highPass ? Filter::highPass
             : p->kind == ParamKind::lowPass  ? Filter::lowPass
                                              : Filter::none;
    }

    // The look shared by the knobs built from rows and the developer panel's amount knob, which
    // has no row of its own.
    void setUpKnob (InteractiveSlider& knob, Picture picture, float textHeight)
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.picture = picture;
        knob.textHeight = textHeight;
        knob.setColour (juce::Slider::textBoxTextColourId, valueTextColour (picture));
    }

    // Copies the numbers as they stand; their unit depends on the knob. With filterSteps the arrow
    // step of 1/12 octave is a semitone and the page step a whole octave, while with gainSteps the
    // same fields are 1 dB and 6 dB.
    void setKeySteps (InteractiveSlider& knob, const face::KeySteps& steps)
    {
        knob.fineStep = steps.fine;
        knob.coarseStep = steps.coarse;
        knob.pageStep = steps.page;
    }

    juce::String onOff (bool on) { return on ? "ON" : "OFF"; }
} // namespace

// The state is an index, not a flag: 0 and 1 for a toggle, 0 to 2 for a three-way choice. The
// hover colour has to change along with the fill, or the button would show the previous state's
// colour under the pointer.
void showSwitchColours (BarButton& b, int state)
{
    const auto colours = switchColours (state);
    b.setCustomColours (colours.fill, colours.text);
    b.hoverColour = colours.hover;
}

//==============================================================================
PanelControls::PanelControls (juce::Component& p, PanelContext& c) : panel (p), context (c) {}

// The attachments go first, while the knobs and buttons they refer to still exist; the switch
// callbacks also hold references to their buttons. The click handlers are dropped next because
// they capture the panel, which is already being destroyed. Removing a listener that was never
// added, as for the preset display, does nothing.
PanelControls::~PanelControls()
{
    attachments.clear();
    for (auto& c : owned)
        if (auto* b = dynamic_cast<juce::Button*> (c.get()))
        {
            b->removeListener (this);
            b->onClick = nullptr;
        }
}

void PanelControls::flashesWhenClicked (BarButton& b)
{
    b.addListener (this);
}

// Passes the press on to the context, which may have no handler set. Being a listener, this leaves
// onClick free for the button's own action.
void PanelControls::buttonClicked (juce::Button* b)
{
    if (auto* bar = dynamic_cast<BarButton*> (b); bar != nullptr && context.onPress)
        context.onPress (*bar);
}

// Hands ownership to this object, while the panel only gets a child. A cover is added hidden and
// has to be made visible by whoever uses it; the other kinds show at once.
void PanelControls::place (std::unique_ptr<juce::Component> c, juce::Rectangle<int> bounds, Kind kind)
{
    if (kind == Kind::cover)
        panel.addChildComponent (*c);
    else
        panel.addAndMakeVisible (*c);
    c->setBounds (bounds);
    places.push_back ({ c.get(), bounds, kind });
    // Moved last, since the lines above still use it. The component itself stays at the same
    // address, so the raw pointer in places and the references that panels keep remain valid as
    // more are added.
    owned.push_back (std::move (c));
}

// Controls in the order they were placed; labels and covers are left out.
std::vector<juce::Component*> PanelControls::readingOrder() const
{
    std::vector<juce::Component*> order;
    for (const auto& p : places)
        if (p.kind == Kind::control)
            order.push_back (p.component);
    return order;
}

// Returns the first match in placing order, or null. addLabel gives its labels no component name,
// so looking for "hpf" finds the knob and not the text printed under it.
juce::Component* PanelControls::find (const juce::String& name) const
{
    for (const auto& p : places)
        if (p.component->getName() == name)
            return p.component;
    return nullptr;
}

bool PanelControls::applyPending()
{
    bool any = false;
    // The call stands left of the || on purpose: the other way round, the first attachment to
    // return true would keep the rest from applying their pending changes.
    for (auto& a : attachments)
        any = a->applyPending() || any;
    return any;
}

void PanelControls::closeInlineEditors()
{
    for (const auto& p : places)
        if (auto* knob = dynamic_cast<InteractiveSlider*> (p.component))
            knob->closeInlineEditor();
}

// The row's label serves as component name and as screen reader title. If the parameter id is
// unknown, the knob is still placed and returned, but has no attachment, description or reset
// value.
InteractiveSlider& PanelControls::addKnob (const face::KnobRow& row)
{
    auto& knob = add (std::make_unique<InteractiveSlider>(), row.bounds);
    knob.setName (row.label);
    setUpKnob (knob, row.picture, row.textHeight);
    knob.integerText = row.integerText;
    knob.filter = filterOf (row.parameterId);
    knob.valueSuffix = row.suffix;
    knob.unit = row.unit;
    setKeySteps (knob, row.steps);
    knob.setTitle (row.label);

    if (auto* param = context.parameters.getParameter (row.parameterId))
    {
        // Two knobs read "hpf" and two "lpf": the description tells them apart.
        if (const auto* spec = findParameter (row.parameterId))
            knob.setDescription (spec->name);
        attachments.push_back (std::make_unique<SliderControlAttachment> (*param, knob, context.parameters.undoManager));
        // getDefaultValue() is normalised from 0 to 1, while the slider wants its own units, hence
        // the conversion: on a linear 0 to 100 range, 0.5 becomes 50. The reset needs Alt held
        // during the double-click.
        if (row.altClickDefault)
            knob.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()),
                                            juce::ModifierKeys::altModifier);
    }
    return knob;
}

// With an unknown parameter id nothing is attached and show is never called, so the button keeps
// the look it was given.
void PanelControls::attachSwitch (BarButton& b, const char* parameterId, std::function<void (int)> show)
{
    if (auto* param = context.parameters.getParameter (parameterId))
        attachments.push_back (std::make_unique<SwitchControlAttachment> (*param, b, context.parameters.undoManager, std::move (show)));
}

// Builds a panel button and, for a toggle or choice row with a parameter, lets the parameter drive
// its look. An action row gets no attachment; its panel sets onClick and the colours. The shown
// callback is optional.
BarButton& PanelControls::addButton (const face::ButtonRow& row, std::function<void (int)> shown)
{
    auto& b = add (std::make_unique<BarButton> (row.name, fontMontserratMedium (15.0f)), row.bounds);
    b.setName (row.name);
    b.setTitle (row.title);
    b.setTextNow (row.text);
    b.panelStyle = true;
    b.outlined = false;
    b.cornerRadius = 12.0f;
    b.roundTopLeft = b.roundTopRight = b.roundBottomLeft = b.roundBottomRight = true;
    // Only a toggle flips its own state when clicked; a choice has more than two states, which a
    // button's on/off state cannot hold.
    if (row.kind == face::Switch::toggle)
        b.setClickingTogglesState (true);
    flashesWhenClicked (b);

    if (row.kind != face::Switch::action && row.parameterId != nullptr)
    {
        // Copied so that the callback does not depend on the row, which is only a reference here.
        const auto texts = row.texts;
        const bool choice = row.kind == face::Switch::choice;
        // For the mode switch, state 1 sets the text "HEFTIER", stores choice 1, applies the
        // colours of state 1 and then calls shown(1), so shown finds the button already up to
        // date. A state outside 0 to 2 or a null text leaves the text alone: the auto gain row has
        // no texts and keeps "AUTO GAIN" both on and off.
        attachSwitch (b, row.parameterId, [&b, texts, choice, shown] (int state) {
            if (state >= 0 && state < (int) texts.size() && texts[(size_t) state] != nullptr)
                b.setTextNow (texts[(size_t) state]);
            if (choice)
                b.choice = state;
            showSwitchColours (b, state);
            if (shown)
                shown (state);
        });
    }
    return b;
}

// Also used for the output strip's curve button, which is described by the same kind of row.
BarButton& PanelControls::addTopBarButton (const face::BarButtonSpec& spec)
{
    auto& b = add (std::make_unique<BarButton> (spec.name, fontMontserratMedium (spec.fontHeight)), spec.bounds);
    setUpTopBarButton (b, spec);
    b.setTitle (spec.title);
    // The display opens the browser; it does not flash.
    if (! b.presetReadOut)
        flashesWhenClicked (b);
    return b;
}

juce::Label& PanelControls::addLabel (const face::LabelRow& row)
{
    auto label = std::make_unique<juce::Label>();
    // Taken before the pointer is moved away; the label lives on in owned.
    auto& l = *label;
    place (std::move (label), row.bounds, Kind::label);
    l.setText (row.text, juce::dontSendNotification);
    l.setColour (juce::Label::textColourId, juce::Colours::white);
    l.setJustificationType (juce::Justification::centred);
    // Clicks on a label fall through to whatever lies beneath it.
    l.setInterceptsMouseClicks (false, false);
    switch (row.style)
    {
        case face::LabelStyle::knobName:
            break;
        case face::LabelStyle::knobName16:
            l.setFont (fontMontserratMedium (16.0f));
            break;
        case face::LabelStyle::version:
            l.setFont (fontMontserratBold (16.0f));
            l.setColour (juce::Label::textColourId, colourAccent());
            break;
        case face::LabelStyle::readout:
            l.setFont (fontMontserratMedium (13.0f));
            l.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.88f));
            break;
        case face::LabelStyle::debug:
            l.setFont (fontMontserratMedium (10.5f));
            l.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.88f));
            l.setJustificationType (juce::Justification::topLeft);
            break;
    }
    return l;
}

//==============================================================================
CanvasLayer::CanvasLayer()
{
    // The layer itself lets clicks through and only its children take them. As it spans the whole
    // canvas, it would otherwise block everything under it.
    setInterceptsMouseClicks (false, true);
    setBounds (0, 0, face::width, face::height);
}

//==============================================================================
TopBar::TopBar (PanelContext& context, juce::LookAndFeel& logoLookAndFeel)
    : panelControls (*this, context),
      logo (panelControls.add (std::make_unique<LogoHitboxButton>(), face::logoBox)),
      presetFlash (panelControls.add (std::make_unique<EphemeralOverlay>(), face::presetDisplayBox, false))
{
    setName ("topBar");
    logo.setName ("logo");
    logo.setTitle ("About");
    logo.setButtonText ({});
    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId,
                     juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        logo.setColour (id, juce::Colours::transparentBlack);
    // The look-and-feel is borrowed, so it must outlive this bar; the destructor detaches it while
    // the logo still exists.
    logo.setLookAndFeel (&logoLookAndFeel);
    logo.setWantsKeyboardFocus (true);
    // A click leaves the keyboard focus where it was, though the logo can still be reached from
    // the keyboard.
    logo.setMouseClickGrabsKeyboardFocus (false);

    // The index doubles as the TopBarButton value, so the rows of face::topBar and that enum must
    // keep the same order: row 3 is slotA, and button (face::slotA) relies on it.
    for (size_t i = 0; i < face::topBar.size(); ++i)
        buttons[i] = &panelControls.addTopBarButton (face::topBar[i]);
    button (face::slotA).setShowsSelection (true);
    button (face::slotB).setShowsSelection (true);

    presetFlash.setName ("presetFlash");
    presetFlash.setOverlayColour (juce::Colours::white);
    presetFlash.setCornerRadius (0.0f);

    // onBypassShown is looked up at each call, so it can be set after construction; a state shown
    // before that is not passed on.
    panelControls.attachSwitch (button (face::bypass), idOf (Param::bypassOn), [this] (int state) {
        if (onBypassShown)
            onBypassShown (state != 0);
    });
}

TopBar::~TopBar()
{
    logo.setLookAndFeel (nullptr);
}

//==============================================================================
FlavourKnobs::FlavourKnobs (PanelContext& context) : panelControls (*this, context)
{
    setName ("flavourKnobs");
    for (const auto& row : face::flavourKnobs)
        panelControls.addKnob (row);
}

OutputStrip::OutputStrip (PanelContext& context)
    : panelControls (*this, context),
      meter ([&]() -> LEDBar& {
          for (const auto& row : face::smallKnobs)
              panelControls.addKnob (row);
          return panelControls.add (std::make_unique<LEDBar> (context.processor), face::meter);
      }()),
      curveButton (panelControls.addTopBarButton (face::curveButton))
{
    setName ("outputStrip");
    curveButton.setDescription ("Shows the level curve and the harmonics of the current settings");
    meter.setName ("meter");
    meter.setTitle ("OUT meter");
}

//==============================================================================
MorePanel::MorePanel (PanelContext& context)
    : panelControls (*this, context),
      modeButton (panelControls.addButton (face::moreSwitches[0], [this] (int mode) {
          if (onModeShown)
              onModeShown (mode);
      })),
      clipButton (panelControls.addButton (face::moreSwitches[1])),
      toneModeButton (panelControls.addButton (face::moreSwitches[2])),
      autoGainButton ([&]() -> BarButton& {
          auto& b = panelControls.addButton (face::moreSwitches[3]);
          for (const auto& row : face::moreKnobs)
              panelControls.addKnob (row);
          return b;
      }()),
      hqButton (panelControls.addButton (face::qualitySwitch)),
      latencyLabel ([&]() -> juce::Label& {
          // Leaves the last two rows to the named labels. With five rows, i runs from 0 to 2 for
          // the knob names, row 3 becomes the latency and row 4 the version, so new plain labels
          // belong before those two.
          for (size_t i = 0; i + 2 < face::moreLabels.size(); ++i)
              panelControls.addLabel (face::moreLabels[i]);
          return panelControls.addLabel (face::moreLabels[face::moreLabels.size() - 2]);
      }()),
      versionLabel (panelControls.addLabel (face::moreLabels.back()))
{
    setName ("morePanel");
    versionLabel.setText (juce::String ("Heftwerk v") + versionString, juce::dontSendNotification);

    // The two states are named modes, so a screen reader gets "TILT" or "CLARITY" from the
    // button's text.
    toneModeButton.accessibleValue = [this] {
        return toneModeButton.getButtonText();
    };
    hqButton.setDescription ("Oversampling: the quality of this instance");
    hqButton.accessibleValue = [this, &context] {
        // Clamped because choice is a plain number on the button, and it indexes the table of
        // factors directly.
        const int index = juce::jlimit (0, (int) hqFactorChoices.size() - 1, hqButton.choice);
        return juce::String (hqFactorChoices[(size_t) index]) + ", latency " + juce::String (context.processor.getLatencySamples())
             + " samples";
    };
    showLatency (context.processor.getLatencySamples());
}

// Returns early when the number has not changed, so repeated calls cost no text update. A latency
// of 1 reads "latency 1 sample", 64 reads "latency 64 samples".
void MorePanel::showLatency (int latency)
{
    if (latency == shownLatency)
        return;
    shownLatency = latency;
    latencyLabel.setText ("latency " + juce::String (latency) + (latency == 1 ? " sample" : " samples"), juce::dontSendNotification);
}

//==============================================================================
namespace
{
    /** The developer panel's knob sets the processor's V3 amount, not a parameter. */
    constexpr float v3AmountMaximum = 5.0f;
} // namespace

DevPanel::DevPanel (PanelContext& context)
    : panelControls (*this, context),
      v3Button (panelControls.addButton (face::v3Button)),
      v3AmountKnob (panelControls.add (std::make_unique<InteractiveSlider>(), face::v3AmountKnob)),
      debugLabel ([&]() -> juce::Label& {
          panelControls.addLabel (face::devLabels[0]);
          return panelControls.addLabel (face::devLabels[1]);
      }())
{
    setName ("devPanel");
    auto& processor = context.processor;
    v3AmountKnob.setName ("v3 amt");
    v3AmountKnob.setTitle ("v3 amt");
    setUpKnob (v3AmountKnob, Picture::white, 16.0f);
    setKeySteps (v3AmountKnob, face::v3AmountSteps);
    v3AmountKnob.valueSuffix = "x";
    // The range comes before the value, since a slider clamps what it is given to its current
    // range.
    v3AmountKnob.setRange (0.0, (double) v3AmountMaximum, 0.01);
    v3AmountKnob.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    // Sent without notification, so that building the panel does not write the amount back to the
    // processor.
    v3AmountKnob.setValue (processor.getV3Amount(), juce::dontSendNotification);
    v3AmountKnob.onValueChange = [this, &processor] {
        processor.setV3Amount ((float) juce::jlimit (0.0, (double) v3AmountMaximum, v3AmountKnob.getValue()));
    };
    // Flips the processor's own flag and not the button's toggle state, which this action button
    // does not use; showV3() then draws the result.
    v3Button.onClick = [this, &processor] {
        processor.setV3Enabled (! processor.isV3Enabled());
        showV3();
    };
    v3Button.accessibleValue = [&processor] {
        return onOff (processor.isV3Enabled());
    };
    showV3();
}

// Reads both settings back from the processor, so it has to be called after a change made
// elsewhere. The silent setValue keeps onValueChange from writing back the value just read.
void DevPanel::showV3()
{
    auto& processor = panelControls.context.processor;
    const bool on = processor.isV3Enabled();
    v3Button.setTextNow (on ? "V3 ON" : "V3 OFF");
    showSwitchColours (v3Button, on ? 1 : 0);
    v3AmountKnob.setValue (processor.getV3Amount(), juce::dontSendNotification);
    v3Button.setEnabled (true);
    // The amount stays adjustable while V3 is off, so it can be set before switching on.
    v3AmountKnob.setEnabled (true);
}

// The text is fetched on each call; nothing here refreshes it by itself.
void DevPanel::refreshReadouts()
{
    debugLabel.setText (panelControls.context.processor.autoGainDebugText(), juce::dontSendNotification);
}

//==============================================================================
CurvePanel::CurvePanel (PanelContext& context)
    : panelControls (*this, context),
      view (panelControls.add (std::make_unique<CurveView> (context.processor, false), face::curveViewBox))
{
    setName ("curvePanel");
    solid = true;
    view.setName ("curveView");
    // The view's own background is turned off, so the panel shows behind it as it does in the 4
    // pixel margin around it.
    view.paintsBackground = false;
}

//==============================================================================
AboutPanel::AboutPanel (PanelContext& context)
    : panelControls (*this, context),
      zoomButton (panelControls.addButton (face::aboutButtons[0])),
      manualButton (panelControls.addButton (face::aboutButtons[1])),
      websiteButton (panelControls.addButton (face::aboutButtons[2])),
      shortcutsButton (panelControls.addButton (face::aboutButtons[3]))
{
    setName ("aboutPanel");
    // These three have no on or off state and no attachment, so the colours of state 0 are set
    // once here. The shortcuts button gets its colours from showShortcuts().
    for (auto* b : { &zoomButton, &manualButton, &websiteButton })
        showSwitchColours (*b, 0);
    zoomButton.setDescription ("The window's size");
    zoomButton.accessibleValue = [this] {
        // Turns "ZOOM 125 %" into "125 %". The prefix must match the one showZoom() writes, or the
        // value comes out empty.
        return zoomButton.getButtonText().fromFirstOccurrenceOf ("ZOOM ", false, false);
    };
    // The row is an action, so the button does not toggle itself: the setting in the host state is
    // flipped and showShortcuts() copies it to the toggle state, which accessibleValue reads.
    shortcutsButton.onClick = [this] {
        auto& state = panelControls.context.processor.hostState();
        state.setUiShortcutsEnabled (! state.getUiShortcutsEnabled());
        showShortcuts();
    };
    shortcutsButton.accessibleValue = [this] {
        return onOff (shortcutsButton.getToggleState());
    };
    showShortcuts();
}

void AboutPanel::showShortcuts()
{
    const bool on = panelControls.context.processor.hostState().getUiShortcutsEnabled();
    shortcutsButton.setToggleState (on, juce::dontSendNotification);
    showSwitchColours (shortcutsButton, on ? 1 : 0);
}

// Takes a factor, not a percentage: 1.25 gives "ZOOM 125 %". It only updates the text and does not
// resize anything.
void AboutPanel::showZoom (float zoom)
{
    zoomButton.setTextNow ("ZOOM " + juce::String (juce::roundToInt (zoom * 100.0f)) + " %");
}
} // namespace heftwerk
