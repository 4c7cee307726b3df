// Damaged and unreadable input files through the built renderer: what it
// says, how it exits, and what it writes.
//
// The same files seed the audio input fuzzer; write them into its corpus with
//   HEFTWERK_REGENERATE_FUZZ_CORPUS=1 build/tests/heftwerk-tools-tests --gtest_filter='DamagedInputs.*'
#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "common/AudioInput.h"

#include <FLAC/stream_encoder.h>

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int frames = 1000; // 0.021 s at 48 kHz: every seed file stays a few KB
constexpr double rate = 48000.0;

void put16le (juce::MemoryOutputStream& out, int v) { out.writeShort ((short) v); }
void put32le (juce::MemoryOutputStream& out, juce::int64 v) { out.writeInt ((int) (uint32_t) v); }

/** A quiet two-tone pattern, `bytesPerFrame` bytes for each of `count` frames. */
void putPattern (juce::MemoryOutputStream& out, int count, int bytesPerFrame)
{
    for (int i = 0; i < count * bytesPerFrame; ++i)
        out.writeByte ((char) (int) (40.0 * std::sin (0.05 * i) + 20.0 * std::sin (0.31 * i)));
}

/** A canonical WAV file; `claimedBytes` (when not negative) replaces the
    data chunk's length, `dataFrames` frames follow it. */
juce::MemoryBlock wav (int code, int channels, int bits, int dataFrames, juce::int64 claimedBytes = -1)
{
    const int bytesPerFrame = channels * bits / 8;
    const juce::int64 dataBytes = (juce::int64) dataFrames * bytesPerFrame;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    put32le (out, std::min<juce::int64> (36 + (claimedBytes >= 0 ? claimedBytes : dataBytes), 0xffffffff));
    out.write ("WAVEfmt ", 8);
    put32le (out, 16);
    put16le (out, code);
    put16le (out, channels);
    put32le (out, (juce::int64) rate);
    put32le (out, (juce::int64) rate * bytesPerFrame);
    put16le (out, bytesPerFrame);
    put16le (out, bits);
    out.write ("data", 4);
    put32le (out, claimedBytes >= 0 ? claimedBytes : dataBytes);
    putPattern (out, dataFrames, bytesPerFrame);
    return out.getMemoryBlock();
}

/** A stereo 16-bit WAVE_FORMAT_EXTENSIBLE file whose channel mask names
    `mask`'s speakers. */
juce::MemoryBlock extensibleWav (uint32_t mask)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    put32le (out, 4 + 48 + 8 + 4 * frames);
    out.write ("WAVEfmt ", 8);
    put32le (out, 40);
    put16le (out, 0xfffe);
    put16le (out, 2);
    put32le (out, (juce::int64) rate);
    put32le (out, (juce::int64) rate * 4);
    put16le (out, 4);
    put16le (out, 16);
    put16le (out, 22);   // extension size
    put16le (out, 16);   // valid bits
    put32le (out, mask); // speakers
    const unsigned char pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    out.write (pcm, sizeof (pcm));
    out.write ("data", 4);
    put32le (out, 4 * frames);
    putPattern (out, frames, 4);
    return out.getMemoryBlock();
}

/** extensibleWav (0x3) with a format chunk of 28019 channels before its own. */
juce::MemoryBlock twoFormatChunks()
{
    const auto stereo = extensibleWav (0x3);
    juce::MemoryOutputStream out;
    out.write (stereo.getData(), 12 + 48);
    out.write (static_cast<const char*> (stereo.getData()) + 12, stereo.getSize() - 12);
    auto block = out.getMemoryBlock();
    static_cast<unsigned char*> (block.getData())[22] = 0x73; // channels, little-endian
    static_cast<unsigned char*> (block.getData())[23] = 0x6d;
    return block;
}

