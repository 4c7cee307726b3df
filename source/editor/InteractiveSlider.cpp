/*
 * Turns mouse, key, typed and screen-reader input into values of a juce::Slider and draws the
 * value text over the knob while it is worked. Drags go to the base slider at rewritten positions;
 * keys, typed text and screen-reader input all end in setValueInGesture. One timer serves first
 * the hold and then the fade, with `fading` telling them apart, and it is not started while
 * `editing` is set. Return, Escape and loss of focus end an edit through inlineEditorHidden,
 * whereas closeInlineEditor cuts the callbacks first and so bypasses it.
 */
#include "editor/InteractiveSlider.h"

#include "editor/Skin.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

#if JUCE_MAC || JUCE_IOS
#include <xlocale.h>
#endif

namespace heftwerk
{
namespace
{
    /** strtod in the "C" locale, whatever the process locale is. */
    double strtodClassic (const char* text, char** end)
    {
#if JUCE_WINDOWS
        // Created on the first call and kept for the life of the process, so later calls only read
        // it. Under a locale with a decimal comma, plain strtod would stop at the point of "1.5"
        // and give 1.
        static const _locale_t classic = _create_locale (LC_NUMERIC, "C");
        return _strtod_l (text, end, classic);
#else
        static const locale_t classic = newlocale (LC_NUMERIC_MASK, "C", (locale_t) nullptr);
        return strtod_l (text, end, classic);
#endif
    }

} // namespace

//==============================================================================
void InteractiveSlider::InlineEditLabel::InlineConfirmTextEditor::returnPressed()
{
    // With a callback set, the base handler is skipped, so the label is not told of Return and
    // does not close the editor while its key handling is still running.
    if (onConfirm)
        onConfirm();
    else
        juce::TextEditor::returnPressed();
}

InteractiveSlider::InlineEditLabel::InlineEditLabel (juce::Colour textColour, const juce::Font& labelFont)
    : editorTextColour (textColour), editorFont (labelFont)
{
}

// Null when no editor is open, since the cast of a null pointer is null; callers test for that.
InteractiveSlider::InlineEditLabel::InlineConfirmTextEditor* InteractiveSlider::InlineEditLabel::getConfirmEditor() const
{
    return dynamic_cast<InlineConfirmTextEditor*> (getCurrentTextEditor());
}

// Called by the label from showEditor, which takes ownership of the returned editor. The label
// must already have its bounds by then, because the top indent is worked out from its height.
juce::TextEditor* InteractiveSlider::InlineEditLabel::createEditorComponent()
{
    auto* ed = new InlineConfirmTextEditor();
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId, juce::TextEditor::highlightColourId })
        ed->setColour (id, juce::Colours::transparentBlack);
    ed->setColour (juce::TextEditor::textColourId, editorTextColour);
    ed->setColour (juce::TextEditor::highlightedTextColourId, editorTextColour);
    ed->setColour (juce::CaretComponent::caretColourId, editorTextColour);
    ed->setScrollbarsShown (false);
    ed->setBorder (juce::BorderSize<int> (0));
    ed->setJustification (juce::Justification::centred);
    ed->setFont (editorFont);
    // Half the spare height goes above the text: a label 20 high with a font 18 high gives an
    // indent of 1. A font taller than the label gives 0 instead of a negative indent.
    ed->setIndents (0, juce::jmax (0, juce::roundToInt (((float) getHeight() - editorFont.getHeight()) * 0.5f)));
    ed->setWantsKeyboardFocus (true);
    return ed;
}

//==============================================================================
InteractiveSlider::InteractiveSlider (MillisecondClock c)
    : clock (std::move (c))
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setTextBoxIsEditable (false);
    // Tab brings the focus here; a click leaves it where it is, so the ring
    // only ever shows for the keyboard.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

InteractiveSlider::~InteractiveSlider()
{
    // Runs while all members still exist: the label's callbacks capture `this` and are cleared
    // before the label goes.
    closeInlineEditor();
    stopTimer();
}

// Builds a font on each call; paint keeps the result and asks again only when `picture` or
// `textHeight` has changed.
juce::Font InteractiveSlider::valueFont() const
{
    const bool plain = picture == face::KnobPicture::black || picture == face::KnobPicture::white;
    return plain ? fontMontserratMedium (textHeight) : fontJostBlack (textHeight);
}

