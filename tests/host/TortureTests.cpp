// A rough host: the built bundles loaded through JUCE's own hosting and used
// the way careless hosts use plug-ins. Deterministic seeds, bounded counts.
#include <gtest/gtest.h>

#include "HostLayer.h"

#include <atomic>
#include <thread>

using hostlayer::Format;

namespace
{
constexpr float ceiling = 0.9996546f;

class Torture : public ::testing::TestWithParam<Format>
{
protected:
    hostlayer::Host host;

    juce::AudioProcessorParameter* param (juce::AudioPluginInstance& p, const char* name)
    {
        auto* found = hostlayer::findParameter (p, name);
        EXPECT_NE (found, nullptr) << name;
        return found;
    }

    /** Limiter on (AGGRO), mix 100 %, everything driven hard. */
    void driveHard (juce::AudioPluginInstance& p)
    {
        const bool lv2 = GetParam() == Format::lv2;
        param (p, "Limiter Mode")->setValueNotifyingHost (1.0f);
        param (p, "Global Mix")->setValueNotifyingHost (1.0f);
        param (p, "Input")->setValueNotifyingHost (1.0f);
        param (p, "Output")->setValueNotifyingHost (1.0f);
        for (auto* name : { "FET", "TUBE", "TAPE", "HEFT", "PUNCH", "WARMTH" })
            param (p, name)->setValueNotifyingHost (0.7f);
        param (p, "Depth")->setValueNotifyingHost (0.8f);
        // LV2 hosts map the plain range linearly: 0.005 * 20000 = 100 Hz.
        param (p, "Input HPF")->setValueNotifyingHost (lv2 ? 0.005f : 0.3f);
    }
};

void fillSignal (juce::AudioBuffer<float>& b, int kind, juce::Random& r, int offset)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const int n = offset + i;
            float v = 0.0f;
            switch (kind)
            {
                case 0: v = 0.0f; break;                                   // silence
                case 1: v = (n % 2 == 0 ? 1.0f : -1.0f) * 1.0e-39f; break; // denormal range
                case 2: v = ((n / 50) % 2 == 0) ? 1.0f : -1.0f; break;     // full-scale square
                case 3: v = 0.8f; break;                                   // DC
                default: v = 4.0f * (2.0f * r.nextFloat() - 1.0f); break;  // loud noise
            }
            b.setSample (ch, i, v);
        }
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST_P (Torture, ManyShortLivedInstances)
{
    host.load (GetParam()).reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto threadsBefore = hostlayer::countThreads();
    juce::Random r (11);
    for (int k = 0; k < 50; ++k)
    {
        auto p = host.load (GetParam(), 44100.0, 256);
        ASSERT_NE (p, nullptr);
        if (k % 3 != 0)
        {
            p->prepareToPlay (44100.0, 256);
            juce::AudioBuffer<float> b (2, 256);
            fillSignal (b, 4, r, 0);
            juce::MidiBuffer midi;
            p->processBlock (b, midi);
            if (k % 3 == 1)
                p->releaseResources();
        }
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (hostlayer::countThreads(), threadsBefore);
}

TEST_P (Torture, RandomBlockSizesRatesAndLayouts)
{
    juce::Random r (21);
    std::vector<juce::AudioChannelSet> layouts { juce::AudioChannelSet::stereo() };
    if (GetParam() == Format::vst3)
        layouts.push_back (juce::AudioChannelSet::mono());

    for (const auto& set : layouts)
    {
        auto p = host.load (GetParam());
        ASSERT_NE (p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (p->setBusesLayout (layout));
        driveHard (*p);
        const int channels = set.size();

        int offset = 0;
        for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        {
            // VST3 and LV2 both forbid blocks above the announced maximum (the
            // format wrappers fail before the plug-in sees them), so through the
            // bundles the lengths vary from 1 up to that maximum; the processor's
            // own chunking of longer blocks is tested in-process.
            const int announced = 64 + r.nextInt (8192 - 64 + 1);
            p->releaseResources(); // a VST3 host must deactivate before setting up again
            p->setRateAndBufferSizeDetails (rate, announced);
            p->prepareToPlay (rate, announced);
            juce::MidiBuffer midi;
            for (int k = 0; k < 12; ++k)
            {
                const int n = 1 + r.nextInt (announced);
                juce::AudioBuffer<float> b (channels, n);
                fillSignal (b, 2 + r.nextInt (3), r, offset);
                offset += n;
                p->processBlock (b, midi);
                ASSERT_TRUE (allFinite (b)) << rate << " Hz, block " << n;
                // The first blocks after a prepare may still hold the limiter's fade-in.
                if (k > 0)
                    for (int ch = 0; ch < channels; ++ch)
                        ASSERT_LE (b.getMagnitude (ch, 0, n), ceiling) << rate << " Hz, block " << n;
            }
        }
        p->releaseResources();
    }
}

TEST_P (Torture, AutomationAndStateWhileRunning)
{
    auto p = host.load (GetParam(), 48000.0, 256);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        juce::Random r (31);
        int offset = 0;
        while (! stop.load())
        {
            fillSignal (b, 4, r, offset);
            offset += 256;
            p->processBlock (b, midi);
            ++blocks;
        } });
    std::thread automation ([&] {
        juce::Random r (32);
        const auto& params = p->getParameters();
        while (! stop.load())
        {
            params[r.nextInt (params.size())]->setValueNotifyingHost (r.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        } });
    // The session is saved and restored from this thread, the host's message
    // thread (JUCE's VST3 hosting insists on it for state calls).
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::MemoryBlock chunk;
        p->getStateInformation (chunk);
        p->setStateInformation (chunk.getData(), (int) chunk.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    stop.store (true);
    audio.join();
    automation.join();
    EXPECT_GT (blocks.load(), 10);

    // The format wrappers' own bypass (VST3: after our twenty; LV2: the
    // first of two "Bypass") belongs to the host's session, not ours.
    const auto isWrapperParameter = [&] (int i) {
        auto* a = p->getParameters()[i];
        return (GetParam() == Format::vst3 && i >= 20)
            || (GetParam() == Format::lv2 && a->getName (100) == "Bypass" && hostlayer::findParameter (*p, "Bypass") == a);
    };

    // JUCE's VST3 hosting keeps changes made on other threads in a cache that
    // its timer later hands to the plug-in's controller, while changes made
    // on the message thread go there at once; so a value the automation
    // thread left in that cache can still overwrite a later one (the host
    // racing itself, not the plug-in). Saving state flushes the cache. Then
    // set every parameter once more from the quiet host, let the changes
    // reach the plug-in and its notifications reach the host; a session saved
    // now restores what the host sees.
    {
        juce::MemoryBlock flushed;
        p->getStateInformation (flushed);
        juce::Random r (33);
        for (int i = 0; i < p->getParameters().size(); ++i)
            if (! isWrapperParameter (i))
                p->getParameters()[i]->setValueNotifyingHost (r.nextFloat());
    }
    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer midi;
    for (int k = 0; k < 3; ++k)
    {
        b.clear();
        p->processBlock (b, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    juce::MemoryBlock chunk;
    p->getStateInformation (chunk);
    auto fresh = host.load (GetParam(), 48000.0, 256);
    fresh->setStateInformation (chunk.getData(), (int) chunk.getSize());
    fresh->prepareToPlay (48000.0, 256);
    fresh->processBlock (b, midi);
    const auto& params = p->getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* a = params[i];
        const auto name = a->getName (100);
        if (isWrapperParameter (i))
            continue;
        // Both instances list their parameters in the same order.
        auto* other = fresh->getParameters()[i];
        ASSERT_EQ (other->getName (100), name);
        const auto ta = a->getCurrentValueAsText(), tb = other->getCurrentValueAsText();
        if (GetParam() == Format::lv2 && ta.containsAnyOf ("0123456789") && tb.containsAnyOf ("0123456789"))
            // LV2 hosts show the plain value they sent; the plug-in keeps it on its step.
            EXPECT_NEAR (tb.getDoubleValue(), ta.getDoubleValue(), name.contains ("PF") ? 0.5 : 0.006) << name;
        else
            EXPECT_EQ (tb, ta) << name;
    }
    p->releaseResources();
}

TEST_P (Torture, BadSignalsAndRecovery)
{
    auto p = host.load (GetParam(), 48000.0, 512);
    ASSERT_NE (p, nullptr);
    driveHard (*p);
    p->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    juce::Random r (41);
    int offset = 0;
    for (int kind = 0; kind < 5; ++kind)
    {
        for (int k = 0; k < (kind == 0 ? 400 : 40); ++k) // silence for a long while (about 4 s)
        {
            juce::AudioBuffer<float> b (2, 512);
            fillSignal (b, kind, r, offset);
            offset += 512;
            p->processBlock (b, midi);
            ASSERT_TRUE (allFinite (b)) << "kind " << kind;
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_LE (b.getMagnitude (ch, 0, 512), ceiling);
        }
    }
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        juce::AudioBuffer<float> burst (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (burst.getWritePointer (ch), bad, 512);
        p->processBlock (burst, midi);
        juce::AudioBuffer<float> after (2, 512);
        fillSignal (after, 4, r, offset);
        p->processBlock (after, midi);
        EXPECT_TRUE (allFinite (after)) << "after " << bad;
    }
    p->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, Torture, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return std::string (hostlayer::formatName (info.param)); });
