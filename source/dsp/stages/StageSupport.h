#pragma once

#include "dsp/ChannelLanes.h"
#include "dsp/DspHelpers.h"
#include "dsp/Filters.h"
#include "dsp/PhaseQuads.h"
#include "dsp/Ramp.h"

#include <array>
#include <limits>
#include <type_traits>
#include <vector>

namespace heftwerk::dsp
{
/** What every stage processes: n samples in two lanes, left and right. A
    stereo chunk fills both; a mono chunk carries its sound in the left lane
    and an idle run in the right one, which the stages' side-by-side filters
    run along (each lane does the one-channel arithmetic, so the left lane
    comes out as it would alone) and whose output nobody reads. */
struct ChannelBlock
{
    std::array<float*, 2> lane {};
    int channels = 0; // the lanes that carry sound: 1 or 2
    int n = 0;

    float* const* lanes() const noexcept { return lane.data(); }
};

/** The sample phases of an oversampled chunk. At N times the host rate every
    filter is designed for the host rate and keeps N states, one per sample
    phase, so that H(z) becomes H(z^N): the plug-in's own response below half
    the host rate. In a host N is 1 and phase 0 is the only one. */
class FilterPhases
{
public:
    void prepare (int phases) noexcept
    {
        phaseCount = phases;
        phaseAtChunk = 0;
    }
    int count() const noexcept { return phaseCount; }
    bool interleaved() const noexcept { return phaseCount > 1; }
    /** The phase of the current chunk's first sample. */
    int atChunk() const noexcept { return phaseAtChunk; }
    /** After a chunk of n samples. */
    void advance (int n) noexcept { phaseAtChunk = (phaseAtChunk + n) % phaseCount; }

    /** fn (phase, first): each phase with its first sample in this chunk. */
    template <typename Fn>
    void forEach (Fn&& fn) const noexcept
    {
        for (int p = 0; p < phaseCount; ++p)
            fn (p, (p - phaseAtChunk + phaseCount) % phaseCount);
    }

    /** fn (phase, first, step) over the chunk's samples of each phase: in a
        host phase 0 from the first sample with the step a constant 1 the loop
        compiles for; interleaved, each phase from its first sample in this
        chunk, every N-th sample. */
    template <typename Fn>
    void forEachRun (Fn&& fn) const noexcept
    {
        if (! interleaved())
        {
            fn (0, 0, std::integral_constant<int, 1>());
            return;
        }
        forEach ([&] (int p, int first) noexcept { fn (p, first, phaseCount); });
    }

    /** The phase of the chunk's sample `offset` (0 ... count() - 1). */
    int phaseAt (int offset) const noexcept { return (phaseAtChunk + offset) % phaseCount; }

    /** Interleaved phases side by side: where the chunk is whole groups of
        an even number N of samples (as every oversampled chunk is), two
        phases share a register (sample j's left and right in lanes 0 and
        1, sample j + 1's in 2 and 3), and where N is a multiple of four two
        such registers share a loop. fn (registers, base) for each pass: the
        registers (an integral constant, 1 or 2) take the samples of offsets
        base ... base + 2 * registers - 1 of each group of N. Returns false,
        calling nothing, for a chunk that is not such groups (the caller
        runs its phase-by-phase loop). */
#if HEFTWERK_LANE_QUADS
    template <typename Section, typename Step>
    bool forEachOneLaneQuad (int n, Section&& section, Step&& step) const noexcept;
#endif

