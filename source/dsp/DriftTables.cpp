/*
 * Synthesises the drift curves by summing sines, removing the mean and scaling the highest point
 * to 1. The first driftTables() call builds every table; later calls return the same object. Fixed
 * seeds make the curves repeatable.
 */
#include "dsp/DriftTables.h"
#include "dsp/Maths.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace heftwerk::dsp
{
namespace
{
    /** A sum of the first harmonics of the period with random amplitudes and
        phases (amplitude falling with frequency): smooth and exactly periodic. */
    void makeCurve (float* out, int length, juce::int64 seed)
    {
        juce::Random random (seed);
        constexpr int harmonics = 12;
        double amp[harmonics], phase[harmonics];
        for (int k = 0; k < harmonics; ++k)
        {
            // Harmonic k + 1 gets 0.5 to 1.5 divided by k + 1, so the twelfth stays below 0.125.
            // Drawing amplitude before phase is part of what a seed means: swapping them changes
            // the curves.
            amp[k] = (0.5 + random.nextDouble()) / (1.0 + k);
            phase[k] = random.nextDouble() * juce::MathConstants<double>::twoPi;
        }

        std::vector<double> curve ((size_t) length);
        double mean = 0.0;
        for (int i = 0; i < length; ++i)
        {
            double v = 0.0;
            for (int k = 0; k < harmonics; ++k)
                v += amp[k] * maths::sin (juce::MathConstants<double>::twoPi * (k + 1) * i / length + phase[k]);
            curve[(size_t) i] = v;
            mean += v;
        }
        mean /= length;

        double peak = 0.0;
        for (auto& v : curve)
        {
            v -= mean;
            // The signed maximum, not the magnitude, so troughs may reach below -1.
            peak = std::max (peak, v);
        }
        for (int i = 0; i < length; ++i)
            out[i] = (float) (curve[(size_t) i] / peak);

        // Mean 0 and a maximum of exactly 1 after rounding to float.
        int peakIndex = 0;
        for (int i = 1; i < length; ++i)
            if (out[i] > out[peakIndex])
                peakIndex = i;
        out[peakIndex] = 1.0f;
    }

    DriftTables build()
    {
        DriftTables t {};
        const juce::int64 seeds[DriftTables::count] = { 0x5eed0001, 0x5eed0002, 0x5eed0003, 0x5eed0004 };
        for (int n = 0; n < DriftTables::count; ++n)
            makeCurve (t.table[n], DriftTables::length, seeds[n]);
        return t;
    }
} // namespace

const DriftTables& driftTables() noexcept
{
    // The first call allocates scratch and evaluates 4 * 2048 * 12 = 98,304 sines; initialisation
    // is thread-safe.
    static const DriftTables tables = build();
    return tables;
}
} // namespace heftwerk::dsp
