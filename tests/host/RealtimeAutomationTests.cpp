// Host automation on the processing thread, as a DAW applies it: before every
// block that thread sets parameters and then calls processBlock. Everything
// that thread allocates or locks is counted, in the host framework and in the
// loaded plug-in alike: this program replaces the C allocation functions
// (operator new ends there too) and the pthread lock functions, and counts
// per thread while a thread-local flag is set.
#include <gtest/gtest.h>

#include "HostLayer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <malloc.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "../editor/DisplaySupport.h"

#if defined(HEFTWERK_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEFTWERK_HOST_COUNTING 0
#else
#define HEFTWERK_HOST_COUNTING 1
#endif

using hostlayer::Format;

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;

inline void countAllocation() noexcept
{
    if (counting)
        ++allocations;
}

inline void countLock() noexcept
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

#if HEFTWERK_HOST_COUNTING
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t n)
    {
        countAllocation();
        return __libc_malloc (n);
    }
    void* calloc (size_t count, size_t n)
    {
        countAllocation();
        return __libc_calloc (count, n);
    }
    void* realloc (void* p, size_t n)
    {
        countAllocation();
        return __libc_realloc (p, n);
    }
    void* memalign (size_t alignment, size_t n)
    {
        countAllocation();
        return __libc_memalign (alignment, n);
    }
    void* aligned_alloc (size_t alignment, size_t n)
    {
        countAllocation();
        return __libc_memalign (alignment, n);
    }
    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        countAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        auto* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }
}

#include "../LockCounting.h"
#endif

namespace
{
constexpr int blockSize = 32;
constexpr int countedBlocks = 12000;
constexpr int warmUpBlocks = 0; // counted from the very first block

/** The normalised value a parameter gets before a block, or nothing. */
using Automation = std::function<std::optional<float> (juce::AudioProcessorParameter& param, int index, int block)>;

struct Counts
{
    long allocations = 0, locks = 0, changes = 0;
    long hostAllocations = 0, hostLocks = 0; // of those, in the host's setValue
};

/** The normalised value parameter `k` gets before block `b`: a fast
    sweep that overshoots into both ends (the filters' OFF zones, the first and
    last choice), then steps through 0, 0.25 ... 1 at a different rate per
    parameter, then values held for a while and jumping. */
float automatedValue (int k, int b)
{
    const int phase = b * 3 / (countedBlocks + warmUpBlocks);
    if (phase == 0)
    {
        const double period = 23.0 + 3.0 * k;
        const double s = 0.5 + 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * (b + k) / period);
        return (float) juce::jlimit (0.0, 1.0, s);
    }
    if (phase == 1)
        return (float) ((b / (2 + k % 7)) % 5) * 0.25f;
    const auto hash = (uint32_t) ((b / 97) * 2654435761u + (uint32_t) k * 40503u);
    return (float) (hash % 1001u) / 1000.0f;
}

/** Runs warm-up and counted blocks on a thread of its own, the processing
    thread, while this (the message) thread keeps dispatching, as a host's
    would: the plug-in's timers run meanwhile. */
Counts runAutomated (juce::AudioPluginInstance& p, const Automation& automation)
{
    const auto& params = p.getParameters();
    std::vector<float> last ((size_t) params.size(), -1.0f);
    Counts counts;
    std::atomic<bool> done { false };

    std::thread processing ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        long changes = 0, hostAllocations = 0, hostLocks = 0;
        for (int b = 0; b < warmUpBlocks + countedBlocks; ++b)
        {
            if (b == warmUpBlocks)
            {
                allocations = 0;
                locks = 0;
                changes = 0;
                hostAllocations = hostLocks = 0;
                counting = true;
            }
            for (int k = 0; k < params.size(); ++k)
            {
                auto* param = params[k];
                const auto value = automation ? automation (*param, k, b) : std::nullopt;
                if (! value.has_value())
                    continue;
                const float v = *value;
                if (v != last[(size_t) k])
                {
                    const auto a0 = allocations, l0 = locks;
                    param->setValue (v);
                    hostAllocations += allocations - a0;
                    hostLocks += locks - l0;
                    last[(size_t) k] = v;
                    ++changes;
                }
            }
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.05 * (b * blockSize + i)));
            p.processBlock (buffer, midi);
        }
        counting = false;
        counts = { allocations, locks, changes, hostAllocations, hostLocks };
        done.store (true); });

    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    processing.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return counts;
}

