/*
 * Draws the editor's buttons and turns mouse, keyboard and screen reader input into clicks. Mouse
 * events only set a hover target; one timer then eases the hover and the text fade together from
 * clock times, and paintButton draws whatever values it finds. The style fields are public and
 * have no setters, so shapes and the preset layout are compared with cached copies of their inputs
 * at paint time. Changes of selection, text or preset go through announceValue, after which a
 * screen reader asks getAccessibleValueText for the new wording.
 */
#include "editor/BarButton.h"

#include "editor/Skin.h"

namespace heftwerk
{
namespace
{
    /** Enabled and visible all the way up its hierarchy. Unlike isShowing() this
    does not ask for a window, so pictures of a button drawn off screen look
    as they do in the editor. */
    bool isLive (const juce::Component& c)
    {
        // isEnabled() already takes the parents into account, but isVisible() reports only a
        // component's own flag, hence the walk upwards below.
        if (! c.isEnabled())
            return false;
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }
} // namespace

BarButton::BarButton (const juce::String& name, const juce::Font& f, MillisecondClock c)
    : juce::Button (name), font (f), clock (std::move (c))
{
    setMouseClickGrabsKeyboardFocus (false);
}

BarButton::~BarButton()
{
    // Stops the ticks while the members that timerCallback works on still exist.
    stopTimer();
}

//==============================================================================
void BarButton::setSelected (bool shouldBeSelected)
{
    // A repeated call must neither repaint nor make a screen reader speak the value again.
    if (selected == shouldBeSelected)
        return;
    selected = shouldBeSelected;
    repaint();
    announceValue();
}

void BarButton::setShowsSelection (bool shouldShow)
{
    if (radio == shouldShow)
        return;
    radio = shouldShow;
    // A handler gets its role and actions in its constructor and keeps them, so the old one is
    // dropped and createAccessibilityHandler builds one that fits.
    invalidateAccessibilityHandler();
}

bool BarButton::isCheckable() const
{
    return radio || getClickingTogglesState();
}

bool BarButton::isChecked() const
{
    return radio ? selected : getToggleState();
}

juce::String BarButton::getAccessibleValueText() const
{
    // The order of these tests is the precedence: a custom read-out wins over everything, and a
    // preset display is tested before the on/off state. A preset "Bass" with changes reads "Bass,
    // changed".
    if (accessibleValue)
        return accessibleValue();
    if (presetReadOut)
    {
        const auto name = presetName.value_or (getButtonText());
        return presetDirty ? name + ", changed" : name;
    }
    if (isCheckable())
        return isChecked() ? "ON" : "OFF";
    if (choice >= 0)
        return getButtonText();
    return {};
}

void BarButton::announceValue()
{
    // There is no handler while the button is in no window; then nothing needs to be announced.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

bool BarButton::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Returning false hands the key on, so shortcuts with these modifiers still reach the parents.
    // Shift is not tested: Shift and Space press the button.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (! key.isKeyCode (juce::KeyPress::spaceKey) && ! key.isKeyCode (juce::KeyPress::returnKey))
        return false;
    if (! isEnabled())
        return false;
    // The click is posted as a message, so its callbacks run after this method has returned. The
    // key counts as used at once.
    triggerClick();
    return true;
}

namespace
{
    /** A button for a screen reader: pressed like a click; an on/off button
        or a slot is checkable; the value is the button's value text. */
    class BarButtonAccessibilityHandler final : public juce::AccessibilityHandler
    {
    public:
        // roleOf and actionsOf are static because they run before the base class is built. Their
        // results stay fixed for the handler's life, while the state, title and value below are
        // read from the button at each request.
        explicit BarButtonAccessibilityHandler (BarButton& b)
            : juce::AccessibilityHandler (b, roleOf (b), actionsOf (b), Interfaces { std::make_unique<Value> (b) }),
              button (b)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            // Checkable and checked are added on top of the base state, so focus and the like are
            // kept.
            auto state = juce::AccessibilityHandler::getCurrentState();
            if (button.isCheckable())
            {
                state = state.withCheckable();
                if (button.isChecked())
                    state = state.withChecked();
            }
            return state;
        }

        juce::String getTitle() const override
        {
            // A title set on the component wins; otherwise the button's current text serves.
            const auto title = juce::AccessibilityHandler::getTitle();
            return title.isNotEmpty() ? title : button.getButtonText();
        }

        juce::String getHelp() const override { return button.getTooltip(); }

    private:
        static juce::AccessibilityRole roleOf (BarButton& b)
        {
            if (b.showsSelection())
                return juce::AccessibilityRole::radioButton;
            return b.getClickingTogglesState() ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button;
        }

