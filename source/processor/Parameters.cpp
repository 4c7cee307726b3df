#include "processor/Parameters.h"

namespace heftwerk
{
namespace
{
    constexpr double offZone = 0.02;
    constexpr double highPassCentre = 200.0;  // clamp (200, 10.0001, 20000)
    constexpr double lowPassCentre  = 2000.0; // clamp (2000, 10.0001, 20000)

    bool isIntegerParameter (const juce::String& id)
    {
        return id == ids::clipMode || id == ids::autoGainOn || id == ids::cleanMode
            || id == ids::clarityOn || id == ids::globalMix;
    }

    juce::String twoDecimals (double v)
    {
        auto s = juce::String (v, 2);
        return s == "-0.00" ? juce::String ("0.00") : s;
    }

    float highPassFromNormalised (double n)
    {
        n = juce::jlimit (0.0, 1.0, n);
        if (n <= offZone)
            return highPassOffValue;
        const auto t = (n - offZone) / (1.0 - offZone);
        if (t <= 0.5)
            return (float) (10.0 + 2.0 * t * (highPassCentre - 10.0));
        return (float) (highPassCentre * std::pow (20000.0 / highPassCentre, 2.0 * (t - 0.5)));
    }

    float highPassToNormalised (double v)
    {
        auto r = roundHalfAway (v);
        if (r < 10.0)
            return 0.0f;
        r = std::min (r, 20000.0);
        double result;
        if (r <= highPassCentre)
            result = offZone + (r - 10.0) / std::max (highPassCentre - 10.0, 0.0001) * (1.0 - offZone) / 2.0;
        else
            result = offZone + (1.0 - offZone) * (0.5 + 0.5 * std::log (r / highPassCentre) / std::log (20000.0 / highPassCentre));
        // 10 Hz itself maps onto the edge of the OFF zone; keep it just inside
        // the band so that a stored 10 Hz reads back as 10 Hz, not as OFF.
        return juce::jlimit (std::nextafter ((float) offZone, 1.0f), 1.0f, (float) result);
    }

    float highPassSnap (double v)
    {
        const auto r = roundHalfAway (v);
        return r < 10.0 ? highPassOffValue : (float) std::min (r, 20000.0);
    }

    float lowPassFromNormalised (double n)
    {
        n = juce::jlimit (0.0, 1.0, n);
        if (n >= 1.0 - offZone)
            return lowPassOffValue;
        const auto t = n / (1.0 - offZone);
        if (t <= 0.5)
            return (float) (10.0 + 2.0 * t * (lowPassCentre - 10.0));
        return (float) (lowPassCentre * std::pow (20000.0 / lowPassCentre, 2.0 * (t - 0.5)));
    }

    float lowPassToNormalised (double v)
    {
        auto r = roundHalfAway (v);
        if (r > 20000.0)
            return 1.0f;
        r = juce::jlimit (10.0, 20000.0, r);
        double result;
        if (r <= lowPassCentre)
            result = (r - 10.0) / std::max (lowPassCentre - 10.0, 0.0001) * (1.0 - offZone) / 2.0;
        else
            result = (1.0 - offZone) * (0.5 + 0.5 * std::log (r / lowPassCentre) / std::log (20000.0 / lowPassCentre));
        // Likewise 20 kHz sits on the edge of the OFF zone at the top.
        return juce::jlimit (0.0f, std::nextafter ((float) (1.0 - offZone), 0.0f), (float) result);
    }

    float lowPassSnap (double v)
    {
        const auto r = roundHalfAway (v);
        return r > 20000.0 ? lowPassOffValue : (float) juce::jlimit (10.0, 20000.0, r);
    }

    using Attributes = juce::AudioParameterFloatAttributes;

