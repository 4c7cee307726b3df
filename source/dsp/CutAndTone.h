#pragma once

#include "dsp/Filters.h"
#include "dsp/PhaseQuads.h"
#include "dsp/Ramp.h"

#include <array>

namespace heftwerk::dsp
{
/** A swept high-pass followed by a swept low-pass, per channel, each faded in
    and out by its own enable ramp. Used for the input and the output cuts.
    The cutoffs follow their smoothers sample by sample; the coefficients are
    worked out once per sample for all channels, and only while a cutoff moves.
    The filters are topology-preserving-transform state-variable filters
    (Vadim Zavalishin, "The Art of VA Filter Design"), which stay well behaved
    under a cutoff that changes every sample. */
class CutPair
{
public:
    /** `sr` is the rate the filters are designed for; `phases` the number of
        interleaved filter states (see selectBank()). Allocates. */
    void prepare (double sr, int maxChunk, float hpCutoff, float lpCutoff, float hpResonance, int phases = 1);

    /** Which of the filter states the calls below use. Running state set p
        on every N-th sample only (p = 0 ... N-1) turns a design H(z) into
        H(z^N): at N times the design rate it has, up to half the design
        rate, the design's response exactly. */
    void selectBank (int p) noexcept { states.select (p); }

    /** Once per chunk, before the samples: the coefficients for each sample. */
    void prepareChunk (const Ramp& hpHz, const Ramp& lpHz, float hpResonance, int n) noexcept;

    /** Which of the two filters a chunk runs. A filter whose enable is
        settled at 0 adds nothing (x + 0 * (y - x) is x), so it is skipped,
        and its state is put at rest: switched on again, it starts from
        silence at its parked cutoff (10 Hz for the high-pass, 20 kHz for the
        low-pass), where it passes the signal almost unchanged while its
        enable fades in. */
    struct Running
    {
        bool hp = true, lp = true;
        bool any() const noexcept { return hp || lp; }
    };
    Running running (const Ramp& hpOn, const Ramp& lpOn) noexcept;

    float process (int ch, int i, float x, float hpOn, float lpOn) noexcept
    {
        auto& s = states.live()[(size_t) ch];
        const float yh = s.hp.highPass (x, hp.at (i));
        x = x + hpOn * (yh - x);
        const float yl = s.lp.lowPass (x, lp.at (i));
        return x + lpOn * (yl - x);
    }

    /** Both channels' filters side by side (see SvfPair): take them for a
        chunk, run processOnly() on the pair, give them back. */
    struct Pair
    {
        SvfPair hp, lp;
    };
    Pair takePair() const noexcept
    {
        const auto& c = states.live();
        return { { c[0].hp, c[1].hp }, { c[0].lp, c[1].lp } };
    }
    void givePair (const Pair& p) noexcept
    {
        auto& c = states.live();
        p.hp.storeTo (c[0].hp, c[1].hp);
        p.lp.storeTo (c[0].lp, c[1].lp);
    }

    /** process() on the pair, with only the filters `running` names: the
        same arithmetic for those, the signal unchanged by the others. */
    template <bool Hp, bool Lp>
    FloatLanes processOnly (Pair& p, int i, FloatLanes x, float hpOn, float lpOn) const noexcept
    {
        return processOnlyWith<Hp, Lp> (p, x, hp.at (i), lp.at (i), hpOn, lpOn);
    }

    /** processOnly() with the sample's coefficients given. */
    template <bool Hp, bool Lp>
    static FloatLanes processOnlyWith (Pair& p, FloatLanes x, const SvfCoeffs& hpAt, const SvfCoeffs& lpAt, float hpOn,
                                       float lpOn) noexcept
    {
        if constexpr (Hp)
        {
            const FloatLanes yh = p.hp.highPass (x, hpAt);
            x = x + (yh - x) * hpOn;
        }
        if constexpr (Lp)
        {
            const FloatLanes yl = p.lp.lowPass (x, lpAt);
            x = x + (yl - x) * lpOn;
        }
        return x;
    }

    /** True when the chunk's coefficients are one set for every sample
        (both cutoffs settled): at (0) then holds them. */
    bool coefficientsSettled() const noexcept { return hp.step == 0 && lp.step == 0; }
    const SvfCoeffs& highPassAt (int i) const noexcept { return hp.at (i); }
    const SvfCoeffs& lowPassAt (int i) const noexcept { return lp.at (i); }

#if HEFTWERK_LANE_QUADS
    /** Two filter phases' pairs side by side (see quads::SvfQuad): phase
        p0's channels in lanes 0 and 1, p1's in lanes 2 and 3. */
    struct Quad
    {
        quads::SvfQuad hp, lp;
    };
    Quad takeQuad (int p0, int p1) const noexcept
    {
        const auto &a = states.at (p0), &b = states.at (p1);
        return { { a[0].hp, a[1].hp, b[0].hp, b[1].hp }, { a[0].lp, a[1].lp, b[0].lp, b[1].lp } };
    }
    void giveQuad (const Quad& q, int p0, int p1) noexcept
    {
        auto &a = states.at (p0), &b = states.at (p1);
        q.hp.storeTo (a[0].hp, a[1].hp, b[0].hp, b[1].hp);
        q.lp.storeTo (a[0].lp, a[1].lp, b[0].lp, b[1].lp);
    }

