#include <gtest/gtest.h>

#include "TestSupport.h"

#include <chrono>

using namespace heftwerk;
using heftwerk::test::Rig;

namespace
{
// The same seed gives the same samples, so a failure can be repeated. One generator fills the
// channels one after the other, so left and right carry different noise within -level to +level.
juce::AudioBuffer<float> noise (int channels, int n, juce::int64 seed, float level = 0.3f)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, level * (2.0f * r.nextFloat() - 1.0f));
    return b;
}

// Compares bits in effect, with no tolerance, and a NaN fails even against a NaN. The loop runs
// over a's length, so b must be at least as long. A failed ASSERT leaves this helper but not the
// test that called it.
void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start = 0)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = start; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

/** All mixes 0, every filter off, no tone: only the mode staging is left. */
void makeLinear (Rig& rig, int mode)
{
    // Writes just these two parameters and leaves the others as the rig has them, so it belongs
    // before any setting that a test wants to keep.
    rig.set ("cleanMode", (float) mode);
    rig.set ("clarityOn", 0.0f);
}
} // namespace

TEST (SignalChain, OneLongBlockEqualsManyShortOnes)
{
    // Both rigs are prepared for 512; one gets 4096-sample blocks (eight chunks),
    // the other 512-sample blocks, through parameter changes that start ramps,
    // filter sweeps and coefficient rebuilds.
    Rig a, b;
    for (auto* rig : { &a, &b })
    {
        rig->set ("tubeMix", 40.0f);
        rig->set ("tapeMix", 30.0f);
        rig->set ("lowCutFreq", 80.0f);
        rig->prepare();
    }
    // inB is a deep copy, so both rigs start from equal samples in separate memory.
    auto inA = noise (2, 4096 * 3, 7), inB = inA;

    // These buffers are views into inA and inB, not copies. Processing them writes the result
    // back, which lets the final comparison cover the whole 12288 samples, the stretch before the
    // parameter changes included.
    juce::AudioBuffer<float> first (inA.getArrayOfWritePointers(), 2, 0, 4096);
    juce::AudioBuffer<float> firstB (inB.getArrayOfWritePointers(), 2, 0, 4096);
    a.process (first, 4096);
    b.process (firstB, 512);

    // The changes come after sample 4096, which is a block edge for both rigs. In the middle of a
    // long block one rig would see them at a different chunk and the outputs could not match.
    for (auto* rig : { &a, &b })
    {
        rig->set ("tubeMix", 90.0f);
        rig->set ("sslMix", 50.0f);
        rig->set ("lowCutFreq", 400.0f);
        rig->set ("outputLpf", 3000.0f);
        rig->set ("depthGain", 6.0f);
        rig->set ("toneTilt", -5.0f);
        rig->set ("cleanMode", 1.0f);
        rig->set ("autoGainOn", 1.0f);
    }
    juce::AudioBuffer<float> rest (inA.getArrayOfWritePointers(), 2, 4096, 8192);
    juce::AudioBuffer<float> restB (inB.getArrayOfWritePointers(), 2, 4096, 8192);
    a.process (rest, 4096);
    b.process (restB, 512);
    expectIdentical (inA, inB);
}

