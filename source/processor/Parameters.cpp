/*
 * Converts parameter values between normalised position, real value, text and DSP chain settings,
 * driven by the rows of parameterTable. createParameterLayout builds the parameters from those
 * rows, and the two filter cutoffs get custom ranges whose curves, snapping and OFF positions live
 * in the helpers at the top. quantiseNormalised and sameDisplayedValue use those same ranges and
 * the canonical text, so two settings count as equal when they read the same. The lookup lists are
 * built once on first use and then only read.
 */
#include "processor/Parameters.h"
#include "presets/Snapshot.h"

#include <string_view>

#include "dsp/Maths.h"

namespace heftwerk
{
namespace
{
    // Share of the control's travel that means OFF: the bottom 2 % for the high-pass, the top 2 %
    // for the low-pass. Both directions of each conversion use it, so a new value moves the
    // normalised position of stored cutoffs.
    constexpr double offZone = 0.02;
    // The centres are the frequencies at the middle of the remaining travel, where the linear
    // lower half meets the exponential upper half.
    constexpr double highPassCentre = 200.0; // clamp (200, 10.0001, 20000)
    constexpr double lowPassCentre = 2000.0; // clamp (2000, 10.0001, 20000)

    juce::String twoDecimals (double v)
    {
        // A small negative such as -0.004 formats as "-0.00"; without the replacement it would
        // differ as text from 0.004, which formats as "0.00".
        auto s = juce::String (v, 2);
        return s == "-0.00" ? juce::String ("0.00") : s;
    }

    // Above the OFF zone, t runs from 0 to 1 over the band: linear from 10 to 200 Hz in the first
    // half, exponential from 200 to 20000 Hz in the second. For example, n = 0.51 gives t = 0.5
    // and 200 Hz, and n = 0.755 gives t = 0.75 and 200 * 100^0.5 = 2000 Hz.
    float highPassFromNormalised (double n)
    {
        n = juce::jlimit (0.0, 1.0, n);
        if (n <= offZone)
            return highPassOffValue;
        const auto t = (n - offZone) / (1.0 - offZone);
        if (t <= 0.5)
            return (float) (10.0 + 2.0 * t * (highPassCentre - 10.0));
        return (float) (highPassCentre * dsp::maths::pow (20000.0 / highPassCentre, 2.0 * (t - 0.5)));
    }

    // Inverse of highPassFromNormalised, after rounding to whole Hz: 200 Hz gives 0.02 + 0.98 / 2
    // = 0.51. The rounding comes before the OFF test, so 9.5 counts as 10 Hz and 9.4 as OFF.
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
            result = offZone + (1.0 - offZone) * (0.5 + 0.5 * dsp::maths::log (r / highPassCentre) / dsp::maths::log (20000.0 / highPassCentre));
        // 10 Hz itself maps onto the edge of the OFF zone; keep it just inside
        // the band so that a stored 10 Hz reads back as 10 Hz, not as OFF.
        return juce::jlimit (std::nextafter ((float) offZone, 1.0f), 1.0f, (float) result);
    }

    // Uses the same rounding and OFF threshold as highPassToNormalised and highPassText; if one of
    // them moved alone, a value could show as OFF yet convert as a frequency.
    float highPassSnap (double v)
    {
        const auto r = roundHalfAway (v);
        return r < 10.0 ? highPassOffValue : (float) std::min (r, 20000.0);
    }

    // Mirror of the high-pass with OFF at the top: n = 0.49 gives t = 0.5 and 2000 Hz, and n from
    // 0.98 upwards is OFF. The two halves meet at the centre, so the curve has no jump there.
    float lowPassFromNormalised (double n)
    {
        n = juce::jlimit (0.0, 1.0, n);
        if (n >= 1.0 - offZone)
            return lowPassOffValue;
        const auto t = n / (1.0 - offZone);
        if (t <= 0.5)
            return (float) (10.0 + 2.0 * t * (lowPassCentre - 10.0));
        return (float) (lowPassCentre * dsp::maths::pow (20000.0 / lowPassCentre, 2.0 * (t - 0.5)));
    }

