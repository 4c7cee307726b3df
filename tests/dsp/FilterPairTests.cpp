/*
 * Runs two-lane filters in lockstep with one-channel filters and compares their results bit by
 * bit, with no tolerance. Seeded test signals go through both in two halves; between the halves
 * the pair writes its state back to a pair of one-channel objects, and a new pair is built from
 * them. After the second half the stored states are checked too, either by processing one more
 * sample or by comparing the state fields. A separate check covers the lane selection and
 * magnitude helpers. The checks are templates on the lane type, and the tests at the end run them
 * for both types.
 */
#include <gtest/gtest.h>

#include "dsp/Filters.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using namespace heftwerk::dsp;

// The stereo loops run both channels' filters side by side in one register;
// each lane must give exactly the bits of the one-channel filter, with the
// framework's register and with the plain-float stand-in used where the
// framework has none.

namespace
{
// The fixed seed makes the noise repeatable. For n = 4096 the step covers samples 1024 to 1364,
// the silence 2048 to 3071, and the spike sits at 3072. The silence starts at n / 2, exactly where
// the second run of a pair begins, so that run has to decay from the state it was handed. The
// spike is 8.0 whatever the level, and n must be at least 1 because it is written unconditionally.
std::vector<float> signal (int n, juce::int64 seed, float level)
{
    juce::Random r (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = level * (2.0f * r.nextFloat() - 1.0f);
    // A step, a stretch of silence (the states decay through the smallest
    // floats) and a spike.
    for (int i = n / 4; i < n / 3; ++i)
        x[(size_t) i] = level;
    for (int i = n / 2; i < 3 * n / 4; ++i)
        x[(size_t) i] = 0.0f;
    x[(size_t) (3 * n / 4)] = 8.0f;
    return x;
}

// Comparing bit patterns is stricter than == for zeros, as 0.0f and -0.0f differ here, and it lets
// two NaNs with identical bits match, which == would reject.
testing::AssertionResult sameBits (float expected, float actual)
{
    if (std::bit_cast<std::uint32_t> (expected) == std::bit_cast<std::uint32_t> (actual))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

// Holds six raw coefficients for each side, in the layout that BiquadCoeffs::fromRaw takes from
// JUCE's ArrayCoefficients.
struct BiquadCase
{
    const char* name;
    std::array<float, 6> left, right;
};

// Three of the four cases give the sides different filters, so coefficients landing in the wrong
// lane change the output. The high-pass at 12 Hz with a Q of 12 and a rate of 192 kHz has poles
// very close to the unit circle, where a rounding difference dies away slowly.
std::vector<BiquadCase> biquadCases()
{
    using C = juce::dsp::IIR::ArrayCoefficients<float>;
    return {
        { "low-pass / high-pass", C::makeLowPass (48000.0, 1200.0f, 0.707f), C::makeHighPass (48000.0, 90.0f, 1.3f) },
        { "shelves", C::makeLowShelf (44100.0, 90.0f, 0.7f, 2.0f), C::makeHighShelf (44100.0, 7000.0f, 0.5f, 0.3f) },
        { "same peak both sides", C::makePeakFilter (96000.0, 3000.0f, 4.0f, 3.5f), C::makePeakFilter (96000.0, 3000.0f, 4.0f, 3.5f) },
        { "near-unstable high-pass", C::makeHighPass (192000.0, 12.0f, 12.0f), C::makeLowPass (192000.0, 60000.0f, 0.5f) },
    };
}

template <typename Lanes>
void checkBiquadPairs()
{
    constexpr int n = 4096;
    for (const auto& c : biquadCases())
    {
        SCOPED_TRACE (c.name);
        Biquad left, right;
        left.setCoefficients (BiquadCoeffs::fromRaw (c.left));
        right.setCoefficients (BiquadCoeffs::fromRaw (c.right));
        // Copied before the first sample, so the paired and one-channel filters start with equal
        // coefficients and equal state.
        Biquad leftPaired = left, rightPaired = right;
        // Different seeds and levels keep the two inputs apart, so swapped lanes cannot go
        // unnoticed.
        const auto inL = signal (n, 1, 0.9f), inR = signal (n, 2, 0.2f);

        // Two runs of the pair, handing the state back in between, as the
        // chunks of a stereo stream do.
        for (int start : { 0, n / 2 })
        {
            // The pair lives for one half only. The second one is loaded from leftPaired and
            // rightPaired, so it continues correctly only because storeTo wrote the state there at
            // the end of the first half.
            BiquadPairOf<Lanes> pair (leftPaired, rightPaired);
            for (int i = start; i < start + n / 2; ++i)
            {
                const Lanes y = pair.process (makeLanes<Lanes> (inL[(size_t) i], inR[(size_t) i]));
                // The one-channel filter advances inside the assertion, once per sample. Taking
                // the assertion out would also stop the filter and put it out of step with the
                // pair.
                ASSERT_TRUE (sameBits (left.process (inL[(size_t) i]), leftLane (y))) << "left, sample " << i;
                ASSERT_TRUE (sameBits (right.process (inR[(size_t) i]), rightLane (y))) << "right, sample " << i;
            }
            pair.storeTo (leftPaired, rightPaired);
        }
        // The states given back continue exactly where the single filters are.
        ASSERT_TRUE (sameBits (left.process (0.5f), leftPaired.process (0.5f))) << "left after storeTo";
        ASSERT_TRUE (sameBits (right.process (0.5f), rightPaired.process (0.5f))) << "right after storeTo";
    }
}

struct SvfCase
{
    const char* name;
    double rate;
    float cutoff, resonance;
    bool highPass;
};

// Both lanes share one set of coefficients here, unlike the biquad check, so only the inputs and
// states tell left from right.
template <typename Lanes>
void checkSvfPairs()
{
    const SvfCase cases[] = {
        { "input high-pass", 48000.0, 80.0f, 0.707f, true },
        { "input low-pass", 44100.0, 9000.0f, 0.707f, false },
        { "resonant high-pass", 96000.0, 2500.0f, 6.0f, true },
        { "low-pass near Nyquist", 44100.0, 20000.0f, 0.5f, false },
        { "low-pass at 10 Hz", 192000.0, 10.0f, 2.0f, false },
    };
    constexpr int n = 4096;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto coeffs = SvfCoeffs::make (c.rate, c.cutoff, c.resonance);
        SvfState left, right, leftPaired, rightPaired;
        const auto inL = signal (n, 3, 0.7f), inR = signal (n, 4, 1.0f);
        for (int start : { 0, n / 2 })
        {
            SvfPairOf<Lanes> pair (leftPaired, rightPaired);
            for (int i = start; i < start + n / 2; ++i)
            {
                const Lanes x = makeLanes<Lanes> (inL[(size_t) i], inR[(size_t) i]);
                // The same flag picks the response for the pair and for the one-channel filters
                // below, so all of them take the same kind of step on a given sample.
                const Lanes y = c.highPass ? pair.highPass (x, coeffs) : pair.lowPass (x, coeffs);
                const float yl = c.highPass ? left.highPass (inL[(size_t) i], coeffs) : left.lowPass (inL[(size_t) i], coeffs);
                const float yr = c.highPass ? right.highPass (inR[(size_t) i], coeffs) : right.lowPass (inR[(size_t) i], coeffs);
                ASSERT_TRUE (sameBits (yl, leftLane (y))) << "left, sample " << i;
                ASSERT_TRUE (sameBits (yr, rightLane (y))) << "right, sample " << i;
            }
            pair.storeTo (leftPaired, rightPaired);
        }
        // The state fields can be compared directly, so no extra sample is needed as in the biquad
        // check.
        ASSERT_TRUE (sameBits (left.bandState, leftPaired.bandState)) << "left band state";
        ASSERT_TRUE (sameBits (left.lowState, leftPaired.lowState)) << "left low state";
        ASSERT_TRUE (sameBits (right.bandState, rightPaired.bandState)) << "right band state";
        ASSERT_TRUE (sameBits (right.lowState, rightPaired.lowState)) << "right low state";
    }
}

/** selectLanes and absLanes against the scalar expressions they replace,
    lane by lane, on values where bit tricks go wrong: signed zeros, the
    smallest floats, infinities, NaN. */
template <typename Lanes>
void checkSelectAndAbs()
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The 13 values give 169 ordered pairs, including each value with itself. 0.25 and 0.2500001
    // are close but distinct, and -nan differs from nan in its sign bit.
    const float values[] = { 0.0f, -0.0f, 0.25f, -0.25f, 0.2500001f, -0.3f, tiny, -tiny, 1.0e30f, -inf, inf, nan, -nan };
    for (float a : values)
        for (float b : values)
        {
            // The second operand holds the same values swapped, so one comparison tests a against
            // b on the left and b against a on the right. With a = NaN and b = 0.25 both
            // comparisons are false and the second operand is taken: 0.25 on the left, NaN on the
            // right. A plain maximum need not behave that way.
            const Lanes la = makeLanes<Lanes> (a, b), lb = makeLanes<Lanes> (b, a);
            const Lanes greater = selectLanes (Lanes::greaterThan (la, lb), la, lb);
            const Lanes less = selectLanes (Lanes::lessThan (la, lb), la, lb);
            const Lanes magnitude = absLanes (la);
            ASSERT_TRUE (sameBits (a > b ? a : b, leftLane (greater))) << "a > b ? a : b for " << a << ", " << b;
            ASSERT_TRUE (sameBits (b > a ? b : a, rightLane (greater))) << "b > a ? b : a for " << a << ", " << b;
            ASSERT_TRUE (sameBits (a < b ? a : b, leftLane (less))) << "a < b ? a : b for " << a << ", " << b;
            ASSERT_TRUE (sameBits (b < a ? b : a, rightLane (less))) << "b < a ? b : a for " << a << ", " << b;
            ASSERT_TRUE (sameBits (std::abs (a), leftLane (magnitude))) << "|a| for " << a << ", " << b;
            ASSERT_TRUE (sameBits (std::abs (b), rightLane (magnitude))) << "|b| for " << a << ", " << b;
            // A register wider than two lanes must have its remaining lanes filled with zero by
            // makeLanes. With two lanes the loop does not run.
            for (std::size_t lane = 2; lane < Lanes::size(); ++lane)
                ASSERT_TRUE (sameBits (0.0f, la.get (lane))) << "lane " << lane;
        }
}
} // namespace

TEST (FilterPairs, BiquadLanesMatchTheOneChannelSection)
{
    checkBiquadPairs<FloatLanes>();
    checkBiquadPairs<ScalarLanes<float>>();
}

TEST (FilterPairs, StateVariableLanesMatchTheOneChannelFilter)
{
    checkSvfPairs<FloatLanes>();
    checkSvfPairs<ScalarLanes<float>>();
}

TEST (FilterPairs, LaneSelectionAndMagnitudeKeepTheBits)
{
    checkSelectAndAbs<FloatLanes>();
    checkSelectAndAbs<ScalarLanes<float>>();
}
