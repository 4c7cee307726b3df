/*
 * Turns the flavour mixes into normalised biquad sets and carries them between two threads without
 * locks. A request travels from post through takePending to CoeffBundle::design, and the finished
 * bundle comes back through publish and takePublished. Whoever holds the bundle pointer owns it,
 * so every hand-over is an atomic exchange or a list push. Memory is freed on the builder's side,
 * which is why a taken bundle has to return through retire.
 */
#include "dsp/CoeffBundle.h"
#include "dsp/DspHelpers.h"
#include "dsp/Maths.h"
#include "dsp/stages/PunchStage.h"
#include "dsp/stages/TapeStage.h"
#include "dsp/stages/TubeStage.h"
#include "dsp/stages/WarmthStage.h"

namespace heftwerk::dsp
{
namespace
{
    // A comparison with NaN is false, so NaN is settled first: on one side it counts as a change,
    // on both sides it does not.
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
    // The cookbook's A: a linear gain of 4 gives 2, and a negative gain counts as 0.
    float amplitudeOf (float gain) noexcept { return std::sqrt (std::max (gain, 0.0f)); }
} // namespace

BiquadCoeffs BiquadCoeffs::highPass (double sr, float hz, float q) noexcept
{
    // Bilinear form with K = tan (w0 / 2).
    const float k = maths::tan (pi * hz / (float) sr);
    const float kSquared = k * k;
    const float invQ = 1.0f / q;
    const float c1 = 1.0f / (1.0f + invQ * k + kSquared);
    // The numerator sums to zero (c1 - 2 c1 + c1), so DC is blocked whatever the cutoff. At a
    // quarter of the rate k is 1 and a1 vanishes. Here hz has no 2 Hz floor, and it must stay
    // below half the rate, where the tangent diverges.
    return fromRaw ({ c1, c1 * -2.0f, c1, 1.0f, c1 * 2.0f * (kSquared - 1.0f), c1 * (1.0f - invQ * k + kSquared) });
}

BiquadCoeffs BiquadCoeffs::peak (double sr, float hz, float q, float gain) noexcept
{
    const float a = amplitudeOf (gain);
    const float w0 = omegaOf (sr, hz);
    const float alpha = maths::sin (w0) / (q * 2.0f);
    const float c2 = -2.0f * maths::cos (w0);
    // A multiplies alpha above and divides it below, so the centre gain is A squared. Unity gain
    // makes both halves equal, a flat filter. The gain must be above zero because of the division.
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
            // Equals the cookbook's 2 * sqrt (A) * alpha, with the 2 cancelled against alpha's own
            // half.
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
    // At DC this reduces to A * (ap1 + am1) / (ap1 - am1): for a gain of 4, 2 * 4 / 2 = 4. At
    // Nyquist it is 1.
    return fromRaw ({ t.a * (t.ap1 - t.am1Cos + t.beta), t.a * 2.0f * (t.am1 - t.ap1 * t.cosW0), t.a * (t.ap1 - t.am1Cos - t.beta),
                      t.ap1 + t.am1Cos + t.beta, -2.0f * (t.am1 + t.ap1 * t.cosW0), t.ap1 + t.am1Cos - t.beta });
}

BiquadCoeffs BiquadCoeffs::highShelf (double sr, float hz, float q, float gain) noexcept
{
    const ShelfTerms t (sr, hz, q, gain);
    // The low shelf with the sign of each cosine term flipped, so the full gain sits at Nyquist
    // and DC stays at 1.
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

// Each stage designs its own filters; the bundle only carries the sets.
std::unique_ptr<CoeffBundle> CoeffBundle::design (const CoeffRequest& r)
{
    auto b = std::make_unique<CoeffBundle>();
    TubeStage::design (r, *b);
    TapeStage::design (r, *b);
    PunchStage::design (r, *b);
    WarmthStage::design (r, *b);
    return b;
}

CoeffBundle CoeffBundle::startDesigns (double sr) noexcept
{
    CoeffBundle b;
    TubeStage::startDesigns (sr, b);
    TapeStage::startDesigns (sr, b);
    PunchStage::startDesigns (sr, b);
    WarmthStage::startDesigns (sr, b);
    return b;
}

CoeffExchange::~CoeffExchange()
{
    // Neither thread may still be using the exchange. A bundle taken but not retired is in neither
    // place and would not be freed.
    clearPublished();
    freeRetired();
}

void CoeffExchange::post (const CoeffRequest& r) noexcept
{
    // Single writer: odd while writing, even when done.
    const auto s = sequence.load (std::memory_order_relaxed);
    // The fence after this store keeps the field writes from showing before the odd count. One
    // post moves the count from, say, 4 to 5 to 6.
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    reqRate.store (r.sampleRate, std::memory_order_relaxed);
    const float values[5] = { r.tapeCurve, r.tape, r.tube, r.punch, r.warmthEff };
    for (size_t k = 0; k < reqValues.size(); ++k)
        reqValues[k].store (values[k], std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);

    // Set only once the request is complete, and before the wake, so a woken builder finds it.
    // Posts made before the builder looks collapse into the newest.
    pending.store (true, std::memory_order_release);
    wakeCount.fetch_add (1, std::memory_order_release);
    wakeCount.notify_one();
}

bool CoeffExchange::takePending (CoeffRequest& out) noexcept
{
    // The flag is cleared before the fields are read, so a post landing during the copy raises it
    // again and is not lost; at worst one request is taken twice.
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
        // Keeps the field reads ahead of the second count read. An unchanged even count proves no
        // write overlapped; 6 followed by 7 or 8 means another round.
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
    // A plain load spares the usual empty case an atomic exchange. Relaxed order is enough, as the
    // exchange below does the synchronising.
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
    // A failed exchange stores the current head in nextRetired, so the loop needs no body. Release
    // order makes the link visible to freeRetired.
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
    // Several wakes merge into one return. A post slipping in before this load is counted as seen,
    // yet its pending flag is already up, so call takePending after each wait.
    wakeSeen = wakeCount.load (std::memory_order_acquire);
}

void CoeffExchange::wake() noexcept
{
    // Leaves the pending flag alone, so the builder can wake and find no request.
    wakeCount.fetch_add (1, std::memory_order_release);
    wakeCount.notify_all();
}

void CoeffExchange::clearPublished() noexcept
{
    delete published.exchange (nullptr, std::memory_order_acq_rel);
}

} // namespace heftwerk::dsp
