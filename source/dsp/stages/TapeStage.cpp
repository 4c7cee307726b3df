#include "dsp/stages/TapeStage.h"
#include "dsp/stages/TapeLanes.h"

namespace heftwerk::dsp
{
namespace
{
    // The gate's hysteresis on the tape mix (0...1): it opens at 0.15 % and
    // closes below 0.07 % once its hold has run out.
    constexpr float gateOpenAt = 0.0015f;
    constexpr float gateCloseAt = 0.0007f;
    constexpr double gateHoldSeconds = 0.03;
    constexpr float crosstalkGain = 0.001f; // each channel into the other, per unit of tape gate
    constexpr float driftStep = 0.0025f;    // the random walk's largest step per chunk

    /** The low bump's output `bump` for b, blended in by the tape mix. */
    template <typename L, typename M>
    L lowBumpMix (L b, L bump, M mix) noexcept
    {
        return b + (bump - b) * mix;
    }

    /** x moved towards y by the gate amount g. */
    inline float gateBlend (float x, float y, float g) noexcept { return x + g * (y - x); }
} // namespace

void TapeStage::prepare (double sr, const FilterPhases& filterPhases, int maxChunk, const ChainSettings& settings)
{
    phases = &filterPhases;
    // The filters' (and the filter-like drift's) design rate: the sample
    // rate, or its 1/N with interleaved filters.
    const double designRate = sr / filterPhases.count();
    detector.prepare (sr, filterPhases, maxChunk);
    compression.prepare (maxChunk);
    saturator.prepare (sr, designRate, maxChunk);
    filters.prepare (designRate, filterPhases.count());
    prepareRuns (maxChunk, { &pre[0], &pre[1], &sat[0], &sat[1], &topLossDepth[0], &topLossDepth[1], &chain[0], &chain[1] });
    prepareRuns (2 * maxChunk, { &preLanes, &satLanes });
    prepareRuns (4 * maxChunk, { &lossLanes });

    gateHoldLength = std::max (1, (int) std::round (sr * gateHoldSeconds));
    open = settings.mixOf (Flavour::tape) >= gateOpenAt;
    gateHold = open ? gateHoldLength : 0;
    driftSmoothing = (float) maths::exp (-1.0 / designRate);
    walk = drift = 0.0f;
}

void TapeStage::runGate (float v, int n) noexcept
{
    if (v >= gateOpenAt)
    {
        open = true;
        gateHold = gateHoldLength;
    }
    else if (v <= gateCloseAt)
    {
        if (gateHold < 1)
            open = false;
        else
            gateHold = std::max (0, gateHold - n);
    }
    else if (open)
    {
        gateHold = gateHoldLength;
    }
}

void TapeStage::beginChunk (const SaturationControls& c) noexcept
{
    tapeDrive = driveFor (c.mix (Flavour::tape).getCurrent());
    compression.setDrive (tapeDrive);
}

void TapeStage::stepDrift() noexcept
{
    const float r = driftRandom.nextFloat();
    walk = juce::jlimit (-1.0f, 1.0f, walk + driftStep * (2.0f * r - 1.0f));
    drift = (1.0f - driftSmoothing) * walk + driftSmoothing * drift;
}

void TapeStage::process (const ChannelBlock& block, const SaturationControls& c, bool runs) noexcept
{
    const auto& tapeMix = c.mix (Flavour::tape);
    if (runs)
        saturator.prepareConstants (tapeMix, c.modeHeftier, tapeDrive, block.n);

    detector.follow (block, tapeMix);
    // While the gate amount is settled at 0 and the saturator is idle, the
    // detector only has to keep its own state: the gain it computes is not
    // applied (x + blend * 0 * (...) is x).
    if (! runs && c.tapeGate.isConstant() && c.tapeGate.constantValue() == 0.0f)
        return;
    compression.process (block, detector.reduction (tapeMix, block.n), c);
    if (! runs)
        return;

    saturate (block);
    if (phases->interleaved())
        filterSaturatedByPhase (block, c);
    else
        filterSaturated (block, c);
}

void TapeStage::saturate (const ChannelBlock& block) noexcept
{
    if (! phases->interleaved())
    {
        auto& left = filters.lanes.of (0, 0).pre;
        auto& right = filters.lanes.of (0, 1).pre;
        BiquadPair emphasis (left, right);
        saturator.saturateInterleaved (emphasis, block.lane[0], block.lane[1], preLanes.data(), satLanes.data(), block.n, drift);
        emphasis.storeTo (left, right);
        return;
    }
    float* const preRuns[] = { pre[0].data(), pre[1].data() };
    filterLanes (filters.lanes, &TapeFilters::Lane::pre, *phases, block.lanes(), preRuns, block.n);
    for (int lane = 0; lane < block.channels; ++lane)
        saturator.saturate (preRuns[lane], sat[(size_t) lane].data(), block.n, drift);
}

void TapeStage::filterSaturated (const ChannelBlock& block, const SaturationControls& c) noexcept
{
    // With the saturator's constants, the tape mix and the gate settled,
    // the loop reads them once for the chunk: the same values, fewer loads.
    if (saturator.constantsSettled() && c.mix (Flavour::tape).isConstant() && c.tapeGate.isConstant())
        filterSaturatedIn<true> (block, c);
    else
        filterSaturatedIn<false> (block, c);
}

template <bool settled>
void TapeStage::filterSaturatedIn (const ChannelBlock& block, const SaturationControls& c) noexcept
{
    // Both lanes side by side, the filters at the full rate.
    auto& left = filters.lanes.of (0, 0);
    auto& right = filters.lanes.of (0, 1);
    BiquadPair hp700 (left.highPass700, right.highPass700);
    TapeFilters::Chain after (left, right);
    FloatLanes env = makeLanes (saturator.envelope[0], saturator.envelope[1]);
    FloatLanes lp = makeLanes (left.topLossLp, right.topLossLp);
    const auto& tapeMix = c.mix (Flavour::tape);
    using tapeLanes::loadPair;
    const float *satIn = satLanes.data(), *preIn = preLanes.data();
    float *xL = block.lane[0], *xR = block.lane[1];
    // Settled, the constants, the mix and the gate in every lane, read once.
    const auto settledConstants = TapeSaturator::spread (saturator.constantsAt (0, drift));
    const FloatLanes settledMix (tapeMix[0]);
    const float settledGate = c.tapeGate[0];
    using Constants = std::conditional_t<settled, const TapeSaturator::ConstantsOf<FloatLanes>&, TapeSaturator::Constants>;
    const auto constantsAt = [&] (int i) noexcept -> Constants {
        if constexpr (settled)
            return settledConstants;
        else
            return saturator.constantsAt (i, drift);
    };
    const auto mixAt = [&] (int i) noexcept {
        if constexpr (settled)
            return settledMix;
        else
            return tapeMix[i];
    };

#if HEFTWERK_LANE_QUADS
    if constexpr (FloatLanes::size() == 4)
    {
        const int n = block.n;
        // The saturator's side first, in a loop of its own (two recursions,
        // the 700 Hz high pass and the level envelope): satLanes becomes the
        // chain's input, lossLanes the top-end loss depth and coefficient
        // (both lanes of each, four floats a sample). Two samples a step:
        // the recursions take them one after the other, the rest takes
        // both at once (sample t in lanes 0 and 1, t + 1 in 2 and 3, as the
        // interleaved runs hold them).
        float* const chainIn = satLanes.data();
        float* const loss = lossLanes.data();
        using PairedConstants = std::conditional_t<settled, const TapeSaturator::ConstantsOf<FloatLanes>&, TapeSaturator::ConstantsOf<FloatLanes>>;
        const auto pairedConstantsAt = [&] (int t) noexcept -> PairedConstants {
            if constexpr (settled)
                return settledConstants;
            else
                return TapeSaturator::paired (constantsAt (t), constantsAt (t + 1));
        };
        int i = 0;
        for (; i + 2 <= n; i += 2)
        {
            const auto& k = pairedConstantsAt (i);
            const __m128 s = _mm_loadu_ps (satIn + 2 * i);
            const __m128 h0 = hp700.process (FloatLanes::fromNative (s)).value;
            const __m128 h1 = hp700.process (FloatLanes::fromNative (_mm_movehl_ps (s, s))).value;
            const FloatLanes r = TapeSaturator::highCubeCut (FloatLanes::fromNative (s), FloatLanes::fromNative (_mm_movelh_ps (h0, h1)), k);
            TapeSaturator::followLevel (env, r, k);
            const __m128 env0 = env.value;
            TapeSaturator::followLevel (env, FloatLanes::fromNative (_mm_movehl_ps (r.value, r.value)), k);
            const FloatLanes hf = TapeSaturator::lossDepthAt (FloatLanes::fromNative (_mm_movelh_ps (env0, env.value)), k);
            const __m128 cf = saturator.topLossCoeffsIn<4> (hf.value);
            _mm_storeu_ps (chainIn + 2 * i, TapeSaturator::wetMix (FloatLanes::fromNative (_mm_loadu_ps (preIn + 2 * i)), r, k).value);
            _mm_storeu_ps (loss + 4 * i, _mm_movelh_ps (hf.value, cf));
            _mm_storeu_ps (loss + 4 * i + 4, _mm_movehl_ps (cf, hf.value));
        }
        if (i < n)
        {
            const auto& k = constantsAt (i);
            const FloatLanes s = loadPair (satIn, i);
            const FloatLanes r = TapeSaturator::highCubeCut (s, hp700.process (s), k);
            const FloatLanes hf = TapeSaturator::topLossDepth (env, r, k);
            tapeLanes::storePair (chainIn, i, TapeSaturator::wetMix (loadPair (preIn, i), r, k));
            _mm_storeu_ps (loss + 4 * i, _mm_movelh_ps (hf.value, saturator.topLossCoeffs (hf).value));
        }

        // Then the six sections after the saturator in three registers of
        // two pairs each, the second pair one sample behind the first (its
        // input is the first's output of the sample before): a section's
        // lanes do its arithmetic in its order, three samples behind the
        // saturator at the chain's end. The top-end loss's output goes to
        // preLanes (its input is used up), blended into the block after.
        using quads::SectionQuad;
        SectionQuad q1 (after.de, after.air), q2 (after.mid, after.top), q3 (after.head, after.lowBump);
        __m128 y1 = _mm_setzero_ps(), y2 = _mm_setzero_ps(), y3 = _mm_setzero_ps();
        float* const out = preLanes.data();
        const auto sampleAt = [&] (int t, auto masked) noexcept {
            const __m128 u = ! masked || t < n ? loadPair (chainIn, t).value : _mm_setzero_ps();
            if constexpr (masked)
            {
                q1.step (_mm_movelh_ps (u, y1), y1, t < n, t >= 1 && t <= n);
                q2.step (_mm_movelh_ps (_mm_movehl_ps (y1, y1), y2), y2, t >= 1 && t <= n, t >= 2 && t <= n + 1);
            }
            else
            {
                y1 = q1.step (_mm_movelh_ps (u, y1));
                y2 = q2.step (_mm_movelh_ps (_mm_movehl_ps (y1, y1), y2));
            }
            // head's output of sample t - 3, before this step moves it on
            const __m128 head = y3;
            if constexpr (masked)
                q3.step (_mm_movelh_ps (_mm_movehl_ps (y2, y2), y3), y3, t >= 2 && t <= n + 1, t >= 3 && t <= n + 2);
            else
                y3 = q3.step (_mm_movelh_ps (_mm_movehl_ps (y2, y2), y3));
            const int j = t - 3;
            if (masked && (j < 0 || j >= n))
                return;
            const auto& k = constantsAt (j);
            const FloatLanes b = FloatLanes::fromNative (head);
            const FloatLanes bump = FloatLanes::fromNative (_mm_movehl_ps (y3, y3));
            const FloatLanes v = lowBumpMix (b, bump, mixAt (j));
            const __m128 hfAndCoeff = _mm_loadu_ps (loss + 4 * j);
            const FloatLanes hf = FloatLanes::fromNative (hfAndCoeff);
            const FloatLanes cf = FloatLanes::fromNative (_mm_movehl_ps (hfAndCoeff, hfAndCoeff));
            tapeLanes::storePair (out, j, TapeSaturator::topLoss (v, hf, lp, cf, k));
        };
        int t = 0;
        for (; t < 3; ++t)
            sampleAt (t, std::true_type());
        for (; t < n; ++t)
            sampleAt (t, std::false_type());
        for (; t < n + 3; ++t)
            sampleAt (t, std::true_type());
        q1.storeTo (after.de, after.air);
        q2.storeTo (after.mid, after.top);
        q3.storeTo (after.head, after.lowBump);

        // Into the block by the tape gate, a lane at a time.
        for (int lane = 0; lane < block.channels; ++lane)
        {
            float* x = block.lane[(size_t) lane];
            const float* y = out + lane;
            if constexpr (settled)
                for (int i = 0; i < n; ++i)
                    x[i] = gateBlend (x[i], y[2 * i], settledGate);
            else
                for (int i = 0; i < n; ++i)
                    x[i] = gateBlend (x[i], y[2 * i], c.tapeGate[i]);
        }
    }
    else
#endif
    {
        for (int i = 0; i < block.n; ++i)
        {
            const auto& k = constantsAt (i);
            const FloatLanes s = loadPair (satIn, i);
            const FloatLanes r = TapeSaturator::highCubeCut (s, hp700.process (s), k);
            const FloatLanes hf = TapeSaturator::topLossDepth (env, r, k);
            const FloatLanes b = after.process (TapeSaturator::wetMix (loadPair (preIn, i), r, k));
            const FloatLanes v = lowBumpMix (b, after.lowBump.process (b), mixAt (i));
            const FloatLanes y = TapeSaturator::topLoss (v, hf, lp, saturator.topLossCoeffs (hf), k);
            const float g = settled ? settledGate : c.tapeGate[i];
            xL[i] = gateBlend (xL[i], leftLane (y), g);
            xR[i] = gateBlend (xR[i], rightLane (y), g);
        }
    }

    hp700.storeTo (left.highPass700, right.highPass700);
    after.storeTo (left, right);
    saturator.envelope = { leftLane (env), rightLane (env) };
    left.topLossLp = leftLane (lp);
    right.topLossLp = rightLane (lp);
}

void TapeStage::filterSaturatedByPhase (const ChannelBlock& block, const SaturationControls& c) noexcept
{
    // The arithmetic of filterSaturated with its filters run phase by phase
    // (both lanes side by side): the recursions through the envelope and
    // the top-end loss in sample order between them.
    const int n = block.n;
    const auto& tapeMix = c.mix (Flavour::tape);
    float* const s[] = { sat[0].data(), sat[1].data() };
    float* const hf[] = { topLossDepth[0].data(), topLossDepth[1].data() };
    float* const v[] = { chain[0].data(), chain[1].data() };
    filterLanes (filters.lanes, &TapeFilters::Lane::highPass700, *phases, s, hf, n);

    // hf: the 700 Hz high pass, then the top-end loss depth; v: the chain's input.
#if HEFTWERK_LANE_QUADS
    // Both lanes side by side (a mono block's idle lane too, which nobody
    // reads), two samples a step as at the host rate (the envelope's
    // recursion takes them one after the other): sample i's lanes in 0 and
    // 1, i + 1's in 2 and 3.
    {
        FloatLanes env = makeLanes (saturator.envelope[0], saturator.envelope[1]);
        const float *p0 = pre[0].data(), *p1 = pre[1].data();
        // With the constants settled, one set spread over the lanes serves every pair.
        const auto settledConstants = TapeSaturator::spread (saturator.constantsAt (0, drift));
        int i = 0;
        const auto pairsFrom = [&] (auto&& constantsOf) noexcept {
            for (; i + 2 <= n; i += 2)
            {
                const auto& k = constantsOf (i);
                quads::SampleQuads<1> in, h, p;
                in.load (s[0], s[1], i);
                h.load (hf[0], hf[1], i);
                p.load (p0, p1, i);
                const FloatLanes r = TapeSaturator::highCubeCut (FloatLanes::fromNative (in.v[0]), FloatLanes::fromNative (h.v[0]), k);
                TapeSaturator::followLevel (env, r, k);
                const __m128 env0 = env.value;
                TapeSaturator::followLevel (env, FloatLanes::fromNative (_mm_movehl_ps (r.value, r.value)), k);
                h.v[0] = TapeSaturator::lossDepthAt (FloatLanes::fromNative (_mm_movelh_ps (env0, env.value)), k).value;
                h.store (hf[0], hf[1], i);
                p.v[0] = TapeSaturator::wetMix (FloatLanes::fromNative (p.v[0]), r, k).value;
                p.store (v[0], v[1], i);
            }
        };
        if (saturator.constantsSettled())
            pairsFrom ([&] (int) noexcept -> const auto& { return settledConstants; });
        else
            pairsFrom ([&] (int t) noexcept { return TapeSaturator::paired (saturator.constantsAt (t, drift), saturator.constantsAt (t + 1, drift)); });
        for (; i < n; ++i)
        {
            const auto k = saturator.constantsAt (i, drift);
            const FloatLanes r = TapeSaturator::highCubeCut (makeLanes (s[0][i], s[1][i]), makeLanes (hf[0][i], hf[1][i]), k);
            const FloatLanes depth = TapeSaturator::topLossDepth (env, r, k), u = TapeSaturator::wetMix (makeLanes (p0[i], p1[i]), r, k);
            hf[0][i] = leftLane (depth);
            hf[1][i] = rightLane (depth);
            v[0][i] = leftLane (u);
            v[1][i] = rightLane (u);
        }
        saturator.envelope = { leftLane (env), rightLane (env) };
    }
#else
    for (int lane = 0; lane < block.channels; ++lane)
    {
        const float* p = pre[(size_t) lane].data();
        float* h = hf[lane];
        float* u = v[lane];
        const float* in = s[lane];
        float env = saturator.envelope[(size_t) lane];
        for (int i = 0; i < n; ++i)
        {
            const auto k = saturator.constantsAt (i, drift);
            const float r = TapeSaturator::highCubeCut (in[i], h[i], k);
            h[i] = TapeSaturator::topLossDepth (env, r, k);
            u[i] = TapeSaturator::wetMix (p[i], r, k);
        }
        saturator.envelope[(size_t) lane] = env;
    }
#endif

    // The filters after the saturator: v becomes their output b, s the low
    // bump's output for b.
    const int step = phases->count();
#if HEFTWERK_LANE_QUADS
    // Two phases to a register (see forEachPhaseQuadPass).
    const auto lanesAt = [&] (int offset, int lane) noexcept -> TapeFilters::Lane& {
        return filters.lanes.of (phases->phaseAt (offset), lane);
    };
    const bool byQuads = phases->forEachPhaseQuadPass (n, [&] (auto registers, int base) noexcept {
        constexpr int R = decltype (registers)::value;
        struct ChainQuad
        {
            quads::SectionQuad de, air, mid, top, head, lowBump;
        };
        auto chains = quads::makeEach<R> ([&] (int k) noexcept {
            const auto quad = [&] (Biquad TapeFilters::Lane::*f) noexcept {
                const int at = base + 2 * k;
                return quads::SectionQuad (lanesAt (at, 0).*f, lanesAt (at, 1).*f, lanesAt (at + 1, 0).*f, lanesAt (at + 1, 1).*f);
            };
            using L = TapeFilters::Lane;
            return ChainQuad { quad (&L::de), quad (&L::air), quad (&L::mid), quad (&L::top), quad (&L::head), quad (&L::lowBump) };
        });
        quads::SampleQuads<R> u, bump;
        for (int i = base; i < n; i += step)
        {
            u.load (v[0], v[1], i);
            for (int k = 0; k < R; ++k)
            {
                auto& q = chains[(size_t) k];
                u.v[k] = q.head.step (q.top.step (q.mid.step (q.air.step (q.de.step (u.v[k])))));
                bump.v[k] = q.lowBump.step (u.v[k]);
            }
            u.store (v[0], v[1], i);
            bump.store (s[0], s[1], i);
        }
        for (int k = 0; k < R; ++k)
        {
            const auto give = [&] (const quads::SectionQuad& q, Biquad TapeFilters::Lane::*f) noexcept {
                const int at = base + 2 * k;
                q.storeTo (lanesAt (at, 0).*f, lanesAt (at, 1).*f, lanesAt (at + 1, 0).*f, lanesAt (at + 1, 1).*f);
            };
            using L = TapeFilters::Lane;
            const auto& q = chains[(size_t) k];
            give (q.de, &L::de);
            give (q.air, &L::air);
            give (q.mid, &L::mid);
            give (q.top, &L::top);
            give (q.head, &L::head);
            give (q.lowBump, &L::lowBump);
        }
    });
    if (! byQuads)
#endif
    phases->forEach ([&] (int p, int first) noexcept {
        auto& L = filters.lanes.of (p, 0);
        auto& R = filters.lanes.of (p, 1);
        TapeFilters::Chain after (L, R);
        for (int i = first; i < n; i += step)
        {
            const FloatLanes b = after.process (makeLanes (v[0][i], v[1][i]));
            const FloatLanes bump = after.lowBump.process (b);
            v[0][i] = leftLane (b);
            s[0][i] = leftLane (bump);
            v[1][i] = rightLane (b);
            s[1][i] = rightLane (bump);
        }
        after.storeTo (L, R);
    });

    // The top-end loss and the gate: one recursion per phase and lane.
#if HEFTWERK_LANE_QUADS
    // Where the chunk is whole groups of the phases (as every oversampled
    // chunk is), a group's consecutive samples are its phases: four of them
    // (two at 2x) share a register, each lane doing the one-phase loop's
    // arithmetic, one load of each run for all four.
    if (n % step == 0 && (step % 4 == 0 || step == 2))
    {
        const int width = step % 4 == 0 ? 4 : 2;
        const auto runOf = [&] (const Ramp& r, int j) noexcept {
            return r.isConstant() ? _mm_set1_ps (r.constantValue()) : quads::loadRun (r.array() + j, width);
        };
        const float* compensation = saturator.compensations();
        for (int lane = 0; lane < block.channels; ++lane)
        {
            float* out = block.lane[(size_t) lane];
            const float *h = hf[lane], *b = v[lane], *bump = s[lane];
            for (int base = 0; base < step; base += width)
            {
                alignas (16) float held[4] {};
                for (int k = 0; k < width; ++k)
                    held[k] = filters.lanes.of (phases->phaseAt (base + k), lane).topLossLp;
                __m128 lp = _mm_load_ps (held);
                for (int j = base; j < n; j += step)
                {
                    const __m128 bj = quads::loadRun (b + j, width), depth = quads::loadRun (h + j, width);
                    const __m128 vj = quads::blendTowards (bj, quads::loadRun (bump + j, width), runOf (tapeMix, j));
                    const __m128 cf = saturator.topLossCoeffsIn<4> (depth);
                    lp = _mm_add_ps (lp, _mm_mul_ps (cf, _mm_sub_ps (vj, lp)));
                    const __m128 y = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), depth), vj), _mm_mul_ps (depth, lp)),
                                                 quads::loadRun (compensation + j, width));
                    const __m128 x = quads::loadRun (out + j, width);
                    quads::storeRun (out + j, width, _mm_add_ps (x, _mm_mul_ps (runOf (c.tapeGate, j), _mm_sub_ps (y, x))));
                }
                _mm_store_ps (held, lp);
                for (int k = 0; k < width; ++k)
                    filters.lanes.of (phases->phaseAt (base + k), lane).topLossLp = held[k];
            }
        }
        return;
    }
