// Dirty marks under host automation: the processing thread only records which
// parameter moved, the message thread (or whoever reads a mask) compares with
// the live slot's baseline. The threaded cases run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <atomic>
#include <thread>

using namespace heftwerk;
using Slot = QorHeftwerkAudioProcessor::Slot;

namespace
{
uint32_t bitOf (const char* id) { return 1u << HostState::dirtyBitOf (id); }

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
        { "tubeMix", 0.0f, 1.0f, 0.4f, true },         // lands elsewhere
        { "fetMix", 0.0f, 1.0f, 0.0f, false },         // back to the baseline
        { "lowCutFreq", 0.0f, 1.0f, 0.01f, false },    // another value in the OFF zone: still OFF
        { "highCutFreq", 0.0f, 1.0f, 0.99f, false },   // likewise at the top
        { "outputLpf", 1.0f, 0.0f, 0.5f, true },       // from OFF into the band
        { "cleanMode", 0.0f, 1.0f, 1.0f, true },       // CLEAN
        { "clipMode", 0.0f, 1.0f, 0.5f, false },       // SAFE, the default
        { "inputGain", 0.0f, 1.0f, 0.50005f, false },  // +0.0024 dB shows as 0.00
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
        }
    });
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

TEST (AutomationTracking, AutomationRightAfterALoadIsTrackedAndTheLoadsEchoIsNot)
{
    const auto chunk = sessionWith ({ { "tubeMix", 30.0f }, { "depthGain", 3.0f } });

    struct Case
    {
        const char* what;
        float tubeMixPlain; // what the automation writes, first thing after the load
        bool dirty;
    };
    const Case cases[] = {
        { "the loaded value (the host echoes the load)", 30.0f, false },
        { "a value that shows the same text", 30.004f, false },
        { "another value", 31.0f, true },
    };
    for (const auto& c : cases)
    {
        test::Rig rig (48000.0, 2, 64, false);
        rig.prepare();
        auto& p = *rig;
        test::setPlain (p, "fetMix", 70.0f); // edits from before the load mean nothing after it

        auto* tube = p.parameters.getParameter ("tubeMix");
        const float value = tube->convertTo0to1 (c.tubeMixPlain);
        std::atomic<bool> loaded { false };
        std::thread processing ([&] {
            while (! loaded.load())
                std::this_thread::yield();
            automate (p, { { "tubeMix", value } }, 8); // within a millisecond of the load
        });
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        loaded.store (true);
        processing.join();

        EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), c.dirty ? bitOf ("tubeMix") : 0u) << c.what;
        EXPECT_EQ (p.hostState().getSlotPath (Slot::A), "User/Session") << c.what;

        // Back to the baseline: clean again.
        automate (p, { { "tubeMix", tube->convertTo0to1 (30.0f) } }, 2);
        EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u) << c.what;
    }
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
        }
    });
    // Some hosts save the session from a thread of their own.
    std::thread host ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            ++saves;
        }
    });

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
    EXPECT_EQ (seen & bitOf ("bypassOn"), 0u);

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
