// The pieces of the off-line oversampled render inside the chain: the
// anti-aliased curve and the interleaved filter states.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "TestSupport.h"
#include "dsp/AntiAliasedShaper.h"
#include "dsp/VectorMath.h"

using namespace heftwerk;

namespace
{
double heftCurve (double j)
{
    return std::tanh (j + 0.2 * j * j - 0.6 * j * j * j + 0.4 * j * j * j * j * j);
}

/** Power of each DFT bin of a real sequence (rectangular window). */
std::vector<double> binPowers (const std::vector<double>& x)
{
    const size_t n = x.size();
    std::vector<double> p (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * (double) (k * i % n) / (double) n;
            re += x[i] * std::cos (w);
            im -= x[i] * std::sin (w);
        }
        p[k] = re * re + im * im;
    }
    return p;
}
} // namespace

TEST (AntiAliasedShaper, TableIsTheCurvesIntegral)
{
    dsp::AntiAliasedShaper shaper;
    shaper.build (heftCurve, 8.0, 4096);
    // Reference: Simpson's rule with a far finer step, from 0.
    const auto integral = [] (double v) {
        const int steps = 200000;
        const double h = v / steps;
        double sum = heftCurve (0.0) + heftCurve (v);
        for (int i = 1; i < steps; ++i)
            sum += (i % 2 == 1 ? 4.0 : 2.0) * heftCurve (i * h);
        return sum * h / 3.0;
    };
    for (double v : { -7.9, -3.3, -1.01, -0.37, 0.0, 0.002, 0.5, 1.3333, 2.7, 6.99 })
        EXPECT_NEAR (shaper.antiderivative (v), integral (v), 1.0e-10) << v;
    // Beyond the table the curve counts as flat at its end value.
    EXPECT_NEAR (shaper.antiderivative (9.0), integral (8.0) + heftCurve (8.0), 1.0e-10);
}

TEST (AntiAliasedShaper, HeldInputsGiveTheCurveAndSmallSignalsPassFlat)
{
    dsp::AntiAliasedShaper shaper;
    shaper.build (heftCurve, 8.0, 4096);
    for (double v : { -2.0, -0.3, 0.0, 0.25, 1.7 })
    {
        dsp::AntiAliasedShaper::State s;
        double y = 0.0;
        for (int i = 0; i < 4; ++i)
            y = shaper.process (s, v);
        EXPECT_NEAR (y, heftCurve (v), 1.0e-9) << v;
    }

    // A slow ramp takes the table's path (steps from 1e-5 up): the output is
    // the curve half a sample back, so the table's rounding, which the
    // difference quotient divides by the step, stays far below 1e-4.
    for (double step : { 1.0e-5, 1.0e-4, 1.0e-3 })
    {
        dsp::AntiAliasedShaper::State s;
        double worst = 0.0;
        for (double v = -2.0; v < 2.0; v += step)
        {
            const double y = shaper.process (s, v);
            if (v > -1.9)
                worst = std::max (worst, std::abs (y - heftCurve (v - 0.48 * step)));
        }
        EXPECT_LT (worst, 1.0e-4) << "steps of " << step;
    }

    // Where the curve is a straight line (a gain of 2 below 0.1), the shaper
    // is flat within 0.02 dB up to 1/12 of the rate.
    dsp::AntiAliasedShaper line;
    line.build ([] (double v) { return 2.0 * v; },
                1.0, 1024);
    for (double cycle : { 96.0, 24.0, 12.0 })
    {
        dsp::AntiAliasedShaper::State s;
        const int n = (int) cycle * 40;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n + 200; ++i)
        {
            const double w = juce::MathConstants<double>::twoPi * i / cycle;
            const double y = line.process (s, 0.05 * std::sin (w));
            if (i >= 200)
            {
                re += y * std::cos (w);
                im += y * std::sin (w);
            }
        }
        const double gain = 2.0 * std::sqrt (re * re + im * im) / n / (2.0 * 0.05);
        EXPECT_NEAR (20.0 * std::log10 (gain), 0.0, 0.02) << "1/" << cycle << " of the rate";
    }
}

