#include "common/AudioInput.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace heftwerk::tools
{
namespace
{
    constexpr unsigned int maxChannels = 2;
    const char* const readableDepths = "8, 16, 24 or 32-bit integer, or 32-bit float";

    juce::String channelsMessage (const juce::String& name, juce::int64 channels)
    {
        return name + " has " + juce::String (channels) + " channels; only mono and stereo files are supported";
    }

    juce::String depthMessage (const juce::String& name, const juce::String& format, juce::int64 bits)
    {
        return "cannot read " + name + ": its " + format + " header announces " + juce::String (bits)
            + "-bit samples, which cannot be read (" + readableDepths + ")";
    }

    /** Passes everything up to `limit` through to the file's stream and
        notes when a read comes back short or a seek goes before the start:
        the framework's WAV and AIFF readers fill such a gap with silence, as
        if the file held it. */
    class WatchedStream final : public juce::InputStream
    {
    public:
        WatchedStream (std::unique_ptr<juce::InputStream> s, juce::int64 end, std::vector<std::pair<juce::int64, const char*>> patches)
            : source (std::move (s)), limit (end), replaced (std::move (patches)) {}

        juce::int64 getTotalLength() override
        {
            const auto total = source->getTotalLength();
            return total < 0 ? limit : std::min (total, limit);
        }
        bool isExhausted() override { return source->isExhausted() || source->getPosition() >= limit; }
        juce::int64 getPosition() override { return source->getPosition(); }

        int read (void* dest, int bytes) override
        {
            if (bytes <= 0)
                return 0;
            const auto from = source->getPosition();
            const auto wanted = (int) std::clamp<juce::int64> (limit - from, 0, bytes);
            const int got = wanted > 0 ? source->read (dest, wanted) : 0;
            // Four bytes the readers see replaced (a chunk name, a channel mask).
            for (const auto& [at, with] : replaced)
                for (juce::int64 i = std::max (at, from); i < std::min (at + 4, from + got); ++i)
                    static_cast<char*> (dest)[i - from] = with[i - at];
            if (got < bytes)
                shortRead = true;
            return std::max (0, got);
        }

        bool setPosition (juce::int64 position) override
        {
            if (position < 0)
            {
                shortRead = true;
                return false;
            }
            return source->setPosition (position);
        }

        bool shortRead = false;

    private:
        std::unique_ptr<juce::InputStream> source;
        juce::int64 limit;
        std::vector<std::pair<juce::int64, const char*>> replaced;
    };

    juce::String printable (const char* id)
    {
        juce::String text;
        for (int i = 0; i < 4; ++i)
            text += id[i] >= 0x20 && id[i] < 0x7f ? id[i] : '?';
        return text;
    }

    /** What the chunk walk found before the readers see the file. */
    struct ChunkScan
    {
        /** The first damaged chunk other than the audio data, if any: one
            whose length runs past the end of the file (the framework's
            readers allocate some chunks, 'bext', 'smpl', 'cue ', 'INST', at
            their declared size before reading them: 4 GB for a damaged
            length), or an AIFF 'MARK' or 'COMT' chunk counting more entries
            than it can hold (the reader makes metadata for each, 65535 per
            chunk, many seconds for a few kB). The readers see the file up to
            that chunk. */
        juce::int64 damagedAt = -1;
        juce::String damage;
        bool sawAudio = false; // a data or SSND chunk before it
        /** Four bytes each that the reader sees replaced: the name of an
            AIFF 'cate' chunk (categories of a loop) as "JUNK", which it skips
            (its parser of them reads up to 2 bytes past its buffer when the
            chunk does not end on a tag; the tools use no metadata), and a WAV
            channel mask naming other than 1 or 2 channels for a mono or
            stereo file as 0 (the reader's layout for a mask that does not
            match makes channel types outside their enumeration). */
        std::vector<std::pair<juce::int64, const char*>> replaced;
        int wavChannels = -1;     // the last format chunk's channel count
        int refusedChannels = -1; // the first channel count other than 1 or 2 of any format chunk
        /** A WAV format chunk's rate of 2^31 or more: the reader takes it
            as negative, and with a frame size given by the rate it divides
            by it (-1 with 2^31 bytes a second traps). */
        bool negativeWavRate = false;
    };

    /** Walks the chunks as the framework's readers do (an RF64 data chunk
        with the length from its 'ds64' chunk). */
    ChunkScan scanChunks (juce::InputStream& in, bool isWav)
    {
        const auto total = in.getTotalLength();
        ChunkScan scan;
        juce::int64 rf64DataLength = -1;
        char id[4] = {};
        if (isWav && in.setPosition (0) && in.read (id, 4) == 4 && std::memcmp (id, "RF64", 4) == 0 && in.setPosition (12)
            && in.read (id, 4) == 4 && std::memcmp (id, "ds64", 4) == 0 && (juce::uint32) in.readInt() >= 28)
        {
            in.readInt64(); // the RIFF size
            rf64DataLength = in.readInt64();
        }
        for (juce::int64 at = 12; at + 8 <= total;)
        {
            in.setPosition (at);
            if (in.read (id, 4) != 4)
                break;
            const auto length = (juce::int64) (juce::uint32) (isWav ? in.readInt() : in.readIntBigEndian());
            const auto type = printable (id);
            const bool audio = isWav ? type == "data" : type == "SSND";
            const auto size = audio && rf64DataLength > 0 ? rf64DataLength : length;
            scan.sawAudio = scan.sawAudio || audio;
            if (isWav && type == "fmt " && length >= 8)
            {
                const auto code = (juce::uint16) in.readShort();
                scan.wavChannels = (juce::uint16) in.readShort();
                if ((scan.wavChannels < 1 || scan.wavChannels > (int) maxChannels) && scan.refusedChannels < 0)
                    scan.refusedChannels = scan.wavChannels;
                scan.negativeWavRate = scan.negativeWavRate || in.readInt() < 0;
                if (code == 0xfffe && length >= 40 && scan.wavChannels >= 1 && scan.wavChannels <= 2 && in.setPosition (at + 8 + 20))
                    if (juce::BigInteger ((juce::uint32) in.readInt()).countNumberOfSetBits() != scan.wavChannels)
                        scan.replaced.push_back ({ at + 8 + 20, "\0\0\0\0" });
            }
            if (size > total - (at + 8))
            {
                if (! audio)
                {
                    scan.damagedAt = at;
                    scan.damage = "'" + type + "' chunk claims " + juce::String (length) + " bytes, more than the file holds";
                }
                break;
            }
            if (! isWav && type == "cate")
                scan.replaced.push_back ({ at, "JUNK" });
            // Every marker and comment takes at least 8 bytes. (The reader
            // takes the count even from a chunk too short to hold it.)
            if (! isWav && (type == "MARK" || type == "COMT"))
            {
                const auto entries = (juce::int64) (juce::uint16) in.readShortBigEndian();
                if (entries > 0 && entries * 8 > length - 2)
                {
                    scan.damagedAt = at;
                    scan.damage = "'" + type + "' chunk counts " + juce::String (entries) + " entries, more than its " + juce::String (length) + " bytes hold";
                    break;
                }
            }
            const auto end = at + 8 + size;
            at = isWav ? end + (size & 1) : end + (end & 1);
        }
        in.setPosition (0);
        return scan;
    }

    // The header of a file the framework's reader refused, looked at once
    // more to say what is wrong with it.
    uint32_t littleEndian32 (const juce::MemoryBlock& b, size_t at) { return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + at); }
    uint16_t littleEndian16 (const juce::MemoryBlock& b, size_t at) { return juce::ByteOrder::littleEndianShort (static_cast<const char*> (b.getData()) + at); }
    uint32_t bigEndian32 (const juce::MemoryBlock& b, size_t at) { return juce::ByteOrder::bigEndianInt (static_cast<const char*> (b.getData()) + at); }
    uint16_t bigEndian16 (const juce::MemoryBlock& b, size_t at) { return juce::ByteOrder::bigEndianShort (static_cast<const char*> (b.getData()) + at); }
    juce::String fourCC (const juce::MemoryBlock& b, size_t at)
    {
        juce::String text;
        for (size_t i = 0; i < 4; ++i)
        {
            const auto c = static_cast<const char*> (b.getData())[at + i];
            text += c >= 0x20 && c < 0x7f ? c : '?';
        }
        return text;
    }

    /** The offset of the first chunk in a RIFF (little-endian) or IFF
        (big-endian) header, after its 12-byte file header, that has this name,
        a length of at least `minLength` and `bytesNeeded` bytes from its start
        within the header read; none when there is no such chunk. */
    std::optional<size_t> findHeaderChunk (const juce::MemoryBlock& header, const char* id, bool bigEndian,
                                           uint32_t minLength, size_t bytesNeeded)
    {
        for (size_t at = 12; at + 8 <= header.getSize();)
        {
            const auto length = bigEndian ? bigEndian32 (header, at + 4) : littleEndian32 (header, at + 4);
            if (fourCC (header, at) == id && length >= minLength && at + bytesNeeded <= header.getSize())
                return at;
            at += 8 + (size_t) length + (length & 1);
        }
        return {};
    }

    juce::String describeRefusedWav (const juce::MemoryBlock& header, const juce::String& name)
    {
        const auto found = findHeaderChunk (header, "fmt ", false, 16, 24);
        if (! found)
            return "cannot read " + name + ": a WAV file without a readable format chunk";

        const auto at = *found;
        const auto code = littleEndian16 (header, at + 8);
        const auto channels = littleEndian16 (header, at + 10);
        const auto rate = littleEndian32 (header, at + 12);
        const auto bits = littleEndian16 (header, at + 22);
        if (channels == 0)
            return channelsMessage (name, 0);
        if (rate == 0 || rate > (uint32_t) std::numeric_limits<int>::max())
            return "cannot read " + name + ": its WAV header announces a sample rate of " + juce::String ((juce::int64) rate) + " Hz";
        if (code != 1 && code != 3 && code != 0xfffe)
            return "cannot read " + name + ": it holds WAV sample format " + juce::String::toHexString ((int) code)
                + " (hex), which cannot be read (" + readableDepths + ")";
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return depthMessage (name, "WAV", bits);
        return "cannot read " + name + ": its WAV format chunk is damaged";
    }

    juce::String describeRefusedAiff (const juce::MemoryBlock& header, const juce::String& name)
    {
        const auto found = findHeaderChunk (header, "COMM", true, 18, 26);
        if (! found)
            return "cannot read " + name + ": an AIFF file without a readable COMM chunk";

        const auto at = *found;
        const auto length = bigEndian32 (header, at + 4);
        const auto channels = bigEndian16 (header, at + 8);
        const auto bits = bigEndian16 (header, at + 14);
        if (channels == 0)
            return channelsMessage (name, 0);
        if (length > 18 && at + 30 <= header.getSize())
        {
            const auto compression = fourCC (header, at + 26);
            if (compression != "NONE" && compression != "twos" && compression != "sowt" && compression != "fl32" && compression != "FL32")
                return "cannot read " + name + ": it holds AIFF-C audio compressed as '" + compression + "', which cannot be read";
        }
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return depthMessage (name, "AIFF", bits);
        return "cannot read " + name + ": its AIFF header announces a sample rate that cannot be read";
    }

    /** WAV and AIFF through the framework's readers, cut to what the file holds. */
    juce::String readPcm (std::unique_ptr<juce::InputStream> stream, bool isWav, const juce::String& name, const ReadOptions& options,
                          AudioInput& result)
    {
        const juce::String format = isWav ? "WAV" : "AIFF";
        juce::MemoryBlock header;
        stream->readIntoMemoryBlock (header, 65536);
        stream->setPosition (0);

        const auto scan = scanChunks (*stream, isWav);
        // More channels than the tools take are refused before the reader
        // makes a channel layout for them (see ChunkScan::replaced).
        if (scan.refusedChannels >= 0)
            return channelsMessage (name, scan.refusedChannels);
        if (scan.negativeWavRate)
            return "cannot read " + name + ": its WAV header announces a sample rate of 2^31 Hz or more";
        auto* watched = new WatchedStream (std::move (stream), scan.damagedAt >= 0 ? scan.damagedAt : std::numeric_limits<juce::int64>::max(),
                                           scan.replaced);
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (isWav)
            reader.reset (juce::WavAudioFormat().createReaderFor (watched, true));
        else
            reader.reset (juce::AiffAudioFormat().createReaderFor (watched, true));
        if (reader == nullptr)
            return isWav ? describeRefusedWav (header, name) : describeRefusedAiff (header, name);
        if (reader->getFormatName() != (isWav ? juce::WavAudioFormat().getFormatName() : juce::AiffAudioFormat().getFormatName()))
            return "cannot read " + name + ": a " + format + " file holding " + reader->getFormatName() + " data, which cannot be read";

        if (reader->numChannels < 1 || reader->numChannels > maxChannels)
            return channelsMessage (name, reader->numChannels);
        const auto bits = (int) reader->bitsPerSample;
        if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || (reader->usesFloatingPointData && bits != 32))
            return depthMessage (name, format, bits);
        if (! (reader->sampleRate > 0.0) || ! std::isfinite (reader->sampleRate))
            return "cannot read " + name + ": its " + format + " header announces a sample rate of " + juce::String (reader->sampleRate) + " Hz";
        const auto announced = reader->lengthInSamples;
        if (announced < 0)
            return "cannot read " + name + ": its " + format + " header announces a negative length";
        // Without an SSND chunk the AIFF reader would read from a position it
        // never set.
        if (! isWav && ! scan.sawAudio && announced > 0)
            return "cannot read " + name + ": its AIFF header announces " + durationText (announced, reader->sampleRate)
                + " of audio, but the file has no SSND (audio data) chunk";

        // A frame is in the file when reading it alone does not run past the
        // end. The frames lie one after the other, so the real length is
        // found by halving: the last announced frame first (the usual case,
        // one read), else about 30 reads.
        const auto present = [&] (juce::int64 frame) {
            watched->shortRead = false;
            std::array<int, maxChannels> samples {};
            int* dest[maxChannels] = { &samples[0], &samples[1] };
            reader->read (dest, (int) reader->numChannels, frame, 1, false);
            return ! watched->shortRead;
        };
        // No frame starts past the end of the file, however long the header
        // says the data is (which also keeps the readers' positions in range).
        const auto bytesPerFrame = (juce::int64) reader->numChannels * bits / 8;
        const auto total = watched->getTotalLength();
        const auto upper = total >= 0 ? std::min (announced, total / bytesPerFrame) : announced;
        juce::int64 real = upper;
        if (upper > 0 && ! present (upper - 1))
        {
            if (! present (0))
                real = 0;
            else
            {
                juce::int64 inside = 0, outside = upper - 1;
                while (outside - inside > 1)
                {
                    const auto middle = inside + (outside - inside) / 2;
                    (present (middle) ? inside : outside) = middle;
                }
                real = inside + 1;
            }
        }

        result.formatName = format;
        result.sampleRate = reader->sampleRate;
        result.bitsPerSample = bits;
        result.isFloat = reader->usesFloatingPointData;
        result.announcedFrames = announced;
        result.bytesPerFrame = (int) bytesPerFrame;
        if (scan.damagedAt >= 0 && real == 0)
            return "cannot read " + name + ": its " + format + " " + scan.damage + ", and no audio comes before it";
        if (scan.damagedAt >= 0)
            result.warnings.add (name + ": its " + format + " " + scan.damage + "; the file is read up to that chunk");
        if (real < announced)
        {
            if (real == 0)
                return "cannot read " + name + ": its " + format + " header announces " + durationText (announced, reader->sampleRate)
                    + " of audio, but the file holds none";
            result.warnings.add (name + ": the " + format + " header announces " + durationText (announced, reader->sampleRate)
                                 + " of audio, but the file holds only " + durationText (real, reader->sampleRate) + " (cut short)");
        }
        if (real > options.maxFrames)
            return name + " is too long (" + durationText (real, reader->sampleRate) + ")";
        if (options.headerOnly)
            return {};

        result.audio.setSize ((int) reader->numChannels, (int) real);
        watched->shortRead = false;
        if (! reader->read (&result.audio, 0, (int) real, 0, true, true) || watched->shortRead)
            return "cannot read " + name + ": the file changed while it was read";
        return {};
    }

    //==============================================================================
    /** FLAC through libFLAC itself, with its MD5 check on: the stream's real
        length, its damaged frames and its checksum are all known at the end. */
    struct FlacDecode
    {
        FlacDecode (juce::InputStream& source, juce::int64 limit) : in (source), maxFrames (limit) {}

        juce::InputStream& in;
        juce::int64 maxFrames;

        bool haveInfo = false;
        unsigned int channels = 0, bits = 0, rate = 0;
        FLAC__uint64 announced = 0; // 0: the header does not say
        std::array<std::vector<float>, maxChannels> samples;
        juce::int64 frames = 0;
        bool tooLong = false;
        int firstError = -1;
        juce::int64 errorAt = 0;

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
        {
            auto& d = *static_cast<FlacDecode*> (self);
            const auto wanted = (int) std::min<size_t> (*bytes, 1 << 20);
            const int got = wanted > 0 ? d.in.read (buffer, wanted) : 0;
            *bytes = (size_t) std::max (0, got);
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
        {
            auto& d = *static_cast<FlacDecode*> (self);
            if (block->type != FLAC__METADATA_TYPE_STREAMINFO || d.haveInfo)
                return;
            d.haveInfo = true;
            d.channels = block->data.stream_info.channels;
            d.bits = block->data.stream_info.bits_per_sample;
            d.rate = block->data.stream_info.sample_rate;
            d.announced = block->data.stream_info.total_samples;
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* self)
        {
            auto& d = *static_cast<FlacDecode*> (self);
            const auto n = (juce::int64) frame->header.blocksize;
            const auto frameBits = frame->header.bits_per_sample;
            if (! d.haveInfo || d.channels < 1 || d.channels > maxChannels || frame->header.channels < 1 || frameBits < 4 || frameBits > 32)
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            if (d.frames + n > d.maxFrames)
            {
                d.tooLong = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            const double scale = std::ldexp (1.0, -(int) (frameBits - 1));
            for (unsigned int ch = 0; ch < d.channels; ++ch)
            {
                const auto* source = buffer[std::min (ch, frame->header.channels - 1)];
                auto& target = d.samples[ch];
                for (juce::int64 i = 0; i < n; ++i)
                    target.push_back ((float) (source[i] * scale));
            }
            d.frames += n;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
        {
            auto& d = *static_cast<FlacDecode*> (self);
            if (d.firstError < 0)
            {
                d.firstError = (int) status;
                d.errorAt = d.frames;
            }
        }
    };

    juce::String flacErrorText (int status)
    {
        switch (status)
        {
            case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "it lost sync";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a damaged frame header";
            case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a frame failed its checksum";
            case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "a frame it cannot parse";
            default: return "a damaged metadata block";
        }
    }

    juce::String readFlac (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const ReadOptions& options, AudioInput& result)
    {
        FlacDecode d (*stream, options.maxFrames);
        std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                               &FLAC__stream_decoder_delete);
        if (decoder == nullptr)
            return "cannot read " + name + ": no FLAC decoder";
        FLAC__stream_decoder_set_md5_checking (decoder.get(), true);
        if (FLAC__stream_decoder_init_stream (decoder.get(), &FlacDecode::readCallback, nullptr, nullptr, nullptr, nullptr,
                                              &FlacDecode::writeCallback, &FlacDecode::metadataCallback, &FlacDecode::errorCallback, &d)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return "cannot read " + name + ": the FLAC decoder did not start";

        FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());
        if (! d.haveInfo)
            return "cannot read " + name + ": a damaged FLAC stream (no stream information)";
        if (d.channels < 1 || d.channels > maxChannels)
            return channelsMessage (name, d.channels);
        if (d.rate == 0)
            return "cannot read " + name + ": its FLAC header announces a sample rate of 0 Hz";
        if (d.bits < 4 || d.bits > 32)
            return depthMessage (name, "FLAC", d.bits);

        if (options.headerOnly)
        {
            result.formatName = "FLAC";
            result.sampleRate = (double) d.rate;
            result.bitsPerSample = (int) d.bits;
            result.announcedFrames = d.announced > 0 ? (juce::int64) d.announced : -1;
            return {};
        }

        // Room for the announced length, but never more than one frame for
        // each byte of the stream (a damaged header may announce 2^36
        // frames); a stream that holds more grows the buffers as it decodes.
        const auto streamBytes = std::max<juce::int64> (0, stream->getTotalLength());
        const auto expected = std::min<juce::int64> ({ (juce::int64) d.announced, options.maxFrames, streamBytes });
        for (unsigned int ch = 0; ch < d.channels; ++ch)
            d.samples[ch].reserve ((size_t) std::max<juce::int64> (0, expected));
        FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
        const auto state = FLAC__stream_decoder_get_state (decoder.get());
        const bool checksumMatches = FLAC__stream_decoder_finish (decoder.get()) != 0;
        if (d.tooLong)
            return name + " is too long (more than " + durationText (options.maxFrames, d.rate) + ")";

        const auto rate = (double) d.rate;
        result.formatName = "FLAC";
        result.sampleRate = rate;
        result.bitsPerSample = (int) d.bits;
        result.isFloat = false;
        result.announcedFrames = d.announced > 0 ? (juce::int64) d.announced : -1;
        result.bytesPerFrame = 0;

        if (d.frames == 0 && (d.announced > 0 || d.firstError >= 0))
            return "cannot read " + name + ": its FLAC stream holds no audio"
                + (d.announced > 0 ? juce::String (", though its header announces ") + durationText ((juce::int64) d.announced, rate) : juce::String());
        if (d.announced > 0 && (FLAC__uint64) d.frames < d.announced)
            result.warnings.add (name + ": the FLAC header announces " + durationText ((juce::int64) d.announced, rate)
                                 + " of audio, but the stream holds only " + durationText (d.frames, rate) + " (it ends early)");
        else if (d.announced > 0 && (FLAC__uint64) d.frames > d.announced)
            result.warnings.add (name + ": the FLAC stream holds " + durationText (d.frames, rate) + " of audio, more than the "
                                 + durationText ((juce::int64) d.announced, rate) + " its header announces");
        if (d.firstError >= 0)
            result.warnings.add (name + ": the FLAC stream is damaged at " + durationText (d.errorAt, rate) + " (" + flacErrorText (d.firstError) + ")");
        else if (state != FLAC__STREAM_DECODER_END_OF_STREAM && result.warnings.isEmpty())
            result.warnings.add (name + ": the FLAC stream could not be decoded to its end");
        if (! checksumMatches && result.warnings.isEmpty())
            result.warnings.add (name + ": the decoded audio does not match the MD5 checksum stored in the FLAC stream");

        result.audio.setSize ((int) d.channels, (int) d.frames);
        for (int ch = 0; ch < (int) d.channels; ++ch)
        {
            auto& decoded = d.samples[(size_t) ch];
            if (d.frames > 0)
                std::memcpy (result.audio.getWritePointer (ch), decoded.data(), sizeof (float) * (size_t) d.frames);
            std::vector<float>().swap (decoded); // copied: at most one channel held twice
        }
        return {};
    }
} // namespace

juce::String durationText (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 3) + " s (" + juce::String (frames) + " frames)";
}

