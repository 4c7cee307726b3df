#pragma once

#include "dsp/Filters.h"
#include "dsp/Ramp.h"

#include <array>

namespace heftwerk::dsp
{
/** A swept high-pass followed by a swept low-pass, per channel, each faded in
    and out by its own enable ramp. Used for the input and the output cuts. */
class CutPair
{
public:
    void prepare (double sr, int numChannels, float hpCutoff, float lpCutoff, float hpResonance) noexcept;

    /** Per sample: cutoff values, enables and the high-pass resonance. */
    float process (int ch, float x, float hpHz, float hpOn, float lpHz, float lpOn) noexcept
    {
        auto& f = filters[(size_t) ch];
        f.hp.setCutoff (juce::jlimit (10.0f, maxCutoff, hpHz));
        const float yh = f.hp.process (x);
        x = x + hpOn * (yh - x);
        f.lp.setCutoff (juce::jlimit (10.0f, maxCutoff, lpHz));
        const float yl = f.lp.process (x);
        return x + lpOn * (yl - x);
    }

    void setHighPassResonance (int ch, float q) noexcept { filters[(size_t) ch].hp.setResonance (q); }
    void resetNonFinite() noexcept;

private:
    struct Channel { Svf hp, lp; };
    std::array<Channel, 2> filters;
    float maxCutoff = 20000.0f;
};

/** Tilt (two shelf pairs at 550 Hz) and clarity (a 4 kHz shelf pair), blended
    by the tilt amount and the clarity switch. */
class ToneStage
{
public:
    void prepare (double sr, int numChannels) noexcept;

    /** Once per chunk: activity with its hold. */
    void updateActivity (const Ramp& tilt, int n) noexcept
    {
        if (! tilt.isConstant() || std::abs (tilt.getCurrent()) > 1.0e-5f || std::abs (tilt.getTarget()) > 1.0e-5f)
            hold = holdLength;
        else
            hold = std::max (0, hold - n);
    }

    bool isActive() const noexcept { return hold > 0; }

    enum class Blend { tiltOnly, clarityOnly, both };
    static Blend blendFor (const Ramp& clarity) noexcept
    {
        if (clarity.isConstant())
        {
            if (clarity.constantValue() < 0.001f) return Blend::tiltOnly;
            if (clarity.constantValue() > 0.999f) return Blend::clarityOnly;
        }
        return Blend::both;
    }

    float process (int ch, float x, float tiltDb, float clarity, Blend blend) noexcept
    {
        auto& f = filters[(size_t) ch];
        const float a = juce::jlimit (0.0f, 1.0f, tiltDb / 12.0f);
        const float b = juce::jlimit (0.0f, 1.0f, -tiltDb / 12.0f);
        float t = 0.0f, c = 0.0f;
        if (blend != Blend::clarityOnly)
        {
            const float up = f.tiltHighA.process (f.tiltLowA.process (x));
            const float down = f.tiltHighB.process (f.tiltLowB.process (x));
            t = x + a * (up - x) + b * (down - x);
            if (blend == Blend::tiltOnly)
                return t;
        }
        const float up = f.clarityUp.process (x);
        const float down = f.clarityDown.process (x);
        c = x + a * (up - x) + b * (down - x);
        if (blend == Blend::clarityOnly)
            return c;
        return (1.0f - clarity) * t + clarity * c;
    }

    void resetNonFinite() noexcept;

private:
    struct Channel { Biquad tiltLowA, tiltHighA, tiltLowB, tiltHighB, clarityUp, clarityDown; };
    std::array<Channel, 2> filters;
    int hold = 0, holdLength = 1;
};

/** The 90 Hz low shelf of the depth control, redesigned at chunk rate while
    the depth moves (the only design made on the audio thread). */
class DepthShelf
{
public:
    void prepare (double sr, int numChannels) noexcept;

    /** Once per chunk with the depth value at the start of the chunk. */
    void update (double sr, float depthDb);

    float process (int ch, float x) noexcept { return shelves[(size_t) ch].process (x); }
    bool isFlat() const noexcept { return lastD == 0.0f; }
    void resetNonFinite() noexcept;

private:
    std::array<Biquad, 2> shelves;
    int channels = 0;
    float lastD = std::numeric_limits<float>::quiet_NaN();
    double lastSr = 0.0;
};
} // namespace heftwerk::dsp
