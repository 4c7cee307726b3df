// The editor's live level curve: it follows the processor's settings on a
// thread of its own, and rests while nothing changes.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "analysis/CurveAnalyser.h"

#include <thread>

using heftwerk::analysis::CurveAnalyser;
using heftwerk::analysis::CurveSettings;
using heftwerk::test::pumpMessagesUntil;
using heftwerk::test::Rig;

namespace
{
size_t indexOf (const char* id) { return (size_t) heftwerk::findParameter (id)->key; }

/** Delivers messages until the analyser shows a curve for the processor's
    current settings. */
bool waitForCurrentCurve (CurveAnalyser& analyser, QorHeftwerkAudioProcessor& p, int limitMs = 20000)
{
    return pumpMessagesUntil ([&] {
        auto r = analyser.latest();
        return r != nullptr && r->settings == CurveSettings::of (p);
    }, limitMs);
}
} // namespace

TEST (LiveCurve, FollowsAChangeOfAKnobAndOfTheQualitySetting)
{
    Rig rig (44100.0, 2, 256, false);
    rig.prepare();
    CurveAnalyser analyser (*rig);
    int results = 0;
    analyser.onResult = [&] { ++results; };
    ASSERT_TRUE (waitForCurrentCurve (analyser, *rig));
    const auto first = analyser.latest();
    EXPECT_EQ (first->settings.setup.sampleRate, 44100.0);
    EXPECT_EQ (first->settings.setup.channels, 2);
    EXPECT_EQ (first->settings.setup.factor, 1);
    ASSERT_EQ ((int) first->curve.size(), heftwerk::analysis::sweepLevels);
    const double cleanThd = heftwerk::analysis::pointNearest (first->curve, -6.0).thdPercent;

    // A knob: the curve comes again, for the new value, with more distortion.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    rig.set ("tubeMix", 100.0f);
    ASSERT_TRUE (waitForCurrentCurve (analyser, *rig));
    const auto latency = juce::Time::getMillisecondCounterHiRes() - started;
    const auto tube = analyser.latest();
    EXPECT_EQ (tube->settings.values[indexOf ("tubeMix")], 100.0f);
    EXPECT_GT (tube->request, first->request);
    EXPECT_GT (heftwerk::analysis::pointNearest (tube->curve, -6.0).thdPercent, 10.0 * cleanThd);
    std::printf ("[ measured ] a knob's change to its curve on screen: %.1f ms (render %.1f ms)\n", latency, tube->renderMs);

    // The quality setting (the instance's factor) is part of the request.
    rig.set ("hqFactor", 2.0f); // 4x
    ASSERT_TRUE (waitForCurrentCurve (analyser, *rig));
    EXPECT_EQ (analyser.latest()->settings.setup.factor, 4);
    std::printf ("[ measured ] render at 4x: %.1f ms\n", analyser.latest()->renderMs);
    EXPECT_GE (results, 3);
}

TEST (LiveCurve, RestsWhileNothingChanges)
{
    Rig rig (48000.0, 2, 512, false);
    rig.prepare();
    CurveAnalyser analyser (*rig);
    ASSERT_TRUE (waitForCurrentCurve (analyser, *rig));
    const int renders = analyser.rendersDone();
    const auto requests = analyser.requestsMade();
    heftwerk::test::pumpMessages (400); // 40 polls
    EXPECT_EQ (analyser.rendersDone(), renders);
    EXPECT_EQ (analyser.requestsMade(), requests);

    // Audio running does not count as a change either.
    rig.settle (0.2, 0.5f);
    heftwerk::test::pumpMessages (100);
    EXPECT_EQ (analyser.rendersDone(), renders);
}

TEST (LiveCurve, KnobsTurnedWhileAudioRunsEndOnTheLastValue)
{
    // The threads of a session: the host's audio thread, an automation
    // thread moving knobs, the message thread polling and taking results,
    // and the analyser's thread rendering. The last result is the last
    // setting's, and every result handed over is whole.
    Rig rig (48000.0, 2, 256, false);
    rig.prepare();
    rig->watchInputLevel (true);
    CurveAnalyser analyser (*rig);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        auto block = heftwerk::test::sine (1000.0, 0.25f, 48000.0, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            rig->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    std::thread automation ([&] {
        for (int i = 0; i <= 60; ++i)
        {
            heftwerk::test::setPlain (*rig, "fetMix", (float) (i % 11) * 10.0f);
            heftwerk::test::setPlain (*rig, "inputGain", (float) (i % 7) - 3.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        heftwerk::test::setPlain (*rig, "fetMix", 55.0f);
    });
    int wholeResults = 0, results = 0;
    analyser.onResult = [&] {
        ++results;
        if (analyser.latest()->curve.size() == (size_t) heftwerk::analysis::sweepLevels)
            ++wholeResults;
    };
    automation.join();
    EXPECT_TRUE (waitForCurrentCurve (analyser, *rig));
    stop.store (true);
    audio.join();
    EXPECT_EQ (analyser.latest()->settings.values[indexOf ("fetMix")], 55.0f);
    EXPECT_GE (results, 1);
    EXPECT_EQ (wholeResults, results);
    EXPECT_GT (rig->takeInputPeak(), 0.2f);
    rig->watchInputLevel (false);
}
