#include <gtest/gtest.h>

#include "HostLayer.h"

#include <map>

using hostlayer::Format;

namespace
{
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
};

const ExpectedParameter expectedParameters[] = {
    { "Bypass", "Off" },
    { "Input", "0.00" },
    { "Output", "0.00" },
    { "Depth", "0.00" },
    { "Tone", "0.00" },
    { "Input HPF", "OFF" },
    { "Input LPF", "OFF" },
    { "Output HPF", "OFF" },
    { "Output LPF", "OFF" },
    { "FET", "0.00" },
    { "TUBE", "0.00" },
    { "TAPE", "0.00" },
    { "HEFT", "0.00" },
    { "PUNCH", "0.00" },
    { "WARMTH", "0.00" },
    { "Auto Gain", "Off" },
    { "Tone Mode", "On" },
    { "Heftwerk Mode", "HEFT" },
    { "Limiter Mode", "SAFE" },
    { "Global Mix", "100.00" },
    { "HQ", "1x" }, // the instance's quality setting, after the twenty of the sound
};
constexpr int numExpected = (int) std::size (expectedParameters);

class HostLayer : public ::testing::TestWithParam<Format>
{
protected:
    hostlayer::Host host;
};

juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
/** LV2 control ports travel with the audio: a host hands new values to the
    plug-in, and learns the plug-in's values, only while it runs. */
void runOneBlock (juce::AudioPluginInstance& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    p.releaseResources();
}
} // namespace

TEST_P (HostLayer, IdentityFromTheBundle)
{
    auto desc = host.describe (GetParam());
    ASSERT_NE (desc, nullptr) << "no plug-in found in " << hostlayer::bundlePath (GetParam());
    EXPECT_EQ (desc->name, "Heftwerk");
    EXPECT_EQ (desc->manufacturerName, "Qorvix");
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (desc->version, "1.3.40"); // LV2 descriptions carry no version for the host
        // the bundle asked for, not another copy found on the search paths
        EXPECT_EQ (juce::File (desc->fileOrIdentifier), juce::File (hostlayer::bundlePath (GetParam())));
    }
    EXPECT_FALSE (desc->isInstrument);

    auto p = host.load (GetParam());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Heftwerk");
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
}

TEST_P (HostLayer, TwentyParametersAndTheQualitySettingWithNamesAndDefaults)
{
    auto p = host.load (GetParam());
    ASSERT_NE (p, nullptr);
    const auto& params = p->getParameters();
    ASSERT_GE (params.size(), numExpected);
    // Hosts may automate the twenty of the sound, not the quality setting.
    const auto automatable = [] (int i) {
        return i < numExpected - 1;
    };

    if (GetParam() == Format::vst3)
    {
        // VST3 keeps the plug-in's order and its own value texts.
        for (int i = 0; i < numExpected; ++i)
        {
            SCOPED_TRACE (expectedParameters[i].name);
            EXPECT_EQ (params[i]->getName (100), expectedParameters[i].name);
            EXPECT_EQ (params[i]->getText (params[i]->getDefaultValue(), 100), expectedParameters[i].defaultText);
            EXPECT_EQ (params[i]->getCurrentValueAsText(), expectedParameters[i].defaultText);
            EXPECT_EQ (params[i]->isAutomatable(), automatable (i));
        }
        // Anything beyond them can only be the format wrapper's own bypass.
        for (int i = numExpected; i < params.size(); ++i)
            EXPECT_TRUE (params[i]->getName (100).containsIgnoreCase ("bypass")) << params[i]->getName (100);
        return;
    }

    // LV2 hosts list parameters by their symbols and show plain values (or the
    // labels of switches and choices), so check each parameter by name.
    ASSERT_EQ (params.size(), numExpected + 1); // and the wrapper's own bypass port
    const char* lv2Defaults[] = { "Off", "0", "0", "0", "0", "0", "20001", "0", "20001", "0",
                                  "0", "0", "0", "0", "0", "Off", "On", "HEFT", "SAFE", "100", "1x" };
    static_assert (std::size (lv2Defaults) == std::size (expectedParameters));
    for (int i = 0; i < numExpected; ++i)
    {
        SCOPED_TRACE (expectedParameters[i].name);
        auto* param = hostlayer::findParameter (*p, expectedParameters[i].name);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getCurrentValueAsText(), lv2Defaults[i]);
        EXPECT_EQ (param->getText (param->getDefaultValue(), 100), lv2Defaults[i]);
        if (automatable (i))
            EXPECT_TRUE (param->isAutomatable());
    }
}

