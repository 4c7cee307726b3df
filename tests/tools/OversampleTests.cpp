// The off-line oversampled render: alignment, aliasing, and everything else
// about the sound left as it was.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/Measurement.h"
#include "common/OfflineRender.h"
#include "common/ToolSupport.h"

using namespace heftwerk;
using heftwerk::tools::Patch;

namespace
{
juce::AudioBuffer<float> renderPatch (const juce::AudioBuffer<float>& input, double sampleRate, int oversample,
                                      const juce::StringArray& sets = {})
{
    QorHeftwerkAudioProcessor p;
    for (auto& s : sets)
        EXPECT_EQ (tools::applyAssignment (p, s), "");
    p.setDriftSeed (1);
    auto audio = input;
    EXPECT_EQ (tools::renderOffline (p, audio, sampleRate, 512, oversample), "");
    return audio;
}

/** Index of the largest magnitude in [from, to). */
int peakIndex (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

TEST (Oversampling, ImpulsesAndClicksKeepTheirPlace)
{
    // Left: one impulse; right: a click train. A mild, linear-ish patch so
    // the peaks are the clicks themselves.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int n = 12000, period = 1500, first = 700;
        juce::AudioBuffer<float> in (2, n);
        in.clear();
        in.setSample (0, 5000, 0.5f);
        for (int i = first; i < n; i += period)
            in.setSample (1, i, 0.4f);

        const auto plain = renderPatch (in, rate, 1, { "cleanMode=CLEAN" });
        const auto over = renderPatch (in, rate, 4, { "cleanMode=CLEAN" });
        ASSERT_EQ (over.getNumSamples(), n);
        EXPECT_NEAR (peakIndex (over, 0, 0, n), 5000, 1);
        EXPECT_NEAR (peakIndex (over, 0, 0, n), peakIndex (plain, 0, 0, n), 1);
        for (int i = first; i + period / 2 < n; i += period)
        {
            const int lo = i - period / 2 > 0 ? i - period / 2 : 0;
            EXPECT_NEAR (peakIndex (over, 1, lo, i + period / 2), i, 1) << "click at " << i;
            EXPECT_NEAR (peakIndex (plain, 1, lo, i + period / 2), i, 1) << "click at " << i;
        }
    }
}

TEST (Oversampling, AliasesFallWithTheFactor)
{
    // HEFT at 100 % clips hard (its harmonics fall by only 12 dB per octave),
    // so the aliases its processor makes at 4x still fold back from above
    // twice the rate; 8x takes them below -70 dBc. "Old Radio" at 4x is left
    // with its tape drift's low noise.
    struct Case { const char* preset; const char* set; int oversample; double atMostDbc; };
    const Case cases[] = {
        { "", "ureiMix=100", 4, -45.0 },
        { "", "ureiMix=100", 8, -70.0 },
        { "Factory/Old Radio", "", 4, -55.0 },
        { "", "tapeMix=100", 4, -55.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + c.set + " at " + juce::String (c.oversample) + "x");
        Patch patch;
        patch.preset = c.preset;
        if (*c.set != 0)
            patch.sets.add (c.set);
        tools::Analysis plain, over;
        juce::String error;
        ASSERT_TRUE (tools::measureAliasing (patch, plain, error)) << error;
        patch.oversample = c.oversample;
        ASSERT_TRUE (tools::measureAliasing (patch, over, error)) << error;
        EXPECT_LE (over.aliasDbc, c.atMostDbc);
        EXPECT_LT (over.aliasDbc, plain.aliasDbc - 15.0) << "at 1x " << plain.aliasDbc;
    }
}

TEST (Oversampling, EveryFactoryPresetKeepsItsMidBandResponseAndDistortion)
{
    QorHeftwerkAudioProcessor probe;
    juce::StringArray presets;
    for (auto& id : probe.getPresetLibrary()->listPresetIds())
        if (id.startsWith ("Factory/"))
            presets.add (id);
    ASSERT_EQ (presets.size(), 21);

    for (auto& id : presets)
    {
        SCOPED_TRACE (id);
        Patch patch;
        patch.preset = id;
        tools::Analysis plain, over;
        juce::String error;
        ASSERT_TRUE (tools::measureResponse (patch, plain, error, 11)) << error;
        ASSERT_TRUE (tools::measureHarmonics (patch, plain, error)) << error;
        patch.oversample = 4;
        ASSERT_TRUE (tools::measureResponse (patch, over, error, 11)) << error;
        ASSERT_TRUE (tools::measureHarmonics (patch, over, error)) << error;

        // The chain designs its filters for the rate it runs at, so at 4x the
        // cut, tone and flavour filters lose the bilinear warping they have
        // near half the base rate, and very low cut-offs meet float rounding;
        // in between the response is the same.
        for (size_t k = 0; k < plain.response.size(); ++k)
            if (plain.response[k].first >= 25.0 && plain.response[k].first <= 5100.0)
                EXPECT_NEAR (over.response[k].second, plain.response[k].second, 0.5) << plain.response[k].first << " Hz";
        EXPECT_NEAR (20.0 * std::log10 (over.thdPercent), 20.0 * std::log10 (plain.thdPercent), 1.0)
            << plain.thdPercent << " % at 1x, " << over.thdPercent << " % at 4x";
    }
}

TEST (Oversampling, ShortBuffersKeepTheirLength)
{
    // Shorter than the resamplers' delay, and a single sample.
    EXPECT_GT (tools::oversamplingLatency (4, 2), 8);
    for (int n : { 1, 7, tools::oversamplingLatency (4, 2) - 1, 513 })
    {
        SCOPED_TRACE (n);
        juce::AudioBuffer<float> in (2, n);
        in.clear();
        in.setSample (0, 0, 0.5f);
        const auto out = renderPatch (in, 48000.0, 4);
        EXPECT_EQ (out.getNumSamples(), n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
    }
}
