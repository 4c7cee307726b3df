#pragma once

#include <juce_dsp/juce_dsp.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace heftwerk::dsp
{
/** Lanes of floats in one register: the left and right channel of a stereo
    loop in lanes 0 and 1, the other lanes zero.

    The register is the framework's own juce::dsp::SIMDRegister<float>: SSE
    (or AVX2 when the whole build targets it) on x86, NEON on ARM, and it
    builds with every compiler the framework supports, MSVC included. The
    framework is already a dependency, so this costs no new package, and
    unlike compiler vector extensions it does not tie the filters to one
    compiler or one processor family. Where the framework has no register
    (JUCE_USE_SIMD off: no SSE or NEON), ScalarLanes below stands in with the
    same interface, four plain floats.

    Every operation here is one IEEE operation per lane (add, subtract,
    multiply, bitwise and/or, compare), so a lane computes exactly the bits a
    scalar float computes with the same operations in the same order, as
    long as the compiler fuses no multiply and add (no floating-point
    contraction, on the scalar code as on the register's). Write
    the register on the left of a scalar (`v * 0.3f`): the register has no
    scalar-on-the-left operators, and a product or sum of two floats is the
    same bits in either order. Its fused multiplyAdd() rounds once instead of
    twice: not for code that must match a scalar path.

    The lane count follows the build's instruction set (four with SSE or NEON,
    eight when the build targets AVX2): write loops with FloatLanes::size(),
    never a fixed four. Every file that includes this must be built with the
    same instruction-set options, or the register's size differs between
    them. */
template <typename Element>
struct ScalarLanes
{
    using ElementType = Element;
    using MaskType = std::uint32_t;
    using vMaskType = ScalarLanes<MaskType>;
    static constexpr std::size_t SIMDNumElements = 4;
    static constexpr std::size_t size() noexcept { return SIMDNumElements; }

    Element value[SIMDNumElements] {};

    ScalarLanes() noexcept = default;
    ScalarLanes (Element s) noexcept
    {
        for (auto& v : value)
            v = s;
    }

    static ScalarLanes expand (Element s) noexcept { return ScalarLanes (s); }
    Element get (std::size_t i) const noexcept { return value[i]; }
    void set (std::size_t i, Element s) noexcept { value[i] = s; }

    template <typename Op>
    static ScalarLanes each (ScalarLanes a, ScalarLanes b, Op op) noexcept
    {
        ScalarLanes r;
        for (std::size_t i = 0; i < SIMDNumElements; ++i)
            r.value[i] = op (a.value[i], b.value[i]);
        return r;
    }

    template <typename Op>
    static ScalarLanes bitwise (ScalarLanes a, vMaskType m, Op op) noexcept
    {
        ScalarLanes r;
        for (std::size_t i = 0; i < SIMDNumElements; ++i)
            r.value[i] = std::bit_cast<Element> ((MaskType) op (std::bit_cast<MaskType> (a.value[i]), m.value[i]));
        return r;
    }

    ScalarLanes operator+ (ScalarLanes b) const noexcept
    {
        return each (*this, b, [] (Element x, Element y) { return x + y; });
    }
    ScalarLanes operator- (ScalarLanes b) const noexcept
    {
        return each (*this, b, [] (Element x, Element y) { return x - y; });
    }
    ScalarLanes operator* (ScalarLanes b) const noexcept
    {
        return each (*this, b, [] (Element x, Element y) { return x * y; });
    }
    ScalarLanes operator+ (Element s) const noexcept { return *this + ScalarLanes (s); }
    ScalarLanes operator- (Element s) const noexcept { return *this - ScalarLanes (s); }
    ScalarLanes operator* (Element s) const noexcept { return *this * ScalarLanes (s); }
    ScalarLanes& operator+= (ScalarLanes b) noexcept { return *this = *this + b; }
    ScalarLanes& operator-= (ScalarLanes b) noexcept { return *this = *this - b; }
    ScalarLanes& operator*= (ScalarLanes b) noexcept { return *this = *this * b; }

    ScalarLanes operator& (vMaskType m) const noexcept
    {
        return bitwise (*this, m, [] (MaskType x, MaskType y) { return x & y; });
    }
    ScalarLanes operator| (vMaskType m) const noexcept
    {
        return bitwise (*this, m, [] (MaskType x, MaskType y) { return x | y; });
    }
    ScalarLanes operator& (MaskType s) const noexcept { return *this & vMaskType (s); }
    ScalarLanes operator~() const noexcept
    {
        return bitwise (*this, vMaskType {}, [] (MaskType x, MaskType) { return ~x; });
    }

    static vMaskType greaterThan (ScalarLanes a, ScalarLanes b) noexcept
    {
        vMaskType r;
        for (std::size_t i = 0; i < SIMDNumElements; ++i)
            r.value[i] = a.value[i] > b.value[i] ? ~MaskType {} : MaskType {};
        return r;
    }
    static vMaskType lessThan (ScalarLanes a, ScalarLanes b) noexcept { return greaterThan (b, a); }
};

#if JUCE_USE_SIMD
using FloatLanes = juce::dsp::SIMDRegister<float>;
#else
using FloatLanes = ScalarLanes<float>;
#endif

/** All bits of a lane set where a comparison holds, clear where not. */
using LaneMask = FloatLanes::vMaskType;

static_assert (FloatLanes::size() >= 2 && sizeof (FloatLanes) == sizeof (LaneMask));

/** Lanes::size() floats from `p` (any alignment). */
template <typename Lanes = FloatLanes>
inline Lanes loadLanes (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v.value, p, sizeof (v.value));
    return v;
}