/** A 32-bit float WAV of 0.25 throughout but for one sample of `value` (frame 996, right). */
juce::MemoryBlock floatWav (float value)
{
    auto block = wav (3, 2, 32, 0, 8 * frames);
    {
        juce::MemoryOutputStream out (block, true);
        for (int i = 0; i < 2 * frames; ++i)
            out.writeFloat (i == 2 * frames - 7 ? value : 0.25f);
    }
    return block;
}

/** An AIFF file at 48 kHz; `claimedFrames` and `claimedBytes` (when not
    negative) replace the COMM chunk's frame count and the SSND chunk's length. */
juce::MemoryBlock aiff (int channels, int bits, int dataFrames, juce::int64 claimedFrames = -1, juce::int64 claimedBytes = -1)
{
    const int bytesPerFrame = channels * bits / 8;
    const juce::int64 dataBytes = (juce::int64) dataFrames * bytesPerFrame;
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + 26 + 16 + dataBytes));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) (uint32_t) (claimedFrames >= 0 ? claimedFrames : dataFrames));
    out.writeShortBigEndian ((short) bits);
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 80-bit extended 48000
    out.write (rate48k, 10);
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (uint32_t) (claimedBytes >= 0 ? claimedBytes : 8 + dataBytes));
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    putPattern (out, dataFrames, bytesPerFrame);
    return out.getMemoryBlock();
}

/** A FLAC file from libFLAC's encoder, in blocks of 256 frames (so that a
    cut or a damaged frame leaves the others), with its MD5 sum. */
juce::MemoryBlock flacBytes (int channels)
{
    std::vector<FLAC__int32> interleaved ((size_t) (channels * frames));
    juce::Random noise (5);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = (FLAC__int32) (9000.0 * std::sin (0.07 * i * (ch + 1)) + noise.nextInt (200) - 100);
    juce::TemporaryFile temp (".flac");
    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, (unsigned) channels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, (unsigned) rate);
    FLAC__stream_encoder_set_blocksize (encoder, 256);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, frames);
    const bool ok = FLAC__stream_encoder_init_file (encoder, temp.getFile().getFullPathName().toRawUTF8(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK
        && FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), frames)
        && FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    juce::MemoryBlock bytes;
    if (ok)
        temp.getFile().loadFileAsData (bytes);
    return bytes;
}

/** `block` with a chunk appended whose header claims `claimedBytes` and
    which holds `heldBytes` of them (of `content`, else 'x'). */
juce::MemoryBlock withChunk (juce::MemoryBlock block, const char* type, juce::int64 claimedBytes, int heldBytes, const char* content = nullptr)
{
    {
        juce::MemoryOutputStream out (block, true); // (sets the block's size when it goes)
        out.write (type, 4);
        put32le (out, claimedBytes);
        for (int i = 0; i < heldBytes; ++i)
            out.writeByte (content != nullptr ? content[i] : 'x');
    }
    return block;
}

/** `block` with 32-bit little-endian values written at the given offsets. */
juce::MemoryBlock withBytes (juce::MemoryBlock block, std::initializer_list<std::pair<size_t, uint32_t>> values)
{
    for (const auto& [at, value] : values)
        for (size_t i = 0; i < 4; ++i)
            static_cast<unsigned char*> (block.getData())[at + i] = (unsigned char) (value >> (8 * i));
    return block;
}

/** `aiff` with `count` MARK chunks after its audio, each counting 65535
    markers: in its `length` of 2 bytes, or just after a chunk of 0 bytes. */
juce::MemoryBlock markerChunks (juce::MemoryBlock aiff, int count, int length = 2)
{
    {
        juce::MemoryOutputStream out (aiff, true);
        for (int i = 0; i < count; ++i)
        {
            out.write ("MARK", 4);
            out.writeIntBigEndian (length);
            out.writeShortBigEndian ((short) 0xffff);
        }
    }
    // The FORM chunk's length covers them.
    const auto formLength = (uint32_t) aiff.getSize() - 8;
    for (size_t i = 0; i < 4; ++i)
        static_cast<unsigned char*> (aiff.getData())[4 + i] = (unsigned char) (formLength >> (8 * (3 - i)));
    return aiff;
}

