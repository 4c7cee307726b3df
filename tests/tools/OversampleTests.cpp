// The off-line oversampled render: alignment, aliasing, and everything else
// about the sound left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "TestSupport.h"
#include "common/Measurement.h"
#include "common/OfflineRender.h"
#include "common/ToolSupport.h"

using namespace heftwerk;
using heftwerk::tools::Patch;

namespace
{
juce::AudioBuffer<float> renderPatch (const juce::AudioBuffer<float>& input, double sampleRate, int oversample,
                                      const juce::StringArray& sets = {}, const juce::String& preset = {})
{
    QorHeftwerkAudioProcessor p;
    if (preset.isNotEmpty())
        EXPECT_EQ (tools::applyPreset (p, preset), "");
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
    // Left: one impulse; right: a click train. A clean patch, where the peaks
    // are the clicks themselves, and patches through the anti-aliased HEFT
    // curve and through filters, where 1x and 4x must put them in the same place.
    struct Case
    {
        const char* preset;
        const char* set;
        bool peaksAtTheClicks;
    };
    const Case cases[] = {
        { "", "cleanMode=CLEAN", true },
        { "", "ureiMix=60", true },
        { "Factory/Old Radio", "", false },
    };
    for (const auto& c : cases)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (c.preset) + c.set + " at " + juce::String (rate));
            const int n = 12000, period = 1500, first = 700;
            juce::AudioBuffer<float> in (2, n);
            in.clear();
            in.setSample (0, 5000, 0.5f);
            for (int i = first; i < n; i += period)
                in.setSample (1, i, 0.4f);

            juce::StringArray sets;
            if (*c.set != 0)
                sets.add (c.set);
            const auto plain = renderPatch (in, rate, 1, sets, c.preset);
            const auto over = renderPatch (in, rate, 4, sets, c.preset);
            ASSERT_EQ (over.getNumSamples(), n);
            EXPECT_NEAR (peakIndex (over, 0, 0, n), peakIndex (plain, 0, 0, n), 1);
            if (c.peaksAtTheClicks)
                EXPECT_NEAR (peakIndex (over, 0, 0, n), 5000, 1);
            for (int i = first; i + period / 2 < n; i += period)
            {
                const int lo = i - period / 2 > 0 ? i - period / 2 : 0;
                EXPECT_NEAR (peakIndex (over, 1, lo, i + period / 2), peakIndex (plain, 1, lo, i + period / 2), 1)
                    << "click at " << i;
                if (c.peaksAtTheClicks)
                    EXPECT_NEAR (peakIndex (over, 1, lo, i + period / 2), i, 1) << "click at " << i;
            }
        }
}

TEST (Oversampling, AliasesFallBelowTheTargets)
{
    // 7 kHz at -6 dBFS, 48 kHz: aliases and noise relative to the fundamental.
    struct Case
    {
        const char* preset;
        const char* set;
        int oversample;
        double atMostDbc;
    };
    const Case cases[] = {
        { "", "ureiMix=100", 4, -70.0 },
        { "Factory/Old Radio", "", 4, -60.0 },
        { "", "tapeMix=100,cleanMode=HEFTIER", 4, -60.0 },
        { "Factory/HEFT Rooms", "", 4, -70.0 },
        { "", "ureiMix=100", 2, -50.0 },
        { "", "ureiMix=100", 8, -85.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + c.set + " at " + juce::String (c.oversample) + "x");
        Patch patch;
        patch.preset = c.preset;
        patch.sets.addTokens (c.set, ",", "");
        patch.sets.removeEmptyStrings();
        tools::Analysis plain, over;
        juce::String error;
        ASSERT_TRUE (tools::measureAliasing (patch, plain, error)) << error;
        patch.oversample = c.oversample;
        ASSERT_TRUE (tools::measureAliasing (patch, over, error)) << error;
        EXPECT_LE (over.aliasDbc, c.atMostDbc);
        EXPECT_LT (over.aliasDbc, plain.aliasDbc - 20.0) << "at 1x " << plain.aliasDbc;
    }
}

// One case per factory preset (by its place in the sorted list), so the
// cases run side by side.
class OversamplingEveryFactoryPreset : public ::testing::TestWithParam<int>
{
};

