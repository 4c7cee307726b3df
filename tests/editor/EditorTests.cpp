// The editor opened and closed repeatedly on a real (virtual) display while
// the audio thread runs. Loading the editor of a bundle into this host does
// not work on X11 (two JUCE copies in one process disagree about their X
// atoms), so this runs in-process.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "TestSupport.h"

#include <X11/Xlib.h>


namespace
{
/** JUCE installs its X error handler only in applications; without a window
    manager on the virtual display a few window properties have no atom yet,
    which Xlib's default handler would turn into an exit. */
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
}

TEST (Editor, OpensAndClosesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";

    XSetErrorHandler (ignoreXErrors);
    heftwerk::test::Rig rig (48000.0, 2, 256, false);
    rig.set ("tubeMix", 40.0f);
    rig.prepare();
    auto& p = *rig;
    heftwerk::test::NoiseAudioThread audio (p, 51, 2);
    for (int k = 0; k < 10; ++k)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (p.getActiveEditor(), editor.get());
        editor->setVisible (true);
        editor->addToDesktop (0);
        heftwerk::test::pumpMessages (50);
        editor.reset();
        EXPECT_EQ (p.getActiveEditor(), nullptr);
        heftwerk::test::pumpMessages (10);
    }
    audio.stop();
}
