// The quality setting (HQ): a parameter of the instance that runs the chain
// oversampled. It belongs to the session, never to a sound, and a change
// while audio runs goes through a mute, with the host told the new latency.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "presets/Snapshot.h"

#include <atomic>
#include <thread>

using namespace heftwerk;
using Slot = QorHeftwerkAudioProcessor::Slot;

namespace
{
juce::RangedAudioParameter& hqParameter (QorHeftwerkAudioProcessor& p)
{
    auto* param = p.parameters.getParameter (hqFactorId);
    EXPECT_NE (param, nullptr);
    return *param;
}

int hqIndexOf (QorHeftwerkAudioProcessor& p) { return (int) p.rawParameter (hqFactorId)->load(); }

void setHqIndex (QorHeftwerkAudioProcessor& p, int index) { test::setPlain (p, hqFactorId, (float) index); }

juce::MemoryBlock sessionOf (QorHeftwerkAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

/** Counts the host notifications that say the latency changed. */
struct LatencyListener : juce::AudioProcessorListener
{
    std::atomic<int> latencyChanges { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};
} // namespace

TEST (QualitySetting, IsTheLastHostParameterAChoiceTheHostCannotAutomate)
{
    QorHeftwerkAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), numParameters + 1);
    auto* last = dynamic_cast<juce::AudioParameterChoice*> (params.getLast());
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->paramID, juce::String (hqFactorId));
    EXPECT_EQ (last->getName (100), "HQ");
    EXPECT_EQ (last->choices, juce::StringArray ({ "1x", "2x", "4x" }));
    EXPECT_EQ (last->getIndex(), 0);
    EXPECT_FALSE (last->isAutomatable());
    // The twenty of the sound keep their places and stay automatable.
    for (int i = 0; i < numParameters; ++i)
    {
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[i])->paramID, allParameterIds()[i]);
        EXPECT_TRUE (params[i]->isAutomatable()) << i;
    }
}

TEST (QualitySetting, NoSoundCarriesItAndNoneChangesIt)
{
    // The live setting is 2x; every way a sound reaches the parameters must
    // leave it there, every way a sound is stored must leave it out, and it
    // never marks a slot changed.
    QorHeftwerkAudioProcessor p;
    auto& state = p.hostState();
    state.captureLiveIntoLiveSlot();
    setHqIndex (p, 1);
    state.flushPendingParameterChanges();
    EXPECT_EQ (state.getDirtyMask (state.liveSlot()), 0u) << "the quality setting marked the sound changed";

    // A stored sound names the other setting (4x) in every way it could.
    auto withEntry = snapshot::unwrap (snapshot::captureSnapshot (p.parameters));
    ASSERT_TRUE (withEntry.isValid());
    EXPECT_FALSE (withEntry.getChildWithProperty ("id", hqFactorId).isValid()) << "a snapshot carries the setting";
    juce::ValueTree entry ("PARAM");
    entry.setProperty ("id", hqFactorId, nullptr).setProperty ("value", 2.0, nullptr);
    withEntry.appendChild (entry, nullptr);
    const auto blob = snapshot::wrap (withEntry);
    const auto presetFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("hq", ".qor");
    ASSERT_TRUE (presetFile.replaceWithText (withEntry.toXmlString()));

    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "a snapshot applied", [&] {
             snapshot::applySnapshot (p.parameters, blob);
         } },
        { "a preset file loaded", [&] {
             p.getPresetLibrary()->loadPresetFile (presetFile);
         } },
        { "a factory preset loaded", [&] {
             p.getPresetLibrary()->loadPresetFile (p.getPresetLibrary()->resolvePresetFile ("Factory/Bass Bus"));
         } },
        { "the other slot written and switched to", [&] {
             state.writeSlot (state.liveSlot() == Slot::A ? Slot::B : Slot::A, blob);
             state.switchToSlot (state.liveSlot() == Slot::A ? Slot::B : Slot::A);
         } },
        { "the live slot reset", [&] {
             state.resetSlotToDefaults (state.liveSlot());
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.act();
        EXPECT_EQ (hqIndexOf (p), 1);
        juce::MemoryBlock stored;
        ASSERT_TRUE (state.readSlot (state.liveSlot(), stored));
        EXPECT_FALSE (snapshot::unwrap (stored).getChildWithProperty ("id", hqFactorId).isValid());
    }
    presetFile.deleteFile();
}

