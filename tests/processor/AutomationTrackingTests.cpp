// Dirty marks under host automation: the processing thread only records which
// parameter moved, the message thread (or whoever reads a mask) compares with
// the live slot's baseline. The threaded cases run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "presets/Snapshot.h"

#include <atomic>
#include <thread>

using namespace heftwerk;
using Slot = QorHeftwerkAudioProcessor::Slot;

namespace
{
uint32_t bitOf (const char* id)
{
    const int bit = HostState::dirtyBitOf (id);
    return bit >= 0 ? 1u << bit : 0u;
}

/** What the live slot's mask must be: every tracked parameter whose value
    does not show the same text as the baseline. */
uint32_t expectedMask (QorHeftwerkAudioProcessor& p)
{
    const auto s = p.hostState().liveSlot();
    const auto baseline = p.hostState().getBaseline (s);
    uint32_t mask = 0;
    for (int i = 0; i < numTrackedParameters; ++i)
    {
        const auto* id = idOf (trackedParameters()[(size_t) i]);
        const auto value = p.parameters.getParameter (id)->getValue();
        if (! sameDisplayedValue (p.parameters, id, quantiseNormalised (p.parameters, id, value), baseline[(size_t) i]))
            mask |= 1u << i;
    }
    return mask;
}

/** A host's processing thread: sets a parameter (normalised), as automation
    is applied, before each block. */
void automate (QorHeftwerkAudioProcessor& p, const std::vector<std::pair<const char*, float>>& moves, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& [id, value] : moves)
            p.parameters.getParameter (id)->setValueNotifyingHost (value);
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

/** The stored (plain) value of a parameter in a slot's state, or -1. */
float plainIn (const juce::MemoryBlock& blob, const char* id)
{
    const auto tree = snapshot::unwrap (blob);
    return (float) tree.getChildWithProperty ("id", juce::String (id)).getProperty ("value", -1.0);
}

juce::MemoryBlock sessionWith (std::initializer_list<std::pair<const char*, float>> values)
{
    QorHeftwerkAudioProcessor source;
    for (auto& [id, plain] : values)
        test::setPlain (source, id, plain);
    source.hostState().presetApplied ("User/Session");
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    return chunk;
}
} // namespace

TEST (AutomationTracking, OfflineRenderMarksWhatDiffersWhenTheMessageThreadLooks)
{
    test::Rig rig (48000.0, 2, 64, true);
    rig.set ("lowCutFreq", 0.0f);
    rig->hostState().presetApplied ("User/Base");
    rig.prepare();
    auto& p = *rig;

    struct Case
    {
        const char* id;
        float sweepFrom, sweepTo, last; // normalised
        bool dirty;
    };
    // Each parameter sweeps, then lands on its last value.
    const Case cases[] = {
        { "tubeMix", 0.0f, 1.0f, 0.4f, true },        // lands elsewhere
        { "fetMix", 0.0f, 1.0f, 0.0f, false },        // back to the baseline
        { "lowCutFreq", 0.0f, 1.0f, 0.01f, false },   // another value in the OFF zone: still OFF
        { "highCutFreq", 0.0f, 1.0f, 0.99f, false },  // likewise at the top
        { "outputLpf", 1.0f, 0.0f, 0.5f, true },      // from OFF into the band
        { "cleanMode", 0.0f, 1.0f, 1.0f, true },      // CLEAN
        { "clipMode", 0.0f, 1.0f, 0.5f, false },      // SAFE, the default
        { "inputGain", 0.0f, 1.0f, 0.50005f, false }, // +0.0024 dB shows as 0.00
    };

    // The render: a tight loop on a thread of its own, no message loop.
    std::thread render ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        constexpr int blocks = 400;
        for (int b = 0; b <= blocks; ++b)
        {
            for (auto& c : cases)
            {
                const float t = (float) b / (float) blocks;
                const float v = b == blocks ? c.last : c.sweepFrom + (c.sweepTo - c.sweepFrom) * t;
                p.parameters.getParameter (c.id)->setValueNotifyingHost (v);
            }
            auto* bypass = p.parameters.getParameter ("bypassOn");
            bypass->setValueNotifyingHost (b % 2 == 0 ? 1.0f : 0.0f);
            buffer.clear();
            p.processBlock (buffer, midi);
        } });
    render.join();

    // Nothing was compared on the render thread: the changes wait.
    EXPECT_TRUE (p.hostState().hasPendingParameterChanges());

    uint32_t expected = 0;
    for (auto& c : cases)
        if (c.dirty)
            expected |= bitOf (c.id);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), expected);
    EXPECT_FALSE (p.hostState().hasPendingParameterChanges());
    EXPECT_EQ (expected, expectedMask (p));
}

