/*
 * Checks the processor as a host meets it before and around playback: its defaults, the bus
 * layouts it accepts, the ids behind stored state, its change messages and its clean-up. Each test
 * builds its own processor, whose constructor already starts a builder thread and requests a
 * change message. Messages arrive only while the test pumps them, so the tests check pending flags
 * first, then pump, then count.
 */
#include <gtest/gtest.h>

#include <thread>

#include "processor/PluginProcessor.h"
#include "TestSupport.h"

#include <filesystem>

namespace
{
// Linux lists one entry per live thread of the process in this directory, so the count covers
// every thread and not just those of the processor.
int countThreads()
{
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

struct CountingListener : juce::ChangeListener
{
    // A plain int is enough: a ChangeBroadcaster calls its listeners on the message thread, which
    // is the one the test pumps.
    int messages = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
};

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (ProcessorShell, IdentityAndHostFacingDefaults)
{
    // Name, MIDI, tail and version are checked through the built bundles
    // (host tests); here what only the processor itself can show.
    QorHeftwerkAudioProcessor p;
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getLatencySamples(), 0);
    // The plug-in has a bypassOn parameter but does not offer it as the host's bypass, so hosts
    // see it as an ordinary parameter.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ ((int) p.parameters.state.getProperty ("filterOffSentinelsVersion"), 1);
    EXPECT_EQ (p.parameters.state.getType().toString(), "HeftwerkParamsV2");
    // -100 dB is what the meter reads before any audio has been processed.
    EXPECT_FLOAT_EQ (p.getOutputPeakDb (0), -100.0f);
    EXPECT_FLOAT_EQ (p.getOutputPeakDb (1), -100.0f);
    EXPECT_TRUE (p.hostState().getUiShortcutsEnabled());
    EXPECT_TRUE (ProcessorTestAccess::isBuilderThreadRunning (p));
    // One byte per part of the version: 0x01, 0x03 and 0x28, which is 40.
    EXPECT_EQ (heftwerk::versionCode, 0x010328); // 1.3.40 from the project version
}

TEST (ProcessorShell, BusRules)
{
    QorHeftwerkAudioProcessor p;
    using S = juce::AudioChannelSet;
    struct Case
    {
        S in, out;
        bool ok;
    };
    // Equal input and output is not enough, as the 5.1 row shows: only mono to mono and stereo to
    // stereo pass.
    const Case cases[] = {
        { S::mono(), S::mono(), true },
        { S::stereo(), S::stereo(), true },
        { S::stereo(), S::mono(), false },
        { S::mono(), S::stereo(), false },
        { S::create5point1(), S::create5point1(), false },
        { S::disabled(), S::stereo(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (layout (c.in, c.out)), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorShell, StateParameterIdsAndIndexMap)
{
    // The dirty bits are stored in sessions: their order never changes.
    QorHeftwerkAudioProcessor p;
    // The position in this list is the bit number, from inputGain at 0 to outputLpf at 18. A new
    // parameter can only be appended; inserting one would shift the bits that saved sessions
    // already hold.
    const std::vector<juce::String> expected { "inputGain", "lowCutFreq", "toneTilt", "highCutFreq", "depthGain",
                                               "outputGain", "tubeMix", "tapeMix", "fetMix", "sslMix", "ureiMix",
                                               "neveMix", "clipMode", "autoGainOn", "cleanMode", "clarityOn",
                                               "globalMix", "outputHpf", "outputLpf" };
    std::vector<juce::String> tracked;
    for (auto param : heftwerk::trackedParameters())
        tracked.push_back (heftwerk::idOf (param));
    ASSERT_EQ (tracked, expected);
    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (heftwerk::HostState::dirtyBitOf (expected[(size_t) i]), i);
    // -1 marks a parameter that is not tracked, so callers must check for it before shifting a
    // bit.
    EXPECT_EQ (heftwerk::HostState::dirtyBitOf ("bypassOn"), -1);
    for (auto& id : heftwerk::allParameterIds())
        EXPECT_NE (p.rawParameter (id), nullptr) << id;
}

TEST (ProcessorShell, ChangeRequestsCoalesceIntoOneMessage)
{
    QorHeftwerkAudioProcessor p;
    CountingListener listener;
    p.addChangeListener (&listener);

    // The constructor's own request is still pending; two more join it.
    p.requestChangeNotification();
    p.requestChangeNotification();
    EXPECT_TRUE (ProcessorTestAccess::isChangePending (p));
    heftwerk::test::pumpMessages (50);
    EXPECT_EQ (listener.messages, 1);
    EXPECT_FALSE (ProcessorTestAccess::isChangePending (p));

    // Once a message has been delivered, a new request must queue another one, so the count goes
    // from 1 to 2.
    p.requestChangeNotification();
    heftwerk::test::pumpMessages (50);
    EXPECT_EQ (listener.messages, 2);

    // releaseResources cancels a pending notification.
    p.requestChangeNotification();
    p.releaseResources();
    heftwerk::test::pumpMessages (50);
    EXPECT_EQ (listener.messages, 2);
    // The listener is declared after the processor and so is destroyed first; the processor must
    // not keep a pointer to it.
    p.removeChangeListener (&listener);
}

TEST (ProcessorShell, DescribePassLeavesNoThreadOrMessage)
{
    // Delivers what earlier tests left in the queue, so that the pump at the end handles messages
    // from this test only.
    heftwerk::test::pumpMessages (10);
    // A sanitizer runtime starts a helper thread of its own the first time the
    // process creates a thread; let that happen before counting ours.
    std::thread ([] {}).join();
    const auto before = countThreads();
    // Creates and destroys the processor without pumping in between, so each one dies with its
    // change message still pending.
    for (int i = 0; i < 5; ++i)
    {
        auto p = std::make_unique<QorHeftwerkAudioProcessor>();
        EXPECT_TRUE (ProcessorTestAccess::isBuilderThreadRunning (*p));
        EXPECT_TRUE (ProcessorTestAccess::isChangePending (*p));
        p.reset();
    }
    // Equal counts show that each destructor waited for its builder thread to end.
    EXPECT_EQ (countThreads(), before);
    heftwerk::test::pumpMessages (50); // a stale message would call into a deleted object here
}

TEST (ProcessorShell, ProcessBeforePrepareReturnsWithoutTouchingAudio)
{
    QorHeftwerkAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 256);
    // The channels are offset in phase, so swapping them or copying one over the other would show
    // up as well.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, std::sin (0.05f * (float) i + (float) ch));
    // Copying an AudioBuffer copies its samples, so this stays unchanged whatever processBlock
    // does to the first buffer.
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // The comparison is exact, because even a gain of almost 1 would count as touching the audio.
    // The fatal check stops at the first differing sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}
