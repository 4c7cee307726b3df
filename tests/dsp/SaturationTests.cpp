#include <gtest/gtest.h>

#include <bit>

#include "TestSupport.h"
#include "dsp/CoeffBundle.h"
#include "dsp/DspHelpers.h"
#include "dsp/LevelStages.h"
#include "dsp/stages/FetStage.h"
#include "dsp/stages/HeftStage.h"
#include "dsp/stages/PunchStage.h"
#include "dsp/stages/TapeLanes.h"
#include "dsp/stages/TapeStage.h"
#include "dsp/stages/TubeStage.h"
#include "dsp/stages/WarmthStage.h"

#include <functional>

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

TEST (SaturationStages, HeftStageAtFullMix)
{
    dsp::FilterPhases phases;
    dsp::HeftStage stage;
    stage.prepare (phases, 1);
    const double j = 7.0;
    const double y = j + 0.2 * j * j - 0.6 * j * j * j + 0.4 * std::pow (j, 5.0);
    const float expected = dsp::dbToGain (-6.0f) * 1.1220185f * (float) std::tanh (y);
    const auto heft = [&stage] (float x, float mix) {
        dsp::Ramp ramp;
        ramp.prepare (48000.0, 0.0, 1, mix);
        ramp.render (1);
        float idle = 0.0f;
        stage.process ({ { &x, &idle }, 1, 1 }, ramp);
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
        dsp::FilterPhases phases;
        dsp::TapeStage tape;
        tape.prepare (48000.0, phases, 512, settings);
        for (int k = 0; k < 20; ++k)
            tape.runGate (c.thenPercent / 100.0f, 512);
        EXPECT_EQ (tape.gateOpen(), c.openAfter) << c.startPercent << " -> " << c.thenPercent;
    }
}

TEST (SaturationStages, TapeInMonoIsTheLeftLaneOfLikeStereoLanes)
{
    // The tape's detector hears the mono sum: (L + R) / 2 in stereo, the one
    // channel in mono. With like lanes the two are the same, and so must be
    // all that follows, at the host rate and phase by phase; the idle lane of
    // the mono block must reach nothing. (The crosstalk, which feeds each
    // channel into the other, is a step of its own.)
    constexpr int n = 256, chunks = 12;
    juce::Random random (11);
    std::vector<float> source ((size_t) (n * chunks));
    for (auto& v : source)
        v = 0.7f * (2.0f * random.nextFloat() - 1.0f);

    for (int mode = 0; mode < 3; ++mode)
        for (int factor : { 1, 2 })
        {
            SCOPED_TRACE ("mode " + juce::String (mode) + ", " + juce::String (factor) + "x");
            const auto run = [&] (bool stereo) {
                const double sr = 48000.0 * factor;
                dsp::ChainSettings settings;
                settings.mode = (dsp::Mode) mode;
                settings.mix[dsp::indexOf (dsp::Flavour::tape)] = 1.0f;
                dsp::FilterPhases phases;
                phases.prepare (factor);
                dsp::TapeStage tape;
                tape.prepare (sr, phases, n, settings);
                tape.setDriftSeed (5);
                dsp::CoeffRequest request;
                request.sampleRate = 48000.0;
                request.tape = 1.0f;
                request.tapeCurve = dsp::TapeStage::driveFor (1.0f);
                tape.install (*dsp::CoeffBundle::design (request));

                dsp::SaturationControls c;
                for (auto& m : c.mixes)
                    m.prepare (sr, 0.05, n, 0.0f);
                c.mix (dsp::Flavour::tape).prepare (sr, 0.05, n, 0.3f);
                c.mix (dsp::Flavour::tape).setTarget (1.0f); // ramps over the first chunks
                c.tapeGate.prepare (sr, 0.05, n, 1.0f);
                c.modeHeft.prepare (sr, 0.023, n, mode == 0 ? 1.0f : 0.0f);
                c.modeHeftier.prepare (sr, 0.023, n, mode == 1 ? 1.0f : 0.0f);
                c.modeClean.prepare (sr, 0.023, n, mode == 2 ? 1.0f : 0.0f);

                std::vector<float> left (source), right (source), idle ((size_t) n, 0.0f);
                for (int k = 0; k < chunks; ++k)
                {
                    float* l = left.data() + k * n;
                    dsp::ChannelBlock block { { l, stereo ? right.data() + k * n : idle.data() }, stereo ? 2 : 1, n };
                    tape.runGate (1.0f, n);
                    for (auto* r : { &c.mix (dsp::Flavour::tape), &c.tapeGate, &c.modeHeft, &c.modeHeftier, &c.modeClean })
                        r->render (n);
                    tape.beginChunk (c);
                    tape.stepDrift();
                    tape.process (block, c, true);
                    phases.advance (n);
                }
                return left;
            };
            const auto mono = run (false), stereo = run (true);
            EXPECT_NE (mono, source); // the tape did something
            EXPECT_EQ (std::memcmp (mono.data(), stereo.data(), mono.size() * sizeof (float)), 0);
        }
}

