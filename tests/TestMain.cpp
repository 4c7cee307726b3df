/*
 * Runs all registered tests with JUCE's message manager alive.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TemporaryHome.h"
#include "TestSupport.h"

int main (int argc, char** argv)
{
    // Declared before JUCE, so the folder is deleted after JUCE shuts down.
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
