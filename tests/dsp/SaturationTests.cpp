#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dsp/DriftTables.h"
#include "dsp/DspHelpers.h"
#include "dsp/LevelStages.h"
#include "dsp/Saturation.h"

using namespace heftwerk;
using heftwerk::test::Rig;

namespace
{
double harmonicRatioDb (const juce::AudioBuffer<float>& b, double f, double sr, int start, int length)
{
    const double h1 = heftwerk::test::toneAmplitude (b, 0, f, sr, start, length);
    double harmonics = 0.0;
    for (int k = 2; k <= 5; ++k)
        harmonics += std::pow (heftwerk::test::toneAmplitude (b, 0, k * f, sr, start, length), 2.0);
    return 20.0 * std::log10 (std::sqrt (harmonics) / h1 + 1e-12);
}

dsp::ChainSettings defaults() { return {}; }
} // namespace

TEST (DspHelpers, DecibelTableAndMixTaper)
{
    EXPECT_FLOAT_EQ (dsp::dbToGain (-60.0f), 0.001f);
    EXPECT_FLOAT_EQ (dsp::dbToGain (-75.0f), 0.001f);
    EXPECT_FLOAT_EQ (dsp::dbToGain (60.0f), 1000.0f);
    EXPECT_FLOAT_EQ (dsp::dbToGain (80.0f), 1000.0f);
    EXPECT_NEAR (dsp::dbToGain (0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (dsp::dbToGain (-6.0f), 0.501187f, 1e-5f);
    // Between entries the lookup interpolates linearly.
    const auto& t = dsp::dbTable().values;
    EXPECT_NEAR (dsp::dbToGain (0.005f), 0.5f * (t[6000] + t[6001]), 1e-6f);
    EXPECT_NEAR (dsp::dbToGain (12.3456f), std::pow (10.0f, 12.3456f / 20.0f), 2e-5f);

    struct Point
    {
        float m, expected;
    };
    for (auto p : { Point { 0.0f, 0.0f }, Point { 0.25f, 0.125f }, Point { 0.5f, 0.25f }, Point { 0.75f, 0.625f }, Point { 1.0f, 1.0f } })
        EXPECT_FLOAT_EQ (dsp::mixTaper (p.m), p.expected) << p.m;
}

TEST (DriftTables, SmoothPeriodicNormalised)
{
    const auto& tables = dsp::driftTables();
    for (int n = 0; n < dsp::DriftTables::count; ++n)
    {
        SCOPED_TRACE (n);
        const float* t = tables.table[n];
        double sum = 0.0, sq = 0.0;
        float maxV = -10.0f, minV = 10.0f, maxStep = 0.0f;
        for (int i = 0; i < dsp::DriftTables::length; ++i)
        {
            sum += t[i];
            sq += t[i] * t[i];
            maxV = std::max (maxV, t[i]);
            minV = std::min (minV, t[i]);
            maxStep = std::max (maxStep, std::abs (t[(i + 1) % dsp::DriftTables::length] - t[i]));
        }
        EXPECT_NEAR (sum / dsp::DriftTables::length, 0.0, 1e-3);
        EXPECT_EQ (maxV, 1.0f);
        EXPECT_LT (minV, -0.3f);
        EXPECT_LE (maxStep, 0.05f); // includes the step across the wrap
        EXPECT_GT (std::sqrt (sq / dsp::DriftTables::length), 0.2);
    }
    EXPECT_NE (tables.table[0][100], tables.table[1][100]);
}

TEST (SaturationStages, HeftStageAtFullMix)
{
    dsp::SaturationEngine engine;
    engine.prepare (48000.0, 2, defaults());
    const double j = 7.0;
    const double y = j + 0.2 * j * j - 0.6 * j * j * j + 0.4 * std::pow (j, 5.0);
    const float expected = dsp::dbToGain (-6.0f) * 1.1220185f * (float) std::tanh (y);
    const auto heft = [&engine] (float x, float mix) {
        dsp::Ramp ramp;
        ramp.prepare (48000.0, 0.0, 1, mix);
        ramp.render (1);
        engine.heftBlock (&x, 1, ramp);
        return x;
    };
    EXPECT_FLOAT_EQ (heft (1.0f, 1.0f), expected);
    EXPECT_FLOAT_EQ (heft (-1.0f, 1.0f), -expected);
    // Inputs above full scale reach the shaper clamped.
    EXPECT_FLOAT_EQ (heft (3.0f, 1.0f), expected);
    // At 0 % the stage passes its input.
    EXPECT_FLOAT_EQ (heft (0.37f, 0.0f), 0.37f);
}

TEST (SaturationStages, TapeGateHysteresis)
{
    struct Case
    {
        float startPercent, thenPercent;
        bool openAfter;
    };
    const Case cases[] = {
        { 50.0f, 0.1f, true },   // between the thresholds an open gate stays open
        { 0.0f, 0.1f, false },   // ... and a closed one stays closed
        { 0.0f, 0.15f, true },   // at 0.15 % it opens
        { 50.0f, 0.05f, false }, // below 0.07 % it closes once its hold has run out
    };
    for (const auto& c : cases)
    {
        dsp::ChainSettings settings;
        settings.mix[dsp::indexOf (dsp::Flavour::tape)] = c.startPercent / 100.0f;
        dsp::SaturationEngine engine;
        engine.prepare (48000.0, 2, settings);
        for (int k = 0; k < 20; ++k)
            engine.runTapeGate (c.thenPercent / 100.0f, 512);
        EXPECT_EQ (engine.tapeGateOpen(), c.openAfter) << c.startPercent << " -> " << c.thenPercent;
    }
}

TEST (Saturation, EachFlavourAddsHarmonicsAndLeavesNoTraceAtZero)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        for (const auto& flavour : dsp::flavourTable)
        {
            const auto* id = mixParameterOf (flavour.flavour).id;
            SCOPED_TRACE (juce::String (id) + " mode " + juce::String (mode));
            Rig rig, reference;
            for (auto* r : { &rig, &reference })
            {
                r->set ("cleanMode", (float) mode);
                r->set ("clarityOn", 0.0f);
                r->set ("clipMode", 0.0f);
                r->prepare();
            }
            const double f = 187.5; // 256 samples per cycle at 48 kHz
            auto clean = heftwerk::test::sine (f, 0.5f, 48000.0, 24000);
            auto dry = clean;
            reference.process (dry);
            const double base = harmonicRatioDb (dry, f, 48000.0, 24000 - 12288, 12288);

            rig.set (id, 100.0f);
            auto wet = clean;
            rig.process (wet);
            const double driven = harmonicRatioDb (wet, f, 48000.0, 24000 - 12288, 12288);
            // A pure sine has none; the chain's own pre-clip adds a little in
            // HEFT/HEFTIER. The FET compresses (its envelope holds over a cycle),
            // so it adds less than the shapers do.
            const double margin = flavour.flavour == dsp::Flavour::fet ? 3.0 : 10.0;
            EXPECT_GT (driven, base + margin) << "base " << base << " dB, driven " << driven << " dB";
            EXPECT_GT (driven, -60.0);

            // Back to 0: after the ramps and the hold the chain is the reference again.
            rig.set (id, 0.0f);
            auto a = heftwerk::test::sine (f, 0.5f, 48000.0, 24000, 2, 24000), b = a;
            rig.process (a);
            reference.process (b);
            auto c1 = heftwerk::test::sine (f, 0.5f, 48000.0, 4800, 2, 48000), c2 = c1;
            rig.process (c1);
            reference.process (c2);
            for (int i = 0; i < 4800; ++i)
                ASSERT_NEAR (c1.getSample (0, i), c2.getSample (0, i), flavour.flavour == dsp::Flavour::tape ? 1e-4f : 1e-6f) << i;
        }
    }
}