#endif
    for (int lane = 0; lane < block.channels; ++lane)
    {
        float* out = block.lane[(size_t) lane];
        const float* h = hf[lane];
        const float* b = v[lane];
        const float* bump = s[lane];
        phases->forEach ([&] (int p, int first) noexcept {
            float lp = filters.lanes.of (p, lane).topLossLp;
            for (int i = first; i < n; i += step)
            {
                const float vi = lowBumpMix (b[i], bump[i], tapeMix[i]);
                const float y = TapeSaturator::topLoss (vi, h[i], lp, saturator.topLossCoeff (h[i]), saturator.constantsAt (i, drift));
                out[i] = gateBlend (out[i], y, c.tapeGate[i]);
            }
            filters.lanes.of (p, lane).topLossLp = lp;
        });
    }
}

void TapeStage::crosstalk (const ChannelBlock& block, const Ramp& gate) const noexcept
{
    if (block.channels < 2 || (gate.isConstant() && gate.constantValue() == 0.0f))
        return; // mono has none; c = 0 adds nothing
    float *left = block.lane[0], *right = block.lane[1];
    for (int i = 0; i < block.n; ++i)
    {
        const float c = crosstalkGain * gate[i];
        const float l = left[i], r = right[i];
        left[i] = l + c * r;
        right[i] = r + c * l;
    }
}

void TapeStage::resetNonFinite() noexcept
{
    detector.resetNonFinite();
    saturator.resetNonFinite();
    filters.resetNonFinite();
}
} // namespace heftwerk::dsp
