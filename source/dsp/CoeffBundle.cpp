#include "dsp/CoeffBundle.h"
#include "dsp/DspHelpers.h"

namespace heftwerk::dsp
{
namespace
{
    bool changed (double a, double b, double tolerance) noexcept
    {
        const bool nanA = std::isnan (a), nanB = std::isnan (b);
        if (nanA || nanB)
            return nanA != nanB;
        return std::abs (a - b) > tolerance;
    }
}

bool CoeffRequest::differsFrom (const CoeffRequest& o) const noexcept
{
    return changed (sampleRate, o.sampleRate, 1e-6)
        || changed (tapeCurve, o.tapeCurve, 0.001) || changed (tape, o.tape, 0.001)
        || changed (tube, o.tube, 0.001) || changed (punch, o.punch, 0.001)
        || changed (warmthEff, o.warmthEff, 0.001);
}

namespace
{
    /** Every flavour filter stays below 0.45 of the sample rate: a design at or
        above Nyquist (12 kHz at 22.05 kHz, say) would be unstable. Rates of
        44.1 kHz and above never reach the limit. */
    float below (double sr, double hz) { return (float) std::min (0.45 * sr, hz); }
}

std::shared_ptr<CoeffBundle> CoeffBundle::design (const CoeffRequest& r)
{
    const auto sr = r.sampleRate;
    const auto c01 = [] (float x) { return juce::jlimit (0.0f, 1.0f, x); };
    auto b = std::make_shared<CoeffBundle>();
    b->punchPresence   = Coeffs::makePeakFilter (sr, below (sr, 3500.0), 0.6f, dbToGain (4.0f * c01 (r.punch)));
    b->tubeBody        = Coeffs::makePeakFilter (sr, below (sr, 1500.0), 0.707f, dbToGain (4.0f * c01 (r.tube)));
    b->tapeHeadBump    = Coeffs::makePeakFilter (sr, below (sr, 50.0), 1.0f, dbToGain (4.0f * c01 (2.0f * r.tape)));
    b->tapePreEmphasis = Coeffs::makeHighShelf (sr, below (sr, 9500.0), 0.707f, dbToGain (2.0f * r.tapeCurve + 1.5f));
    b->tapeDeEmphasis  = Coeffs::makeHighShelf (sr, below (sr, 9500.0), 0.707f, dbToGain (-(2.0f * r.tapeCurve + 1.0f)));
    b->tapeHighPass700 = Coeffs::makeHighPass (sr, below (sr, 700.0), 0.707f);
    b->tapeTopCut      = Coeffs::makeHighShelf (sr, below (sr, 10000.0), 0.707f, dbToGain (-4.0f * c01 (r.tape)));
    b->tapeAirShelf    = Coeffs::makeHighShelf (sr, below (sr, 4000.0), 0.707f, dbToGain (4.0f * c01 (2.0f * r.tape)));
    b->tapeMidPeak     = Coeffs::makePeakFilter (sr, below (sr, 752.0), 0.5f, dbToGain (2.0f * c01 (2.0f * r.tape)));
    b->warmthAirCut    = Coeffs::makePeakFilter (sr, below (sr, 12000.0), 1.4f, dbToGain (-3.0f * c01 (r.warmthEff)));
    b->warmthSubBump   = Coeffs::makePeakFilter (sr, below (sr, 35.0), 0.6f, dbToGain (2.0f * c01 (3.3333333f * r.warmthEff)));
    return b;
}

std::shared_ptr<CoeffBundle> CoeffBundle::startDesigns (double sr)
{
    auto b = std::make_shared<CoeffBundle>();
    b->punchPresence   = Coeffs::makePeakFilter (sr, below (sr, 3500.0), 0.6f, 1.0f);
    b->tubeBody        = Coeffs::makePeakFilter (sr, below (sr, 1500.0), 0.707f, 1.0f);
    b->tapeHeadBump    = Coeffs::makePeakFilter (sr, below (sr, 50.0), 1.0f, 1.0f);
    b->tapePreEmphasis = Coeffs::makeHighShelf (sr, below (sr, 7000.0), 0.707f, dbToGain (2.0f));
    b->tapeDeEmphasis  = Coeffs::makeHighShelf (sr, below (sr, 7000.0), 0.707f, dbToGain (-2.0f));
    b->tapeHighPass700 = Coeffs::makeHighPass (sr, below (sr, 700.0), 0.707f);
    b->tapeTopCut      = Coeffs::makeHighShelf (sr, below (sr, 10000.0), 0.707f, 1.0f);
    b->tapeAirShelf    = Coeffs::makeHighShelf (sr, below (sr, 4000.0), 0.707f, 1.0f);
    b->tapeMidPeak     = Coeffs::makePeakFilter (sr, below (sr, 752.0), 0.5f, 1.0f);
    b->warmthAirCut    = Coeffs::makePeakFilter (sr, below (sr, 12000.0), 1.4f, 1.0f);
    b->warmthSubBump   = Coeffs::makePeakFilter (sr, below (sr, 35.0), 0.6f, 1.0f);
    return b;
}

void CoeffExchange::post (const CoeffRequest& r) noexcept
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        request = r;
    }
    pending.store (true);
    wakeUp.signal();
}

bool CoeffExchange::takePending (CoeffRequest& out) noexcept
{
    if (! pending.exchange (false))
        return false;
    const juce::SpinLock::ScopedLockType sl (lock);
    out = request;
    return true;
}

void CoeffExchange::publish (std::shared_ptr<CoeffBundle> bundle)
{
    // The replaced, never-installed bundle (if any) is released here, on the builder thread.
    auto old = std::atomic_exchange (&published, std::move (bundle));
    old.reset();
}

std::shared_ptr<CoeffBundle> CoeffExchange::takePublished() noexcept
{
    return std::atomic_exchange (&published, std::shared_ptr<CoeffBundle>());
}

void CoeffExchange::clearPublished()
{
    auto old = std::atomic_exchange (&published, std::shared_ptr<CoeffBundle>());
}

bool CoeffExchange::hasPublished() const noexcept
{
    return std::atomic_load (&published) != nullptr;
}

} // namespace heftwerk::dsp
