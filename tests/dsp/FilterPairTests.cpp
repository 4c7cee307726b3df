#include <gtest/gtest.h>

#include "dsp/Filters.h"
#include "dsp/stages/StageSupport.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using namespace heftwerk::dsp;

// The stereo loops run both channels' filters side by side in one register;
// each lane must give exactly the bits of the one-channel filter, with the
// framework's register and with the plain-float stand-in used where the
// framework has none. Interleaved, the stage filters may also run several
// filter phases side by side; each phase must still see only its own samples.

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

TEST (FilterPairs, InterleavedStageFiltersKeepEachPhaseOnItsOwnStateFromAnyPhase)
{
    // The stage filters at N filter phases, fed chunks of the lengths given
    // (each chunk starts at the phase the one before left): every sample
    // must be what the section of its own phase and lane gives one sample
    // at a time. Each phase and lane has a design of its own, so a sample
    // run through another phase's section (or with another's state) shows.
    // The chain's chunks are whole groups of N samples; the odd lengths
    // start chunks in the middle of a group and end them short of one.
    struct Case
    {
        const char* name;
        int phases;
        std::vector<int> chunks;
    };
    const Case cases[] = {
        { "2 phases, whole groups", 2, { 64, 2, 130 } },
        { "4 phases, whole groups", 4, { 128, 4, 36, 256 } },
        { "8 phases, whole groups", 8, { 64, 8, 200 } },
        { "4 phases, chunks from every phase", 4, { 3, 8, 5, 12, 1, 6, 7, 64, 2, 16 } },
        { "8 phases, chunks from every phase", 8, { 5, 16, 3, 24, 7, 9, 40 } },
        { "3 phases", 3, { 9, 4, 30, 2 } },
    };
    struct Sections
    {
        Biquad f;
    };
    using C = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto design = [] (int phase, int lane) {
        return BiquadCoeffs::fromRaw (C::makePeakFilter (48000.0, 500.0f + 700.0f * (float) phase + 300.0f * (float) lane, 1.5f, 3.0f));
    };
    for (const auto& c : cases)
        for (bool inPlace : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (inPlace ? ", in place" : ""));
            FilterPhases phases;
            phases.prepare (c.phases);
            PhasedFilters<Sections> pairs, single;
            pairs.prepare (c.phases, {});
            single.prepare (c.phases, {});
            std::vector<std::array<Biquad, 2>> reference ((size_t) c.phases);
            for (int p = 0; p < c.phases; ++p)
                for (int lane = 0; lane < 2; ++lane)
                {
                    reference[(size_t) p][(size_t) lane].setCoefficients (design (p, lane));
                    pairs.of (p, lane).f.setCoefficients (design (p, lane));
                    single.of (p, lane).f.setCoefficients (design (p, lane));
                }
            auto oneLane = reference; // the reference of the one-lane filter (lane 0)
            int total = 0;
            for (int n : c.chunks)
                total += n;
            const auto inL = signal (total, 5, 0.8f), inR = signal (total, 6, 0.3f);
            int t = 0;
            for (int n : c.chunks)
            {
                std::vector<float> l (inL.begin() + t, inL.begin() + t + n), r (inR.begin() + t, inR.begin() + t + n);
                std::vector<float> outL ((size_t) n), outR ((size_t) n), alone ((size_t) n);
                const float* in[] = { l.data(), r.data() };
                float* const out[] = { inPlace ? l.data() : outL.data(), inPlace ? r.data() : outR.data() };
                filterLane (single, &Sections::f, phases, 0, in[0], alone.data(), n);
                filterLanes (pairs, &Sections::f, phases, in, out, n);
                for (int i = 0; i < n; ++i, ++t)
                {
                    auto& ref = reference[(size_t) (t % c.phases)];
                    ASSERT_TRUE (sameBits (ref[0].process (inL[(size_t) t]), out[0][i])) << "left, sample " << t;
                    ASSERT_TRUE (sameBits (ref[1].process (inR[(size_t) t]), out[1][i])) << "right, sample " << t;
                    ASSERT_TRUE (sameBits (oneLane[(size_t) (t % c.phases)][0].process (inL[(size_t) t]), alone[(size_t) i]))
                        << "one lane, sample " << t;
                }
                phases.advance (n);
            }
            // The states given back continue exactly where the references are.
            for (int p = 0; p < c.phases; ++p)
            {
                ASSERT_TRUE (sameBits (reference[(size_t) p][0].process (0.5f), pairs.of (p, 0).f.process (0.5f))) << "phase " << p;
                ASSERT_TRUE (sameBits (reference[(size_t) p][1].process (0.5f), pairs.of (p, 1).f.process (0.5f))) << "phase " << p;
                ASSERT_TRUE (sameBits (oneLane[(size_t) p][0].process (0.5f), single.of (p, 0).f.process (0.5f))) << "phase " << p;
            }
        }
}