TEST (AutomationTracking, AutomationDuringAndRightAfterALoadIsTrackedAndTheLoadsEchoIsNot)
{
    const auto chunk = sessionWith ({ { "tubeMix", 30.0f }, { "depthGain", 3.0f } });

    struct Case
    {
        const char* what;
        float tubeMixPlain; // what the automation writes while the load runs
        bool dirty;
    };
    const Case cases[] = {
        { "a value that shows the loaded text", 30.004f, false },
        { "another value", 31.0f, true },
    };
    for (const auto& c : cases)
    {
        test::Rig rig (48000.0, 2, 64, false);
        rig.prepare();
        auto& p = *rig;
        test::setPlain (p, "fetMix", 70.0f); // edits from before the load mean nothing after it
        test::setPlain (p, "bypassOn", 1.0f);

        // The load sets the bypass once the slot's sound is in place; at that
        // moment, inside setStateInformation, the processing thread runs blocks
        // with automation of its own.
        auto* tube = p.parameters.getParameter ("tubeMix");
        const float value = tube->convertTo0to1 (c.tubeMixPlain);
        struct DuringLoad : juce::AudioProcessorParameter::Listener
        {
            std::function<void()> run;
            void parameterValueChanged (int, float) override
            {
                if (auto f = std::exchange (run, nullptr))
                    f();
            }
            void parameterGestureChanged (int, bool) override {}
        } duringLoad;
        duringLoad.run = [&] {
            std::thread processing ([&] { automate (p, { { "tubeMix", value } }, 4); });
            processing.join();
        };
        auto* bypass = p.parameters.getParameter ("bypassOn");
        bypass->addListener (&duringLoad);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        bypass->removeListener (&duringLoad);
        ASSERT_EQ (duringLoad.run, nullptr) << "the load did not move the bypass";

        EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), c.dirty ? bitOf ("tubeMix") : 0u) << c.what;
        EXPECT_EQ (p.hostState().getSlotPath (Slot::A), "User/Session") << c.what;

        // Back to the baseline: clean again.
        automate (p, { { "tubeMix", tube->convertTo0to1 (30.0f) } }, 2);
        EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u) << c.what;
    }
}

TEST (AutomationTracking, TheLoadsEchoAfterTheLoadComparesCleanAndARealChangeShows)
{
    // A host's wrapper may deliver the loaded values once more through its
    // parameter queue, on the processing thread, after the load has returned
    // and after edits made meanwhile; the echo sets every value the load set.
    const auto chunk = sessionWith ({ { "tubeMix", 30.0f }, { "depthGain", 3.0f }, { "outputLpf", 20001.0f } });
    test::Rig rig (48000.0, 2, 64, false);
    rig.prepare();
    auto& p = *rig;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    std::vector<std::pair<const char*, float>> echo;
    for (auto key : trackedParameters())
        echo.emplace_back (idOf (key), p.parameters.getParameter (idOf (key))->getValue());
    ASSERT_EQ (p.hostState().getDirtyMask (Slot::A), 0u);

    // Something moved after the load, before the echo (the queue's order).
    test::setPlain (p, "tubeMix", 55.0f);
    std::thread queue ([&] { automate (p, echo, 2); });
    queue.join();
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u) << "the echo puts the loaded sound back";

    // A real change after the echo shows, and only that one.
    std::thread processing ([&] { automate (p, { { "depthGain", 0.9f }, { "outputLpf", 0.5f } }, 2); });
    processing.join();
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), bitOf ("depthGain") | bitOf ("outputLpf"));
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), expectedMask (p));
}