/** `aiff` with a 'cate' chunk between COMM and SSND holding one tag and the
    first letter of another, 2 bytes short of a tag: the framework's AIFF
    reader read past its buffer here (the audio input fuzzer's find). */
juce::MemoryBlock withCategories (const juce::MemoryBlock& aiff)
{
    constexpr size_t afterComm = 12 + 26;
    juce::MemoryOutputStream out;
    out.write (aiff.getData(), afterComm);
    out.write ("cate", 4);
    out.writeIntBigEndian (4 + 51);
    out.writeIntBigEndian (0);
    char tags[51] = "Drums";
    tags[50] = 'X';
    out.write (tags, sizeof (tags));
    out.writeByte (0); // pad byte
    out.write (static_cast<const char*> (aiff.getData()) + afterComm, aiff.getSize() - afterComm);
    auto block = out.getMemoryBlock();
    const auto formLength = (uint32_t) block.getSize() - 8;
    for (size_t i = 0; i < 4; ++i)
        static_cast<unsigned char*> (block.getData())[4 + i] = (unsigned char) (formLength >> (8 * (3 - i)));
    return block;
}

juce::MemoryBlock cut (const juce::MemoryBlock& b, size_t size) { return juce::MemoryBlock (b.getData(), std::min (size, b.getSize())); }

juce::MemoryBlock flipped (juce::MemoryBlock b, size_t at)
{
    static_cast<unsigned char*> (b.getData())[at] ^= 0x5a;
    return b;
}

bool regenerating() { return juce::SystemStats::getEnvironmentVariable ("HEFTWERK_REGENERATE_FUZZ_CORPUS", {}).isNotEmpty(); }

/** The renderer's outcome for one file, without and with --strict. */
struct Expected
{
    int exitCode;
    const char* message; // a part of what it prints ("" for nothing in particular)
    int framesWritten;   // -1: no output file; -2: some, fewer than announced; -3: some, at most as many
    int strictExitCode;  // the same with --strict
    const char* strictMessage;
};

struct DamagedFile
{
    const char* name;
    juce::MemoryBlock bytes;
    Expected expected;
};