    std::unique_ptr<juce::AudioParameterFloat> makePlainFloat (const char* id, const char* name, float lo, float hi, float def)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                            juce::NormalisableRange<float> (lo, hi, 0.01f, 1.0f), def);
    }

    std::unique_ptr<juce::AudioParameterFloat> makeHighPassParameter (const char* id, const char* name)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, makeHighPassRange(), highPassOffValue,
            Attributes().withStringFromValueFunction ([] (float v, int) { return highPassText (v); })
                        .withValueFromStringFunction ([] (const juce::String& t) { return highPassFromText (t); }));
    }

    std::unique_ptr<juce::AudioParameterFloat> makeLowPassParameter (const char* id, const char* name)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, makeLowPassRange(), lowPassOffValue,
            Attributes().withStringFromValueFunction ([] (float v, int) { return lowPassText (v); })
                        .withValueFromStringFunction ([] (const juce::String& t) { return lowPassFromText (t); }));
    }
} // namespace

const juce::StringArray& allParameterIds()
{
    static const juce::StringArray list { ids::bypassOn, ids::inputGain, ids::outputGain, ids::depthGain, ids::toneTilt,
                                          ids::lowCutFreq, ids::highCutFreq, ids::outputHpf, ids::outputLpf,
                                          ids::fetMix, ids::tubeMix, ids::tapeMix, ids::ureiMix, ids::sslMix, ids::neveMix,
                                          ids::autoGainOn, ids::clarityOn, ids::cleanMode, ids::clipMode, ids::globalMix };
    return list;
}

FilterKind filterKindOf (const juce::String& id)
{
    if (id == ids::lowCutFreq || id == ids::outputHpf)
        return FilterKind::highPass;
    if (id == ids::highCutFreq || id == ids::outputLpf)
        return FilterKind::lowPass;
    return FilterKind::none;
}

juce::NormalisableRange<float> makeHighPassRange()
{
    juce::NormalisableRange<float> range (
        0.0f, 20000.0f,
        [] (float, float, float n) { return highPassFromNormalised (n); },
        [] (float, float, float v) { return highPassToNormalised (v); },
        [] (float, float, float v) { return highPassSnap (v); });
    return range;
}

juce::NormalisableRange<float> makeLowPassRange()
{
    juce::NormalisableRange<float> range (
        10.0f, 20001.0f,
        [] (float, float, float n) { return lowPassFromNormalised (n); },
        [] (float, float, float v) { return lowPassToNormalised (v); },
        [] (float, float, float v) { return lowPassSnap (v); });
    return range;
}

bool highPassIsOn (float value) { return roundHalfAway (value) >= 10.0; }
bool lowPassIsOn (float value) { return roundHalfAway (value) <= 20000.0; }

float highPassFrequency (float value)
{
    const auto r = roundHalfAway (value);
    return r < 10.0 ? 10.0f : (float) std::min (r, 20000.0);
}

float lowPassFrequency (float value)
{
    const auto r = roundHalfAway (value);
    return r > 20000.0 ? 20000.0f : (float) juce::jlimit (10.0, 20000.0, r);
}

juce::String highPassText (float v)
{
    if (roundHalfAway (v) < 10.0)
        return "OFF";
    return juce::String (juce::roundToInt (v));
}

juce::String lowPassText (float v)
{
    if (roundHalfAway (v) > 20000.0)
        return "OFF";
    return juce::String (juce::roundToInt (v));
}

float highPassFromText (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return highPassOffValue;
    const auto x = roundHalfAway (parseNumberText (text));
    return x < 10.0 ? highPassOffValue : (float) std::min (x, 20000.0);
}

float lowPassFromText (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return lowPassOffValue;
    const auto x = roundHalfAway (parseNumberText (text));
    return x > 20000.0 ? lowPassOffValue : (float) std::max (x, 10.0);
}

