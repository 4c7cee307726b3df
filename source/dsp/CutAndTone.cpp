#include "dsp/CutAndTone.h"
#include "dsp/DspHelpers.h"

namespace heftwerk::dsp
{
namespace
{
    // The cut filters' range: 10 Hz to 0.49 of the rate.
    constexpr float lowestCutHz = 10.0f;
    constexpr double highestCutShare = 0.49;
    // The tone stage: two tilt pairs about 550 Hz (Q 0.55, ±6 dB) and the
    // clarity shelves at 4 kHz (at most 0.45 of the rate; Q 0.45, ±12 dB).
    constexpr float tiltHz = 550.0f, tiltQ = 0.55f, tiltDb = 6.0f;
    constexpr double clarityHz = 4000.0, clarityMostShare = 0.45;
    constexpr float clarityQ = 0.45f, clarityDb = 12.0f;
    // The depth shelf: a low shelf at 90 Hz.
    constexpr float depthShelfHz = 90.0f;
    constexpr double depthSettleSeconds = 0.2; // a shelf made flat runs on this long before it rests
} // namespace

void CutPair::prepare (double sr, int maxChunk, float hpCutoff, float lpCutoff, float hpResonance, int phases)
{
    sampleRate = sr;
    maxCutoff = (float) (highestCutShare * sr);
    for (auto* d : { &hp, &lp })
    {
        d->perSample.assign ((size_t) std::max (1, maxChunk), {});
        d->tangents.assign ((size_t) std::max (1, maxChunk), 0.0);
        d->step = 0;
    }
    hp.lastHz = juce::jlimit (lowestCutHz, maxCutoff, hpCutoff);
    hp.lastQ = hpResonance;
    lp.lastHz = juce::jlimit (lowestCutHz, maxCutoff, lpCutoff);
    lp.lastQ = butterworthQ;
    hp.current = hp.perSample[0] = SvfCoeffs::make (sr, hp.lastHz, hp.lastQ);
    lp.current = lp.perSample[0] = SvfCoeffs::make (sr, lp.lastHz, lp.lastQ);
    states.prepare ({}, phases);
}

void CutPair::Design::fill (const Ramp& hz, float q, double sr, float maxCutoff, int n) noexcept
{
    // Like the framework's filter, a set is designed again only when the
    // cutoff or the resonance actually changed.
    auto at = [&] (float f) {
        f = juce::jlimit (lowestCutHz, maxCutoff, f);
        if (f != lastHz || q != lastQ)
        {
            current = SvfCoeffs::make (sr, f, q);
            lastHz = f;
            lastQ = q;
        }
        return current;
    };
    if (hz.isConstant())
    {
        perSample[0] = at (hz.constantValue());
        step = 0;
        return;
    }
    // A moving cutoff: every sample's design, with the tangents of the whole
    // chunk taken in one vector run (SvfCoeffs::make's arithmetic otherwise).
    const float damping = static_cast<float> (1.0 / q);
    for (int i = 0; i < n; ++i)
        tangents[(size_t) i] = juce::MathConstants<double>::pi * juce::jlimit (lowestCutHz, maxCutoff, hz[i]) / sr;
    tanInPlace (tangents.data(), n);
    for (int i = 0; i < n; ++i)
    {
        perSample[(size_t) i] = SvfCoeffs::fromGain (static_cast<float> (tangents[(size_t) i]), damping);
    }
    current = perSample[(size_t) (n - 1)];
    lastHz = juce::jlimit (lowestCutHz, maxCutoff, hz[n - 1]);
    lastQ = q;
    step = 1;
}

void CutPair::prepareChunk (const Ramp& hpHz, const Ramp& lpHz, float hpResonance, int n) noexcept
{
    hp.fill (hpHz, hpResonance, sampleRate, maxCutoff, n);
    lp.fill (lpHz, butterworthQ, sampleRate, maxCutoff, n);
}

CutPair::Running CutPair::running (const Ramp& hpOn, const Ramp& lpOn) noexcept
{
    const auto idle = [] (const Ramp& on) noexcept {
        return on.isConstant() && on.constantValue() == 0.0f;
    };
    const Running r { ! idle (hpOn), ! idle (lpOn) };
    if (! r.hp || ! r.lp)
        states.forEach ([&r] (Channels& channels) {
            for (auto& c : channels)
            {
                if (! r.hp)
                    c.hp.reset();
                if (! r.lp)
                    c.lp.reset();
            } });
    return r;
}

void CutPair::resetNonFinite() noexcept
{
    states.forEach ([] (Channels& channels) {
        for (auto& c : channels)
        {
            c.hp.resetIfNotFinite();
            c.lp.resetIfNotFinite();
        } });
}

void ToneStage::prepare (double runRate, double sr, int phases)
{
    holdLength = std::max (1, (int) std::round (runRate * activityHoldSeconds));
    hold = 0;
    const auto lowA = BiquadCoeffs::lowShelf (sr, tiltHz, tiltQ, dbToGain (-tiltDb));
    const auto highA = BiquadCoeffs::highShelf (sr, tiltHz, tiltQ, dbToGain (tiltDb));
    const auto lowB = BiquadCoeffs::lowShelf (sr, tiltHz, tiltQ, dbToGain (tiltDb));
    const auto highB = BiquadCoeffs::highShelf (sr, tiltHz, tiltQ, dbToGain (-tiltDb));
    const auto clarityAt = (float) std::min (clarityMostShare * sr, clarityHz); // stays below Nyquist at low rates
    const auto up = BiquadCoeffs::highShelf (sr, clarityAt, clarityQ, dbToGain (clarityDb));
    const auto down = BiquadCoeffs::highShelf (sr, clarityAt, clarityQ, dbToGain (-clarityDb));
    Channel f;
    f.tiltLowA.setCoefficients (lowA);
    f.tiltHighA.setCoefficients (highA);
    f.tiltLowB.setCoefficients (lowB);
    f.tiltHighB.setCoefficients (highB);
    f.clarityUp.setCoefficients (up);
    f.clarityDown.setCoefficients (down);
    filters.prepare ({ f, f }, phases);
}

void ToneStage::resetNonFinite() noexcept
{
    filters.forEach ([] (Channels& channels) {
        for (auto& f : channels)
            for (auto* b : { &f.tiltLowA, &f.tiltHighA, &f.tiltLowB, &f.tiltHighB, &f.clarityUp, &f.clarityDown })
                b->resetIfNotFinite(); });
}

void DepthShelf::prepare (double sr, int numChannels, int phases)
{
    channels = numChannels;
    Biquad flat;
    flat.setCoefficients (BiquadCoeffs::lowShelf (sr, depthShelfHz, butterworthQ, 1.0f));
    shelves.prepare ({ flat, flat }, phases);
    flatFor = 0;
    settleLength = std::max (1, (int) std::round (sr * phases * depthSettleSeconds));
    // The shelf was just reinstalled flat: the next chunk must design it again
    // for whatever depth is set, even if the depth has not moved.
    designed = false;
    lastSr = 0.0;
}

void DepthShelf::update (double sr, float d) noexcept
{
    if (! designed || std::abs (d - lastD) > 1.0e-4f || std::abs (sr - lastSr) > 0.5)
    {
        const auto coeffs = BiquadCoeffs::lowShelf (sr, depthShelfHz, butterworthQ, dbToGain (d));
        shelves.forEach ([&] (std::array<Biquad, 2>& phase) {
            for (int ch = 0; ch < channels; ++ch)
                phase[(size_t) ch].setCoefficients (coeffs); });
        lastD = d;
        lastSr = sr;
        designed = true;
    }
}

bool DepthShelf::passesUnchanged (int n) noexcept
{
    // Every phase and channel has the same design.
    if (! shelves.first[0].isFlat() || ! shelves.first[1].isFlat())
    {
        flatFor = 0;
        return false;
    }
    bool atRest = true;
    shelves.forEach ([&atRest] (std::array<Biquad, 2>& phase) {
        atRest = atRest && phase[0].isAtRest() && phase[1].isAtRest(); });
    if (atRest)
        return true;
    flatFor += n;
    if (flatFor < settleLength)
        return false;
    shelves.forEach ([] (std::array<Biquad, 2>& phase) {
        phase[0].reset();
        phase[1].reset(); });
    return true;
}

void DepthShelf::resetNonFinite() noexcept
{
    shelves.forEach ([] (std::array<Biquad, 2>& phase) {
        for (auto& s : phase)
            s.resetIfNotFinite(); });
}
} // namespace heftwerk::dsp
