#pragma once

#include "dsp/CoeffBundle.h"

#include <algorithm>

namespace heftwerk::dsp::design
{
/** A flavour filter's centre or corner (Hz) and Q. */
struct Place
{
    double hz;
    float q;
};

/** Every flavour filter stays below 0.45 of the sample rate: a design at or
    above Nyquist (12 kHz at 22.05 kHz, say) would be unstable. Rates of
    44.1 kHz and above never reach the limit. */
inline float below (double sr, double hz) { return (float) std::min (0.45 * sr, hz); }

inline BiquadCoeffs peakAt (double sr, Place p, float gain) noexcept { return BiquadCoeffs::peak (sr, below (sr, p.hz), p.q, gain); }
inline BiquadCoeffs shelfAt (double sr, Place p, float gain) noexcept
{
    return BiquadCoeffs::highShelf (sr, below (sr, p.hz), p.q, gain);
}
inline BiquadCoeffs highPassAt (double sr, Place p) noexcept { return BiquadCoeffs::highPass (sr, below (sr, p.hz), p.q); }
} // namespace heftwerk::dsp::design
