// Threads meeting where they are meant to: a host thread saving and loading
// state, the audio thread processing, and the message thread switching slots
// and loading presets. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <atomic>
#include <thread>

using Slot = QorHeftwerkAudioProcessor::Slot;

TEST (Threads, HostAudioAndMessageThreadsTogether)
{
    heftwerk::test::Rig rig (48000.0, 2, 256, false);
    rig.set ("tubeMix", 30.0f);
    rig.prepare();
    auto& p = *rig;
    auto* library = p.getPresetLibrary();
    ASSERT_NE (library, nullptr);
    const auto presets = library->listPresetIds();
    ASSERT_FALSE (presets.isEmpty());

    heftwerk::test::NoiseAudioThread audio (p, 1);
    std::atomic<bool> stop { false };
    std::atomic<int> chunks { 0 };

    std::thread host ([&] {
        juce::Random r (2);
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            auto* param = p.parameters.getParameter (r.nextBool() ? "fetMix" : "depthGain");
            param->setValueNotifyingHost (r.nextFloat());
            ++chunks;
        }
    });

    // This thread is the message thread.
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    int k = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        p.switchToSlot (k % 2 == 0 ? Slot::B : Slot::A);
        library->loadPresetFile (library->resolvePresetFile (presets[k % presets.size()]));
        p.presetApplied (presets[k % presets.size()]);
        if (k % 5 == 0)
            p.copySlot (Slot::A, Slot::B);
        heftwerk::test::pumpMessages (1);
        ++k;
    }
    stop.store (true);
    audio.stop();
    host.join();

    EXPECT_GT (audio.blocks(), 10);
    EXPECT_GT (chunks.load(), 10);
    EXPECT_GT (k, 10);

    // Quiet again: the state saved equals what the parameters say.
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    QorHeftwerkAudioProcessor fresh;
    fresh.setStateInformation (chunk.getData(), (int) chunk.getSize());
    for (auto& id : heftwerk::allParameterIds())
        EXPECT_EQ (fresh.rawParameter (id)->load(), p.rawParameter (id)->load()) << id;
}