std::vector<DamagedFile> damagedFiles()
{
    const auto goodFlac = flacBytes (2);
    // fLaC, the stream information block's header, then 18 bytes before its MD5 sum.
    constexpr size_t md5At = 4 + 4 + 18;
    return {
        // Intact files: the rows below differ from these only by their damage.
        { "intact.wav", wav (1, 2, 16, frames), { 0, "", frames, 0, "" } },
        { "intact.aiff", aiff (2, 16, frames), { 0, "", frames, 0, "" } },
        { "intact.flac", goodFlac, { 0, "", frames, 0, "" } },
        // Cut off after 100 frames, the header still announcing 1000.
        { "truncated.wav", cut (wav (1, 2, 16, frames), 44 + 400), { 0, "warning: ", 100, 1, "refused (--strict)" } },
        { "truncated.aiff", cut (aiff (2, 16, frames), 54 + 400), { 0, "warning: ", 100, 1, "refused (--strict)" } },
        // A data chunk claiming almost 4 GB in a 4 KB file.
        { "oversized-data.wav", wav (1, 2, 16, frames, 0xfffffff0), { 0, "announces 22369.621 s (1073741820 frames) of audio, but the file holds only 0.021 s (1000 frames)", frames, 1, "refused (--strict)" } },
        { "oversized-ssnd.aiff", aiff (2, 16, frames, 0x7fffffff, 0xfffffff0), { 0, "(1073741820 frames) of audio, but the file holds only 0.021 s (1000 frames)", frames, 1, "refused (--strict)" } },
        // A chunk other than the audio data running past the end of the file:
        // after the data (a file cut off in its trailing metadata) and before it.
        { "cut-list.wav", withChunk (wav (1, 2, 16, frames), "LIST", 1000, 10), { 0, "its WAV 'LIST' chunk claims 1000 bytes, more than the file holds", frames, 1, "refused (--strict)" } },
        { "overlong-bext.wav", withChunk (cut (wav (1, 2, 16, 0, 0), 36), "bext", 0xffffff00, 600), { 1, "'bext' chunk claims 4294967040 bytes, more than the file holds, and no audio comes before it", -1, 1, "no audio comes before it" } },
        // A last chunk of odd length without its pad byte: harmless.
        { "list-without-pad-byte.wav", withChunk (wav (1, 2, 16, frames), "LIST", 13, 13, "INFOINAM\1\0\0\0a"), { 0, "", frames, 0, "" } },
        // A rate of 2^32 - 1, 2^31 bytes a second and 65535 bits a sample:
        // the framework's reader would work out the frame size as -2^31 / -1.
        { "rate-minus-one.wav", withBytes (wav (1, 2, 16, frames), { { 24, 0xffffffff }, { 28, 0x80000000 }, { 32, 0xffff0004 } }), { 1, "sample rate of 2^31 Hz or more", -1, 1, "2^31 Hz" } },
        // An AIFF file announcing audio without an SSND chunk.
        { "no-ssnd.aiff", cut (aiff (2, 16, frames), 38), { 1, "but the file has no SSND (audio data) chunk", -1, 1, "no SSND" } },
        // Marker chunks counting 65535 markers in 2 bytes each, after the
        // audio (the framework's reader spent seconds making metadata of them).
        { "counted-markers.aiff", markerChunks (aiff (2, 16, frames), 40), { 0, "its AIFF 'MARK' chunk counts 65535 entries, more than its 2 bytes hold", frames, 1, "refused (--strict)" } },
        // The same with empty MARK chunks followed by what the reader takes as their count.
        { "empty-marker-chunks.aiff", markerChunks (aiff (2, 16, frames), 40, 0), { 0, "its AIFF 'MARK' chunk counts 65535 entries, more than its 0 bytes hold", frames, 1, "refused (--strict)" } },
        // Loop categories ('cate') are not read: the reader's parser of them ran past its buffer.
        { "categories.aiff", withCategories (aiff (2, 16, frames)), { 0, "", frames, 0, "" } },
        // A stereo file whose channel mask names one speaker: read as plain
        // stereo (the reader's own layout for it left its channel type's range).
        { "one-speaker-mask.wav", extensibleWav (0x4), { 0, "", frames, 0, "" } },
        { "stereo-mask.wav", extensibleWav (0x3), { 0, "", frames, 0, "" } },
        // A first format chunk of 28019 channels with a mask of two speakers, then a
        // stereo one: refused before the reader lays out the first.
        { "two-format-chunks.wav", twoFormatChunks(), { 1, "has 28019 channels", -1, 1, "has 28019 channels" } },
        // The header announces audio and nothing follows it.
        { "header-only.wav", wav (1, 2, 16, 0, 4 * frames), { 1, "of audio, but the file holds none", -1, 1, "holds none" } },
        { "no-channels.wav", wav (1, 0, 16, frames, 4 * frames), { 1, "has 0 channels", -1, 1, "has 0 channels" } },
        // Sample formats the readers cannot honour: named as the input's.
        { "seven-bit-stereo.wav", wav (1, 2, 7, frames), { 1, "header announces 7-bit samples", -1, 1, "7-bit" } },
        { "seven-bit-mono.wav", wav (1, 1, 7, frames, frames), { 1, "header announces 7-bit samples", -1, 1, "7-bit" } },
        { "twelve-bit.aiff", aiff (1, 12, frames), { 1, "header announces 12-bit samples", -1, 1, "12-bit" } },
        { "mu-law.wav", wav (7, 1, 8, frames), { 1, "WAV sample format 7 (hex)", -1, 1, "sample format 7" } },
        { "not-a-number.wav", floatWav (std::nanf ("")), { 1, "not a number or infinite at 0.021 s (996 frames)", -1, 1, "not a number" } },
        // FLAC: a stream cut short, one with a wrong MD5 sum, one with a damaged frame.
        { "cut-short.flac", cut (goodFlac, goodFlac.getSize() / 2), { 0, "(it ends early)", -2, 1, "refused (--strict)" } },
        { "bad-checksum.flac", flipped (goodFlac, md5At), { 0, "does not match the MD5 checksum", frames, 1, "refused (--strict)" } },
        { "damaged-frame.flac", flipped (goodFlac, goodFlac.getSize() * 3 / 4), { 0, "the FLAC stream is damaged at", -3, 1, "refused (--strict)" } },
    };
}