    template <typename Fn>
    bool forEachPhaseQuadPass (int n, Fn&& fn) const noexcept
    {
        if (phaseCount < 2 || phaseCount % 2 != 0 || n % phaseCount != 0)
            return false;
        if (phaseCount % 4 == 0)
            for (int base = 0; base < phaseCount; base += 4)
                fn (std::integral_constant<int, 2>(), base);
        else
            for (int base = 0; base < phaseCount; base += 2)
                fn (std::integral_constant<int, 1>(), base);
        return true;
    }

private:
    int phaseCount = 1, phaseAtChunk = 0;
};

#if HEFTWERK_LANE_QUADS
/** A one-lane filter's interleaved phases side by side in one register
    (where the chunk is whole groups of an even number N of samples): a
    group's samples are consecutive, so four phases (two, where N is not a
    multiple of four) take one load. `section (offset)` is the filter of the
    phase of the chunk's sample `offset`; step (j, width, quad) runs the
    samples j ... j + width - 1 through the quad, whose first `width` lanes
    are those phases' (the others a copy that is not kept). Returns false,
    calling nothing, for a chunk that is not such groups. */
template <typename Section, typename Step>
bool FilterPhases::forEachOneLaneQuad (int n, Section&& section, Step&& step) const noexcept
{
    if (phaseCount < 2 || phaseCount % 2 != 0 || n % phaseCount != 0)
        return false;
    const int width = phaseCount % 4 == 0 ? 4 : 2;
    for (int base = 0; base < phaseCount; base += width)
    {
        const int top = width == 4 ? base + 2 : base; // a pair alone runs twice over
        quads::SectionQuad q (section (base), section (base + 1), section (top), section (top + 1));
        for (int j = base; j < n; j += phaseCount)
            step (j, width, q);
        if (width == 4)
            q.storeTo (section (base), section (base + 1), section (top), section (top + 1));
        else
        {
            BiquadPair low (section (base), section (base + 1)), high = low;
            q.storeTo (low, high);
            low.storeTo (section (base), section (base + 1));
        }
    }
    return true;
}
#endif

/** A stage's filters for both lanes, one set per filter phase: phase 0 in
    place (the only one in a host), the others on the heap. */
template <typename Filters>
class PhasedFilters
{
public:
    /** Every phase and lane starts as `initial`; allocates. */
    void prepare (int phases, const Filters& initial)
    {
        first = { initial, initial };
        others.assign ((size_t) std::max (0, phases - 1), first);
    }
    Filters& of (int phase, int lane) noexcept
    {
        return phase == 0 ? first[(size_t) lane] : others[(size_t) phase - 1][(size_t) lane];
    }
    /** fn (filters) for every phase and lane. */
    template <typename Fn>
    void forEach (Fn&& fn) noexcept
    {
        for (auto& f : first)
            fn (f);
        for (auto& phase : others)
            for (auto& f : phase)
                fn (f);
    }

private:
    std::array<Filters, 2> first {};
    std::vector<std::array<Filters, 2>> others;
};

#if HEFTWERK_LANE_QUADS
namespace quads
{
    /** make (0), ... make (Registers - 1) in an array. */
    template <int Registers, typename Make>
    auto makeEach (Make&& make) noexcept
    {
        if constexpr (Registers == 1)
            return std::array { make (0) };
        else
            return std::array { make (0), make (1) };
    }
} // namespace quads
#endif

/** `filter` of both lanes side by side, phase by phase (at the host rate
    the one phase, the step a constant 1): body (i, pair) for each phase's
    samples i in order, with `pair` (a BiquadPair) holding that phase's
    filter; the body runs it (pair.process) on the input it makes. */
template <typename Filters, typename Body>
void pairLoop (PhasedFilters<Filters>& filters, Biquad Filters::*filter, const FilterPhases& phases, int n, Body&& body) noexcept
{
    phases.forEachRun ([&] (int p, int first, auto step) noexcept {
        auto& left = filters.of (p, 0).*filter;
        auto& right = filters.of (p, 1).*filter;
        BiquadPair pair (left, right);
        for (int i = first; i < n; i += step)
            body (i, pair);
        pair.storeTo (left, right);
    });
}

/** out[lane][i] = `filter` of in[lane][i], both lanes side by side, phase by
    phase; out may be in. */
template <typename Filters>
void filterLanes (PhasedFilters<Filters>& filters, Biquad Filters::*filter, const FilterPhases& phases,
                  const float* const* in, float* const* out, int n) noexcept
{
    const float *inL = in[0], *inR = in[1];
    float *outL = out[0], *outR = out[1];
#if HEFTWERK_LANE_QUADS
    // Interleaved, two phases to a register (see forEachPhaseQuadPass).
    const int groupLength = phases.count();
    const auto sections = [&] (int offset, int lane) noexcept -> Biquad& {
        return filters.of (phases.phaseAt (offset), lane).*filter;
    };
    if (phases.interleaved() && phases.forEachPhaseQuadPass (n, [&] (auto registers, int base) noexcept {
            constexpr int R = decltype (registers)::value;
            auto q = quads::makeEach<R> ([&] (int k) noexcept {
                const int at = base + 2 * k;
                return quads::SectionQuad (sections (at, 0), sections (at, 1), sections (at + 1, 0), sections (at + 1, 1));
            });
            quads::SampleQuads<R> x;
            for (int j = base; j < n; j += groupLength)
            {
                x.load (inL, inR, j);
                for (int k = 0; k < R; ++k)
                    x.v[k] = q[(size_t) k].step (x.v[k]);
                x.store (outL, outR, j);
            }
            for (int k = 0; k < R; ++k)
            {
                const int at = base + 2 * k;
                q[(size_t) k].storeTo (sections (at, 0), sections (at, 1), sections (at + 1, 0), sections (at + 1, 1));
            }
        }))
        return;
#endif
    pairLoop (filters, filter, phases, n, [&] (int i, BiquadPair& f) noexcept {
        const FloatLanes y = f.process (makeLanes (inL[i], inR[i]));
        outL[i] = leftLane (y);
        outR[i] = rightLane (y);
    });
}

/** The same for one lane alone. */
template <typename Filters>
void filterLane (PhasedFilters<Filters>& filters, Biquad Filters::*filter, const FilterPhases& phases, int lane,
                 const float* in, float* out, int n) noexcept
{
#if HEFTWERK_LANE_QUADS
    if (phases.interleaved()
        && phases.forEachOneLaneQuad (
            n, [&] (int offset) noexcept -> Biquad& { return filters.of (phases.phaseAt (offset), lane).*filter; },
            [&] (int j, int width, quads::SectionQuad& q) noexcept {
                quads::storeRun (out + j, width, q.step (quads::loadRun (in + j, width)));
            }))
        return;
#endif
    phases.forEachRun ([&] (int p, int first, auto step) noexcept {
        auto& section = filters.of (p, lane).*filter;
        Biquad f = section;
        for (int i = first; i < n; i += step)
            out[i] = f.process (in[i]);
        section = f;
    });
}

/** A scratch run of the longest chunk's samples; nothing in it outlives the
    call that fills it. */
using Run = std::vector<float>;
inline void prepareRuns (int length, std::initializer_list<Run*> runs)
{
    for (auto* r : runs)
        r->assign ((size_t) std::max (1, length), 0.0f);
}

/** Per-sample constants that only change with their control value, worked
    out again only when the value moves. `key` is the control value they were
    worked out for; most flavours keep their tapered mix and their output
    compensation gain. */
struct Memo
{
    float key = std::numeric_limits<float>::quiet_NaN(), taperedMix = 0.0f, compensation = 0.0f;
    void set (float k, float tapered, float gain) noexcept
    {
        key = k;
        taperedMix = tapered;
        compensation = gain;
    }
};

/** A shaping part's runs: the tanh's argument, then its value, and two
    per-sample values (which, each stage names) its last loop needs again. */
struct CurveRuns
{
    Run arg, held, heldToo;
    void prepare (int length) { prepareRuns (length, { &arg, &held, &heldToo }); }
};

namespace stage
{
    constexpr float plus3dB = 1.4125376f;
    constexpr float levelFloorDb = -100.0f; // detector levels read no lower
    constexpr float levelGuard = 1.0e-12f;  // added to an envelope before its logarithm
    constexpr float heftierPush = 0.15f;    // HEFTIER drives the FET and the tape 15 % harder