double parseNumberText (const juce::String& text)
{
    auto s = text.trim();
    if (s.endsWith ("%"))
    {
        s = s.dropLastCharacters (1);
    }
    else
    {
        for (auto* suffix : { "db", "ms", "sec", "s", "x" })
        {
            if (s.endsWithIgnoreCase (suffix))
            {
                s = s.dropLastCharacters ((int) std::strlen (suffix));
                break;
            }
        }
    }
    s = s.trim();

    int digits = 0, dots = 0;
    for (int i = 0; i < s.length(); ++i)
    {
        const auto c = s[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
        {
            if (++dots > 1)
                return 0.0;
        }
        else if ((c == '+' || c == '-') && i == 0)
            continue;
        else
            return 0.0;
    }
    if (digits == 0)
        return 0.0;

    const auto value = s.getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}

juce::String canonicalValueText (const juce::String& id, float v)
{
    switch (filterKindOf (id))
    {
        case FilterKind::highPass: return highPassText (v);
        case FilterKind::lowPass:  return lowPassText (v);
        case FilterKind::none:     break;
    }
    if (isIntegerParameter (id))
        return juce::String (juce::roundToInt (v));
    return twoDecimals (v);
}

float quantiseNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& id, float n)
{
    n = juce::jlimit (0.0f, 1.0f, n);
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (id));
    if (parameter == nullptr)
        return n;

    const auto& range = parameter->getNormalisableRange();
    double p = range.convertFrom0to1 (n);
    switch (filterKindOf (id))
    {
        case FilterKind::highPass:
            p = roundHalfAway (p);
            p = p < 10.0 ? 0.0 : std::min (p, 20000.0);
            break;
        case FilterKind::lowPass:
            p = roundHalfAway (p);
            p = p > 20000.0 ? 20001.0 : juce::jlimit (10.0, 20000.0, p);
            break;
        case FilterKind::none:
            p = canonicalValueText (id, (float) p).getDoubleValue();
            break;
    }
    p = juce::jlimit ((double) range.start, (double) range.end, p);
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) p));
}

bool sameDisplayedValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float a, float b)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (id));
    if (parameter == nullptr)
        return std::abs (a - b) <= 0.000001f;
    const auto& range = parameter->getNormalisableRange();
    return canonicalValueText (id, range.convertFrom0to1 (a)) == canonicalValueText (id, range.convertFrom0to1 (b));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Group = juce::AudioProcessorParameterGroup;

    auto general = std::make_unique<Group> ("general", "General", "/",
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::bypassOn, 0 }, "Bypass", false),
        makePlainFloat (ids::inputGain, "Input", -24.0f, 24.0f, 0.0f),
        makePlainFloat (ids::outputGain, "Output", -24.0f, 24.0f, 0.0f));

    auto eq = std::make_unique<Group> ("eq", "EQ", "/",
        makePlainFloat (ids::depthGain, "Depth", -24.0f, 24.0f, 0.0f),
        makePlainFloat (ids::toneTilt, "Tone", -12.0f, 12.0f, 0.0f),
        makeHighPassParameter (ids::lowCutFreq, "Input HPF"),
        makeLowPassParameter (ids::highCutFreq, "Input LPF"),
        makeHighPassParameter (ids::outputHpf, "Output HPF"),
        makeLowPassParameter (ids::outputLpf, "Output LPF"));

    auto saturations = std::make_unique<Group> ("saturations", "Saturations", "/",
        makePlainFloat (ids::fetMix, "FET", 0.0f, 100.0f, 0.0f),
        makePlainFloat (ids::tubeMix, "TUBE", 0.0f, 100.0f, 0.0f),
        makePlainFloat (ids::tapeMix, "TAPE", 0.0f, 100.0f, 0.0f),
        makePlainFloat (ids::ureiMix, "HEFT", 0.0f, 100.0f, 0.0f),
        makePlainFloat (ids::sslMix, "PUNCH", 0.0f, 100.0f, 0.0f),
        makePlainFloat (ids::neveMix, "WARMTH", 0.0f, 100.0f, 0.0f));

    auto advanced = std::make_unique<Group> ("advanced", "Advanced", "/",
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::autoGainOn, 0 }, "Auto Gain", false),
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::clarityOn, 0 }, "Tone Mode", true),
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::cleanMode, 0 }, "Heftwerk Mode",
                                                      juce::StringArray { "HEFT", "HEFTIER", "CLEAN" }, 0),
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::clipMode, 0 }, "Limiter Mode",
                                                      juce::StringArray { "OFF", "SAFE", "AGGRO" }, 1),
        makePlainFloat (ids::globalMix, "Global Mix", 0.0f, 100.0f, 100.0f));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::move (general), std::move (eq), std::move (saturations), std::move (advanced));
    return layout;
}

} // namespace heftwerk
