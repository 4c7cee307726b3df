#include "dsp/HalfBandResampler.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace heftwerk::dsp
{
/*  The filters.

    A half-band low pass h of length 4P - 1 around its centre c = 2P - 1 has
    h[c] = 1/2 and h[c ± 2k] = 0 for k ≥ 1; only the odd offsets o = 2k + 1
    (k = 0 ... P - 1) carry taps. The ideal one, sin (π o / 2) / (π o), is
    (-1)^k / (π o); a Kaiser window w (o) = I0 (β √(1 - (o / 2P)²)) / I0 (β)
    makes it finite.

    Up by 2 (zeros between the samples, gain 2): the even outputs take the
    centre tap alone, so they are the input itself, P samples late; the odd
    ones are the 2P odd taps times 2 over the last 2P inputs. Down by 2: the
    centre tap (1/2) on the even input P - 1 outputs back, plus the odd taps
    over the last 2P odd inputs. One branch's taps are normalised to sum to
    exactly 1, so DC passes at unity both ways.

    Each stage's pair delays by 2P - 1 samples of its lower rate.

    Kaiser's estimates give the sizes: for a stopband of A dB, β = 0.1102
    (A - 8.7), and a length of 4P - 1 leaves a transition (A - 8) / (2.285
    (4P - 2)) radians wide, centred on a quarter of the stage's upper rate.
    - Next to the host rate, P = 24 and A = 100: the band passes to 0.216 of
      the doubled rate (20.7 kHz at 48 kHz) and stops from 0.284 (27.3 kHz),
      so nothing above the host's Nyquist rate folds below 20.7 kHz.
    - Every later stage, P = 8 and A = 100: it passes to 0.143 of its upper
      rate, well past what the first stage passes, and stops from 0.357, so
      what it lets fold lands where the first stage stops. */
namespace
{
    constexpr double stopbandDb = 100.0;
    constexpr int firstStagePairs = 24;
    constexpr int laterStagePairs = 8;

    double besselI0 (double x) noexcept
    {
        // The power series; its terms fall fast for the β used here.
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 60; ++k)
        {
            const double t = x / (2.0 * k);
            term *= t * t;
            sum += term;
            if (term < sum * 1.0e-17)
                break;
        }
        return sum;
    }

    std::vector<float> designBranch (int pairs)
    {
        constexpr double pi = 3.14159265358979323846;
        const double beta = 0.1102 * (stopbandDb - 8.7);
        const int length = 2 * pairs;
        std::vector<double> taps ((size_t) length);
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
        {
            // Position i of the window (oldest first) sits o taps from the
            // centre, which lies between positions P - 1 and P.
            const int o = std::abs (2 * i - length + 1);
            const int k = (o - 1) / 2;
            const double ideal = ((k % 2 == 0) ? 1.0 : -1.0) / (pi * o);
            const double r = (double) o / (double) length;
            const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
            taps[(size_t) i] = 2.0 * ideal * window;
            sum += taps[(size_t) i];
        }
        std::vector<float> out ((size_t) length);
        for (int i = 0; i < length; ++i)
            out[(size_t) i] = (float) (taps[(size_t) i] / sum);
        return out;
    }

    int pairsOf (int stage) noexcept { return stage == 0 ? firstStagePairs : laterStagePairs; }

    int stagesOf (int factor) noexcept
    {
        int stages = 0;
        while ((1 << stages) < factor && stages < HalfBandResampler::maxStages)
            ++stages;
        return stages;
    }

    /** The pair delay in samples of the top rate, before rounding. */
    int rawDelayAtTopRate (int stages) noexcept
    {
        int delay = 0;
        for (int s = 0; s < stages; ++s)
            delay += (2 * pairsOf (s) - 1) << (stages - s);
        return delay;
    }

} // namespace

const std::vector<float>& HalfBandResampler::branchTaps (int stage)
{
    static const std::vector<float> first = designBranch (firstStagePairs);
    static const std::vector<float> later = designBranch (laterStagePairs);
    return stage == 0 ? first : later;
}

int HalfBandResampler::latencyFor (int factor) noexcept
{
    const int stages = stagesOf (factor);
    const int top = 1 << stages;
    return (rawDelayAtTopRate (stages) + top - 1) / top;
}

void HalfBandResampler::Line::prepare (int history, int maxBlock)
{
    keep = std::max (0, history);
    values.assign ((size_t) (keep + std::max (1, maxBlock)), 0.0f);
}

void HalfBandResampler::Line::clear() noexcept
{
    std::fill (values.begin(), values.end(), 0.0f);
}

void HalfBandResampler::Line::advance (int n) noexcept
{
    std::copy (values.begin() + n, values.begin() + n + keep, values.begin());
}

