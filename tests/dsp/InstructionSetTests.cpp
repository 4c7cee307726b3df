// The maths layer on every instruction set: each set's whole-run functions
// give exactly the bits of the one-value functions over dense samples of
// every float, those stay within one ulp of the exact value, and whole
// renders of the full patch and every factory preset (and some at HQ) are
// the same bits on every set the processor has.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "TestSupport.h"
#include "dsp/ChainSettings.h"
#include "dsp/Maths.h"
#include "dsp/VectorMath.h"
#include "processor/Parameters.h"

using heftwerk::dsp::InstructionSet;
using heftwerk::test::Rig;
namespace maths = heftwerk::dsp::maths;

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
    for (auto s : heftwerk::dsp::allInstructionSets)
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

uint64_t bitsOf (double d)
{
    uint64_t b;
    std::memcpy (&b, &d, 8);
    return b;
}

float floatOf (uint32_t b)
{
    float f;
    std::memcpy (&f, &b, 4);
    return f;
}

/** Every 2039th float bit pattern (both signs, every exponent, NaNs and
    infinities included), plus the edge values. */
std::vector<float> denseFloats()
{
    std::vector<float> x;
    for (uint64_t b = 0; b <= 0xffffffffull; b += 2039)
        x.push_back (floatOf ((uint32_t) b));
    for (float v : { 0.0f, -0.0f, 1.0f, -1.0f, 1.0e-45f, 3.4028235e38f, INFINITY, -INFINITY, NAN })
        x.push_back (v);
    return x;
}

/** Distance in units in the last place between a float and the exact value
    (taken in double, which is exact enough for one-ulp checks). */
double ulpsFrom (float got, double exact)
{
    if (std::isnan (exact))
        return std::isnan (got) ? 0.0 : INFINITY;
    if (std::isinf (exact) || std::abs (exact) > 3.4028234e38)
        return got == (float) exact ? 0.0 : (std::abs (got) >= 3.4028234e38f ? 0.0 : INFINITY);
    const float nearest = (float) exact;
    const double ulp = (double) std::nextafter (std::abs (nearest), INFINITY) - (double) std::abs (nearest);
    return std::abs ((double) got - exact) / ulp;
}

struct FloatFunction
{
    const char* name;
    void (*run) (float*, int) noexcept;
    float (*one) (float) noexcept;
    double (*exact) (double);
    float lowest, highest; // the range the accuracy is checked in
};

const FloatFunction floatFunctions[] = {
    { "tanh", heftwerk::dsp::tanhInPlace, maths::tanh, [] (double v) { return std::tanh (v); },
      -20.0f, 20.0f },
    { "log10", heftwerk::dsp::log10InPlace, maths::log10, [] (double v) { return std::log10 (v); },
      1.0e-30f, 3.0e38f },
    { "exp10", heftwerk::dsp::exp10InPlace, maths::exp10, [] (double v) { return std::pow (10.0, v); },
      -37.0f, 38.0f },
};
} // namespace

TEST (InstructionSets, ScalarIsAlwaysThereAndTheChoiceFallsBackToWhatThisProcessorHas)
{
    EXPECT_TRUE (heftwerk::dsp::isAvailable (InstructionSet::scalar));
    const auto widest = heftwerk::dsp::widestAvailableInstructionSet();
    EXPECT_TRUE (heftwerk::dsp::isAvailable (widest));
    for (auto s : heftwerk::dsp::allInstructionSets)
    {
        SCOPED_TRACE (heftwerk::dsp::nameOf (s));
        ScopedInstructionSet use (s);
        const auto active = heftwerk::dsp::activeInstructionSet();
        EXPECT_EQ (active, heftwerk::dsp::isAvailable (s) ? s : InstructionSet::scalar);
        if (heftwerk::dsp::isAvailable (s))
        {
            EXPECT_LE ((int) s, (int) widest);
        }
    }
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2, so a vector set is always chosen there.
    EXPECT_TRUE (heftwerk::dsp::isAvailable (InstructionSet::sse2));
    EXPECT_NE (widest, InstructionSet::scalar);
    EXPECT_FALSE (heftwerk::dsp::isAvailable (InstructionSet::advsimd));
#endif
}