        static juce::AccessibilityActions actionsOf (BarButton& b)
        {
            // Both actions take the path of a real click. The toggle action sets no state itself:
            // the button's own click handling decides what changes.
            auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&b] { b.triggerClick(); });
            if (b.isCheckable())
                actions.addAction (juce::AccessibilityActionType::toggle, [&b] { b.triggerClick(); });
            return actions;
        }

        // The value is read-only, so setValueAsString does nothing; a reader changes the button
        // through its actions.
        struct Value final : juce::AccessibilityTextValueInterface
        {
            explicit Value (BarButton& b) : button (b) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return button.getAccessibleValueText(); }
            void setValueAsString (const juce::String&) override {}

            BarButton& button;
        };

        BarButton& button;
    };
} // namespace

std::unique_ptr<juce::AccessibilityHandler> BarButton::createAccessibilityHandler()
{
    return std::make_unique<BarButtonAccessibilityHandler> (*this);
}

void BarButton::setTextNow (const juce::String& newText)
{
    // Ends a running fade as well: with the old text gone and the progress at 1, the next paint
    // draws the new text at full strength. The timer is left alone, as a hover ease may still need
    // it, and it stops itself otherwise.
    shownText = newText;
    previousText.clear();
    textFading = false;
    textProgress = 1.0f;
    setButtonText (newText);
    repaint();
    announceValue();
}

void BarButton::setTextAnimated (const juce::String& newText)
{
    if (newText == getButtonText() && ! textFading)
        return;
    // Must be read before setButtonText replaces it. If a fade is already under way, this is the
    // text that was coming in; the one that was going out is dropped.
    previousText = getButtonText();
    shownText = newText;
    textFading = true;
    textProgress = 0.0f;
    textFadeStart = clock();
    setButtonText (newText);
    // The timer is shared with the hover ease. At 16 ms a tick, a fade of 150 ms ends on the tenth
    // tick if the ticks are on time.
    startTimer (tickMs);
    repaint();
    announceValue();
}

void BarButton::setCustomColours (juce::Colour fill, juce::Colour textColourToUse)
{
    customFill = fill;
    customText = textColourToUse;
    useCustomColours = true;
    repaint();
}

void BarButton::setPresetText (const juce::String& name, bool dirty)
{
    // A name that was never set differs from any string, so the first call is announced even for
    // an empty name.
    const bool changed = presetName != name || presetDirty != dirty;
    presetName = name;
    presetDirty = dirty;
    if (changed)
        announceValue();
}

void BarButton::setHoverTarget (float t)
{
    // Starts from the value on screen, not from the old target, so turning back halfway does not
    // jump. Leaving at 0.4 eases from 0.4 to 0 over the full 150 ms and stands at 0.2 after 75 ms.
    hoverFrom = hover;
    hoverTo = juce::jlimit (0.0f, 1.0f, t);
    hoverStart = clock();
    startTimer (tickMs);
}

void BarButton::timerCallback()
{
    const int now = clock();
    // Progress comes from the clock, so late ticks do not lengthen the ease. When only the text is
    // fading, this has long been clamped to 1 and the hover stays at its target.
    const float c = juce::jlimit (0.0f, 1.0f, (float) (now - hoverStart) / (float) animationMs);
    hover = hoverFrom + (hoverTo - hoverFrom) * c;
    if (textFading)
    {
        textProgress = juce::jlimit (0.0f, 1.0f, (float) (now - textFadeStart) / (float) animationMs);
        if (textProgress >= 1.0f)
        {
            textFading = false;
            previousText.clear();
        }
    }
    // Either animation may outlast the other, so the timer stops only when both are done.
    if (c >= 1.0f && ! textFading)
        stopTimer();
    repaint();
}

//==============================================================================
void BarButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    setHoverTarget (1.0f);
}

void BarButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    // Clearing hoverLocked later does not fade the highlight by itself; whoever clears it has to
    // set the hover target.
    if (! hoverLocked)
        setHoverTarget (0.0f);
}

void BarButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        // The base class is not told about a right press, so the button neither looks pressed nor
        // clicks. The flag makes the drag and the release of the same gesture skip it too.
        rightClickActive = true;
        setHoverTarget (1.0f);
        if (onRightClick)
            onRightClick (e);
        return;
    }
    // Clears what a right press may have left behind if its release never arrived; mouseUp would
    // otherwise swallow this click.
    rightClickActive = false;
    juce::Button::mouseDown (e);
    setHoverTarget (1.0f);
}

void BarButton::mouseDrag (const juce::MouseEvent& e)
{
    // A right-button drag must not push the button down either.
    if (! rightClickActive)
        juce::Button::mouseDrag (e);
}

void BarButton::mouseUp (const juce::MouseEvent& e)
{
    if (rightClickActive)
    {
        rightClickActive = false;
        return;
    }
    juce::Button::mouseUp (e);
}

