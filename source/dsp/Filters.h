#pragma once

#include "dsp/CoeffBundle.h"

#include <cmath>

namespace heftwerk::dsp
{
/** A second-order section with the arithmetic of juce::dsp::IIR::Filter
    (transposed direct form II), holding a reference to the coefficient set it
    was given so that sets can be handed over between threads. */
class Biquad
{
public:
    void setCoefficients (const CoeffsPtr& newCoeffs) noexcept
    {
        if (newCoeffs == nullptr || newCoeffs.get() == coeffs.get())
            return;
        coeffs = newCoeffs;
        const auto* c = coeffs->getRawCoefficients();
        b0 = c[0]; b1 = c[1]; b2 = c[2]; a1 = c[3]; a2 = c[4];
    }

    const Coeffs* currentSet() const noexcept { return coeffs.get(); }

    void reset() noexcept { s0 = s1 = 0.0f; }

    float process (float x) noexcept
    {
        const float y = b0 * x + s0;
        s0 = b1 * x - a1 * y + s1;
        s1 = b2 * x - a2 * y;
        return y;
    }

    void resetIfNotFinite() noexcept
    {
        if (! std::isfinite (s0) || ! std::isfinite (s1))
            reset();
    }

private:
    CoeffsPtr coeffs;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s0 = 0.0f, s1 = 0.0f;
};

/** The topology-preserving state-variable filter of
    juce::dsp::StateVariableTPTFilter, one channel, high- or low-pass output.
    The coefficients are only recomputed when the cutoff or resonance changes. */
class Svf
{
public:
    enum class Type { lowpass, highpass };

    void prepare (double sr, Type t, float cutoffHz, float q) noexcept
    {
        sampleRate = sr;
        type = t;
        resonance = q;
        cutoff = cutoffHz;
        update();
        reset();
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    void setCutoff (float hz) noexcept
    {
        if (hz != cutoff)
        {
            cutoff = hz;
            update();
        }
    }

    void setResonance (float q) noexcept
    {
        if (q != resonance)
        {
            resonance = q;
            update();
        }
    }

    float process (float x) noexcept
    {
        const float yHP = h * (x - s1 * (g + R2) - s2);
        const float yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const float yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return type == Type::lowpass ? yLP : yHP;
    }

    void resetIfNotFinite() noexcept
    {
        if (! std::isfinite (s1) || ! std::isfinite (s2))
            reset();
    }

private:
    void update() noexcept
    {
        g  = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h  = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    double sampleRate = 44100.0;
    Type type = Type::lowpass;
    float cutoff = 1000.0f, resonance = 0.707f;
    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};
} // namespace heftwerk::dsp
