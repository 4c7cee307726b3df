// Threads meeting where they are meant to: a host thread saving and loading
// state, the audio thread processing, and the message thread switching slots
// and loading presets; the editor reading what the audio thread publishes.
// Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dsp/TripleBuffer.h"

#include <atomic>
#include <thread>

using Slot = QorHeftwerkAudioProcessor::Slot;
using heftwerk::test::Rig;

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
        } });

    // This thread is the message thread.
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    int k = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        p.hostState().switchToSlot (k % 2 == 0 ? Slot::B : Slot::A);
        library->loadPresetFile (library->resolvePresetFile (presets[k % presets.size()]));
        p.hostState().presetApplied (presets[k % presets.size()]);
        if (k % 5 == 0)
            p.hostState().copySlot (Slot::A, Slot::B);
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

TEST (Threads, RealtimeBuilderInstallsTheNewestBundle)
{
    Rig rig (48000.0, 2, 256, false);
    rig.prepare();
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    for (int k = 0; k < 200; ++k)
    {
        rig.set ("tubeMix", (float) (k % 100));
        block.clear();
        rig->processBlock (block, midi);
    }
    rig.set ("tubeMix", 25.0f);
    for (int k = 0; k < 100; ++k)
    {
        rig->processBlock (block, midi);
        juce::Thread::sleep (1);
    }
    // Settled: the last request is for 0.25 and nothing is left waiting.
    EXPECT_NEAR (ProcessorTestAccess::getSignalChain (*rig).lastRequest().tube, 0.25f, 0.0011f);
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    while ((ProcessorTestAccess::getCoeffExchange (*rig).isPending() || ProcessorTestAccess::getCoeffExchange (*rig).hasPublished())
           && juce::Time::getMillisecondCounter() < deadline)
    {
        rig->processBlock (block, midi);
        juce::Thread::sleep (2);
    }
    EXPECT_FALSE (ProcessorTestAccess::getCoeffExchange (*rig).isPending());
    EXPECT_FALSE (ProcessorTestAccess::getCoeffExchange (*rig).hasPublished());
}

TEST (Threads, StoppingWithARequestPendingIsQuick)
{
    auto rig = std::make_unique<Rig> (48000.0, 2, 512, false);
    (*rig)->prepareToPlay (48000.0, 512);
    rig->set ("tubeMix", 80.0f);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    (*rig)->processBlock (block, midi);
    const auto start = std::chrono::steady_clock::now();
    rig.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (ms, 550);
}

TEST (Threads, PublishedSnapshotsAreWholeAndInOrder)
{
    // The audio thread publishes a snapshot per chunk; the editor reads the
    // newest. Every read must be one whole publication, never older than the
    // previous read, and never wait for the writer.
    struct Snapshot
    {
        juce::uint64 serial = 0;
        std::array<double, 6> values {};
        bool odd = false;
    };
    heftwerk::dsp::TripleBuffer<Snapshot> exchange;
    std::atomic<bool> stop { false };
    std::atomic<juce::uint64> lastPublished { 0 };

    std::thread writer ([&] {
        Snapshot s;
        for (juce::uint64 i = 1;; ++i)
        {
            s.serial = i;
            for (size_t k = 0; k < s.values.size(); ++k)
                s.values[k] = (double) i * (double) (k + 1);
            s.odd = (i % 2) == 1;
            exchange.publish (s);
            if (stop.load())
            {
                lastPublished.store (i);
                return;
            }
        } });

    juce::uint64 last = 0, torn = 0, backwards = 0, distinct = 0;
    const auto check = [&] {
        const auto s = exchange.read();
        for (size_t k = 0; k < s.values.size(); ++k)
            torn += juce::exactlyEqual (s.values[k], (double) s.serial * (double) (k + 1)) ? 0 : 1;
        torn += s.odd == ((s.serial % 2) == 1) ? 0 : 1;
        backwards += s.serial < last ? 1 : 0;
        distinct += s.serial != last ? 1 : 0;
        last = s.serial;
    };
    // Reads go on until the writer has been seen to move on many times (on a
    // loaded machine it may get little time: the bound is generous, and only
    // stops a writer that never runs).
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (distinct <= 100 && juce::Time::getMillisecondCounter() < end)
        check();
    stop.store (true);
    writer.join();
    check();

    EXPECT_EQ (torn, 0u);
    EXPECT_EQ (backwards, 0u);
    EXPECT_EQ (last, lastPublished.load()) << "the last publication is read";
    EXPECT_GT (distinct, 100u);
}

TEST (Threads, DeveloperPanelReadsAutoGainWhileAudioRuns)
{
    heftwerk::test::Rig rig (48000.0, 2, 256, false);
    rig.set ({ { "autoGainOn", 1.0f }, { "tubeMix", 60.0f }, { "inputGain", 6.0f } });
    rig.prepare();
    auto& p = *rig;
    EXPECT_TRUE (p.autoGainDebugText().contains ("gate 0.000 closed")) << "published at prepare";

    heftwerk::test::NoiseAudioThread audio (p, 3);
    // This thread is the message thread, as the panel's timer is.
    bool opened = false;
    const auto end = juce::Time::getMillisecondCounter() + 3000;
    while (! opened && juce::Time::getMillisecondCounter() < end)
    {
        const auto text = p.autoGainDebugText();
        EXPECT_TRUE (text.startsWith ("AG dbg\nrms cur/tgt ")) << text;
        opened = text.contains (" open\n");
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    audio.stop();
    EXPECT_TRUE (opened) << "the audio thread's gate state reaches the panel";
    EXPECT_GT (audio.blocks(), 0);
}
