// Counts heap allocations and lock acquisitions made by the calling thread
// around processBlock. The global operator new is replaced, and the pthread
// lock functions are interposed (this program defines them, so every caller,
// the C++ runtime's shared library included, comes here first).
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "analysis/CurveAnalyser.h"
#include "editor/PluginEditor.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;

struct CountScope
{
    CountScope()
    {
        allocations = 0;
        locks = 0;
        counting = true;
    }
    ~CountScope() { counting = false; }
    long count() const { return allocations; }
    long lockCount() const { return locks; }
};

void countLock() noexcept
{
    if (counting)
        ++locks;
}

template <typename Fn>
Fn realFunction (const char* name) noexcept
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}
} // namespace

#include "LockCounting.h"

void* operator new (std::size_t size)
{
    if (counting)
        ++allocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using heftwerk::test::Rig;

namespace
{
struct Counts
{
    long allocations = 0, locks = 0;
};

/** Runs blocks of a sine through the processor; before each block `beforeBlock`
    may move parameters (outside the counted part). */
Counts countInBlocks (Rig& rig, int blocks, const std::function<void (int)>& beforeBlock = {}, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    Counts total;
    for (int k = 0; k < blocks; ++k)
    {
        if (beforeBlock)
            beforeBlock (k);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float) (k * blockSize + i) + (float) ch));
        CountScope scope;
        rig->processBlock (buffer, midi);
        total.allocations += scope.count();
        total.locks += scope.lockCount();
    }
    return total;
}

void expectNone (const Counts& c)
{
    EXPECT_EQ (c.allocations, 0);
    EXPECT_EQ (c.locks, 0);
}

void everyStageOn (Rig& rig)
{
    rig.set ({ { "fetMix", 70.0f }, { "tubeMix", 70.0f }, { "tapeMix", 70.0f }, { "ureiMix", 70.0f }, { "sslMix", 70.0f }, { "neveMix", 70.0f }, { "lowCutFreq", 60.0f }, { "highCutFreq", 12000.0f }, { "outputHpf", 30.0f }, { "outputLpf", 16000.0f }, { "toneTilt", 4.0f }, { "depthGain", 3.0f }, { "autoGainOn", 1.0f }, { "clipMode", 2.0f } });
}
} // namespace

TEST (Realtime, TheCountersSeeLocksAndAllocations)
{
    // The counters themselves: a mutex and a vector on the counted thread.
    std::mutex m;
    CountScope scope;
    {
        const std::lock_guard<std::mutex> lock (m);
        std::vector<int> v (16);
        v[3] = 1;
    }
    EXPECT_EQ (scope.lockCount(), 1);
    EXPECT_EQ (scope.count(), 1);
}

TEST (Realtime, SettledDefaultPatchAllocatesAndLocksNothing)
{
    Rig rig (48000.0, 2, 512, false);
    rig.prepare();
    countInBlocks (rig, 20); // warm-up: the first bundle arrives
    expectNone (countInBlocks (rig, 200));
}

TEST (Realtime, EveryStageActiveAllocatesAndLocksNothing)
{
    Rig rig (48000.0, 2, 512, false);
    everyStageOn (rig);
    rig->setV3Enabled (true);
    rig.prepare();
    countInBlocks (rig, 40);
    expectNone (countInBlocks (rig, 200));

    // Ramping mixes, filters and the depth: the flavour designs are made by
    // the builder thread, the depth shelf into plain values.
    rig.set ("tubeMix", 20.0f);
    rig.set ("tapeMix", 10.0f);
    rig.set ("lowCutFreq", 300.0f);
    rig.set ("depthGain", -12.0f);
    rig.set ("cleanMode", 2.0f);
    expectNone (countInBlocks (rig, 100));
}