void HalfBandResampler::prepare (int factor, int numChannels, int maxHostChunk)
{
    numStages = stagesOf (factor);
    channels = std::clamp (numChannels, 1, 2);
    maxChunk = std::max (1, maxHostChunk);
    for (int s = 0; s < maxStages; ++s)
    {
        auto& stage = stages[(size_t) s];
        const bool used = s < numStages;
        stage.taps = &branchTaps (s);
        stage.pairs = pairsOf (s);
        stage.halfTaps.assign (stage.taps->begin(), stage.taps->begin() + stage.pairs);
        for (auto& t : stage.halfTaps)
            t *= 0.5f; // exact
        // Stage s takes blocks of maxChunk << s samples (its lower rate).
        const int block = used ? maxChunk << s : 0;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& state = stage.channels[(size_t) ch];
            const bool runs = used && ch < channels;
            state.up.prepare (runs ? 2 * stage.pairs - 1 : 0, runs ? block : 0);
            state.downOdd.prepare (runs ? 2 * stage.pairs - 1 : 0, runs ? block : 0);
            state.downEven.prepare (runs ? stage.pairs - 1 : 0, runs ? block : 0);
            buffers[(size_t) s][(size_t) ch].assign (runs ? (size_t) (block * 2) : 0, 0.0f);
        }
    }
    const int top = 1 << numStages;
    pad = numStages == 0 ? 0 : latencyFor (factor) * top - rawDelayAtTopRate (numStages);
    for (auto& d : padDelay)
        d.prepare (pad, numStages == 0 ? 0 : maxChunk << numStages);
    sums.assign ((size_t) (numStages == 0 ? 0 : maxChunk << (numStages - 1)), 0.0f);
    latency = latencyFor (factor);
}

void HalfBandResampler::reset() noexcept
{
    for (auto& stage : stages)
        for (auto& state : stage.channels)
        {
            state.up.clear();
            state.downOdd.clear();
            state.downEven.clear();
        }
    for (auto& d : padDelay)
        d.clear();
}

void HalfBandResampler::upStage (int s, const float* in, float* out, int ch, int n) noexcept
{
    auto& stage = stages[(size_t) s];
    auto& line = stage.channels[(size_t) ch].up;
    std::copy (in, in + n, line.block());
    // Input m is the newest of the window that starts at line[m]: the even
    // output is the window's centre, the odd one the branch over it.
    symmetricFir (stage.taps->data(), stage.pairs, line.values.data(), sums.data(), n);
    const float* centre = line.values.data() + stage.pairs - 1;
    for (int m = 0; m < n; ++m)
    {
        out[2 * m] = centre[m];
        out[2 * m + 1] = sums[(size_t) m];
    }
    line.advance (n);
}

void HalfBandResampler::downStage (int s, const float* in, float* out, int ch, int n) noexcept
{
    auto& stage = stages[(size_t) s];
    auto& state = stage.channels[(size_t) ch];
    float* even = state.downEven.block();
    float* odd = state.downOdd.block();
    for (int m = 0; m < n; ++m)
    {
        even[m] = in[2 * m];
        odd[m] = in[2 * m + 1];
    }
    symmetricFir (stage.halfTaps.data(), stage.pairs, state.downOdd.values.data(), out, n);
    // The centre tap: the even input pairs - 1 outputs back.
    const float* centre = state.downEven.values.data();
    for (int m = 0; m < n; ++m)
        out[m] = 0.5f * centre[m] + out[m];
    state.downEven.advance (n);
    state.downOdd.advance (n);
}

std::array<float*, 2> HalfBandResampler::up (const float* const* in, int numChannels, int n) noexcept
{
    const int nc = std::min (numChannels, channels);
    std::array<float*, 2> top { nullptr, nullptr };
    if (numStages == 0)
        return top;
    for (int ch = 0; ch < nc; ++ch)
    {
        const float* source = in[ch];
        int length = n;
        for (int s = 0; s < numStages; ++s)
        {
            float* target = buffers[(size_t) s][(size_t) ch].data();
            upStage (s, source, target, ch, length);
            source = target;
            length *= 2;
        }
        top[(size_t) ch] = buffers[(size_t) numStages - 1][(size_t) ch].data();
    }
    return top;
}

void HalfBandResampler::down (float* const* out, int numChannels, int n) noexcept
{
    const int nc = std::min (numChannels, channels);
    if (numStages == 0)
        return;
    for (int ch = 0; ch < nc; ++ch)
    {
        float* top = buffers[(size_t) numStages - 1][(size_t) ch].data();
        const int topLength = n << numStages;
        if (pad > 0)
        {
            auto& delay = padDelay[(size_t) ch];
            std::copy (top, top + topLength, delay.block());
            std::copy (delay.values.begin(), delay.values.begin() + topLength, top);
            delay.advance (topLength);
        }
        for (int s = numStages - 1; s >= 0; --s)
        {
            const float* source = buffers[(size_t) s][(size_t) ch].data();
            float* target = s == 0 ? out[ch] : buffers[(size_t) s - 1][(size_t) ch].data();
            downStage (s, source, target, ch, n << s);
        }
    }
}
} // namespace heftwerk::dsp
