#pragma once

namespace heftwerk::dsp
{
/** Four smooth, periodic, band-limited random curves of 2048 points each
    (mean 0, maximum exactly 1), made once per process from fixed seeds. */
struct DriftTables
{
    static constexpr int length = 2048;
    static constexpr int count = 4;
    float table[count][length];
};

const DriftTables& driftTables() noexcept;
} // namespace heftwerk::dsp
