// heftwerk-peer-bench: the built VST3 beside two Debian saturation peers, all
// loaded through the framework's plug-in hosting the way a DAW loads them.
//
//   heftwerk-peer-bench [seconds per measurement] [rounds] [--vst3 bundle]
//
// Each patch is measured at 48 kHz, stereo, blocks of 512, on white noise
// (uniform, peak 0.5, seed 1); a round measures every patch once, the rounds
// are interleaved and each figure is the fastest of its rounds. It prints ns
// per stereo frame and the ratios the performance targets are stated in:
// the full patch and the slowest factory preset against the tape simulator,
// the default patch against the saturator.
#include <juce_audio_processors/juce_audio_processors.h>

#include "BuildPaths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
// Each processBlock call gets this many frames, and the noise length must be a whole multiple of
// it, so that the last block read from the noise is complete.
constexpr int blockSize = 512;

const char* const tapePeerUri = "http://calf.sourceforge.net/plugins/TapeSimulator";
const char* const saturatorPeerUri = "http://calf.sourceforge.net/plugins/Saturator";

/** A parameter by its display name and the plain value it should show. */
struct Setting
{
    juce::String name, text;
};

// One sound to measure. When ours is true the plug-in comes from the VST3 bundle and peerUri is
// ignored; when it is false, peerUri selects an installed LV2 plug-in. The settings are applied in
// list order.
struct Patch
{
    juce::String label;
    bool ours = true;
    juce::String peerUri;
    std::vector<Setting> settings;
};

// Exact, case-sensitive match on the display name; the first hit wins, and nullptr means there is
// none. The plug-in keeps ownership of the returned parameter.
juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (128) == name)
            return param;
    return nullptr;
}

// Stops at the first unknown name and returns false with error filled in; settings before it have
// already been applied by then.
bool apply (juce::AudioPluginInstance& p, const Patch& patch, juce::String& error)
{
    for (const auto& s : patch.settings)
    {
        auto* param = findByName (p, s.name);
        if (param == nullptr)
        {
            error = "no parameter \"" + s.name + "\" in " + p.getName();
            return false;
        }
        // The plug-in itself turns the text into the normalised 0 to 1 value that a host has to
        // send, so the bench needs no knowledge of a parameter's range or curve.
        param->setValueNotifyingHost (param->getValueForText (s.text));
    }
    return true;
}

// Reads the values back from the plug-in, so the printout shows what it took on rather than what
// was asked for. Names it can't find are left out.
juce::String describeSettings (juce::AudioPluginInstance& p, const Patch& patch)
{
    juce::StringArray shown;
    for (const auto& s : patch.settings)
        if (auto* param = findByName (p, s.name))
            shown.add (s.name + "=" + param->getCurrentValueAsText());
    return shown.joinIntoString (", ");
}

// The result of a load: a null instance means failure, and error then carries the reason.
struct Loaded
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

class Bench
{
public:
    explicit Bench (juce::String vst3Path) : vst3 (std::move (vst3Path))
    {
        // The format manager takes ownership of both objects.
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::LV2PluginFormat());
    }

    // Finds the plug-in, creates it, prepares it and then applies the patch. Each call makes a
    // separate instance, so patches of the same plug-in don't share parameter values.
    Loaded load (const Patch& patch)
    {
        Loaded result;
        juce::AudioPluginFormat* format = nullptr;
        for (auto* f : formats.getFormats())
            if (f->getName() == (patch.ours ? "VST3" : "LV2"))
                format = f;
        juce::OwnedArray<juce::PluginDescription> types;
        if (patch.ours)
            format->findAllTypesForFile (types, vst3);
        else
        {
            // The LV2 format finds plug-ins by URI among the installed bundles.
            format->findAllTypesForFile (types, patch.peerUri);
        }
        if (types.isEmpty())
        {
            result.error = patch.ours ? "cannot find " + vst3
                                      : "cannot find " + patch.peerUri + " (Debian's calf-plugins package has it)";
            return result;
        }
        result.instance = formats.createPluginInstance (*types[0], sampleRate, blockSize, result.error);
        if (result.instance == nullptr)
            return result;
        auto& p = *result.instance;
        // The layout, rate and block size are set before prepareToPlay, and must match what
        // measure() later feeds in: two channels in blocks of blockSize.
        p.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
        // Dropping the instance when a setting fails lets the caller test for null alone, whatever
        // step went wrong.
        if (! apply (p, patch, result.error))
            result.instance.reset();
        return result;
    }

    /** ns per stereo frame of `seconds` of noise after one second of warm-up. */
    static double measure (juce::AudioPluginInstance& p, const juce::AudioBuffer<float>& noise, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // The noise must hold at least one block, since this count is the divisor of the modulo
        // below.
        const int noiseBlocks = noise.getNumSamples() / blockSize;
        auto run = [&] (int blocks) {
            for (int b = 0; b < blocks; ++b)
            {
                // Cycles through the noise: with 64 blocks of it, block 63 starts at frame 32256
                // and block 64 is back at frame 0.
                const int at = (b % noiseBlocks) * blockSize;
                // processBlock overwrites the buffer with its output, so the input is copied in
                // afresh each time. The copy is inside the timed loop, at the same cost for each
                // patch.
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, noise, ch, at, blockSize);
                p.processBlock (buffer, midi);
            }
        };
        // Whole blocks only: 48000 / 512 = 93.75 gives 93 blocks.
        run ((int) (sampleRate / blockSize));
        const int blocks = std::max (1, (int) (seconds * sampleRate / blockSize));
        const auto start = std::chrono::steady_clock::now();
        run (blocks);
        const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        // Divides by the frames really processed, not by the time asked for: 3 s becomes 281
        // blocks, or 143872 frames.
        return ns / ((double) blocks * blockSize);
    }

