#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Where the printed face puts things: the editor's fixed canvas and the
    positions of its knobs, meter and logo, in editor pixels. The face
    pictures are drawn from these at twice the size, and the editor places its
    components on the same spots: `layout` holds the bounds of every
    component the editor places, in its parent's pixels. */
namespace heftwerk::face
{
constexpr int width = 752;
constexpr int height = 608;
constexpr float bandHeight = 64.0f;

/** The framework's default rotary range, which the knobs use. */
constexpr float rotaryStart = -0.8f * juce::MathConstants<float>::pi;
constexpr float rotaryEnd = 0.8f * juce::MathConstants<float>::pi;

/** The pictures a knob is drawn with; `none` gets the framework's plain knob. */
enum class KnobPicture
{
    none,
    pink,
    red,
    orange,
    green,
    yellow,
    blue,
    black,
    white
};

struct KnobSpot
{
    const char* label;   // the printed name ("hpf" / "lpf" print a curve)
    KnobPicture picture; // picture the knob is drawn with
    juce::Rectangle<int> bounds;
};

inline const std::array<KnobSpot, 6> flavourKnobs { {
    { "FET", KnobPicture::pink, { 48, 112, 128, 128 } },
    { "TUBE", KnobPicture::red, { 208, 112, 128, 128 } },
    { "TAPE", KnobPicture::orange, { 368, 112, 128, 128 } },
    { "PUNCH", KnobPicture::green, { 48, 304, 128, 128 } },
    { "HEFT", KnobPicture::yellow, { 208, 304, 128, 128 } },
    { "WARMTH", KnobPicture::blue, { 368, 304, 128, 128 } },
} };

inline const std::array<KnobSpot, 6> smallKnobs { {
    { "in", KnobPicture::black, { 48, 480, 64, 64 } },
    { "hpf", KnobPicture::black, { 144, 480, 64, 64 } },
    { "depth", KnobPicture::black, { 240, 480, 64, 64 } },
    { "tone", KnobPicture::black, { 336, 480, 64, 64 } },
    { "lpf", KnobPicture::black, { 432, 480, 64, 64 } },
    { "out", KnobPicture::white, { 552, 480, 64, 64 } },
} };

inline const juce::Rectangle<int> meter { 560, 128, 48, 272 };
inline const juce::Rectangle<int> logoBox { 32, 0, 128, 64 };
inline const juce::Rectangle<int> titleArea { 650, 88, 80, 376 };
inline const juce::Rectangle<int> flavourPlate { 20, 84, 504, 380 };
inline const juce::Rectangle<int> stripPlate { 20, 468, 612, 130 };

//==============================================================================
// The top bar: "<", the preset display and ">" joined on the left; the A/B
// pair joined, "+" and the bypass switch counted from the right edge.

constexpr int topBarY = 15;
constexpr int topBarHeight = 34;
constexpr int barButtonWidth = 34;
constexpr int bypassWidth = 50;
constexpr int bypassX = width - 98;
constexpr int moreX = bypassX - 46;
constexpr int slotBX = moreX - 46;
constexpr int slotAX = slotBX - barButtonWidth;
constexpr int nextPresetX = slotAX - 46;
constexpr int previousPresetX = 172;
constexpr int presetDisplayX = previousPresetX + barButtonWidth;

inline const juce::Rectangle<int> presetDisplayBox { presetDisplayX, topBarY, nextPresetX - presetDisplayX, topBarHeight };

/** Below the top bar: the part of the canvas the bypass veil darkens. */
constexpr int canvasTop = 60;

//==============================================================================
/** Every component the editor places. Under each parent the places stand in
    the order the editor adds them. */
enum class Place
{
    editor,

    // on the canvas
    heftierBackground,
    cleanBackground,
    fetKnob,
    tubeKnob,
    tapeKnob,
    punchKnob,
    heftKnob,
    warmthKnob,
    inputGainKnob,
    lowCutKnob,
    depthKnob,
    toneKnob,
    highCutKnob,
    outputGainKnob,
    morePanel,
    devPanel,
    aboutPanel,
    logo,
    previousPreset,
    presetDisplay,
    nextPreset,
    slotA,
    slotB,
    more,
    bypass,
    bypassVeil,
    presetFlash,
    ledMeter,

    // in the more panel
    clipButton,
    modeButton,
    toneModeButton,
    autoGainButton,
    outputHpfKnob,
    outputHpfLabel,
    mixKnob,
    mixLabel,
    outputLpfKnob,
    outputLpfLabel,
    hqButton,
    latencyLabel,
    versionLabel,

    // in the developer panel
    v3Button,
    v3AmountKnob,
    v3AmountLabel,
    debugLabel,

    // in the about panel
    manualButton,
    websiteButton,
    shortcutsButton,
};

/** How a place meets the others under the same parent: controls never
    overlap one another; a backdrop lies under them and a cover over them
    (the bypass veil, the preset flash, a panel). */
enum class Layer
{
    backdrop,
    control,
    cover
};

struct Spot
{
    Place place;
    Place parent;
    Layer layer;
    juce::Rectangle<int> bounds;
};

namespace detail
{
    using P = Place;
    using L = Layer;
    constexpr int panelX = 504, panelY = 72, panelWidth = 240;
    constexpr int panelButtonX = 56, panelButtonWidth = 128, panelButtonHeight = 32;
    constexpr int panelKnobSize = 64, panelKnobY = 192, panelKnobStep = 72, panelLabelY = 264, labelHeight = 16;

