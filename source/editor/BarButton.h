#pragma once

#include "editor/EditorClock.h"
#include "editor/FaceLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace heftwerk
{
/** The editor's button: top-bar buttons, the preset display and the panel
    buttons are all this class, set up by a few flags and custom colours. It
    eases its hover highlight, cross-fades its text and reports right clicks
    without pressing itself. Space and Return press it when it has the
    keyboard focus, which only Tab gives it (a click leaves the focus where
    it is); a ring shows while it has the focus. A screen reader gets its
    title, its role and its value text. */
class BarButton : public juce::Button,
                  public juce::Timer
{
public:
    static constexpr int tickMs = 16;
    static constexpr int animationMs = 150;

    BarButton (const juce::String& name = {}, const juce::Font& font = juce::FontOptions(),
               MillisecondClock clock = systemMillisecondClock());
    ~BarButton() override;

    std::function<void (const juce::MouseEvent&)> onRightClick;

    juce::Font font;
    bool outlined = false;
    bool forceLightText = false;
    float cornerRadius = 12.0f;
    bool roundTopLeft = true, roundTopRight = true, roundBottomLeft = true, roundBottomRight = true;
    bool panelStyle = false;
    bool topBarStyle = false;
    bool hoverAlways = false;
    juce::Justification justification { juce::Justification::centred };
    int textPadding = 0;
    /** A panel button's fill eases to this under the mouse (with none, to the
        accent when `hoverAlways` is set). */
    std::optional<juce::Colour> hoverColour;
    /** While set (a menu hangs from the button) leaving it keeps the highlight. */
    bool hoverLocked = false;
    /** The preset display: a read-out that draws a preset's name and its
        changed mark, set with setPresetText. */
    bool presetReadOut = false;
    /** The choice a three-way switch shows; -1 on other buttons. */
    int choice = -1;
    /** What a screen reader says the button's value is; without it a preset
        display gives its name, an on/off button "ON" or "OFF", a three-way
        switch its text, and any other button nothing. */
    std::function<juce::String()> accessibleValue;

    /** Marks a button that shows a selection (the A/B slots): a screen
        reader hears it as a radio button, checked while selected. */
    void setShowsSelection (bool);
    bool showsSelection() const noexcept { return radio; }
    /** Whether the button is heard as checkable, and checked. */
    bool isCheckable() const;
    bool isChecked() const;
    juce::String getAccessibleValueText() const;

    /** The preset name and changed mark a preset display draws (before any
        is set, it draws its button text). */
    void setPresetText (const juce::String& name, bool dirty);
    const std::optional<juce::String>& getPresetName() const noexcept { return presetName; }
    bool isPresetDirty() const noexcept { return presetDirty; }

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }

    void setTextNow (const juce::String& newText);
    void setTextAnimated (const juce::String& newText);

    void setCustomColours (juce::Colour fill, juce::Colour textColourToUse);
    bool hasCustomColours() const noexcept { return useCustomColours; }

    /** Eases the hover highlight from where it is towards t over 150 ms. */
    void setHoverTarget (float t);

    float getHover() const noexcept { return hover; }
    float getHoverTarget() const noexcept { return hoverTo; }
    const juce::String& getShownText() const noexcept { return shownText; }
    const juce::String& getPreviousText() const noexcept { return previousText; }
    float getTextProgress() const noexcept { return textProgress; }
    bool isTextFading() const noexcept { return textFading; }

    /** The button's shape in its local bounds. */
    juce::Path shape() const;
    /** The button's outline shape (its corner flags) for any rectangle and radius. */
    juce::Path roundedShape (juce::Rectangle<float> bounds, float radius) const;

    /** How a preset display lays out its name and dirty marker. */
    struct PresetText
    {
        juce::String name; // the name, shortened with "..." when needed
        bool dirty = false;
        float nameX = 0.0f, nameWidth = 0.0f;
        float starX = 0.0f, starWidth = 0.0f;
        float baseline = 0.0f;
    };
    static PresetText layoutPresetText (const juce::Font& font, const juce::String& name, bool dirty,
                                        juce::Rectangle<float> area);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void timerCallback() override;

    /** The fill and text colours the button paints with in its current state. */
    juce::Colour fillColour() const;
    juce::Colour textColour() const;

private:
    void paintPresetText (juce::Graphics&, juce::Colour colour);
    void announceValue();
    void updateShapes();

    /** Space kept free at either end of a preset display's name. */
    static constexpr int presetSideMargin = 8;

    MillisecondClock clock;
    std::optional<juce::String> presetName;
    bool presetDirty = false;
    bool selected = false;
    bool radio = false;
    bool useCustomColours = false;
    juce::Colour customFill, customText;
    bool rightClickActive = false;
    float hover = 0.0f, hoverFrom = 0.0f, hoverTo = 0.0f;
    int hoverStart = 0;
    juce::String shownText, previousText;
    float textProgress = 1.0f;
    bool textFading = false;
    int textFadeStart = 0;

    // The preset display's layout, rebuilt when its inputs change.
    juce::String presetKeyName;
    bool presetKeyDirty = false;
    juce::Rectangle<float> presetKeyArea;
    juce::Font presetKeyFont { juce::FontOptions() };
    PresetText presetText;

    // The shape and its outline, rebuilt when the size or corners change.
    bool shapeValid = false;
    juce::Rectangle<int> shapeBounds;
    float shapeRadius = 0.0f;
    std::array<bool, 4> shapeCorners {};
    juce::Path shapePath, outlinePath, focusPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarButton)
};

/** Gives a top-bar button its name, font, first text, corners and manners
    from its row of the top-bar table. */
void setUpTopBarButton (BarButton&, const face::BarButtonSpec&);
} // namespace heftwerk
