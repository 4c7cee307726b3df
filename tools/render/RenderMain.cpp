// heftwerk-render: plays a WAV file (or a generated test signal) through the
// processor and writes the result.
#include <juce_audio_formats/juce_audio_formats.h>

#include "processor/PluginProcessor.h"

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "heftwerk-render: " << message << std::endl;
    return 1;
}

juce::AudioBuffer<float> makeTestSignal (double sampleRate)
{
    // Two seconds: a decaying 110 Hz tone with a click every quarter second.
    const int n = (int) (2.0 * sampleRate);
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double beat = std::fmod (t, 0.25);
        const double tone = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t) * std::exp (-3.0 * beat);
        const double click = beat < 0.002 ? 0.8 * (1.0 - beat / 0.002) : 0.0;
        buffer.setSample (0, i, (float) (tone + click));
        buffer.setSample (1, i, (float) (0.9 * tone + click));
    }
    return buffer;
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.contains ("--help") || args.size() > 2 || args.isEmpty())
    {
        std::cout << "usage: heftwerk-render [input.wav] output.wav\n"
                     "Plays the input (or a generated two-second test signal) through Heftwerk\n"
                     "with its default settings and writes a 24-bit WAV file.\n";
        return args.contains ("--help") ? 0 : 2;
    }

    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (args[args.size() - 1]);
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> audio;

    if (args.size() == 2)
    {
        const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
        if (input == output)
            return fail ("the output path equals the input path");
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
        if (reader == nullptr)
            return fail ("cannot read " + input.getFullPathName());
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return fail ("only mono and stereo files are supported");
        sampleRate = reader->sampleRate;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }
    else
    {
        audio = makeTestSignal (sampleRate);
    }

    const int channels = audio.getNumChannels();
    const int blockSize = 512;
    QorHeftwerkAudioProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return fail ("the processor refused the channel layout");
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, start, n);
        processor.processBlock (view, midi);
    }
    processor.releaseResources();

    // Written next to the target first, then moved over it.
    juce::TemporaryFile temp (output);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream().release());
        if (stream == nullptr)
            return fail ("cannot write " + output.getFullPathName());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 24, {}, 0));
        if (writer == nullptr)
            return fail ("cannot create a WAV writer");
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return fail ("writing failed");
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return fail ("cannot replace " + output.getFullPathName());

    std::cout << "wrote " << output.getFullPathName() << " (" << audio.getNumSamples() << " frames, "
              << channels << " channels, " << sampleRate << " Hz)" << std::endl;
    return 0;
}