//==============================================================================
juce::Path BarButton::shape() const
{
    return roundedShape (getLocalBounds().toFloat(), cornerRadius);
}

juce::Path BarButton::roundedShape (juce::Rectangle<float> r, float radius) const
{
    // A plain rectangle when nothing is rounded (or too little to show).
    juce::Path p;
    const bool anyRounded = roundTopLeft || roundTopRight || roundBottomLeft || roundBottomRight;
    if (radius <= 0.001f || ! anyRounded)
        p.addRectangle (r);
    else
        p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius,
                               roundTopLeft, roundTopRight, roundBottomLeft, roundBottomRight);
    return p;
}

void BarButton::updateShapes()
{
    const auto bounds = getLocalBounds();
    const std::array<bool, 4> corners { roundTopLeft, roundTopRight, roundBottomLeft, roundBottomRight };
    // Every input of the paths must be part of this test, or a change to it would go on showing
    // the old shape. Exact comparison is enough, since the stored radius is a plain copy.
    if (shapeValid && bounds == shapeBounds && juce::exactlyEqual (cornerRadius, shapeRadius) && corners == shapeCorners)
        return;
    shapeBounds = bounds;
    shapeRadius = cornerRadius;
    shapeCorners = corners;
    shapePath = shape();
    // The outline is stroked 2 wide, half of it on either side of the path, so an inset of 1 keeps
    // it inside the bounds. The radius shrinks by the same amount to keep the corners concentric:
    // 12 becomes 11.
    outlinePath = roundedShape (bounds.toFloat().reduced (1.0f), juce::jmax (0.0f, cornerRadius - 1.0f));
    // The ring's dark edge reaches the button's own edge.
    const float ringInset = focusRingWidth * 0.5f + 1.0f;
    // The radius follows the inset here too, and stops at 0 for square corners, where roundedShape
    // gives a rectangle.
    focusPath = roundedShape (bounds.toFloat().reduced (ringInset), juce::jmax (0.0f, cornerRadius - ringInset));
    shapeValid = true;
}

