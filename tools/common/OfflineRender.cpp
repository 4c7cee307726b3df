#include "common/OfflineRender.h"

#include <juce_dsp/juce_dsp.h>

namespace heftwerk::tools
{
namespace
{
    int stagesFor (int factor)
    {
        int stages = 0;
        while ((1 << stages) < factor)
            ++stages;
        return stages;
    }

    std::unique_ptr<juce::dsp::Oversampling<float>> makeResampler (int oversample, int numChannels)
    {
        // Linear phase keeps transients where they were; the maximum-quality
        // half-band designs put the images and aliases about 90 dB down.
        auto resampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) numChannels, (size_t) stagesFor (oversample),
            juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        return resampler;
    }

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

int oversamplingLatency (int oversample, int numChannels)
{
    if (oversample <= 1)
        return 0;
    auto resampler = makeResampler (oversample, numChannels);
    return (int) std::lround (resampler->getLatencyInSamples());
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
        if (progress)
            progress ((double) done / std::max (1, length));
    };
    juce::MidiBuffer midi;
    processor.setNonRealtime (true);

    processor.setOfflineOversampling (oversample);
    if (oversample == 1)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, block);
        processor.prepareToPlay (sampleRate, block);
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, start, n);
            processor.processBlock (view, midi);
            if ((start / block) % 64 == 0)
                report (start);
        }
        processor.releaseResources();
        return {};
    }

    auto resampler = makeResampler (oversample, channels);
    resampler->initProcessing ((size_t) block);
    const int latency = (int) std::lround (resampler->getLatencyInSamples());

    processor.setRateAndBufferSizeDetails (sampleRate * oversample, block * oversample);
    processor.prepareToPlay (sampleRate * oversample, block * oversample);

    // The input runs on for `latency` samples of silence, and the output is
    // read that much later, so the print starts where the dry file does.
    const int total = length + latency;
    juce::AudioBuffer<float> in (channels, block), out (channels, block);
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        in.clear();
        const int fromInput = juce::jlimit (0, n, length - start);
        for (int ch = 0; ch < channels; ++ch)
            if (fromInput > 0)
                in.copyFrom (ch, 0, audio, ch, start, fromInput);

        juce::dsp::AudioBlock<float> inBlock (in.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
        auto up = resampler->processSamplesUp (inBlock);
        float* upChannels[2] = { up.getChannelPointer (0), up.getChannelPointer ((size_t) (channels - 1)) };
        juce::AudioBuffer<float> upView (upChannels, channels, (int) up.getNumSamples());
        processor.processBlock (upView, midi);

        juce::dsp::AudioBlock<float> outBlock (out.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
        resampler->processSamplesDown (outBlock);

        // Output sample `start + i` belongs to input sample `start + i - latency`.
        for (int i = 0; i < n; ++i)
        {
            const int target = start + i - latency;
            if (target < 0 || target >= length)
                continue;
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample (ch, target, out.getSample (ch, i));
        }
        if ((start / block) % 64 == 0)
            report (std::min (start, length));
    }
    processor.releaseResources();
    return {};
}
} // namespace heftwerk::tools
