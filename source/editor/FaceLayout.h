#pragma once

#include <juce_graphics/juce_graphics.h>

#include "processor/Parameters.h"

#include <array>

/** Where the printed face puts things, at 100 %: the editor's canvas and
    the rows each panel is built from (its knobs, buttons and labels with
    their bounds in the panel's pixels). The face pictures are drawn from
    these at twice the size, and the panels place their components on the
    same spots. Adding a control to a panel is adding a row to its table. */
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

/** A knob bound to a parameter: the name printed under it (and the one a
    screen reader gives it; "hpf" / "lpf" print a curve), its picture, its
    bounds in its panel's pixels, its parameter, the height of its value text,
    whether that text is a whole number, what follows it, whether an
    alt-double-click returns it to the parameter's default, the unit a screen
    reader says after the value, and its keyboard steps. A panel builds one
    knob for each of its rows. */
struct KnobRow
{
    const char* label;
    KnobPicture picture;
    juce::Rectangle<int> bounds;
    const char* parameterId;
    float textHeight = 14.0f;
    bool integerText = false;
    const char* suffix = "";
    bool altClickDefault = false;
    const char* unit = "";
    KeySteps steps = mixSteps;
};

inline const std::array<KnobRow, 6> flavourKnobs { {
    { "FET", KnobPicture::pink, { 48, 112, 128, 128 }, idOf (Param::fetMix), 26.0f, false, "", false, "%", mixSteps },
    { "TUBE", KnobPicture::red, { 208, 112, 128, 128 }, idOf (Param::tubeMix), 26.0f, false, "", false, "%", mixSteps },
    { "TAPE", KnobPicture::orange, { 368, 112, 128, 128 }, idOf (Param::tapeMix), 26.0f, false, "", false, "%", mixSteps },
    { "PUNCH", KnobPicture::green, { 48, 304, 128, 128 }, idOf (Param::punchMix), 26.0f, false, "", false, "%", mixSteps },
    { "HEFT", KnobPicture::yellow, { 208, 304, 128, 128 }, idOf (Param::heftMix), 26.0f, false, "", false, "%", mixSteps },
    { "WARMTH", KnobPicture::blue, { 368, 304, 128, 128 }, idOf (Param::warmthMix), 26.0f, false, "", false, "%", mixSteps },
} };

