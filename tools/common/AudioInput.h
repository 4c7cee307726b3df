#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>

namespace heftwerk::tools
{
/** How an input file is read. */
struct ReadOptions
{
    /** Refuse a file whose header and contents disagree (a data length past
        the end of the file, a FLAC stream that ends early or fails its
        checksum) instead of reading what it really holds with a warning. */
    bool strict = false;
    /** The longest input read, in frames; a longer one is refused. */
    juce::int64 maxFrames = std::numeric_limits<int>::max();
    /** Read the header only: format, channels, depth, rate and, for WAV and
        AIFF, the length the file really holds (with its warnings); no
        samples. What a batch checks of every input before it renders one. */
    bool headerOnly = false;
};

/** The audio of one input file, exactly as much as the file holds. */
struct AudioInput
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::String formatName;          // "WAV", "AIFF" or "FLAC"
    juce::int64 announcedFrames = -1; // the header's length; -1 when it gives none
    int bytesPerFrame = 0;            // WAV and AIFF: the size of one frame in the file
    /** Damage found and cut away, one sentence each naming the file. */
    juce::StringArray warnings;
};

/** Reads a WAV, AIFF or FLAC file (told apart by their contents). The
    readers trust the header's length and hand out silence past the real end
    of the data; here only the frames the file really holds are kept, and a
    header that announces more (or a FLAC stream that ends early, is damaged
    or fails its MD5 checksum) adds a warning, or with `strict` refuses the
    file. Returns an empty string on success, else the message to show;
    `name` is how messages name the input. */
juce::String readAudio (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const ReadOptions& options, AudioInput& result);

/** The same for a file on disk: a folder, a missing or unreadable file get
    their own messages. */
juce::String readAudioFile (const juce::File& file, const ReadOptions& options, AudioInput& result);

/** What the processor needs of an input beyond being readable: every sample
    finite. Returns the message to show, or an empty string. */
juce::String checkRenderable (const AudioInput& input, const juce::String& name);

/** "0.500 s": a length in frames at a rate, for messages. */
juce::String durationText (juce::int64 frames, double sampleRate);
} // namespace heftwerk::tools
