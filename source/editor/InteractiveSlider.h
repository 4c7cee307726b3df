#pragma once

#include "editor/EditorClock.h"
#include "editor/FaceLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace heftwerk
{
/** The editor's rotary knob. The look-and-feel draws the picture; this class
    draws the value text over it while the knob is worked (shown on press, held
    for 2.5 s after release, then faded out over 0.5 s), slows the drag down
    while Shift is held, and opens a small text editor on double-click. A
    typed value, and Escape's undoing of moves made while the editor was open,
    reach an attached parameter inside a change gesture, as a drag does.
    Its look is set by the members `picture`, `integerText`, `filter` and
    `valueSuffix`.
    From the keyboard (the knob takes the focus from Tab, never from a click)
    the arrows move it by `coarseStep` (with Shift by `fineStep`), Page Up and
    Down by `pageStep`, Home and End to its ends, each key one gesture; a
    ring shows while it has the focus. A screen reader gets its title, its
    value text with `unit`, and can set it. */
class InteractiveSlider : public juce::Slider,
                          public juce::Timer
{
public:
    /** The transient label that hosts the value editor. */
    class InlineEditLabel : public juce::Label
    {
    public:
        /** A text editor whose Return runs a confirm callback. */
        class InlineConfirmTextEditor : public juce::TextEditor
        {
        public:
            std::function<void()> onConfirm;

            void returnPressed() override;
        };

        InlineEditLabel (juce::Colour textColour, const juce::Font& labelFont);

        InlineConfirmTextEditor* getConfirmEditor() const;

    protected:
        juce::TextEditor* createEditorComponent() override;

    private:
        juce::Colour editorTextColour;
        juce::Font editorFont;
    };

    static constexpr int holdMs = 2500;
    static constexpr int fadeMs = 500;
    static constexpr int fadeTickMs = 33;

    explicit InteractiveSlider (MillisecondClock clock = systemMillisecondClock());
    ~InteractiveSlider() override;

    /** A filter knob's end that reads "OFF": the bottom of a high-pass
        range, the top of a low-pass one. */
    enum class Filter
    {
        none,
        highPass,
        lowPass
    };

    int dragPixels = 500;
    int fineDragPixels = 4000;
    float textHeight = 18.0f;
    /** The picture the look-and-feel draws, and the value font: Montserrat
        on the black and white pictures, Jost on the others. */
    face::KnobPicture picture = face::KnobPicture::none;
    /** Shows the rounded integer. */
    bool integerText = false;
    Filter filter = Filter::none;
    /** Appended to the text, and accepted at the end of typed text. */
    juce::String valueSuffix;
    /** The unit a screen reader says after the value ("dB", "Hz"); none
        when the value text carries its own suffix. */
    juce::String unit;

    /** Keyboard steps in the knob's units. A filter knob moves by whole
        hertz with Shift and by `coarseStep` and `pageStep` octaves
        otherwise; stepping out of OFF lands on the band's edge, stepping
        past the edge selects OFF. */
    double fineStep = 0.01, coarseStep = 1.0, pageStep = 10.0;
    static constexpr double filterBottomHz = 10.0, filterTopHz = 20000.0;

    /** The value a key moves the knob to, or nothing when the key is no
        knob key. */
    std::optional<double> valueForKey (const juce::KeyPress&);

    /** Sets a value as a user edit: inside one change gesture, and only when
        it moves the knob. */
    void setValueAsEdit (double newValue);

    /** The value text a screen reader gets: the text the knob shows, with
        the unit unless it reads "OFF". */
    juce::String getAccessibleValueText() const;
    /** Typed or spoken text without a trailing unit. */
    juce::String withoutUnit (const juce::String& text) const;

    /** Closes an open value editor without applying what was typed. */
    void closeInlineEditor();

    bool isEditing() const noexcept { return editing; }
    bool isFading() const noexcept { return fading; }
    float getTextAlpha() const noexcept { return textAlpha; }
    InlineEditLabel* getInlineEditLabel() const noexcept { return editLabel.get(); }

    /** The font the value text is drawn with, by the picture and textHeight. */
    juce::Font valueFont() const;

    /** Strict number reading of typed values: digits, at most one "." or one
        "," (read as the decimal point, not both), a sign only in front. */
    static std::optional<double> parseNumber (const juce::String& text);

    /** A number's text without the digits after its hundredths. */
    static juce::String cutToHundredths (const juce::String& number);

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;
    void timerCallback() override;
    void stoppedDragging() override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    /** Shows the value text and holds it before the fade, as after a drag. */
    void showValueText();
    void openInlineEditor();
    void inlineEditorHidden();
    void confirmInlineEditor();
    /** Sets a value from the value editor inside a change gesture. */
    void setValueInGesture (double newValue);
    int pixelsForCurrentDrag (const juce::ModifierKeys&) const;

    MillisecondClock clock;
    std::unique_ptr<InlineEditLabel> editLabel, retiredLabel;
    bool fading = false;
    int fadeStart = 0;
    float textAlpha = 0.0f;
    bool editing = false;
    double valueAtEditStart = 0.0;
    bool editCommitted = false;
    // The value after the last drag or wheel move on this knob while the
    // editor was open; Escape undoes those moves.
    std::optional<double> valueMovedHere;
    bool applyingEdit = false;

    // The drag keeps its own travel, in proportions of the range, so that a
    // change of speed mid-drag continues from where the knob is.
    juce::Point<float> dragAnchor;
    float lastDragDistance = 0.0f;
    double dragTravel = 0.0;
    int dragSensitivity = 500;

    // What paint draws, rebuilt only when the value or the font changes.
    double paintedValue = std::numeric_limits<double>::quiet_NaN();
    juce::String paintedText;
    std::optional<face::KnobPicture> paintedFontPicture;
    float paintedFontHeight = -1.0f;
    juce::Font paintedFont { juce::FontOptions() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractiveSlider)
};
} // namespace heftwerk