TEST (SaturationStages, FetTubePunchAndWarmthInMonoAreTheLeftLaneOfLikeStereoLanes)
{
    // These stages run both lanes through one loop, the shaping inside the
    // filters' loops: at the host rate sample by sample, at 2x two sample
    // phases to a register, at 4x two such registers in the loop, and phase
    // by phase in a chunk that is not whole groups of phases (the 37
    // samples). Every way a mono block must come out as the left lane of a
    // stereo block whose lanes are alike, and its idle lane (here full of
    // noise) must reach nothing, while the mix, CLEAN and HEFTIER ramp, sit
    // at 0 and settle, over chunks of uneven lengths and a level that crosses
    // the FET's threshold.
    struct Case
    {
        const char* name;
        std::function<void (double, const dsp::FilterPhases&, const dsp::CoeffBundle&)> prepare;
        std::function<void (const dsp::ChannelBlock&, const dsp::Ramp& mix, const dsp::Ramp& heftier, const dsp::Ramp& clean)> process;
    };
    dsp::FetStage fet;
    dsp::TubeStage tube;
    dsp::PunchStage punch;
    dsp::WarmthStage warmth;
    const auto fetIn = [&fet] (dsp::Mode mode) {
        return [&fet, mode] (const dsp::ChannelBlock& b, const dsp::Ramp& mix, const dsp::Ramp& heftier, const dsp::Ramp& clean) {
            fet.process (b, mode, mix, heftier, clean);
        };
    };
    const auto prepareFet = [&fet] (double sr, const dsp::FilterPhases& phases, const dsp::CoeffBundle&) { fet.prepare (sr, phases, 512); };
    const Case cases[] = {
        { "FET HEFT", prepareFet, fetIn (dsp::Mode::heft) },
        { "FET HEFTIER", prepareFet, fetIn (dsp::Mode::heftier) },
        { "FET CLEAN", prepareFet, fetIn (dsp::Mode::clean) },
        { "TUBE",
          [&tube] (double, const dsp::FilterPhases& phases, const dsp::CoeffBundle& b) {
              tube.prepare (phases, 512);
              tube.install (b);
          },
          [&tube] (const dsp::ChannelBlock& b, const dsp::Ramp& mix, const dsp::Ramp&, const dsp::Ramp&) { tube.process (b, mix); } },
        { "PUNCH",
          [&punch] (double, const dsp::FilterPhases& phases, const dsp::CoeffBundle& b) {
              punch.prepare (phases, 512);
              punch.install (b);
          },
          [&punch] (const dsp::ChannelBlock& b, const dsp::Ramp& mix, const dsp::Ramp&, const dsp::Ramp&) { punch.process (b, mix); } },
        { "WARMTH",
          [&warmth] (double, const dsp::FilterPhases& phases, const dsp::CoeffBundle& b) {
              warmth.prepare (phases, 512);
              warmth.install (b);
          },
          [&warmth] (const dsp::ChannelBlock& b, const dsp::Ramp& mix, const dsp::Ramp&, const dsp::Ramp& clean) {
              warmth.process (b, mix, clean);
          } },
    };
    // Each chunk's length and the targets the mix, CLEAN and HEFTIER ramp to over it.
    struct Chunk
    {
        int n;
        float mix, clean, heftier;
    };
    const Chunk chunks[] = { { 256, 0.0f, 0.0f, 0.0f }, { 512, 1.0f, 0.0f, 0.0f }, { 100, 1.0f, 1.0f, 1.0f }, { 64, 1.0f, 1.0f, 1.0f },
                             { 37, 0.4f, 1.0f, 0.0f }, { 512, 0.4f, 0.0f, 0.0f }, { 200, 0.0f, 0.0f, 1.0f }, { 512, 0.0f, 0.0f, 1.0f },
                             { 128, 0.7f, 0.5f, 0.5f }, { 512, 0.7f, 0.5f, 0.5f } };
    int length = 0;
    for (const auto& c : chunks)
        length += c.n;
    juce::Random random (23);
    std::vector<float> source ((size_t) length), idleNoise (512);
    for (int i = 0; i < length; ++i)
    {
        const float levelDb = -70.0f + 76.0f * std::abs (std::sin (5.0f * (float) i / (float) length));
        source[(size_t) i] = dsp::dbToGain (levelDb) * (2.0f * random.nextFloat() - 1.0f);
    }
    for (auto& v : idleNoise)
        v = 2.0f * random.nextFloat() - 1.0f;

    for (const auto& c : cases)
        for (int factor : { 1, 2, 4 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (factor) + "x");
            const auto run = [&] (bool stereo) {
                const double sr = 48000.0 * factor;
                dsp::FilterPhases phases;
                phases.prepare (factor);
                dsp::CoeffRequest request;
                request.sampleRate = 48000.0;
                request.tube = request.punch = 0.8f;
                request.warmthEff = 0.7f;
                c.prepare (sr, phases, *dsp::CoeffBundle::design (request));
                dsp::Ramp mix, heftier, clean;
                mix.prepare (sr, 0.004, 512, 0.0f);
                heftier.prepare (sr, 0.004, 512, 0.0f);
                clean.prepare (sr, 0.004, 512, 0.0f);
                std::vector<float> left (source), right (source), idle ((size_t) 512);
                int at = 0;
                for (const auto& chunk : chunks)
                {
                    mix.setTarget (chunk.mix);
                    clean.setTarget (chunk.clean);
                    heftier.setTarget (chunk.heftier);
                    for (auto* r : { &mix, &clean, &heftier })
                        r->render (chunk.n);
                    std::copy (idleNoise.begin(), idleNoise.end(), idle.begin());
                    c.process ({ { left.data() + at, stereo ? right.data() + at : idle.data() }, stereo ? 2 : 1, chunk.n }, mix, heftier, clean);
                    phases.advance (chunk.n);
                    at += chunk.n;
                }
                if (stereo)
                {
                    EXPECT_EQ (std::memcmp (left.data(), right.data(), left.size() * sizeof (float)), 0);
                }
                return left;
            };
            const auto mono = run (false), stereo = run (true);
            // The stage did something, and left the first chunk (mix at 0) as it was.
            EXPECT_NE (mono, source);
            EXPECT_EQ (std::memcmp (mono.data(), source.data(), (size_t) chunks[0].n * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (mono.data(), stereo.data(), mono.size() * sizeof (float)), 0);
        }
}

TEST (SaturationStages, TapeDetectorReductionDoesNotDependOnTheChunking)
{
    // With the mix settled the detector's reduction is a function of the
    // signal alone: cut into chunks of other sizes (whose loops take the
    // mono sum's high pass in the envelope's loop or in one of its own at
    // other places, by how often the chunk before took the logarithm) and
    // fed as the mono sum in mono, it must give the same bits. The signal
    // has passages whose release slows through the logarithm (the level a
    // few dB above the threshold of 5 % tape), quiet ones and loud ones.
    constexpr int total = 16384;
    juce::Random random (7);
    std::vector<float> left (total), right (total), sum (total);
    for (int i = 0; i < total; ++i)
    {
        const int part = i / 2048;
        const float level = std::array { 0.45f, 0.0f, 0.0f, 0.9f, 0.3f, 0.0005f, 0.0005f, 0.5f }[(size_t) part];
        const float tone = std::sin (2.0f * juce::MathConstants<float>::pi * 150.0f * (float) i / 48000.0f);
        left[(size_t) i] = level * (tone + 0.2f * (2.0f * random.nextFloat() - 1.0f));
        right[(size_t) i] = level * (0.7f * tone - 0.2f * (2.0f * random.nextFloat() - 1.0f));
        sum[(size_t) i] = (left[(size_t) i] + right[(size_t) i]) / 2.0f;
    }
    const auto reductions = [&] (int chunk, bool stereo) {
        dsp::FilterPhases phases;
        phases.prepare (1);
        dsp::TapeDetector detector;
        detector.prepare (48000.0, phases, total);
        dsp::Ramp mix;
        mix.prepare (48000.0, 0.05, total, 0.05f);
        std::vector<float> out, idle ((size_t) total, 0.0f);
        for (int start = 0; start < total; start += chunk)
        {
            const int n = std::min (chunk, total - start);
            const size_t at = (size_t) start;
            dsp::ChannelBlock block { { stereo ? left.data() + at : sum.data() + at, stereo ? right.data() + at : idle.data() },
                                      stereo ? 2 : 1, n };
            mix.render (n);
            detector.follow (block, mix);
            const float* gr = detector.reduction (mix, n);
            out.insert (out.end(), gr, gr + n);
        }
        return out;
    };
    const auto reference = reductions (total, true);
    const auto slowing = std::count_if (reference.begin(), reference.end(), [] (float r) { return r > 1.0f && r < 6.0f; });
    const auto none = std::count (reference.begin(), reference.end(), 0.0f);
    EXPECT_GT (slowing, 1000);
    EXPECT_GT (none, 1000);
    for (const auto& [chunk, stereo] : { std::pair { 512, true }, { 100, true }, { 37, true }, { total, false }, { 256, false } })
    {
        SCOPED_TRACE ("chunks of " + juce::String (chunk) + (stereo ? ", stereo" : ", mono"));
        const auto r = reductions (chunk, stereo);
        ASSERT_EQ (r.size(), reference.size());
        EXPECT_EQ (std::memcmp (r.data(), reference.data(), r.size() * sizeof (float)), 0);
    }
}

#if HEFTWERK_LANE_QUADS
TEST (SaturationStages, TapeLaneFormulasGiveTheOneValueBits)
{
    // The tape's register forms of the decibel table and of the top-end loss
    // coefficient against their one-value forms, bit for bit, in every lane,
    // over the whole range each is used in, past its limits and at them.
    std::vector<float> decibels { -60.0f, 60.0f, -0.0f, 0.0f, 59.99f, 59.995f, std::nextafter (60.0f, 0.0f), std::nextafter (-60.0f, 0.0f), -61.0f, 75.0f };
    for (float dB = -62.0f; dB < 62.0f; dB += 0.00731f)
        decibels.push_back (dB);
    for (size_t k = 0; k + 4 <= decibels.size(); ++k) // each value once in each lane
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, dsp::tapeLanes::dbToGainQuad (_mm_loadu_ps (&decibels[k])));
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ (std::bit_cast<uint32_t> (lanes[lane]), std::bit_cast<uint32_t> (dsp::dbToGain (decibels[k + (size_t) lane])))
                << decibels[k + (size_t) lane] << " dB in lane " << lane;
    }

    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        dsp::TapeSaturator saturator;
        saturator.prepare (rate, rate, 64);
        std::vector<float> depths { 0.0f, 0.08f, std::nextafter (0.08f, 0.0f), 0.04f, 1.0f / 3200.0f, 0.1f };
        for (float hf = 0.0f; hf < 0.085f; hf += 0.0000173f)
            depths.push_back (hf);
        for (size_t k = 0; k + 2 <= depths.size(); ++k)
        {
            const auto c = saturator.topLossCoeffs (dsp::makeLanes (depths[k], depths[k + 1]));
            for (int lane = 0; lane < 2; ++lane)
                ASSERT_EQ (std::bit_cast<uint32_t> (c.get ((size_t) lane)), std::bit_cast<uint32_t> (saturator.topLossCoeff (depths[k + (size_t) lane])))
                    << "depth " << depths[k + (size_t) lane] << " in lane " << lane << " at " << rate << " Hz";
        }
    }
}
#endif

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
