// The quality setting as a host meets it: aliases of HEFT at 100 % on a
// 7 kHz sine at -6 dBFS, 48 kHz, measured on the built bundles with the same
// analysis as heftwerk-analyse, and the latency the host is told.
#include <gtest/gtest.h>

#include "HostLayer.h"
#include "common/SignalAnalysis.h"

#include <cmath>
#include <string>
#include <vector>

using hostlayer::Format;

namespace
{
// The host is a fixture member, so googletest builds a fresh one for each test and format, and it
// outlives the plug-in instances, which are locals of the test bodies.
class HqThroughThePlugIn : public ::testing::TestWithParam<Format>
{
protected:
    hostlayer::Host host;
};

// The defaults stand for a run that never happened: a latency of -1 and aliases at 0 dBc miss the
// expectations of the first test, so an early return from measure still fails it.
struct Measured
{
    double aliasDbc = 0.0;
    int latency = -1;
};

// Loads a new instance for each call, so no setting or filter state carries over from one quality
// to the next. The checks inside are EXPECT with a plain return, because ASSERT needs a function
// returning void.
Measured measure (hostlayer::Host& host, Format format, float hqNormalised)
{
    constexpr double rate = 48000.0, toneHz = 7000.0;
    constexpr int block = 512, settle = 24000;
    auto p = host.load (format, rate, block);
    if (p == nullptr)
        return {};
    auto* heft = hostlayer::findParameter (*p, "HEFT");
    auto* hq = hostlayer::findParameter (*p, "HQ");
    EXPECT_NE (heft, nullptr);
    EXPECT_NE (hq, nullptr);
    if (heft == nullptr || hq == nullptr)
        return {};
    // Both parameters are set ahead of prepareToPlay and the silent run, so that a change of
    // quality has time to take effect before the sine starts.
    heft->setValueNotifyingHost (1.0f); // 100 %
    hq->setValueNotifyingHost (hqNormalised);
    p->prepareToPlay (rate, block);
    hostlayer::playSilence (*p, block, 400);

    // The first 24000 samples (0.5 s) are played but not analysed, which keeps the onset of the
    // sine out of the figure; exactly one analysis window is left after them.
    const int total = settle + heftwerk::tools::aliasWindowSize;
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const double amplitude = std::pow (10.0, -6.0 / 20.0);
    for (int start = 0; start < total; start += block)
    {
        // The last block may be shorter than 512, so that out is filled to its end and not beyond.
        const int n = std::min (block, total - start);
        buffer.setSize (2, n, false, false, true);
        // The phase comes from the absolute index start + i. Restarting it in each block would
        // break the sine, and the analysis would count the breaks as aliases.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * toneHz * (start + i) / rate)));
        p->processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, out.begin() + start);
    }
    Measured m;
    m.latency = p->getLatencySamples();
    m.aliasDbc = heftwerk::tools::analyseAliases (out.data() + settle, rate, toneHz).aliasDbc;
    p->releaseResources();
    return m;
}
} // namespace

TEST_P (HqThroughThePlugIn, AliasesFallBelowTheTargetsAndTheLatencyIsReported)
{
    struct Case
    {
        const char* hq;
        float normalised;
        // Not checked for 1x, which only serves as the reference that 2x has to beat.
        double atMostDbc;
    };
    const Case cases[] = { { "1x", 0.0f, 0.0 }, { "2x", 0.5f, -50.0 }, { "4x", 1.0f, -75.0 } };
    Measured at[3];
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE (cases[k].hq);
        at[k] = measure (host, GetParam(), cases[k].normalised);
        std::printf ("[ measured ] %s HQ %s: aliases and noise %.1f dBc, latency %d samples\n", hostlayer::formatName (GetParam()),
                     cases[k].hq, at[k].aliasDbc, at[k].latency);
        if (k > 0)
        {
            EXPECT_LE (at[k].aliasDbc, cases[k].atMostDbc);
            // Each step up must also gain more than 10 dB: with 1x at -45 dBc, 2x has to come in
            // below -55, although its own limit is -50.
            EXPECT_LT (at[k].aliasDbc, at[k - 1].aliasDbc - 10.0);
        }
    }
    EXPECT_EQ (at[0].latency, 0);
    EXPECT_GT (at[1].latency, 0);
    EXPECT_GT (at[2].latency, at[1].latency);
}

