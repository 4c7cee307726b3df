#include "dsp/CutAndTone.h"
#include "dsp/DspHelpers.h"

namespace heftwerk::dsp
{
void CutPair::prepare (double sr, int, float hpCutoff, float lpCutoff, float hpResonance) noexcept
{
    maxCutoff = (float) (0.49 * sr);
    for (auto& f : filters)
    {
        f.hp.prepare (sr, Svf::Type::highpass, juce::jlimit (10.0f, maxCutoff, hpCutoff), hpResonance);
        f.lp.prepare (sr, Svf::Type::lowpass, juce::jlimit (10.0f, maxCutoff, lpCutoff), 0.707f);
    }
}

void CutPair::resetNonFinite() noexcept
{
    for (auto& f : filters)
    {
        f.hp.resetIfNotFinite();
        f.lp.resetIfNotFinite();
    }
}

void ToneStage::prepare (double sr, int) noexcept
{
    holdLength = std::max (1, (int) std::round (sr * 0.023));
    hold = 0;
    const auto lowA = Coeffs::makeLowShelf (sr, 550.0f, 0.55f, dbToGain (-6.0f));
    const auto highA = Coeffs::makeHighShelf (sr, 550.0f, 0.55f, dbToGain (6.0f));
    const auto lowB = Coeffs::makeLowShelf (sr, 550.0f, 0.55f, dbToGain (6.0f));
    const auto highB = Coeffs::makeHighShelf (sr, 550.0f, 0.55f, dbToGain (-6.0f));
    const auto up = Coeffs::makeHighShelf (sr, 4000.0f, 0.45f, dbToGain (12.0f));
    const auto down = Coeffs::makeHighShelf (sr, 4000.0f, 0.45f, dbToGain (-12.0f));
    for (auto& f : filters)
    {
        f.tiltLowA = {}; f.tiltHighA = {}; f.tiltLowB = {}; f.tiltHighB = {}; f.clarityUp = {}; f.clarityDown = {};
        f.tiltLowA.setCoefficients (lowA);
        f.tiltHighA.setCoefficients (highA);
        f.tiltLowB.setCoefficients (lowB);
        f.tiltHighB.setCoefficients (highB);
        f.clarityUp.setCoefficients (up);
        f.clarityDown.setCoefficients (down);
    }
}

void ToneStage::resetNonFinite() noexcept
{
    for (auto& f : filters)
        for (auto* b : { &f.tiltLowA, &f.tiltHighA, &f.tiltLowB, &f.tiltHighB, &f.clarityUp, &f.clarityDown })
            b->resetIfNotFinite();
}

void DepthShelf::prepare (double sr, int numChannels) noexcept
{
    channels = numChannels;
    const auto flat = Coeffs::makeLowShelf (sr, 90.0f, 0.707f, 1.0f);
    for (auto& s : shelves)
    {
        s = {};
        s.setCoefficients (flat);
    }
    // The shelf was just reinstalled flat: the next chunk must design it again
    // for whatever depth is set, even if the depth has not moved.
    lastD = std::numeric_limits<float>::quiet_NaN();
    lastSr = 0.0;
}

void DepthShelf::update (double sr, float d)
{
    if (! (std::abs (d - lastD) <= 1.0e-4f) || std::abs (sr - lastSr) > 0.5)
    {
        const auto coeffs = Coeffs::makeLowShelf (sr, 90.0f, 0.707f, dbToGain (d));
        for (int ch = 0; ch < channels; ++ch)
            shelves[(size_t) ch].setCoefficients (coeffs);
        lastD = d;
        lastSr = sr;
    }
}

void DepthShelf::resetNonFinite() noexcept
{
    for (auto& s : shelves)
        s.resetIfNotFinite();
}
} // namespace heftwerk::dsp