    inline juce::Rectangle<int> panelButton (int y) { return { panelButtonX, y, panelButtonWidth, panelButtonHeight }; }
    inline juce::Rectangle<int> panelKnob (int column) { return { 16 + column * panelKnobStep, panelKnobY, panelKnobSize, panelKnobSize }; }
    inline juce::Rectangle<int> panelKnobLabel (int column) { return panelKnob (column).withY (panelLabelY).withHeight (labelHeight); }
    inline juce::Rectangle<int> barButton (int x) { return { x, topBarY, barButtonWidth, topBarHeight }; }
} // namespace detail

/** The bounds of every place, in its parent's pixels. */
inline const Spot layout[] {
    { detail::P::heftierBackground, detail::P::editor, detail::L::backdrop, { 0, 0, width, height } },
    { detail::P::cleanBackground, detail::P::editor, detail::L::backdrop, { 0, 0, width, height } },
    { detail::P::fetKnob, detail::P::editor, detail::L::control, flavourKnobs[0].bounds },
    { detail::P::tubeKnob, detail::P::editor, detail::L::control, flavourKnobs[1].bounds },
    { detail::P::tapeKnob, detail::P::editor, detail::L::control, flavourKnobs[2].bounds },
    { detail::P::punchKnob, detail::P::editor, detail::L::control, flavourKnobs[3].bounds },
    { detail::P::heftKnob, detail::P::editor, detail::L::control, flavourKnobs[4].bounds },
    { detail::P::warmthKnob, detail::P::editor, detail::L::control, flavourKnobs[5].bounds },
    { detail::P::inputGainKnob, detail::P::editor, detail::L::control, smallKnobs[0].bounds },
    { detail::P::lowCutKnob, detail::P::editor, detail::L::control, smallKnobs[1].bounds },
    { detail::P::depthKnob, detail::P::editor, detail::L::control, smallKnobs[2].bounds },
    { detail::P::toneKnob, detail::P::editor, detail::L::control, smallKnobs[3].bounds },
    { detail::P::highCutKnob, detail::P::editor, detail::L::control, smallKnobs[4].bounds },
    { detail::P::outputGainKnob, detail::P::editor, detail::L::control, smallKnobs[5].bounds },
    { detail::P::morePanel, detail::P::editor, detail::L::cover, { detail::panelX, detail::panelY, detail::panelWidth, 384 } },
    { detail::P::devPanel, detail::P::editor, detail::L::cover, { detail::panelX, detail::panelY, detail::panelWidth, 328 } },
    { detail::P::aboutPanel, detail::P::editor, detail::L::cover, { 8, detail::panelY, detail::panelWidth, 288 } },
    { detail::P::logo, detail::P::editor, detail::L::control, logoBox },
    { detail::P::previousPreset, detail::P::editor, detail::L::control, detail::barButton (previousPresetX) },
    { detail::P::presetDisplay, detail::P::editor, detail::L::control, presetDisplayBox },
    { detail::P::nextPreset, detail::P::editor, detail::L::control, detail::barButton (nextPresetX) },
    { detail::P::slotA, detail::P::editor, detail::L::control, detail::barButton (slotAX) },
    { detail::P::slotB, detail::P::editor, detail::L::control, detail::barButton (slotBX) },
    { detail::P::more, detail::P::editor, detail::L::control, detail::barButton (moreX) },
    { detail::P::bypass, detail::P::editor, detail::L::control, { bypassX, topBarY, bypassWidth, topBarHeight } },
    { detail::P::bypassVeil, detail::P::editor, detail::L::cover, { 0, canvasTop, width, height - canvasTop } },
    { detail::P::presetFlash, detail::P::editor, detail::L::cover, presetDisplayBox },
    { detail::P::ledMeter, detail::P::editor, detail::L::control, meter },

    { detail::P::clipButton, detail::P::morePanel, detail::L::control, detail::panelButton (64) },
    { detail::P::modeButton, detail::P::morePanel, detail::L::control, detail::panelButton (24) },
    { detail::P::toneModeButton, detail::P::morePanel, detail::L::control, detail::panelButton (104) },
    { detail::P::autoGainButton, detail::P::morePanel, detail::L::control, detail::panelButton (144) },
    { detail::P::outputHpfKnob, detail::P::morePanel, detail::L::control, detail::panelKnob (0) },
    { detail::P::outputHpfLabel, detail::P::morePanel, detail::L::control, detail::panelKnobLabel (0) },
    { detail::P::mixKnob, detail::P::morePanel, detail::L::control, detail::panelKnob (1) },
    { detail::P::mixLabel, detail::P::morePanel, detail::L::control, detail::panelKnobLabel (1) },
    { detail::P::outputLpfKnob, detail::P::morePanel, detail::L::control, detail::panelKnob (2) },
    { detail::P::outputLpfLabel, detail::P::morePanel, detail::L::control, detail::panelKnobLabel (2) },
    { detail::P::hqButton, detail::P::morePanel, detail::L::control, detail::panelButton (296) },
    { detail::P::latencyLabel, detail::P::morePanel, detail::L::control, { 16, 334, 208, detail::labelHeight } },
    { detail::P::versionLabel, detail::P::morePanel, detail::L::control, { 16, 356, 208, detail::labelHeight } },

    { detail::P::v3Button, detail::P::devPanel, detail::L::control, detail::panelButton (24) },
    { detail::P::v3AmountKnob, detail::P::devPanel, detail::L::control, detail::panelKnob (1) },
    { detail::P::v3AmountLabel, detail::P::devPanel, detail::L::control, detail::panelKnobLabel (1) },
    { detail::P::debugLabel, detail::P::devPanel, detail::L::control, { 16, 284, 208, 40 } },

    { detail::P::manualButton, detail::P::aboutPanel, detail::L::control, detail::panelButton (152) },
    { detail::P::websiteButton, detail::P::aboutPanel, detail::L::control, detail::panelButton (192) },
    { detail::P::shortcutsButton, detail::P::aboutPanel, detail::L::control, detail::panelButton (232) },
};

/** The spot of a place. */
inline const Spot& spotOf (Place place)
{
    for (const auto& s : layout)
        if (s.place == place)
            return s;
    jassertfalse; // every place but the editor has a spot
    return layout[0];
}

//==============================================================================
/** A top-bar button: its place, the text it starts with, its font height,
    which of its ends are round (joined neighbours share a straight edge; a
    button with neither is a plain rectangle), whether its text stays light,
    whether it takes the keyboard focus, and whether it switches on and off
    by itself. */
struct BarButtonSpec
{
    Place place;
    const char* name;
    const char* text;
    float fontHeight;
    bool roundLeft, roundRight;
    bool lightText, takesFocus, toggles;
};

inline const std::array<BarButtonSpec, 7> topBar { {
    { Place::previousPreset, "prevPreset", "<", 18.0f, true, false, true, true, false },
    { Place::presetDisplay, "presetDisplay", "Default", 17.0f, false, false, false, true, false },
    { Place::nextPreset, "nextPreset", ">", 18.0f, false, true, true, true, false },
    { Place::slotA, "slotA", "A", 18.0f, true, false, false, true, false },
    { Place::slotB, "slotB", "B", 18.0f, false, true, false, true, false },
    { Place::more, "more", "+", 23.0f, true, true, false, true, true },
    { Place::bypass, "bypass", "BYP", 18.0f, true, true, false, true, true },
} };

//==============================================================================
/** The controls in reading order, the order Tab walks them (Shift+Tab walks
    back): the logo and the top bar from left to right, the controls of the
    open panels, the flavour knobs row by row, the strip. Each has the name a
    screen reader gives it: the knobs' names as printed on the face. Tab skips
    what is not showing, what an open panel covers and what takes no focus
    (the meter, which a screen reader still reads). */
struct Stop
{
    Place place;
    const char* title;
};

inline const std::array<Stop, 34> readingOrder { {
    { Place::logo, "About" },
    { Place::previousPreset, "Previous preset" },
    { Place::presetDisplay, "Preset" },
    { Place::nextPreset, "Next preset" },
    { Place::slotA, "Slot A" },
    { Place::slotB, "Slot B" },
    { Place::more, "More" },
    { Place::bypass, "Bypass" },
    { Place::manualButton, "MANUAL" },
    { Place::websiteButton, "WEBSITE" },
    { Place::shortcutsButton, "SHORTCUTS" },
    { Place::modeButton, "Mode" },
    { Place::clipButton, "Limiter" },
    { Place::toneModeButton, "Tone mode" },
    { Place::autoGainButton, "AUTO GAIN" },
    { Place::outputHpfKnob, "hpf" },
    { Place::mixKnob, "mix" },
    { Place::outputLpfKnob, "lpf" },
    { Place::hqButton, "HQ" },
    { Place::v3Button, "V3" },
    { Place::v3AmountKnob, "v3 amt" },
    { Place::fetKnob, flavourKnobs[0].label },
    { Place::tubeKnob, flavourKnobs[1].label },
    { Place::tapeKnob, flavourKnobs[2].label },
    { Place::punchKnob, flavourKnobs[3].label },
    { Place::heftKnob, flavourKnobs[4].label },
    { Place::warmthKnob, flavourKnobs[5].label },
    { Place::inputGainKnob, smallKnobs[0].label },
    { Place::lowCutKnob, smallKnobs[1].label },
    { Place::depthKnob, smallKnobs[2].label },
    { Place::toneKnob, smallKnobs[3].label },
    { Place::highCutKnob, smallKnobs[4].label },
    { Place::outputGainKnob, smallKnobs[5].label },
    { Place::ledMeter, "OUT meter" },
} };
} // namespace heftwerk::face
