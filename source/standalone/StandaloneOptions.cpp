/*
 * Turns the command line into a value and supplies the help text; printing, the exit code and
 * quitting are left to the caller, which tests the error before the help and version flags.
 */
#include "StandaloneOptions.h"

namespace heftwerk
{
// The first argument not recognised ends the parse, and the result carries only the error:
// "--autoconnect --foo" returns with autoConnect back at its default.
StandaloneOptions StandaloneOptions::parse (const juce::StringArray& arguments)
{
    StandaloneOptions options;
    for (const auto& argument : arguments)
    {
        // Matches are exact and case-sensitive, so "--autoconnect=1" falls through to the unknown
        // option branch, while an empty argument counts as unexpected.
        if (argument == "--help" || argument == "-h")
            options.showHelp = true;
        else if (argument == "--version")
            options.showVersion = true;
        else if (argument == "--autoconnect")
            options.autoConnect = true;
        else if (argument.startsWith ("-"))
            return { .error = "unknown option " + argument.quoted() + " (heftwerk --help lists the options)" };
        else
            return { .error = "unexpected argument " + argument.quoted() + " (heftwerk takes options only; heftwerk --help lists them)" };
    }
    return options;
}

// Kept in step with parse() by hand. The port names hold for stereo buses, since
// jackPortNamesFor() derives them from the layout; the caller adds no newline, so the text ends
// with its own.
juce::String StandaloneOptions::helpText()
{
    return "Usage: heftwerk [OPTION]...\n"
           "Runs the Heftwerk saturation effect as an application of its own: audio from\n"
           "the chosen device's inputs goes through the effect to its outputs.\n"
           "\n"
           "Audio goes through JACK when a JACK server (or PipeWire's JACK) runs, as the\n"
           "client \"Heftwerk\" with the ports in_left, in_right, out_left and out_right,\n"
           "and through ALSA otherwise. The window's Options button chooses the device;\n"
           "the choice and the device's settings are kept for the next start. No JACK\n"
           "server is ever started, and the ports are left unconnected unless asked.\n"
           "\n"
           "Options:\n"
           "  --autoconnect  on JACK, connect the inputs to the system's capture ports and\n"
           "                 the outputs to its playback ports\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n";
}
} // namespace heftwerk
