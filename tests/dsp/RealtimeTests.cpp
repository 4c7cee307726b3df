// Counts heap allocations made by the calling thread around processBlock.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

struct CountScope
{
    CountScope() { allocations = 0; counting = true; }
    ~CountScope() { counting = false; }
    long count() const { return allocations; }
};
}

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
long allocationsInBlocks (Rig& rig, int blocks, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    long total = 0;
    for (int k = 0; k < blocks; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float) (k * blockSize + i) + (float) ch));
        CountScope scope;
        rig->processBlock (buffer, midi);
        total += scope.count();
    }
    return total;
}

void everyStageOn (Rig& rig)
{
    rig.set ({ { "fetMix", 70.0f }, { "tubeMix", 70.0f }, { "tapeMix", 70.0f }, { "ureiMix", 70.0f },
               { "sslMix", 70.0f }, { "neveMix", 70.0f }, { "lowCutFreq", 60.0f }, { "highCutFreq", 12000.0f },
               { "outputHpf", 30.0f }, { "outputLpf", 16000.0f }, { "toneTilt", 4.0f }, { "depthGain", 3.0f },
               { "autoGainOn", 1.0f }, { "clipMode", 2.0f } });
}
}

TEST (Realtime, SettledDefaultPatchAllocatesNothing)
{
    Rig rig (48000.0, 2, 512, false);
    rig.prepare();
    allocationsInBlocks (rig, 20); // warm-up: the first bundle arrives
    EXPECT_EQ (allocationsInBlocks (rig, 200), 0);
}

TEST (Realtime, EveryStageActiveAllocatesNothing)
{
    Rig rig (48000.0, 2, 512, false);
    everyStageOn (rig);
    rig->setV3Enabled (true);
    rig.prepare();
    allocationsInBlocks (rig, 40);
    EXPECT_EQ (allocationsInBlocks (rig, 200), 0);

    // Ramping mixes and filters (not the depth) still allocate nothing: the
    // flavour designs are made by the builder thread.
    rig.set ("tubeMix", 20.0f);
    rig.set ("tapeMix", 10.0f);
    rig.set ("lowCutFreq", 300.0f);
    rig.set ("cleanMode", 2.0f);
    EXPECT_EQ (allocationsInBlocks (rig, 100), 0);
}

TEST (Realtime, OnlyTheDepthRedesignAllocates)
{
    Rig rig (48000.0, 2, 512, false);
    rig.prepare();
    allocationsInBlocks (rig, 20);
    rig.set ("depthGain", 12.0f);
    // 12 ms of ramp = 576 samples: two chunks redesign the shelf, then it is settled.
    const long during = allocationsInBlocks (rig, 4);
    EXPECT_GT (during, 0);
    EXPECT_LE (during, 3 * 2); // at most one design (a coefficient object) per chunk
    EXPECT_EQ (allocationsInBlocks (rig, 50), 0);
}
