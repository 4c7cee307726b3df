/*
 * Puts rendered audio on disk so that a target is either complete or untouched. Callers can first
 * compare paths with fileIdentity and test depth and folder. PendingOutput::write then repeats the
 * depth test, creates missing folders and sends the samples through a format writer and
 * CheckedFileStream into a temporary file, and commit moves that file onto the target. The stream
 * reports through two variables owned by write, the first error and the highest byte reached,
 * because the writer destroys the stream before the outcome is known. commit needs a successful
 * write before it, and the destructor deletes whatever was not committed.
 */
#include "common/AudioOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace heftwerk::tools
{
namespace
{
    /** A file output stream that checks every write it passes on. The
        framework's file stream drops the result of its buffer's last flush
        and of a write cut short (a full disk, a file size limit), so this one
        keeps its own buffer and hands the file stream only whole writes,
        which it passes straight to the system (its own buffer is off). The
        first failure is kept in `error`, which outlives the stream: the
        audio writers flush and rewrite their headers as they close. */
    class CheckedFileStream final : public juce::OutputStream
    {
    public:
        // A file that cannot be opened is noted in firstError at once, so the caller can tell
        // before it builds a writer. Positions count from 0, which fits a file that did not exist
        // before.
        CheckedFileStream (const juce::File& file, juce::String& firstError, juce::int64& end)
            : stream (file, 0), error (firstError), highWater (end)
        {
            if (stream.failedToOpen())
                note (stream.getStatus().getErrorMessage());
        }

        ~CheckedFileStream() override { flush(); }

        // Moves the stream's own buffer to the file first, then asks the file stream to sync.
        // After an earlier error flushBuffer returns false and nothing more is written.
        void flush() override
        {
            if (! flushBuffer())
                return;
            stream.flush(); // to the disk: the last place a full disk shows
            if (stream.getStatus().failed())
                note (stream.getStatus().getErrorMessage());
        }

        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // Buffered bytes belong at the old position, so they must leave before the move;
            // otherwise they would land at the new one.
            if (! flushBuffer())
                return false;
            if (! stream.setPosition (newPosition))
            {
                note ("cannot move to byte " + juce::String (newPosition));
                return false;
            }
            position = newPosition;
            return true;
        }

        // Once an error is noted every further write fails, so a later success cannot hide a gap
        // in the data. position counts buffered bytes too, not just those already handed to the
        // system.
        bool write (const void* data, size_t numBytes) override
        {
            if (error.isNotEmpty())
                return false;
            if (numBytes == 0)
                return true;
            // A block as large as the buffer skips it, after the older bytes have gone out to keep
            // the order.
            if (numBytes >= buffer.size())
            {
                if (! flushBuffer() || ! writeThrough (static_cast<const char*> (data), numBytes))
                    return false;
            }
            else
            {
                // With 65000 bytes waiting, 1000 more would pass 65536, so the 65000 go out first
                // and the new ones start at offset 0.
                if (used + numBytes > buffer.size() && ! flushBuffer())
                    return false;
                std::memcpy (buffer.data() + used, data, numBytes);
                used += numBytes;
            }
            position += (juce::int64) numBytes;
            // Going back to rewrite a header lowers position but not highWater: after 1000 bytes,
            // a move to 0 and 44 more, position is 44 and highWater still 1000.
            highWater = std::max (highWater, position);
            return true;
        }

    private:
        // Keeps the first reason only, since later failures are mostly consequences of it. An
        // empty reason gets a general text, because an empty error means success everywhere here.
        void note (const juce::String& reason)
        {
            if (error.isEmpty())
                error = reason.isNotEmpty() ? reason : juce::String ("the write failed");
        }

        bool flushBuffer()
        {
            if (error.isNotEmpty())
                return false;
            // used is cleared before the write, so bytes that failed are not sent a second time by
            // the flush in the destructor.
            const auto n = used;
            used = 0;
            return n == 0 || writeThrough (buffer.data(), n);
        }

        bool writeThrough (const char* data, size_t numBytes)
        {
            // A write the system cuts short is carried on; the next one then
            // fails with the reason (ENOSPC, EFBIG).
            while (numBytes > 0)
            {
                const auto before = stream.getPosition();
                if (stream.write (data, numBytes))
                    return true;
                // The position tells how much of a short write arrived: if 60 of 100 bytes did,
                // the loop goes on with the remaining 40. No progress ends it, and a count of
                // numBytes or more is refused so that the unsigned subtraction below cannot wrap.
                const auto wrote = stream.getPosition() - before;
                if (wrote <= 0 || (size_t) wrote >= numBytes)
                {
                    note (stream.getStatus().failed() ? stream.getStatus().getErrorMessage() : juce::String ("the system wrote nothing"));
                    return false;
                }
                data += wrote;
                numBytes -= (size_t) wrote;
            }
            return true;
        }

        juce::FileOutputStream stream;
        juce::String& error;
        juce::int64& highWater;
        std::vector<char> buffer = std::vector<char> (1 << 16);
        size_t used = 0;
        juce::int64 position = 0;
    };

    bool isWavFormat (const juce::AudioFormat& format) { return dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr; }

    /** The deepest part of a path that exists. */
    juce::File deepestExisting (juce::File file, juce::StringArray& below)
    {
        // The root is its own parent, which ends the walk when nothing exists. For /a/b/c.wav with
        // only /a present, below becomes b, c.wav and /a is returned.
        while (! file.exists() && file.getParentDirectory() != file)
        {
            below.insert (0, file.getFileName());
            file = file.getParentDirectory();
        }
        return file;
    }
} // namespace

