#include "dsp/CutAndTone.h"
#include "dsp/DspHelpers.h"

namespace heftwerk::dsp
{
void CutPair::prepare (double sr, int maxChunk, float hpCutoff, float lpCutoff, float hpResonance, int phases)
{
    sampleRate = sr;
    maxCutoff = (float) (0.49 * sr);
    for (auto* d : { &hp, &lp })
    {
        d->perSample.assign ((size_t) std::max (1, maxChunk), {});
        d->tangents.assign ((size_t) std::max (1, maxChunk), 0.0);
        d->step = 0;
    }
    hp.lastHz = juce::jlimit (10.0f, maxCutoff, hpCutoff);
    hp.lastQ = hpResonance;
    lp.lastHz = juce::jlimit (10.0f, maxCutoff, lpCutoff);
    lp.lastQ = 0.707f;
    hp.current = hp.perSample[0] = SvfCoeffs::make (sr, hp.lastHz, hp.lastQ);
    lp.current = lp.perSample[0] = SvfCoeffs::make (sr, lp.lastHz, lp.lastQ);
    states.prepare ({}, phases);
}

void CutPair::Design::fill (const Ramp& hz, float q, double sr, float maxCutoff, int n) noexcept
{
    // Like the framework's filter, a set is designed again only when the
    // cutoff or the resonance actually changed.
    auto at = [&] (float f)
    {
        f = juce::jlimit (10.0f, maxCutoff, f);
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
        tangents[(size_t) i] = juce::MathConstants<double>::pi * juce::jlimit (10.0f, maxCutoff, hz[i]) / sr;
    tanInPlace (tangents.data(), n);
    for (int i = 0; i < n; ++i)
    {
        perSample[(size_t) i] = SvfCoeffs::fromGain (static_cast<float> (tangents[(size_t) i]), damping);
    }
    current = perSample[(size_t) (n - 1)];
    lastHz = juce::jlimit (10.0f, maxCutoff, hz[n - 1]);
    lastQ = q;
    step = 1;
}

void CutPair::prepareChunk (const Ramp& hpHz, const Ramp& lpHz, float hpResonance, int n) noexcept
{
    hp.fill (hpHz, hpResonance, sampleRate, maxCutoff, n);
    lp.fill (lpHz, 0.707f, sampleRate, maxCutoff, n);
}

void CutPair::resetNonFinite() noexcept
{
    states.forEach ([] (Channels& channels)
                    {
        for (auto& c : channels)
        {
            c.hp.resetIfNotFinite();
            c.lp.resetIfNotFinite();
        } });
}

void ToneStage::prepare (double runRate, double sr, int phases)
{
    holdLength = std::max (1, (int) std::round (runRate * 0.023));
    hold = 0;
    const auto lowA = BiquadCoeffs::lowShelf (sr, 550.0f, 0.55f, dbToGain (-6.0f));
    const auto highA = BiquadCoeffs::highShelf (sr, 550.0f, 0.55f, dbToGain (6.0f));
    const auto lowB = BiquadCoeffs::lowShelf (sr, 550.0f, 0.55f, dbToGain (6.0f));
    const auto highB = BiquadCoeffs::highShelf (sr, 550.0f, 0.55f, dbToGain (-6.0f));
    const auto clarityHz = (float) std::min (0.45 * sr, 4000.0); // stays below Nyquist at low rates
    const auto up = BiquadCoeffs::highShelf (sr, clarityHz, 0.45f, dbToGain (12.0f));
    const auto down = BiquadCoeffs::highShelf (sr, clarityHz, 0.45f, dbToGain (-12.0f));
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
    filters.forEach ([] (Channels& channels)
                     {
        for (auto& f : channels)
            for (auto* b : { &f.tiltLowA, &f.tiltHighA, &f.tiltLowB, &f.tiltHighB, &f.clarityUp, &f.clarityDown })
                b->resetIfNotFinite(); });
}

void DepthShelf::prepare (double sr, int numChannels, int phases)
{
    channels = numChannels;
    Biquad flat;
    flat.setCoefficients (BiquadCoeffs::lowShelf (sr, 90.0f, 0.707f, 1.0f));
    shelves.prepare ({ flat, flat }, phases);
    // The shelf was just reinstalled flat: the next chunk must design it again
    // for whatever depth is set, even if the depth has not moved.
    designed = false;
    lastSr = 0.0;
}

void DepthShelf::update (double sr, float d) noexcept
{
    if (! designed || std::abs (d - lastD) > 1.0e-4f || std::abs (sr - lastSr) > 0.5)
    {
        const auto coeffs = BiquadCoeffs::lowShelf (sr, 90.0f, 0.707f, dbToGain (d));
        shelves.forEach ([&] (std::array<Biquad, 2>& phase)
                         {
            for (int ch = 0; ch < channels; ++ch)
                phase[(size_t) ch].setCoefficients (coeffs); });
        lastD = d;
        lastSr = sr;
        designed = true;
    }
}

void DepthShelf::resetNonFinite() noexcept
{
    shelves.forEach ([] (std::array<Biquad, 2>& phase)
                     {
        for (auto& s : phase)
            s.resetIfNotFinite(); });
}
} // namespace heftwerk::dsp
