/*
 * Holds the tape's filters for both lanes and each filter phase, and works out their coefficients.
 * The low bump is fixed and set once in prepare; the others travel through a coefficient bundle,
 * which design fills from a request, startDesigns fills before there is one, and install copies
 * into the lanes. prepare replaces whole lanes, so a bundle has to be installed after it, not
 * before.
 */
#include "dsp/stages/TapeFilters.h"
#include "dsp/stages/FilterDesign.h"

namespace heftwerk::dsp
{
namespace
{
    using design::Place;
    constexpr Place headBump { 50.0, 1.0f };
    constexpr Place emphasis { 9500.0, butterworthQ }; // pre- and de-emphasis shelves
    constexpr Place startEmphasis { 7000.0, butterworthQ };
    constexpr Place highPass { 700.0, butterworthQ };
    constexpr Place topCut { 10000.0, butterworthQ };
    constexpr Place airShelf { 4000.0, butterworthQ };
    constexpr Place midPeak { 752.0, 0.5f };

    // Gains at full control (dB); before the first request each starts flat,
    // the emphasis at its own start corner.
    constexpr float headBumpDb = 4.0f, airDb = 4.0f, midDb = 2.0f, topCutDb = -4.0f;
    constexpr float shareSpeed = 2.0f;                         // the bump, air and mid are full at half the tape control
    constexpr float emphasisDbPerCurve = 2.0f;                 // per unit of the tape curve
    constexpr float preEmphasisDb = 1.5f, deEmphasisDb = 1.0f; // at curve 0
    constexpr float startEmphasisDb = 2.0f;

    // The low bump: +6 dB at 80 Hz (at most 0.45 of the design rate), Q 0.3, fixed.
    constexpr double lowBumpHz = 80.0, lowBumpMostShare = 0.45;
    constexpr float lowBumpQ = 0.3f, lowBumpDb = 6.0f;
} // namespace

void TapeFilters::prepare (double designRate, int phases)
{
    Lane initial;
    // The one filter no bundle carries, so install leaves it alone. The minimum keeps its corner
    // under half the design rate: at 48000 Hz the limit is 21600 and 80 Hz stands.
    initial.lowBump.setCoefficients (
        BiquadCoeffs::peak (designRate, (float) std::min (lowBumpMostShare * designRate, lowBumpHz), lowBumpQ, dbToGain (lowBumpDb)));
    lanes.prepare (phases, initial);
}

void TapeFilters::install (const CoeffBundle& b) noexcept
{
    // The phases share out one signal's samples, so they all need the same coefficients; a phase
    // left behind would filter every N-th sample differently.
    lanes.forEach ([&] (Lane& f) {
        f.head.setCoefficients (b.tapeHeadBump);
        f.pre.setCoefficients (b.tapePreEmphasis);
        f.de.setCoefficients (b.tapeDeEmphasis);
        f.highPass700.setCoefficients (b.tapeHighPass700);
        f.top.setCoefficients (b.tapeTopCut);
        f.air.setCoefficients (b.tapeAirShelf);
        f.mid.setCoefficients (b.tapeMidPeak);
    });
}

void TapeFilters::resetNonFinite() noexcept
{
    lanes.forEach ([] (Lane& f) {
        // A plain float state rather than a Biquad, so it is mended separately. The low bump is in
        // the list below because its state can go bad too, although its coefficients never change.
        stage::fixIfNotFinite (f.topLossLp, 0.0f);
        for (auto* b : { &f.pre, &f.de, &f.highPass700, &f.air, &f.mid, &f.top, &f.head, &f.lowBump })
            b->resetIfNotFinite();
    });
}

void TapeFilters::design (const CoeffRequest& r, CoeffBundle& b) noexcept
{
    using namespace design;
    using stage::clamp01;
    const auto sr = r.sampleRate;
    // Tape 0.25 gives 2 dB, and from 0.5 upwards the clamp holds it at the full 4 dB.
    b.tapeHeadBump = peakAt (sr, headBump, dbToGain (headBumpDb * clamp01 (shareSpeed * r.tape)));
    // The boost exceeds the later cut by 0.5 dB at any curve value: at curve 1 they are 3.5 dB and
    // -3 dB.
    b.tapePreEmphasis = shelfAt (sr, emphasis, dbToGain (emphasisDbPerCurve * r.tapeCurve + preEmphasisDb));
    b.tapeDeEmphasis = shelfAt (sr, emphasis, dbToGain (-(emphasisDbPerCurve * r.tapeCurve + deEmphasisDb)));
    b.tapeHighPass700 = highPassAt (sr, highPass);
    // Unlike the bump, air and mid, this uses the control's whole travel: tape 0.5 gives -2 dB.
    b.tapeTopCut = shelfAt (sr, topCut, dbToGain (topCutDb * clamp01 (r.tape)));
    b.tapeAirShelf = shelfAt (sr, airShelf, dbToGain (airDb * clamp01 (shareSpeed * r.tape)));
    b.tapeMidPeak = peakAt (sr, midPeak, dbToGain (midDb * clamp01 (shareSpeed * r.tape)));
}

void TapeFilters::startDesigns (double sr, CoeffBundle& b) noexcept
{
    using namespace design;
    // A linear gain of 1 is 0 dB, which leaves a peak or shelf flat. The fields are all filled
    // here because install copies each one unconditionally.
    b.tapeHeadBump = peakAt (sr, headBump, 1.0f);
    // The two emphasis gains are exact opposites here, without the 0.5 dB difference that design
    // leaves.
    b.tapePreEmphasis = shelfAt (sr, startEmphasis, dbToGain (startEmphasisDb));
    b.tapeDeEmphasis = shelfAt (sr, startEmphasis, dbToGain (-startEmphasisDb));
    b.tapeHighPass700 = highPassAt (sr, highPass);
    b.tapeTopCut = shelfAt (sr, topCut, 1.0f);
    b.tapeAirShelf = shelfAt (sr, airShelf, 1.0f);
    b.tapeMidPeak = peakAt (sr, midPeak, 1.0f);
}
} // namespace heftwerk::dsp
