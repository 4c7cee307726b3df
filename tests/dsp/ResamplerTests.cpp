// The half-band resampler behind HQ and the oversampled print: its filters,
// its latency, what it passes and what it stops, and that its output does
// not depend on how the audio is cut into blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/HalfBandResampler.h"

using heftwerk::dsp::HalfBandResampler;

namespace
{
constexpr double hostRate = 48000.0;
constexpr double twoPi = 6.283185307179586;

/** Runs `input` (mono) up and straight back down in blocks of `block`;
    `top` may rewrite each block's top-rate samples first. */
template <typename Top>
std::vector<float> throughPair (HalfBandResampler& r, const std::vector<float>& input, int block, Top&& top)
{
    std::vector<float> out (input.size());
    std::vector<float> chunk ((size_t) block);
    long long topIndex = 0;
    for (size_t start = 0; start < input.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, input.size() - start);
        std::copy (input.begin() + (long) start, input.begin() + (long) start + n, chunk.begin());
        const float* in[1] = { chunk.data() };
        auto up = r.up (in, 1, n);
        top (up[0], n * r.getFactor(), topIndex);
        topIndex += n * r.getFactor();
        float* outs[1] = { out.data() + start };
        r.down (outs, 1, n);
    }
    return out;
}

std::vector<float> throughPair (HalfBandResampler& r, const std::vector<float>& input, int block)
{
    return throughPair (r, input, block, [] (float*, int, long long) {});
}

/** Level in dB of the component at `hz` in x[from ... from + count). */
double levelDb (const float* x, int count, double rate, double hz)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < count; ++i)
    {
        re += x[i] * std::cos (twoPi * hz * i / rate);
        im += x[i] * std::sin (twoPi * hz * i / rate);
    }
    return 20.0 * std::log10 (2.0 * std::sqrt (re * re + im * im) / count + 1.0e-30);
}

std::vector<float> sine (double hz, double rate, int n)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) std::sin (twoPi * hz * i / rate);
    return x;
}
} // namespace

TEST (HalfBandResampler, BranchesAreSymmetricWithUnityGain)
{
    for (int stage = 0; stage < HalfBandResampler::maxStages; ++stage)
    {
        const auto& taps = HalfBandResampler::branchTaps (stage);
        ASSERT_EQ (taps.size() % 4, 0u);
        double sum = 0.0;
        for (size_t i = 0; i < taps.size(); ++i)
        {
            EXPECT_EQ (taps[i], taps[taps.size() - 1 - i]) << "stage " << stage << " tap " << i;
            sum += taps[i];
        }
        EXPECT_NEAR (sum, 1.0, 1.0e-6) << "stage " << stage;
    }
}

TEST (HalfBandResampler, AnImpulseComesBackSymmetricAroundTheLatency)
{
    struct Case
    {
        int factor, latency;
    };
    // 2P - 1 host samples for the first stage (P = 24), 15 samples of the
    // next rate up for each later stage (P = 8), rounded up to whole samples.
    for (const Case c : { Case { 2, 47 }, Case { 4, 55 }, Case { 8, 59 } })
    {
        SCOPED_TRACE (c.factor);
        EXPECT_EQ (HalfBandResampler::latencyFor (c.factor), c.latency);
        HalfBandResampler r;
        r.prepare (c.factor, 1, 256);
        EXPECT_EQ (r.getLatency(), c.latency);

        std::vector<float> x (512, 0.0f);
        x[100] = 1.0f;
        const auto y = throughPair (r, x, 256);
        size_t peak = 0;
        for (size_t i = 0; i < y.size(); ++i)
            if (std::abs (y[i]) > std::abs (y[peak]))
                peak = i;
        EXPECT_EQ ((int) peak, 100 + c.latency);
        // Linear phase: the same on both sides of the peak.
        for (int k = 1; k < c.latency; ++k)
            EXPECT_NEAR (y[peak - (size_t) k], y[peak + (size_t) k], 2.0e-6f) << k;
        double sum = 0.0;
        for (float v : y)
            sum += v;
        EXPECT_NEAR (sum, 1.0, 1.0e-5);
    }
}

