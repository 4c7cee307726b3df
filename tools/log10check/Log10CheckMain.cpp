// heftwerk-log10-check: walks every float bit pattern (both signs) and
// checks that the chain's float log10 (maths::log10) gives SLEEF's bits
// (Sleef_cinz_log10f1_u10purec) for each. It also measures, per table slot,
// the widest distance from halfway at which the double estimate and SLEEF
// round differently, and prints those margins as the table Maths.cpp holds
// (--table), so that the table can be made again after a change to the
// estimate. Exit status 0: every float agrees and the table is the measured one.
#include "dsp/Maths.h"

#include <sleef.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace maths = heftwerk::dsp::maths;

struct Tally
{
    uint64_t mismatches = 0, askedSleef = 0;
    uint32_t firstMismatch = 0;
    std::array<unsigned int, 128> widest {};
};

uint32_t distanceFromHalfway (double d) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &d, 8);
    const uint32_t below = (uint32_t) bits & 0x1fffffffu;
    return below > 0x10000000u ? below - 0x10000000u : 0x10000000u - below;
}

void walk (uint64_t from, uint64_t to, Tally& t) noexcept
{
    for (uint64_t u = from; u < to; ++u)
    {
        const auto bits = (uint32_t) u;
        float x;
        std::memcpy (&x, &bits, 4);
        const float ours = maths::log10 (x), sleef = Sleef_cinz_log10f1_u10purec (x);
        uint32_t a, b;
        std::memcpy (&a, &ours, 4);
        std::memcpy (&b, &sleef, 4);
        if (a != b && t.mismatches++ == 0)
            t.firstMismatch = bits;
        maths::detail::Log10Estimate e;
        if (! maths::detail::log10Estimate (x, e))
            continue;
        const uint32_t distance = distanceFromHalfway (e.value);
        if (distance <= maths::detail::log10HalfwayMargin[e.slot])
            ++t.askedSleef;
        const float rounded = (float) e.value;
        uint32_t r;
        std::memcpy (&r, &rounded, 4);
        if (r != b)
            t.widest[(size_t) e.slot] = std::max (t.widest[(size_t) e.slot], distance);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const bool printTable = argc > 1 && std::string (argv[1]) == "--table";
    const unsigned threads = std::max (1u, std::min (16u, std::thread::hardware_concurrency()));
    std::vector<Tally> tallies (threads);
    std::vector<std::thread> workers;
    const uint64_t total = 1ull << 32;
    for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back ([&, i] { walk (total * i / threads, total * (i + 1) / threads, tallies[i]); });
    for (auto& w : workers)
        w.join();

    Tally all;
    for (const auto& t : tallies)
    {
        if (t.mismatches > 0 && all.mismatches == 0)
            all.firstMismatch = t.firstMismatch;
        all.mismatches += t.mismatches;
        all.askedSleef += t.askedSleef;
        for (size_t s = 0; s < all.widest.size(); ++s)
            all.widest[s] = std::max (all.widest[s], t.widest[s]);
    }
    const bool tableMatches = std::equal (all.widest.begin(), all.widest.end(), maths::detail::log10HalfwayMargin);
    if (printTable)
    {
        for (size_t s = 0; s < all.widest.size(); ++s)
            std::printf ("%s%uu,%s", s % 8 == 0 ? "        " : " ", all.widest[s], s % 8 == 7 ? "\n" : "");
    }
    std::printf ("floats: %llu, differing from SLEEF: %llu", (unsigned long long) total, (unsigned long long) all.mismatches);
    if (all.mismatches > 0)
        std::printf (" (the first: bits 0x%08x)", all.firstMismatch);
    std::printf ("\npositive normal floats that ask SLEEF: %.2f %%\nmargin table %s the measured one\n",
                 100.0 * (double) all.askedSleef / (double) (0x7f800000u - 0x00800000u), tableMatches ? "is" : "is NOT");
    return all.mismatches == 0 && tableMatches ? 0 : 1;
}
