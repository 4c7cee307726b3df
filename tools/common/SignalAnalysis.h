#pragma once

#include <vector>

namespace heftwerk::tools
{
/** The spectrum of a sine through a nonlinear stage, and how much of it is
    neither the sine nor its harmonics: aliases and noise. It depends on the
    framework's DSP module only, so the host tests measure the loaded
    plug-ins with the same code as the analyser. */
struct AliasSpectrum
{
    /** Per FFT bin from 0 Hz to half the rate, in dB relative to the
        fundamental's peak. */
    std::vector<float> spectrumDbc;
    /** The bins around the fundamental and its harmonics below half the rate. */
    std::vector<bool> isHarmonic;
    double binHz = 0.0;
    /** Everything else above 20 Hz, summed, relative to the fundamental. */
    double aliasDbc = 0.0;
};

/** A gain in dB, with -240 dB for anything at or below 1e-12 (and silence). */
double toDb (double gain);

/** The number of samples the analysis reads. */
inline constexpr int aliasWindowOrder = 14;
inline constexpr int aliasWindowSize = 1 << aliasWindowOrder;

/** Analyses aliasWindowSize samples of a steady sine of `toneHz` (through a
    Blackman-Harris window, side lobes below -92 dB). */
AliasSpectrum analyseAliases (const float* samples, double sampleRate, double toneHz);
} // namespace heftwerk::tools
