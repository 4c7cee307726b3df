#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Where the printed face puts things: the editor's fixed canvas and the
    positions of its knobs, meter and logo, in editor pixels. The face
    pictures are drawn from these at twice the size, and the editor places its
    components on the same spots. */
namespace heftwerk::face
{
constexpr int width = 752;
constexpr int height = 608;
constexpr float bandHeight = 64.0f;

/** The framework's default rotary range, which the knobs use. */
constexpr float rotaryStart = -0.8f * juce::MathConstants<float>::pi;
constexpr float rotaryEnd = 0.8f * juce::MathConstants<float>::pi;

struct KnobSpot
{
    const char* label;      // the printed name ("hpf" / "lpf" print a curve)
    const char* knobType;   // picture the knob is drawn with
    juce::Rectangle<int> bounds;
};

inline const std::array<KnobSpot, 6> flavourKnobs { {
    { "FET", "pink", { 48, 112, 128, 128 } },
    { "TUBE", "red", { 208, 112, 128, 128 } },
    { "TAPE", "orange", { 368, 112, 128, 128 } },
    { "PUNCH", "green", { 48, 304, 128, 128 } },
    { "HEFT", "yellow", { 208, 304, 128, 128 } },
    { "WARMTH", "blue", { 368, 304, 128, 128 } },
} };

inline const std::array<KnobSpot, 6> smallKnobs { {
    { "in", "black", { 48, 480, 64, 64 } },
    { "hpf", "black", { 144, 480, 64, 64 } },
    { "depth", "black", { 240, 480, 64, 64 } },
    { "tone", "black", { 336, 480, 64, 64 } },
    { "lpf", "black", { 432, 480, 64, 64 } },
    { "out", "white", { 552, 480, 64, 64 } },
} };

inline const juce::Rectangle<int> meter { 560, 128, 48, 272 };
inline const juce::Rectangle<int> logoBox { 32, 0, 128, 64 };
inline const juce::Rectangle<int> titleArea { 650, 88, 80, 376 };
inline const juce::Rectangle<int> flavourPlate { 20, 84, 504, 380 };
inline const juce::Rectangle<int> stripPlate { 20, 468, 612, 130 };
} // namespace heftwerk::face