int InteractiveSlider::pixelsForCurrentDrag (const juce::ModifierKeys& mods) const
{
    // At least 1, because mouseDrag divides by the result.
    return juce::jmax (1, mods.isShiftDown() ? fineDragPixels : dragPixels);
}

//==============================================================================
void InteractiveSlider::mouseDown (const juce::MouseEvent& e)
{
    // The sensitivity and the drag's own bookkeeping are set before the base class starts the
    // drag, so both measure from the same point and begin with no travel.
    dragSensitivity = pixelsForCurrentDrag (e.mods);
    setMouseDragSensitivity (dragSensitivity);
    dragAnchor = e.position;
    lastDragDistance = 0.0f;
    dragTravel = 0.0;

    juce::Slider::mouseDown (e);
    // Ends a hold or fade left from an earlier release, which would otherwise dim the text during
    // this drag.
    stopTimer();
    fading = false;
    textAlpha = 1.0f;
    paintedValue = std::numeric_limits<double>::quiet_NaN(); // the value-text settings may have changed
    repaint();
}

// Adds up the travel piece by piece, each at the speed in force when it was made. 100 pixels at
// 500 give 0.2 of the range; 40 more with Shift at 4000 add 0.01. The base slider is then handed
// an offset of 0.21 * 4000 = 840 pixels, which it divides by 4000 to get 0.21 again. The raw 140
// pixels would give 0.035 and throw the knob back.
void InteractiveSlider::mouseDrag (const juce::MouseEvent& e)
{
    const int pixels = pixelsForCurrentDrag (e.mods);
    if (getSliderStyle() != juce::Slider::RotaryHorizontalVerticalDrag)
    {
        setMouseDragSensitivity (pixels);
        if (isEnabled())
            juce::Slider::mouseDrag (e);
        return;
    }

    // The slider measures a drag from where it started, so a new speed alone
    // would move the knob as if the whole drag had been made at that speed.
    // Give it the position that yields the travel made so far instead.
    const float distance = (e.position.x - dragAnchor.x) + (dragAnchor.y - e.position.y);
    // Only the movement since the last event is added, and the sum is kept in proportions of the
    // range, so it stays valid when `pixels` changes.
    dragTravel += (double) (distance - lastDragDistance) / (double) pixels;
    lastDragDistance = distance;
    dragSensitivity = pixels;
    setMouseDragSensitivity (pixels);
    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (juce::Point<float> (dragAnchor.x + (float) (dragTravel * pixels), dragAnchor.y)));
}

void InteractiveSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    stopTimer();
    fading = false;
    // The release of a double-click comes after the editor opened; the text
    // is held and faded once the editor closes.
    if (! editing)
        startTimer (holdMs);
}

// The base class is not called, so its own double-click action, a return to a set default value,
// does not run.
void InteractiveSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    openInlineEditor();
}

// The first tick after a release ends the hold and switches the timer to the short fade interval;
// the following ticks lower the alpha until it reaches 0.
void InteractiveSlider::timerCallback()
{
    if (! fading)
    {
        fading = true;
        fadeStart = clock();
        startTimer (fadeTickMs);
        return;
    }
    // The alpha comes from the clock and not from a count of ticks, so late ticks don't stretch
    // the fade. After 125 ms it is 1 - 125 / 500 = 0.75.
    const int elapsed = clock() - fadeStart;
    if (elapsed >= fadeMs)
    {
        stopTimer();
        fading = false;
        textAlpha = 0.0f;
    }
    else
    {
        textAlpha = juce::jlimit (0.0f, 1.0f, 1.0f - (float) elapsed / (float) fadeMs);
    }
    repaint();
}