TEST (InstructionSets, EverySetGivesTheOneValueFunctionsBitsOverEveryFloat)
{
    const auto inputs = denseFloats();
    for (const auto& f : floatFunctions)
    {
        std::vector<float> reference (inputs);
        for (auto& v : reference)
            v = f.one (v);
        for (auto set : availableSets())
        {
            SCOPED_TRACE (std::string (f.name) + " on " + heftwerk::dsp::nameOf (set));
            ScopedInstructionSet use (set);
            // Odd lengths and offsets, so that every lane and the padded tail
            // of each register width are used.
            std::vector<float> out (inputs);
            const int lengths[] = { 1, 3, 7, 15, 17, 33, 4093 };
            for (int start = 0, k = 0; start < (int) out.size(); ++k)
            {
                const int length = std::min (lengths[k % 7], (int) out.size() - start);
                f.run (out.data() + start, length);
                start += length;
            }
            int mismatches = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (bitsOf (out[i]) != bitsOf (reference[i]) && ! (std::isnan (out[i]) && std::isnan (reference[i])) && mismatches++ < 5)
                    ADD_FAILURE() << "input " << inputs[i] << ": " << out[i] << " instead of " << reference[i];
            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST (InstructionSets, TheResamplersBranchGivesTheSameBitsOnEverySet)
{
    // Both branch sizes the resampler uses, with lengths that leave every
    // kind of tail (whole wide blocks, blocks of eight, single outputs);
    // each output against its sum written out in the order of the taps.
    juce::Random random (3);
    for (int pairs : { 8, 24 })
    {
        std::vector<float> taps ((size_t) pairs);
        for (auto& t : taps)
            t = random.nextFloat() - 0.5f;
        for (int n : { 1, 7, 8, 9, 31, 40, 77, 512 })
        {
            std::vector<float> line ((size_t) (n + 2 * pairs - 1));
            for (auto& v : line)
                v = 2.0f * random.nextFloat() - 1.0f;
            std::vector<float> expected ((size_t) n);
            for (int m = 0; m < n; ++m)
            {
                float acc = 0.0f;
                for (int i = 0; i < pairs; ++i)
                    acc += taps[(size_t) i] * (line[(size_t) (m + i)] + line[(size_t) (m + 2 * pairs - 1 - i)]);
                expected[(size_t) m] = acc;
            }
            for (auto set : availableSets())
            {
                SCOPED_TRACE (std::string (heftwerk::dsp::nameOf (set)) + ", " + std::to_string (pairs) + " pairs, n " + std::to_string (n));
                ScopedInstructionSet use (set);
                std::vector<float> out ((size_t) n, -99.0f);
                heftwerk::dsp::symmetricFir (taps.data(), pairs, line.data(), out.data(), n);
                for (int m = 0; m < n; ++m)
                    ASSERT_EQ (bitsOf (out[(size_t) m]), bitsOf (expected[(size_t) m])) << "output " << m;
            }
        }
    }
}

TEST (InstructionSets, TheFloatLog10GivesSleefsBitsBesideItsHalfwayMargins)
{
    // maths::log10 rounds its own double estimate except within a margin of
    // halfway between two floats (heftwerk-log10-check walks every float);
    // here every 101st positive float, and the ones among them that took the
    // estimate closest to halfway, against SLEEF's run function of each set.
    std::vector<float> inputs, closest;
    for (uint32_t b = 0; b < 0x7f800000u; b += 101)
    {
        const float x = floatOf (b);
        inputs.push_back (x);
        maths::detail::Log10Estimate e;
        if (! maths::detail::log10Estimate (x, e))
            continue;
        const uint32_t below = (uint32_t) bitsOf (e.value) & 0x1fffffffu;
        const uint32_t distance = below > 0x10000000u ? below - 0x10000000u : 0x10000000u - below;
        const uint32_t margin = maths::detail::log10HalfwayMargin[e.slot];
        if (distance > margin && distance <= margin + margin / 8)
            closest.push_back (x);
    }
    EXPECT_GT (closest.size(), 1000u);
    for (auto set : availableSets())
    {
        if (set == InstructionSet::scalar)
            continue; // its run function is maths::log10 itself
        SCOPED_TRACE (heftwerk::dsp::nameOf (set));
        ScopedInstructionSet use (set);
        for (const auto* run : { &inputs, &closest })
        {
            std::vector<float> sleef (*run);
            heftwerk::dsp::log10InPlace (sleef.data(), (int) sleef.size());
            int mismatches = 0;
            for (size_t i = 0; i < run->size(); ++i)
                if (bitsOf (maths::log10 ((*run)[i])) != bitsOf (sleef[i]) && mismatches++ < 5)
                    ADD_FAILURE() << "log10 (" << (*run)[i] << "): " << maths::log10 ((*run)[i]) << " instead of " << sleef[i];
            EXPECT_EQ (mismatches, 0);
        }
    }
}

TEST (InstructionSets, TheFunctionsStayWithinOneUlpOfTheExactValue)
{
    for (const auto& f : floatFunctions)
    {
        SCOPED_TRACE (f.name);
        double worst = 0.0;
        float worstAt = 0.0f;
        for (float v : denseFloats())
        {
            if (! (v >= f.lowest && v <= f.highest))
                continue;
            const double e = ulpsFrom (f.one (v), f.exact ((double) v));
            if (e > worst)
            {
                worst = e;
                worstAt = v;
            }
        }
        // One ulp, measured against the double-precision value (which is
        // itself rounded, hence the small margin).
        EXPECT_LE (worst, 1.001) << "at " << worstAt;
    }
    // The filter designs' tangent in double precision, over the range the
    // designs use (0 ... pi/2), on every set against the one-value function.
    std::vector<double> angles;
    for (int i = 0; i < 100000; ++i)
        angles.push_back (1.5707963 * i / 100000.0);
    for (auto set : availableSets())
    {
        SCOPED_TRACE (heftwerk::dsp::nameOf (set));
        ScopedInstructionSet use (set);
        auto out = angles;
        heftwerk::dsp::tanInPlace (out.data(), (int) out.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_EQ (bitsOf (out[i]), bitsOf (maths::tan (angles[i]))) << angles[i];
            // Each of the two is within an ulp of the exact value.
            const double ref = std::tan (angles[i]);
            ASSERT_LE (std::abs (out[i] - ref), 2.0 * (std::nextafter (std::abs (ref), INFINITY) - std::abs (ref))) << angles[i];
        }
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
        const double tone = 0.6 * std::exp (-4.0 * t) * (std::sin (2 * juce::MathConstants<double>::pi * 110.0 * t) + 0.3 * std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t));
        const double burst = (i > 3000 && i < 5000) ? 0.3 * (2.0 * r.nextDouble() - 1.0) : 0.0;
        const double click = (i == 6000) ? 0.9 : 0.0;
        b.setSample (0, i, (float) (tone + burst + click));
        b.setSample (1, i, (float) (0.8 * tone - burst + click));
    }
    return b;
}

/** Sets a patch up (block -1) and moves it before each block. */
using Patch = std::function<void (Rig&, int block)>;

juce::AudioBuffer<float> render (const Patch& patch, double sampleRate, InstructionSet set, int hqIndex = 0)
{
    ScopedInstructionSet use (set);
    Rig rig (sampleRate, 2, 256);
    patch (rig, -1);
    rig.set ("hqFactor", (float) hqIndex);
    rig.prepare();
    EXPECT_EQ (rig->getActiveOversampling(), 1 << hqIndex);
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
                         rig.set ({ { "lowCutFreq", 40.0f + 160.0f * phase }, { "highCutFreq", 16000.0f - 8000.0f * phase }, { "outputHpf", 25.0f + 100.0f * phase }, { "outputLpf", 18000.0f - 6000.0f * phase } });
                     } });
    for (const auto& file : heftwerk::test::factoryPresetFiles())
    {
        std::shared_ptr<juce::XmlElement> xml (juce::XmlDocument::parse (file).release());
        list.push_back ({ file.getFileNameWithoutExtension(), [xml] (Rig& rig, int block) {
                             if (block < 0)
                                 ASSERT_TRUE (rig.applyPreset (xml.get()));
                         } });
    }
    return list;
}
} // namespace

