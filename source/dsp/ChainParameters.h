/*
 * Holds the control values as plain floats, switches and choices included, with accessors that
 * turn three of them into an index or a flag.
 */
#pragma once

namespace heftwerk::dsp
{
/** The twenty raw parameter values, read once per chunk (plain values). */
struct ChainParameters
{
    float bypassOn = 0.0f, inputGain = 0.0f, outputGain = 0.0f, depthGain = 0.0f, toneTilt = 0.0f;
    float lowCutFreq = 0.0f, highCutFreq = 20001.0f, outputHpf = 0.0f, outputLpf = 20001.0f;
    float fetMix = 0.0f, tubeMix = 0.0f, tapeMix = 0.0f, ureiMix = 0.0f, sslMix = 0.0f, neveMix = 0.0f;
    float autoGainOn = 0.0f, clarityOn = 1.0f, cleanMode = 0.0f, clipMode = 1.0f, globalMix = 100.0f;

    // The cast drops the fraction: 1.9 gives 1, not 2.
    int modeIndex() const noexcept { return (int) cleanMode; }
    int clipIndex() const noexcept { return (int) clipMode; }
    bool autoGain() const noexcept { return autoGainOn > 0.5f; }
};
} // namespace heftwerk::dsp
