#include "dsp/Maths.h"

#include <sleef.h>

#include <cstdint>
#include <cstring>

// The portable C variants (`purec`): the same bits as every vector variant
// of the same family, on any processor.
namespace heftwerk::dsp::maths
{
float tanh (float x) noexcept { return Sleef_cinz_tanhf1_u10purec (x); }
float exp10 (float x) noexcept { return Sleef_cinz_exp10f1_u10purec (x); }
float exp (float x) noexcept { return Sleef_cinz_expf1_u10purec (x); }
float pow (float x, float y) noexcept { return Sleef_cinz_powf1_u10purec (x, y); }
float tan (float x) noexcept { return Sleef_cinz_tanf1_u10purec (x); }
float sin (float x) noexcept { return Sleef_cinz_sinf1_u10purec (x); }
float cos (float x) noexcept { return Sleef_cinz_cosf1_u10purec (x); }

double tanh (double x) noexcept { return Sleef_cinz_tanhd1_u10purec (x); }
double tan (double x) noexcept { return Sleef_cinz_tand1_u10purec (x); }
double sin (double x) noexcept { return Sleef_cinz_sind1_u10purec (x); }
double cos (double x) noexcept { return Sleef_cinz_cosd1_u10purec (x); }
double exp (double x) noexcept { return Sleef_cinz_expd1_u10purec (x); }
double log (double x) noexcept { return Sleef_cinz_logd1_u10purec (x); }
double log10 (double x) noexcept { return Sleef_cinz_log10d1_u10purec (x); }
double exp10 (double x) noexcept { return Sleef_cinz_exp10d1_u10purec (x); }
double pow (double x, double y) noexcept { return Sleef_cinz_powd1_u10purec (x, y); }

namespace
{
    // log10 (2^k z) = k log10 (2) + log10 (c) + log10 (1 + r), r = (z - c) / c,
    // with z in [0.69921875, 1.3984375): the float's bits less offsetBits give
    // k (above the mantissa) and the slot (the mantissa's top 7 bits). c is
    // the middle of z's slot, or 1 for the slot that starts at 1, so that
    // near x = 1 the result is the series alone and keeps its relative
    // accuracy. |r| < 2^-7, so six terms of the series leave an error far
    // below 2^-40 of the result.
    constexpr uint32_t offsetBits = 0x3f330000u;
    constexpr int slotCount = 128;

    struct Log10Table
    {
        struct Slot
        {
            double c, invC, log10C;
        };
        Slot slots[slotCount];
        double series[7]; // (-1)^(n+1) / (n ln 10)
        double log10Of2;

        Log10Table() noexcept
        {
            for (int i = 0; i < slotCount; ++i)
            {
                const uint32_t low = offsetBits + ((uint32_t) i << 16), high = low + 0x10000u;
                float zLow, zHigh;
                std::memcpy (&zLow, &low, 4);
                std::memcpy (&zHigh, &high, 4);
                const double c = low == 0x3f800000u ? 1.0 : ((double) zLow + (double) zHigh) / 2.0;
                slots[i] = { c, 1.0 / c, Sleef_cinz_log10d1_u10purec (c) };
            }
            const double ln10 = Sleef_cinz_logd1_u10purec (10.0);
            series[0] = 0.0;
            for (int n = 1; n <= 6; ++n)
                series[n] = ((n & 1) != 0 ? 1.0 : -1.0) / (n * ln10);
            log10Of2 = Sleef_cinz_log10d1_u10purec (2.0);
        }
    };

    const Log10Table& log10Table() noexcept
    {
        static const Log10Table table; // on first use: static initialisers may call log10
        return table;
    }

    inline bool isPositiveNormal (uint32_t bits) noexcept { return bits - 0x00800000u < 0x7f800000u - 0x00800000u; }

