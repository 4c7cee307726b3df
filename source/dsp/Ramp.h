#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace heftwerk::dsp
{
/** A linear smoother rendered once per chunk: into a per-sample array while
    it ramps, or into a single constant when it is settled. */
class Ramp
{
public:
    void prepare (double sampleRate, double seconds, int maxChunk, float value)
    {
        smoother.reset (sampleRate, seconds);
        smoother.setCurrentAndTargetValue (value);
        values.assign ((size_t) std::max (1, maxChunk), value);
        constant = value;
        data = &constant;
        step = 0;
    }

    void setTarget (float target) noexcept { smoother.setTargetValue (target); }
    float getTarget() const noexcept { return smoother.getTargetValue(); }
    float getCurrent() const noexcept { return smoother.getCurrentValue(); }
    bool isSmoothing() const noexcept { return smoother.isSmoothing(); }

    /** Advances by n and returns the value reached. */
    float skip (int n) noexcept { return smoother.skip (n); }
    float next() noexcept { return smoother.getNextValue(); }

    /** Renders n per-sample values (or the constant when settled). */
    void render (int n) noexcept
    {
        if (smoother.isSmoothing())
        {
            jassert (n <= (int) values.size());
            for (int i = 0; i < n; ++i)
                values[(size_t) i] = smoother.getNextValue();
            data = values.data();
            step = 1;
        }
        else
        {
            constant = smoother.getCurrentValue();
            smoother.skip (n);
            data = &constant;
            step = 0;
        }
    }

    /** Value at sample i of the last rendered chunk. */
    float operator[] (int i) const noexcept { return data[i * step]; }
    bool isConstant() const noexcept { return step == 0; }
    float constantValue() const noexcept { return constant; }
    const float* array() const noexcept { return data; }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    std::vector<float> values;
    float constant = 0.0f;
    const float* data = &constant;
    int step = 0;
};
} // namespace heftwerk::dsp