/** Lanes::size() floats to `p` (any alignment). */
template <typename Lanes>
inline void storeLanes (float* p, Lanes v) noexcept
{
    std::memcpy (p, &v.value, sizeof (v.value));
}

/** The left and right channel's values in lanes 0 and 1, zero in the others.
    Each value is spread over the register and masked to its lane: a register
    loaded from a small array just written would wait for those stores to
    reach memory (a store-forwarding stall on every sample of a loop). Where
    the register is SSE's, each value goes to lane 0 of a register of its own
    (a load of one float clears the others) and the two are interleaved: the
    same lanes in three instructions instead of five. */
template <typename Lanes = FloatLanes>
inline Lanes makeLanes (float left, float right) noexcept
{
#if JUCE_USE_SIMD && (defined(__SSE2__) || defined(_M_X64)) && ! defined(__AVX2__)
    if constexpr (std::is_same_v<Lanes, FloatLanes>)
        return FloatLanes::fromNative (_mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)));
#endif
    using Mask = typename Lanes::vMaskType;
    static constexpr std::uint32_t firstBits[Lanes::size()] { ~0u }, secondBits[Lanes::size()] { 0u, ~0u };
    Mask first, second;
    std::memcpy (&first.value, firstBits, sizeof (first.value));
    std::memcpy (&second.value, secondBits, sizeof (second.value));
    return (Lanes::expand (left) & first) | std::bit_cast<Mask> (Lanes::expand (right) & second);
}

template <typename Lanes>
inline float leftLane (Lanes v) noexcept
{
    return v.get (0);
}
template <typename Lanes>
inline float rightLane (Lanes v) noexcept
{
    return v.get (1);
}

/** `a` in the lanes `mask` sets, `b` in the others, bits unchanged. */
template <typename Lanes>
inline Lanes selectLanes (typename Lanes::vMaskType mask, Lanes a, Lanes b) noexcept
{
    return (a & mask) | std::bit_cast<typename Lanes::vMaskType> (b & ~mask);
}

/** Each lane's magnitude with its sign bit cleared: std::abs's bits (the
    register's own abs() subtracts twice the value, which is not). */
template <typename Lanes>
inline Lanes absLanes (Lanes v) noexcept
{
    return v & (typename Lanes::MaskType) 0x7fffffff;
}
} // namespace heftwerk::dsp
