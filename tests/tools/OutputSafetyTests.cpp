// The renderer never loses, truncates or silently replaces a file: mistaken
// command lines, outputs that reach an input by another name, collisions in a
// batch, damaged inputs found late and writes that fail at the start, in the
// middle and at the very end of a file. Run through the built renderer.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"

#include <FLAC/stream_encoder.h>

#include <map>
#include <string>

#include <unistd.h>

namespace
{
/** Every file and folder below a folder (hidden ones too) with its bytes. */
std::map<juce::String, std::string> snapshot (const juce::File& folder)
{
    std::map<juce::String, std::string> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& f = entry.getFile();
        std::string bytes = "folder";
        if (f.isSymbolicLink())
            bytes = "link to " + f.getLinkedTarget().getFullPathName().toStdString();
        else if (! f.isDirectory())
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            bytes.assign (data.getSize() > 0 ? static_cast<const char*> (data.getData()) : "", data.getSize());
        }
        files[f.getRelativePathFrom (folder)] = std::move (bytes);
    }
    return files;
}

juce::String changes (const std::map<juce::String, std::string>& before, const std::map<juce::String, std::string>& after)
{
    juce::StringArray lines;
    for (auto& [name, bytes] : before)
        if (auto it = after.find (name); it == after.end())
            lines.add ("gone: " + name);
        else if (it->second != bytes)
            lines.add ("changed: " + name);
    for (auto& [name, bytes] : after)
        if (before.find (name) == before.end())
            lines.add ("new: " + name);
    return lines.joinIntoString (", ");
}

/** A 16-bit FLAC stream of the given frames from libFLAC's encoder. */
juce::MemoryBlock encodeFlac (const std::vector<FLAC__int32>& interleaved, int channels, unsigned blocksize)
{
    juce::TemporaryFile temp (".flac");
    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, (unsigned) channels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, 48000);
    FLAC__stream_encoder_set_streamable_subset (encoder, false);
    FLAC__stream_encoder_set_blocksize (encoder, blocksize);
    const auto frames = (unsigned) (interleaved.size() / (size_t) channels);
    const bool ok = FLAC__stream_encoder_init_file (encoder, temp.getFile().getFullPathName().toRawUTF8(), nullptr, nullptr)
            == FLAC__STREAM_ENCODER_INIT_STATUS_OK
        && FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), frames) && FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    juce::MemoryBlock bytes;
    if (ok)
        temp.getFile().loadFileAsData (bytes);
    return bytes;
}

/** Where the first audio frame of a FLAC stream starts (after its metadata blocks). */
size_t firstFlacFrame (const juce::MemoryBlock& flac)
{
    const auto* b = static_cast<const juce::uint8*> (flac.getData());
    size_t at = 4;
    for (;;)
    {
        const bool last = (b[at] & 0x80) != 0;
        at += 4 + (((size_t) b[at + 1] << 16) | ((size_t) b[at + 2] << 8) | b[at + 3]);
        if (last)
            return at;
    }
}

/** The stream information's 36-bit total length set to its largest value, 2^36 - 1 frames. */
juce::MemoryBlock announcingTwoToThe36 (juce::MemoryBlock flac)
{
    auto* b = static_cast<juce::uint8*> (flac.getData());
    b[21] |= 0x0f;
    for (int i = 22; i < 26; ++i)
        b[i] = 0xff;
    return flac;
}