TEST (AutomationTracking, ChangesBeforeASlotSwitchBelongToTheSlotLeft)
{
    QorHeftwerkAudioProcessor p;
    p.hostState().switchToSlot (Slot::B); // both slots filled, both clean
    p.hostState().switchToSlot (Slot::A);
    std::thread processing ([&] { automate (p, { { "sslMix", 0.6f } }, 4); });
    processing.join();
    // Nobody has looked yet; the switch folds the change into slot A first.
    p.hostState().switchToSlot (Slot::B);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::B), 0u);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), bitOf ("sslMix"));

    // The switch's own parameter changes are no edits of the slot switched to.
    test::setPlain (p, "sslMix", 10.0f);
    p.hostState().switchToSlot (Slot::A);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), bitOf ("sslMix"));
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::B), bitOf ("sslMix"));
    p.hostState().switchToSlot (Slot::B);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::B), bitOf ("sslMix"));
}

TEST (AutomationTracking, ProcessingThreadHandsOffWhileTheMessageAndHostThreadsRead)
{
    test::Rig rig (48000.0, 2, 64, false);
    rig.prepare();
    auto& p = *rig;
    const std::vector<const char*> ids { "tubeMix", "fetMix", "toneTilt", "lowCutFreq", "outputLpf", "cleanMode", "clipMode", "bypassOn" };

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, saves { 0 };
    std::thread processing ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        juce::Random r (7);
        while (! stop.load())
        {
            // Half of the moves go back to the default, the baseline.
            for (auto* id : ids)
            {
                auto* param = p.parameters.getParameter (id);
                param->setValueNotifyingHost (r.nextBool() ? param->getDefaultValue() : r.nextFloat());
            }
            buffer.clear();
            p.processBlock (buffer, midi);
            ++blocks;
        } });
    // Some hosts save the session from a thread of their own.
    std::thread host ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            ++saves;
        } });

    // This thread is the message thread: the timer flushes, readers flush.
    const auto end = juce::Time::getMillisecondCounter() + 1000;
    uint32_t seen = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        seen |= p.hostState().getDirtyMask (Slot::A);
        test::pumpMessages (2);
    }
    stop.store (true);
    processing.join();
    host.join();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (saves.load(), 10);
    EXPECT_NE (seen, 0u);
    // Bypass has no dirty bit: no mark outside the tracked parameters.
    EXPECT_EQ (HostState::dirtyBitOf ("bypassOn"), -1);
    EXPECT_EQ (seen >> numTrackedParameters, 0u);

    // Quiet again: the mask is what the values say, and the saved session
    // carries it.
    const auto mask = p.hostState().getDirtyMask (Slot::A);
    EXPECT_EQ (mask, expectedMask (p));
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ ((uint32_t) xml->getChildByName ("PRESET_META")->getIntAttribute ("dirtyMaskA"), mask);
}

TEST (AutomationTracking, TheTimerFlushesWithoutAnyReader)
{
    QorHeftwerkAudioProcessor p;
    struct Counter : juce::ChangeListener
    {
        int messages = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
    } counter;
    p.addChangeListener (&counter);
    test::pumpMessages (50); // construction's own notification
    counter.messages = 0;

    std::thread processing ([&] { automate (p, { { "neveMix", 0.25f } }, 4); });
    processing.join();
    EXPECT_TRUE (p.hostState().hasPendingParameterChanges());
    test::pumpMessages (200);
    EXPECT_FALSE (p.hostState().hasPendingParameterChanges());
    EXPECT_GE (counter.messages, 1); // the editor's cue to show " *"
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), bitOf ("neveMix"));
    p.removeChangeListener (&counter);
}