    // Inverse of lowPassFromNormalised. Only values that round above 20000 are OFF; those below 10
    // Hz are raised to 10, which sits at position 0.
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
            result = (1.0 - offZone) * (0.5 + 0.5 * dsp::maths::log (r / lowPassCentre) / dsp::maths::log (20000.0 / lowPassCentre));
        // Likewise 20 kHz sits on the edge of the OFF zone at the top.
        return juce::jlimit (0.0f, std::nextafter ((float) (1.0 - offZone), 0.0f), (float) result);
    }

    float lowPassSnap (double v)
    {
        const auto r = roundHalfAway (v);
        return r > 20000.0 ? lowPassOffValue : (float) juce::jlimit (10.0, 20000.0, r);
    }

    using Attributes = juce::AudioParameterFloatAttributes;

    // Builds the JUCE parameter for one table row. The filters carry their own range and text
    // functions; a plain parameter is linear in steps of 0.01, and a choice takes its default as
    // an index into the names.
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& p)
    {
        switch (p.kind)
        {
            case ParamKind::toggle:
                return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { p.id, 0 }, p.name, p.defaultValue > 0.5f);
            case ParamKind::plain:
                return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { p.id, 0 }, p.name,
                                                                    juce::NormalisableRange<float> (p.minimum, p.maximum, 0.01f, 1.0f),
                                                                    p.defaultValue);
            case ParamKind::highPass:
                return std::make_unique<juce::AudioParameterFloat> (
                    juce::ParameterID { p.id, 1 }, p.name, makeHighPassRange(), p.defaultValue,
                    Attributes().withStringFromValueFunction ([] (float v, int) { return highPassText (v); }).withValueFromStringFunction ([] (const juce::String& t) { return highPassFromText (t); }));
            case ParamKind::lowPass:
                return std::make_unique<juce::AudioParameterFloat> (
                    juce::ParameterID { p.id, 1 }, p.name, makeLowPassRange(), p.defaultValue,
                    Attributes().withStringFromValueFunction ([] (float v, int) { return lowPassText (v); }).withValueFromStringFunction ([] (const juce::String& t) { return lowPassFromText (t); }));
            case ParamKind::choice:
            {
                juce::StringArray names;
                for (auto* c : p.choices)
                    names.add (c);
                return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { p.id, 0 }, p.name, names,
                                                                     (int) p.defaultValue);
            }
        }
        return nullptr;
    }

    struct GroupInfo
    {
        ParamGroup group;
        const char* id;
        const char* name;
    };
    // The layout follows this order, and a parameter whose group has no entry here would not be
    // added to it.
    constexpr GroupInfo groups[] = { { ParamGroup::general, "general", "General" }, { ParamGroup::eq, "eq", "EQ" }, { ParamGroup::saturations, "saturations", "Saturations" }, { ParamGroup::advanced, "advanced", "Advanced" } };
} // namespace

// Linear search by id. Returns null for an id without a table row, so callers must check; the
// pointer refers to the table itself and is not owned by the caller.
const ParameterSpec* findParameter (const juce::String& id)
{
    for (const auto& p : parameterTable)
        if (id == p.id)
            return &p;
    return nullptr;
}

// Snapshots leave out the parameters that belong to the instance.
static_assert (std::string_view (snapshot::instanceEntryIds[0]) == detail::table[(size_t) Param::bypassOn].id);
static_assert (std::string_view (snapshot::instanceEntryIds[1]) == hqFactorId);

const juce::StringArray& allParameterIds()
{
    static const juce::StringArray list = [] {
        juce::StringArray ids;
        for (const auto& p : parameterTable)
            ids.add (p.id);
        return ids;
    }();
    return list;
}

// Inverse of the dirtyBit column: the parameter with dirtyBit 3 stands at index 3. This needs the
// bits to be unique and to run without gaps from 0 to numTrackedParameters - 1, since an unfilled
// place would keep the zero value of Param.
const std::array<Param, numTrackedParameters>& trackedParameters()
{
    static const auto list = [] {
        std::array<Param, numTrackedParameters> tracked {};
        for (const auto& p : parameterTable)
            if (p.dirtyBit >= 0)
                tracked[(size_t) p.dirtyBit] = p.key;
        return tracked;
    }();
    return list;
}

const ParameterSpec& mixParameterOf (dsp::Flavour flavour)
{
    // An empty flavour never equals a given one, so rows that are not mix parameters are passed
    // over.
    for (const auto& p : parameterTable)
        if (p.flavour == flavour)
            return p;
    jassertfalse; // every flavour has a mix parameter
    return parameterTable.front();
}

// Expects v in table order, v[i] being the real, not normalised, value of row i. Rows with a
// flavour are percentages and become fractions, so 35 is stored as 0.35; other rows write
// themselves through toChain, which therefore has to be set on them.
dsp::ChainSettings chainSettingsFrom (const std::array<float, numParameters>& v) noexcept
{
    dsp::ChainSettings s;
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& p = parameterTable[i];
        if (p.flavour.has_value())
            s.mix[dsp::indexOf (*p.flavour)] = v[i] / 100.0f;
        else
            p.toChain (s, v[i]);
    }
    return s;
}

FilterKind filterKindOf (const juce::String& id)
{
    if (const auto* p = findParameter (id))
    {
        if (p->kind == ParamKind::highPass)
            return FilterKind::highPass;
        if (p->kind == ParamKind::lowPass)
            return FilterKind::lowPass;
    }
    return FilterKind::none;
}

