#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Keep installed copies of the plug-in and the real preset folders out of the
    // way: HOME (and so ~/.lv2, ~/.vst3, ~/.config) points at a temporary folder.
    char pattern[] = "/tmp/heftwerk-host-home-XXXXXX";
    const std::string home = ::mkdtemp (pattern) != nullptr ? pattern : "/tmp";
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv ("LV2_PATH", (home + "/.lv2").c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (home != "/tmp")
        juce::File (home).deleteRecursively();
    return result;
}