TEST (Saturation, ModeChangeCrossfades)
{
    Rig rig;
    // (The FET changes its variant at a chunk boundary, so it stays out of this.)
    rig.set ("ureiMix", 60.0f);
    rig.set ("tubeMix", 40.0f);
    rig.set ("cleanMode", 1.0f);
    rig.prepare();
    const double f = 100.0;
    auto warm = heftwerk::test::sine (f, 0.3f, 48000.0, 9600);
    rig.process (warm);
    float ownStep = 0.0f;
    for (int i = 4800; i < 9600; ++i)
        ownStep = std::max (ownStep, std::abs (warm.getSample (0, i) - warm.getSample (0, i - 1)));

    rig.set ("cleanMode", 2.0f);
    auto sw = heftwerk::test::sine (f, 0.3f, 48000.0, 4800, 2, 9600);
    rig.process (sw);
    float maxStep = std::abs (sw.getSample (0, 0) - warm.getSample (0, 9599));
    for (int i = 1; i < 4800; ++i)
        maxStep = std::max (maxStep, std::abs (sw.getSample (0, i) - sw.getSample (0, i - 1)));
    EXPECT_LT (maxStep, 2.0f * ownStep);
}

TEST (Limiter, CeilingHoldsForAnyInput)
{
    juce::Random r (99);
    for (int clip : { 1, 2 })
    {
        Rig rig;
        rig.set ("clipMode", (float) clip);
        rig.set ("inputGain", 24.0f);
        rig.set ("outputGain", 24.0f);
        rig.set ("ureiMix", 30.0f);
        rig.prepare();
        for (int kind = 0; kind < 3; ++kind)
        {
            juce::AudioBuffer<float> b (2, 9600);
            for (int i = 0; i < 9600; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    b.setSample (ch, i, kind == 0 ? 15.85f * std::sin (0.05f * i)         // +24 dBFS sine
                                     : kind == 1  ? (i % 997 == 0 ? 16.0f : 0.0f)         // impulses
                                                  : 8.0f * (2.0f * r.nextFloat() - 1.0f)); // noise
            rig.process (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 9600; ++i)
                    ASSERT_LE (std::abs (b.getSample (ch, i)), dsp::Limiter::hardClip) << clip << "/" << kind << " @" << i;
        }
    }
}

TEST (Limiter, CeilingHoldsWhenTheWetSignalIsFarAboveFullScale)
{
    // Everything driven hard: the wet signal reaches thousands before the
    // limiter, which must still deliver its clipped sample exactly.
    Rig rig (22050.0, 2, 700);
    heftwerk::test::driveHard (rig);
    rig.prepare();
    juce::Random r (3);
    int offset = 0;
    for (int k = 0; k < 40; ++k)
    {
        const int n = 1 + r.nextInt (700);
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, (((offset + i) / 50) % 2 == 0) ? 1.0f : -1.0f);
        offset += n;
        rig.process (b, n);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_LE (b.getMagnitude (ch, 0, n), dsp::Limiter::hardClip) << "block " << k;
    }
}