//==============================================================================
void InteractiveSlider::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    const auto layout = lf.getSliderLayout (*this);
    const auto r = layout.sliderBounds;
    const auto style = getSliderStyle();
    const double value = getValue();
    if (isRotary())
    {
        const auto rotary = getRotaryParameters();
        lf.drawRotarySlider (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), (float) valueToProportionOfLength (value),
                             rotary.startAngleRadians, rotary.endAngleRadians, *this);
    }
    else if (style != juce::Slider::IncDecButtons)
    {
        // A slider with one thumb has no separate minimum and maximum thumbs, so the same position
        // is passed for all three.
        const auto pos = (float) getPositionOfValue (value);
        lf.drawLinearSlider (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), pos, pos, pos, style, *this);
    }

    // False leaves out child components: while the value editor holds the focus, the knob shows no
    // ring.
    if (hasKeyboardFocus (false))
    {
        juce::Path ring;
        ring.addEllipse (r.toFloat().reduced (focusRingWidth + 1.0f));
        drawFocusRing (g, ring, picture == face::KnobPicture::white);
    }

    // An open editor takes the place of the text, whatever `textAlpha` says.
    if (editing || textAlpha <= 0.0f)
        return;

    auto colour = findColour (juce::Slider::textBoxTextColourId);
    // The fade scales the alpha the colour already has: 200 at a `textAlpha` of 0.5 becomes 100.
    colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * textAlpha)));

    if (paintedFontPicture != picture || ! juce::exactlyEqual (textHeight, paintedFontHeight))
    {
        paintedFont = valueFont();
        paintedFontPicture = picture;
        paintedFontHeight = textHeight;
    }
    // Compared by value alone. The NaN set initially and by mouseDown equals nothing, so the next
    // paint that draws the text builds it afresh.
    if (! juce::exactlyEqual (value, paintedValue))
    {
        paintedText = getTextFromValue (value);
        paintedValue = value;
    }
    g.setColour (colour);
    g.setFont (paintedFont);
    g.drawText (paintedText, getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
juce::String InteractiveSlider::getTextFromValue (double x)
{
    // Decided on the rounded value, as the low-pass test below is: 9.4 reads "OFF" but 9.5 rounds
    // to 10 and shows as a number. Both return early, so "OFF" never carries the suffix.
    if (filter == Filter::highPass && std::round (x) < 10.0)
        return "OFF";
    if (filter == Filter::lowPass && std::round (x) > 20000.0)
        return "OFF";

    juce::String s;
    if (integerText)
        s = juce::String (juce::roundToInt (x));
    else
    {
        s = juce::String (x, 2);
        // A small negative value such as -0.004 formats as "-0.00"; the sign is dropped so that
        // zero has one spelling.
        if (s == "-0.00")
            s = "0.00";
    }
    return valueSuffix.isNotEmpty() ? s + valueSuffix : s;
}

std::optional<double> InteractiveSlider::parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;

    // The scan refuses what strtod alone would accept, such as "1e5", "inf" or "0x1F". A sign
    // passes only at index 0, and a space between digits fails too.
    int dots = 0, commas = 0, index = 0;
    for (auto p = t.getCharPointer(); ! p.isEmpty(); ++index)
    {
        const auto c = p.getAndAdvance();
        if (c >= '0' && c <= '9')
            continue;
        if (c == '.')
            ++dots;
        else if (c == ',')
            ++commas;
        else if ((c == '+' || c == '-') && index == 0)
            continue;
        else
            return std::nullopt;
    }
    // No thousands separators: "1,234.5" is refused, and "1,234" means 1.234.
    if (dots > 1 || commas > 1 || (dots > 0 && commas > 0))
        return std::nullopt;

    const auto ascii = t.replaceCharacter (',', '.').toStdString();
    const char* start = ascii.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    const double v = strtodClassic (start, &end);
    // `end` equals `start` when there were no digits, as in "+" or ".".
    if (end == start || errno == ERANGE || ! std::isfinite (v))
        return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return v;
}

juce::String InteractiveSlider::cutToHundredths (const juce::String& number)
{
    const int separator = juce::jmax (number.indexOfChar ('.'), number.indexOfChar (','));
    // The cut keeps the separator and two digits: "0.299" has it at index 1 and keeps 4
    // characters, "0.29". Digits are dropped, not rounded, so "-1.239" becomes "-1.23". Shorter
    // text comes back whole.
    return separator < 0 ? number : number.substring (0, separator + 3);
}

