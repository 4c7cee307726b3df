#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "TestSupport.h"
#include "editor/EditorClock.h"
#include "editor/PluginEditor.h"

#include <cstdlib>
#include <string>

namespace heftwerk::test
{
/** The processor opens the plug-in window, as in the plug-in (whose entry
    point installs it), in every editor test program. */
inline const bool editorInstalled = (heftwerk::installEditor(), true);

/** The first component in the tree under root (root included, depth first)
    for which `matches` is true, or nullptr. */
template <typename Matches>
juce::Component* findComponent (juce::Component& root, Matches&& matches)
{
    if (matches (root))
        return &root;
    for (auto* c : root.getChildren())
        if (auto* found = findComponent (*c, matches))
            return found;
    return nullptr;
}

/** The component of this name, or of this accessible title, under root. */
inline juce::Component* componentNamed (juce::Component& root, const juce::String& name)
{
    return findComponent (root, [&] (juce::Component& c) { return c.getName() == name; });
}
inline juce::Component* componentTitled (juce::Component& root, const juce::String& title)
{
    return findComponent (root, [&] (juce::Component& c) { return c.getTitle() == title; });
}

/** HOME points at a fresh hidden temporary folder while this lives, so that
    nothing a test does reaches the user's own folders; the previous HOME comes
    back and the folder goes when it is destroyed. */
class TemporaryHome
{
public:
    TemporaryHome()
    {
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {}).toStdString();
        folder.getFile().createDirectory();
        ::setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        if (! previous.empty())
            ::setenv ("HOME", previous.c_str(), 1);
        folder.getFile().deleteRecursively();
    }
    juce::File getFile() const { return folder.getFile(); }

private:
    juce::TemporaryFile folder { juce::File(), juce::TemporaryFile::useHiddenFile };
    std::string previous;
    JUCE_DECLARE_NON_COPYABLE (TemporaryHome)
};

/** Puts a component on the display as its own window and waits until the
    system has told the window it has the focus (it does so some time after
    it was asked), so that nothing else takes the focus afterwards. */
inline void showWithKeyboardFocus (juce::Component& c)
{
    c.setVisible (true);
    c.addToDesktop (0);
    pumpMessages (50);
    c.grabKeyboardFocus();
    for (int i = 0; i < 100 && ! c.getPeer()->isFocused(); ++i)
        pumpMessages (10);
    pumpMessages (100);
}

/** A clock that moves only when told to. */
struct ManualClock
{
    int now = 100000;
    MillisecondClock source()
    {
        return [this] {
            return now;
        };
    }
    void advance (int ms) { now += ms; }
};

/** A mouse event for calling a component's handlers directly. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                                    juce::Point<float> downPosition, int clicks = 1)
{
    const auto when = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, when, downPosition, when, clicks, position != downPosition };
}

inline juce::ModifierKeys leftButton (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

/** Renders a component as the window would, at the given scale. */
inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

/** True when two colours differ by at most `tolerance` in every channel. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}
} // namespace heftwerk::test
