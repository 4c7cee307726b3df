// The level stages at the end of the chain: the output limiter and auto gain,
// played through the processor.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "dsp/LevelStages.h"

using namespace heftwerk;
using heftwerk::test::Rig;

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
