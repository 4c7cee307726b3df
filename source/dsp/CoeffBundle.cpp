#include "dsp/CoeffBundle.h"
#include "dsp/DspHelpers.h"
#include "dsp/Maths.h"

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
} // namespace

// The second-order designs of R. Bristow-Johnson's "Cookbook formulae for
// audio EQ biquad filter coefficients", in single precision through our maths
// layer, each as raw {b0, b1, b2, a0, a1, a2} before normalising. Shelves
// and peaks take a linear gain (the square of the cookbook's A) and a centre
// frequency of at least 2 Hz.
namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    float omegaOf (double sr, float hz) noexcept { return 2.0f * pi * std::max (hz, 2.0f) / (float) sr; }
    float amplitudeOf (float gain) noexcept { return std::sqrt (std::max (gain, 0.0f)); }
} // namespace

BiquadCoeffs BiquadCoeffs::highPass (double sr, float hz, float q) noexcept
{
    // Bilinear form with K = tan (w0 / 2).
    const float k = maths::tan (pi * hz / (float) sr);
    const float kSquared = k * k;
    const float invQ = 1.0f / q;
    const float c1 = 1.0f / (1.0f + invQ * k + kSquared);
    return fromRaw ({ c1, c1 * -2.0f, c1, 1.0f, c1 * 2.0f * (kSquared - 1.0f), c1 * (1.0f - invQ * k + kSquared) });
}

BiquadCoeffs BiquadCoeffs::peak (double sr, float hz, float q, float gain) noexcept
{
    const float a = amplitudeOf (gain);
    const float w0 = omegaOf (sr, hz);
    const float alpha = maths::sin (w0) / (q * 2.0f);
    const float c2 = -2.0f * maths::cos (w0);
    return fromRaw ({ 1.0f + alpha * a, c2, 1.0f - alpha * a, 1.0f + alpha / a, c2, 1.0f - alpha / a });
}

namespace
{
    /** What both shelves are built from: A, cos w0, the slope term and A -/+ 1. */
    struct ShelfTerms
    {
        float a, cosW0, beta, am1, ap1, am1Cos;

        ShelfTerms (double sr, float hz, float q, float gain) noexcept
            : a (amplitudeOf (gain))
        {
            const float w0 = omegaOf (sr, hz);
            cosW0 = maths::cos (w0);
            beta = maths::sin (w0) * std::sqrt (a) / q;
            am1 = a - 1.0f;
            ap1 = a + 1.0f;
            am1Cos = am1 * cosW0;
        }
    };
} // namespace

BiquadCoeffs BiquadCoeffs::lowShelf (double sr, float hz, float q, float gain) noexcept
{
    const ShelfTerms t (sr, hz, q, gain);
    return fromRaw ({ t.a * (t.ap1 - t.am1Cos + t.beta), t.a * 2.0f * (t.am1 - t.ap1 * t.cosW0), t.a * (t.ap1 - t.am1Cos - t.beta),
                      t.ap1 + t.am1Cos + t.beta, -2.0f * (t.am1 + t.ap1 * t.cosW0), t.ap1 + t.am1Cos - t.beta });
}

BiquadCoeffs BiquadCoeffs::highShelf (double sr, float hz, float q, float gain) noexcept
{
    const ShelfTerms t (sr, hz, q, gain);
    return fromRaw ({ t.a * (t.ap1 + t.am1Cos + t.beta), t.a * -2.0f * (t.am1 + t.ap1 * t.cosW0), t.a * (t.ap1 + t.am1Cos - t.beta),
                      t.ap1 - t.am1Cos + t.beta, 2.0f * (t.am1 - t.ap1 * t.cosW0), t.ap1 - t.am1Cos - t.beta });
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
} // namespace