class RealtimeAutomation : public ::testing::TestWithParam<Format>
{
protected:
    hostlayer::Host host;
};
} // namespace

TEST_P (RealtimeAutomation, NoAllocationAndNoLockOfItsOwnOnTheProcessingThread)
{
#if ! HEFTWERK_HOST_COUNTING
    GTEST_SKIP() << "the sanitizer runtime owns the allocation functions";
#endif
    const bool lv2 = GetParam() == Format::lv2;
    // What to automate is decided before the run: on the processing thread the
    // test itself must not allocate (a parameter's name is a new string).
    using MakeAutomation = std::function<Automation (juce::AudioPluginInstance&)>;
    const auto measure = [&] (const MakeAutomation& makeAutomation, bool editorOpen = false) {
        auto p = host.load (GetParam(), 48000.0, blockSize);
        EXPECT_NE (p, nullptr);
        if (p == nullptr)
            return Counts {};
        p->prepareToPlay (48000.0, blockSize);
        // The plug-in's editor on screen, its timers running on this thread:
        // its controls follow the automation meanwhile.
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (editorOpen)
        {
            heftwerk::test::tolerateMissingXAtoms();
            editor.reset (p->createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);
            if (editor == nullptr)
                return Counts {};
            editor->setVisible (true);
            editor->addToDesktop (0);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        }
        const auto counts = runAutomated (*p, makeAutomation ? makeAutomation (*p) : Automation {});
        editor.reset();
        p->releaseResources();
        return counts;
    };

    // Toggles one parameter between two values every block.
    const auto toggle = [] (std::function<int (juce::AudioPluginInstance&)> find, float a, float b) -> MakeAutomation {
        return [=] (juce::AudioPluginInstance& p) -> Automation {
            const int target = find (p);
            EXPECT_GE (target, 0);
            return [=] (juce::AudioProcessorParameter&, int index, int block) -> std::optional<float> {
                if (index != target)
                    return std::nullopt;
                return block % 2 == 0 ? a : b;
            };
        };
    };
    const auto named = [] (const char* name) {
        return [name] (juce::AudioPluginInstance& p) {
            const auto& params = p.getParameters();
            for (int i = 0; i < params.size(); ++i)
                if (params[i]->getName (100) == name)
                    return i;
            return -1;
        };
    };
    // The plug-in's own "Bypass" (the LV2 wrapper's comes first, the VST3
    // wrapper's last): nothing of the plug-in listens to it, so toggling it
    // costs what the framework spends on one parameter change.
    const auto ownBypass = [lv2] (juce::AudioPluginInstance& p) {
        const auto& params = p.getParameters();
        int found = -1;
        for (int i = 0; i < params.size(); ++i)
            if (params[i]->getName (100) == "Bypass" && (found < 0 || lv2))
                found = i;
        return found;
    };

    const auto quiet = measure ({});
    const auto bypass = measure (toggle (ownBypass, 0.0f, 1.0f));
    // Across the baseline every block: the slot turns dirty and clean again.
    const auto tube = measure (toggle (named ("TUBE"), 0.0f, 0.5f));
    const auto mode = measure (toggle (named ("Heftwerk Mode"), 0.0f, 1.0f));
    const auto hpf = measure (toggle (named ("Input HPF"), 0.0f, 0.6f)); // OFF and back
    // Every parameter a host may automate at once: sweeps, steps and held
    // values (the quality setting is not automatable; its switch has a test
    // of its own).
    const auto everyParameter = [named] (juce::AudioPluginInstance& p) -> Automation {
        const int quality = named ("HQ") (p);
        EXPECT_GE (quality, 0);
        return [quality] (juce::AudioProcessorParameter&, int index, int block) -> std::optional<float> {
            if (index == quality)
                return std::nullopt;
            return automatedValue (index, block);
        };
    };
    const auto automated = measure (everyParameter);
    const bool display = heftwerk::test::hasDisplay();
    const auto withEditor = display ? measure (everyParameter, true) : Counts {};

    const auto report = [] (const char* what, const Counts& c) {
        std::printf ("[ counts   ] %-26s %6d blocks: %8ld allocations, %8ld locks, %8ld parameter changes"
                     " (host's setValue: %ld allocations, %ld locks)\n",
                     what, countedBlocks, c.allocations, c.locks, c.changes, c.hostAllocations, c.hostLocks);
    };
    std::printf ("[ counts   ] %s, %d-sample blocks, processing thread only\n", hostlayer::formatName (GetParam()), blockSize);
    report ("no automation", quiet);
    report ("Bypass toggled", bypass);
    report ("TUBE across its baseline", tube);
    report ("Heftwerk Mode toggled", mode);
    report ("Input HPF OFF and back", hpf);
    report ("every parameter", automated);
    if (display)
        report ("every parameter, editor open", withEditor);
    else
        std::printf ("[ counts   ] no display: the run with the editor open needs one (xvfb-run)\n");

    ASSERT_EQ (bypass.changes, (long) countedBlocks);
    ASSERT_GT (automated.changes, 4L * countedBlocks) << "the automation moved too little to mean anything";

    if (display)
        ASSERT_EQ (withEditor.changes, automated.changes);
    for (const auto* c : { &quiet, &bypass, &tube, &mode, &hpf, &automated, &withEditor })
        EXPECT_EQ (c->allocations, 0);

    // The same number of changes costs no more locks than the bypass does
    // (give or take the odd lock of the framework's own, one in a thousand
    // changes; posting a change message from here cost hundreds).
    for (const auto* c : { &tube, &mode, &hpf })
    {
        EXPECT_EQ (c->changes, bypass.changes);
        EXPECT_LE (c->locks, bypass.locks + bypass.changes / 1000);
    }
    // Under full automation, no more than the framework's cost per change.
    const double perChange = (double) (bypass.locks - quiet.locks) / (double) bypass.changes;
    for (const auto* c : { &automated, &withEditor })
        EXPECT_LE ((double) c->locks, (double) quiet.locks + perChange * (double) c->changes + 0.5)
            << "framework cost per change " << perChange << (c == &withEditor ? ", editor open" : "");
}

