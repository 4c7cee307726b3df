#pragma once

#include "editor/FaceLayout.h"
#include "editor/Skin.h"

#include <map>

namespace heftwerk
{
/** Draws every text in the embedded typefaces, whatever font name it asks for. */
class QorGlobalLNF : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};

/** While one of these exists (one per open editor) the framework's default
    look-and-feel is a QorGlobalLNF, so that every text, including those with
    no font of their own such as labels and tooltips, is drawn in the embedded
    typefaces: the framework asks only the default look-and-feel for
    typefaces. The last one to go restores the default it found.
    Message thread only. */
class ScopedDefaultLookAndFeel
{
public:
    ScopedDefaultLookAndFeel();
    ~ScopedDefaultLookAndFeel();

    static bool isInstalled();

    JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLookAndFeel)
};

/** The editor's own look-and-feel: embedded typefaces, and knobs drawn as a
    whole picture turned about its centre. An InteractiveSlider names its
    picture; any other slider, and a knob without a picture, gets the
    framework's rotary slider. */
class HeftLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HeftLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The image of a knob picture; invalid for `none`. */
    juce::Image knobImage (face::KnobPicture picture) const;

    /** Transform that places a knob picture of the given size, turned by
        `angle`, centred and fitted into a component of the given size. */
    static juce::AffineTransform knobTransform (juce::Point<int> imageSize, juce::Point<int> componentSize, float angle);

private:
    std::map<face::KnobPicture, juce::Image> knobImages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeftLookAndFeel)
};

/** A call-out box with this look-and-feel is invisible and borderless: its
    content paints its own panel. */
class TransparentCalloutLaf_Global : public QorGlobalLNF
{
public:
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override {}
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 0; }
};

/** The maker's logo hit box: a dark rounded veil that eases in on hover. */
class LogoHitboxButton : public juce::TextButton,
                         private juce::Timer
{
public:
    static constexpr double easeMs = 150.0;
    static constexpr int tickMs = 16;

    LogoHitboxButton();

    /** Current hover amount, 0..1. */
    float getHoverAmount() const noexcept { return hover; }
    float getHoverTarget() const noexcept { return target; }
    /** System clock time (ms) at which the current ease began. */
    double getEaseStartMs() const noexcept { return startMs; }

    /** Starts easing from the current amount towards `newTarget`. */
    void moveTowards (float newTarget);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    /** Space or Return presses it when it has the keyboard focus. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Advances the ease to `nowMs` (milliseconds of the system clock); the
        timer calls this with the current time. */
    void advanceTo (double nowMs);

private:
    void timerCallback() override;

    float hover = 0.0f, start = 0.0f, target = 0.0f;
    double startMs = 0.0;
};

class QorvixHitboxLNF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};
} // namespace heftwerk

// The shared editor infrastructure goes by these names everywhere.
using QorGlobalLNF = heftwerk::QorGlobalLNF;
using TransparentCalloutLaf_Global = heftwerk::TransparentCalloutLaf_Global;
using QorvixHitboxLNF = heftwerk::QorvixHitboxLNF;