namespace
{
    // The flavour filters: centre or corner (Hz) and Q, each once. Their gains
    // follow the controls (dB at full control, below); before the first
    // request each starts flat, the tape's emphasis at its own start corner.
    struct Place
    {
        double hz;
        float q;
    };
    namespace at
    {
        constexpr Place punchPresence { 3500.0, 0.6f };
        constexpr Place tubeBody { 1500.0, butterworthQ };
        constexpr Place tapeHeadBump { 50.0, 1.0f };
        constexpr Place tapeEmphasis { 9500.0, butterworthQ }; // pre- and de-emphasis shelves
        constexpr Place tapeStartEmphasis { 7000.0, butterworthQ };
        constexpr Place tapeHighPass { 700.0, butterworthQ };
        constexpr Place tapeTopCut { 10000.0, butterworthQ };
        constexpr Place tapeAirShelf { 4000.0, butterworthQ };
        constexpr Place tapeMidPeak { 752.0, 0.5f };
        constexpr Place warmthAirCut { 12000.0, 1.4f };
        constexpr Place warmthSubBump { 35.0, 0.6f };
    } // namespace at

    constexpr float punchPresenceDb = 4.0f, tubeBodyDb = 4.0f; // per unit of their control
    constexpr float tapeHeadBumpDb = 4.0f, tapeAirDb = 4.0f, tapeMidDb = 2.0f, tapeTopCutDb = -4.0f;
    constexpr float tapeShareSpeed = 2.0f;                             // the bump, air and mid are full at half the tape control
    constexpr float tapeEmphasisDbPerCurve = 2.0f;                     // per unit of the tape curve
    constexpr float tapePreEmphasisDb = 1.5f, tapeDeEmphasisDb = 1.0f; // at curve 0
    constexpr float tapeStartEmphasisDb = 2.0f;
    constexpr float warmthAirCutDb = -3.0f, warmthSubBumpDb = 2.0f;
    constexpr float warmthSubBumpSpeed = 3.3333333f; // the sub bump is full at 30 % of WARMTH

    BiquadCoeffs peakAt (double sr, Place p, float gain) noexcept { return BiquadCoeffs::peak (sr, below (sr, p.hz), p.q, gain); }
    BiquadCoeffs shelfAt (double sr, Place p, float gain) noexcept { return BiquadCoeffs::highShelf (sr, below (sr, p.hz), p.q, gain); }
    BiquadCoeffs highPassAt (double sr, Place p) noexcept { return BiquadCoeffs::highPass (sr, below (sr, p.hz), p.q); }
} // namespace

std::unique_ptr<CoeffBundle> CoeffBundle::design (const CoeffRequest& r)
{
    const auto sr = r.sampleRate;
    const auto c01 = [] (float x) {
        return juce::jlimit (0.0f, 1.0f, x);
    };
    auto b = std::make_unique<CoeffBundle>();
    b->punchPresence = peakAt (sr, at::punchPresence, dbToGain (punchPresenceDb * c01 (r.punch)));
    b->tubeBody = peakAt (sr, at::tubeBody, dbToGain (tubeBodyDb * c01 (r.tube)));
    b->tapeHeadBump = peakAt (sr, at::tapeHeadBump, dbToGain (tapeHeadBumpDb * c01 (tapeShareSpeed * r.tape)));
    b->tapePreEmphasis = shelfAt (sr, at::tapeEmphasis, dbToGain (tapeEmphasisDbPerCurve * r.tapeCurve + tapePreEmphasisDb));
    b->tapeDeEmphasis = shelfAt (sr, at::tapeEmphasis, dbToGain (-(tapeEmphasisDbPerCurve * r.tapeCurve + tapeDeEmphasisDb)));
    b->tapeHighPass700 = highPassAt (sr, at::tapeHighPass);
    b->tapeTopCut = shelfAt (sr, at::tapeTopCut, dbToGain (tapeTopCutDb * c01 (r.tape)));
    b->tapeAirShelf = shelfAt (sr, at::tapeAirShelf, dbToGain (tapeAirDb * c01 (tapeShareSpeed * r.tape)));
    b->tapeMidPeak = peakAt (sr, at::tapeMidPeak, dbToGain (tapeMidDb * c01 (tapeShareSpeed * r.tape)));
    b->warmthAirCut = peakAt (sr, at::warmthAirCut, dbToGain (warmthAirCutDb * c01 (r.warmthEff)));
    b->warmthSubBump = peakAt (sr, at::warmthSubBump, dbToGain (warmthSubBumpDb * c01 (warmthSubBumpSpeed * r.warmthEff)));
    return b;
}

