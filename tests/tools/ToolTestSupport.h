/*
 * Starts a built program through /bin/sh from a chosen folder and hands back its exit code with
 * the text of both output streams. The fixture gives a test its own folder: the tools run in it,
 * buffers go to and from WAV files there, and everything is deleted afterwards. The folder exists
 * only between SetUp and TearDown, so file names in tests are relative to it.
 */
#pragma once

// Running the built command-line tools as a user would, in a scratch folder.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "BuildPaths.h"

struct ToolResult
{
    // Stays -1 when the child cannot be started, so a failed launch does not read as success.
    int exitCode = -1;
    juce::String output;
};

/** Runs `exe` in `cwd`; `launcher` (the test's own words, such as
    "prlimit --fsize=1000") goes before it when given. */
inline ToolResult runTool (const juce::String& exe, const juce::StringArray& args, const juce::File& cwd, const juce::String& launcher = {})
{
    // ChildProcess has no working-directory option: go through a shell with cd.
    juce::String command = "cd " + cwd.getFullPathName().quoted ('\'') + " && " + (launcher.isEmpty() ? "" : launcher + " ") + exe.quoted ('\'');
    // A quote inside an argument closes the quoted text, adds an escaped quote and opens it again:
    // it's becomes 'it'\''s'.
    for (auto& a : args)
        command << " '" << a.replace ("'", "'\\''") << "'";
    command << " 2>&1";
    juce::ChildProcess child;
    ToolResult r;
    if (! child.start (juce::StringArray { "/bin/sh", "-c", command }))
        return r;
    // Read to the end before waiting: a child with a full pipe would block and never exit.
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    r.exitCode = (int) child.getExitCode();
    return r;
}

struct ToolFixture : ::testing::Test
{
    juce::TemporaryFile folder { juce::File(), juce::TemporaryFile::useHiddenFile };
    juce::File dir;
    void SetUp() override
    {
        dir = folder.getFile();
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    ToolResult render (const juce::StringArray& args) { return runTool (heftwerk::buildpaths::renderExe, args, dir); }
    ToolResult analyse (const juce::StringArray& args) { return runTool (heftwerk::buildpaths::analyseExe, args, dir); }

    void writeWav (const juce::String& name, const juce::AudioBuffer<float>& b, int bits = 32, double sr = 48000.0)
    {
        juce::WavAudioFormat wav;
        auto file = dir.getChildFile (name);
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), sr, (unsigned) b.getNumChannels(), bits, {}, 0));
        ASSERT_NE (w, nullptr);
        // The writer owns the stream once it has been created; without the release both would
        // delete it.
        stream.release();
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::String& name)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (dir.getChildFile (name)));
        if (r == nullptr)
            return {};
        juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    juce::StringArray filesInDir() const
    {
        juce::StringArray names;
        for (auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};