TEST (QualitySetting, TheSessionKeepsIt)
{
    struct Case
    {
        const char* name;
        const char* attribute; // nullptr: a session from before the setting
        int liveBefore, expected;
    };
    const Case cases[] = {
        { "4x", "4x", 0, 2 },
        { "2x", "2x", 2, 1 },
        { "1x", "1x", 2, 0 },
        { "an old session plays at the host rate", nullptr, 2, 0 },
        { "an unknown value leaves the live one", "16x", 1, 1 },
        { "so does an empty one", "", 1, 1 },
    };
    QorHeftwerkAudioProcessor source;
    test::setPlain (source, "tubeMix", 40.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto xml = juce::AudioProcessor::getXmlFromBinary (sessionOf (source).getData(), (int) sessionOf (source).getSize());
        ASSERT_NE (xml, nullptr);
        if (c.attribute == nullptr)
            xml->removeAttribute (hqFactorId);
        else
            xml->setAttribute (hqFactorId, c.attribute);
        juce::MemoryBlock session;
        juce::AudioProcessor::copyXmlToBinary (*xml, session);

        QorHeftwerkAudioProcessor target;
        setHqIndex (target, c.liveBefore);
        target.setStateInformation (session.getData(), (int) session.getSize());
        EXPECT_EQ (hqIndexOf (target), c.expected);
        EXPECT_FLOAT_EQ (target.rawParameter ("tubeMix")->load(), 40.0f) << "the sound came along";
    }

    // And the round trip itself.
    setHqIndex (source, 2);
    const auto saved = sessionOf (source);
    QorHeftwerkAudioProcessor copy;
    copy.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (hqIndexOf (copy), 2);
    // A host that asks for the latency before it prepares the instance
    // learns the one the session's setting brings.
    const int expected = QorHeftwerkAudioProcessor::latencyForFactor (4);
    for (int waited = 0; copy.getLatencySamples() != expected && waited < 2000; waited += 10)
        test::pumpMessages (10);
    EXPECT_EQ (copy.getLatencySamples(), expected);
    copy.setRateAndBufferSizeDetails (44100.0, 64);
    copy.prepareToPlay (44100.0, 64);
    EXPECT_EQ (copy.getLatencySamples(), expected);
    EXPECT_EQ (copy.getActiveOversampling(), 4);
}

TEST (QualitySetting, EachFactorReportsItsLatencyAndKeepsTheSound)
{
    // Small-signal gain of a 1 kHz tone through a patch with every filter in
    // play, at each factor: the oversampled chain keeps the response it has
    // at the host rate (its filters are designed for the host rate).
    const auto gainAt = [] (int hqIndex, double hz, int& latency) {
        test::Rig rig (48000.0, 2, 512);
        rig.set ({ { "tubeMix", 30.0f }, { "lowCutFreq", 80.0f }, { "highCutFreq", 12000.0f }, { "toneTilt", 3.0f }, { "depthGain", 2.0f }, { "clipMode", 0.0f }, { "inputGain", -30.0f }, { "outputGain", 30.0f } });
        setHqIndex (*rig, hqIndex);
        rig.prepare();
        latency = rig->getLatencySamples();
        EXPECT_EQ (rig->getActiveOversampling(), hqFactorOfIndex (hqIndex));
        auto signal = test::sine (hz, 0.01f, 48000.0, 48000);
        rig.process (signal);
        double in = 0.0, out = 0.0;
        for (int i = 24000; i < 48000; ++i)
        {
            const double x = 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
            in += x * x;
            out += (double) signal.getSample (0, i) * signal.getSample (0, i);
        }
        return 10.0 * std::log10 (out / in);
    };
    int latency[3] {};
    for (const double hz : { 100.0, 1000.0, 10000.0 })
    {
        SCOPED_TRACE (hz);
        const double plain = gainAt (0, hz, latency[0]);
        for (int index : { 1, 2 })
            EXPECT_NEAR (gainAt (index, hz, latency[index]), plain, 0.5) << hqFactorChoices[(size_t) index];
    }
    EXPECT_EQ (latency[0], 0);
    EXPECT_GT (latency[1], 0);
    EXPECT_GT (latency[2], latency[1]);
    for (int index : { 1, 2 })
        EXPECT_EQ (latency[index], QorHeftwerkAudioProcessor::latencyForFactor (hqFactorOfIndex (index)));
}