TEST_P (HostLayer, FilterAndNumberTextsThroughTheWrapper)
{
    auto p = host.load (GetParam());
    ASSERT_NE (p, nullptr);
    auto* hpf = hostlayer::findParameter (*p, "Input HPF");
    auto* lpf = hostlayer::findParameter (*p, "Output LPF");
    auto* mix = hostlayer::findParameter (*p, "Global Mix");
    auto* input = hostlayer::findParameter (*p, "Input");
    ASSERT_TRUE (hpf && lpf && mix && input);

    struct TextCase
    {
        juce::AudioProcessorParameter* param;
        float normalised;
        const char* text;
    };
    if (GetParam() == Format::lv2)
    {
        // LV2 has no value-to-text call: hosts show the stored plain value, so the
        // OFF sentinels read as 0 and 20001 (checked with the defaults above).
        GTEST_SKIP() << "LV2 hosts format plain values themselves";
    }
    const TextCase texts[] = {
        { hpf, 0.0f, "OFF" },
        { hpf, 0.02f, "OFF" },
        { hpf, 0.51f, "200" },
        { hpf, 1.0f, "20000" },
        { lpf, 0.98f, "OFF" },
        { lpf, 1.0f, "OFF" },
        { lpf, 0.49f, "2000" },
        { lpf, 0.0f, "10" },
        { input, 0.5f, "0.00" },
        { input, 1.0f, "24.00" },
        { mix, 0.25f, "25.00" },
    };
    for (const auto& c : texts)
        EXPECT_EQ (c.param->getText (c.normalised, 100), c.text) << c.param->getName (100) << " @ " << c.normalised;

    if (GetParam() == Format::vst3)
    {
        // Typed values go through the plug-in's own parsing in VST3.
        EXPECT_FLOAT_EQ (hpf->getValueForText ("9.4"), 0.0f);
        EXPECT_FLOAT_EQ (hpf->getValueForText (" off "), 0.0f);
        EXPECT_EQ (hpf->getText (hpf->getValueForText ("9.5"), 100), "10");
        EXPECT_EQ (hpf->getText (hpf->getValueForText ("11"), 100), "11");
        EXPECT_EQ (hpf->getText (hpf->getValueForText ("-12 dB"), 100), "OFF");
        EXPECT_EQ (hpf->getText (hpf->getValueForText ("200Hz"), 100), "OFF");
        EXPECT_FLOAT_EQ (lpf->getValueForText ("25000"), 1.0f);
        EXPECT_EQ (lpf->getText (lpf->getValueForText ("20000"), 100), "20000");
        EXPECT_EQ (lpf->getText (lpf->getValueForText ("5"), 100), "10");
        EXPECT_EQ (lpf->getText (lpf->getValueForText ("OFF"), 100), "OFF");
    }

    hpf->setValueNotifyingHost (0.51f);
    EXPECT_EQ (hpf->getCurrentValueAsText(), "200");
}

