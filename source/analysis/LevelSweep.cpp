/*
 * Writes a sine that climbs in level steps and reads back, for each step, the harmonics in the
 * rendered output. Writer and reader must be given the same SweepLayout, since the step positions
 * alone tell which level a stretch of samples belongs to. The reader also needs the render lined
 * up with the input, or its windows would reach into a neighbouring step.
 */
#include "analysis/LevelSweep.h"

#include <cmath>

namespace heftwerk::analysis
{
// A not-a-number fails the comparison too and reads -240.
double gainToDb (double g) noexcept { return g > 1.0e-12 ? 20.0 * std::log10 (g) : -240.0; }

SweepLayout SweepLayout::at (double sampleRate) noexcept
{
    SweepLayout l;
    l.sampleRate = sampleRate;
    // At least 2, so that half a step, the window's upper limit below, is never under 1. At 11025
    // Hz a step is 441 samples and the window, 221 by rounding, is held to 220.
    l.stepSamples = std::max (2, (int) std::lround (0.04 * sampleRate));
    // Twenty whole cycles of the tone, so that each harmonic falls on a bin.
    l.windowSamples = juce::jlimit (1, l.stepSamples / 2, (int) std::lround (20.0 * sampleRate / sweepToneHz));
    return l;
}

void writeSine (juce::AudioBuffer<float>& b, double sampleRate, double freq, double amplitude, int start, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * freq * (start + i) / sampleRate));
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.setSample (ch, start + i, v);
    }
}

void writeSweep (juce::AudioBuffer<float>& b, const SweepLayout& layout)
{
    b.setSize (std::max (1, b.getNumChannels()), layout.totalSamples(), false, false, true);
    // Step 0 has amplitude 0.004, step 48 has 1.0 and step 60 about 3.98, beyond full scale. The
    // phase runs on across steps, so only the level jumps.
    for (int k = 0; k < sweepLevels; ++k)
        writeSine (b, layout.sampleRate, sweepToneHz, std::pow (10.0, SweepLayout::levelDb (k) / 20.0), k * layout.stepSamples,
                   layout.stepSamples);
}

std::array<double, numHarmonics> harmonicAmplitudes (const float* samples, int start, int length, double sampleRate,
                                                     double fundamentalHz, int wanted) noexcept
{
    // The fundamental's phasor e^(-iwn) exactly at each sample, and the
    // harmonics' as its powers (a few ulps from their own cosines).
    const double w = juce::MathConstants<double>::twoPi * fundamentalHz / sampleRate;
    int count = 0;
    // At 16 kHz the count stops at 7, because the eighth harmonic of 1 kHz falls exactly on half
    // the rate.
    while (count < std::min (wanted, numHarmonics) && (count + 1) * fundamentalHz < 0.5 * sampleRate)
        ++count;
    std::array<double, numHarmonics> re {}, im {};
    for (int i = 0; i < length; ++i)
    {
        const double x = samples[start + i];
        const double c = std::cos (w * (start + i)), s = -std::sin (w * (start + i));
        double zr = c, zi = s;
        for (int k = 0; k < count; ++k)
        {
            re[(size_t) k] += x * zr;
            im[(size_t) k] += x * zi;
            // Kept aside because the imaginary part still needs the old real part.
            const double nr = zr * c - zi * s;
            zi = zr * s + zi * c;
            zr = nr;
        }
    }
    std::array<double, numHarmonics> amplitudes {};
    // A sine of amplitude A sums to A * length / 2 over whole cycles, hence the factor 2 / length;
    // the length must be positive.
    for (int k = 0; k < count; ++k)
        amplitudes[(size_t) k] = 2.0 * std::sqrt (re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k]) / length;
    return amplitudes;
}

double thdPercent (const std::array<double, numHarmonics>& a, int highest) noexcept
{
    double sum = 0.0;
    for (int k = 2; k <= std::min (highest, numHarmonics); ++k)
        sum += a[(size_t) k - 1] * a[(size_t) k - 1];
    // Amplitudes 1, 0.03 and 0.04 give 5 percent; a silent fundamental gives 0 instead of a
    // division by zero.
    return a[0] > 0.0 ? 100.0 * std::sqrt (sum) / a[0] : 0.0;
}

std::vector<LevelPoint> readSweep (const juce::AudioBuffer<float>& rendered, const SweepLayout& layout)
{
    std::vector<LevelPoint> curve;
    // A render that is too short gives an empty curve, which pointNearest() does not accept.
    if (rendered.getNumChannels() < 1 || rendered.getNumSamples() < layout.totalSamples())
        return curve;
    curve.reserve ((size_t) sweepLevels);
    for (int k = 0; k < sweepLevels; ++k)
    {
        const auto a = harmonicAmplitudes (rendered.getReadPointer (0), layout.windowStart (k), layout.windowSamples,
                                           layout.sampleRate, sweepToneHz);
        LevelPoint p;
        p.inputDb = SweepLayout::levelDb (k);
        for (size_t h = 0; h < a.size(); ++h)
            p.harmonicDb[h] = gainToDb (a[h]);
        p.outputDb = p.harmonicDb[0];
        p.thdPercent = thdPercent (a);
        curve.push_back (p);
    }
    return curve;
}

const LevelPoint& pointNearest (const std::vector<LevelPoint>& curve, double inputDb) noexcept
{
    jassert (! curve.empty());
    // Silence given as minus infinity dB lands on the lowest step, as does a not-a-number.
    const double level = std::isfinite (inputDb) ? inputDb : (double) sweepLowestDb;
    // Steps are 1 dB apart, so the offset from the lowest level is the index: -5.6 dB gives 42.4,
    // hence point 42 at -6 dB.
    const int k = juce::jlimit (0, (int) curve.size() - 1, (int) std::lround (level - sweepLowestDb));
    return curve[(size_t) k];
}
} // namespace heftwerk::analysis
