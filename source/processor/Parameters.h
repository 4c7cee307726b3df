#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/ChainSettings.h"

#include <array>
#include <optional>

namespace heftwerk
{
//==============================================================================
/** The twenty parameters, in the order the host sees them. The IDs are
    stable forever: sessions and preset files name them. The members are the
    code's own names: the mixes of HEFT, PUNCH and WARMTH keep their older
    IDs (ureiMix, sslMix, neveMix) in the table below. */
enum class Param
{
    bypassOn,
    inputGain,
    outputGain,
    depthGain,
    toneTilt,
    lowCutFreq,
    highCutFreq,
    outputHpf,
    outputLpf,
    fetMix,
    tubeMix,
    tapeMix,
    heftMix,
    punchMix,
    warmthMix,
    autoGainOn,
    clarityOn,
    cleanMode,
    clipMode,
    globalMix
};
inline constexpr int numParameters = 20;

/** How a parameter's value is stored and shown. */
enum class ParamKind
{
    toggle,   // 0 or 1
    plain,    // a float with 0.01 steps
    highPass, // cutoff in Hz, 0 (below the band) for OFF
    lowPass,  // cutoff in Hz, 20001 (above the band) for OFF
    choice    // an index into `choices`
};

enum class ParamGroup
{
    general,
    eq,
    saturations,
    advanced
};

/** Everything about one parameter. `dirtyBit` is the parameter's place in
    the dirty masks and baselines of the host state (-1: not tracked);
    `flavour` names the saturation flavour whose mix it is. `toChain` stores
    its value into the chain's settings in physical units; mix parameters
    have none and go through `flavour`. */
struct ParameterSpec
{
    Param key;
    const char* id;
    const char* name;
    ParamGroup group;
    ParamKind kind;
    float minimum, maximum, defaultValue;
    bool integerText;
    int dirtyBit;
    std::array<const char*, 3> choices {};
    std::optional<dsp::Flavour> flavour {};
    void (*toChain) (dsp::ChainSettings&, float) = nullptr;
};

/** Stored values that mean "filter off": below the band for the high-pass
    parameters, above it for the low-pass ones. */
inline constexpr float highPassOffValue = 0.0f;
inline constexpr float lowPassOffValue = 20001.0f;

/** Rounding with halves away from zero. */
inline double roundHalfAway (double x) { return std::round (x); }

/** Frequency a filter parameter stands for, and whether it is on. */
inline bool highPassIsOn (float value) { return roundHalfAway (value) >= 10.0; }
inline bool lowPassIsOn (float value) { return roundHalfAway (value) <= 20000.0; }
inline float highPassFrequency (float value) // 10 Hz when off
{
    const auto r = roundHalfAway (value);
    return r < 10.0 ? 10.0f : (float) std::min (r, 20000.0);
}
inline float lowPassFrequency (float value) // 20000 Hz when off
{
    const auto r = roundHalfAway (value);
    return r > 20000.0 ? 20000.0f : (float) std::clamp (r, 10.0, 20000.0);
}

namespace detail
{
    using S = dsp::ChainSettings;
    constexpr ParameterSpec toggle (Param key, const char* id, const char* name, ParamGroup group, bool def, bool integerText,
                                    int dirtyBit, void (*toChain) (S&, float))
    {
        return { key, id, name, group, ParamKind::toggle, 0.0f, 1.0f, def ? 1.0f : 0.0f, integerText, dirtyBit, {}, {}, toChain };
    }
    constexpr ParameterSpec plain (Param key, const char* id, const char* name, ParamGroup group, float lo, float hi, float def,
                                   int dirtyBit, void (*toChain) (S&, float))
    {
        return { key, id, name, group, ParamKind::plain, lo, hi, def, false, dirtyBit, {}, {}, toChain };
    }
    constexpr ParameterSpec mix (Param key, const char* id, const char* name, dsp::Flavour flavour, int dirtyBit)
    {
        return { key, id, name, ParamGroup::saturations, ParamKind::plain, 0.0f, 100.0f, 0.0f, false, dirtyBit, {}, flavour };
    }
    constexpr ParameterSpec highPass (Param key, const char* id, const char* name, int dirtyBit, void (*toChain) (S&, float))
    {
        return { key, id, name, ParamGroup::eq, ParamKind::highPass, 0.0f, 20000.0f, highPassOffValue, false, dirtyBit, {}, {}, toChain };
    }
    constexpr ParameterSpec lowPass (Param key, const char* id, const char* name, int dirtyBit, void (*toChain) (S&, float))
    {
        return { key, id, name, ParamGroup::eq, ParamKind::lowPass, 10.0f, 20001.0f, lowPassOffValue, false, dirtyBit, {}, {}, toChain };
    }
    constexpr ParameterSpec percent (Param key, const char* id, const char* name, ParamGroup group, float def, int dirtyBit,
                                     void (*toChain) (S&, float))
    {
        // Shown and compared as whole per cents.
        return { key, id, name, group, ParamKind::plain, 0.0f, 100.0f, def, true, dirtyBit, {}, {}, toChain };
    }
    constexpr ParameterSpec choice (Param key, const char* id, const char* name, std::array<const char*, 3> choices, int def,
                                    int dirtyBit, void (*toChain) (S&, float))
    {
        return { key, id, name, ParamGroup::advanced, ParamKind::choice, 0.0f, 2.0f, (float) def, true, dirtyBit, choices, {}, toChain };
    }
    inline dsp::CutFilterSetting highPassSetting (float v) { return { highPassFrequency (v), highPassIsOn (v) }; }
    inline dsp::CutFilterSetting lowPassSetting (float v) { return { lowPassFrequency (v), lowPassIsOn (v) }; }
    inline int choiceIndex (float v) { return std::clamp ((int) v, 0, 2); }
} // namespace detail

//==============================================================================
/** The one list of parameters: the layout, the ID lists, the dirty masks and
    the chain's settings are all made from it. */
namespace detail
{
    using G = ParamGroup;
    using dsp::Flavour;
    inline constexpr std::array<ParameterSpec, numParameters> table { {
        //       key                 id             name             group     range / default         dirty bit
        toggle (Param::bypassOn, "bypassOn", "Bypass", G::general, false, false, -1, [] (S& s, float v) { s.bypass = v > 0.5f; }),
        plain (Param::inputGain, "inputGain", "Input", G::general, -24.0f, 24.0f, 0.0f, 0, [] (S& s, float v) { s.inputGainDb = v; }),
        plain (Param::outputGain, "outputGain", "Output", G::general, -24.0f, 24.0f, 0.0f, 5, [] (S& s, float v) { s.outputGainDb = v; }),
        plain (Param::depthGain, "depthGain", "Depth", G::eq, -24.0f, 24.0f, 0.0f, 4, [] (S& s, float v) { s.depthDb = v; }),
        plain (Param::toneTilt, "toneTilt", "Tone", G::eq, -12.0f, 12.0f, 0.0f, 2, [] (S& s, float v) { s.tiltDb = v; }),
        highPass (Param::lowCutFreq, "lowCutFreq", "Input HPF", 1, [] (S& s, float v) { s.inputHighPass = highPassSetting (v); }),
        lowPass (Param::highCutFreq, "highCutFreq", "Input LPF", 3, [] (S& s, float v) { s.inputLowPass = lowPassSetting (v); }),
        highPass (Param::outputHpf, "outputHpf", "Output HPF", 17, [] (S& s, float v) { s.outputHighPass = highPassSetting (v); }),
        lowPass (Param::outputLpf, "outputLpf", "Output LPF", 18, [] (S& s, float v) { s.outputLowPass = lowPassSetting (v); }),
        mix (Param::fetMix, "fetMix", "FET", Flavour::fet, 8),
        mix (Param::tubeMix, "tubeMix", "TUBE", Flavour::tube, 6),
        mix (Param::tapeMix, "tapeMix", "TAPE", Flavour::tape, 7),
        mix (Param::heftMix, "ureiMix", "HEFT", Flavour::heft, 10),
        mix (Param::punchMix, "sslMix", "PUNCH", Flavour::punch, 9),
        mix (Param::warmthMix, "neveMix", "WARMTH", Flavour::warmth, 11),
        toggle (Param::autoGainOn, "autoGainOn", "Auto Gain", G::advanced, false, true, 13, [] (S& s, float v) { s.autoGain = v > 0.5f; }),
        toggle (Param::clarityOn, "clarityOn", "Tone Mode", G::advanced, true, true, 15, [] (S& s, float v) { s.clarity = v > 0.5f; }),
        choice (Param::cleanMode, "cleanMode", "Heftwerk Mode", { "HEFT", "HEFTIER", "CLEAN" }, 0, 14, [] (S& s, float v) { s.mode = (dsp::Mode) choiceIndex (v); }),
        choice (Param::clipMode, "clipMode", "Limiter Mode", { "OFF", "SAFE", "AGGRO" }, 1, 12, [] (S& s, float v) { s.clip = (dsp::ClipMode) choiceIndex (v); }),
        percent (Param::globalMix, "globalMix", "Global Mix", G::advanced, 100.0f, 16, [] (S& s, float v) { s.globalMix = v / 100.0f; }),
    } };

