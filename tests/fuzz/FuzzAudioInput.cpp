// libFuzzer target for the audio input of the off-line tools: the bytes are an
// input file, read as heftwerk-render reads it (WAV and AIFF through the
// framework's readers, cut to what the file holds; FLAC through libFLAC with
// its checksum), then the renderer's own check of the samples. The reading
// either fails with a message and no audio, or gives:
//   - mono or stereo audio at a positive rate, no longer than the limit;
//   - for WAV and AIFF, no more frames than the bytes could hold;
//   - the announced length exactly, unless a warning says otherwise;
//   - with --strict, a refusal exactly when there was a warning, else the
//     same audio bit for bit.
#include "FuzzSupport.h"

#include "common/AudioInput.h"

#include <cstring>

namespace
{
using namespace heftwerk;

constexpr juce::int64 maxFrames = 1 << 20; // keeps one input below 8 MB of samples

juce::String readBytes (const uint8_t* data, size_t size, bool strict, tools::AudioInput& result)
{
    tools::ReadOptions options;
    options.strict = strict;
    options.maxFrames = maxFrames;
    return tools::readAudio (std::make_unique<juce::MemoryInputStream> (data, size, false), "input", options, result);
}

bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (a.getNumSamples() > 0
            && std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    tools::AudioInput input;
    const auto error = readBytes (data, size, false, input);
    if (error.isNotEmpty())
    {
        fuzz::require (input.audio.getNumSamples() == 0 && input.audio.getNumChannels() == 0, "a refused input left audio behind: " + error);
        fuzz::require (error.contains ("input"), "a message that does not name the input: " + error);
        return 0;
    }

    const auto frames = (juce::int64) input.audio.getNumSamples();
    fuzz::require (input.audio.getNumChannels() == 1 || input.audio.getNumChannels() == 2,
                   juce::String (input.audio.getNumChannels()) + " channels read");
    fuzz::require (input.sampleRate > 0.0 && std::isfinite (input.sampleRate), "sample rate " + juce::String (input.sampleRate));
    fuzz::require (frames <= maxFrames, "more frames than the limit");
    fuzz::require (input.formatName == "WAV" || input.formatName == "AIFF" || input.formatName == "FLAC", "format " + input.formatName);
    if (input.formatName != "FLAC")
    {
        fuzz::require (input.bytesPerFrame == input.audio.getNumChannels() * input.bitsPerSample / 8, "bytes per frame");
        fuzz::require (frames * input.bytesPerFrame <= (juce::int64) size,
                       juce::String (frames) + " frames read from " + juce::String ((juce::int64) size) + " bytes");
    }
    if (input.warnings.isEmpty() && input.announcedFrames >= 0)
        fuzz::require (frames == input.announcedFrames, "a length other than the announced one without a warning");
    for (auto& w : input.warnings)
        fuzz::require (w.startsWith ("input: "), "a warning that does not name the input: " + w);

    tools::AudioInput strict;
    const auto strictError = readBytes (data, size, true, strict);
    fuzz::require (strictError.isEmpty() == input.warnings.isEmpty(), "--strict disagrees with the warnings: " + strictError);
    if (strictError.isEmpty())
        fuzz::require (sameAudio (strict.audio, input.audio), "--strict read other audio");

    // The renderer's own check: it passes exactly when every sample is finite.
    const auto renderable = tools::checkRenderable (input, "input");
    bool finite = true;
    for (int ch = 0; ch < input.audio.getNumChannels(); ++ch)
        for (int i = 0; i < input.audio.getNumSamples(); ++i)
            finite = finite && std::isfinite (input.audio.getSample (ch, i));
    fuzz::require (renderable.isEmpty() == finite, "the sample check: " + renderable);
    return 0;
}