// Text that can't be read returns the current value, which setValueInGesture then treats as no
// change. The whole text is parsed before the cut version, since cutting first would turn
// "1.23abc" into a valid "1.23".
double InteractiveSlider::getValueFromText (const juce::String& text)
{
    const double current = getValue();
    auto t = text.trim();
    if (t.isEmpty())
        return current;

    if (valueSuffix.isNotEmpty() && t.endsWithIgnoreCase (valueSuffix))
        t = t.dropLastCharacters (valueSuffix.length()).trimEnd();

    const double lo = getMinimum();
    // Keeps the limits in order for jlimit even if the maximum lies below the minimum.
    const double hi = juce::jmax (lo, getMaximum());
    if (filter != Filter::none && t.equalsIgnoreCase ("off"))
        return filter == Filter::highPass ? lo : hi;

    // Hundredths are cut from the text, not from the number: 0.29 has no
    // exact binary value, and the nearest one times 100 truncates to 28.
    const auto parsed = parseNumber (t) ? parseNumber (cutToHundredths (t)) : std::nullopt;
    if (! parsed)
        return current;
    const double v = *parsed;
    // The test uses the number before rounding, so a typed 9.7 selects the bottom of the range
    // instead of becoming 10, while 12.6 becomes 13.
    if (filter == Filter::highPass)
        return v < 10.0 ? lo : juce::jlimit (lo, hi, std::round (v));
    if (filter == Filter::lowPass)
    {
        // Whole hertz first: 20000.4 is 20000, and only what reads as OFF
        // (above 20000 once rounded) selects OFF.
        const double hz = std::round (v);
        return hz > 20000.0 ? hi : juce::jlimit (lo, hi, hz);
    }
    return juce::jlimit (lo, hi, v);
}

//==============================================================================
void InteractiveSlider::openInlineEditor()
{
    if (editing)
        return;
    // `editing` is still false here, so this only deletes the label retired by the previous edit.
    // That is possible now because its callback has long returned.
    closeInlineEditor();
    editing = true;
    stopTimer();
    fading = false;
    textAlpha = 0.0f;
    repaint();
    // The starting point for an undo. Clearing `valueMovedHere` and `editCommitted` keeps the
    // outcome of an earlier edit from deciding this one.
    valueAtEditStart = getValue();
    valueMovedHere = std::nullopt;
    editCommitted = false;

    const auto font = valueFont();
    const auto colour = findColour (juce::Slider::textBoxTextColourId);
    editLabel = std::make_unique<InlineEditLabel> (colour, font);
    auto& label = *editLabel;
    addAndMakeVisible (label);

    const int fh = juce::roundToInt (font.getHeight());
    // Set before showEditor, because createEditorComponent reads the label's height. The label
    // spans the knob's width, centred vertically, with 2 pixels to spare over the font.
    label.setBounds (0, juce::jmax (0, (getHeight() - fh - 2) / 2), getWidth(), fh + 2);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (font);
    // The third argument makes a loss of focus discard the typed text, so it ends like Escape.
    label.setEditable (true, true, true);
    label.setWantsKeyboardFocus (true);
    label.onEditorHide = [this] {
        inlineEditorHidden();
    };
    // The label was given no text, so the editor opens empty, and Return without typing keeps the
    // value.
    label.showEditor();

    // The editor exists only once showEditor has run, so its callback can't be attached earlier.
    if (auto* ed = label.getConfirmEditor())
        ed->onConfirm = [this] {
            confirmInlineEditor();
        };
}

// Applies the typed text at once but leaves the editor open until the queued message arrives. The
// SafePointer turns null if the label is deleted before then.
void InteractiveSlider::confirmInlineEditor()
{
    if (editLabel == nullptr)
        return;
    if (auto* ed = editLabel->getCurrentTextEditor())
        setValueInGesture (getValueFromText (ed->getText().trim()));
    // Must be set before the label hides. If the wheel moved the knob from 3 to 5 and the user
    // then confirmed "5", inlineEditorHidden would otherwise take it for an abandoned move and go
    // back to 3.
    editCommitted = true;

    // This runs inside the text editor's own key handling, which must not
    // see its editor deleted; the label closes it on the next message.
    juce::MessageManager::callAsync ([label = juce::Component::SafePointer<InlineEditLabel> (editLabel.get())] {
        if (label != nullptr)
            label->hideEditor (true); });
}

