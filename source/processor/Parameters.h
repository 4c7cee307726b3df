#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace heftwerk
{
namespace ids
{
    inline constexpr const char* bypassOn    = "bypassOn";
    inline constexpr const char* inputGain   = "inputGain";
    inline constexpr const char* outputGain  = "outputGain";
    inline constexpr const char* depthGain   = "depthGain";
    inline constexpr const char* toneTilt    = "toneTilt";
    inline constexpr const char* lowCutFreq  = "lowCutFreq";
    inline constexpr const char* highCutFreq = "highCutFreq";
    inline constexpr const char* outputHpf   = "outputHpf";
    inline constexpr const char* outputLpf   = "outputLpf";
    inline constexpr const char* fetMix      = "fetMix";
    inline constexpr const char* tubeMix     = "tubeMix";
    inline constexpr const char* tapeMix     = "tapeMix";
    inline constexpr const char* ureiMix     = "ureiMix";
    inline constexpr const char* sslMix      = "sslMix";
    inline constexpr const char* neveMix     = "neveMix";
    inline constexpr const char* autoGainOn  = "autoGainOn";
    inline constexpr const char* clarityOn   = "clarityOn";
    inline constexpr const char* cleanMode   = "cleanMode";
    inline constexpr const char* clipMode    = "clipMode";
    inline constexpr const char* globalMix   = "globalMix";
}

/** The twenty parameter IDs in the order the host sees them. */
const juce::StringArray& allParameterIds();

/** Tree type of the parameter state. */
inline constexpr const char* parameterTreeType = "HeftwerkParamsV2";

/** Stored values that mean "filter off": below the band for the high-pass
    parameters, above it for the low-pass ones. */
inline constexpr float highPassOffValue = 0.0f;
inline constexpr float lowPassOffValue  = 20001.0f;

enum class FilterKind { none, highPass, lowPass };
FilterKind filterKindOf (const juce::String& parameterId);

/** Rounding with halves away from zero. */
inline double roundHalfAway (double x) { return std::round (x); }

/** Value mappings of the filter parameters. */
juce::NormalisableRange<float> makeHighPassRange();
juce::NormalisableRange<float> makeLowPassRange();

juce::String highPassText (float value);
juce::String lowPassText (float value);
float highPassFromText (const juce::String& text);
float lowPassFromText (const juce::String& text);

/** Tolerant number parser for typed filter values: strips one unit suffix
    (%, db, ms, sec, s, x) and accepts an optional sign, digits and one dot.
    Anything else gives 0. */
double parseNumberText (const juce::String& text);

/** Frequency a filter parameter stands for, and whether it is on. */
bool highPassIsOn (float value);
bool lowPassIsOn (float value);
float highPassFrequency (float value); // 10 Hz when off
float lowPassFrequency (float value);  // 20000 Hz when off

/** Text by which two plain values of one parameter count as equal. */
juce::String canonicalValueText (const juce::String& parameterId, float plainValue);

/** Normalised value that the canonical text of n stands for. */
float quantiseNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, float normalised);

/** True when both normalised values display the same canonical text. */
bool sameDisplayedValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, float a, float b);

/** The complete parameter layout: four groups, twenty parameters. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace heftwerk
