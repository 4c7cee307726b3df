/*
 * Measures how much of a processed sine is neither the tone nor its harmonics. The samples are
 * windowed and transformed, the bins near each harmonic are marked, and the remaining power is
 * compared with that of the fundamental. The same magnitudes are then scaled to the fundamental's
 * peak for display.
 */
#include "common/SignalAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace heftwerk::tools
{
double toDb (double g) { return g > 1.0e-12 ? 20.0 * std::log10 (g) : -240.0; }

AliasSpectrum analyseAliases (const float* samples, double sampleRate, double toneHz)
{
    constexpr int size = aliasWindowSize;
    // The in-place transform needs twice the window size as working space; the second half starts
    // as zeros.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    std::copy_n (samples, size, data.begin());
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::blackmanHarris, false);
    window.multiplyWithWindowingTable (data.data(), (size_t) size);
    juce::dsp::FFT fft (aliasWindowOrder);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    AliasSpectrum a;
    const int bins = size / 2 + 1;
    const double binHz = sampleRate / size;
    constexpr int lobe = 8; // bins either side that a windowed sine spreads into
    a.binHz = binHz;
    a.isHarmonic.assign ((size_t) bins, false);
    for (int k = 1; k * toneHz < sampleRate / 2.0; ++k)
    {
        // At 48000 Hz a bin is about 2.93 Hz wide, so a 1000 Hz tone is centred on bin 341.
        const int centre = (int) std::lround (k * toneHz / binHz);
        for (int i = std::max (0, centre - lobe); i <= std::min (bins - 1, centre + lobe); ++i)
            a.isHarmonic[(size_t) i] = true;
    }

    const int fundamental = (int) std::lround (toneHz / binHz);
    double fundamentalPower = 0.0, aliasPower = 0.0;
    for (int i = 0; i < bins; ++i)
    {
        const double p = (double) data[(size_t) i] * data[(size_t) i];
        if (std::abs (i - fundamental) <= lobe)
            fundamentalPower += p;
        else if (! a.isHarmonic[(size_t) i] && i * binHz >= 20.0)
            aliasPower += p;
    }
    // The tiny terms keep the logarithm finite when either sum is zero.
    a.aliasDbc = 10.0 * std::log10 ((aliasPower + 1.0e-30) / (fundamentalPower + 1.0e-30));

    // The floor prevents a division by zero for a silent input.
    double peak = 1.0e-15;
    for (int i = std::max (0, fundamental - lobe); i <= std::min (bins - 1, fundamental + lobe); ++i)
        peak = std::max (peak, (double) data[(size_t) i]);
    a.spectrumDbc.resize ((size_t) bins);
    for (int i = 0; i < bins; ++i)
        a.spectrumDbc[(size_t) i] = (float) toDb (data[(size_t) i] / peak);
    return a;
}
} // namespace heftwerk::tools