TEST (AntiAliasedShaper, ARunGivesEverySampleTheBitsOfTheOneSampleCurveOnEveryInstructionSet)
{
    dsp::AntiAliasedShaper shaper;
    shaper.build (heftCurve, 8.0, 4096);
    // Inputs that take every path a sample can take (the table, a held
    // input, a line too short for the quotient, beyond the table, not
    // finite, the first sample), fed in runs of uneven lengths so that runs
    // start and end on each of them and every register's tail is used.
    const auto noise = [] (int i) {
        return 0.7 * std::sin (0.37 * i + 1.0) * std::cos (0.022 * i);
    };
    using Input = double (*) (int);
    struct Case
    {
        const char* name;
        Input input;
    };
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "in the table", [] (int i) { return 7.0 * std::sin (0.37 * i); } },
        { "held now and then", [] (int i) { return i % 50 < 20 ? 1.25 : 0.01 * i; } },
        { "short lines", [] (int i) { return 0.5 + 3.0e-7 * i; } },
        { "beyond the table", [] (int i) { return 9.0 * std::sin (0.05 * i); } },
        { "not finite now and then", [] (int i) {
             return i % 97 == 5 ? nan : (i % 61 == 7 ? std::numeric_limits<double>::infinity() : 4.0 * std::sin (0.2 * i));
         } },
        { "silent", [] (int) { return 0.0; } },
    };
    const auto bits = [] (double v) {
        std::uint64_t b;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    };
    const int lengths[] = { 1, 2, 3, 7, 8, 9, 16, 17, 31, 64, 5, 127 };
    const auto before = dsp::activeInstructionSet();
    for (auto set : dsp::allInstructionSets)
    {
        if (! dsp::isAvailable (set))
            continue;
        dsp::useInstructionSet (set);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " on " + dsp::nameOf (set));
            std::vector<double> v (4000);
            for (int i = 0; i < (int) v.size(); ++i)
                v[(size_t) i] = c.input (i) + (i >= 2000 ? 0.1 * noise (i) : 0.0); // more of the table's cells
            dsp::AntiAliasedShaper::State one, run;
            std::vector<double> expected (v.size()), got (v.size()), work (6 * 128);
            for (size_t i = 0; i < v.size(); ++i)
                expected[i] = shaper.process (one, v[i]);
            for (int at = 0, k = 0; at < (int) v.size(); ++k)
            {
                const int n = std::min (lengths[k % 12], (int) v.size() - at);
                shaper.processRun (run, v.data() + at, got.data() + at, n, work.data());
                at += n;
            }
            int differing = 0;
            for (size_t i = 0; i < v.size(); ++i)
                differing += bits (got[i]) != bits (expected[i]);
            EXPECT_EQ (differing, 0);
            EXPECT_EQ (bits (run.g), bits (one.g));
            EXPECT_EQ (bits (run.lastHalf), bits (one.lastHalf));
            EXPECT_EQ (bits (run.lastMean), bits (one.lastMean));
        }
    }
    dsp::useInstructionSet (before);
}