    /** processOnly() on a quad: sample j in lanes 0 and 1, sample j + 1 in
        2 and 3, each with its own coefficients; the enables hold each
        sample's value in its half. */
    template <bool Hp, bool Lp>
    static __m128 processOnlyWith (Quad& q, __m128 x, const quads::SvfQuadCoeffs& hpAt, const quads::SvfQuadCoeffs& lpAt,
                                   __m128 hpOn, __m128 lpOn) noexcept
    {
        if constexpr (Hp)
            x = quads::blendTowards (x, q.hp.highPass (x, hpAt), hpOn);
        if constexpr (Lp)
            x = quads::blendTowards (x, q.lp.lowPass (x, lpAt), lpOn);
        return x;
    }
#endif

    /** Calls fn with processOnly's template arguments for `r` (at least one
        filter running). */
    template <typename Fn>
    static void dispatch (Running r, Fn&& fn)
    {
        if (r.hp && r.lp)
            fn (std::true_type {}, std::true_type {});
        else if (r.hp)
            fn (std::true_type {}, std::false_type {});
        else
            fn (std::false_type {}, std::true_type {});
    }

    void resetNonFinite() noexcept;

private:
    struct Design
    {
        std::vector<SvfCoeffs> perSample;
        std::vector<double> tangents; // scratch for a moving cutoff's designs
        int step = 0;
        SvfCoeffs current;
        float lastHz = -1.0f, lastQ = -1.0f;

        void fill (const Ramp& hz, float q, double sr, float maxCutoff, int n) noexcept;
        const SvfCoeffs& at (int i) const noexcept { return perSample[(size_t) (i * step)]; }
    };

    struct Channel
    {
        SvfState hp, lp;
    };
    using Channels = std::array<Channel, 2>;
    PhaseStates<Channels> states;
    Design hp, lp;
    double sampleRate = 44100.0;
    float maxCutoff = 20000.0f;
};

/** Tilt (two shelf pairs at 550 Hz) and clarity (a 4 kHz shelf pair), blended
    by the tilt amount and the clarity switch. */
class ToneStage
{
public:
    /** `sr` is the rate the stage runs at, `designRate` the one its filters
        are designed for and `phases` the number of interleaved filter states
        (1, and the same rates, but in an interleaved run; see CutPair). */
    void prepare (double sr, double designRate, int phases = 1);
    void selectBank (int p) noexcept { filters.select (p); }

    /** Once per chunk: activity with its hold. */
    void updateActivity (const Ramp& tilt, int n) noexcept
    {
        if (! tilt.isConstant() || std::abs (tilt.getCurrent()) > 1.0e-5f || std::abs (tilt.getTarget()) > 1.0e-5f)
            hold = holdLength;
        else
            hold = std::max (0, hold - n);
    }

    bool isActive() const noexcept { return hold > 0; }

    enum class Blend
    {
        tiltOnly,
        clarityOnly,
        both
    };
    static Blend blendFor (const Ramp& clarity) noexcept
    {
        if (clarity.isConstant())
        {
            if (clarity.constantValue() < 0.001f)
                return Blend::tiltOnly;
            if (clarity.constantValue() > 0.999f)
                return Blend::clarityOnly;
        }
        return Blend::both;
    }

