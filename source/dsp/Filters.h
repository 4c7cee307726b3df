#pragma once

#include "dsp/CoeffBundle.h"
#include "dsp/Maths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace heftwerk::dsp
{
/** Most interleaved filter states a stage keeps: a chain running at N times
    the rate its filters are designed for runs N states of each filter, one
    per sample phase, which gives H(z^N), the design's own response up to half
    the design rate (see SignalChain::setInterleavedFilters). */
constexpr int maxFilterPhases = 8;

/** A stage's filter states, one set per sample phase of an interleaved run:
    phase 0 in place (the only one in a host), the others on the heap. The
    stage runs on live(), the set select() chose. */
template <typename States>
struct PhaseStates
{
    States first {};
    std::vector<States> others;
    int bank = 0;

    /** Every phase starts as `initial`; allocates. */
    void prepare (const States& initial, int phases)
    {
        first = initial;
        others.assign ((size_t) std::max (0, phases - 1), initial);
        bank = 0;
    }

    void select (int phase) noexcept { bank = phase; }
    States& live() noexcept { return bank == 0 ? first : others[(size_t) bank - 1]; }
    const States& live() const noexcept { return bank == 0 ? first : others[(size_t) bank - 1]; }

    template <typename Fn>
    void forEach (Fn&& fn) noexcept
    {
        fn (first);
        for (auto& s : others)
            fn (s);
    }
};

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
    friend struct BiquadPair;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s0 = 0.0f, s1 = 0.0f;
};

/** Four float lanes (the two channels of a stereo loop use the first two). */
typedef float FloatLanes __attribute__ ((vector_size (16)));
typedef std::int32_t IntLanes __attribute__ ((vector_size (16)));

inline FloatLanes selectLanes (IntLanes mask, FloatLanes a, FloatLanes b) noexcept
{
    return (FloatLanes) ((mask & (IntLanes) a) | (~mask & (IntLanes) b));
}

/** The left and right channel's sections side by side: each lane does
    Biquad::process's arithmetic in its order, so both channels come out as
    they would one at a time. Takes the sections' state on construction and
    gives it back with storeTo(). */
struct BiquadPair
{
    FloatLanes b0, b1, b2, a1, a2, s0, s1;

    BiquadPair (const Biquad& l, const Biquad& r) noexcept
        : b0 { l.b0, r.b0, 0.0f, 0.0f }, b1 { l.b1, r.b1, 0.0f, 0.0f }, b2 { l.b2, r.b2, 0.0f, 0.0f },
          a1 { l.a1, r.a1, 0.0f, 0.0f }, a2 { l.a2, r.a2, 0.0f, 0.0f },
          s0 { l.s0, r.s0, 0.0f, 0.0f }, s1 { l.s1, r.s1, 0.0f, 0.0f }
    {
    }

    void storeTo (Biquad& l, Biquad& r) const noexcept
    {
        l.s0 = s0[0]; l.s1 = s1[0];
        r.s0 = s0[1]; r.s1 = s1[1];
    }

    FloatLanes process (FloatLanes x) noexcept
    {
        const FloatLanes y = b0 * x + s0;
        s0 = b1 * x - a1 * y + s1;
        s1 = b2 * x - a2 * y;
        return y;
    }
};

/** outL/outR[i] = the left and right section's output for inL/inR[i], the
    two channels side by side (the outputs may be the inputs). */
inline void processPair (Biquad& left, Biquad& right, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    BiquadPair pair (left, right);
    for (int i = 0; i < n; ++i)
    {
        const FloatLanes y = pair.process (FloatLanes { inL[i], inR[i], 0.0f, 0.0f });
        outL[i] = y[0];
        outR[i] = y[1];
    }
    pair.storeTo (left, right);
}

/** Coefficients of the topology-preserving state-variable filter of
    juce::dsp::StateVariableTPTFilter (same arithmetic), computed from a
    cutoff and a resonance. One set serves every channel. */
struct SvfCoeffs
{
    float g = 0.0f, h = 0.0f, R2 = 0.0f;

    static SvfCoeffs make (double sampleRate, float cutoff, float resonance) noexcept
    {
        SvfCoeffs c;
        c.g  = static_cast<float> (maths::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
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
/** The state-variable filter of both channels side by side, one
    coefficient set for the two, each lane doing SvfState's arithmetic in its
    order. Takes the channels' state on construction; storeTo() gives it back. */
struct SvfPair
{
    FloatLanes s1, s2;

    SvfPair (const SvfState& l, const SvfState& r) noexcept
        : s1 { l.s1, r.s1, 0.0f, 0.0f }, s2 { l.s2, r.s2, 0.0f, 0.0f }
    {
    }

    void storeTo (SvfState& l, SvfState& r) const noexcept
    {
        l.s1 = s1[0]; l.s2 = s2[0];
        r.s1 = s1[1]; r.s2 = s2[1];
    }

    FloatLanes highPass (FloatLanes x, const SvfCoeffs& c) noexcept
    {
        const FloatLanes yHP = c.h * (x - s1 * (c.g + c.R2) - s2);
        advance (yHP, c);
        return yHP;
    }

    FloatLanes lowPass (FloatLanes x, const SvfCoeffs& c) noexcept
    {
        const FloatLanes yHP = c.h * (x - s1 * (c.g + c.R2) - s2);
        return advance (yHP, c);
    }

private:
    FloatLanes advance (FloatLanes yHP, const SvfCoeffs& c) noexcept
    {
        const FloatLanes yBP = yHP * c.g + s1;
        s1 = yHP * c.g + yBP;
        const FloatLanes yLP = yBP * c.g + s2;
        s2 = yBP * c.g + yLP;
        return yLP;
    }
};
} // namespace heftwerk::dsp
