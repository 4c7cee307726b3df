#pragma once

// Include after every framework header: Xlib defines macros such as KeyPress.

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

// Names the framework uses for its own things.
#undef KeyPress
#undef KeyRelease
#undef None
#undef Bool
#undef Status
#undef Success

namespace heftwerk::test
{
/** True when there is a display to put windows on (the test command runs
    the tests under Xvfb). */
inline bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

/** JUCE installs its X error handler only in applications; without a window
    manager on the virtual display a few window properties have no atom yet,
    which Xlib's default handler would turn into an exit. */
inline void tolerateMissingXAtoms()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace heftwerk::test