// The existing part is identified by the system and the rest by name, so a file not yet made can
// be compared as well. If stat fails, valid stays false and the identity equals nothing, not even
// itself.
FileIdentity fileIdentity (const juce::File& file)
{
    FileIdentity id;
    juce::StringArray below;
    const auto existing = deepestExisting (file, below);
    id.rest = below.joinIntoString ("/");
#if JUCE_WINDOWS || JUCE_MAC
    id.rest = id.rest.toLowerCase(); // names that differ in case only are one file there
#endif
#if JUCE_WINDOWS
    id.device = 0;
    id.node = (juce::uint64) existing.getFullPathName().toLowerCase().hashCode64();
    // The path itself goes into rest along with the hash, so two paths whose hashes collide still
    // differ.
    id.rest = existing.getFullPathName().toLowerCase() + "|" + id.rest;
    id.valid = true;
#else
    struct stat info
    {
    };
    if (::stat (existing.getFullPathName().toRawUTF8(), &info) != 0)
        return id;
    id.device = (juce::uint64) info.st_dev;
    id.node = (juce::uint64) info.st_ino;
    id.valid = true;
#endif
    return id;
}

// Goes by the name alone and ignores case, so .WAV works too. The null result for other extensions
// must be tested before use.
std::unique_ptr<juce::AudioFormat> outputFormatFor (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (ext == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return {};
}

// The format object is made just to be asked for its depths. 24-bit integer passes for .wav,
// 32-bit integer is refused there, and float is refused for .aiff and .flac at any depth.
juce::String checkOutputDepth (const juce::File& target, int bits, bool floatingPoint)
{
    auto format = outputFormatFor (target);
    if (format == nullptr)
        return "unsupported output format: " + target.getFileName() + " (use .wav, .aiff or .flac)";
    const bool isWav = isWavFormat (*format);
    // WAV holds 32 bits as float only, AIFF and FLAC no float at all.
    if (! format->getPossibleBitDepths().contains (bits) || (floatingPoint && ! isWav) || (bits == 32 && ! floatingPoint && isWav))
        return juce::String (bits) + (floatingPoint ? "-bit float" : "-bit") + " is not possible in " + format->getFormatName()
            + " output (" + target.getFileName() + "); choose a depth with --bits 16 or 24"
            + (isWav ? juce::String() : juce::String (", or a .wav output"));
    return {};
}

juce::String checkOutputFolder (const juce::File& target)
{
    juce::StringArray below;
    // Starts at the parent, so the target itself need not exist. For /a/b/c.wav with only /a
    // present, /a is the one tested, as b would be made inside it.
    const auto existing = deepestExisting (target.getParentDirectory(), below);
    if (! existing.isDirectory())
        return "cannot write " + target.getFullPathName() + ": " + existing.getFullPathName() + " is not a folder";
    if (! existing.hasWriteAccess())
        return "cannot write " + target.getFullPathName() + ": " + existing.getFullPathName() + " is not writable";
    return {};
}

PendingOutput::PendingOutput (const juce::File& t) : target (t) {}

PendingOutput::~PendingOutput()
{
    // temporary stays an empty File until write has chosen a name, so an object that never got
    // that far deletes nothing.
    if (! committed && temporary != juce::File())
        temporary.deleteFile();
}

juce::String PendingOutput::write (const juce::AudioBuffer<float>& audio, double sampleRate, int bits, bool floatingPoint)
{
    jassert (! written);
    if (auto error = checkOutputDepth (target, bits, floatingPoint); error.isNotEmpty())
        return error;
    auto format = outputFormatFor (target);

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        // The missing folders are collected before createDirectory, since afterwards they all
        // exist and could not be told from older ones. Inserting at the front puts the outermost
        // first.
        juce::Array<juce::File> missing;
        for (auto f = folder; ! f.exists() && f.getParentDirectory() != f; f = f.getParentDirectory())
            missing.insert (0, f);
        if (const auto made = folder.createDirectory(); made.failed())
            return "cannot create " + folder.getFullPathName() + ": " + made.getErrorMessage();
        createdFolders = missing;
    }

    // A hidden name of its own next to the target, so the final move stays on
    // one file system.
    temporary = juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile).getFile();
    // Both must be declared outside the inner block: the stream holds references to them and still
    // writes to them while it is being destroyed.
    juce::String error;
    juce::int64 end = 0;
    {
        auto* stream = new CheckedFileStream (temporary, error, end);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        // A writer that is created owns the stream and deletes it. If creation fails, ownership
        // stays here, hence the delete below, which also closes the file before it is removed.
        if (error.isEmpty())
            writer.reset (format->createWriterFor (stream, sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            temporary.deleteFile();
            return "cannot write " + target.getFullPathName() + ": "
                + (error.isNotEmpty() ? error : "the " + format->getFormatName() + " writer refused the format");
        }
        const bool ok = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        writer.reset(); // the last flush and the header rewrite happen here
        // The stream's own error names the system's reason, so the general text is used only when
        // there is none.
        if (! ok && error.isEmpty())
            error = "the " + format->getFormatName() + " writer failed";
    }
    // Compares the size on disk with the highest byte written, not the last position, which may
    // lie in the header after its rewrite.
    if (error.isEmpty() && temporary.getSize() != end)
        error = "the file holds " + juce::String (temporary.getSize()) + " bytes of the " + juce::String (end) + " written";
    if (error.isNotEmpty())
    {
        temporary.deleteFile();
        return "cannot write " + target.getFullPathName() + ": " + error;
    }
    written = true;
    return {};
}