TEST_P (RealtimeAutomation, SwitchingHqWhilePlayingIsSilentOfClicksAllocatesNothingAndReportsTheLatency)
{
    // The host's user switches HQ 1x -> 4x -> 2x -> 1x on the message thread
    // while audio plays at the pace of real time, for host blocks of 1 to
    // 4096 samples. The processing thread must not allocate, the host must
    // learn each new latency, and the output must never jump further than it
    // does in steady playing (a click would: a resampler starting from
    // silence, or the chain cut off mid-wave). A host block of 16384 samples
    // (341 ms) lasts longer than the switch waits for a fade-out without
    // audio: the switch must wait for the block's fade all the same.
    constexpr double rate = 48000.0;
    for (const int block : { 1, 7, 64, 512, 4096, 16384 })
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        auto p = host.load (GetParam(), rate, block);
        ASSERT_NE (p, nullptr);
        auto* hq = hostlayer::findParameter (*p, "HQ");
        auto* heft = hostlayer::findParameter (*p, "HEFT");
        ASSERT_NE (hq, nullptr);
        ASSERT_NE (heft, nullptr);
        heft->setValueNotifyingHost (0.5f);
        p->prepareToPlay (rate, block);
        EXPECT_EQ (p->getLatencySamples(), 0);

        // Switch times in seconds of audio, and the factor chosen then; each
        // switch takes up to two blocks (the fade-out's, the settling one's).
        const double blockSeconds = block / rate;
        const double first = 0.25 + 2.0 * blockSeconds, spacing = 0.5 + 3.0 * blockSeconds;
        const std::array<std::pair<double, float>, 3> switches { { { first, 1.0f }, { first + spacing, 0.5f }, { first + 2.0 * spacing, 0.0f } } };
        const double length = first + 3.0 * spacing;
        const int total = (int) (length * rate);
        std::vector<float> out ((size_t) total, 0.0f);
        std::atomic<int> done { 0 };
        std::atomic<bool> finished { false };
        long allocationsSeen = -1;

        std::thread processing ([&] {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b * block < total; ++b)
            {
                // Counted from the first block on this new thread, the
                // wrapper's first touch of its thread-local state included,
                // with a parameter change through the wrapper in it.
                if (b == 0)
                {
                    allocations = 0;
                    counting = true;
                }
                if (b == 0 || b == 1)
                    heft->setValue (b == 0 ? 0.49f : 0.5f);
                const int at = b * block;
                const int n = std::min (block, total - at);
                buffer.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (at + i) / rate));
                p->processBlock (buffer, midi);
                for (int i = 0; i < n; ++i)
                    out[(size_t) (at + i)] = buffer.getSample (0, i);
                done.store (at + n);
                // No faster than real time, so that the message thread's
                // switch runs while the audio does, as in a host.
                const auto due = start + std::chrono::microseconds ((long long) (1.0e6 * (at + n) / rate));
                std::this_thread::sleep_until (due);
            }
            counting = false;
            allocationsSeen = allocations;
            finished.store (true); });

        std::vector<int> latencies;
        size_t next = 0;
        while (! finished.load())
        {
            if (next < switches.size() && done.load() >= (int) (switches[next].first * rate))
            {
                hq->beginChangeGesture();
                hq->setValueNotifyingHost (switches[next].second);
                hq->endChangeGesture();
                ++next;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            // What the host knows of the delay, just before the next switch.
            if (next > latencies.size() && next < switches.size() && done.load() >= (int) ((switches[next].first - 0.02) * rate))
                latencies.push_back (p->getLatencySamples());
        }
        processing.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        latencies.push_back (p->getLatencySamples());

#if HEFTWERK_HOST_COUNTING
        EXPECT_EQ (allocationsSeen, 0) << hostlayer::formatName (GetParam());
#endif
        ASSERT_EQ (latencies.size(), 3u);
        EXPECT_GT (latencies[0], latencies[1]) << "4x delays more than 2x";
        EXPECT_GT (latencies[1], 0);
        EXPECT_EQ (latencies[2], 0) << "back at 1x";

        // The largest step between two output samples in steady playing (the
        // first quarter second, after the start) and over the whole run.
        const auto largestStep = [&] (int from, int to) {
            float worst = 0.0f;
            for (int i = std::max (1, from); i < to; ++i)
                worst = std::max (worst, std::abs (out[(size_t) i] - out[(size_t) (i - 1)]));
            return worst;
        };
        const float steady = largestStep ((int) (0.05 * rate), (int) (0.25 * rate));
        const float overall = largestStep ((int) (0.05 * rate), total);
        EXPECT_GT (steady, 0.001f) << "no sound to judge";
        EXPECT_LE (overall, 1.2f * steady) << "a step of " << overall << " against " << steady << " in steady playing";
        // And the sound comes back after each switch.
        for (const auto& [at, value] : switches)
        {
            const int from = (int) ((at + 0.3 + 2.0 * blockSeconds) * rate), to = std::min (total, from + (int) (0.1 * rate));
            float peak = 0.0f;
            for (int i = from; i < to; ++i)
                peak = std::max (peak, std::abs (out[(size_t) i]));
            EXPECT_GT (peak, 0.1f) << "silent 0.3 s after the switch at " << at << " s";
        }
        p->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, RealtimeAutomation, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (hostlayer::formatName (info.param)); });