TEST (Limiter, ReleaseTimeConstantsAndOff)
{
    struct Case
    {
        dsp::ClipMode mode;
        double seconds;
    };
    for (auto c : { Case { dsp::ClipMode::aggro, 0.01 }, Case { dsp::ClipMode::safe, 0.15 } })
    {
        dsp::ChainSettings settings;
        settings.clip = c.mode;
        dsp::Limiter limiter;
        limiter.prepare (48000.0, 512, settings);
        std::vector<float> block (1, 4.0f);
        float* ch[1] = { block.data() };
        limiter.process (ch, 1, 1);
        EXPECT_LE (std::abs (block[0]), dsp::Limiter::hardClip);
        // After one time constant 1/e of the gain reduction is left (the
        // spike sample itself was the first of them).
        const int tau = (int) std::round (c.seconds * 48000.0);
        const float g0 = dsp::Limiter::ceiling / 4.0f;
        int left = tau - 1;
        std::vector<float> zeros (512, 0.0f);
        while (left > 0)
        {
            const int n = std::min (left, 512);
            float* z[1] = { zeros.data() };
            limiter.process (z, 1, n);
            left -= n;
        }
        EXPECT_NEAR ((1.0f - limiter.channelGain (0)) / (1.0f - g0), std::exp (-1.0f), 0.01f) << (int) c.mode;
    }

    // OFF: a signal above full scale passes the chain unchanged.
    Rig rig;
    rig.set ("clipMode", 0.0f);
    rig.set ("cleanMode", 2.0f);
    rig.set ("clarityOn", 0.0f);
    rig.prepare();
    auto b = heftwerk::test::sine (200.0, 2.0f, 48000.0, 9600);
    rig.process (b);
    EXPECT_GT (b.getMagnitude (0, 4800, 4800), 1.9f);
}

