/*
 * Pushes a complete audio buffer through the plug-in processor block by block and writes the
 * result back into the same memory. The channel layout, the off-line flag and the oversampling
 * factor are all set before prepareToPlay, and the latency is read after it. That latency picks
 * one of two loops: with none, the processor works directly on the caller's samples; otherwise a
 * work buffer is used and the output is moved back by the delay. An empty string means success,
 * anything else is the message to show.
 */
#include "common/OfflineRender.h"

namespace heftwerk::tools
{
namespace
{
    // Asks for the same layout on input and output. Every count other than 1 becomes stereo here,
    // so the caller has to reject other counts first.
    bool configure (QorHeftwerkAudioProcessor& processor, int numChannels)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return processor.setBusesLayout (layout);
    }
} // namespace

bool isValidOversampling (int factor)
{
    return factor == 1 || factor == 2 || factor == 4 || factor == 8;
}

int oversamplingLatency (int oversample)
{
    return QorHeftwerkAudioProcessor::latencyForFactor (oversample);
}

juce::String renderOffline (QorHeftwerkAudioProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate,
                            int block, int oversample, const std::function<void (double)>& progress)
{
    const int channels = audio.getNumChannels();
    if (channels < 1 || channels > 2)
        return "only mono and stereo audio can be rendered";
    if (! isValidOversampling (oversample))
        return "--oversample must be 2, 4 or 8";
    if (block < 1)
        return "the block size must be at least 1";
    if (! configure (processor, channels))
        return "the processor refused the channel layout";

    const int length = audio.getNumSamples();
    const auto report = [&] (int done) {
        // The lower bound of 1 keeps the division defined for an empty buffer, which still enters
        // the second loop when there is latency.
        if (progress)
            progress ((double) done / std::max (1, length));
    };
    juce::MidiBuffer midi;
    processor.setNonRealtime (true);

    // --oversample sets the factor; without it the quality setting does, as
    // in a host.
    processor.setOfflineOversampling (oversample > 1 ? oversample : 0);
    processor.setRateAndBufferSizeDetails (sampleRate, block);
    processor.prepareToPlay (sampleRate, block);
    const int latency = processor.getLatencySamples();

    if (latency == 0)
    {
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            // The view points into the caller's channels, so nothing is copied. With 1000 samples
            // and a block of 512 the calls get 512 and then 488 samples.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, start, n);
            processor.processBlock (view, midi);
            if ((start / block) % 64 == 0)
                report (start);
        }
        processor.releaseResources();
        return {};
    }

    // The input runs on for `latency` samples of silence, and the output is
    // read that much later, so the print starts where the dry file does.
    const int total = length + latency;
    juce::AudioBuffer<float> work (channels, block);
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        work.clear();
        // Past the end of the input the difference turns negative and is held at 0, leaving the
        // cleared buffer as silence. With length 1000, latency 60 and block 512, the three blocks
        // take 512, 488 and 0 input samples.
        const int fromInput = juce::jlimit (0, n, length - start);
        for (int ch = 0; ch < channels; ++ch)
            if (fromInput > 0)
                work.copyFrom (ch, 0, audio, ch, start, fromInput);

        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), channels, 0, n);
        processor.processBlock (view, midi);

        // Output sample `start + i` belongs to input sample `start + i - latency`.
        for (int i = 0; i < n; ++i)
        {
            // With a latency of 60 the first 60 outputs have negative targets and are dropped. A
            // target always lies behind the input already copied to `work`, so writing in place
            // never overwrites samples still to be read.
            const int target = start + i - latency;
            if (target < 0 || target >= length)
                continue;
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample (ch, target, work.getSample (ch, i));
        }
        if ((start / block) % 64 == 0)
            report (std::min (start, length));
    }
    processor.releaseResources();
    return {};
}
} // namespace heftwerk::tools