/** The output strip under the flavour knobs. */
inline const std::array<KnobRow, 6> smallKnobs { {
    { "in", KnobPicture::black, { 48, 480, 64, 64 }, idOf (Param::inputGain), 14.0f, false, "", false, "dB", gainSteps },
    { "hpf", KnobPicture::black, { 144, 480, 64, 64 }, idOf (Param::lowCutFreq), 14.0f, true, "", false, "Hz", filterSteps },
    { "depth", KnobPicture::black, { 240, 480, 64, 64 }, idOf (Param::depthGain), 14.0f, false, "", false, "dB", gainSteps },
    { "tone", KnobPicture::black, { 336, 480, 64, 64 }, idOf (Param::toneTilt), 14.0f, false, "", false, "dB", toneSteps },
    { "lpf", KnobPicture::black, { 432, 480, 64, 64 }, idOf (Param::highCutFreq), 14.0f, true, "", false, "Hz", filterSteps },
    { "out", KnobPicture::white, { 552, 480, 64, 64 }, idOf (Param::outputGain), 14.0f, false, "", false, "dB", gainSteps },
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
// The panels' buttons and labels. A button either acts (its panel gives it
// its action), switches a parameter on and off, or steps a parameter through
// its choices; the last two show the parameter's state by their text (an
// empty text leaves the text alone) and colours.

enum class Switch
{
    action,
    toggle,
    choice
};

struct ButtonRow
{
    const char* name;  // the component's name
    const char* title; // the name a screen reader gives it
    const char* text;  // the text it starts with
    juce::Rectangle<int> bounds;
    Switch kind = Switch::action;
    const char* parameterId = nullptr;
    std::array<const char*, 3> texts {}; // by state: off / on, or the choices
};

/** Labels: a knob's printed name, or a read-out with its own font. */
enum class LabelStyle
{
    knobName,  // the default label font (Montserrat Medium by the look-and-feel)
    knobName16,
    version,   // Montserrat Bold 16 in the accent colour
    readout,   // Montserrat Medium 13, dimmed white
    debug      // Montserrat Medium 10.5, dimmed white, top left
};

struct LabelRow
{
    const char* text;
    juce::Rectangle<int> bounds;
    LabelStyle style = LabelStyle::knobName;
};

namespace detail
{
    constexpr int panelButtonX = 56, panelButtonWidth = 128, panelButtonHeight = 32;
    constexpr int panelKnobSize = 64, panelKnobY = 192, panelKnobStep = 72, panelLabelY = 264, labelHeight = 16;

    inline juce::Rectangle<int> panelButton (int y) { return { panelButtonX, y, panelButtonWidth, panelButtonHeight }; }
    inline juce::Rectangle<int> panelKnob (int column) { return { 16 + column * panelKnobStep, panelKnobY, panelKnobSize, panelKnobSize }; }
    inline juce::Rectangle<int> panelKnobLabel (int column) { return { 16 + column * panelKnobStep, panelLabelY, panelKnobSize, labelHeight }; }
} // namespace detail

/** The four panels, in the editor's pixels: the more, developer and curve
    panels share their place on the right (over the meter, beside the
    flavour knobs), the about panel opens under the logo. */
constexpr int panelX = 504, panelY = 72, panelWidth = 240;
inline const juce::Rectangle<int> morePanelBox { panelX, panelY, panelWidth, 384 };
inline const juce::Rectangle<int> devPanelBox { panelX, panelY, panelWidth, 328 };
inline const juce::Rectangle<int> aboutPanelBox { 8, panelY, panelWidth, 288 };
inline const juce::Rectangle<int> curvePanelBox { panelX, panelY, panelWidth, 384 };
/** The curve panel's view fills it but for a margin. */
inline const juce::Rectangle<int> curveViewBox { 4, 4, panelWidth - 8, 384 - 8 };

/** The more panel, in reading order: its switches, its knobs, the quality switch. */
inline const std::array<ButtonRow, 4> moreSwitches { {
    { "mode", "Mode", "CLEAN", detail::panelButton (24), Switch::choice, idOf (Param::cleanMode), { "HEFT", "HEFTIER", "CLEAN" } },
    { "clip", "Limiter", "SAFE", detail::panelButton (64), Switch::choice, idOf (Param::clipMode), { "OFF", "SAFE", "AGGRO" } },
    { "toneMode", "Tone mode", "TILT", detail::panelButton (104), Switch::toggle, idOf (Param::clarityOn), { "TILT", "CLARITY" } },
    { "autoGain", "AUTO GAIN", "AUTO GAIN", detail::panelButton (144), Switch::toggle, idOf (Param::autoGainOn), {} },
} };
inline const ButtonRow qualitySwitch { "hq", "HQ", "HQ 1x", detail::panelButton (296), Switch::choice, hqFactorId, { "HQ 1x", "HQ 2x", "HQ 4x" } };
inline const std::array<KnobRow, 3> moreKnobs { {
    { "hpf", KnobPicture::white, detail::panelKnob (0), idOf (Param::outputHpf), 16.0f, true, "", true, "Hz", filterSteps },
    { "mix", KnobPicture::white, detail::panelKnob (1), idOf (Param::globalMix), 16.0f, true, "%", true, "", globalMixSteps },
    { "lpf", KnobPicture::white, detail::panelKnob (2), idOf (Param::outputLpf), 16.0f, true, "", true, "Hz", filterSteps },
} };
inline const std::array<LabelRow, 5> moreLabels { {
    { "hpf", detail::panelKnobLabel (0) },
    { "mix", detail::panelKnobLabel (1) },
    { "lpf", detail::panelKnobLabel (2) },
    { "", { 16, 334, 208, detail::labelHeight }, LabelStyle::readout },  // the latency
    { "", { 16, 356, 208, detail::labelHeight }, LabelStyle::version },
} };

/** The developer panel: the V3 switch and amount (the processor's, not parameters). */
inline const ButtonRow v3Button { "v3", "V3", "V3 OFF", detail::panelButton (24) };
inline const juce::Rectangle<int> v3AmountKnob = detail::panelKnob (1);
inline const std::array<LabelRow, 2> devLabels { {
    { "v3 amt", detail::panelKnobLabel (1), LabelStyle::knobName16 },
    { "", { 16, 284, 208, 40 }, LabelStyle::debug },
} };

/** The about panel: the zoom menu, the manual, the web site and the
    shortcuts switch. */
inline const std::array<ButtonRow, 4> aboutButtons { {
    { "zoom", "Zoom", "ZOOM 100 %", detail::panelButton (112) },
    { "manual", "MANUAL", "MANUAL", detail::panelButton (152) },
    { "website", "WEBSITE", "WEBSITE", detail::panelButton (192) },
    { "shortcuts", "SHORTCUTS", "SHORTCUTS", detail::panelButton (232) },
} };

//==============================================================================
/** A top-bar button: its name, the name a screen reader gives it, the text
    it starts with, its bounds, its font height, which of its ends are round
    (joined neighbours share a straight edge; a button with neither is a
    plain rectangle), whether its text stays light, whether it takes the
    keyboard focus, and whether it switches on and off by itself. */
struct BarButtonSpec
{
    const char* name;
    const char* title;
    const char* text;
    juce::Rectangle<int> bounds;
    float fontHeight;
    bool roundLeft, roundRight;
    bool lightText, takesFocus, toggles;
};

namespace detail
{
    inline juce::Rectangle<int> barButton (int x) { return { x, topBarY, barButtonWidth, topBarHeight }; }
}

/** In reading order, after the logo. */
inline const std::array<BarButtonSpec, 7> topBar { {
    { "prevPreset", "Previous preset", "<", detail::barButton (previousPresetX), 18.0f, true, false, true, true, false },
    { "presetDisplay", "Preset", "Default", presetDisplayBox, 17.0f, false, false, false, true, false },
    { "nextPreset", "Next preset", ">", detail::barButton (nextPresetX), 18.0f, false, true, true, true, false },
    { "slotA", "Slot A", "A", detail::barButton (slotAX), 18.0f, true, false, false, true, false },
    { "slotB", "Slot B", "B", detail::barButton (slotBX), 18.0f, false, true, false, true, false },
    { "more", "More", "+", detail::barButton (moreX), 23.0f, true, true, false, true, true },
    { "bypass", "Bypass", "BYP", { bypassX, topBarY, bypassWidth, topBarHeight }, 18.0f, true, true, false, true, true },
} };
/** The curve panel's switch: a top-bar style pill in the free corner right
    of the output strip, under the panel it opens. */
inline const BarButtonSpec curveButton { "curve", "Level curve", "CURVE", { 648, 508, 88, topBarHeight }, 15.0f, true, true, false, true, true };

/** The top bar's buttons by their place in `topBar`. */
enum TopBarButton
{
    previousPreset,
    presetDisplay,
    nextPreset,
    slotA,
    slotB,
    more,
    bypass
};

//==============================================================================
/** The window's zoom: the steps its menu offers, and the limits of a drag
    of the resize corner (the face keeps its aspect ratio). */
inline constexpr std::array<int, 5> zoomPercents { 75, 100, 125, 150, 200 };
constexpr float minimumZoom = 0.75f, maximumZoom = 2.0f;
} // namespace heftwerk::face
