/*
 * Measures how a patch changes test sines, by rendering them offline and reading levels from the
 * result. Each measurement fills a stereo buffer with its sines, has render replace them with the
 * output of a fresh processor, and analyses channel 0 after a settling time. Nothing carries over
 * between measurements except the Analysis they fill, so they can run alone or in any order. A
 * failed render returns false with the message in error and leaves that measurement's fields as
 * they were.
 */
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

    // Correlates the signal with a cosine and a sine at freq, which is a single bin of a Fourier
    // transform. A sine of amplitude A gives a magnitude of A * length / 2, which the last line
    // scales back to A. This is exact only over whole cycles; otherwise the edges and other
    // frequencies leak in. The start changes the phase, not the result.
    double amplitudeAt (const juce::AudioBuffer<float>& b, double freq, int start, int length)
    {
        const double w = juce::MathConstants<double>::twoPi * freq / sampleRate;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double x = b.getSample (0, start + i);
            re += x * std::cos (w * (start + i));
            im -= x * std::sin (w * (start + i));
        }
        return 2.0 * std::sqrt (re * re + im * im) / length;
    }

    // Sets samples instead of mixing, so each stretch holds one sine. The phase counts from the
    // start of the buffer, so neighbouring stretches of equal frequency join without a phase jump.
    void addSine (juce::AudioBuffer<float>& b, double freq, double amplitude, int start, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * freq * (start + i) / sampleRate));
            b.setSample (0, start + i, v);
            b.setSample (1, start + i, v);
        }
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
    // Static transfer: a slow rise of a 1 kHz sine from -48 to +12 dBFS, 40 ms
    // per dB, through one processor; each step is measured over its second half.
    {
        const int step = 1920;
        juce::AudioBuffer<float> b (2, step * 61);
        // k = 0 is -48 dBFS, k = 48 is full scale with amplitude 1, and k = 60 is +12 dBFS with
        // amplitude about 3.98.
        for (int k = 0; k <= 60; ++k)
            addSine (b, 1000.0, std::pow (10.0, (k - 48) / 20.0), k * step, step);
        if (! render (patch, b, error))
            return false;
        a.transfer.clear();
        // The last 960 samples of a step are exactly 20 cycles of 1 kHz, and the 960 before them
        // let the patch settle on the new level.
        for (int k = 0; k <= 60; ++k)
            a.transfer.push_back ({ (double) (k - 48), toDb (amplitudeAt (b, 1000.0, k * step + step - 960, 960)) });
    }
    // Stops at the first measurement that fails, so the results of the earlier ones are already in
    // a by then.
    return measureHarmonics (patch, a, error) && measureResponse (patch, a, error) && measureAliasing (patch, a, error);
}

bool measureHarmonics (const Patch& patch, Analysis& a, juce::String& error)
{
    // Harmonics of a 1 kHz sine at -12 dBFS, over the second half second.
    const int n = 48000;
    juce::AudioBuffer<float> b (2, n);
    addSine (b, 1000.0, std::pow (10.0, -12.0 / 20.0), 0, n);
    if (! render (patch, b, error))
        return false;
    double sum = 0.0, h1 = 0.0;
    for (int k = 1; k <= 9; ++k)
    {
        // 24000 samples hold 500 cycles of 1 kHz and whole cycles of every multiple, so the
        // harmonics do not leak into each other.
        const double amp = amplitudeAt (b, 1000.0 * k, n / 2, n / 2);
        a.harmonicsDb[(size_t) k - 1] = toDb (amp);
        if (k == 1)
            h1 = amp;
        else
            sum += amp * amp;
    }
    // H2 to H9 are summed as powers and related to H1: a lone H2 of 0.01 beside an H1 of 0.25 is 4
    // percent. A silent output gives 0 instead of a division by zero.
    a.thdPercent = h1 > 0.0 ? 100.0 * std::sqrt (sum) / h1 : 0.0;
    // The input is at -12 dBFS, so adding 12 turns the output level into gain: -9 dBFS out means
    // +3 dB.
    a.gainDb = toDb (h1) + 12.0;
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
