#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace heftwerk::tools
{
/** Where a path leads, whatever name reaches it: the device and file number
    of the deepest part of it that exists (links followed), and the names
    below that part, for a file that does not exist yet. Two paths with equal
    identities name the same file (hard links, symbolic links, "..", a
    relative and an absolute name). */
struct FileIdentity
{
    juce::uint64 device = 0, node = 0;
    juce::String rest; // the names below the existing part, '/'-separated
    bool valid = false;

    bool operator== (const FileIdentity& other) const
    {
        return valid && other.valid && device == other.device && node == other.node && rest == other.rest;
    }
    bool operator!= (const FileIdentity& other) const { return ! operator== (other); }
};

FileIdentity fileIdentity (const juce::File& file);

/** The output format for a file name, told by its extension (.wav, .aif,
    .aiff, .flac); none for another one. */
std::unique_ptr<juce::AudioFormat> outputFormatFor (const juce::File& file);

/** Whether the output format of `target` holds samples of this depth; an
    empty string when it does, else the message to show. */
juce::String checkOutputDepth (const juce::File& target, int bits, bool floatingPoint);

/** Whether `target`'s folder exists or can be made, and can be written to;
    nothing is made. An empty string when so, else the message to show. */
juce::String checkOutputFolder (const juce::File& target);

/** One output file on its way: the audio goes into a hidden temporary file
    next to the target, and only `commit` puts it in the target's place.
    Every write is checked, the last flush and the header rewritten when the
    writer closes included; a temporary file that was not committed is
    removed when this goes. */
class PendingOutput
{
public:
    explicit PendingOutput (const juce::File& target);
    ~PendingOutput();

    /** Writes the whole buffer to the temporary file. Returns an empty string
        on success, else a message naming the target and the system's reason. */
    juce::String write (const juce::AudioBuffer<float>& audio, double sampleRate, int bits, bool floatingPoint);

    /** Moves the written file into the target's place. Without `replace` an
        existing target is never replaced (one that appeared since the checks
        is refused). Returns an empty string on success, else the message. */
    juce::String commit (bool replace);

    const juce::File& getTarget() const { return target; }

    /** The folders `write` made for the target (outermost first), so that a
        run that fails can take them away again. */
    const juce::Array<juce::File>& getCreatedFolders() const { return createdFolders; }

private:
    juce::File target, temporary;
    juce::Array<juce::File> createdFolders;
    bool written = false, committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingOutput)
};
} // namespace heftwerk::tools
