#pragma once

// What the fuzz targets share: a temporary home folder (so the preset
// library never sees the real user's folders) and the checks on the live
// parameters. A failed check aborts, which libFuzzer reports as a crash.
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace heftwerk::fuzz
{
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "fuzz invariant broken: %s\n", what.toRawUTF8());
    std::abort();
}

inline void require (bool condition, const juce::String& what)
{
    if (! condition)
        fail (what);
}

/** Points HOME and XDG_CONFIG_HOME (and so the application data folder) at a
    fresh temporary folder for the whole run: in memory (/dev/shm) where there
    is one, since every preset save syncs its file to disk. */
struct TemporaryHome
{
    TemporaryHome()
    {
        const juce::File shm ("/dev/shm");
        const auto base = shm.isDirectory() && shm.hasWriteAccess() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto pattern = base.getChildFile ("heftwerk-fuzz-home-XXXXXX").getFullPathName().toStdString();
        std::string buffer = pattern;
        if (::mkdtemp (buffer.data()) == nullptr)
            fail ("cannot make a temporary home folder");
        folder = juce::File (juce::String (buffer));
        ::setenv ("HOME", buffer.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (buffer + "/.config").c_str(), 1);
        require (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).isAChildOf (folder),
                 "the application data folder is outside the temporary home");
    }
    ~TemporaryHome() { folder.deleteRecursively(); }

    juce::File folder;
};

/** Every live parameter is finite and inside its range. */
inline void requireParametersInRange (QorHeftwerkAudioProcessor& p)
{
    for (const auto& row : parameterTable)
    {
        const auto v = p.rawParameter (row.id)->load();
        require (std::isfinite (v), juce::String (row.id) + " is not finite");
        require (v >= row.minimum && v <= row.maximum,
                 juce::String (row.id) + " = " + juce::String (v) + " is outside its range");
    }
}

/** The twenty live values, in table order. */
inline std::array<float, numParameters> liveValues (QorHeftwerkAudioProcessor& p)
{
    std::array<float, numParameters> values {};
    for (const auto& row : parameterTable)
        values[(size_t) row.key] = p.rawParameter (row.id)->load();
    return values;
}

/** Saving the session and restoring it changes neither the sound nor the slots. */
inline void requireSessionRoundTrip (QorHeftwerkAudioProcessor& p)
{
    using Slot = QorHeftwerkAudioProcessor::Slot;
    auto& state = p.hostState();
    const auto values = liveValues (p);
    const auto slot = state.liveSlot();
    const auto pathA = state.getSlotPath (Slot::A);
    const auto pathB = state.getSlotPath (Slot::B);

    juce::MemoryBlock session;
    p.getStateInformation (session);
    p.setStateInformation (session.getData(), (int) session.getSize());

    const auto after = liveValues (p);
    for (const auto& row : parameterTable)
        require (after[(size_t) row.key] == values[(size_t) row.key],
                 juce::String (row.id) + " changed in a session round trip: " + juce::String (values[(size_t) row.key])
                     + " -> " + juce::String (after[(size_t) row.key]));
    require (state.liveSlot() == slot, "the live slot changed in a session round trip");
    require (state.getSlotPath (Slot::A) == pathA && state.getSlotPath (Slot::B) == pathB,
             "a slot's preset path changed in a session round trip");
}
} // namespace heftwerk::fuzz