// Runs for each way the label hides its own editor, Return included. With 2 at the start and a
// wheel move to 3, Escape restores 2; if automation has since set 4, the values differ and 4
// stays.
void InteractiveSlider::inlineEditorHidden()
{
    // Escape or a loss of focus undoes what was done on this knob while the
    // editor was open, unless something else (the host's automation, say)
    // has set another value since: that value stays.
    if (! editCommitted && valueMovedHere && juce::exactlyEqual (getValue(), *valueMovedHere))
        setValueInGesture (valueAtEditStart);
    stopTimer();
    if (editLabel != nullptr)
    {
        // Called from inside the label: it is detached now and deleted later.
        editLabel->onEditorHide = nullptr;
        removeChildComponent (editLabel.get());
        // The label is still executing its hide code when this callback returns, so it must
        // outlive it. The next openInlineEditor, closeInlineEditor or the destructor frees it.
        retiredLabel = std::move (editLabel);
    }
    editing = false;
    fading = false;
    textAlpha = 1.0f;
    repaint();
    startTimer (holdMs);
}

void InteractiveSlider::setValueInGesture (double newValue)
{
    // Compares what the slider would really store. In a range with an interval of 1, a typed 3.2
    // snaps to 3, and a knob already at 3 opens no empty gesture.
    if (juce::exactlyEqual (getNormalisableRange().snapToLegalValue (newValue), getValue()))
        return;
    // The drag notifications begin and end a change gesture on an attached
    // parameter, so the host records the value as it records a drag.
    const juce::ScopedValueSetter<bool> applying (applyingEdit, true);
    // Declared after `applying` and therefore destroyed before it: the stoppedDragging call that
    // ends the gesture still sees `applyingEdit` set.
    const juce::Slider::ScopedDragNotification gesture (*this);
    // Synchronous, so listeners hear the value while the gesture is open; an asynchronous notice
    // could arrive after its end.
    setValue (newValue, juce::sendNotificationSync);
}

// Notes only moves made on the knob itself with the editor open. Edits applied by
// setValueInGesture also end a gesture, but `applyingEdit` keeps them out.
void InteractiveSlider::stoppedDragging()
{
    if (editing && ! applyingEdit)
        valueMovedHere = getValue();
}

//==============================================================================
std::optional<double> InteractiveSlider::valueForKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Combinations with these modifiers are not knob keys; keyPressed returns false for them and
    // they travel on to the parent component.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return std::nullopt;
    const int code = key.getKeyCode();
    const double lo = getMinimum(), hi = juce::jmax (lo, getMaximum()), v = getValue();
    if (code == juce::KeyPress::homeKey)
        return lo;
    if (code == juce::KeyPress::endKey)
        return hi;

    int direction = 0;
    bool page = false;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;
    else if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        direction = code == juce::KeyPress::pageUpKey ? 1 : -1;
        page = true;
    }
    else
        return std::nullopt;
    // Shift has no effect on Page Up and Page Down.
    const bool fine = mods.isShiftDown() && ! page;

    if (filter == Filter::none)
        return juce::jlimit (lo, hi, v + direction * (fine ? fineStep : page ? pageStep
                                                                             : coarseStep));

    // Filter knobs: whole hertz, geometric steps, OFF beyond the band.
    const double hz = std::round (v);
    // From OFF, one step inward lands on the band's edge, whatever the step size; a step outward
    // stays at the end. The low-pass branch mirrors this at the top.
    if (filter == Filter::highPass && hz < filterBottomHz)
        return direction > 0 ? filterBottomHz : lo;
    if (filter == Filter::lowPass && hz > filterTopHz)
        return direction < 0 ? filterTopHz : hi;
    // Steps are octaves, so they feel alike across the band: with a `coarseStep` of 1, up from
    // 1000 gives 2000 and down gives 500.
    double target = fine ? hz + direction : std::round (hz * std::pow (2.0, direction * (page ? pageStep : coarseStep)));
    // At low frequencies a small step can vanish in the rounding: 1/24 octave above 10 is 10.29,
    // which rounds back to 10. Moving one whole hertz instead keeps the key from getting stuck.
    if (juce::exactlyEqual (target, hz))
        target = hz + direction;
    // Leaving the band selects OFF only on the side where this filter has one; on the other side
    // the knob stops at the edge.
    if (target < filterBottomHz)
        return filter == Filter::highPass ? lo : filterBottomHz;
    if (target > filterTopHz)
        return filter == Filter::lowPass ? hi : filterTopHz;
    return juce::jlimit (lo, hi, target);
}

