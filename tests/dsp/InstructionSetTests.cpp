// The shapers' vector code against the C library, one instruction set at a
// time: tanh, log10 and pow (10, y) lane by lane over dense samples of every
// float, the tan of the filter designs within two ulps, then whole
// renders of the full patch and every factory preset against the scalar path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <functional>
#include <vector>

#include "TestSupport.h"
#include "dsp/ChainSettings.h"
#include "dsp/LogExpKernel.h"
#include "dsp/VectorMath.h"
#include "processor/Parameters.h"

using heftwerk::dsp::InstructionSet;
using heftwerk::test::Rig;

namespace
{
/** Restores the instruction set the test found when it ends. */
struct ScopedInstructionSet
{
    InstructionSet before = heftwerk::dsp::activeInstructionSet();
    explicit ScopedInstructionSet (InstructionSet set) { heftwerk::dsp::useInstructionSet (set); }
    ~ScopedInstructionSet() { heftwerk::dsp::useInstructionSet (before); }
};

std::vector<InstructionSet> availableSets()
{
    std::vector<InstructionSet> sets;
    for (auto s : { InstructionSet::scalar, InstructionSet::avx2 })
        if (heftwerk::dsp::isAvailable (s))
            sets.push_back (s);
    return sets;
}

uint32_t bitsOf (float f)
{
    uint32_t b;
    std::memcpy (&b, &f, 4);
    return b;
}

float floatOf (uint32_t b)
{
    float f;
    std::memcpy (&f, &b, 4);
    return f;
}
} // namespace

TEST (InstructionSets, ScalarIsAlwaysThereAndTheChoiceFallsBackToWhatThisProcessorHas)
{
    EXPECT_TRUE (heftwerk::dsp::isAvailable (InstructionSet::scalar));
    for (auto s : { InstructionSet::scalar, InstructionSet::avx2 })
    {
        ScopedInstructionSet use (s);
        const auto active = heftwerk::dsp::activeInstructionSet();
        EXPECT_TRUE (heftwerk::dsp::isAvailable (active));
        EXPECT_LE ((int) active, (int) s);
        if (heftwerk::dsp::isAvailable (s))
        {
            EXPECT_EQ (active, s) << heftwerk::dsp::nameOf (s);
        }
    }
}

TEST (InstructionSets, TanhIsTheLibrarysBitForBitOnEverySet)
{
    // Every 4099th bit pattern (all signs, exponents, subnormals, infinities
    // and NaNs), the branch edges of the library's code and their neighbours,
    // in runs of every length from 1 to 19 so each set's tail is covered.
    std::vector<float> in;
    for (uint64_t b = 0; b < (1ull << 32); b += 4099)
        in.push_back (floatOf ((uint32_t) b));
    for (uint32_t edge : { 0x00000000u, 0x24000000u, 0x33000000u, 0x3eb17218u, 0x3f000000u, 0x3f800000u,
                           0x3f851592u, 0x3fb8aa3bu, 0x41b00000u, 0x4195b844u, 0x7f7fffffu, 0x7f800000u, 0x7fc00000u })
        for (uint32_t sign : { 0u, 0x80000000u })
            for (int d = -3; d <= 3; ++d)
                in.push_back (floatOf ((edge + (uint32_t) d) ^ sign));

    std::vector<float> expected (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        expected[i] = std::tanh (in[i]);

    for (auto set : availableSets())
    {
        ScopedInstructionSet use (set);
        auto out = in;
        size_t at = 0;
        for (int run = 1; at < out.size(); run = run % 19 + 1)
        {
            const int n = (int) std::min<size_t> ((size_t) run, out.size() - at);
            heftwerk::dsp::tanhInPlace (out.data() + at, n);
            at += (size_t) n;
        }
        int differing = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const bool same = bitsOf (out[i]) == bitsOf (expected[i]) || (std::isnan (out[i]) && std::isnan (expected[i]));
            if (! same && ++differing <= 5)
                ADD_FAILURE() << heftwerk::dsp::nameOf (set) << ": tanh (" << in[i] << ") = " << out[i]
                              << ", the library gives " << expected[i];
        }
        EXPECT_EQ (differing, 0) << heftwerk::dsp::nameOf (set) << " over " << in.size() << " values";
    }
}

