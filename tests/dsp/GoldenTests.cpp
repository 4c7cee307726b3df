// Renders a fixed test signal through every factory preset's values and
// compares with the reference files in tests/golden. To regenerate them on
// purpose (after an intended change of sound):
//   HEFTWERK_REGENERATE_GOLDEN=1 build/tests/heftwerk-tests --gtest_filter='Golden*'
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "TestSupport.h"

using heftwerk::test::Rig;

namespace
{
const juce::File sourceDir { heftwerk::buildpaths::sourceDir };
// Only frames 2048 to 4095 are stored and compared. They hold the end of the burst and the click.
constexpr int renderFrames = 4096, storedFrames = 2048;

using heftwerk::test::factoryPresetFiles;

/** The test signal: a decaying 110 Hz tone with its octave, a noise burst and
    a click, loud enough to reach every shaper. */
juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> b (2, renderFrames);
    // The fixed seed gives the same burst in every run. Numbers are drawn only inside the burst,
    // so moving its bounds changes which draw each frame gets.
    juce::Random r (42);
    for (int i = 0; i < renderFrames; ++i)
    {
        const double t = i / 48000.0;
        const double tone = 0.6 * std::exp (-8.0 * t) * (std::sin (2 * juce::MathConstants<double>::pi * 110.0 * t) + 0.3 * std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t));
        const double burst = (i > 1500 && i < 2500) ? 0.3 * (2.0 * r.nextDouble() - 1.0) : 0.0;
        const double click = (i == 3000) ? 0.9 : 0.0;
        b.setSample (0, i, (float) (tone + burst + click));
        // The burst has opposite signs in the two channels and the tone differs in level, so the
        // signal has both mid and side content.
        b.setSample (1, i, (float) (0.8 * tone - burst + click));
    }
    return b;
}

juce::AudioBuffer<float> render (const juce::File& preset)
{
    Rig rig;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a buffer.
    EXPECT_TRUE (rig.applyPreset (juce::XmlDocument::parse (preset).get())) << preset.getFullPathName();
    rig.prepare();
    auto b = testSignal();
    rig.process (b);
    return b;
}

// The reference is found by the preset's file name, so a renamed preset needs its reference
// renamed too.
juce::File goldenFile (const juce::File& preset)
{
    return sourceDir.getChildFile ("tests/golden").getChildFile (preset.getFileNameWithoutExtension() + ".wav");
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& b)
{
    file.getParentDirectory().createDirectory();
    // JUCE opens an existing file for appending, so the old reference has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer now owns the stream and deletes it. Releasing it only after the null check keeps
    // the stream owned here if no writer was made.
    stream.release();
    juce::AudioBuffer<float> tail (2, storedFrames);
    for (int ch = 0; ch < 2; ++ch)
        tail.copyFrom (ch, 0, b, ch, renderFrames - storedFrames, storedFrames);
    writer->writeFromAudioSampleBuffer (tail, 0, storedFrames);
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    // An empty buffer has no samples, so the caller's length check reports it.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}
} // namespace

TEST (Golden, FactoryPresetRendersMatchTheReferences)
{
    const auto presets = factoryPresetFiles();
    // The exact count also stops an empty list from passing without a single comparison. Adding or
    // removing a preset means changing it.
    ASSERT_EQ (presets.size(), 21);
    // Any non-empty value switches to writing, "0" included.
    const bool regenerate = juce::SystemStats::getEnvironmentVariable ("HEFTWERK_REGENERATE_GOLDEN", {}).isNotEmpty();

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.getFileName());
        const auto out = render (preset);
        // Nothing is compared in this mode. A failed ASSERT in writeWav leaves only that function,
        // so the loop goes on to the next preset.
        if (regenerate)
        {
            writeWav (goldenFile (preset), out);
            continue;
        }
        const auto reference = readWav (goldenFile (preset));
        ASSERT_EQ (reference.getNumSamples(), storedFrames) << "missing " << goldenFile (preset).getFullPathName();
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < storedFrames; ++i)
                worst = std::max (worst, std::abs (out.getSample (ch, renderFrames - storedFrames + i) - reference.getSample (ch, i)));
        // The tolerance allows small rounding differences, and a preset that exceeds it does not
        // keep the later ones from being checked.
        EXPECT_LT (worst, 1.0e-5f);
    }
}

TEST (Golden, RendersAreRepeatable)
{
    const auto presets = factoryPresetFiles();
    ASSERT_FALSE (presets.isEmpty());
    // Each call builds its own Rig, so state kept outside it or unseeded randomness would show up
    // as a difference. Here all 4096 frames must be equal, with no tolerance.
    const auto a = render (presets[0]), b = render (presets[0]);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < renderFrames; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}
