#pragma once

#include "dsp/ChainSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace heftwerk::analysis
{
/** How a private chain is set up for a measurement: the instance's rate,
    layout and quality factor, and what else the processor hands each chunk. */
struct ChainSetup
{
    double sampleRate = 48000.0;
    int channels = 2;
    int factor = 1; // the quality setting's oversampling factor (1, 2 or 4)
    int block = 512;
    bool v3Enabled = false;
    float v3Amount = 1.0f;
    juce::int64 driftSeed = 1;
};

/** Renders a buffer in place through a fresh instance of the product's
    signal chain (dsp::SignalChain, the code the processor runs), prepared
    for `setup` with `settings`, off-line: coefficients designed in place,
    the drift seeded, so that renders repeat exactly. An oversampled chain's
    delay is taken off: the output lines up with the input sample for sample.
    Allocates; never on the audio thread. `keepGoing`, when given, is asked
    between blocks; false abandons the render and returns false. */
bool renderThroughChain (juce::AudioBuffer<float>& audio, const dsp::ChainSettings& settings, const ChainSetup& setup,
                         const std::function<bool()>& keepGoing = {});
} // namespace heftwerk::analysis
