#pragma once

#include <juce_core/juce_core.h>

namespace heftwerk
{
/** The Standalone's command line. */
struct StandaloneOptions
{
    bool showHelp = false;
    bool showVersion = false;
    /** Connect to the system's capture and playback ports on JACK. */
    bool autoConnect = false;
    /** Set when the command line cannot be used: says what is wrong. */
    juce::String error;

    static StandaloneOptions parse (const juce::StringArray& arguments);

    /** The text --help prints; the manual page says the same. */
    static juce::String helpText();
};
} // namespace heftwerk
