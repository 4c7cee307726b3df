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
    States& at (int phase) noexcept { return phase == 0 ? first : others[(size_t) phase - 1]; }
    const States& at (int phase) const noexcept { return phase == 0 ? first : others[(size_t) phase - 1]; }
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
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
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

    /** A flat design: b0 = 1, b1 = a1, b2 = a2, so that at rest process()
        returns its input unchanged and keeps its state at zero (b1 x - a1 x
        and b2 x - a2 x are exactly 0). */
    bool isFlat() const noexcept { return b0 == 1.0f && b1 == a1 && b2 == a2; }
    bool isAtRest() const noexcept { return s0 == 0.0f && s1 == 0.0f; }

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
        l.s0 = leftLane (s0);
        l.s1 = leftLane (s1);
        r.s0 = rightLane (s0);
        r.s1 = rightLane (s1);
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

/** The state-variable filter: two trapezoidal integrators in a loop with
    damping, after V. Zavalishin, "The Art of VA Filter Design" (ch. 3-4),
    derived here. Each integrator, prewarped to the cutoff, is
        out = g * in + state,  state' = g * in + out,  g = tan (pi * fc / fs),
    and the loop is hp = x - k * bp - lp with the damping k = 1 / Q. With
    bp = g * hp + bandState and lp = g * bp + lowState, solving the loop for
    hp gives
        hp = (x - (g + k) * bandState - lowState) / (1 + k * g + g * g),
    so a sample costs one multiply by the stored reciprocal and no division.
    One coefficient set serves every channel. */
struct SvfCoeffs
{
    float g = 0.0f;       // the integrators' gain, tan (pi * fc / fs)
    float solve = 0.0f;   // 1 / (1 + k * g + g * g)
    float damping = 0.0f; // k = 1 / Q

    static SvfCoeffs make (double sampleRate, float cutoff, float resonance) noexcept
    {
        return fromGain (static_cast<float> (maths::tan (juce::MathConstants<double>::pi * cutoff / sampleRate)),
                         static_cast<float> (1.0 / resonance));
    }

    /** From the integrators' gain and the damping (the swept filters take
        the tangents of a whole run at once). */
    static SvfCoeffs fromGain (float g, float damping) noexcept
    {
        SvfCoeffs c;
        c.g = g;
        c.damping = damping;
        c.solve = static_cast<float> (1.0 / (1.0 + c.damping * c.g + c.g * c.g));
        return c;
    }
};

/** The filter's two integrator states and its per-sample arithmetic, for one
    channel (`float`) or both side by side (a lane register). */
template <typename Value>
struct SvfStateOf
{
    Value bandState {}, lowState {};

    Value highPass (Value x, const SvfCoeffs& c) noexcept
    {
        const Value hp = solveHighPass (x, c);
        integrate (hp, c);
        return hp;
    }

    Value lowPass (Value x, const SvfCoeffs& c) noexcept
    {
        return integrate (solveHighPass (x, c), c);
    }

private:
    Value solveHighPass (Value x, const SvfCoeffs& c) const noexcept
    {
        return (x - bandState * (c.g + c.damping) - lowState) * c.solve;
    }

    /** Runs the high-pass output through both integrators; returns the low-pass output. */
    Value integrate (Value hp, const SvfCoeffs& c) noexcept
    {
        const Value bp = hp * c.g + bandState;
        bandState = hp * c.g + bp;
        const Value lp = bp * c.g + lowState;
        lowState = bp * c.g + lp;
        return lp;
    }
};

/** One channel of the filter. */
struct SvfState : SvfStateOf<float>
{
    void reset() noexcept { bandState = lowState = 0.0f; }

    void resetIfNotFinite() noexcept
    {
        if (! std::isfinite (bandState) || ! std::isfinite (lowState))
            reset();
    }
};

/** Both channels side by side, one coefficient set for the two, each lane
    doing SvfState's arithmetic. Takes the channels' state on construction;
    storeTo() gives it back. */
template <typename Lanes>
struct SvfPairOf : SvfStateOf<Lanes>
{
    SvfPairOf (const SvfState& l, const SvfState& r) noexcept
    {
        this->bandState = makeLanes<Lanes> (l.bandState, r.bandState);
        this->lowState = makeLanes<Lanes> (l.lowState, r.lowState);
    }

    void storeTo (SvfState& l, SvfState& r) const noexcept
    {
        l.bandState = leftLane (this->bandState);
        l.lowState = leftLane (this->lowState);
        r.bandState = rightLane (this->bandState);
        r.lowState = rightLane (this->lowState);
    }
};
using SvfPair = SvfPairOf<FloatLanes>;
} // namespace heftwerk::dsp
