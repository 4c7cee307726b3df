// The editor opened and closed repeatedly on a real (virtual) display while
// the audio thread runs. Loading the editor of a bundle into this host does
// not work on X11 (two JUCE copies in one process disagree about their X
// atoms), so this runs in-process.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "EditorTestSupport.h"
#include "editor/PluginEditor.h"

#include <thread>

// Last: Xlib defines macros that clash with the framework's names.
#include "DisplaySupport.h"

TEST (Editor, OpensAndClosesWhileAudioRuns)
{
    if (! heftwerk::test::hasDisplay())
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";

    heftwerk::test::tolerateMissingXAtoms();
    heftwerk::test::Rig rig (48000.0, 2, 256, false);
    rig.set ("tubeMix", 40.0f);
    rig.prepare();
    auto& p = *rig;
    heftwerk::test::NoiseAudioThread audio (p, 51, 2);

    // automation moves the parameters the window echoes, and a knob's, the
    // whole time
    std::atomic<bool> automating { true };
    std::thread automation ([&] {
        for (int i = 0; automating.load(); ++i)
        {
            heftwerk::test::setPlain (p, "cleanMode", (float) (i % 3));
            heftwerk::test::setPlain (p, "bypassOn", (float) ((i / 7) % 2));
            heftwerk::test::setPlain (p, "clipMode", (float) ((i / 3) % 3));
            heftwerk::test::setPlain (p, "tubeMix", (float) (i % 100));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        } });
    for (int k = 0; k < 10; ++k)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        if (editor == nullptr)
        {
            ADD_FAILURE() << "no editor";
            break;
        }
        EXPECT_NE (dynamic_cast<QorHeftwerkAudioProcessorEditor*> (editor.get()), nullptr); // the plug-in's own window
        EXPECT_EQ (p.getActiveEditor(), editor.get());
        editor->setVisible (true);
        editor->addToDesktop (0);
        heftwerk::test::pumpMessages (50);
        editor.reset();
        EXPECT_EQ (p.getActiveEditor(), nullptr);
        heftwerk::test::pumpMessages (10);
    }
    automating.store (false);
    automation.join();
    audio.stop();
}
