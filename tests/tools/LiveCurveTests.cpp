// The editor's live level curve against the analyser: the same patch set up
// two ways (the analyser's: a fresh processor given the preset and the
// --set assignments, rendered off-line through processBlock; the editor's:
// a processor whose parameters were set as a host or a preset file sets
// them, measured by CurveAnalyser through its private chain on its thread)
// gives the same numbers.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "analysis/CurveAnalyser.h"
#include "common/Measurement.h"

namespace
{
struct LivePatch
{
    const char* name;
    const char* preset;                                     // the factory preset, or nullptr
    std::vector<std::pair<const char*, const char*>> sets; // the analyser's --set form: id, value text
};

const LivePatch livePatches[] = {
    { "default", nullptr, {} },
    { "FET", nullptr, { { "fetMix", "100" } } },
    { "TUBE", nullptr, { { "tubeMix", "100" } } },
    { "TAPE", nullptr, { { "tapeMix", "100" } } },
    { "HEFT", nullptr, { { "ureiMix", "100" } } },
    { "PUNCH", nullptr, { { "sslMix", "100" } } },
    { "WARMTH", nullptr, { { "neveMix", "100" } } },
    { "preset Tape Crunch", "Tape Crunch", {} },
    { "preset Tape Crunch at HQ 4x", "Tape Crunch", { { "hqFactor", "4x" } } },
    { "TUBE in CLEAN with auto gain at HQ 4x", nullptr, { { "tubeMix", "100" }, { "cleanMode", "CLEAN" }, { "autoGainOn", "on" }, { "hqFactor", "4x" } } },
};

/** The editor's side: the preset file's values and the settings put into
    the processor as plain values, the way a host or a loaded session sets
    them, then prepared as a host would. */
void setUpLikeAHost (QorHeftwerkAudioProcessor& p, const LivePatch& patch)
{
    if (patch.preset != nullptr)
    {
        const auto file = juce::File (heftwerk::buildpaths::sourceDir).getChildFile ("resources/presets").getChildFile (juce::String (patch.preset) + ".qor");
        const auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr) << file.getFullPathName();
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            heftwerk::test::setPlain (p, param->getStringAttribute ("id"), (float) param->getDoubleAttribute ("value"));
    }
    for (auto& [id, text] : patch.sets)
    {
        auto* param = p.parameters.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->getValueForText (text));
    }
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
}
} // namespace

class LiveCurveAgainstTheAnalyser : public ::testing::TestWithParam<int>
{
};

TEST_P (LiveCurveAgainstTheAnalyser, GivesTheSameCurveHarmonicsAndThd)
{
    const auto& patch = livePatches[GetParam()];
    SCOPED_TRACE (patch.name);

    heftwerk::tools::Patch offline;
    if (patch.preset != nullptr)
        offline.preset = juce::String ("Factory/") + patch.preset;
    for (auto& [id, text] : patch.sets)
        offline.sets.add (juce::String (id) + "=" + text);
    heftwerk::tools::Analysis analysed;
    juce::String error;
    ASSERT_TRUE (heftwerk::tools::measureLevelCurve (offline, analysed, error)) << error;
    ASSERT_TRUE (heftwerk::tools::measureHarmonics (offline, analysed, error)) << error;

    QorHeftwerkAudioProcessor processor;
    setUpLikeAHost (processor, patch);
    heftwerk::analysis::CurveAnalyser live (processor);
    ASSERT_TRUE (heftwerk::test::pumpMessagesUntil ([&] { return live.latest() != nullptr; }, 20000));
    const auto result = live.latest();
    ASSERT_EQ (result->curve.size(), analysed.levels.size());
    EXPECT_EQ (result->settings.setup.factor, offline.sets.joinIntoString (" ").contains ("4x") ? 4 : 1);

    // The curve, every harmonic that stands above the float noise, and the
    // THD, at every level, within 0.1 dB.
    double worstCurve = 0.0, worstHarmonic = 0.0, worstThd = 0.0;
    int harmonicsCompared = 0;
    for (size_t k = 0; k < analysed.levels.size(); ++k)
    {
        const auto& a = analysed.levels[k];
        const auto& v = result->curve[k];
        ASSERT_EQ (v.inputDb, a.inputDb);
        EXPECT_NEAR (v.outputDb, a.outputDb, 0.1) << "at " << a.inputDb << " dBFS";
        worstCurve = std::max (worstCurve, std::abs (v.outputDb - a.outputDb));
        for (int h = 2; h <= heftwerk::analysis::numHarmonics; ++h)
            if (a.dbc (h) > -100.0)
            {
                EXPECT_NEAR (v.dbc (h), a.dbc (h), 0.1) << "H" << h << " at " << a.inputDb << " dBFS";
                worstHarmonic = std::max (worstHarmonic, std::abs (v.dbc (h) - a.dbc (h)));
                ++harmonicsCompared;
            }
        if (a.thdPercent > 1e-4)
        {
            const double thdDb = 20.0 * std::log10 (v.thdPercent / a.thdPercent);
            EXPECT_NEAR (thdDb, 0.0, 0.1) << "THD at " << a.inputDb << " dBFS";
            worstThd = std::max (worstThd, std::abs (thdDb));
        }
    }
    EXPECT_GT (harmonicsCompared, 0);

    // The analyser's steady sine at -12 dBFS (one second) against the
    // curve's step there (40 ms after the step below): how far the rising
    // sweep is from the steady state, reported.
    const auto& at12 = heftwerk::analysis::pointNearest (result->curve, -12.0);
    double steady = 0.0;
    for (int h = 1; h <= heftwerk::analysis::numHarmonics; ++h)
        if (analysed.harmonicsDb[(size_t) h - 1] - analysed.harmonicsDb[0] > -100.0)
            steady = std::max (steady, std::abs (at12.harmonicDb[(size_t) h - 1] - analysed.harmonicsDb[(size_t) h - 1]));
    std::printf ("[ measured ] %s: curve within %.4f dB, %d harmonics within %.4f dB, THD within %.4f dB; "
                 "the step at -12 dBFS against the steady sine: %.3f dB; render %.1f ms\n",
                 patch.name, worstCurve, harmonicsCompared, worstHarmonic, worstThd, steady, result->renderMs);
}

INSTANTIATE_TEST_SUITE_P (Patches, LiveCurveAgainstTheAnalyser, ::testing::Range (0, (int) std::size (livePatches)));
