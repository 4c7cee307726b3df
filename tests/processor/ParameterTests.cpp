/*
 * Pins down what the host and the audio chain see of the parameters: order, names, defaults and
 * texts, and how values convert between forms. A value occurs as a normalised number from 0 to 1,
 * as a plain number in its own units and as text, and the tests go from one form to another
 * through the parameter objects and free functions. The filters take up much of this, because each
 * has an OFF zone at one end of its range. The last test follows plain values into the settings of
 * the chain.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

using namespace heftwerk;

namespace
{
// GoogleTest builds a new fixture for each test, so values set in one do not reach the next. The
// processor must be declared before state, which refers to one of its members.
struct ParameterFixture : ::testing::Test
{
    QorHeftwerkAudioProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.parameters;

    // The id has to exist: the check names an unknown one in the report but does not end the call.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = state.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
    float plainFromNormalised (const juce::String& id, float n) { return param (id).convertFrom0to1 (n); }
    float normalisedFromPlain (const juce::String& id, float v) { return param (id).convertTo0to1 (v); }
};
} // namespace

// The table lists the parameters in exact host order, so moving, renaming or adding one has to be
// matched here on purpose.
TEST_F (ParameterFixture, HostOrderNamesGroupsAndDefaults)
{
    struct Row
    {
        const char* id;
        const char* name;
        float defaultValue;
        const char* text;
        // The version hint that belongs to the parameter, not a version of the plug-in.
        int version;
    };
    const Row rows[] = {
        { "bypassOn", "Bypass", 0.0f, "Off", 0 },
        { "inputGain", "Input", 0.0f, "0.00", 0 },
        { "outputGain", "Output", 0.0f, "0.00", 0 },
        { "depthGain", "Depth", 0.0f, "0.00", 0 },
        { "toneTilt", "Tone", 0.0f, "0.00", 0 },
        { "lowCutFreq", "Input HPF", 0.0f, "OFF", 1 },
        { "highCutFreq", "Input LPF", 20001.0f, "OFF", 1 },
        { "outputHpf", "Output HPF", 0.0f, "OFF", 1 },
        { "outputLpf", "Output LPF", 20001.0f, "OFF", 1 },
        { "fetMix", "FET", 0.0f, "0.00", 0 },
        { "tubeMix", "TUBE", 0.0f, "0.00", 0 },
        { "tapeMix", "TAPE", 0.0f, "0.00", 0 },
        { "ureiMix", "HEFT", 0.0f, "0.00", 0 },
        { "sslMix", "PUNCH", 0.0f, "0.00", 0 },
        { "neveMix", "WARMTH", 0.0f, "0.00", 0 },
        { "autoGainOn", "Auto Gain", 0.0f, "Off", 0 },
        { "clarityOn", "Tone Mode", 1.0f, "On", 0 },
        { "cleanMode", "Heftwerk Mode", 0.0f, "HEFT", 0 },
        { "clipMode", "Limiter Mode", 1.0f, "SAFE", 0 },
        { "globalMix", "Global Mix", 100.0f, "100.00", 0 },
        { "hqFactor", "HQ", 0.0f, "1x", 2 }, // the instance's quality setting, last
    };
    const int count = (int) std::size (rows);

    const auto& hostParams = processor.getParameters();
    // Stops the test if the number differs, since the loop uses the same index for both lists.
    ASSERT_EQ (hostParams.size(), count);
    for (int i = 0; i < count; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hostParams[i]);
        ASSERT_NE (p, nullptr);
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (p->getParameterID(), row.id);
        // The 100 is a length limit, large enough that none of these names is shortened.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), row.version);
        // True for each row but the last, hqFactor.
        EXPECT_EQ (p->isAutomatable(), i < count - 1);
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (processor.rawParameter (row.id)->load(), row.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), row.text);
    }

    // Passing false keeps to the top level, so nested groups would not be counted.
    const auto groups = processor.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 4);
    const char* groupNames[] = { "General", "EQ", "Saturations", "Advanced" };
    // The sizes add up to 21, the number of rows above, so each parameter sits in a group.
    const int groupSizes[] = { 3, 6, 6, 6 };
    for (int g = 0; g < 4; ++g)
    {
        EXPECT_EQ (groups[g]->getName(), groupNames[g]);
        EXPECT_EQ (groups[g]->getSeparator(), "/");
        EXPECT_EQ (groups[g]->getParameters (false).size(), groupSizes[g]);
    }
}

// A high-pass is off from normalised 0 to 0.02 and spreads 10 to 20000 Hz over the rest; a
// low-pass spreads that band from 0 to 0.98 and is off from there. The middle of the band part is
// a fixed point: (0.02 + 1) / 2 = 0.51 gives 200 Hz for the one, 0.98 / 2 = 0.49 gives 2000 Hz for
// the other.
TEST_F (ParameterFixture, FilterMappingsFromNormalised)
{
    struct Case
    {
        const char* id;
        float normalised;
        float plain;
        const char* text;
    };
    const Case cases[] = {
        { "lowCutFreq", 0.0f, 0.0f, "OFF" },
        { "lowCutFreq", 0.02f, 0.0f, "OFF" },
        { "lowCutFreq", 0.51f, 200.0f, "200" },
        { "lowCutFreq", 1.0f, 20000.0f, "20000" },
        { "outputHpf", 0.015f, 0.0f, "OFF" },
        { "outputHpf", 0.51f, 200.0f, "200" },
        { "highCutFreq", 0.0f, 10.0f, "10" },
        { "highCutFreq", 0.49f, 2000.0f, "2000" },
        { "highCutFreq", 0.98f, 20001.0f, "OFF" },
        { "highCutFreq", 1.0f, 20001.0f, "OFF" },
        { "outputLpf", 0.99f, 20001.0f, "OFF" },
        { "outputLpf", 0.49f, 2000.0f, "2000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " @ " + juce::String (c.normalised));
        const auto plain = plainFromNormalised (c.id, c.normalised);
        EXPECT_NEAR (plain, c.plain, 0.01f);
        EXPECT_EQ (param (c.id).getText (c.normalised, 100), c.text);

        // Sends the same position through the live parameter too, so the bare conversion and the
        // stored raw value must agree.
        param (c.id).setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (processor.rawParameter (c.id)->load(), c.plain, 0.01f);
    }

    // Both halves of each mapping meet at the centre and come back to where they started.
    // 10 Hz (high-pass) and 20 kHz (low-pass) sit just inside the band, next
    // to the OFF zones, and survive the round trip.
    EXPECT_GT (normalisedFromPlain ("lowCutFreq", 10.0f), 0.02f);
    // The step away from 0.02, which itself reads as OFF, may be no larger than a millionth.
    EXPECT_NEAR (normalisedFromPlain ("lowCutFreq", 10.0f), 0.02f, 1e-6f);
    EXPECT_EQ (param ("lowCutFreq").getText (normalisedFromPlain ("lowCutFreq", 10.0f), 100), "10");
    // The mirror image: 0.98 already reads as OFF, so 20 kHz has to come out just below it.
    EXPECT_LT (normalisedFromPlain ("highCutFreq", 20000.0f), 0.98f);
    EXPECT_EQ (param ("highCutFreq").getText (normalisedFromPlain ("highCutFreq", 20000.0f), 100), "20000");
    // Some values crowd around 200, and around 2000 in the next loop, where the two halves of a
    // mapping join. The tolerance is relative, 1 percent of the value.
    for (float v : { 10.0f, 11.0f, 50.0f, 199.0f, 200.0f, 201.0f, 1000.0f, 19999.0f })
        EXPECT_NEAR (plainFromNormalised ("lowCutFreq", normalisedFromPlain ("lowCutFreq", v)), v, 0.01f * v);
    for (float v : { 10.0f, 500.0f, 1999.0f, 2000.0f, 2001.0f, 15000.0f, 19990.0f, 20000.0f })
        EXPECT_NEAR (plainFromNormalised ("highCutFreq", normalisedFromPlain ("highCutFreq", v)), v, 0.01f * v);
    // Values that round to outside the band go to the outer end of the OFF zone and not to its
    // edge.
    EXPECT_FLOAT_EQ (normalisedFromPlain ("lowCutFreq", 9.4f), 0.0f);
    EXPECT_FLOAT_EQ (normalisedFromPlain ("highCutFreq", 20000.6f), 1.0f);
}

// Typed frequencies end on whole hertz, and that rounding decides between on and off: 9.5 becomes
// 10 and stays on, while 9.4 falls below the band and turns the high-pass off.
TEST_F (ParameterFixture, FilterTextsAndSnapping)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float stored;
    };
    // The two kinds differ at their ends. Above the band, 25000 stops at 20000 for a high-pass but
    // turns a low-pass off at 20001; below it, 5 becomes 10 for a low-pass. Text that is no plain
    // number, such as 200Hz or 3k, ends at the bottom of the range: off for a high-pass, 10 Hz for
    // a low-pass.
    const Case cases[] = {
        { "lowCutFreq", "9.4", 0.0f },
        { "lowCutFreq", "9.5", 10.0f },
        { "lowCutFreq", "10.6", 11.0f },
        { "lowCutFreq", "off", 0.0f },
        { "lowCutFreq", "  OFF ", 0.0f },
        { "lowCutFreq", "25000", 20000.0f },
        { "lowCutFreq", "200Hz", 0.0f },
        { "lowCutFreq", "abc", 0.0f },
        { "outputHpf", "150", 150.0f },
        { "highCutFreq", "25000", 20001.0f },
        { "highCutFreq", "5", 10.0f },
        { "highCutFreq", " off ", 20001.0f },
        { "highCutFreq", "OFF", 20001.0f },
        { "highCutFreq", "1.2.3", 10.0f },
        { "outputLpf", "19999.6", 20000.0f },
        { "outputLpf", "20000.6", 20001.0f },
        { "outputLpf", "3k", 10.0f },
        { "outputLpf", "19999", 19999.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- '" + c.typed + "'");
        auto& p = param (c.id);
        // The result is a normalised value, so the number read back below has been converted both
        // ways.
        const auto n = p.getValueForText (c.typed);
        p.setValueNotifyingHost (n);
        EXPECT_NEAR (processor.rawParameter (c.id)->load(), c.stored, 0.01f);
    }

    auto& hp = param ("lowCutFreq");
    // Snapping works on plain values without any text and has to round the same way, or one number
    // would be stored differently depending on how it came in.
    EXPECT_FLOAT_EQ (hp.getNormalisableRange().snapToLegalValue (9.4f), 0.0f);
    EXPECT_FLOAT_EQ (hp.getNormalisableRange().snapToLegalValue (9.5f), 10.0f);
    EXPECT_FLOAT_EQ (hp.getNormalisableRange().snapToLegalValue (123.4f), 123.0f);
    auto& lp = param ("highCutFreq");
    EXPECT_FLOAT_EQ (lp.getNormalisableRange().snapToLegalValue (20000.5f), 20001.0f);
    EXPECT_FLOAT_EQ (lp.getNormalisableRange().snapToLegalValue (3.0f), 10.0f);

    EXPECT_EQ (highPassText (9.4f), "OFF");
    EXPECT_EQ (highPassText (9.5f), "10");
    // 20000.4 still rounds down to the last frequency that is on; half a hertz above the band is
    // enough for OFF.
    EXPECT_EQ (lowPassText (20000.4f), "20000");
    EXPECT_EQ (lowPassText (20000.5f), "OFF");
}

// The text has to be one number, optionally followed by one known suffix, with spaces allowed
// around either. Text that breaks this gives 0 and not the part that could be read, so 1e3, 12-3
// and 5%% come out as 0.
TEST (ParseNumberText, SuffixesSignsAndGarbage)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const Case cases[] = {
        { "-12 dB", -12.0 },
        { "-12dB", -12.0 },
        { "1e3", 0.0 },
        { "+5.5x", 5.5 },
        { "200Hz", 0.0 },
        { "50%", 50.0 },
        { " 10 ms ", 10.0 },
        { "3sec", 3.0 },
        { "4s", 4.0 },
        { "2X", 2.0 },
        { "1.2.3", 0.0 },
        { "12-3", 0.0 },
        { ".", 0.0 },
        { "", 0.0 },
        { "+", 0.0 },
        { ".5", 0.5 },
        { "-0.25", -0.25 },
        { "  42  ", 42.0 },
        { "4 2", 0.0 },
        { "5%%", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (parseNumberText (c.text), c.value) << "'" << c.text << "'";
}

// Canonical text decides whether two values count as the same. Gains and single mixes have two
// decimals, globalMix and the mode choices none, and filters show whole hertz or OFF.
TEST_F (ParameterFixture, CanonicalTextsAndComparison)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // A gain of -0.004 rounds to zero and loses its sign, so it matches a plain 0.00, while -0.006
    // rounds to -0.01 and keeps it.
    const Case cases[] = {
        { "inputGain", -0.004f, "0.00" },
        { "inputGain", 0.0f, "0.00" },
        { "inputGain", -0.006f, "-0.01" },
        { "tubeMix", 12.004f, "12.00" },
        { "toneTilt", -12.0f, "-12.00" },
        { "globalMix", 99.6f, "100" },
        { "globalMix", 99.4f, "99" },
        { "cleanMode", 2.0f, "2" },
        { "clipMode", 0.0f, "0" },
        { "clarityOn", 1.0f, "1" },
        { "bypassOn", 1.0f, "1.00" },
        { "lowCutFreq", 0.0f, "OFF" },
        { "lowCutFreq", 9.5f, "10" },
        { "highCutFreq", 20001.0f, "OFF" },
        { "outputLpf", 1234.4f, "1234" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (canonicalValueText (c.id, c.value), c.text) << c.id << " " << c.value;

    // The functions below take normalised values, so plain ones are converted first.
    const auto n = [this] (const char* id, float v) {
        return normalisedFromPlain (id, v);
    };
    EXPECT_TRUE (sameDisplayedValue (state, "inputGain", n ("inputGain", 0.0f), n ("inputGain", -0.004f)));
    EXPECT_TRUE (sameDisplayedValue (state, "tubeMix", n ("tubeMix", 12.004f), n ("tubeMix", 12.0f)));
    EXPECT_FALSE (sameDisplayedValue (state, "tubeMix", n ("tubeMix", 12.01f), n ("tubeMix", 12.0f)));
    // 0.019 lies inside the OFF zone that ends at 0.02, so both positions show OFF; 0.03 is
    // already a frequency.
    EXPECT_TRUE (sameDisplayedValue (state, "lowCutFreq", 0.0f, 0.019f));
    EXPECT_FALSE (sameDisplayedValue (state, "lowCutFreq", 0.0f, 0.03f));
    // An unknown id has no display text, and the numbers themselves are compared: a gap of
    // 0.0000005 still counts as the same, 0.001 does not.
    EXPECT_TRUE (sameDisplayedValue (state, "noSuchParameter", 0.5f, 0.5000005f));
    EXPECT_FALSE (sameDisplayedValue (state, "noSuchParameter", 0.5f, 0.501f));

    // quantiseNormalised lands on the value its canonical text stands for.
    EXPECT_FLOAT_EQ (quantiseNormalised (state, "inputGain", n ("inputGain", -0.004f)), 0.5f);
    EXPECT_NEAR (plainFromNormalised ("tubeMix", quantiseNormalised (state, "tubeMix", n ("tubeMix", 33.337f))), 33.34f, 1e-4f);
    EXPECT_NEAR (plainFromNormalised ("globalMix", quantiseNormalised (state, "globalMix", n ("globalMix", 99.6f))), 100.0f, 1e-4f);
    // Positions inside an OFF zone move to its outer end, 0.015 to 0 and 0.985 to 1.
    EXPECT_FLOAT_EQ (quantiseNormalised (state, "lowCutFreq", 0.015f), 0.0f);
    EXPECT_FLOAT_EQ (quantiseNormalised (state, "highCutFreq", 0.985f), 1.0f);
    EXPECT_NEAR (plainFromNormalised ("lowCutFreq", quantiseNormalised (state, "lowCutFreq", 0.3f)),
                 (float) std::round (plainFromNormalised ("lowCutFreq", 0.3f)), 1e-3f);
    // For an unknown id nothing is rounded; the value is only limited to the range from 0 to 1.
    EXPECT_FLOAT_EQ (quantiseNormalised (state, "noSuchParameter", 1.5f), 1.0f);
    EXPECT_FLOAT_EQ (quantiseNormalised (state, "noSuchParameter", 0.25f), 0.25f);
}

// A filter that is off still reports a cutoff within 10 to 20000 Hz: the off values 0 and 20001
// come back as 10 and 20000. Whether it is on is a separate question, decided after rounding.
TEST (FilterFrequencies, OffSentinelsAndRounding)
{
    EXPECT_FALSE (highPassIsOn (0.0f));
    EXPECT_FALSE (highPassIsOn (9.4f));
    EXPECT_TRUE (highPassIsOn (9.5f));
    EXPECT_FLOAT_EQ (highPassFrequency (0.0f), 10.0f);
    EXPECT_FLOAT_EQ (highPassFrequency (9.5f), 10.0f);
    EXPECT_FLOAT_EQ (highPassFrequency (25000.0f), 20000.0f);
    EXPECT_FALSE (lowPassIsOn (20001.0f));
    EXPECT_TRUE (lowPassIsOn (20000.0f));
    EXPECT_FLOAT_EQ (lowPassFrequency (20001.0f), 20000.0f);
    EXPECT_FLOAT_EQ (lowPassFrequency (3.0f), 10.0f);
}

// Plain values become what the chain works with: percentages turn into fractions, filter values
// into an on flag with a cutoff, and choices into enum values. The loops at the end check the
// table itself: a parameter has either a function of its own or a flavour, never both or neither.
TEST (Parameters, ChainSettingsArriveInPhysicalUnits)
{
    // Indexed by the parameter's key, not by host position, and filled with plain values.
    std::array<float, numParameters> v {};
    for (const auto& p : parameterTable)
        v[(size_t) p.key] = p.defaultValue;

    const auto defaults = chainSettingsFrom (v);
    EXPECT_FALSE (defaults.bypass);
    EXPECT_FALSE (defaults.inputHighPass.on);
    EXPECT_FLOAT_EQ (defaults.inputHighPass.cutoffHz, 10.0f);
    EXPECT_FALSE (defaults.outputLowPass.on);
    EXPECT_FLOAT_EQ (defaults.outputLowPass.cutoffHz, 20000.0f);
    EXPECT_EQ (defaults.mode, dsp::Mode::heft);
    EXPECT_EQ (defaults.clip, dsp::ClipMode::safe);
    EXPECT_TRUE (defaults.clarity);
    EXPECT_FLOAT_EQ (defaults.globalMix, 1.0f);

    v[(size_t) Param::bypassOn] = 1.0f;
    v[(size_t) Param::inputGain] = -6.5f;
    v[(size_t) Param::lowCutFreq] = 120.0f;
    v[(size_t) Param::highCutFreq] = 20000.0f; // the top of the band is still on
    v[(size_t) Param::outputHpf] = 9.4f;       // rounds below the band: off
    v[(size_t) Param::heftMix] = 40.0f;
    v[(size_t) Param::tapeMix] = 100.0f;
    // Choices are held as floats: 2 selects clean for the mode and aggro for the limiter, where
    // the defaults 0 and 1 gave heft and safe.
    v[(size_t) Param::cleanMode] = 2.0f;
    v[(size_t) Param::clipMode] = 2.0f;
    v[(size_t) Param::globalMix] = 25.0f;
    const auto s = chainSettingsFrom (v);
    EXPECT_TRUE (s.bypass);
    EXPECT_FLOAT_EQ (s.inputGainDb, -6.5f);
    EXPECT_TRUE (s.inputHighPass.on);
    EXPECT_FLOAT_EQ (s.inputHighPass.cutoffHz, 120.0f);
    EXPECT_TRUE (s.inputLowPass.on);
    EXPECT_FALSE (s.outputHighPass.on);
    EXPECT_FLOAT_EQ (s.mixOf (dsp::Flavour::heft), 0.4f);
    EXPECT_FLOAT_EQ (s.mixOf (dsp::Flavour::tape), 1.0f);
    // This mix was left at its default and shows that the other two do not spill into it.
    EXPECT_FLOAT_EQ (s.mixOf (dsp::Flavour::fet), 0.0f);
    EXPECT_EQ (s.mode, dsp::Mode::clean);
    EXPECT_EQ (s.clip, dsp::ClipMode::aggro);
    EXPECT_FLOAT_EQ (s.globalMix, 0.25f);

    // Every parameter reaches the chain, either through its own function or
    // as the mix of a flavour.
    for (const auto& p : parameterTable)
        EXPECT_NE (p.toChain == nullptr, ! p.flavour.has_value()) << p.id;

    // Every flavour has exactly one mix parameter, named as the flavour.
    for (const auto& flavour : dsp::flavourTable)
        EXPECT_STREQ (mixParameterOf (flavour.flavour).name, flavour.name);
}
