#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** How the chain is measured with sines: the level curve of a 1 kHz sine that
    rises from -48 to +12 dBFS and the harmonics it makes at each level, and
    the harmonics of a steady sine. One piece of code for the analyser's
    pictures (tools/analyse) and the editor's live curve (CurveAnalyser): the
    signals it writes and what it reads from the rendered output. Who renders
    the signal (the processor off-line, or a private chain) is the caller's
    business. */
namespace heftwerk::analysis
{
/** A gain in dB, with -240 dB for anything at or below 1e-12 (and silence). */
double gainToDb (double gain) noexcept;

inline constexpr double sweepToneHz = 1000.0;
inline constexpr int sweepLowestDb = -48, sweepHighestDb = 12;
inline constexpr int sweepLevels = sweepHighestDb - sweepLowestDb + 1;
/** The fundamental and harmonics 2 to 10. */
inline constexpr int numHarmonics = 10;

/** The rising sine, in steps of 1 dB held for 40 ms each; each step is
    measured over its last 20 cycles (20 ms), once it has settled. */
struct SweepLayout
{
    double sampleRate = 48000.0;
    int stepSamples = 1920;
    int windowSamples = 960;

    static SweepLayout at (double sampleRate) noexcept;
    int totalSamples() const noexcept { return stepSamples * sweepLevels; }
    int windowStart (int level) const noexcept { return level * stepSamples + stepSamples - windowSamples; }
    static int levelDb (int level) noexcept { return sweepLowestDb + level; }
};

/** Writes a sine of `frequency` and `amplitude` into every channel of
    [start, start + n), its phase counted from sample 0 of the buffer. */
void writeSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, double amplitude, int start, int n);

/** Sizes the buffer to the sweep (keeping its channel count, at least one)
    and writes the rising sine into it. */
void writeSweep (juce::AudioBuffer<float>& buffer, const SweepLayout& layout);

/** Amplitudes of the fundamental and its harmonics up to `count` over
    [start, start + length) of a run, by the DFT at each one's frequency, its
    phase counted from sample 0 of the run; the others, and a harmonic at or
    above half the rate, read 0. Over whole cycles of the fundamental the
    harmonics fall on exact bins. */
std::array<double, numHarmonics> harmonicAmplitudes (const float* samples, int start, int length, double sampleRate,
                                                     double fundamentalHz, int count = numHarmonics) noexcept;

/** Total harmonic distortion in percent: harmonics 2 to `highest` against the fundamental. */
double thdPercent (const std::array<double, numHarmonics>& amplitudes, int highest = numHarmonics) noexcept;

/** One level of the curve. */
struct LevelPoint
{
    double inputDb = 0.0;                            // dBFS of the input sine's peak
    double outputDb = 0.0;                           // dBFS of the fundamental that comes out
    std::array<double, numHarmonics> harmonicDb {}; // H1 (= outputDb) .. H10, dBFS
    double thdPercent = 0.0;                         // H2..H10

    /** A harmonic (1..10) relative to the fundamental. */
    double dbc (int harmonic) const noexcept { return harmonicDb[(size_t) harmonic - 1] - outputDb; }
};

/** Reads the curve out of channel 0 of the rendered sweep. */
std::vector<LevelPoint> readSweep (const juce::AudioBuffer<float>& rendered, const SweepLayout& layout);

/** The point of the curve for an input level: the nearest step, the ends for
    levels outside the range. */
const LevelPoint& pointNearest (const std::vector<LevelPoint>& curve, double inputDb) noexcept;
} // namespace heftwerk::analysis