// Lays out name, space and star as one centred group. In an area from 0 to 100 with a name 40
// wide, a space of 3 and a star of 5, the group is 48 wide: the name starts at 26, the star at 69,
// and 26 stay free on either side.
BarButton::PresetText BarButton::layoutPresetText (const juce::Font& f, const juce::String& name, bool dirty,
                                                   juce::Rectangle<float> area)
{
    PresetText t;
    t.dirty = dirty;
    const float spaceWidth = juce::GlyphArrangement::getStringWidth (f, " ");
    t.starWidth = dirty ? juce::GlyphArrangement::getStringWidth (f, "*") : 0.0f;
    const float marker = dirty ? spaceWidth + t.starWidth : 0.0f;
    // Space for the marker is set aside first, so a long name is shortened rather than the star
    // pushed out.
    const float room = juce::jmax (0.0f, area.getWidth() - marker);

    t.name = name;
    t.nameWidth = juce::GlyphArrangement::getStringWidth (f, name);
    if (t.nameWidth > room)
    {
        // The longest start of the name that fits with "..." after it.
        const float dotsWidth = juce::GlyphArrangement::getStringWidth (f, "...");
        int lo = 0, hi = name.length();
        // A binary search in which lo is a length known to fit, or 0. Rounding mid up is
        // essential: with hi one above lo, rounding down would give lo again and never end. For
        // ten letters of which six fit, mid runs 5, 8, 6, 7 and lo ends at 6.
        while (lo < hi)
        {
            const int mid = (lo + hi + 1) / 2;
            if (juce::GlyphArrangement::getStringWidth (f, name.substring (0, mid).trimEnd()) + dotsWidth <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        // When not even one letter fits this is just "...", however narrow the area. Spaces before
        // the dots are trimmed just as in the search, so the text drawn is the text that was
        // measured.
        t.name = name.substring (0, lo).trimEnd() + "...";
        t.nameWidth = juce::GlyphArrangement::getStringWidth (f, t.name);
    }

    const float groupWidth = t.nameWidth + marker;
    t.nameX = area.getCentreX() - groupWidth * 0.5f;
    t.starX = t.nameX + t.nameWidth + (dirty ? spaceWidth : 0.0f);
    // Centres the box from ascent to descent. With a centre of 20, an ascent of 15 and a descent
    // of 5 the baseline is 25, and the text spans 10 to 30.
    t.baseline = area.getCentreY() + (f.getAscent() - f.getDescent()) * 0.5f;
    return t;
}

juce::Colour BarButton::fillColour() const
{
    if (panelStyle)
    {
        auto fill = useCustomColours ? customFill : colourSurfaceDark();
        // A panel button without either setting still tracks its hover but does not show it in the
        // fill.
        if ((hoverAlways || hoverColour.has_value()) && hover > 0.001f)
            fill = fill.interpolatedWith (hoverColour.value_or (colourAccent()), juce::jlimit (0.0f, 1.0f, hover));
        return fill;
    }
    // A button that is disabled or hidden is filled as if the mouse were away; the stored hover
    // value is untouched.
    const float h = isLive (*this) ? juce::jlimit (0.0f, 1.0f, hover) : 0.0f;
    return topBarStyle ? colourTopBar().interpolatedWith (colourNeutral(), h) : colourNeutral();
}

juce::Colour BarButton::textColour() const
{
    // On a panel button forceLightText beats the custom text colour.
    if (panelStyle)
        return forceLightText ? juce::Colours::white : (useCustomColours ? customText : juce::Colours::white);
    // The preset display is a read-out rather than a switch, so its name
    // stays light; dark text there is unreadable on the top-bar grey.
    const bool light = isLive (*this) && (getToggleState() || selected || forceLightText || presetReadOut);
    return light ? colourPaper() : colourInk();
}

void BarButton::paintPresetText (juce::Graphics& g, juce::Colour colour)
{
    const auto name = presetName.value_or (getButtonText());
    const bool dirty = presetDirty;
    const auto area = getLocalBounds().toFloat().reduced ((float) juce::jmax (textPadding, presetSideMargin), 0.0f);
    // These four are all the inputs of layoutPresetText, so the text is measured again only when
    // one differs. A new input there needs a key here.
    if (name != presetKeyName || dirty != presetKeyDirty || area != presetKeyArea || font != presetKeyFont)
    {
        presetText = layoutPresetText (font, name, dirty, area);
        presetKeyName = name;
        presetKeyDirty = dirty;
        presetKeyArea = area;
        presetKeyFont = font;
    }
    const float ascent = font.getAscent(), height = font.getAscent() + font.getDescent();
    const float top = presetText.baseline - ascent;
    g.setColour (colour);
    g.setFont (font);
    // The spare unit of width keeps rounding from dropping the last glyph. Ellipses are off
    // because the layout has already shortened the name.
    g.drawText (presetText.name, juce::Rectangle<float> (presetText.nameX, top, presetText.nameWidth + 1.0f, height),
                juce::Justification::centredLeft, false);
    if (presetText.dirty)
        g.drawText ("*", juce::Rectangle<float> (presetText.starX, top, presetText.starWidth + 1.0f, height),
                    juce::Justification::centredLeft, false);
}

void BarButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Has to come first: the fill, the outline and the focus ring all use the cached paths.
    updateShapes();
    g.setColour (fillColour());
    g.fillPath (shapePath);

    const auto ink = textColour();
    if (presetReadOut)
    {
        paintPresetText (g, ink);
    }
    else
    {
        const auto area = juce::Rectangle<int> (textPadding, 0, juce::jmax (0, getWidth() - 2 * textPadding), getHeight());
        g.setFont (font);
        if (textFading && previousText.isNotEmpty())
        {
            // The two texts cross over: at a progress of 0.25 the old one has 75 % of the ink's
            // opacity and the new one 25 %. With no previous text the new one is drawn at full
            // strength at once.
            g.setColour (ink.withMultipliedAlpha (1.0f - textProgress));
            g.drawText (previousText, area, justification, true);
            g.setColour (ink.withMultipliedAlpha (textProgress));
        }
        else
        {
            g.setColour (ink);
        }
        g.drawText (getButtonText(), area, justification, true);
    }

    if (outlined)
    {
        g.setColour (colourInk());
        g.strokePath (outlinePath, juce::PathStrokeType (2.0f));
    }
    if (! panelStyle && ! topBarStyle && hover > 0.001f)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, hover) * 255.0f)));
        g.fillPath (shapePath);
    }
    if (hasKeyboardFocus (false))
        drawFocusRing (g, focusPath);
}

//==============================================================================
void setUpTopBarButton (BarButton& b, const face::BarButtonSpec& spec)
{
    b.setName (spec.name);
    b.font = fontMontserratMedium (spec.fontHeight);
    b.setTextNow (spec.text);
    b.topBarStyle = true;
    b.outlined = false;
    // One rounded side is enough to need the radius; the corner flags below keep the other side
    // square.
    b.cornerRadius = (spec.roundLeft || spec.roundRight) ? 12.0f : 0.0f;
    b.roundTopLeft = b.roundBottomLeft = spec.roundLeft;
    b.roundTopRight = b.roundBottomRight = spec.roundRight;
    b.forceLightText = spec.lightText;
    b.setWantsKeyboardFocus (spec.takesFocus);
    if (spec.toggles)
        b.setClickingTogglesState (true);
    // The row's name alone makes a button the preset display, so renaming that row would turn it
    // into an ordinary button.
    b.presetReadOut = juce::String (spec.name) == "presetDisplay";
}
} // namespace heftwerk