juce::String readAudio (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const ReadOptions& options, AudioInput& result)
{
    result = AudioInput();
    char magic[12] = {};
    const int got = stream->read (magic, (int) sizeof (magic));
    stream->setPosition (0);
    const auto starts = [&] (const char* text, int at) {
        return got >= at + 4 && std::memcmp (magic + at, text, 4) == 0;
    };

    juce::String error;
    if (starts ("fLaC", 0) || (got >= 3 && std::memcmp (magic, "ID3", 3) == 0))
        error = readFlac (std::move (stream), name, options, result);
    else if ((starts ("RIFF", 0) || starts ("RF64", 0)) && starts ("WAVE", 8))
        error = readPcm (std::move (stream), true, name, options, result);
    else if (starts ("FORM", 0) && (starts ("AIFF", 8) || starts ("AIFC", 8)))
        error = readPcm (std::move (stream), false, name, options, result);
    else
        error = "cannot read " + name + ": not a WAV, AIFF or FLAC file";

    if (error.isEmpty() && options.strict && ! result.warnings.isEmpty())
        error = "refused (--strict): " + result.warnings.joinIntoString ("; ");
    if (error.isNotEmpty())
        result.audio.setSize (0, 0);
    return error;
}

juce::String readAudioFile (const juce::File& file, const ReadOptions& options, AudioInput& result)
{
    result = AudioInput();
    const auto path = file.getFullPathName();
    if (file.isDirectory())
        return "cannot read " + path + ": it is a folder";
    if (! file.exists())
        return "cannot read " + path + ": no such file";
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return "cannot read " + path + ": " + stream->getStatus().getErrorMessage();
    return readAudio (std::move (stream), path, options, result);
}

juce::String checkRenderable (const AudioInput& input, const juce::String& name)
{
    const auto& audio = input.audio;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* samples = audio.getReadPointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return "cannot render " + name + ": it holds a sample that is not a number or infinite at "
                    + durationText (i, input.sampleRate);
    }
    return {};
}
} // namespace heftwerk::tools