int framesIn (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader == nullptr ? -1 : (int) reader->lengthInSamples;
}

struct DamagedInputs : ToolFixture
{
};
} // namespace

TEST_F (DamagedInputs, EachIsCutToItsRealAudioWithAWarningOrRefused)
{
    const auto files = damagedFiles();
    if (regenerating())
    {
        const auto corpus = juce::File (heftwerk::buildpaths::sourceDir).getChildFile ("tests/fuzz/corpus/audio-input");
        ASSERT_TRUE (corpus.createDirectory());
        for (const auto& f : files)
            ASSERT_TRUE (corpus.getChildFile (f.name).replaceWithData (f.bytes.getData(), f.bytes.getSize()));
    }

    for (const auto& f : files)
    {
        ASSERT_GT (f.bytes.getSize(), 8u) << f.name;
        ASSERT_TRUE (dir.getChildFile (f.name).replaceWithData (f.bytes.getData(), f.bytes.getSize()));
        for (const bool strict : { false, true })
        {
            SCOPED_TRACE (juce::String (f.name) + (strict ? " --strict" : ""));
            const auto out = dir.getChildFile ("out.wav");
            out.deleteFile();
            juce::StringArray args { "-q", f.name, "out.wav" };
            if (strict)
                args.insert (0, "--strict");
            const auto started = std::chrono::steady_clock::now();
            const auto r = render (args);
            EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (20)) << "reading the real audio only is quick";

            const auto exitCode = strict ? f.expected.strictExitCode : f.expected.exitCode;
            const juce::String message = strict ? f.expected.strictMessage : f.expected.message;
            EXPECT_EQ (r.exitCode, exitCode) << r.output;
            EXPECT_TRUE (r.output.contains (message)) << r.output;
            if (r.exitCode != 0 || message.isNotEmpty())
            {
                EXPECT_TRUE (r.output.contains (f.name)) << "the message names the file: " << r.output;
            }
            EXPECT_FALSE (r.output.contains ("output")) << r.output;
            // A warning exactly when something was cut or found damaged.
            EXPECT_EQ (r.output.contains ("warning: "), exitCode == 0 && message.isNotEmpty()) << r.output;

            if (exitCode != 0)
            {
                EXPECT_FALSE (out.exists()) << "nothing is written";
                continue;
            }
            const int written = framesIn (out);
            if (f.expected.framesWritten == -2 || f.expected.framesWritten == -3)
            {
                EXPECT_GT (written, 0);
                EXPECT_LE (written, f.expected.framesWritten == -2 ? frames - 1 : frames);
            }
            else
            {
                EXPECT_EQ (written, f.expected.framesWritten);
            }
        }
    }
}