TEST (QualitySetting, ASwitchWhilePlayingMutesSuspendsAndTellsTheHost)
{
    // Audio runs on a thread of its own (under the callback lock, as hosts
    // run it); the setting changes on the message thread.
    test::Rig rig (48000.0, 2, 256, false);
    rig.set ("ureiMix", 60.0f);
    rig.prepare();
    LatencyListener listener;
    rig->addListener (&listener);

    std::atomic<bool> stop { false };
    std::atomic<float> lastPeak { 0.0f };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        long long n = 0;
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (0.03 * (double) (n + i)));
            n += 256;
            {
                const juce::ScopedLock sl (rig->getCallbackLock());
                if (rig->isSuspended())
                    buffer.clear();
                else
                    rig->processBlock (buffer, midi);
            }
            lastPeak.store (buffer.getMagnitude (0, 0, 256));
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        } });

    const auto waitFor = [&] (const std::function<bool()>& condition, int ms) {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            test::pumpMessages (5);
        return condition();
    };
    ASSERT_TRUE (waitFor ([&] { return blocks.load() > 20 && lastPeak.load() > 0.1f; }, 5000));

    for (const int index : { 2, 1, 0 })
    {
        SCOPED_TRACE (hqFactorChoices[(size_t) index]);
        const int changesBefore = listener.latencyChanges.load();
        setHqIndex (*rig, index);
        EXPECT_TRUE (waitFor ([&] { return rig->isQualitySwitchPending(); }, 1000)) << "the switch never began";
        EXPECT_TRUE (waitFor ([&] { return rig->getActiveOversampling() == hqFactorOfIndex (index); }, 5000));
        EXPECT_EQ (rig->getLatencySamples(), QorHeftwerkAudioProcessor::latencyForFactor (hqFactorOfIndex (index)));
        EXPECT_EQ (listener.latencyChanges.load(), changesBefore + 1) << "the host was not told once";
        EXPECT_FALSE (rig->isSuspended());
        // Muted while the new chain fills, then the sound is back.
        EXPECT_TRUE (waitFor ([&] { return lastPeak.load() > 0.1f; }, 2000)) << "the output did not come back";
    }
    stop.store (true);
    audio.join();
    rig->removeListener (&listener);
}

TEST (QualitySetting, TheSwitchCallsTheHostWithNoLockOfOursHeld)
{
    // A host that answers a change of latency by preparing the plug-in again
    // on a thread of its own, under its processing lock as the wrappers
    // prepare, and waits for that before it returns. Were a lock of the
    // switch held while it tells the host, the prepare could not finish.
    test::Rig rig (48000.0, 2, 256, false);
    rig.prepare();

    struct PreparingHost : juce::AudioProcessorListener
    {
        QorHeftwerkAudioProcessor* processor = nullptr;
        std::atomic<int> answered { 0 }, preparedInTime { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (! details.latencyChanged)
                return;
            ++answered;
            std::atomic<bool> done { false };
            std::thread preparing ([&] {
                const juce::ScopedLock sl (processor->getCallbackLock());
                processor->prepareToPlay (48000.0, 256);
                done.store (true);
            });
            const auto end = juce::Time::getMillisecondCounter() + 2000;
            while (! done.load() && juce::Time::getMillisecondCounter() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (done.load())
                ++preparedInTime;
            preparing.join();
        }
    } host;
    host.processor = &*rig;
    rig->addListener (&host);

    for (const int index : { 2, 1, 0 })
    {
        SCOPED_TRACE (hqFactorChoices[(size_t) index]);
        const int before = host.answered.load();
        setHqIndex (*rig, index);
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (host.answered.load() == before && juce::Time::getMillisecondCounter() < end)
            test::pumpMessages (5);
        EXPECT_EQ (host.answered.load(), before + 1) << "the host was not told";
        EXPECT_EQ (host.preparedInTime.load(), host.answered.load()) << "the host's prepare waited for a lock of ours";
        EXPECT_EQ (rig->getActiveOversampling(), hqFactorOfIndex (index));
        EXPECT_FALSE (rig->isSuspended());
    }
    rig->removeListener (&host);
}
