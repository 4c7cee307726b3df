#pragma once

#include "analysis/LevelSweep.h"
#include "processor/PluginProcessor.h"

#include <array>
#include <vector>

namespace heftwerk::tools
{
/** A setting to measure: a preset and parameter assignments on top of it. */
struct Patch
{
    juce::String preset;
    juce::StringArray sets;
    int oversample = 1; // the off-line oversampling factor (1: as in a host)

    juce::String title() const;
};

/** What the analyser measures of a patch, all at 48 kHz. */
struct Analysis
{
    /** The level curve of the rising 1 kHz sine, with the harmonics at each
        level (analysis::readSweep, as the editor's live curve reads it). */
    std::vector<analysis::LevelPoint> levels;
    std::vector<std::pair<double, double>> transfer; // input dBFS, output dBFS (of `levels`)
    /** A steady 1 kHz sine at -12 dBFS: H1..H10 in dBFS; the THD counts H2..H9,
        as the analyser always has (H10 adds nothing it would print). */
    std::array<double, analysis::numHarmonics> harmonicsDb {};
    double thdPercent = 0.0, gainDb = 0.0;
    std::vector<std::pair<double, double>> response; // Hz, dB

    /** The spectrum of a 7 kHz sine at -6 dBFS through the patch, in dB
        relative to the fundamental, one value per FFT bin from 0 Hz to half
        the rate; `isHarmonic` marks the bins around the fundamental and its
        harmonics below half the rate; everything else above 20 Hz is alias
        or noise, summed into `aliasDbc`. */
    std::vector<float> spectrumDbc;
    std::vector<bool> isHarmonic;
    double spectrumBinHz = 0.0;
    double aliasDbc = 0.0;
};

inline constexpr double analysisRate = 48000.0;
inline constexpr double aliasProbeHz = 7000.0;
inline constexpr double aliasProbeDbfs = -6.0;

/** Runs every measurement; false with a message when the patch is unknown. */
bool analysePatch (const Patch& patch, Analysis& result, juce::String& error);

/** The level curve (Analysis::levels and transfer) of the patch. */
bool measureLevelCurve (const Patch& patch, Analysis& result, juce::String& error);

/** The single measurements, for callers that need only one. `points` sets the
    number of frequencies of the response (log-spaced 20 Hz ... 20 kHz). */
bool measureHarmonics (const Patch& patch, Analysis& result, juce::String& error);
bool measureResponse (const Patch& patch, Analysis& result, juce::String& error, int points = 41);
/** The small-signal response at the given frequencies (each below 24 kHz). */
bool measureResponseAt (const Patch& patch, Analysis& result, juce::String& error, const std::vector<double>& freqs);
bool measureAliasing (const Patch& patch, Analysis& result, juce::String& error);
} // namespace heftwerk::tools
