#pragma once

#include "dsp/ChannelLanes.h"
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
    template <typename Lanes>
    friend struct BiquadPairOf;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s0 = 0.0f, s1 = 0.0f;
};

/** The left and right channel's sections side by side (see ChannelLanes.h):
    each lane does Biquad::process's arithmetic in its order, so both channels
    come out as they would one at a time. Takes the sections' state on
    construction and gives it back with storeTo(). */
template <typename Lanes>
struct BiquadPairOf
{
    Lanes b0, b1, b2, a1, a2, s0, s1;

    BiquadPairOf (const Biquad& l, const Biquad& r) noexcept
        : b0 (makeLanes<Lanes> (l.b0, r.b0)), b1 (makeLanes<Lanes> (l.b1, r.b1)), b2 (makeLanes<Lanes> (l.b2, r.b2)),
          a1 (makeLanes<Lanes> (l.a1, r.a1)), a2 (makeLanes<Lanes> (l.a2, r.a2)),
          s0 (makeLanes<Lanes> (l.s0, r.s0)), s1 (makeLanes<Lanes> (l.s1, r.s1))
    {
    }

    void storeTo (Biquad& l, Biquad& r) const noexcept
    {
        l.s0 = leftLane (s0); l.s1 = leftLane (s1);
        r.s0 = rightLane (s0); r.s1 = rightLane (s1);
    }

    Lanes process (Lanes x) noexcept
    {
        const Lanes y = b0 * x + s0;
        s0 = b1 * x - a1 * y + s1;
        s1 = b2 * x - a2 * y;
        return y;
    }
};
using BiquadPair = BiquadPairOf<FloatLanes>;

/** outL/outR[i] = the left and right section's output for inL/inR[i], the
    two channels side by side (the outputs may be the inputs). */
inline void processPair (Biquad& left, Biquad& right, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    BiquadPair pair (left, right);
    for (int i = 0; i < n; ++i)
    {
        const FloatLanes y = pair.process (makeLanes (inL[i], inR[i]));
        outL[i] = leftLane (y);
        outR[i] = rightLane (y);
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
template <typename Lanes>
struct SvfPairOf
{
    Lanes s1, s2;

    SvfPairOf (const SvfState& l, const SvfState& r) noexcept
        : s1 (makeLanes<Lanes> (l.s1, r.s1)), s2 (makeLanes<Lanes> (l.s2, r.s2))
    {
    }

    void storeTo (SvfState& l, SvfState& r) const noexcept
    {
        l.s1 = leftLane (s1); l.s2 = leftLane (s2);
        r.s1 = rightLane (s1); r.s2 = rightLane (s2);
    }

    // c.h * (...) written as (...) * c.h: the same product.
    Lanes highPass (Lanes x, const SvfCoeffs& c) noexcept
    {
        const Lanes yHP = (x - s1 * (c.g + c.R2) - s2) * c.h;
        advance (yHP, c);
        return yHP;
    }

    Lanes lowPass (Lanes x, const SvfCoeffs& c) noexcept
    {
        const Lanes yHP = (x - s1 * (c.g + c.R2) - s2) * c.h;
        return advance (yHP, c);
    }

private:
    Lanes advance (Lanes yHP, const SvfCoeffs& c) noexcept
    {
        const Lanes yBP = yHP * c.g + s1;
        s1 = yHP * c.g + yBP;
        const Lanes yLP = yBP * c.g + s2;
        s2 = yBP * c.g + yLP;
        return yLP;
    }
};
using SvfPair = SvfPairOf<FloatLanes>;
} // namespace heftwerk::dsp
