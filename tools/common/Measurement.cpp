#include "common/Measurement.h"

#include "common/OfflineRender.h"
#include "common/SignalAnalysis.h"
#include "common/ToolSupport.h"

namespace heftwerk::tools
{
namespace
{
    constexpr double sampleRate = analysisRate;
    constexpr int block = 512;

    /** A processor for a patch; the render designs its coefficients in place
        and seeds the drift, so measurements repeat exactly. */
    std::unique_ptr<QorHeftwerkAudioProcessor> makeProcessor (const Patch& patch, juce::String& error)
    {
        // The preset goes first and the assignments follow in order, so they change the preset's
        // values rather than being overwritten by them. The first one that fails ends the setup
        // with a null processor and its message.
        auto p = std::make_unique<QorHeftwerkAudioProcessor>();
        if (patch.preset.isNotEmpty())
            if (error = applyPreset (*p, patch.preset); error.isNotEmpty())
                return {};
        for (auto& a : patch.sets)
            if (error = applyAssignment (*p, a); error.isNotEmpty())
                return {};
        p->setDriftSeed (1);
        return p;
    }

    /** Renders the whole buffer through a fresh processor for the patch. */
    bool render (const Patch& patch, juce::AudioBuffer<float>& b, juce::String& error)
    {
        auto p = makeProcessor (patch, error);
        if (p == nullptr)
            return false;
        // The buffer is input and output at once: afterwards the test signal is gone, so callers
        // compare with the level they know they put in.
        error = renderOffline (*p, b, sampleRate, block, patch.oversample);
        return error.isEmpty();
    }

    double amplitudeAt (const juce::AudioBuffer<float>& b, double freq, int start, int length)
    {
        return analysis::harmonicAmplitudes (b.getReadPointer (0), start, length, sampleRate, freq, 1)[0];
    }

    void addSine (juce::AudioBuffer<float>& b, double freq, double amplitude, int start, int n)
    {
        analysis::writeSine (b, sampleRate, freq, amplitude, start, n);
    }
} // namespace

// Without a preset, with sets A and B and a factor of 4, this gives "Default settings (A, B), 4x
// oversampled".
juce::String Patch::title() const
{
    juce::String t = preset.isNotEmpty() ? preset : juce::String ("Default settings");
    if (! sets.isEmpty())
        t << " (" << sets.joinIntoString (", ") << ")";
    if (oversample > 1)
        t << ", " << oversample << "x oversampled";
    return t;
}

bool analysePatch (const Patch& patch, Analysis& a, juce::String& error)
{
    return measureLevelCurve (patch, a, error) && measureHarmonics (patch, a, error) && measureResponse (patch, a, error)
           && measureAliasing (patch, a, error);
}

bool measureLevelCurve (const Patch& patch, Analysis& a, juce::String& error)
{
    // Static transfer: a slow rise of a 1 kHz sine from -48 to +12 dBFS, 40 ms
    // per dB, through one processor; each step is measured over its second half.
    const auto layout = analysis::SweepLayout::at (sampleRate);
    juce::AudioBuffer<float> b (2, layout.totalSamples());
    analysis::writeSweep (b, layout);
    if (! render (patch, b, error))
        return false;
    a.levels = analysis::readSweep (b, layout);
    a.transfer.clear();
    for (auto& p : a.levels)
        a.transfer.push_back ({ p.inputDb, p.outputDb });
    return true;
}

bool measureHarmonics (const Patch& patch, Analysis& a, juce::String& error)
{
    // Harmonics of a 1 kHz sine at -12 dBFS, over the second half second.
    const int n = 48000;
    juce::AudioBuffer<float> b (2, n);
    addSine (b, 1000.0, std::pow (10.0, -12.0 / 20.0), 0, n);
    if (! render (patch, b, error))
        return false;
    const auto amplitudes = analysis::harmonicAmplitudes (b.getReadPointer (0), n / 2, n / 2, sampleRate, 1000.0);
    for (size_t k = 0; k < amplitudes.size(); ++k)
        a.harmonicsDb[k] = toDb (amplitudes[k]);
    a.thdPercent = analysis::thdPercent (amplitudes, 9);
    a.gainDb = toDb (amplitudes[0]) + 12.0;
    return true;
}

bool measureResponse (const Patch& patch, Analysis& a, juce::String& error, int points)
{
    // Small-signal response at -40 dBFS: one sine after the other through one
    // processor, each measured over whole cycles at the end of its 200 ms.
    points = std::max (2, points);
    std::vector<double> freqs;
    for (int k = 0; k < points; ++k)
        freqs.push_back (20.0 * std::pow (1000.0, (double) k / (points - 1)));
    return measureResponseAt (patch, a, error, freqs);
}

bool measureResponseAt (const Patch& patch, Analysis& a, juce::String& error, const std::vector<double>& freqs)
{
    const int n = 9600;
    const int points = (int) freqs.size();
    juce::AudioBuffer<float> b (2, n * points);
    for (int k = 0; k < points; ++k)
        addSine (b, freqs[(size_t) k], 0.01, k * n, n);
    if (! render (patch, b, error))
        return false;
    a.response.clear();
    for (int k = 0; k < points; ++k)
    {
        const double f = freqs[(size_t) k];
        // Takes the whole cycles that fit in 4800 samples, half a slot: 25 Hz has 2.5 there, so 2
        // are used and length is 3840. The minimum of one cycle lets lower frequencies exceed
        // 4800, and the window stays inside its slot of 9600 from 5 Hz up.
        const int cycles = std::max (1, (int) std::floor (4800 * f / sampleRate));
        const int length = (int) std::round (cycles * sampleRate / f);
        // The window ends where the slot ends, as far from the change of frequency as possible.
        // Dividing by the input amplitude 0.01 makes 0 dB unity gain.
        a.response.push_back ({ f, toDb (amplitudeAt (b, f, (k + 1) * n - length, length) / 0.01) });
    }
    return true;
}

bool measureAliasing (const Patch& patch, Analysis& a, juce::String& error)
{
    // Half a second to settle, then the analysis window.
    constexpr int size = aliasWindowSize, settle = 24000;
    juce::AudioBuffer<float> b (2, settle + size);
    addSine (b, aliasProbeHz, std::pow (10.0, aliasProbeDbfs / 20.0), 0, settle + size);
    if (! render (patch, b, error))
        return false;

    // The pointer carries no length, so the buffer must hold aliasWindowSize samples after the
    // settling part.
    auto spectrum = analyseAliases (b.getReadPointer (0, settle), sampleRate, aliasProbeHz);
    a.spectrumDbc = std::move (spectrum.spectrumDbc);
    a.isHarmonic = std::move (spectrum.isHarmonic);
    a.spectrumBinHz = spectrum.binHz;
    a.aliasDbc = spectrum.aliasDbc;
    return true;
}
} // namespace heftwerk::tools
