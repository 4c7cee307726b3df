// The measuring code itself, on signals whose harmonics are known.
#include <gtest/gtest.h>

#include "analysis/LevelSweep.h"

#include <cmath>

using namespace heftwerk::analysis;

namespace
{
/** A sum of the fundamental and harmonics with given amplitudes and phases. */
juce::AudioBuffer<float> tones (double rate, double f0, const std::array<double, numHarmonics>& amplitudes, int n)
{
    juce::AudioBuffer<float> b (1, n);
    for (int i = 0; i < n; ++i)
    {
        double x = 0.0;
        for (int k = 1; k <= numHarmonics && k * f0 < rate / 2; ++k)
            x += amplitudes[(size_t) k - 1] * std::sin (juce::MathConstants<double>::twoPi * f0 * k * i / rate + 0.7 * k);
        b.setSample (0, i, (float) x);
    }
    return b;
}
} // namespace

TEST (LevelSweep, ReadsEachHarmonicOfAKnownSignalAtEveryRate)
{
    // Levels from -6 to -114 dBFS, even and odd; at 16 kHz the harmonics
    // from 8 kHz up lie at or above half the rate and read 0.
    std::array<double, numHarmonics> amplitudes {};
    for (int k = 1; k <= numHarmonics; ++k)
        amplitudes[(size_t) k - 1] = std::pow (10.0, (-6.0 - 12.0 * (k - 1)) / 20.0) * (k == 1 ? 1.0 : 0.9);
    for (double rate : { 16000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto layout = SweepLayout::at (rate);
        const auto b = tones (rate, sweepToneHz, amplitudes, layout.stepSamples * 3);
        const auto measured = harmonicAmplitudes (b.getReadPointer (0), layout.windowStart (1), layout.windowSamples, rate, sweepToneHz);
        for (int k = 1; k <= numHarmonics; ++k)
        {
            if (k * sweepToneHz >= rate / 2)
                EXPECT_EQ (measured[(size_t) k - 1], 0.0) << "H" << k;
            else
                // Float samples: the quietest harmonic sits near the float noise.
                EXPECT_NEAR (gainToDb (measured[(size_t) k - 1]), gainToDb (amplitudes[(size_t) k - 1]), k < 10 ? 0.01 : 0.5) << "H" << k;
        }
    }
}

TEST (LevelSweep, ThdCountsTheHarmonicsUpToTheOneAsked)
{
    std::array<double, numHarmonics> a {};
    a[0] = 0.5;
    a[1] = 0.03; // H2
    a[2] = 0.04; // H3
    a[9] = 0.12; // H10
    EXPECT_NEAR (thdPercent (a, 3), 10.0, 1e-12);
    EXPECT_NEAR (thdPercent (a), 100.0 * 0.13 / 0.5, 1e-12);
    a[0] = 0.0;
    EXPECT_EQ (thdPercent (a), 0.0);
}

TEST (LevelSweep, TheSweepRisesInStepsOfOneDecibelAndReadsBackAsUnity)
{
    // Unprocessed, the sweep's own curve is the unity line and its harmonics
    // lie at the float noise; every step is the level it is written at.
    for (double rate : { 44100.0, 48000.0, 88200.0 })
    {
        SCOPED_TRACE (rate);
        const auto layout = SweepLayout::at (rate);
        EXPECT_EQ (layout.stepSamples, (int) std::lround (0.04 * rate));
        EXPECT_NEAR (layout.windowSamples * sweepToneHz / rate, 20.0, 1e-9); // whole cycles
        juce::AudioBuffer<float> b (2, 1);
        writeSweep (b, layout);
        ASSERT_EQ (b.getNumSamples(), layout.totalSamples());
        const auto curve = readSweep (b, layout);
        ASSERT_EQ ((int) curve.size(), sweepLevels);
        for (int k = 0; k < sweepLevels; ++k)
        {
            EXPECT_EQ (curve[(size_t) k].inputDb, sweepLowestDb + k);
            EXPECT_NEAR (curve[(size_t) k].outputDb, curve[(size_t) k].inputDb, 1e-4);
            for (int h = 2; h <= numHarmonics; ++h)
                EXPECT_LT (curve[(size_t) k].dbc (h), -110.0) << "H" << h << " at " << curve[(size_t) k].inputDb;
        }
        // Channel 1 carries the same sine.
        for (int i = 0; i < b.getNumSamples(); i += 997)
            EXPECT_EQ (b.getSample (0, i), b.getSample (1, i));
        EXPECT_EQ (&pointNearest (curve, -100.0), &curve.front());
        EXPECT_EQ (&pointNearest (curve, 40.0), &curve.back());
        EXPECT_EQ (pointNearest (curve, -12.4).inputDb, -12.0);
        EXPECT_EQ (pointNearest (curve, std::nan ("")).inputDb, sweepLowestDb);
    }
}

TEST (LevelSweep, ReadsACurveWithAKnownBend)
{
    // A hard clip at -6 dBFS: below it unity and clean, above it the output
    // fundamental of a clipped sine and odd harmonics only.
    const auto layout = SweepLayout::at (48000.0);
    juce::AudioBuffer<float> b (1, 1);
    writeSweep (b, layout);
    const float ceiling = (float) std::pow (10.0, -6.0 / 20.0);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, juce::jlimit (-ceiling, ceiling, b.getSample (0, i)));
    const auto curve = readSweep (b, layout);
    EXPECT_NEAR (pointNearest (curve, -20.0).outputDb, -20.0, 1e-4);
    EXPECT_LT (pointNearest (curve, -20.0).thdPercent, 1e-3);
    const auto& hot = pointNearest (curve, 6.0);
    EXPECT_GT (hot.outputDb, -6.0);   // a clipped sine's fundamental exceeds the ceiling
    EXPECT_LT (hot.outputDb, -6.0 + 20.0 * std::log10 (4.0 / juce::MathConstants<double>::pi) + 1e-6); // ... up to a square's
    EXPECT_GT (hot.dbc (3), -20.0);
    EXPECT_GT (hot.dbc (5), -30.0);
    for (int h : { 2, 4, 6, 8, 10 })
        EXPECT_LT (hot.dbc (h), -100.0) << "H" << h;
    EXPECT_GT (hot.thdPercent, 20.0);
}