    float process (int ch, float x, float tiltDb, float clarity, Blend blend) noexcept
    {
        auto& f = filters.live()[(size_t) ch];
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

    /** Both channels side by side (see BiquadPair), as process() does one. */
    struct Pair
    {
        BiquadPair tiltLowA, tiltHighA, tiltLowB, tiltHighB, clarityUp, clarityDown;
    };
    Pair takePair() const noexcept
    {
        const auto& l = filters.live()[0];
        const auto& r = filters.live()[1];
        return { { l.tiltLowA, r.tiltLowA }, { l.tiltHighA, r.tiltHighA }, { l.tiltLowB, r.tiltLowB }, { l.tiltHighB, r.tiltHighB }, { l.clarityUp, r.clarityUp }, { l.clarityDown, r.clarityDown } };
    }
    void givePair (const Pair& p) noexcept
    {
        auto& l = filters.live()[0];
        auto& r = filters.live()[1];
        p.tiltLowA.storeTo (l.tiltLowA, r.tiltLowA);
        p.tiltHighA.storeTo (l.tiltHighA, r.tiltHighA);
        p.tiltLowB.storeTo (l.tiltLowB, r.tiltLowB);
        p.tiltHighB.storeTo (l.tiltHighB, r.tiltHighB);
        p.clarityUp.storeTo (l.clarityUp, r.clarityUp);
        p.clarityDown.storeTo (l.clarityDown, r.clarityDown);
    }

    static FloatLanes process (Pair& f, FloatLanes x, float tiltDb, float clarity, Blend blend) noexcept
    {
        const float a = juce::jlimit (0.0f, 1.0f, tiltDb / 12.0f);
        const float b = juce::jlimit (0.0f, 1.0f, -tiltDb / 12.0f);
        FloatLanes t {}, c {};
        if (blend != Blend::clarityOnly)
        {
            const FloatLanes up = f.tiltHighA.process (f.tiltLowA.process (x));
            const FloatLanes down = f.tiltHighB.process (f.tiltLowB.process (x));
            t = x + (up - x) * a + (down - x) * b;
            if (blend == Blend::tiltOnly)
                return t;
        }
        const FloatLanes up = f.clarityUp.process (x);
        const FloatLanes down = f.clarityDown.process (x);
        c = x + (up - x) * a + (down - x) * b;
        if (blend == Blend::clarityOnly)
            return c;
        return t * (1.0f - clarity) + c * clarity;
    }

#if HEFTWERK_LANE_QUADS
    /** A pair's sections two pairs to a register: those that take the same
        input side by side (the first tilt sections, the clarity shelves),
        and the second tilt sections after them in the same lanes. */
    struct Sides
    {
        quads::SectionQuad low, high, clarity;

        explicit Sides (const Pair& p) noexcept
            : low (p.tiltLowA, p.tiltLowB), high (p.tiltHighA, p.tiltHighB), clarity (p.clarityUp, p.clarityDown)
        {
        }
        void storeTo (Pair& p) const noexcept
        {
            low.storeTo (p.tiltLowA, p.tiltLowB);
            high.storeTo (p.tiltHighA, p.tiltHighB);
            clarity.storeTo (p.clarityUp, p.clarityDown);
        }
    };

    /** process() on the pair's Sides: the same arithmetic, each lane's in its order. */
    static forcedinline FloatLanes process (Sides& f, FloatLanes x, float tiltDb, float clarity, Blend blend) noexcept
    {
        const float a = juce::jlimit (0.0f, 1.0f, tiltDb / 12.0f);
        const float b = juce::jlimit (0.0f, 1.0f, -tiltDb / 12.0f);
        const __m128 twice = _mm_movelh_ps (x.value, x.value);
        const auto mix = [&] (__m128 upAndDown) noexcept {
            const FloatLanes up = FloatLanes::fromNative (upAndDown), down = FloatLanes::fromNative (_mm_movehl_ps (upAndDown, upAndDown));
            return x + (up - x) * a + (down - x) * b;
        };
        FloatLanes t {};
        if (blend != Blend::clarityOnly)
        {
            t = mix (f.high.step (f.low.step (twice)));
            if (blend == Blend::tiltOnly)
                return t;
        }
        const FloatLanes c = mix (f.clarity.step (twice));
        if (blend == Blend::clarityOnly)
            return c;
        return t * (1.0f - clarity) + c * clarity;
    }

    /** Two filter phases side by side (see CutPair::Quad). */
    struct Quad
    {
        quads::SectionQuad tiltLowA, tiltHighA, tiltLowB, tiltHighB, clarityUp, clarityDown;
    };
    Quad takeQuad (int p0, int p1) const noexcept
    {
        const auto &a = filters.at (p0), &b = filters.at (p1);
        const auto quad = [&] (Biquad Channel::*f) noexcept {
            return quads::SectionQuad (a[0].*f, a[1].*f, b[0].*f, b[1].*f);
        };
        return { quad (&Channel::tiltLowA), quad (&Channel::tiltHighA), quad (&Channel::tiltLowB),
                 quad (&Channel::tiltHighB), quad (&Channel::clarityUp), quad (&Channel::clarityDown) };
    }
    void giveQuad (const Quad& q, int p0, int p1) noexcept
    {
        auto &a = filters.at (p0), &b = filters.at (p1);
        const auto give = [&] (const quads::SectionQuad& s, Biquad Channel::*f) noexcept {
            s.storeTo (a[0].*f, a[1].*f, b[0].*f, b[1].*f);
        };
        give (q.tiltLowA, &Channel::tiltLowA);
        give (q.tiltHighA, &Channel::tiltHighA);
        give (q.tiltLowB, &Channel::tiltLowB);
        give (q.tiltHighB, &Channel::tiltHighB);
        give (q.clarityUp, &Channel::clarityUp);
        give (q.clarityDown, &Channel::clarityDown);
    }

    /** The amounts process() on a quad works with: sample j's (tilt0,
        clarity0) in lanes 0 and 1, sample j + 1's in 2 and 3. */
    struct QuadAmounts
    {
        __m128 a, b, tiltShare, clarityShare;

        QuadAmounts (float tilt0, float tilt1, float clarity0, float clarity1) noexcept
            : a (quads::halves (juce::jlimit (0.0f, 1.0f, tilt0 / 12.0f), juce::jlimit (0.0f, 1.0f, tilt1 / 12.0f))),
              b (quads::halves (juce::jlimit (0.0f, 1.0f, -tilt0 / 12.0f), juce::jlimit (0.0f, 1.0f, -tilt1 / 12.0f))),
              tiltShare (quads::halves (1.0f - clarity0, 1.0f - clarity1)), clarityShare (quads::halves (clarity0, clarity1))
        {
        }
    };

    /** process() on a quad, with the two samples' amounts. */
    static forcedinline __m128 process (Quad& f, __m128 x, const QuadAmounts& amounts, Blend blend) noexcept
    {
        using namespace quads;
        const __m128 a = amounts.a, b = amounts.b;
        const auto mix = [&] (__m128 up, __m128 down) noexcept {
            return _mm_add_ps (_mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (up, x), a)), _mm_mul_ps (_mm_sub_ps (down, x), b));
        };
        __m128 t = _mm_setzero_ps();
        if (blend != Blend::clarityOnly)
        {
            t = mix (f.tiltHighA.step (f.tiltLowA.step (x)), f.tiltHighB.step (f.tiltLowB.step (x)));
            if (blend == Blend::tiltOnly)
                return t;
        }
        const __m128 up = f.clarityUp.step (x);
        const __m128 c = mix (up, f.clarityDown.step (x));
        if (blend == Blend::clarityOnly)
            return c;
        return _mm_add_ps (_mm_mul_ps (t, amounts.tiltShare), _mm_mul_ps (c, amounts.clarityShare));
    }
#endif