CoeffBundle CoeffBundle::startDesigns (double sr) noexcept
{
    CoeffBundle b;
    b.punchPresence = peakAt (sr, at::punchPresence, 1.0f);
    b.tubeBody = peakAt (sr, at::tubeBody, 1.0f);
    b.tapeHeadBump = peakAt (sr, at::tapeHeadBump, 1.0f);
    b.tapePreEmphasis = shelfAt (sr, at::tapeStartEmphasis, dbToGain (tapeStartEmphasisDb));
    b.tapeDeEmphasis = shelfAt (sr, at::tapeStartEmphasis, dbToGain (-tapeStartEmphasisDb));
    b.tapeHighPass700 = highPassAt (sr, at::tapeHighPass);
    b.tapeTopCut = shelfAt (sr, at::tapeTopCut, 1.0f);
    b.tapeAirShelf = shelfAt (sr, at::tapeAirShelf, 1.0f);
    b.tapeMidPeak = peakAt (sr, at::tapeMidPeak, 1.0f);
    b.warmthAirCut = peakAt (sr, at::warmthAirCut, 1.0f);
    b.warmthSubBump = peakAt (sr, at::warmthSubBump, 1.0f);
    return b;
}

CoeffExchange::~CoeffExchange()
{
    clearPublished();
    freeRetired();
}

void CoeffExchange::post (const CoeffRequest& r) noexcept
{
    // Single writer: odd while writing, even when done.
    const auto s = sequence.load (std::memory_order_relaxed);
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    reqRate.store (r.sampleRate, std::memory_order_relaxed);
    const float values[5] = { r.tapeCurve, r.tape, r.tube, r.punch, r.warmthEff };
    for (size_t k = 0; k < reqValues.size(); ++k)
        reqValues[k].store (values[k], std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);

    pending.store (true, std::memory_order_release);
    wakeCount.fetch_add (1, std::memory_order_release);
    wakeCount.notify_one();
}

bool CoeffExchange::takePending (CoeffRequest& out) noexcept
{
    if (! pending.exchange (false, std::memory_order_acquire))
        return false;
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }
        out.sampleRate = reqRate.load (std::memory_order_relaxed);
        float* fields[5] = { &out.tapeCurve, &out.tape, &out.tube, &out.punch, &out.warmthEff };
        for (size_t k = 0; k < reqValues.size(); ++k)
            *fields[k] = reqValues[k].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
            return true;
    }
}

void CoeffExchange::publish (std::unique_ptr<CoeffBundle> bundle)
{
    // A replaced bundle the audio thread never took is still ours to free.
    delete published.exchange (bundle.release(), std::memory_order_acq_rel);
    freeRetired();
}

const CoeffBundle* CoeffExchange::takePublished() noexcept
{
    if (published.load (std::memory_order_relaxed) == nullptr)
        return nullptr;
    return published.exchange (nullptr, std::memory_order_acq_rel);
}

void CoeffExchange::retire (const CoeffBundle* bundle) noexcept
{
    if (bundle == nullptr)
        return;
    auto* b = const_cast<CoeffBundle*> (bundle);
    b->nextRetired = retired.load (std::memory_order_relaxed);
    while (! retired.compare_exchange_weak (b->nextRetired, b, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void CoeffExchange::freeRetired() noexcept
{
    // Taking the whole list at once leaves the pusher nothing to race with.
    auto* b = retired.exchange (nullptr, std::memory_order_acquire);
    while (b != nullptr)
    {
        auto* next = b->nextRetired;
        delete b;
        b = next;
    }
}

void CoeffExchange::waitForWork() noexcept
{
    wakeCount.wait (wakeSeen, std::memory_order_acquire);
    wakeSeen = wakeCount.load (std::memory_order_acquire);
}

void CoeffExchange::wake() noexcept
{
    wakeCount.fetch_add (1, std::memory_order_release);
    wakeCount.notify_all();
}

void CoeffExchange::clearPublished() noexcept
{
    delete published.exchange (nullptr, std::memory_order_acq_rel);
}

} // namespace heftwerk::dsp
