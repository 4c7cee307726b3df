#pragma once

#include "dsp/CoeffBundle.h"

#include <cmath>

namespace heftwerk::dsp
{
/** A second-order section with the arithmetic of juce::dsp::IIR::Filter
    (transposed direct form II). It keeps its own copy of the coefficients. */
class Biquad
{
public:
    void setCoefficients (const BiquadCoeffs& c) noexcept
    {
        b0 = c.b0; b1 = c.b1; b2 = c.b2; a1 = c.a1; a2 = c.a2;
    }

    BiquadCoeffs coefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }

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
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s0 = 0.0f, s1 = 0.0f;
};

/** Coefficients of the topology-preserving state-variable filter of
    juce::dsp::StateVariableTPTFilter (same arithmetic), computed from a
    cutoff and a resonance. One set serves every channel. */
struct SvfCoeffs
{
    float g = 0.0f, h = 0.0f, R2 = 0.0f;

    static SvfCoeffs make (double sampleRate, float cutoff, float resonance) noexcept
    {
        SvfCoeffs c;
        c.g  = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
        c.R2 = static_cast<float> (1.0 / resonance);
        c.h  = static_cast<float> (1.0 / (1.0 + c.R2 * c.g + c.g * c.g));
        return c;
    }
};

/** The state of one channel of a state-variable filter. */
struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;

    void reset() noexcept { s1 = s2 = 0.0f; }

    float highPass (float x, const SvfCoeffs& c) noexcept
    {
        const float yHP = c.h * (x - s1 * (c.g + c.R2) - s2);
        advance (yHP, c);
        return yHP;
    }

    float lowPass (float x, const SvfCoeffs& c) noexcept
    {
        const float yHP = c.h * (x - s1 * (c.g + c.R2) - s2);
        return advance (yHP, c);
    }

    void resetIfNotFinite() noexcept
    {
        if (! std::isfinite (s1) || ! std::isfinite (s2))
            reset();
    }

private:
    float advance (float yHP, const SvfCoeffs& c) noexcept
    {
        const float yBP = yHP * c.g + s1;
        s1 = yHP * c.g + yBP;
        const float yLP = yBP * c.g + s2;
        s2 = yBP * c.g + yLP;
        return yLP;
    }
};
} // namespace heftwerk::dsp