    void resetNonFinite() noexcept;

private:
    struct Channel
    {
        Biquad tiltLowA, tiltHighA, tiltLowB, tiltHighB, clarityUp, clarityDown;
    };
    using Channels = std::array<Channel, 2>;
    PhaseStates<Channels> filters;
    int hold = 0, holdLength = 1;
};

/** The 90 Hz low shelf of the depth control, redesigned at chunk rate while
    the depth moves (the only design made on the audio thread; it fills plain
    coefficient values and allocates nothing). */
class DepthShelf
{
public:
    /** `phases`: the number of interleaved filter states (see CutPair). */
    void prepare (double sr, int numChannels, int phases = 1);

    /** Once per chunk with the depth value at the start of the chunk. */
    void update (double sr, float depthDb) noexcept;

    float process (int ch, float x) noexcept { return shelves.live()[(size_t) ch].process (x); }
    void resetNonFinite() noexcept;

    /** Once per chunk of n samples, after update(): true when the chunk
        needs no shelf. A flat shelf (depth 0 dB) passes the signal unchanged
        once at rest; one that was just made flat keeps running for a while
        so that what it held dies away, and is then put at rest (what is left
        then is rounding noise in its state). */
    bool passesUnchanged (int n) noexcept;
    void selectBank (int p) noexcept { shelves.select (p); }

    /** Both channels' shelves side by side (see BiquadPair). */
    BiquadPair takePair() const noexcept { return { shelves.live()[0], shelves.live()[1] }; }
    void givePair (const BiquadPair& p) noexcept { p.storeTo (shelves.live()[0], shelves.live()[1]); }

#if HEFTWERK_LANE_QUADS
    /** Two filter phases' shelves side by side (see CutPair::Quad). */
    quads::SectionQuad takeQuad (int p0, int p1) const noexcept
    {
        const auto &a = shelves.at (p0), &b = shelves.at (p1);
        return { a[0], a[1], b[0], b[1] };
    }
    void giveQuad (const quads::SectionQuad& q, int p0, int p1) noexcept
    {
        auto &a = shelves.at (p0), &b = shelves.at (p1);
        q.storeTo (a[0], a[1], b[0], b[1]);
    }
#endif

private:
    PhaseStates<std::array<Biquad, 2>> shelves;
    int channels = 0;
    float lastD = 0.0f;
    bool designed = false; // no design for the current depth yet (as after prepare)
    int flatFor = 0, settleLength = 1; // samples the design has been flat; how long it runs on
    double lastSr = 0.0;
};
} // namespace heftwerk::dsp