    /** How much harder HEFTIER (0...1) drives the FET and the tape. */
    inline float heftierDrive (float heftier) noexcept { return 1.0f + heftierPush * heftier; }

    inline float coef (double sr, double seconds) { return (float) onePole (sr, seconds); }
    inline float clamp01 (float x) noexcept { return juce::jlimit (0.0f, 1.0f, x); }
    inline void fixIfNotFinite (float& v, float replacement) noexcept
    {
        if (! std::isfinite (v))
            v = replacement;
    }

    // Lane helpers: the same expression for one channel (float) or both
    // channels side by side (FloatLanes); each lane does the float's
    // comparison or arithmetic.
    inline float absOf (float v) noexcept { return std::abs (v); }
    inline FloatLanes absOf (FloatLanes v) noexcept { return absLanes (v); }
    /** a > b ? ifAbove : otherwise */
    inline float whereAbove (float a, float b, float ifAbove, float otherwise) noexcept { return a > b ? ifAbove : otherwise; }
    inline FloatLanes whereAbove (FloatLanes a, FloatLanes b, FloatLanes ifAbove, FloatLanes otherwise) noexcept
    {
        return selectLanes (FloatLanes::greaterThan (a, b), ifAbove, otherwise);
    }
    /** juce::jlimit (lo, hi, v), lane by lane. */
    template <typename L>
    L limitTo (L lo, L hi, L v) noexcept
    {
        return whereAbove (lo, v, lo, whereAbove (v, hi, hi, v));
    }
    /** fn of the lane's float, lane by lane. */
    template <typename Fn>
    float eachLane (float v, Fn&& fn) noexcept
    {
        return fn (v);
    }
    template <typename Fn>
    FloatLanes eachLane (FloatLanes v, Fn&& fn) noexcept
    {
        return makeLanes (fn (leftLane (v)), fn (rightLane (v)));
    }
} // namespace stage
} // namespace heftwerk::dsp