// Every set the processor has gives the same renders, bit for bit.
TEST (InstructionSets, RendersAreTheSameBitsOnEverySet)
{
    const auto sets = availableSets();
    const auto list = patches();
    ASSERT_EQ (list.size(), 22u);
    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& patch : list)
        {
            SCOPED_TRACE (patch.name + " at " + juce::String (sampleRate));
            const auto reference = render (patch.apply, sampleRate, InstructionSet::scalar);
            bool finite = true;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    finite = finite && std::isfinite (reference.getSample (ch, i));
            EXPECT_TRUE (finite);
            for (auto set : sets)
            {
                if (set == InstructionSet::scalar)
                    continue;
                const auto out = render (patch.apply, sampleRate, set);
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_EQ (std::memcmp (out.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * frames), 0)
                        << heftwerk::dsp::nameOf (set) << ", channel " << ch;
            }
        }
}

// The same at HQ 2x and 4x, where the resampler and the oversampled stages
// run: the full patch and the presets with every flavour's filters.
TEST (InstructionSets, HqRendersAreTheSameBitsOnEverySet)
{
    const auto sets = availableSets();
    int rendered = 0;
    for (const auto& patch : patches())
    {
        if (patch.name != "full patch" && patch.name != "Warm Vox" && patch.name != "Old Radio")
            continue;
        ++rendered;
        for (int hqIndex : { 1, 2 })
        {
            SCOPED_TRACE (patch.name + " at HQ index " + juce::String (hqIndex));
            const auto reference = render (patch.apply, 48000.0, InstructionSet::scalar, hqIndex);
            for (auto set : sets)
            {
                if (set == InstructionSet::scalar)
                    continue;
                const auto out = render (patch.apply, 48000.0, set, hqIndex);
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_EQ (std::memcmp (out.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * frames), 0)
                        << heftwerk::dsp::nameOf (set) << ", channel " << ch;
            }
        }
    }
    EXPECT_EQ (rendered, 3); // the three patches by name
}