// The level detectors' log10 and pow (10, y): the one-value functions the
// tape detector inlines and the run functions on every set, against the
// library, over dense samples of every float (log10) and of |y| <= 40 with
// every float's pattern beyond it (pow), in runs of every length from 1 to 19.
TEST (InstructionSets, Log10AndExp10AreTheLibrarysBitForBitOnEverySet)
{
    namespace logexp = heftwerk::dsp::logexp;
    std::vector<float> logIn, expIn;
    for (uint64_t b = 0; b < (1ull << 32); b += 4099)
    {
        logIn.push_back (floatOf ((uint32_t) b));
        expIn.push_back (floatOf ((uint32_t) b));
    }
    for (uint32_t b = 0; b <= 0x42200000u; b += 97) // 0 ... 40, both signs
    {
        expIn.push_back (floatOf (b));
        expIn.push_back (-floatOf (b));
    }
    // The written-out ranges' edges and the library's own: subnormals, 1,
    // the largest float, infinity, NaN; pow at +-37 and the first float beyond.
    for (uint32_t edge : { 0x00000001u, 0x007fffffu, 0x00800000u, 0x3f330000u, 0x3f7fffffu, 0x3f800000u, 0x3f800001u,
                           0x7f7fffffu, 0x7f800000u, 0x7fc00000u })
        for (uint32_t sign : { 0u, 0x80000000u })
            logIn.push_back (floatOf (edge ^ sign));
    for (float y : { 0.0f, -0.0f, 37.0f, -37.0f, std::nextafter (37.0f, 99.0f), -std::nextafter (37.0f, 99.0f), -5.0f,
                     -45.0f, -50.0f, 38.6f, 39.0f, INFINITY, -INFINITY, NAN })
        expIn.push_back (y);

    struct Function
    {
        const char* name;
        const std::vector<float>& in;
        float (*library) (float);
        float (*oneValue) (float);
        void (*run) (float*, int);
    };
    const Function functions[] = {
        { "log10", logIn, [] (float v) { return std::log10 (v); }, [] (float v) { return logexp::log10 (v); },
          [] (float* x, int n) { heftwerk::dsp::log10InPlace (x, n); } },
        { "pow (10, y)", expIn, [] (float v) { return std::pow (10.0f, v); }, [] (float v) { return logexp::exp10 (v); },
          [] (float* x, int n) { heftwerk::dsp::exp10InPlace (x, n); } },
    };
    const auto same = [] (float a, float b) { return bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b)); };

    for (const auto& f : functions)
    {
        std::vector<float> expected (f.in.size());
        for (size_t i = 0; i < f.in.size(); ++i)
            expected[i] = f.library (f.in[i]);

        int differing = 0;
        for (size_t i = 0; i < f.in.size(); ++i)
            if (! same (f.oneValue (f.in[i]), expected[i]) && ++differing <= 5)
                ADD_FAILURE() << "inline " << f.name << " of " << f.in[i] << " = " << f.oneValue (f.in[i])
                              << ", the library gives " << expected[i];
        EXPECT_EQ (differing, 0) << "inline " << f.name << " over " << f.in.size() << " values";

        for (auto set : availableSets())
        {
            ScopedInstructionSet use (set);
            auto out = f.in;
            size_t at = 0;
            for (int run = 1; at < out.size(); run = run % 19 + 1)
            {
                const int n = (int) std::min<size_t> ((size_t) run, out.size() - at);
                f.run (out.data() + at, n);
                at += (size_t) n;
            }
            differing = 0;
            for (size_t i = 0; i < f.in.size(); ++i)
                if (! same (out[i], expected[i]) && ++differing <= 5)
                    ADD_FAILURE() << heftwerk::dsp::nameOf (set) << ": " << f.name << " of " << f.in[i] << " = " << out[i]
                                  << ", the library gives " << expected[i];
            EXPECT_EQ (differing, 0) << heftwerk::dsp::nameOf (set) << ", " << f.name << " over " << f.in.size() << " values";
        }
    }
}

TEST (InstructionSets, TanStaysWithinTwoUlpsAndGivesTheLibrarysFloatCoefficients)
{
    // The arguments the cut filters design from: pi * cutoff / rate for every
    // cutoff from 10 Hz to 0.49 of the rate, at the rates hosts run at.
    std::vector<double> in;
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int k = 0; k < 200000; ++k)
        {
            const auto cutoff = (float) (10.0 + (0.49 * rate - 10.0) * k / 199999.0);
            in.push_back (juce::MathConstants<double>::pi * cutoff / rate);
        }
    for (auto set : availableSets())
    {
        ScopedInstructionSet use (set);
        auto out = in;
        heftwerk::dsp::tanInPlace (out.data(), (int) out.size() - 1); // an odd count: the tail too
        out.back() = std::tan (in.back());
        double worstUlps = 0.0;
        int floatsDiffering = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double reference = std::tan (in[i]);
            worstUlps = std::max (worstUlps, std::abs (out[i] - reference) / (std::nextafter (reference, 10.0) - reference));
            floatsDiffering += (float) out[i] != (float) reference ? 1 : 0;
        }
        EXPECT_LE (worstUlps, 2.0) << heftwerk::dsp::nameOf (set);
        EXPECT_EQ (floatsDiffering, 0) << heftwerk::dsp::nameOf (set);
    }
}