// A failed commit leaves committed false, so the temporary file stays available for another try
// and the destructor still removes it.
juce::String PendingOutput::commit (bool replace)
{
    if (! written || committed)
        return "nothing to put in place for " + target.getFullPathName();
    if (target.isDirectory())
        return "cannot write " + target.getFullPathName() + ": it is a folder";
    if (replace)
    {
        // rename(2): the target is replaced whole or not at all.
        if (! temporary.replaceFileIn (target))
            return "cannot replace " + target.getFullPathName();
        committed = true;
        return {};
    }
#if JUCE_LINUX
    // RENAME_NOREPLACE makes the existence test and the move one step, so a file created at the
    // last moment is kept.
    if (::renameat2 (AT_FDCWD, temporary.getFullPathName().toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) == 0)
    {
        committed = true;
        return {};
    }
    if (errno == EEXIST)
        return target.getFullPathName() + " appeared while rendering; it is left as it is (--overwrite replaces it)";
    // EINVAL and ENOSYS mean that the file system or kernel lacks this rename, and the plain move
    // below takes over. Any other error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno));
#endif
    // (A file system without an exclusive rename.)
    if (target.exists())
        return target.getFullPathName() + " appeared while rendering; it is left as it is (--overwrite replaces it)";
    if (! temporary.moveFileTo (target))
        return "cannot write " + target.getFullPathName();
    committed = true;
    return {};
}
} // namespace heftwerk::tools