TEST (HalfBandResampler, PassesTheAudioBandAndStopsImagesAndAliases)
{
    const int n = 24000; // whole cycles of every tone below at 10 Hz spacing
    const int settle = 480;
    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        HalfBandResampler r;
        r.prepare (factor, 1, 512);

        // The way there and back: flat to 20 kHz.
        for (double hz : { 20.0, 1000.0, 10000.0, 15900.0, 20000.0 })
        {
            r.reset();
            auto x = sine (hz, hostRate, n + settle + 100);
            const auto y = throughPair (r, x, 512);
            EXPECT_NEAR (levelDb (y.data() + settle + 100, n, hostRate, hz), 0.0, 0.01) << hz << " Hz";
        }

        // Up: a 10 kHz tone leaves no image above the host's band.
        {
            r.reset();
            std::vector<float> top;
            throughPair (r, sine (10000.0, hostRate, n / 4 + settle), 512, [&] (float* t, int count, long long) {
                top.insert (top.end(), t, t + count);
            });
            const double topRate = hostRate * factor;
            const float* steady = top.data() + settle * factor;
            const int count = (n / 4) * factor - settle * factor;
            EXPECT_NEAR (levelDb (steady, count, topRate, 10000.0), 0.0, 0.01);
            EXPECT_LT (levelDb (steady, count, topRate, 38000.0), -95.0);
            if (factor >= 4)
                EXPECT_LT (levelDb (steady, count, topRate, 86000.0), -95.0);
        }

        // Down: what the chain makes above the host's band (here a tone put
        // straight into the top rate) does not fold back.
        const double topRate = hostRate * factor;
        for (double hz : { 27500.0, 36000.0, 47000.0, 70000.0, 90000.0 })
        {
            if (hz >= topRate / 2)
                continue;
            r.reset();
            std::vector<float> silence ((size_t) (n + settle), 0.0f);
            const auto y = throughPair (r, silence, 512, [&] (float* t, int count, long long index) {
                for (int i = 0; i < count; ++i)
                    t[i] = (float) std::sin (twoPi * hz * (double) (index + i) / topRate);
            });
            const double alias = std::fmod (hz, hostRate);
            const double folded = alias > hostRate / 2 ? hostRate - alias : alias;
            EXPECT_LT (levelDb (y.data() + settle, n, hostRate, folded), -95.0) << hz << " Hz";
        }
    }
}

TEST (HalfBandResampler, SameBitsForAnyBlockSizeAndAfterReset)
{
    std::vector<float> x (5000);
    uint32_t seed = 1;
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (float) ((double) (seed >> 8) / 16777216.0 * 2.0 - 1.0);
    }
    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (factor);
        HalfBandResampler whole;
        whole.prepare (factor, 1, (int) x.size());
        const auto reference = throughPair (whole, x, (int) x.size());
        for (int block : { 1, 7, 64, 512 })
        {
            HalfBandResampler r;
            r.prepare (factor, 1, block);
            const auto y = throughPair (r, x, block);
            EXPECT_EQ (std::memcmp (y.data(), reference.data(), y.size() * sizeof (float)), 0) << block;
        }
        whole.reset();
        const auto again = throughPair (whole, x, (int) x.size());
        EXPECT_EQ (std::memcmp (again.data(), reference.data(), again.size() * sizeof (float)), 0);
    }
}

TEST (HalfBandResampler, StereoChannelsKeepTheirOwnState)
{
    HalfBandResampler stereo, mono;
    stereo.prepare (4, 2, 64);
    mono.prepare (4, 1, 64);
    std::vector<float> left (64), right (64), outL (64), outR (64), outMono (64);
    for (int i = 0; i < 64; ++i)
    {
        left[(size_t) i] = (float) std::sin (0.1 * i);
        right[(size_t) i] = i == 3 ? 1.0f : 0.0f;
    }
    for (int round = 0; round < 3; ++round)
    {
        const float* in[2] = { left.data(), right.data() };
        stereo.up (in, 2, 64);
        float* out[2] = { outL.data(), outR.data() };
        stereo.down (out, 2, 64);
        const float* inMono[1] = { left.data() };
        mono.up (inMono, 1, 64);
        float* o[1] = { outMono.data() };
        mono.down (o, 1, 64);
        EXPECT_EQ (std::memcmp (outL.data(), outMono.data(), sizeof (float) * 64), 0);
    }
}
