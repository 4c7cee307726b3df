#pragma once

#include "dsp/stages/StageSupport.h"

#if HEFTWERK_LANE_QUADS
namespace heftwerk::dsp
{
namespace quads
{
    /** Samples i and i + 1 of two lanes in a quad's layout: left i, right i,
        left i + 1, right i + 1. */
    inline FloatLanes loadPair (const float* left, const float* right, int i) noexcept
    {
        SampleQuads<1> s;
        s.load (left, right, i);
        return FloatLanes::fromNative (s.v[0]);
    }

    /** A quad's two samples back into their lanes (loadPair's inverse). */
    inline void storePair (float* left, float* right, int i, FloatLanes v) noexcept
    {
        SampleQuads<1> s;
        s.v[0] = v.value;
        s.store (left, right, i);
    }

    /** A per-sample value that both lanes share, beside a quad: run[i] in
        lanes 0 and 1, run[i + 1] in lanes 2 and 3. */
    inline FloatLanes spreadPair (const float* run, int i) noexcept
    {
        double two;
        std::memcpy (&two, run + i, sizeof (two));
        const __m128 v = _mm_castpd_ps (_mm_set_sd (two));
        return FloatLanes::fromNative (_mm_unpacklo_ps (v, v));
    }

    /** All bits set in the left lanes (0 and 2) where `left`, in the right
        ones (1 and 3) where `right`. */
    inline LaneMask sideMask (bool left, bool right) noexcept
    {
        const int l = left ? -1 : 0, r = right ? -1 : 0;
        return LaneMask::fromNative (_mm_setr_epi32 (l, r, l, r));
    }
} // namespace quads

/** filterLanes()'s interleaved loop with the caller's work around each
    step: the phases side by side (see FilterPhases::forEachPhaseQuadPass),
    and body (i, section) for every register of samples, in each phase's
    order, where `section` (a quads::SectionQuad) holds `filter` of the
    phases of the chunk's samples i (lanes 0 and 1) and i + 1 (lanes 2 and
    3), and the body runs it (section.step) on the input it makes. So a
    stage works out what comes before and after its filter in the filter's
    own loop, where it fills the recursion's waits. Returns false, calling
    nothing, for a chunk that is not whole groups of an even number of
    phases (the caller runs its phase-by-phase loop). */
template <typename Filters, typename Body>
bool phaseQuadLoop (PhasedFilters<Filters>& filters, Biquad Filters::*filter, const FilterPhases& phases, int n,
                    Body&& body) noexcept
{
    const int groupLength = phases.count();
    const auto sections = [&] (int offset, int lane) noexcept -> Biquad& {
        return filters.of (phases.phaseAt (offset), lane).*filter;
    };
    return phases.forEachPhaseQuadPass (n, [&] (auto registers, int base) noexcept {
        constexpr int R = decltype (registers)::value;
        auto q = quads::makeEach<R> ([&] (int k) noexcept {
            const int at = base + 2 * k;
            return quads::SectionQuad (sections (at, 0), sections (at, 1), sections (at + 1, 0), sections (at + 1, 1));
        });
        for (int j = base; j < n; j += groupLength)
            for (int k = 0; k < R; ++k)
                body (j + 2 * k, q[(size_t) k]);
        for (int k = 0; k < R; ++k)
        {
            const int at = base + 2 * k;
            q[(size_t) k].storeTo (sections (at, 0), sections (at, 1), sections (at + 1, 0), sections (at + 1, 1));
        }
    });
}
} // namespace heftwerk::dsp
#endif