    /** The estimate for the bits of a positive normal float. */
    inline double log10Of (uint32_t bits, int slot) noexcept
    {
        const auto& t = log10Table();
        const uint32_t fromOffset = bits - offsetBits;
        const int k = (int32_t) fromOffset >> 23;
        const uint32_t zBits = bits - (fromOffset & 0xff800000u);
        float z;
        std::memcpy (&z, &zBits, 4);
        const auto& s = t.slots[slot];
        const double r = ((double) z - s.c) * s.invC; // z - c is exact
        const double r2 = r * r;
        const double* a = t.series;
        const double p = r * (a[1] + r * a[2]) + r2 * r * ((a[3] + r * a[4]) + r2 * (a[5] + r * a[6]));
        return ((double) k * t.log10Of2 + s.log10C) + p;
    }

    inline int slotOf (uint32_t bits) noexcept { return (int) ((bits - offsetBits) >> 16) & (slotCount - 1); }
} // namespace

namespace detail
{
    const unsigned int log10HalfwayMargin[128] = {
    46393322u, 45118431u, 51043212u, 52130963u, 53248823u, 54686684u, 56363493u, 59133611u,
    55772174u, 47980050u, 43244329u, 41254992u, 113497176u, 27029090u, 23321564u, 24341809u,
    25320340u, 24583263u, 18558728u, 21829450u, 15966258u, 14615983u, 14249055u, 13845386u,
    13908961u, 12452284u, 13346153u, 15735194u, 14994524u, 14775217u, 13929741u, 14202362u,
    14237105u, 15670812u, 15080839u, 13806807u, 14388179u, 13691604u, 13814878u, 13749139u,
    13266679u, 11545025u, 21600486u, 22392506u, 20093588u, 19407068u, 17425572u, 15985353u,
    13309198u, 11494446u, 10519593u, 9014905u, 7431884u, 6643942u, 5013502u, 3699272u,
    2913900u, 1742654u, 811016u, 2391124u, 3303559u, 4044651u, 4971799u, 5378733u,
    5575578u, 5870222u, 5860071u, 11100568u, 11400862u, 10824926u, 9960538u, 8834915u,
    14357944u, 12675568u, 15162044u, 15367722u, 15484608u, 15318135u, 15251326u, 14416177u,
    10564148u, 11265327u, 5965026u, 5625482u, 5509198u, 4022242u, 2653540u, 2042506u,
    3415424u, 5753608u, 8462548u, 9884373u, 13809142u, 14717596u, 18234859u, 21000655u,
    22099641u, 12184224u, 12781985u, 14064872u, 14382537u, 14825073u, 15489878u, 14835296u,
    15541239u, 15620383u, 14650950u, 15568365u, 15793669u, 13643431u, 14188019u, 13528942u,
    13872402u, 18692936u, 18127765u, 20446056u, 24208806u, 28063691u, 27732796u, 27280593u,
    16701095u, 18340119u, 23293871u, 27602255u, 27333752u, 32713001u, 33399329u, 40487785u
    };

    bool log10Estimate (float x, Log10Estimate& estimate) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, 4);
        if (! isPositiveNormal (bits))
            return false;
        estimate.slot = slotOf (bits);
        estimate.value = log10Of (bits, estimate.slot);
        return true;
    }
} // namespace detail

float log10 (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, 4);
    if (! isPositiveNormal (bits))
        return Sleef_cinz_log10f1_u10purec (x);
    const int slot = slotOf (bits);
    const double d = log10Of (bits, slot);
    uint64_t dBits;
    std::memcpy (&dBits, &d, 8);
    // The 29 bits below the float's mantissa: halfway is 2^28.
    const uint32_t below = (uint32_t) dBits & 0x1fffffffu;
    const uint32_t margin = detail::log10HalfwayMargin[slot];
    if (below - (0x10000000u - margin) <= 2u * margin)
        return Sleef_cinz_log10f1_u10purec (x);
    return (float) d;
}
} // namespace heftwerk::dsp::maths