TEST (AutomationTracking, APastedDirtyStateStaysDirtyWhenItsEchoComparesClean)
{
    // A pasted slot carries "dirty" as a flag, not per parameter; the echo of
    // the paste moving a parameter back to its baseline must not wash it out.
    QorHeftwerkAudioProcessor source;
    test::setPlain (source, "tubeMix", 30.0f);
    ASSERT_EQ (source.hostState().getDirtyMask (Slot::A), bitOf ("tubeMix"));
    ASSERT_TRUE (source.hostState().copyStateToClipboard (Slot::A));

    QorHeftwerkAudioProcessor p;
    test::setPlain (p, "tubeMix", 30.0f); // the paste leaves it where it is
    for (auto key : trackedParameters())  // and moves everything else back
    {
        auto* param = p.parameters.getParameter (idOf (key));
        if (key != Param::tubeMix)
            param->setValueNotifyingHost (param->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    }
    p.hostState().presetApplied ("User/Live");
    ASSERT_EQ (p.hostState().getDirtyMask (Slot::A), 0u);
    ASSERT_TRUE (p.hostState().pasteStateFromClipboard (Slot::A));
    test::pumpMessages (50);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), bitOf ("tubeMix"));
}

TEST (AutomationTracking, SlotSwitchesRacingAutomationAndSessionSavesKeepEachSlotsSoundAndMarks)
{
    test::Rig rig (48000.0, 2, 64, false);
    rig.prepare();
    auto& p = *rig;
    auto& hs = p.hostState();
    // Slot A plays TUBE at 10, slot B at 90; nothing but the switches moves it.
    test::setPlain (p, "tubeMix", 10.0f);
    hs.presetApplied ("User/A");
    hs.switchToSlot (Slot::B);
    test::setPlain (p, "tubeMix", 90.0f);
    hs.presetApplied ("User/B");
    hs.switchToSlot (Slot::A);
    const auto tubeOf = [] (Slot s) {
        return s == Slot::A ? 10.0f : 90.0f;
    };

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, wrongSaves { 0 };
    // Automation across SSL's baseline, every block.
    std::thread processing ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        auto* ssl = p.parameters.getParameter ("sslMix");
        const float values[] = { ssl->getDefaultValue(), 0.9f };
        for (int b = 0; ! stop.load(); ++b)
        {
            ssl->setValueNotifyingHost (values[b % 2]);
            buffer.clear();
            p.processBlock (buffer, midi);
        } });
    // The host saves the session from a thread of its own.
    std::thread host ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
            bool right = xml != nullptr;
            for (auto s : { Slot::A, Slot::B })
            {
                juce::MemoryBlock blob;
                auto* text = xml != nullptr ? xml->getChildByName (s == Slot::A ? "STATE_A" : "STATE_B") : nullptr;
                right = right && text != nullptr && blob.fromBase64Encoding (text->getAllSubText().trim())
                        && std::abs (plainIn (blob, "tubeMix") - tubeOf (s)) < 0.01f;
            }
            if (! right)
                ++wrongSaves;
            ++saves;
        } });

    auto* ssl = p.parameters.getParameter ("sslMix");
    const int sslBit = HostState::dirtyBitOf ("sslMix");
    int switches = 0, wrongMarks = 0, wrongSounds = 0;
    for (; switches < 300; ++switches)
    {
        const auto left = hs.liveSlot();
        const auto to = left == Slot::A ? Slot::B : Slot::A;
        hs.switchToSlot (to);
        if (std::abs (p.parameters.getParameter ("tubeMix")->convertFrom0to1 (
                          p.parameters.getParameter ("tubeMix")->getValue())
                      - tubeOf (to))
            > 0.01f)
            ++wrongSounds;
        // The slot left is marked exactly when the sound it keeps differs from its baseline.
        juce::MemoryBlock kept;
        ASSERT_TRUE (hs.readSlot (left, kept));
        const auto stored = quantiseNormalised (p.parameters, "sslMix", ssl->convertTo0to1 (plainIn (kept, "sslMix")));
        const bool differs = ! sameDisplayedValue (p.parameters, "sslMix", stored, hs.getBaseline (left)[(size_t) sslBit]);
        if (differs != ((hs.getDirtyMask (left) & bitOf ("sslMix")) != 0))
            ++wrongMarks;
    }
    stop.store (true);
    processing.join();
    host.join();

    EXPECT_GT (saves.load(), 10);
    EXPECT_EQ (wrongSaves.load(), 0) << "sessions that stored a slot with the other slot's sound, of " << saves.load();
    EXPECT_EQ (wrongSounds, 0) << "switches that played the other slot's sound, of " << switches;
    EXPECT_EQ (wrongMarks, 0) << "switches that left a wrong mark on the slot left, of " << switches;
}
