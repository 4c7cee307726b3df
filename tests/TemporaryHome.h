#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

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
    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    std::string path;
};