    constexpr bool tableIsConsistent()
    {
        std::array<int, numParameters> seen {};
        for (size_t i = 0; i < table.size(); ++i)
        {
            if ((size_t) table[i].key != i)
                return false; // rows follow the order of enum class Param
            const int bit = table[i].dirtyBit;
            if (bit < -1 || bit >= numParameters - 1 || (bit >= 0 && seen[(size_t) bit]++ > 0))
                return false; // every tracked parameter has its own dirty bit
        }
        return true;
    }
    static_assert (tableIsConsistent());
} // namespace detail

inline constexpr const std::array<ParameterSpec, numParameters>& parameterTable = detail::table;

constexpr const ParameterSpec& spec (Param p) { return parameterTable[(size_t) p]; }
constexpr const char* idOf (Param p) { return spec (p).id; }

/** The row with this ID, or nullptr. */
const ParameterSpec* findParameter (const juce::String& parameterId);

/** The twenty parameter IDs in the order the host sees them. */
const juce::StringArray& allParameterIds();

/** The parameters the host state tracks for dirtiness (all but the bypass),
    in the order of their dirty bits. */
inline constexpr int numTrackedParameters = numParameters - 1;
const std::array<Param, numTrackedParameters>& trackedParameters();

/** The row whose mix drives a flavour. */
const ParameterSpec& mixParameterOf (dsp::Flavour flavour);

/** The chain's settings from the twenty plain values, indexed by Param. */
dsp::ChainSettings chainSettingsFrom (const std::array<float, numParameters>& plainValues) noexcept;

//==============================================================================
/** The instance's quality setting: the factor the chain runs at above the
    host rate. It is the host's 21st parameter, after the twenty of the
    sound, so that sessions keep their automation order. It belongs to the
    instance, not to a sound: not automatable, never in a preset, a snapshot
    or an A/B slot, not dirty-tracked; the session stores it. */
inline constexpr const char* hqFactorId = "hqFactor";
inline constexpr const char* hqFactorName = "HQ";
inline constexpr std::array<int, 3> hqFactors { 1, 2, 4 };
inline constexpr std::array<const char*, 3> hqFactorChoices { "1x", "2x", "4x" };

/** The factor of a stored choice index (out-of-range indices clamp). */
constexpr int hqFactorOfIndex (int index) { return hqFactors[(size_t) std::clamp (index, 0, (int) hqFactors.size() - 1)]; }

/** Tree type of the parameter state. */
inline constexpr const char* parameterTreeType = "HeftwerkParamsV2";

enum class FilterKind
{
    none,
    highPass,
    lowPass
};
FilterKind filterKindOf (const juce::String& parameterId);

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

/** Text by which two plain values of one parameter count as equal. */
juce::String canonicalValueText (const juce::String& parameterId, float plainValue);

/** Normalised value that the canonical text of n stands for. */
float quantiseNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, float normalised);

/** True when both normalised values display the same canonical text. */
bool sameDisplayedValue (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, float a, float b);

/** The complete parameter layout: four groups, the twenty parameters of the
    sound and, last, the quality setting. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace heftwerk