TEST_P (HqThroughThePlugIn, TheHostsBypassPlaysTheInputAtTheReportedLatencyWithoutAClick)
{
    // The host's own bypass button (the wrapper's bypass: VST3's bypass
    // parameter, LV2's enabled port) at each quality setting: an impulse
    // comes out exactly at the latency the host compensates, as through the
    // plug-in's own bypass, and switching it fades instead of jumping.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    for (const float hqNormalised : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE ("HQ " + std::to_string (hqNormalised));
        auto p = host.load (GetParam(), rate, block);
        ASSERT_NE (p, nullptr);
        auto* heft = hostlayer::findParameter (*p, "HEFT");
        auto* hq = hostlayer::findParameter (*p, "HQ");
        auto* hostBypass = p->getBypassParameter();
        ASSERT_TRUE (heft != nullptr && hq != nullptr && hostBypass != nullptr);
        heft->setValueNotifyingHost (1.0f); // all saturation: wet and dry differ
        hq->setValueNotifyingHost (hqNormalised);
        p->prepareToPlay (rate, block);
        hostlayer::playSilence (*p, block, 400);
        const int latency = p->getLatencySamples();
        // Exact figures: a change to the resampling that alters the delay has to change them here
        // too.
        EXPECT_EQ (latency, hqNormalised == 0.0f ? 0 : (hqNormalised < 1.0f ? 47 : 55));

        // A low sine while the host toggles its bypass on, then off, then on.
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        // Runs on across the calls of play, so the sine has no break of its own where the bypass
        // switches.
        int position = 0;
        const auto play = [&] (int blocks, float amplitude) {
            for (int b = 0; b < blocks; ++b, position += block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * (position + i) / rate));
                p->processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }
        };
        play (40, 0.5f);
        const auto largestStep = [&] (size_t from, size_t to) {
            float worst = 0.0f;
            for (size_t i = std::max<size_t> (1, from); i < to; ++i)
                worst = std::max (worst, std::abs (out[i] - out[i - 1]));
            return worst;
        };
        // Only the second half of the 40 blocks counts as steady playing, which leaves out the
        // start.
        const float steady = largestStep (out.size() / 2, out.size());
        // Ends on 1, because the impulse below needs the bypass engaged.
        for (const float on : { 1.0f, 0.0f, 1.0f })
        {
            hostBypass->setValueNotifyingHost (on);
            play (20, 0.5f);
        }
        // The last 60 blocks are the three runs of 20. The first step compared reaches back to the
        // last steady sample, so a jump right at the first switch counts as well.
        EXPECT_LE (largestStep (out.size() - 60 * block, out.size()), 1.3f * steady) << "a jump when the bypass switched";

        // Bypassed now: silence, then an impulse.
        play (20, 0.0f);
        juce::AudioBuffer<float> impulse (2, block);
        std::vector<float> response;
        for (int b = 0; b < 4; ++b)
        {
            impulse.clear();
            // The impulse is sample 0 of the first block, so an index into response is the delay
            // in samples.
            if (b == 0)
                for (int ch = 0; ch < 2; ++ch)
                    impulse.setSample (ch, 0, 0.5f);
            p->processBlock (impulse, midi);
            // The right channel here, the left one in play.
            response.insert (response.end(), impulse.getReadPointer (1), impulse.getReadPointer (1) + block);
        }
        ASSERT_LT (latency, (int) response.size());
        // Compared exactly: bypassed, the signal may only be delayed, with no gain or filtering.
        EXPECT_EQ (response[(size_t) latency], 0.5f) << "the impulse at the reported latency, unchanged";
        for (size_t i = 0; i < response.size(); ++i)
            if ((int) i != latency)
                ASSERT_LT (std::abs (response[i]), 1.0e-6f) << "sample " << i << " of the bypassed impulse";
        p->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HqThroughThePlugIn, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (hostlayer::formatName (info.param)); });