TEST (SignalChain, BypassAndZeroMixGiveTheInputExactly)
{
    struct Case
    {
        // The parameter that should make the chain transparent, the value that does so, and the
        // time its ramp may take before exact equality is demanded.
        const char* id;
        float value;
        double settleSeconds;
    };
    const Case cases[] = { { "bypassOn", 1.0f, 0.03 }, { "globalMix", 0.0f, 0.02 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        Rig rig;
        rig.set ({ { "tapeMix", 70.0f }, { "ureiMix", 100.0f }, { "inputGain", 12.0f }, { "lowCutFreq", 300.0f }, { "clipMode", 2.0f } });
        rig.prepare();
        // Plays signal before the switch so that the filters and stages hold state; any of it
        // leaking into the output afterwards would break the exact match.
        rig.settle (0.1, 0.5f);
        rig.set (c.id, c.value);

        // Converts the allowed time to samples, rounded up: at 48 kHz, 0.02 s is about 960
        // samples. The 4096 samples after it must equal the input.
        const int ramp = (int) std::ceil (c.settleSeconds * rig.sampleRate);
        auto in = noise (2, ramp + 4096, 3, 0.9f);
        auto out = in;
        rig.process (out);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = ramp; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << "sample " << i;
        // During the ramp the processed signal was still partly there.
        bool differed = false;
        // Guards against an empty pass: had the processing never been active, the output would
        // equal the input from the start. The first half of the ramp is enough to show a
        // difference.
        for (int i = 0; i < ramp / 2; ++i)
            differed = differed || out.getSample (0, i) != in.getSample (0, i);
        EXPECT_TRUE (differed);
    }
}

TEST (SignalChain, ModeStagingGains)
{
    // drive + trim + post gain, measured on the output with every stage idle.
    struct Case
    {
        int mode;
        double expectedDb;
    };
    // The sums are 0.66 dB, 0.98 dB and 0 dB. Mode 2 is therefore the one that leaves the level
    // alone, which other tests here rely on.
    const Case cases[] = { { 0, 0.0 + 0.21 + 0.45 }, { 1, 3.0 - 2.77 + 0.75 }, { 2, -9.0 + 9.0 + 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        Rig rig;
        makeLinear (rig, c.mode);
        rig.prepare();
        // The tone sits at 0.001, or -60 dB, where a level-dependent curve is close to a straight
        // line and hardly affects the reading.
        EXPECT_NEAR (heftwerk::test::measureGainDb (rig, 1000.0, 0.001f), c.expectedDb, 0.01);
    }
}

TEST (SignalChain, ModeChangeIsARamp)
{
    Rig rig;
    makeLinear (rig, 2);
    rig.prepare();
    auto dc = [] (int n) {
        juce::AudioBuffer<float> b (2, n);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.01f, n);
        return b;
    };
    auto before = dc (4800);
    rig.process (before);
    rig.set ("cleanMode", 1.0f); // CLEAN -> HEFTIER: +0.98 dB of staging
    auto after = dc (4800);
    rig.process (after);
    // A constant input shows the gain itself: it climbs over 23-30 ms, it does not jump.
    float maxStep = std::abs (after.getSample (0, 0) - before.getSample (0, 4799));
    // maxStep already holds the step between the two buffers, so a jump exactly at the block edge
    // counts too.
    for (int i = 1; i < 4800; ++i)
        maxStep = std::max (maxStep, std::abs (after.getSample (0, i) - after.getSample (0, i - 1)));
    // 0.98 dB on a constant 0.01 is a rise of about 0.0012. A jump would put all of it into one
    // step; the limit of a hundredth allows about 0.000012 per sample, so the change must spread
    // over more than 100 samples.
    const float total = after.getSample (0, 4799) - before.getSample (0, 4799);
    EXPECT_GT (std::abs (total), 0.0008f);
    EXPECT_LT (maxStep, std::abs (total) / 100.0f);
}

TEST (SignalChain, FiltersMeasuredOnTheOutput)
{
    struct Case
    {
        const char* what;
        double sr;
        std::vector<std::pair<const char*, float>> params;
        double freq;
        // Lowest and highest accepted gain in dB at freq, both inclusive.
        double lo, hi;
    };
    // The -3.5 to -2.5 cases look for the corner itself. At 32 kHz a 20 kHz corner would lie above
    // half the rate, so it is sought at 15680 Hz, 0.49 times the rate. At 44.1 kHz the same
    // fraction is 21609 Hz, so 20 kHz still fits. A tilt of 12 shows as about 6 dB down below and
    // 6 dB up above, while with clarity on the highs take the full amount and the lows stay put.
    const Case cases[] = {
        { "100 Hz low cut removes 20 Hz", 48000, { { "lowCutFreq", 100.0f } }, 20.0, -60.0, -20.0 },
        { "100 Hz low cut keeps 1 kHz", 48000, { { "lowCutFreq", 100.0f } }, 1000.0, -0.5, 0.5 },
        { "2 kHz high cut removes 10 kHz", 48000, { { "highCutFreq", 2000.0f } }, 10000.0, -60.0, -20.0 },
        { "20 kHz high cut at 32 kHz runs at 15680 Hz", 32000, { { "highCutFreq", 20000.0f } }, 15680.0, -3.5, -2.5 },
        { "20 kHz high cut at 44.1 kHz", 44100, { { "highCutFreq", 20000.0f } }, 20000.0, -3.5, -2.5 },
        { "output HPF 200 Hz", 48000, { { "outputHpf", 200.0f } }, 50.0, -40.0, -15.0 },
        { "output LPF 1 kHz", 48000, { { "outputLpf", 1000.0f } }, 8000.0, -60.0, -25.0 },
        { "tilt +12 below", 48000, { { "toneTilt", 12.0f } }, 30.0, -6.5, -5.0 },
        { "tilt +12 above", 48000, { { "toneTilt", 12.0f } }, 15000.0, 5.0, 6.5 },
        { "tilt -12 below", 48000, { { "toneTilt", -12.0f } }, 30.0, 5.0, 6.5 },
        { "clarity +12 above 4 kHz", 48000, { { "toneTilt", 12.0f }, { "clarityOn", 1.0f } }, 16000.0, 10.0, 12.5 },
        { "clarity +12 leaves lows", 48000, { { "toneTilt", 12.0f }, { "clarityOn", 1.0f } }, 100.0, -0.5, 0.5 },
        { "depth +24", 48000, { { "depthGain", 24.0f } }, 15.0, 20.0, 24.5 },
        { "depth -24", 48000, { { "depthGain", -24.0f } }, 15.0, -24.5, -20.0 },
        { "depth +24 leaves 2 kHz", 48000, { { "depthGain", 24.0f } }, 2000.0, -0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig (c.sr);
        // Comes before the case's own parameters, since it turns clarity off and two of the cases
        // turn it on again.
        makeLinear (rig, 2);
        for (auto& [id, v] : c.params)
            rig.set (id, v);
        rig.prepare();
        const auto db = heftwerk::test::measureGainDb (rig, c.freq, 0.01f, 1.0);
        EXPECT_GE (db, c.lo);
        EXPECT_LE (db, c.hi);
    }
}

TEST (SignalChain, SwitchingACutOffSettlesToTheUnfilteredSignal)
{
    // The reference never has a cut switched on but hears the same signal, so what remains between
    // the two outputs comes from the cuts.
    Rig filtered, reference;
    for (auto* rig : { &filtered, &reference })
    {
        makeLinear (*rig, 0);
        rig->prepare();
    }
    filtered.set ("lowCutFreq", 150.0f);
    filtered.set ("highCutFreq", 3000.0f);
    filtered.settle (0.2, 0.2f, 100.0);
    reference.settle (0.2, 0.2f, 100.0);
    // These are the off positions at the two ends. 20000 Hz would still be a working high cut, as
    // the 44.1 kHz case above shows.
    filtered.set ("lowCutFreq", 0.0f);
    filtered.set ("highCutFreq", 20001.0f);

    auto a = noise (2, 24000, 11), b = a;
    filtered.process (a);
    reference.process (b);
    // The enables reach 0 after 40 ms; from then on the cut filters add nothing.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 2000; i < 24000; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-5f) << i;
}

TEST (SignalChain, ACutSwitchedOnAfterRestingFadesInAndJoinsOneThatRanThroughout)
{
    // A cut that is off is not run; switched on, it starts from rest at its
    // parked cutoff. Its fade-in must stay within what the filter itself
    // does to the signal (no click), and once the glide and the fade are
    // over it must sound exactly like a cut that was on all along.
    const std::pair<const char*, float> cuts[] = { { "lowCutFreq", 120.0f }, { "highCutFreq", 6000.0f },
                                                   { "outputHpf", 120.0f }, { "outputLpf", 6000.0f } };
    for (const auto& [id, hz] : cuts)
    {
        SCOPED_TRACE (id);
        Rig switched, always, open;
        for (auto* rig : { &switched, &always, &open })
            makeLinear (*rig, 2);
        always.set (id, hz);
        for (auto* rig : { &switched, &always, &open })
        {
            rig->prepare();
            rig->settle (0.3, 0.3f, 440.0);
        }
        switched.set (id, hz);

        auto a = noise (2, 48000, 5), b = a, dry = a;
        switched.process (a);
        always.process (b);
        open.process (dry);
        float filterDoes = 0.0f, fadeDoes = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 14400; ++i)
            {
                filterDoes = std::max (filterDoes, std::abs (b.getSample (ch, i) - dry.getSample (ch, i)));
                fadeDoes = std::max (fadeDoes, std::abs (a.getSample (ch, i) - dry.getSample (ch, i)));
            }
        EXPECT_GT (filterDoes, 0.01f);
        EXPECT_LE (fadeDoes, filterDoes * 1.05f);
        // The cutoff glides for 100 ms and the enable fades for 40 ms; after
        // 300 ms the two agree.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 14400; i < 48000; ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 2.0e-5f) << i;
    }
}

TEST (SignalChain, ADepthShelfMadeFlatDiesAwayAndThenPassesTheSignalUnchanged)
{
    // Depth back at 0 dB after a boost: the shelf's memory dies away over its
    // settling time, then the shelf rests and the chain sounds exactly like
    // one whose depth never moved.
    Rig moved, never;
    for (auto* rig : { &moved, &never })
        makeLinear (*rig, 2);
    moved.set ("depthGain", 9.0f);
    for (auto* rig : { &moved, &never })
    {
        rig->prepare();
        rig->settle (0.3, 0.3f, 60.0);
    }
    moved.set ("depthGain", 0.0f);
    auto a = noise (2, 48000, 9), b = a;
    moved.process (a);
    never.process (b);
    float early = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 480; ++i)
            early = std::max (early, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_GT (early, 1.0e-3f); // the boost's memory is still heard at first
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 14400; i < 48000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
}

TEST (SignalChain, ReprepareRedesignsTheDepthShelf)
{
    // A second prepare at the same rate with the depth unchanged must not leave
    // the shelf flat.
    Rig rig, fresh;
    for (auto* r : { &rig, &fresh })
    {
        makeLinear (*r, 2);
        r->set ("depthGain", 6.0f);
    }
    // The audio between the two prepares gives the shelf a designed state, which the second
    // prepare then has to build again although the depth value has not moved.
    rig.prepare();
    rig.settle (0.1, 0.1f);
    rig.prepare();
    fresh.prepare();
    const auto db = heftwerk::test::measureGainDb (rig, 20.0, 0.01f, 1.0);
    EXPECT_NEAR (db, heftwerk::test::measureGainDb (fresh, 20.0, 0.01f, 1.0), 0.01);
    // Agreement with the fresh rig alone would also hold if both shelves were flat, so the boost
    // itself is checked as well.
    EXPECT_GT (db, 5.0);
}

TEST (SignalChain, CoefficientRequestsOnlyForTheirOwnValues)
{
    Rig rig;
    rig.prepare();
    rig.settle (0.2);
    // Counted after settling, so the requests of the start-up are already included and later ones
    // stand out.
    const auto posted = ProcessorTestAccess::getSignalChain (*rig).requestsPosted();
    rig.set ("lowCutFreq", 500.0f);
    rig.set ("outputGain", 3.0f);
    rig.set ("toneTilt", 4.0f);
    rig.settle (0.2);
    EXPECT_EQ (ProcessorTestAccess::getSignalChain (*rig).requestsPosted(), posted);

    rig.set ("tubeMix", 50.0f);
    rig.settle (0.2);
    EXPECT_GT (ProcessorTestAccess::getSignalChain (*rig).requestsPosted(), posted);
    // 50 % arrives as 0.5. A difference of less than 0.001 does not count as a change, so the last
    // request may stop that far short of the target, hence the tolerance of 0.0011.
    EXPECT_NEAR (ProcessorTestAccess::getSignalChain (*rig).lastRequest().tube, 0.5f, 0.0011f);
}

TEST (CoeffExchange, NewestBundleWinsAndAtMostOneWaits)
{
    dsp::CoeffExchange exchange;
    dsp::CoeffRequest r1, r2;
    r1.sampleRate = r2.sampleRate = 48000.0;
    r1.tube = 0.2f;
    r2.tube = 0.8f;
    auto b1 = dsp::CoeffBundle::design (r1), b2 = dsp::CoeffBundle::design (r2);
    // The address is noted before the move below empties b2, and serves to recognise the bundle
    // when it comes out again.
    const auto* newest = b2.get();
    exchange.publish (std::move (b1)); // replaced below, freed by the publisher
    exchange.publish (std::move (b2));
    const auto* taken1 = exchange.takePublished();
    EXPECT_EQ (taken1, newest);
    EXPECT_EQ (exchange.takePublished(), nullptr);
    ASSERT_NE (taken1, nullptr);
    // Designing the same request again gives the same coefficient, which shows that the bundle
    // holds r2's design and not r1's.
    EXPECT_EQ (taken1->tubeBody.b0, dsp::CoeffBundle::design (r2)->tubeBody.b0);
    // A taken bundle goes back through retire and is freed by freeRetired, so nothing may read
    // taken1 after this point.
    exchange.retire (taken1);
    exchange.freeRetired();

    // Requests follow the same rule as bundles: the second post replaces the first, one take
    // returns 0.8, and the next finds nothing.
    exchange.post (r1);
    exchange.post (r2);
    dsp::CoeffRequest taken;
    ASSERT_TRUE (exchange.takePending (taken));
    EXPECT_EQ (taken.tube, 0.8f);
    EXPECT_FALSE (exchange.takePending (taken));

    // Change detection: 0.001 on the values, NaN on one side only.
    dsp::CoeffRequest a, b;
    a.sampleRate = b.sampleRate = 44100.0;
    b.tube = 0.0009f;
    EXPECT_FALSE (b.differsFrom (a));
    b.tube = 0.0011f;
    EXPECT_TRUE (b.differsFrom (a));
    // Comparisons with NaN are false, so a plain threshold would miss this change. NaN on both
    // sides must count as equal, or a lasting NaN would look like a new value at every check.
    b.tube = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (b.differsFrom (a));
    a.tube = b.tube;
    EXPECT_FALSE (b.differsFrom (a));
}

TEST (SignalChain, MonoIsTheLeftLaneOfAStereoChunkWithBothChannelsAlike)
{
    // A mono chunk runs the stereo path with its right lane idle: whatever
    // that lane holds must never reach the left one. The tape is left out:
    // its crosstalk feeds each channel into the other, so a stereo pair of
    // like channels is not two mono ones there.
    struct Case
    {
        const char* name;
        std::vector<dsp::Flavour> flavours;
        bool v3;
    };
    using dsp::Flavour;
    const Case cases[] = {
        { "FET", { Flavour::fet }, false },
        { "TUBE", { Flavour::tube }, false },
        { "HEFT", { Flavour::heft }, false },
        { "PUNCH", { Flavour::punch }, false },
        { "WARMTH", { Flavour::warmth }, false },
        { "all but the tape, with V3", { Flavour::fet, Flavour::tube, Flavour::heft, Flavour::punch, Flavour::warmth }, true },
    };
    const auto source = noise (1, 6000, 17, 0.6f);
    for (const auto& c : cases)
        for (int mode = 0; mode < 3; ++mode)
            for (int factor : { 1, 2 })
            {
                SCOPED_TRACE (juce::String (c.name) + ", mode " + juce::String (mode) + ", " + juce::String (factor) + "x");
                const auto render = [&] (int channels) {
                    Rig rig (48000.0, channels, 256);
                    rig->setOfflineOversampling (factor);
                    rig.set ({ { "cleanMode", (float) mode }, { "lowCutFreq", 60.0f }, { "highCutFreq", 9000.0f }, { "toneTilt", 3.0f }, { "depthGain", 4.0f }, { "outputHpf", 30.0f }, { "outputLpf", 15000.0f }, { "clipMode", 2.0f }, { "globalMix", 80.0f } });
                    // The auto gain listens to both channels at once: with V3
                    // they differ, and so would its gain from mono's.
                    rig.set ("autoGainOn", c.v3 ? 0.0f : 1.0f);
                    for (auto f : c.flavours)
                        rig.set (mixParameterOf (f).id, 100.0f);
                    rig->setV3Enabled (c.v3);
                    rig.prepare();
                    juce::AudioBuffer<float> b (channels, source.getNumSamples());
                    for (int ch = 0; ch < channels; ++ch)
                        b.copyFrom (ch, 0, source, 0, 0, source.getNumSamples());
                    rig.process (b);
                    return b;
                };
                const auto mono = render (1), stereo = render (2);
                bool alike = true;
                for (int i = 0; i < mono.getNumSamples() && alike; ++i)
                {
                    // Both lanes do the same arithmetic too, except V3's wobble, whose
                    // phase moves at its own pace in each channel.
                    alike = mono.getSample (0, i) == stereo.getSample (0, i) && (c.v3 || stereo.getSample (0, i) == stereo.getSample (1, i));
                    EXPECT_TRUE (alike) << "sample " << i << ": mono " << mono.getSample (0, i) << ", stereo "
                                        << stereo.getSample (0, i) << " / " << stereo.getSample (1, i);
                }
                EXPECT_GT (mono.getMagnitude (0, 0, mono.getNumSamples()), 0.05f); // it made sound
            }
}

TEST (SignalChain, AChunkProbeSeesEveryStepInOrderAndChangesNoBit)
{
    // The benchmark's stage table rests on this: each chunk tells every step
    // once, in the order of the chain, and watching a chunk leaves its sound alone.
    struct Recorder final : dsp::ChunkProbe
    {
        std::vector<dsp::ChunkStep> seen;
        Recorder() { seen.reserve (1 << 16); } // the audio path does not allocate
        void stepDone (dsp::ChunkStep step) noexcept override { seen.push_back (step); }
    };
    const auto source = noise (2, 5000, 23, 0.5f);
    for (int factor : { 1, 4 })
    {
        SCOPED_TRACE (juce::String (factor) + "x");
        const auto render = [&] (dsp::ChunkProbe* probe) {
            Rig rig (48000.0, 2, 256);
            rig->setOfflineOversampling (factor);
            for (const auto& flavour : dsp::flavourTable)
                rig.set (mixParameterOf (flavour.flavour).id, 100.0f);
            rig.set ({ { "lowCutFreq", 80.0f }, { "outputLpf", 18000.0f }, { "autoGainOn", 1.0f }, { "clipMode", 2.0f } });
            rig.prepare();
            rig->setChunkProbe (probe);
            juce::AudioBuffer<float> b (source);
            rig.process (b);
            rig->setChunkProbe (nullptr);
            return b;
        };
        Recorder recorder;
        expectIdentical (render (nullptr), render (&recorder));

        constexpr size_t steps = (size_t) dsp::ChunkStep::count;
        ASSERT_GE (recorder.seen.size(), steps * 10); // 5000 samples in chunks of at most 256
        ASSERT_EQ (recorder.seen.size() % steps, 0u);
        for (size_t k = 0; k < recorder.seen.size(); ++k)
            ASSERT_EQ ((size_t) recorder.seen[k], k % steps) << "call " << k;
    }
}

TEST (SignalChain, MetersReadTheFinalOutput)
{
    {
        Rig rig;
        rig.prepare();
        const auto generation = rig->getMeterGeneration();
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        rig.process (silence);
        EXPECT_FLOAT_EQ (rig->getOutputPeakDb (0), -100.0f);
        EXPECT_FLOAT_EQ (rig->getOutputPeakDb (1), -100.0f);
        EXPECT_EQ (rig->getMeterGeneration(), generation + 1);

        // With the clipper off and mode 2 adding 0 dB, the sine keeps its peak of 0.5, which is
        // -6.02 dB.
        rig.set ("clipMode", 0.0f);
        makeLinear (rig, 2);
        rig.settle (0.1);
        auto loud = heftwerk::test::sine (1000.0, 0.5f, 48000.0, 512);
        rig.process (loud);
        EXPECT_NEAR (rig->getOutputPeakDb (0), -6.02f, 0.05f);

        // A block without samples still updates the meter: the reading falls from about -6 dB to
        // the floor instead of keeping the old level.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        rig->processBlock (empty, midi);
        EXPECT_FLOAT_EQ (rig->getOutputPeakDb (0), -100.0f);
    }
    {
        Rig mono (48000.0, 1);
        mono.prepare();
        auto loud = heftwerk::test::sine (1000.0, 0.5f, 48000.0, 4096, 1);
        mono.process (loud);
        EXPECT_GT (mono->getOutputPeakDb (0), -20.0f);
        // The channel that a mono layout lacks reads as the floor.
        EXPECT_FLOAT_EQ (mono->getOutputPeakDb (1), -100.0f);
    }
}

TEST (SignalChain, MeterHoldsTheLoudestChunkUntilTaken)
{
    Rig rig (48000.0, 2, 64);
    rig.set ({ { "clipMode", 0.0f }, { "bypassOn", 1.0f } }); // the output is the input
    rig.prepare();
    rig.settle (0.1);
    auto& p = *rig;
    // Throws away the peaks held from settling; otherwise they could hide the two samples measured
    // below.
    p.takeOutputPeakDb (0);
    p.takeOutputPeakDb (1);

    // One loud sample in the first of many chunks: the last chunk's level
    // is silence, the held one the sample's.
    juce::AudioBuffer<float> b (2, 64 * 12);
    b.clear();
    // With chunks of 64, sample 5 falls in the first chunk and sample 70 in the second, so the
    // held peak has to survive the silent chunks that follow, separately for each channel.
    b.setSample (0, 5, 0.5f);
    b.setSample (1, 70, 0.25f);
    rig.process (b, 768); // one host block, cut into chunks of 64
    EXPECT_FLOAT_EQ (p.getOutputPeakDb (0), -100.0f);
    EXPECT_NEAR (p.takeOutputPeakDb (0), -6.0206f, 0.001f);
    EXPECT_NEAR (p.takeOutputPeakDb (1), -12.0412f, 0.001f);
    EXPECT_FLOAT_EQ (p.takeOutputPeakDb (0), -100.0f) << "a take starts the next measurement";

    // Not-a-number samples are no level; infinite ones and anything above
    // the meter's range read as its ceiling.
    struct Case
    {
        float sample;
        float db;
    };
    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), -100.0f },
        { std::numeric_limits<float>::infinity(), QorHeftwerkAudioProcessor::meterCeilingDb },
        { -std::numeric_limits<float>::infinity(), QorHeftwerkAudioProcessor::meterCeilingDb },
        { 1.0e30f, QorHeftwerkAudioProcessor::meterCeilingDb },
    };
    // Each buffer is a single chunk of 64, so the current and the held reading must agree.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sample);
        juce::AudioBuffer<float> one (2, 64);
        one.clear();
        one.setSample (0, 9, c.sample);
        one.setSample (1, 9, c.sample);
        rig.process (one);
        EXPECT_EQ (p.getOutputPeakDb (0), c.db);
        EXPECT_EQ (p.takeOutputPeakDb (0), c.db);
        EXPECT_EQ (p.takeOutputPeakDb (1), c.db);
        rig.settle (0.01); // the chain mends itself after a non-finite sample
        p.takeOutputPeakDb (0);
        p.takeOutputPeakDb (1);
    }
}