TEST (AntiAliasedShaper, DampsWhatFoldsBackFromAboveTheRate)
{
    // The HEFT curve driven hard by a sine at 0.036 of the rate (7 kHz at 192 kHz): the
    // harmonics up to the 13th lie below half the rate; everything else in
    // the spectrum has folded back. What counts is what lands below 1/8 of
    // the rate, the band a 4x render keeps (harmonics folding back to just
    // below half the rate are the down-sampler's job). The bin-exact tone
    // makes every component land on a bin of its own.
    const auto hard = heftCurve;
    dsp::AntiAliasedShaper shaper;
    shaper.build (hard, 8.0, 4096);
    const int n = 4096, k0 = 149, settle = 64;
    std::vector<double> plain (n), shaped (n);
    dsp::AntiAliasedShaper::State s;
    for (int i = -settle; i < n; ++i)
    {
        const double v = 3.3 * std::sin (juce::MathConstants<double>::twoPi * k0 * i / n);
        const double y = shaper.process (s, v);
        if (i >= 0)
        {
            plain[(size_t) i] = hard (v);
            shaped[(size_t) i] = y;
        }
    }
    const auto foldedDbc = [&] (const std::vector<double>& x) {
        const auto p = binPowers (x);
        double folded = 0.0;
        for (size_t k = 1; k < p.size() / 4; ++k)
            if (k % k0 != 0)
                folded += p[k];
        return 10.0 * std::log10 (folded / p[(size_t) k0]);
    };
    const double before = foldedDbc (plain), after = foldedDbc (shaped);
    EXPECT_GT (before, -70.0); // the plain curve does fold back
    EXPECT_LT (after, before - 20.0) << before << " dBc without, " << after << " dBc with";
}

TEST (InterleavedFilters, ChunksOfAnyLengthKeepEachPhaseOnItsOwnState)
{
    // At 4x with interleaved filters each filter keeps four states, one per
    // sample phase, and the resampler and the dry delay keep theirs across
    // chunks: host chunks of any length give the output of whole ones.
    // (TAPE's drift steps once per chunk, but by far less than the tolerance.)
    struct Case
    {
        const char* name;
        int channels;
        bool v3;
        std::initializer_list<std::pair<const char*, float>> values;
    };
    const Case cases[] = {
        { "filters, tone, depth and the filtered flavours", 2, false, { { "lowCutFreq", 80.0f }, { "highCutFreq", 6000.0f }, { "outputHpf", 30.0f }, { "outputLpf", 12000.0f }, { "toneTilt", 4.0f }, { "depthGain", 3.0f }, { "tubeMix", 30.0f }, { "sslMix", 30.0f }, { "neveMix", 50.0f }, { "ureiMix", 40.0f }, { "autoGainOn", 0.0f }, { "clipMode", 0.0f } } },
        { "the same in mono", 1, false, { { "lowCutFreq", 80.0f }, { "highCutFreq", 6000.0f }, { "toneTilt", -4.0f }, { "depthGain", 3.0f }, { "tubeMix", 30.0f }, { "neveMix", 50.0f }, { "autoGainOn", 0.0f }, { "clipMode", 0.0f } } },
        { "CLEAN's FET with its DC block", 2, false, { { "cleanMode", 2.0f }, { "fetMix", 80.0f }, { "autoGainOn", 0.0f }, { "clipMode", 0.0f } } },
        { "TAPE in HEFTIER through its split loop, with the V3 stage", 2, true, { { "tapeMix", 100.0f }, { "cleanMode", 1.0f }, { "autoGainOn", 0.0f }, { "clipMode", 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = test::sine (3000.0, 0.5f, 48000.0, 5000, c.channels);
        juce::AudioBuffer<float> out[2];
        const int chunks[2] = { 512, 83 }; // host samples
        for (int k = 0; k < 2; ++k)
        {
            test::Rig rig (48000.0, c.channels, 512);
            rig.set (c.values);
            rig->setOfflineOversampling (4);
            rig.prepare();
            auto& chain = ProcessorTestAccess::getSignalChain (*rig);
            ASSERT_EQ (chain.interleavedFilters(), 4);
            ASSERT_GE (chain.getMaxChunkSize(), 512);
            const auto settings = ProcessorTestAccess::readSettings (*rig);
            out[k] = input;
            for (int start = 0; start < input.getNumSamples(); start += chunks[k])
            {
                const int n = std::min (chunks[k], input.getNumSamples() - start);
                float* channels[2] = { out[k].getWritePointer (0, start), out[k].getWritePointer (c.channels - 1, start) };
                chain.processChunk (channels, c.channels, n, settings, c.v3, 1.0f);
            }
        }
        float worst = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out[0].getSample (ch, i) - out[1].getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-5f);
    }
}
