#pragma once

#include "processor/PluginProcessor.h"

#include <functional>

namespace heftwerk::tools
{
/** The oversampling factors the off-line tools offer. */
bool isValidOversampling (int factor);

/** Renders a whole buffer in place through a processor whose parameters are
    already set, off-line (coefficients designed in place, repeatable).

    With `oversample` 1 the processor runs as in a host, at the factor its
    quality setting (hqFactor) names. With 2, 4 or 8 it runs at that multiple
    whatever the setting says, between JUCE's linear-phase half-band FIR up-
    and down-samplers (maximum quality: about -90 dB in the stop bands, flat
    to 20 kHz at 44.1 kHz and above). Either way the resamplers' delay is
    compensated, so the output lines up with the input sample for sample and
    keeps its length. `progress` (optional) gets the fraction done. */
juce::String renderOffline (QorHeftwerkAudioProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate,
                            int block, int oversample, const std::function<void (double)>& progress = {});

/** The delay of the resampling pair for a factor, in samples at the base rate. */
int oversamplingLatency (int oversample);
} // namespace heftwerk::tools