TEST_P (HostLayer, BusRules)
{
    auto p = host.load (GetParam());
    ASSERT_NE (p, nullptr);
    using S = juce::AudioChannelSet;
    EXPECT_TRUE (p->checkBusesLayoutSupported (makeLayout (S::stereo(), S::stereo())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (makeLayout (S::stereo(), S::mono())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (makeLayout (S::mono(), S::stereo())));
    if (GetParam() == Format::vst3)
    {
        // An LV2 bundle declares one fixed port configuration; VST3 negotiates.
        EXPECT_TRUE (p->checkBusesLayoutSupported (makeLayout (S::mono(), S::mono())));
        EXPECT_TRUE (p->setBusesLayout (makeLayout (S::mono(), S::mono())));
        EXPECT_EQ (p->getTotalNumOutputChannels(), 1);
        EXPECT_FALSE (p->setBusesLayout (makeLayout (S::mono(), S::stereo())));
    }
}

TEST_P (HostLayer, StateRestoresInAFreshInstance)
{
    // Normalised values by parameter name; switches and choices on legal steps.
    const std::map<juce::String, float> values {
        { "Input", 0.7f },
        { "Output", 0.25f },
        { "Depth", 0.6f },
        { "Tone", 0.9f },
        { "Input HPF", 0.3f },
        { "Input LPF", 0.49f },
        { "Output HPF", 0.6f },
        { "Output LPF", 0.8f },
        { "FET", 0.1f },
        { "TUBE", 0.2f },
        { "TAPE", 0.3f },
        { "HEFT", 0.4f },
        { "PUNCH", 0.5f },
        { "WARMTH", 0.6f },
        { "Auto Gain", 1.0f },
        { "Tone Mode", 0.0f },
        { "Heftwerk Mode", 0.5f },
        { "Limiter Mode", 1.0f },
        { "Global Mix", 0.5f },
        { "HQ", 1.0f }, // 4x: the session keeps the quality setting
    };

    auto a = host.load (GetParam());
    ASSERT_NE (a, nullptr);
    for (const auto& [name, value] : values)
    {
        auto* param = hostlayer::findParameter (*a, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
    }
    runOneBlock (*a);
    a->prepareToPlay (48000.0, 512);
    hostlayer::playSilence (*a, 512, 400);
    a->releaseResources();
    juce::MemoryBlock chunk;
    a->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 0u);

    auto b = host.load (GetParam());
    ASSERT_NE (b, nullptr);
    b->setStateInformation (chunk.getData(), (int) chunk.getSize());
    runOneBlock (*b);
    // (A prepared LV2 instance changes its quality setting on its message
    // thread while audio runs; the latency reaches the host with the audio.)
    b->prepareToPlay (48000.0, 512);
    hostlayer::playSilence (*b, 512, 400);
    b->releaseResources();

    auto fresh = host.load (GetParam());
    ASSERT_NE (fresh, nullptr);
    for (const auto& [name, value] : values)
    {
        SCOPED_TRACE (name);
        auto* pa = hostlayer::findParameter (*a, name);
        auto* pb = hostlayer::findParameter (*b, name);
        ASSERT_NE (pb, nullptr);
        const auto ta = pa->getCurrentValueAsText(), tb = pb->getCurrentValueAsText();
        if (GetParam() == Format::vst3 || ! ta.containsAnyOf ("0123456789"))
        {
            EXPECT_EQ (tb, ta);
        }
        else
        {
            // LV2 shows plain numbers; filter values are kept as whole hertz.
            const double tolerance = name.contains ("PF") ? 0.5 : 0.001;
            EXPECT_NEAR (tb.getDoubleValue(), ta.getDoubleValue(), tolerance) << ta << " / " << tb;
        }
        EXPECT_NE (tb, hostlayer::findParameter (*fresh, name)->getCurrentValueAsText())
            << "value equals the default, so the restore proves nothing";
    }
    // The restored instance runs at 4x and tells the host its delay.
    EXPECT_GT (b->getLatencySamples(), 0);
    EXPECT_EQ (b->getLatencySamples(), a->getLatencySamples());
}

TEST_P (HostLayer, ThrowAwayInstancesLeaveNoThreads)
{
    // Warm up once so the format's own process-wide helpers exist before counting.
    host.load (GetParam()).reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto before = hostlayer::countThreads();

    for (int i = 0; i < 6; ++i)
    {
        auto p = host.load (GetParam());
        ASSERT_NE (p, nullptr);
        if (i % 2 == 1)
        {
            p->prepareToPlay (44100.0, 256);
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            p->processBlock (buffer, midi);
            p->releaseResources();
        }
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (hostlayer::countThreads(), before);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostLayer, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (hostlayer::formatName (info.param)); });
