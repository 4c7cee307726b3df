// The quality setting as a host meets it: aliases of HEFT at 100 % on a
// 7 kHz sine at -6 dBFS, 48 kHz, measured on the built bundles with the same
// analysis as heftwerk-analyse, and the latency the host is told.
#include <gtest/gtest.h>

#include "HostLayer.h"
#include "common/SignalAnalysis.h"

#include <cmath>

using hostlayer::Format;

namespace
{
class HqThroughThePlugIn : public ::testing::TestWithParam<Format>
{
protected:
    hostlayer::Host host;
};

struct Measured
{
    double aliasDbc = 0.0;
    int latency = -1;
};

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
    heft->setValueNotifyingHost (1.0f); // 100 %
    hq->setValueNotifyingHost (hqNormalised);
    p->prepareToPlay (rate, block);
    hostlayer::playSilence (*p, block, 400);

    const int total = settle + heftwerk::tools::aliasWindowSize;
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const double amplitude = std::pow (10.0, -6.0 / 20.0);
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        buffer.setSize (2, n, false, false, true);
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
            EXPECT_LT (at[k].aliasDbc, at[k - 1].aliasDbc - 10.0);
        }
    }
    EXPECT_EQ (at[0].latency, 0);
    EXPECT_GT (at[1].latency, 0);
    EXPECT_GT (at[2].latency, at[1].latency);
}

INSTANTIATE_TEST_SUITE_P (Formats, HqThroughThePlugIn, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (hostlayer::formatName (info.param)); });
