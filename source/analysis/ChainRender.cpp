/*
 * Builds a chain, feeds it the buffer block by block and writes each block's output back over the
 * input, shifted earlier by the chain's latency. In-place work holds because a block's input is
 * copied out before its output lands.
 */
#include "analysis/ChainRender.h"

#include "dsp/SignalChain.h"

#include <memory>

namespace heftwerk::analysis
{
bool renderThroughChain (juce::AudioBuffer<float>& audio, const dsp::ChainSettings& settings, const ChainSetup& setup,
                         const std::function<bool()>& keepGoing)
{
    const juce::ScopedNoDenormals noDenormals; // as the processor runs it
    const int channels = juce::jlimit (1, 2, std::min (setup.channels, audio.getNumChannels()));
    const int block = std::max (1, setup.block);

    auto exchange = std::make_unique<dsp::CoeffExchange>();
    auto chain = std::make_unique<dsp::SignalChain> (*exchange);
    chain->setInterleavedFilters (setup.factor);
    chain->setSynchronousBuilds (true);
    chain->setDriftSeed (setup.driftSeed);
    chain->prepare (setup.sampleRate, channels, block, settings);

    // The input runs on for the chain's delay in silence and the output is
    // read that much later.
    const int length = audio.getNumSamples(), latency = chain->latency();
    juce::AudioBuffer<float> work (channels, block);
    for (int start = 0; start < length + latency; start += block)
    {
        // Blocks already written stay in the buffer, so an abandoned render leaves it half
        // processed.
        if (keepGoing && ! keepGoing())
            return false;
        const int n = std::min (block, length + latency - start);
        // With length 1000, latency 100 and block 512, the blocks take 512, 488 and 0 input
        // samples; the last runs 76 samples of silence.
        const int fromInput = juce::jlimit (0, n, length - start);
        work.clear();
        for (int ch = 0; ch < channels; ++ch)
            if (fromInput > 0)
                work.copyFrom (ch, 0, audio, ch, start, fromInput);

        float* io[2] = { work.getWritePointer (0), work.getWritePointer (channels > 1 ? 1 : 0) };
        chain->processChunk (io, channels, n, settings, setup.v3Enabled, setup.v3Amount);

        // In that example the first block skips 100 samples and writes output 0 to 411, and the
        // second continues at 412.
        const int first = std::max (0, latency - start); // output sample start + i is input start + i - latency
        if (n > first)
            for (int ch = 0; ch < channels; ++ch)
                audio.copyFrom (ch, start + first - latency, work, ch, first, n - first);
    }
    return true;
}
} // namespace heftwerk::analysis