TEST (SignalChain, BlocksLongerThanAnnouncedAreChunked)
{
    Rig rig (48000.0, 2, 64);
    rig.prepare();
    auto in = noise (2, 10000, 5);
    auto out = in;
    const auto generation = rig->getMeterGeneration();
    rig.process (out, 10000);
    // The generation rises once per chunk, the short last one included: 10000 samples are 156 full
    // chunks and 16 samples more, and (10000 + 63) / 64 gives 157.
    EXPECT_EQ (rig->getMeterGeneration(), generation + (10000 + 63) / 64);
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST (SignalChain, ReprepareAtEveryRateWithRandomBlocks)
{
    // In-process version of the host torture: any block length, also above
    // the announced one, after prepares at every common rate, mono and stereo.
    for (int channels : { 1, 2 })
    {
        // One rig lives through all the rates, so state left from an earlier rate or block size
        // would show up after a later prepare.
        Rig rig (44100.0, channels, 512);
        heftwerk::test::driveHard (rig);
        juce::Random r (21 + channels);
        for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        {
            // Both values are changed before prepare, which announces them to the processor.
            rig.sampleRate = rate;
            rig.blockSize = 1 + r.nextInt (8192);
            rig.prepare();
            for (int k = 0; k < 12; ++k)
            {
                // From 1 to 8192 samples, drawn independently of the announced size, so a block
                // may be shorter or longer than it.
                const int n = 1 + r.nextInt (8192);
                // Peaks near 4.0 are about 12 dB above full scale, so the output limit is put to
                // real use.
                auto b = noise (channels, n, r.nextInt(), 4.0f);
                rig.process (b, n);
                for (int ch = 0; ch < channels; ++ch)
                {
                    // Checked sample by sample before the peak, because a search for the largest
                    // value can pass over a NaN.
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << rate << " Hz, block " << n;
                    // The ceiling is about -0.003 dB, just under full scale.
                    ASSERT_LE (b.getMagnitude (ch, 0, n), 0.9996546f) << rate << " Hz, block " << n;
                }
            }
        }
    }
}
