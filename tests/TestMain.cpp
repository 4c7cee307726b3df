#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

#include "TestSupport.h"

namespace
{
/** Points HOME (and so the application data folder) at a fresh temporary
    folder for the whole run, so no test touches the real user's files. */
struct TemporaryHome
{
    TemporaryHome()
    {
        char pattern[] = "/tmp/heftwerk-test-home-XXXXXX";
        if (auto* made = ::mkdtemp (pattern))
            path = made;
        ::setenv ("HOME", path.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
    }
    ~TemporaryHome()
    {
        if (! path.empty())
            juce::File (path).deleteRecursively();
    }
    std::string path;
};
} // namespace

int main (int argc, char** argv)
{
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
