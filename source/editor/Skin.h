#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "resources/EmbeddedResources.h"

#include <cstdint>

/** The editor's skin: embedded images and typefaces, the font factories, the
    named colours, and the dark rounded panel painter with its cached, Stack
    Blur shadows. Everything here runs on the message thread. */
namespace heftwerk
{
//==============================================================================
// Embedded resources

/** An embedded image, decoded once per process through the image cache; an
    invalid image when the resource is missing or does not decode. */
juce::Image skinImage (const juce::String& fileName);

/** File names of the embedded skin images, and their sizes in pixels. */
struct SkinImageInfo
{
    const char* fileName;
    int width, height;
};
const std::array<SkinImageInfo, 11>& skinImageFiles();

/** File names of the embedded typefaces. */
const std::array<const char*, 4>& skinFontFiles();

//==============================================================================
// Typefaces and fonts

/** Creates the four process-wide typefaces (Medium, Light, Bold, Jost Black). */
void loadEmbeddedTypefaces();

juce::Typeface::Ptr typefaceMontserratMedium();
juce::Typeface::Ptr typefaceMontserratLight();
juce::Typeface::Ptr typefaceMontserratBold();
juce::Typeface::Ptr typefaceJostBlack();

const juce::String& familyMontserrat();      // "Montserrat"
const juce::String& familyMontserratLight(); // "Montserrat Light"
const juce::String& familyJost();            // "Jost"

juce::Font fontMontserratMedium (float height);
juce::Font fontMontserratBold (float height);
juce::Font fontJostBlack (float height);
juce::Font fontMontserratMediumFallback (float height);
juce::Font fontMontserratBoldFallback (float height);
juce::Font fontMontserratLightFallback (float height);

/** The embedded typeface a font of any name is drawn with: Montserrat Light
    for names containing "montserrat" and "light", Montserrat Bold or Medium by
    the bold flag for other Montserrat names, Jost Black for "jost", and
    Montserrat Medium for everything else. */
juce::Typeface::Ptr embeddedTypefaceFor (const juce::Font& font);

//==============================================================================
// Named colours

/** Process-wide, created once on first use. */
const juce::Colour& colourNeutral();
const juce::Colour& colourAlert();

inline juce::Colour colourSurfaceDark() { return juce::Colour::fromString ("FF2D2D2D"); }
inline juce::Colour colourAccent() { return juce::Colour::fromString ("FFD368AC"); }
inline juce::Colour colourAccentHover() { return juce::Colour::fromString ("FFDC91C2"); }
inline juce::Colour colourAccentLightHover() { return juce::Colour::fromString ("FFE0A2CB"); }
inline juce::Colour colourTopBar() { return juce::Colour::fromString ("FF383838"); }
inline juce::Colour colourInk() { return juce::Colour::fromString ("FF1C1C1C"); }
inline juce::Colour colourPaper() { return juce::Colour::fromString ("FFF2F0E9"); }
/** A preset browser row under the mouse. */
inline juce::Colour colourRowHover() { return juce::Colour::fromString ("D98E8E8E"); }
/** The meter's LEDs between the white ones and the alert. */
inline juce::Colour colourMeterHot() { return juce::Colour::fromString ("FFD864AC"); }

/** The keyboard focus ring: a light band with a dark edge on either side, so
    that it reads on the dark panels, the coloured knobs and the white ones. */
inline juce::Colour colourFocusRing() { return colourPaper(); }
inline juce::Colour colourFocusRingEdge() { return colourInk(); }
constexpr float focusRingWidth = 2.0f;

/** Strokes the focus ring along a control's outline (a path inside the
    control's bounds, at least focusRingWidth + 1 px in from its edge). On a
    light control (the white knob) the band is dark and its edges light. */
void drawFocusRing (juce::Graphics&, const juce::Path& outline, bool onLight = false);

/** A switch's colours: its fill, its text, and the fill it eases to under the mouse. */
struct SwitchColours
{
    juce::Colour fill, text, hover;
};

/** A switch off (0) or on (1), or the third choice of a three-way switch (2). */
SwitchColours switchColours (int choice);

//==============================================================================
// Panels

struct PanelStyle
{
    juce::Colour shadowColour1;
    int shadowBlur1 = 0;
    float shadowSpread1 = 0.0f, shadowOffsetY1 = 0.0f;
    juce::Colour shadowColour2;
    int shadowBlur2 = 0;
    float shadowSpread2 = 0.0f, shadowOffsetY2 = 0.0f;
    juce::Colour fillTop, fillBottom, outlineColour, sheenColour, shadeColour;
    float cornerRadius = 18.0f, outlineThickness = 1.0f;
};

/** Info panels, overlays and dialogs. */
PanelStyle defaultPanelStyle();
/** Panels tinted by an accent colour (the preset browser uses the neutral grey). */
PanelStyle accentPanelStyle (juce::Colour c);

/** Paints a rounded panel: two soft shadows inside its shape, a vertical
    gradient fill, a sheen at the top, a shade at the bottom and a thin rim.
    The shadows are filled with the context's current colour. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const PanelStyle& style);

/** A blurred rounded rectangle of the given size with a padding of
    2 * blurRadius + 6 pixels on every side, cached for the life of the
    process and shared by every panel with the same key. */
juce::Image getShadowImage (int width, int height, float cornerRadius, juce::Colour colour, int blurRadius);

/** Number of shadow images blurred so far in this process. */
int shadowBlurCount();

/** Blurs the image in place by the method of Mario Klingemann's Stack Blur
    (2004): a triangle-weighted average over 2 * radius + 1 pixels, along the
    rows and then the columns, the division done as a multiply and a shift.
    The code and its multiplier and shift tables are derived here from the
    method (see Skin.cpp). ARGB images blur all four channels, RGB three and
    single-channel images one. The radius is clamped to 1..254 (0 leaves the
    image alone). */
void stackBlur (juce::Image& image, int radius);

/** The multiplier and shift the blur divides each weighted sum by, per radius. */
int stackBlurMultiplier (int radius);
int stackBlurShift (int radius);
} // namespace heftwerk