namespace
{
constexpr int frames = 8192;

/** A decaying low tone with its octave, a noise burst and a click, loud
    enough to reach every shaper. */
juce::AudioBuffer<float> testSignal (double sampleRate)
{
    juce::AudioBuffer<float> b (2, frames);
    juce::Random r (7);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        const double tone = 0.6 * std::exp (-4.0 * t) * (std::sin (2 * juce::MathConstants<double>::pi * 110.0 * t)
                                                          + 0.3 * std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t));
        const double burst = (i > 3000 && i < 5000) ? 0.3 * (2.0 * r.nextDouble() - 1.0) : 0.0;
        const double click = (i == 6000) ? 0.9 : 0.0;
        b.setSample (0, i, (float) (tone + burst + click));
        b.setSample (1, i, (float) (0.8 * tone - burst + click));
    }
    return b;
}

/** Sets a patch up (block -1) and moves it before each block. */
using Patch = std::function<void (Rig&, int block)>;

juce::AudioBuffer<float> render (const Patch& patch, double sampleRate, InstructionSet set)
{
    ScopedInstructionSet use (set);
    Rig rig (sampleRate, 2, 256);
    patch (rig, -1);
    rig.prepare();
    auto b = testSignal (sampleRate);
    juce::MidiBuffer midi;
    for (int start = 0, block = 0; start < frames; start += rig.blockSize, ++block)
    {
        patch (rig, block);
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, start, std::min (rig.blockSize, frames - start));
        rig->processBlock (view, midi);
    }
    return b;
}

struct NamedPatch
{
    juce::String name;
    Patch apply;
};

std::vector<NamedPatch> patches()
{
    std::vector<NamedPatch> list;
    // Every flavour at 100 %, tilt, depth, auto gain, AGGRO, and the four cut
    // filters sweeping (their designs change every sample).
    list.push_back ({ "full patch", [] (Rig& rig, int block) {
        if (block < 0)
        {
            for (const auto& flavour : heftwerk::dsp::flavourTable)
                rig.set (heftwerk::mixParameterOf (flavour.flavour).id, 100.0f);
            rig.set ({ { "toneTilt", 4.0f }, { "depthGain", 3.0f }, { "autoGainOn", 1.0f }, { "clipMode", 2.0f } });
        }
        const float phase = block < 0 ? 0.0f : (float) (block % 12) / 12.0f;
        rig.set ({ { "lowCutFreq", 40.0f + 160.0f * phase }, { "highCutFreq", 16000.0f - 8000.0f * phase },
                   { "outputHpf", 25.0f + 100.0f * phase }, { "outputLpf", 18000.0f - 6000.0f * phase } });
    } });
    auto files = juce::File (HEFTWERK_SOURCE_DIR).getChildFile ("resources/presets").findChildFiles (juce::File::findFiles, false, "*.qor");
    files.sort();
    for (const auto& file : files)
    {
        std::shared_ptr<juce::XmlElement> xml (juce::XmlDocument::parse (file).release());
        list.push_back ({ file.getFileNameWithoutExtension(), [xml] (Rig& rig, int block) {
            ASSERT_NE (xml, nullptr);
            if (block >= 0)
                return;
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                rig.set (param->getStringAttribute ("id"), (float) param->getDoubleAttribute ("value"));
        } });
    }
    return list;
}
} // namespace

// The scalar path is the reference; a wider set may differ by rounding only:
// a peak difference of at most 1e-3 and an RMS difference of at most -80 dBFS.
TEST (InstructionSets, RendersOnEverySetMatchTheScalarReference)
{
    const auto sets = availableSets();
    const auto list = patches();
    ASSERT_EQ (list.size(), 22u);
    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& patch : list)
        {
            SCOPED_TRACE (patch.name + " at " + juce::String (sampleRate));
            const auto reference = render (patch.apply, sampleRate, InstructionSet::scalar);
            for (auto set : sets)
            {
                if (set == InstructionSet::scalar)
                    continue;
                const auto out = render (patch.apply, sampleRate, set);
                double peak = 0.0, sumSquares = 0.0;
                bool finite = true;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < frames; ++i)
                    {
                        const double d = (double) out.getSample (ch, i) - reference.getSample (ch, i);
                        finite = finite && std::isfinite (out.getSample (ch, i));
                        peak = std::max (peak, std::abs (d));
                        sumSquares += d * d;
                    }
                const double rmsDb = 10.0 * std::log10 (sumSquares / (2.0 * frames) + 1.0e-30);
                EXPECT_TRUE (finite) << heftwerk::dsp::nameOf (set);
                EXPECT_LE (peak, 1.0e-3) << heftwerk::dsp::nameOf (set);
                EXPECT_LE (rmsDb, -80.0) << heftwerk::dsp::nameOf (set);
                if (peak > 0.0)
                    std::cout << "  " << patch.name << " at " << sampleRate << " Hz on " << heftwerk::dsp::nameOf (set)
                              << ": peak difference " << peak << ", RMS " << rmsDb << " dBFS\n";
            }
        }
}