TEST_P (OversamplingEveryFactoryPreset, KeepsItsResponseAndDistortion)
{
    QorHeftwerkAudioProcessor probe;
    juce::StringArray presets;
    for (auto& id : probe.getPresetLibrary()->listPresetIds())
        if (id.startsWith ("Factory/"))
            presets.add (id);
    presets.sort (false);
    ASSERT_EQ (presets.size(), 21);
    const auto id = presets[GetParam()];
    SCOPED_TRACE (id);

    // 20 Hz to 15.9 kHz in 30 equal steps of log frequency. (Not 16 kHz
    // itself: a third of 48 kHz is where the 1x render's second harmonic
    // folds back onto the tone, 48 - 32 = 16 kHz, so the plain measurement
    // there is that alias as much as the response.)
    std::vector<double> freqs;
    for (int k = 0; k <= 30; ++k)
        freqs.push_back (20.0 * std::pow (15900.0 / 20.0, k / 30.0));

    const char* settings[] = { "hqFactor=2x", "hqFactor=4x" };
    double worstResponse[2] {}, worstThd[2] {}; // dB
    Patch patch;
    patch.preset = id;
    tools::Analysis plain, over;
    juce::String error;
    ASSERT_TRUE (tools::measureResponseAt (patch, plain, error, freqs)) << error;
    ASSERT_TRUE (tools::measureHarmonics (patch, plain, error)) << error;
    // The plug-in at its HQ settings (the print's --oversample runs the
    // same code).
    for (int s = 0; s < 2; ++s)
    {
        SCOPED_TRACE (settings[s]);
        auto at = patch;
        at.sets.add (settings[s]);
        ASSERT_TRUE (tools::measureResponseAt (at, over, error, freqs)) << error;
        ASSERT_TRUE (tools::measureHarmonics (at, over, error)) << error;

        for (size_t k = 0; k < plain.response.size(); ++k)
        {
            EXPECT_NEAR (over.response[k].second, plain.response[k].second, 0.5) << plain.response[k].first << " Hz";
            worstResponse[s] = std::max (worstResponse[s], std::abs (over.response[k].second - plain.response[k].second));
        }
        const double thdDb = 20.0 * std::log10 (over.thdPercent / plain.thdPercent);
        EXPECT_NEAR (thdDb, 0.0, 1.0) << plain.thdPercent << " % at 1x, " << over.thdPercent << " % oversampled";
        worstThd[s] = std::max (worstThd[s], std::abs (thdDb));
    }
    for (int s = 0; s < 2; ++s)
        std::printf ("[ measured ] %s, %s: response within %.3f dB of 1x (20 Hz to 15.9 kHz), THD within %.3f dB\n",
                     id.toRawUTF8(), settings[s], worstResponse[s], worstThd[s]);
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, OversamplingEveryFactoryPreset, ::testing::Range (0, 21));

TEST (Oversampling, ThePlugInAtHqPlaysWhatThePrintWrites)
{
    // A host's real-time run at HQ 1x, 2x and 4x, block by block with the
    // coefficient builder on its own thread, against the off-line print of
    // the same input at that factor: equal once the reported latency is
    // taken off. And the print of the setting is the print of the option.
    // (TAPE is left out: its drift redesigns filters all the time, on the
    // builder thread in a host and in place in the print, so its live run
    // and its print differ at every factor, 1x included.)
    const int n = 48000;
    juce::Random r (7);
    juce::AudioBuffer<float> input (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            input.setSample (ch, i, 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * i / 48000.0) + 0.1f * (2.0f * r.nextFloat() - 1.0f));
    const juce::StringArray patch { "ureiMix=100", "tubeMix=40", "lowCutFreq=60", "outputLpf=15000", "toneTilt=2" };

    for (const int factor : { 1, 2, 4 })
    {
        SCOPED_TRACE (factor);
        const auto hq = "hqFactor=" + juce::String (factor) + "x";
        const auto print = renderPatch (input, 48000.0, factor, patch);
        auto withSetting = patch;
        withSetting.add (hq);
        const auto printOfSetting = renderPatch (input, 48000.0, 1, withSetting);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (print.getReadPointer (ch), printOfSetting.getReadPointer (ch), sizeof (float) * (size_t) n), 0);

        test::Rig rig (48000.0, 2, 480, false);
        for (auto& s : withSetting)
            ASSERT_EQ (tools::applyAssignment (*rig, s), "");
        rig->setDriftSeed (1);
        rig.prepare();
        // The flavours' first filter designs come from the builder thread;
        // a host's first blocks may run before they arrive, as at 1x.
        const auto& exchange = ProcessorTestAccess::getCoeffExchange (*rig);
        for (int waited = 0; ! exchange.hasPublished() && waited < 5000; waited += 5)
            juce::Thread::sleep (5);
        ASSERT_TRUE (exchange.hasPublished());
        const int latency = rig->getLatencySamples();
        ASSERT_EQ (latency, tools::oversamplingLatency (factor));
        juce::AudioBuffer<float> live (2, n + latency);
        live.clear();
        for (int ch = 0; ch < 2; ++ch)
            live.copyFrom (ch, 0, input, ch, 0, n);
        rig.process (live);

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                worst = std::max (worst, std::abs (live.getSample (ch, i + latency) - print.getSample (ch, i)));
        std::printf ("[ measured ] HQ %dx: live against the print, peak difference %.1f dBFS (latency %d samples)\n", factor,
                     juce::Decibels::gainToDecibels (worst, -200.0f), latency);
        EXPECT_LE (juce::Decibels::gainToDecibels (worst, -200.0f), -90.0f) << "peak difference " << worst;
    }
}

TEST (Oversampling, ShortBuffersKeepTheirLength)
{
    // Shorter than the resamplers' delay, and a single sample; through the
    // plain patch and through the anti-aliased HEFT curve.
    EXPECT_GT (tools::oversamplingLatency (4), 8);
    for (const char* set : { "ureiMix=0", "ureiMix=100" })
        for (int n : { 1, 7, tools::oversamplingLatency (4) - 1, 513 })
        {
            SCOPED_TRACE (juce::String (set) + ", " + juce::String (n) + " samples");
            juce::AudioBuffer<float> in (2, n);
            in.clear();
            in.setSample (0, 0, 0.5f);
            const auto out = renderPatch (in, 48000.0, 4, { set });
            EXPECT_EQ (out.getNumSamples(), n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
        }
}