TEST_F (DamagedInputs, AFolderIsNamedAsSuch)
{
    dir.getChildFile ("folder.wav").createDirectory();
    const auto r = render ({ "folder.wav", "out.wav" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("folder.wav: it is a folder")) << r.output;
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
}

TEST_F (DamagedInputs, AnUnreadableFileIsNamedAsSuch)
{
    // root reads a file whatever its mode: mode 000 cannot lock root out.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads a file of mode 000: this case needs an ordinary user";
    const auto intact = wav (1, 2, 16, frames);
    const auto locked = dir.getChildFile ("locked.wav");
    ASSERT_TRUE (locked.replaceWithData (intact.getData(), intact.getSize()));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
    const auto r = render ({ "locked.wav", "out.wav" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("locked.wav: Permission denied")) << r.output;
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
}

// The reading code itself, as the fuzzer calls it: a refused file leaves no
// audio behind, and --strict refuses exactly the files that got a warning.
TEST (AudioInput, StrictRefusesExactlyWhatTheWarningsReport)
{
    for (const auto& f : damagedFiles())
    {
        SCOPED_TRACE (f.name);
        const auto read = [&] (bool strict, heftwerk::tools::AudioInput& result) {
            heftwerk::tools::ReadOptions options;
            options.strict = strict;
            return heftwerk::tools::readAudio (std::make_unique<juce::MemoryInputStream> (f.bytes, false), f.name, options, result);
        };
        heftwerk::tools::AudioInput lenient, strict;
        const auto lenientError = read (false, lenient);
        const auto strictError = read (true, strict);
        if (lenientError.isNotEmpty())
        {
            EXPECT_EQ (lenient.audio.getNumSamples(), 0);
            EXPECT_EQ (strictError, lenientError);
            continue;
        }
        EXPECT_EQ (strictError.isEmpty(), lenient.warnings.isEmpty()) << strictError;
        EXPECT_EQ (strict.audio.getNumSamples(), strictError.isEmpty() ? lenient.audio.getNumSamples() : 0);
        if (lenient.warnings.isEmpty())
        {
            EXPECT_EQ (lenient.audio.getNumSamples(), lenient.announcedFrames);
        }
    }
}

// The fuzzer's corpus, findings included (slow-marker-metadata.aiff took the
// framework's AIFF reader 5 to 9 s in the fuzz build): every file is read or
// refused at once, and a refused file leaves no audio behind.
TEST (AudioInput, EveryFuzzCorpusFileIsReadOrRefusedQuickly)
{
    const auto corpus = juce::File (heftwerk::buildpaths::sourceDir).getChildFile ("tests/fuzz/corpus/audio-input");
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (files.size(), 20);
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        heftwerk::tools::AudioInput input;
        const auto started = std::chrono::steady_clock::now();
        const auto error = heftwerk::tools::readAudioFile (file, {}, input);
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (500));
        if (error.isNotEmpty())
        {
            EXPECT_EQ (input.audio.getNumSamples(), 0) << error;
            EXPECT_TRUE (error.contains (file.getFileName())) << error;
        }
        else
        {
            EXPECT_GT (input.audio.getNumSamples(), 0);
        }
    }
}

// FLAC is decoded with libFLAC directly: an intact stream gives the same
// samples as the framework's FLAC reader, at 16 and 24 bits, mono and stereo.
TEST (AudioInput, IntactFlacReadsAsTheFrameworkReadsIt)
{
    for (const int bits : { 16, 24 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (bits) + " bits, " + juce::String (channels) + " channels");
            juce::AudioBuffer<float> source (channels, 5000);
            juce::Random noise (11);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < source.getNumSamples(); ++i)
                    source.setSample (ch, i, 0.9f * (2.0f * noise.nextFloat() - 1.0f));
            juce::MemoryBlock bytes;
            {
                auto* out = new juce::MemoryOutputStream (bytes, false);
                std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (out, rate, (unsigned) channels, bits, {}, 0));
                ASSERT_NE (writer, nullptr);
                writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
            }

            heftwerk::tools::AudioInput input;
            ASSERT_EQ (heftwerk::tools::readAudio (std::make_unique<juce::MemoryInputStream> (bytes, false), "intact.flac", {}, input), "");
            EXPECT_TRUE (input.warnings.isEmpty()) << input.warnings.joinIntoString ("; ");
            EXPECT_EQ (input.bitsPerSample, bits);

            std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> expected ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&expected, 0, expected.getNumSamples(), 0, true, true);
            ASSERT_EQ (input.audio.getNumChannels(), expected.getNumChannels());
            ASSERT_EQ (input.audio.getNumSamples(), expected.getNumSamples());
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    ASSERT_EQ (input.audio.getSample (ch, i), expected.getSample (ch, i)) << ch << " @" << i;
        }
}
