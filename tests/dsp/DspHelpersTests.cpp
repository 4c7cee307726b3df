// The chain's helpers on their own: the decibel table, the mix taper and
// the drift tables.
#include <gtest/gtest.h>

#include "dsp/DriftTables.h"
#include "dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace heftwerk;

TEST (DspHelpers, DecibelTableAndMixTaper)
{
    EXPECT_FLOAT_EQ (dsp::dbToGain (-60.0f), 0.001f);
    // Input outside -60 to 60 dB is held at the nearer end, so -75 dB gives the gain of -60 dB,
    // which is 10^(-60 / 20) = 0.001.
    EXPECT_FLOAT_EQ (dsp::dbToGain (-75.0f), 0.001f);
    EXPECT_FLOAT_EQ (dsp::dbToGain (60.0f), 1000.0f);
    EXPECT_FLOAT_EQ (dsp::dbToGain (80.0f), 1000.0f);
    EXPECT_NEAR (dsp::dbToGain (0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (dsp::dbToGain (-6.0f), 0.501187f, 1e-5f);
    // Between entries the lookup interpolates linearly.
    const auto& t = dsp::dbTable().values;
    // Entries lie 0.01 dB apart starting at -60 dB, so 0 dB is entry 6000 and 0.005 dB falls at
    // 6000.5, the mean of two neighbours.
    EXPECT_NEAR (dsp::dbToGain (0.005f), 0.5f * (t[6000] + t[6001]), 1e-6f);
    EXPECT_NEAR (dsp::dbToGain (12.3456f), std::pow (10.0f, 12.3456f / 20.0f), 2e-5f);

    struct Point
    {
        float m, expected;
    };
    // The points lie on two straight lines that meet at 0.5, with slope 0.5 below and 1.5 above:
    // 0.75 gives 0.25 + 0.25 * 1.5 = 0.625.
    for (auto p : { Point { 0.0f, 0.0f }, Point { 0.25f, 0.125f }, Point { 0.5f, 0.25f }, Point { 0.75f, 0.625f }, Point { 1.0f, 1.0f } })
        EXPECT_FLOAT_EQ (dsp::mixTaper (p.m), p.expected) << p.m;
}

TEST (DriftTables, SmoothPeriodicNormalised)
{
    const auto& tables = dsp::driftTables();
    for (int n = 0; n < dsp::DriftTables::count; ++n)
    {
        SCOPED_TRACE (n);
        const float* t = tables.table[n];
        double sum = 0.0, sq = 0.0;
        float maxV = -10.0f, minV = 10.0f, maxStep = 0.0f;
        for (int i = 0; i < dsp::DriftTables::length; ++i)
        {
            sum += t[i];
            sq += t[i] * t[i];
            maxV = std::max (maxV, t[i]);
            minV = std::min (minV, t[i]);
            maxStep = std::max (maxStep, std::abs (t[(i + 1) % dsp::DriftTables::length] - t[i]));
        }
        EXPECT_NEAR (sum / dsp::DriftTables::length, 0.0, 1e-3);
        // The positive peak must be exactly 1, while the lowest value only has to pass -0.3, so
        // the tables need not be symmetric.
        EXPECT_EQ (maxV, 1.0f);
        EXPECT_LT (minV, -0.3f);
        EXPECT_LE (maxStep, 0.05f); // includes the step across the wrap
        // The RMS floor rejects a table that is nearly flat apart from one narrow peak.
        EXPECT_GT (std::sqrt (sq / dsp::DriftTables::length), 0.2);
    }
    EXPECT_NE (tables.table[0][100], tables.table[1][100]);
}

// The output's finiteness check and peak, taken eight lanes at a time, give
// what the plain sample-by-sample definitions give: for every length up to a
// few registers, with a special value at every place, and with none.
TEST (DspHelpers, FinitenessAndPeakMatchTheirOneByOneDefinitions)
{
    // A finite sample times zero adds zero, while an infinity or NaN gives NaN, which then stays
    // in the sum. An empty run counts as finite.
    const auto oneByOneFinite = [] (const float* x, int n) {
        float probe = 0.0f;
        for (int i = 0; i < n; ++i)
            probe += x[i] * 0.0f;
        return std::isfinite (probe);
    };
    // std::max keeps its first argument when the comparison is false, so a NaN sample leaves the
    // peak as it was. An empty run gives 0.
    const auto oneByOnePeak = [] (const float* x, int n) {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (x[i]));
        return peak;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = { nan, -nan, inf, -inf, 0.0f, -0.0f, 3.5f, -7.25f, std::numeric_limits<float>::max() };

    std::vector<float> x;
    int checked = 0, nonFinite = 0;
    // 41 is five groups of eight plus one, so every possible remainder occurs, as does the empty
    // run.
    for (int n = 0; n <= 41; ++n)
    {
        x.assign ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = 0.25f * std::sin (0.7f * (float) i) - (i % 3 == 0 ? 0.5f : 0.0f);
        // Place -1 leaves the signal untouched. Its magnitude stays within 0.75, so 3.5 and -7.25
        // set the peak wherever they land.
        for (int at = -1; at < n; ++at)
            for (float special : specials)
            {
                auto y = x;
                if (at >= 0)
                    y[(size_t) at] = special;
                const bool finite = oneByOneFinite (y.data(), n);
                ASSERT_EQ (dsp::allFinite (y.data(), n), finite) << "n " << n << " at " << at << " value " << special;
                const float peak = dsp::peakMagnitude (y.data(), n), expected = oneByOnePeak (y.data(), n);
                // Comparing bytes also tells -0.0 from 0.0, which a float comparison would treat
                // as equal.
                ASSERT_EQ (std::memcmp (&peak, &expected, sizeof (float)), 0) << "n " << n << " at " << at << " value " << special;
                ++checked;
                nonFinite += finite ? 0 : 1;
            }
    }
    // The table reached both outcomes.
    EXPECT_GT (nonFinite, 0);
    EXPECT_LT (nonFinite, checked);
}