TEST (AutoGain, MatchesTheInputPlusHalfADecibel)
{
    struct Case
    {
        int mode;
        float tube;
        double lo, hi;
    };
    for (auto c : { Case { 2, 0.0f, 0.49, 0.51 }, Case { 0, 0.0f, 0.5, 0.6 }, Case { 2, 60.0f, 0.3, 0.7 } })
    {
        SCOPED_TRACE (c.mode);
        Rig rig;
        rig.set ("cleanMode", (float) c.mode);
        rig.set ("clarityOn", 0.0f);
        rig.set ("tubeMix", c.tube);
        rig.set ("inputGain", 6.0f);
        rig.set ("outputGain", -3.0f); // measured before the output gain
        rig.set ("autoGainOn", 1.0f);
        rig.prepare();
        auto b = heftwerk::test::sine (440.0, 0.1f, 48000.0, 96000);
        rig.process (b);
        const double outDb = heftwerk::test::toDb (heftwerk::test::rms (b, 0, 72000, 24000)) + 3.0;
        const double inDb = heftwerk::test::toDb (0.1 / std::sqrt (2.0));
        EXPECT_GE (outDb - inDb, c.lo);
        EXPECT_LE (outDb - inDb, c.hi);
    }
}

TEST (AutoGain, SilenceOffSwitchAndFastMode)
{
    Rig rig;
    rig.set ("autoGainOn", 1.0f);
    rig.prepare();
    rig.settle (1.0);
    const auto& ag = ProcessorTestAccess::getSignalChain (*rig).autoGain();
    EXPECT_FALSE (ag.isGateOpen());
    EXPECT_NEAR (ag.currentGain() * ag.peakFactorValue() * dsp::AutoGain::offset, 1.0592537f, 1e-5f);

    // Louder signal, then the switch goes off: the gain goes home to 1 and the
    // stage stops, so the output matches a chain that never had it on.
    Rig reference;
    reference.prepare();
    rig.settle (0.5, 0.2f, 300.0);
    reference.settle (0.5, 0.2f, 300.0);
    rig.set ("autoGainOn", 0.0f);
    rig.settle (1.0, 0.2f, 300.0);
    reference.settle (1.0, 0.2f, 300.0);
    EXPECT_NEAR (ag.currentGain(), 1.0f, 1e-5f);
    auto a = heftwerk::test::sine (300.0, 0.2f, 48000.0, 2048), b = a;
    rig.process (a);
    reference.process (b);
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i), 2e-6f) << i;

    // Output gain alone never opens a fast window; input gain does.
    rig.set ("autoGainOn", 1.0f);
    rig.settle (0.5, 0.2f);
    rig.set ("outputGain", 6.0f);
    auto block = heftwerk::test::sine (300.0, 0.2f, 48000.0, 512);
    rig.process (block);
    EXPECT_FALSE (ag.inFastMode());
    rig.set ("inputGain", 1.0f);
    rig.process (block);
    EXPECT_TRUE (ag.inFastMode());

    const auto text = rig->autoGainDebugText();
    EXPECT_TRUE (text.startsWith ("AG dbg\nrms cur/tgt "));
    EXPECT_TRUE (text.contains ("\ngate ") && text.contains ("\npeak factor ") && text.endsWith (" dB"));
}

TEST (Saturation, ChainRecoversFromNonFiniteInput)
{
    // In a host, and in an oversampled off-line render (interleaved filter
    // states, HEFT's anti-aliased curve).
    for (int oversample : { 1, 4 })
    {
        SCOPED_TRACE (oversample);
        const double sr = 48000.0;
        Rig rig (sr);
        rig.set ({ { "tapeMix", 60.0f }, { "tubeMix", 50.0f }, { "fetMix", 50.0f }, { "sslMix", 50.0f }, { "neveMix", 50.0f }, { "ureiMix", 50.0f }, { "lowCutFreq", 100.0f }, { "toneTilt", 3.0f }, { "depthGain", 4.0f }, { "autoGainOn", 1.0f } });
        rig->setOfflineOversampling (oversample);
        rig.prepare();
        rig.settle (0.2, 0.3f);
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
        {
            juce::AudioBuffer<float> burst (2, 512);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (burst.getWritePointer (ch), bad, 512);
            rig.process (burst);
            // The first chunk of finite input is finite again.
            auto after = heftwerk::test::sine (300.0, 0.3f, sr, 512);
            rig.process (after);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (after.getSample (ch, i))) << bad << " ch " << ch << " @" << i;
        }
        // And it still sounds like itself a little later.
        auto later = heftwerk::test::sine (300.0, 0.3f, sr, 24000 * oversample);
        rig.process (later);
        EXPECT_GT (later.getMagnitude (0, 12000 * oversample, 12000 * oversample), 0.05f);
        EXPECT_LE (later.getMagnitude (0, 12000 * oversample, 12000 * oversample), dsp::Limiter::hardClip);
    }
}