bool InteractiveSlider::keyPressed (const juce::KeyPress& key)
{
    const auto target = valueForKey (key);
    // False passes the key on to the parent component. A knob key pressed at the end of the range
    // still counts as handled and shows the text.
    if (! target || ! isEnabled())
        return false;
    setValueAsEdit (*target);
    showValueText();
    return true;
}

void InteractiveSlider::showValueText()
{
    stopTimer();
    fading = false;
    textAlpha = 1.0f;
    repaint();
    // With the editor open no hold starts; inlineEditorHidden starts it when the editor closes.
    if (! editing)
        startTimer (holdMs);
}

void InteractiveSlider::setValueAsEdit (double newValue)
{
    setValueInGesture (newValue);
}

juce::String InteractiveSlider::getAccessibleValueText() const
{
    // getTextFromValue is a non-const override, but it changes no member, so the cast does not
    // break this method's const promise.
    const auto text = const_cast<InteractiveSlider*> (this)->getTextFromValue (getValue());
    if (unit.isEmpty() || text == "OFF")
        return text;
    return text + " " + unit;
}

// Needed before getValueFromText, which knows the suffix but not `unit`: "440 Hz" would fail as a
// number, "440" does not. Case is ignored.
juce::String InteractiveSlider::withoutUnit (const juce::String& text) const
{
    const auto t = text.trim();
    if (unit.isNotEmpty() && t.endsWithIgnoreCase (unit))
        return t.dropLastCharacters (unit.length()).trimEnd();
    return t;
}

void InteractiveSlider::focusGained (FocusChangeType)
{
    repaint();
}

void InteractiveSlider::focusLost (FocusChangeType)
{
    repaint();
}

namespace
{
    /** A knob for a screen reader: a slider whose value text is the knob's
        own with its unit, and whose set value is a user edit. */
    class KnobAccessibilityHandler final : public juce::AccessibilityHandler
    {
    public:
        // The Value gets `k` and not the member `knob`, because the base class is constructed
        // before that reference is bound.
        explicit KnobAccessibilityHandler (InteractiveSlider& k)
            : juce::AccessibilityHandler (k, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                          Interfaces { std::make_unique<Value> (k) }),
              knob (k)
        {
        }

        juce::String getHelp() const override { return knob.getTooltip(); }

    private:
        struct Value final : juce::AccessibilityValueInterface
        {
            explicit Value (InteractiveSlider& k) : knob (k) {}

            bool isReadOnly() const override { return false; }
            double getCurrentValue() const override { return knob.getValue(); }
            void setValue (double v) override { knob.setValueAsEdit (v); }
            juce::String getCurrentValueAsString() const override { return knob.getAccessibleValueText(); }
            void setValueAsString (const juce::String& text) override
            {
                // Goes through the same reading as typed text, so "off" works on filter knobs and
                // unreadable text leaves the value alone.
                knob.setValueAsEdit (knob.getValueFromText (knob.withoutUnit (text)));
            }
            AccessibleValueRange getRange() const override
            {
                // On a filter knob `coarseStep` counts octaves, which is no step in the value's
                // own unit, so 1 Hz is reported instead.
                const double step = knob.filter == InteractiveSlider::Filter::none ? knob.coarseStep : 1.0;
                return { { knob.getMinimum(), juce::jmax (knob.getMinimum(), knob.getMaximum()) }, step };
            }

            InteractiveSlider& knob;
        };

        InteractiveSlider& knob;
    };
} // namespace

std::unique_ptr<juce::AccessibilityHandler> InteractiveSlider::createAccessibilityHandler()
{
    return std::make_unique<KnobAccessibilityHandler> (*this);
}

// Moves the label out and clears both callbacks before hiding, so inlineEditorHidden does not run:
// typed text is dropped, and moves made while the editor was open are kept. The label is deleted
// when the block ends, so this must not be called from within the label's own callbacks.
void InteractiveSlider::closeInlineEditor()
{
    if (auto label = std::move (editLabel))
    {
        label->onEditorHide = nullptr;
        if (auto* ed = label->getConfirmEditor())
            ed->onConfirm = nullptr;
        label->hideEditor (true);
        removeChildComponent (label.get());
    }
    retiredLabel.reset();
    if (editing)
    {
        editing = false;
        stopTimer();
        fading = false;
        textAlpha = 1.0f;
        repaint();
    }
}
} // namespace heftwerk