private:
    juce::AudioPluginFormatManager formats;
    juce::String vst3;
};

std::vector<Setting> fullPatchSettings()
{
    return {
        { "FET", "100" }, { "TUBE", "100" }, { "TAPE", "100" }, { "HEFT", "100" }, { "PUNCH", "100" }, { "WARMTH", "100" },
        { "Input HPF", "80" }, { "Input LPF", "12000" }, { "Output HPF", "30" }, { "Output LPF", "18000" },
        { "Tone", "3" }, { "Depth", "2" }, { "Auto Gain", "1" }, { "Limiter Mode", "AGGRO" },
    };
}

/** Each factory preset's values, by the parameters' display names. */
std::vector<Patch> factoryPresets()
{
    // Preset files store parameter ids, while findByName() looks up display names; this table
    // links the two.
    static const std::map<juce::String, juce::String> names {
        { "bypassOn", "Bypass" }, { "inputGain", "Input" }, { "outputGain", "Output" }, { "depthGain", "Depth" },
        { "toneTilt", "Tone" }, { "lowCutFreq", "Input HPF" }, { "highCutFreq", "Input LPF" }, { "outputHpf", "Output HPF" },
        { "outputLpf", "Output LPF" }, { "fetMix", "FET" }, { "tubeMix", "TUBE" }, { "tapeMix", "TAPE" },
        { "ureiMix", "HEFT" }, { "sslMix", "PUNCH" }, { "neveMix", "WARMTH" }, { "autoGainOn", "Auto Gain" },
        { "clarityOn", "Tone Mode" }, { "cleanMode", "Heftwerk Mode" }, { "clipMode", "Limiter Mode" }, { "globalMix", "Global Mix" },
    };
    // Presets store these choices as an index, but the parameter is set by text, so the order here
    // must follow the index: clipMode 2 becomes AGGRO.
    static const std::map<juce::String, juce::StringArray> choices {
        { "cleanMode", { "HEFT", "HEFTIER", "CLEAN" } },
        { "clipMode", { "OFF", "SAFE", "AGGRO" } },
    };
    std::vector<Patch> patches;
    const auto dir = juce::File (heftwerk::buildpaths::sourceDir).getChildFile ("resources/presets");
    auto files = dir.findChildFiles (juce::File::findFiles, false, "*.qor");
    files.sort();
    for (const auto& file : files)
    {
        const auto xml = juce::XmlDocument::parse (file);
        if (xml == nullptr)
            continue;
        Patch patch { "preset " + file.getFileNameWithoutExtension() };
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            const auto found = names.find (id);
            // An id without an entry in the table is skipped, and the rest of the preset still
            // counts.
            if (found == names.end())
                continue;
            const double value = param->getDoubleAttribute ("value");
            const auto choice = choices.find (id);
            // The index is truncated to an integer and held to 0 to 2, the range of both lists;
            // other values are passed on as plain number text.
            const auto text = choice != choices.end() ? choice->second[juce::jlimit (0, 2, (int) value)] : juce::String (value);
            patch.settings.push_back ({ found->second, text });
        }
        patches.push_back (std::move (patch));
    }
    return patches;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    double seconds = 3.0;
    int rounds = 3;
    juce::String vst3 = heftwerk::buildpaths::vst3Bundle;
    std::vector<juce::String> positional;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--vst3" && i + 1 < argc)
            vst3 = argv[++i];
        else if (arg == "--help")
        {
            std::printf ("usage: heftwerk-peer-bench [seconds per measurement] [rounds] [--vst3 bundle]\n");
            return 0;
        }
        else
            positional.push_back (arg);
    }
    // The floor of 0.1 s still gives 9 blocks to time.
    if (positional.size() > 0)
        seconds = std::max (0.1, positional[0].getDoubleValue());
    if (positional.size() > 1)
        rounds = std::max (1, positional[1].getIntValue());

    // The order is fixed: the ratios at the end read entries 0 to 3 by index, and the presets
    // start at 4.
    std::vector<Patch> patches {
        { "Calf Tape Simulator, Input Gain 2", false, tapePeerUri, { { "Input Gain", "2" } } },
        { "Calf Saturator, Saturation 8", false, saturatorPeerUri, { { "Saturation", "8" } } },
        { "default", true, {}, {} },
        { "full", true, {}, fullPatchSettings() },
    };
    for (auto& preset : factoryPresets())
        patches.push_back (std::move (preset));

    juce::AudioBuffer<float> noise (2, blockSize * 64);
    // The fixed seed gives each run of the bench the same noise.
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    Bench bench (vst3);
    // Declared after bench, so the instances are destroyed before the format manager that created
    // them.
    std::vector<Loaded> loaded;
    for (const auto& patch : patches)
    {
        // All plug-ins are loaded up front and stay alive together, which lets the rounds switch
        // between them without reloading; one failed load ends the program.
        loaded.push_back (bench.load (patch));
        if (loaded.back().instance == nullptr)
        {
            std::fprintf (stderr, "heftwerk-peer-bench: %s: %s\n", patch.label.toRawUTF8(), loaded.back().error.toRawUTF8());
            return 1;
        }
    }
    std::printf ("48 kHz stereo, blocks of %d, white noise, fastest of %d interleaved rounds of %.1f s each\n", blockSize, rounds, seconds);
    // Only the first four are described, and of those the default patch has no settings to show.
    for (size_t i = 0; i < patches.size(); ++i)
        if (! patches[i].settings.empty() && i < 4)
            std::printf ("  %s: %s\n", patches[i].label.toRawUTF8(), describeSettings (*loaded[i].instance, patches[i]).toRawUTF8());

    std::vector<double> best (patches.size(), 1.0e30);
    // With the rounds outermost, a slow spell of the machine is spread over different patches
    // instead of spoiling all the runs of one.
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < patches.size(); ++i)
            best[i] = std::min (best[i], Bench::measure (*loaded[i].instance, noise, seconds));

    const double tape = best[0], saturator = best[1];
    size_t slowest = 4;
    // On a tie the earlier preset stays.
    for (size_t i = 4; i < patches.size(); ++i)
        if (best[i] > best[slowest])
            slowest = i;
    std::printf ("%-40s %9s %12s\n", "patch", "ns/frame", "x realtime");
    // The realtime factor is the time one frame lasts over the time it costs: at 100 ns per frame,
    // 1e9 / (100 * 48000) is about 208.
    for (size_t i = 0; i < patches.size(); ++i)
        std::printf ("%-40s %9.1f %12.1f%s\n", patches[i].label.toRawUTF8(), best[i], 1.0e9 / (best[i] * sampleRate),
                     i == slowest ? "   (slowest preset)" : "");
    // Below 1 means cheaper than the peer: 60 ns against 150 ns prints 0.400. The targets are only
    // printed and don't affect the exit code.
    std::printf ("\nfull / tape simulator:           %.3f (target at most 0.50)\n", best[3] / tape);
    std::printf ("slowest preset / tape simulator: %.3f (target at most 0.55; %s)\n", best[slowest] / tape,
                 patches[slowest].label.toRawUTF8());
    std::printf ("default / saturator:             %.3f (target at most 0.25)\n", best[2] / saturator);
    for (auto& l : loaded)
        l.instance->releaseResources();
    return 0;
}
