#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace heftwerk
{
/** Milliseconds from some fixed point, as the editor's animations read time.
    Components take one so that their animations can be driven step by step. */
using MillisecondClock = std::function<int()>;

/** The system's millisecond counter. */
inline MillisecondClock systemMillisecondClock()
{
    return [] {
        return (int) juce::Time::getMillisecondCounter();
    };
}
} // namespace heftwerk
