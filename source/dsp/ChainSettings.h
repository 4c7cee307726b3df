#pragma once

#include <array>
#include <cstddef>

namespace heftwerk::dsp
{
/** The voicing switch. Every mode-dependent constant of the chain is a
    weighted sum of the three smoothed mode indicators. */
enum class Mode
{
    heft,
    heftier,
    clean
};

/** The output limiter: off, a gentle release, or a fast one. */
enum class ClipMode
{
    off,
    safe,
    aggro
};

/** The six saturation flavours, in the order of the flavour table. */
enum class Flavour
{
    fet,
    tube,
    tape,
    heft,
    punch,
    warmth
};
inline constexpr std::size_t numFlavours = 6;

/** How a flavour decides whether its per-sample code has to run. */
enum class HoldRule
{
    whileMixed,        // runs while its mix (target or smoothed) is above zero, then for a short hold
    whileMixedInClean, // FET: the hold applies in CLEAN only; in the other modes it runs while mixed
};

/** What every flavour shares: a name for tools and tests, how fast its mix
    follows the control, whether its filters are redesigned from a slower,
    block-rate copy of the mix, and its hold rule. The flavour's own formulas,
    constants, state and filters live in its stage (source/dsp/stages). */
struct FlavourInfo
{
    Flavour flavour;
    const char* name;
    double mixSmoothingSeconds;
    bool designsFilters;
    HoldRule hold;
};

inline constexpr std::array<FlavourInfo, numFlavours> flavourTable { {
    { Flavour::fet, "FET", 0.02, false, HoldRule::whileMixedInClean },
    { Flavour::tube, "TUBE", 0.02, true, HoldRule::whileMixed },
    { Flavour::tape, "TAPE", 0.05, true, HoldRule::whileMixed },
    { Flavour::heft, "HEFT", 0.02, false, HoldRule::whileMixed },
    { Flavour::punch, "PUNCH", 0.02, true, HoldRule::whileMixed },
    { Flavour::warmth, "WARMTH", 0.02, true, HoldRule::whileMixed },
} };

constexpr bool flavourTableIsInOrder()
{
    for (std::size_t i = 0; i < flavourTable.size(); ++i)
        if ((std::size_t) flavourTable[i].flavour != i)
            return false;
    return true;
}
static_assert (flavourTableIsInOrder(), "flavourTable rows must follow the order of enum class Flavour");

constexpr std::size_t indexOf (Flavour f) noexcept { return (std::size_t) f; }

/** A swept cut filter: its cutoff in Hz (kept inside 10 Hz ... 20 kHz even
    while off, so a filter switched on starts from a sane frequency) and
    whether it is in the signal path. */
struct CutFilterSetting
{
    float cutoffHz;
    bool on;
};

/** Everything the chain reads from the controls, in physical units. The
    processor fills one of these per chunk from the host's parameters. */
struct ChainSettings
{
    bool bypass = false;
    float inputGainDb = 0.0f, outputGainDb = 0.0f;
    float depthDb = 0.0f, tiltDb = 0.0f;
    CutFilterSetting inputHighPass { 10.0f, false }, inputLowPass { 20000.0f, false };
    CutFilterSetting outputHighPass { 10.0f, false }, outputLowPass { 20000.0f, false };
    std::array<float, numFlavours> mix {}; // 0...1 per flavour
    bool autoGain = false;
    bool clarity = true; // tone stage: clarity (true) or tilt
    Mode mode = Mode::heft;
    ClipMode clip = ClipMode::safe;
    float globalMix = 1.0f; // 0...1 wet

    float mixOf (Flavour f) const noexcept { return mix[indexOf (f)]; }
};
} // namespace heftwerk::dsp
