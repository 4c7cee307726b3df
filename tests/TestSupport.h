#pragma once

#include <juce_events/juce_events.h>

namespace heftwerk::test
{
/** Delivers pending messages on the message thread for a while. */
inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
}