juce::NormalisableRange<float> makeHighPassRange()
{
    // The lambdas ignore the start and end passed to them because the curves have fixed limits.
    // The range starts at 0 rather than 10 to leave room below the band for OFF.
    juce::NormalisableRange<float> range (
        0.0f, 20000.0f,
        [] (float, float, float n) { return highPassFromNormalised (n); },
        [] (float, float, float v) { return highPassToNormalised (v); },
        [] (float, float, float v) { return highPassSnap (v); });
    return range;
}

juce::NormalisableRange<float> makeLowPassRange()
{
    // The end is one above the highest real cutoff, so OFF has a legal value of its own that
    // clamping to the range does not turn into 20000 Hz.
    juce::NormalisableRange<float> range (
        10.0f, 20001.0f,
        [] (float, float, float n) { return lowPassFromNormalised (n); },
        [] (float, float, float v) { return lowPassToNormalised (v); },
        [] (float, float, float v) { return lowPassSnap (v); });
    return range;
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

// Text that cannot be read parses as 0 and so means OFF here, as does any number that rounds below
// 10. Numbers above 20000 are held at 20000.
float highPassFromText (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return highPassOffValue;
    const auto x = roundHalfAway (parseNumberText (text));
    return x < 10.0 ? highPassOffValue : (float) std::min (x, 20000.0);
}

// The limits work the other way round from the high-pass: unreadable text becomes 0 and is raised
// to 10 Hz, while a number such as 30000 means OFF.
float lowPassFromText (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return lowPassOffValue;
    const auto x = roundHalfAway (parseNumberText (text));
    return x > 20000.0 ? lowPassOffValue : (float) std::max (x, 10.0);
}

// Reads a number with at most one known unit after it and returns 0 for anything else, so callers
// cannot tell bad text from a typed 0. Exponents, decimal commas and inner spaces are refused.
double parseNumberText (const juce::String& text)
{
    auto s = text.trim();
    if (s.endsWith ("%"))
    {
        s = s.dropLastCharacters (1);
    }
    else
    {
        // Only the first match is removed, so "ms" has to come before "s"; otherwise "12ms" would
        // become "12m" and read as 0.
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
    // Catches empty text and a lone sign or dot, which pass the character check.
    if (digits == 0)
        return 0.0;

    const auto value = s.getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}

// The text that decides whether two values are the same, taking a real value rather than a
// normalised one. Filters give whole Hz or OFF, integerText parameters whole numbers, and the
// rest, unknown ids included, two decimals.
juce::String canonicalValueText (const juce::String& id, float v)
{
    switch (filterKindOf (id))
    {
        case FilterKind::highPass: return highPassText (v);
        case FilterKind::lowPass: return lowPassText (v);
        case FilterKind::none: break;
    }
    if (const auto* p = findParameter (id); p != nullptr && p->integerText)
        return juce::String (juce::roundToInt (v));
    return twoDecimals (v);
}

// Moves a normalised value to the position of what is displayed. With a linear 0 to 100 range,
// 0.12346 becomes 12.346, then "12.35", then 0.1235. An id without a parameter gets its value
// back, only clamped.
float quantiseNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& id, float n)
{
    n = juce::jlimit (0.0f, 1.0f, n);
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (id));
    if (parameter == nullptr)
        return n;

    const auto& range = parameter->getNormalisableRange();
    double p = range.convertFrom0to1 (n);
    // The filters' own snapping (whole Hz, the OFF sentinels) is exactly their
    // canonical text; every other parameter goes through its text.
    if (filterKindOf (id) != FilterKind::none)
        p = range.snapToLegalValue ((float) p);
    else
        p = canonicalValueText (id, (float) p).getDoubleValue();
    // Rounding to the text can step just past an end of the range, so the value is clamped before
    // it is converted back.
    p = juce::jlimit ((double) range.start, (double) range.end, p);
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) p));
}

// Both values are normalised. On a two-decimal parameter 12.341 and 12.344 are the same, while
// 12.344 and 12.346 differ although they lie closer together. Without a parameter there is no text
// to compare, so a small tolerance decides.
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
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& g : groups)
    {
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (g.id, g.name, "/");
        for (const auto& p : parameterTable)
            if (p.group == g.group)
                group->addChild (makeParameter (p));
        // This choice has no table row of its own, so it is added by hand after the group's other
        // parameters. It starts at the first choice and is not offered for automation.
        if (g.group == ParamGroup::advanced)
        {
            juce::StringArray names;
            for (auto* c : hqFactorChoices)
                names.add (c);
            // Version hint 2: the parameter came after the first twenty.
            group->addChild (std::make_unique<juce::AudioParameterChoice> (
                juce::ParameterID { hqFactorId, 2 }, hqFactorName, names, 0,
                juce::AudioParameterChoiceAttributes().withAutomatable (false)));
        }
        layout.add (std::move (group));
    }
    return layout;
}

} // namespace heftwerk