TEST (Realtime, EveryParameterMovingAllocatesAndLocksNothing)
{
    Rig rig (48000.0, 2, 512, false);
    rig->setV3Enabled (true);
    rig.prepare();
    countInBlocks (rig, 20);

    // Every parameter sweeps through its whole range, each at its own rate,
    // while coefficient requests are posted and bundles arrive and retire.
    const auto moveAll = [&] (int block) {
        for (size_t p = 0; p < heftwerk::parameterTable.size(); ++p)
        {
            const auto v = 0.5 + 0.5 * std::sin (0.05 * (double) block * (1.0 + 0.37 * (double) p) + (double) p);
            rig->parameters.getParameter (heftwerk::parameterTable[p].id)->setValueNotifyingHost ((float) v);
        }
    };
    for (const int blockSize : { 512, 64 })
    {
        SCOPED_TRACE (blockSize);
        const auto c = countInBlocks (rig, 300, moveAll, blockSize);
        expectNone (c);
    }
    EXPECT_GT (ProcessorTestAccess::getSignalChain (*rig).requestsPosted(), 10);
}

TEST (Realtime, DepthMovingAllocatesAndLocksNothing)
{
    Rig rig (48000.0, 2, 512, false);
    rig.prepare();
    countInBlocks (rig, 20);
    rig.set ("depthGain", 12.0f);
    expectNone (countInBlocks (rig, 4)); // the shelf is redesigned in these chunks
    expectNone (countInBlocks (rig, 50));
}

TEST (Realtime, TheLiveCurveWatchingAllocatesAndLocksNothingHere)
{
    // The editor's level curve open: the input level watched, and the
    // analyser polling the parameters on this (the message) thread and
    // rendering on its own while knobs move between blocks. The processing
    // thread's part, the held input peak, neither allocates nor locks.
    Rig rig (48000.0, 2, 512, false);
    rig.prepare();
    countInBlocks (rig, 20);
    rig->watchInputLevel (true);
    heftwerk::analysis::CurveAnalyser analyser (*rig);
    float peak = 0.0f;
    const auto turnKnobs = [&] (int block) {
        rig.set ("tubeMix", (float) (block % 20) * 5.0f);
        rig.set ("inputGain", (float) (block % 9) - 4.0f);
        analyser.poll();
        peak = std::max (peak, rig->takeInputPeak());
        std::this_thread::sleep_for (std::chrono::milliseconds (2)); // the analyser renders meanwhile
    };
    expectNone (countInBlocks (rig, 150, turnKnobs));
    rig->watchInputLevel (false);
    EXPECT_GE (analyser.rendersDone(), 2);
    EXPECT_NEAR (peak, 0.3f, 0.01f); // the blocks' sine
}

TEST (Realtime, TheCurvePanelOpenInTheWindowAllocatesAndLocksNothingHere)
{
    // The window open with its curve panel: the view's input watch and
    // the analyser's timers run on the message thread between the blocks
    // while knobs move, its thread renders meanwhile.
    heftwerk::installEditor();
    Rig rig (48000.0, 2, 512, false);
    rig.prepare();
    countInBlocks (rig, 20);
    std::unique_ptr<QorHeftwerkAudioProcessorEditor> editor (
        dynamic_cast<QorHeftwerkAudioProcessorEditor*> (rig->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    editor->handleCommandMessage (QorHeftwerkAudioProcessorEditor::toggleCurvePanelCommand);
    heftwerk::CurveView* view = nullptr;
    for (auto* c : editor->getFace().getChildren())
        if (c->getName() == "curvePanel")
            view = dynamic_cast<heftwerk::CurveView*> (c->getChildComponent (0));
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (view->isRunning());
    const auto turnKnobs = [&] (int block) {
        rig.set ("tubeMix", (float) (block % 20) * 5.0f);
        rig.set ("inputGain", (float) (block % 9) - 4.0f);
        heftwerk::test::pumpMessages (3); // the window's timers, the view's and the analyser's
    };
    expectNone (countInBlocks (rig, 150, turnKnobs));
    heftwerk::test::pumpMessagesUntil ([&] { return view->curvesShown() >= 2; }, 20000);
    EXPECT_GE (view->curvesShown(), 2);
    EXPECT_TRUE (view->markedInputDb().has_value()); // the blocks' sine reached the marker
    editor.reset();
}