struct OutputSafety : ToolFixture
{
    void SetUp() override
    {
        ToolFixture::SetUp();
        writeWav ("song.wav", heftwerk::test::sine (220.0, 0.4f, 48000.0, 4800), 24);
        // A second long: its output is written in several pieces.
        writeWav ("in.wav", heftwerk::test::sine (330.0, 0.4f, 48000.0, 48000), 24);
        writeWav ("existing.wav", heftwerk::test::sine (440.0, 0.4f, 48000.0, 2400), 16);
        for (auto* name : { "a", "b", "c", "sub", "dir.wav" })
            dir.getChildFile (name).createDirectory();
        writeWav ("a/take.wav", heftwerk::test::sine (110.0, 0.4f, 48000.0, 4800), 24);
        writeWav ("b/take.wav", heftwerk::test::sine (150.0, 0.4f, 48000.0, 4800), 24);
        writeWav ("c/other.wav", heftwerk::test::sine (170.0, 0.4f, 48000.0, 4800), 24);
        dir.getChildFile ("notes.txt").replaceWithText ("not a folder");
        // Other names for in.wav and for this folder.
        ASSERT_EQ (::symlink ("in.wav", dir.getChildFile ("soft.wav").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::link (dir.getChildFile ("in.wav").getFullPathName().toRawUTF8(), dir.getChildFile ("hard.wav").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink (".", dir.getChildFile ("here").getFullPathName().toRawUTF8()), 0);

        // 32-bit integer AIFF: the AIFF writer holds 8 to 24 bits only.
        {
            juce::AiffAudioFormat aiff;
            auto file = dir.getChildFile ("int32.aiff");
            std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
            const auto sine = heftwerk::test::sine (100.0, 0.4f, 48000.0, 4800);
            std::unique_ptr<juce::AudioFormatWriter> w (aiff.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
            ASSERT_NE (w, nullptr);
            stream.release();
            w->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
        }
        // (The framework writes no 32-bit AIFF; the COMM chunk's depth is set by hand and the samples re-packed.)
        rewriteAiffAs32Bit (dir.getChildFile ("int32.aiff"));

        // A float WAV holding an infinite sample at its very end: found only when it is read.
        auto bad = heftwerk::test::sine (100.0, 0.4f, 48000.0, 4800);
        bad.setSample (1, 4799, std::numeric_limits<float>::infinity());
        writeWav ("c/zz-infinite.wav", bad, 32);

        std::vector<FLAC__int32> samples (2 * 4800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (FLAC__int32) (8000.0 * std::sin (0.05 * (double) (i / 2)));
        const auto flac = encodeFlac (samples, 2, 1024);
        ASSERT_GT (flac.getSize(), 100u);
        dir.getChildFile ("huge-header.flac").replaceWithData (announcingTwoToThe36 (flac).getData(), flac.getSize());
    }

    static void rewriteAiffAs32Bit (const juce::File& file)
    {
        juce::MemoryBlock in;
        ASSERT_TRUE (file.loadFileAsData (in));
        const auto* b = static_cast<const juce::uint8*> (in.getData());
        juce::MemoryOutputStream out;
        out.write (b, 12);
        for (size_t at = 12; at + 8 <= in.getSize();)
        {
            const juce::String id (reinterpret_cast<const char*> (b + at), 4);
            const auto length = (size_t) juce::ByteOrder::bigEndianInt (b + at + 4);
            if (id == "COMM")
            {
                juce::MemoryBlock comm (b + at, 8 + length);
                static_cast<juce::uint8*> (comm.getData())[14] = 0;
                static_cast<juce::uint8*> (comm.getData())[15] = 32;
                out.write (comm.getData(), comm.getSize());
            }
            else if (id == "SSND")
            {
                const size_t frames = (length - 8) / 6;
                out.write ("SSND", 4);
                out.writeIntBigEndian ((int) (8 + frames * 8));
                out.write (b + at + 8, 8);
                for (size_t i = 0; i < frames * 2; ++i)
                {
                    const auto* s = b + at + 16 + i * 3;
                    out.writeByte ((char) s[0]);
                    out.writeByte ((char) s[1]);
                    out.writeByte ((char) s[2]);
                    out.writeByte (0);
                }
            }
            else
                out.write (b + at, 8 + length + (length & 1));
            at += 8 + length + (length & 1);
        }
        auto bytes = out.getMemoryBlock();
        auto* p = static_cast<juce::uint8*> (bytes.getData());
        const auto form = (juce::uint32) bytes.getSize() - 8;
        p[4] = (juce::uint8) (form >> 24);
        p[5] = (juce::uint8) (form >> 16);
        p[6] = (juce::uint8) (form >> 8);
        p[7] = (juce::uint8) form;
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    /** The renderer under `limits` (prlimit options such as --fsize=1000). */
    ToolResult renderLimited (const juce::String& limits, const juce::StringArray& args)
    {
        return runTool (heftwerk::buildpaths::renderExe, args, dir, "prlimit " + limits);
    }
};
} // namespace

TEST_F (OutputSafety, MistakesAreRefusedBeforeAnythingIsWritten)
{
    const auto here = dir.getFullPathName();
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        // The output name forgotten: the lone name is an existing recording.
        { { "--preset", "Factory/Tape Crunch", "song.wav" }, "song.wav is an audio file" },
        { { "--preset", "Factory/Tape Crunch", "song.wav" }, "heftwerk-render --preset 'Factory/Tape Crunch' song.wav song-heftwerk.wav" },
        // The output reaches the input by another name.
        { { "in.wav", "in.wav" }, "equals the input" },
        { { "in.wav", "./in.wav" }, "equals the input" },
        { { "in.wav", "sub/../in.wav" }, "equals the input" },
        { { "in.wav", here + "/in.wav" }, "equals the input" },
        { { "in.wav", "soft.wav" }, "equals the input" },
        { { "in.wav", "hard.wav" }, "equals the input" },
        { { "in.wav", "here/in.wav" }, "equals the input" },
        { { "soft.wav", "in.wav" }, "equals the input" },
        { { "-o", ".", "in.wav" }, "equals the input" },
        { { "-o", "here", "song.wav" }, "equals the input" },
        { { "-o", "a", "b/take.wav", "a/take.wav" }, "is the input" },
        // Two inputs, one output name.
        { { "-o", "out", "a/take.wav", "b/take.wav" }, "would both be written to" },
        { { "-o", "out", "a/take.wav", "here/a/take.wav" }, "would both be written to" },
        { { "-o", "out", "a", "b" }, "would both be written to" },
        // Existing outputs are replaced only when asked.
        { { "in.wav", "existing.wav" }, "existing.wav exists; nothing was written (--overwrite" },
        { { "-o", "a", "c/other.wav", "b/take.wav" }, "a/take.wav exists" },
        { { "in.wav", "dir.wav" }, "it is a folder" },
        { { "in.wav", "notes.txt/out.wav" }, "is not a folder" },
        // Depths the output cannot hold are found before the first file renders.
        { { "-o", "out", "a/take.wav", "int32.aiff" }, "32-bit is not possible in AIFF file output (int32.aiff)" },
        { { "--bits", "32f", "in.wav", "out.flac" }, "not possible in FLAC" },
        // A damaged file found only while reading, after others rendered.
        { { "-o", "out", "--jobs", "1", "a/take.wav", "c" }, "not a number or infinite" },
        { { "-o", "out", "--jobs", "2", "in.wav", "song.wav", "c" }, "not a number or infinite" },
        { { "--strict", "huge-header.flac", "out.wav" }, "refused (--strict)" },
    };
    for (auto& c : cases)
    {
        const auto before = snapshot (dir);
        const auto r = render (c.args);
        EXPECT_EQ (r.exitCode, 1) << c.args.joinIntoString (" ") << " -> " << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.args.joinIntoString (" ") << " -> " << r.output;
        EXPECT_EQ (changes (before, snapshot (dir)), "") << c.args.joinIntoString (" ");
    }
}

TEST_F (OutputSafety, WhatIsAskedForIsWrittenAndNothingElse)
{
    const auto before = snapshot (dir);
    // A header announcing 2^36 frames is read as far as the file goes.
    auto r = render ({ "-q", "huge-header.flac", "huge.wav" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("but the stream holds only 0.100 s (4800 frames)")) << r.output;
    EXPECT_EQ (readWav ("huge.wav").getNumSamples(), 4800);

    // --overwrite replaces an existing output; the input stays.
    r = render ({ "-q", "-y", "in.wav", "existing.wav" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (readWav ("existing.wav").getNumSamples(), 48000);

    // Takes of one name from two folders go to two folders; a new folder is made.
    r = render ({ "-q", "-o", "out/a", "a/take.wav" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    r = render ({ "-q", "-o", "out/b", "b/take.wav", "c/other.wav" });
    EXPECT_EQ (r.exitCode, 0) << r.output;

    // The demo goes to a new name, and never over an existing recording.
    r = render ({ "-q", "demo.wav" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_NE (render ({ "-q", "-y", "demo.wav" }).exitCode, 0);

    auto after = snapshot (dir);
    const auto expectedNew = juce::StringArray { "demo.wav", "huge.wav", "out", "out/a", "out/a/take.wav", "out/b", "out/b/take.wav", "out/b/other.wav" };
    for (auto& name : expectedNew)
        EXPECT_EQ (after.count (name), 1u) << name;
    for (auto& [name, bytes] : before)
    {
        if (name != "existing.wav")
        {
            EXPECT_TRUE (after.count (name) == 1 && after[name] == bytes) << name;
        }
    }
    EXPECT_EQ (after.size(), before.size() + (size_t) expectedNew.size());
}

TEST_F (OutputSafety, AWriteThatFailsAnywhereLeavesTheTargetAsItWas)
{
    // The full size of each output, then the same render with the file size
    // limit at its start, its middle and its very last byte: the final flush
    // and the header rewrite as the writer closes.
    struct Format
    {
        const char* target;
        juce::StringArray extra;
    };
    for (const auto& format : { Format { "keep.wav", {} }, Format { "keep.flac", {} }, Format { "keep.aiff", {} } })
    {
        ASSERT_EQ (render ({ "-q", "in.wav", juce::String ("full-") + format.target }).exitCode, 0);
        const auto fullSize = dir.getChildFile (juce::String ("full-") + format.target).getSize();
        ASSERT_GT (fullSize, 1000);
        ASSERT_EQ (render ({ "-q", "song.wav", format.target }).exitCode, 0);

        for (const auto limit : { (juce::int64) 10, fullSize / 2, fullSize - 1 })
        {
            const auto before = snapshot (dir);
            const auto r = renderLimited ("--fsize=" + juce::String (limit), { "-q", "-y", "in.wav", format.target });
            EXPECT_EQ (r.exitCode, 1) << format.target << " limit " << limit << ": " << r.output;
            EXPECT_TRUE (r.output.contains ("cannot write " + dir.getChildFile (format.target).getFullPathName() + ": File too large"))
                << format.target << " limit " << limit << ": " << r.output;
            EXPECT_EQ (changes (before, snapshot (dir)), "") << format.target << " limit " << limit;
        }
        // Without a limit the same command replaces it.
        const auto r = render ({ "-q", "-y", "in.wav", format.target });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (dir.getChildFile (format.target).hasIdenticalContentTo (dir.getChildFile (juce::String ("full-") + format.target)));
    }
}

TEST_F (OutputSafety, RunningOutOfMemoryIsAMessageNotACrash)
{
#if defined(HEFTWERK_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than this test allows";
#endif
    // A FLAC stream of one silent 65535-frame block repeated: a few hundred
    // kB that decode to over 500 million frames, more than the address
    // space the renderer is given here.
    const auto block = encodeFlac (std::vector<FLAC__int32> (2 * 65535, 0), 2, 65535);
    ASSERT_GT (block.getSize(), 0u);
    const auto start = firstFlacFrame (block);
    juce::MemoryOutputStream bomb;
    bomb.write (block.getData(), start);
    for (int i = 0; i < 8000; ++i)
        bomb.write (static_cast<const char*> (block.getData()) + start, block.getSize() - start);
    dir.getChildFile ("bomb.flac").replaceWithData (bomb.getData(), bomb.getDataSize());

    const auto before = snapshot (dir);
    const auto r = renderLimited ("--as=" + juce::String (1536ll << 20), { "-q", "-o", "out", "in.wav", "bomb.flac" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("not enough memory")) << r.output;
    EXPECT_EQ (changes (before, snapshot (dir)), "");
}
