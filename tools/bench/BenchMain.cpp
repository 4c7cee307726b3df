// heftwerk-bench: nanoseconds per stereo frame and the realtime factor of the
// processor at 48 kHz for a few patches and block sizes.
//
//   heftwerk-bench [--hq | --factor 1|2|4] [seconds] [patch name prefix] [block]
//   heftwerk-bench --meter [ticks]   cost of one output meter poll and repaint
//   heftwerk-bench --batch-memory [seconds per file]
//                                    the renderer's peak memory for a batch of 2
//                                    and of 20 files of one length (default 10 s)
//   heftwerk-bench --stages [seconds] [block]
//                                    each step of a chunk's cost per stereo frame
//                                    (ns) for the default patch, the full one with
//                                    fixed cuts, the slowest factory preset and that
//                                    full patch at HQ 4x, as a Markdown table
//
// --hq measures every patch at each quality setting (1x, 2x, 4x) and prints
// the cost relative to 1x; --factor measures at one of them only.
#include <juce_audio_formats/juce_audio_formats.h>

#include "BuildPaths.h"
#include "dsp/VectorMath.h"
#include "editor/LEDBar.h"
#include "processor/PluginProcessor.h"

#include <array>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
// Sets a patch up (step -1), then moves it: step k is the k-th 512 frames.
using Setter = std::function<void (QorHeftwerkAudioProcessor&, int step)>;

// Takes the value in the parameter's own units, such as Hz or dB, and lets the parameter's range
// turn it into the 0 to 1 that the host interface expects. The id must be that of an existing
// parameter.
void setPlain (QorHeftwerkAudioProcessor& p, const char* id, float v)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

/** Each step's time summed over the chunks it watched. */
struct StageClock final : heftwerk::dsp::ChunkProbe
{
    using Step = heftwerk::dsp::ChunkStep;
    std::array<double, (size_t) Step::count> ns {};
    std::chrono::steady_clock::time_point last {};

    void stepDone (Step step) noexcept override
    {
        const auto now = std::chrono::steady_clock::now();
        if (step != Step::begin)
            ns[(size_t) step] += std::chrono::duration<double, std::nano> (now - last).count();
        last = std::chrono::steady_clock::now(); // the probe's own bookkeeping is no step's
    }
};

/** ns per stereo frame of processBlock; with a clock, each step's time over
    the timed blocks is added to it too. */
double nsPerFrame (const Setter& patch, int blockSize, double seconds, int hqIndex = 0, StageClock* clock = nullptr)
{
    constexpr double sr = 48000.0;
    QorHeftwerkAudioProcessor p;
    p.setDriftSeed (1);
    p.setRateAndBufferSizeDetails (sr, blockSize);
    patch (p, -1);
    setPlain (p, heftwerk::hqFactorId, (float) hqIndex);
    p.prepareToPlay (sr, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random r (3);
    const int blocks = (int) (seconds * sr / blockSize);
    std::vector<float> source ((size_t) blockSize * 64);
    for (auto& s : source)
        s = 0.4f * (2.0f * r.nextFloat() - 1.0f);

    // Moving parameters step every 512 frames whatever the block size, as
    // automation drawn in time would: the same sound costs the same work.
    int step = -1;
    long long frame = 0;
    auto run = [&] (int count) {
        for (int k = 0; k < count; ++k, frame += blockSize)
        {
            if (const int now = (int) (frame / 512); now != step)
                patch (p, step = now);
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (source.data() + (size_t) ((k + ch) % 63) * (size_t) blockSize, blockSize, buffer.getWritePointer (ch));
            p.processBlock (buffer, midi);
        }
    };
    run (blocks / 4); // warm-up
    p.setChunkProbe (clock);
    const auto start = std::chrono::steady_clock::now();
    run (blocks);
    const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    return ns / ((double) blocks * blockSize);
}

// Moves the filters exactly as fullPatch() does but leaves everything else at its default, so the
// row shows the cost of the sweep alone. The ranges are written out in both functions and need to
// be kept equal.
void sweepingCuts (QorHeftwerkAudioProcessor& p, int step)
{
    const float phase = step < 0 ? 0.0f : (float) (step % 200) / 200.0f;
    setPlain (p, "lowCutFreq", 40.0f + 160.0f * phase);
    setPlain (p, "highCutFreq", 16000.0f - 8000.0f * phase);
    setPlain (p, "outputHpf", 25.0f + 100.0f * phase);
    setPlain (p, "outputLpf", 18000.0f - 6000.0f * phase);
}

/** All six flavours at 100 %, the tone and depth given, auto gain on,
    limiter AGGRO. */
void everyFlavourFull (QorHeftwerkAudioProcessor& p, float tone, float depth)
{
    for (const auto& flavour : heftwerk::dsp::flavourTable)
        setPlain (p, heftwerk::mixParameterOf (flavour.flavour).id, 100.0f);
    setPlain (p, "toneTilt", tone);
    setPlain (p, "depthGain", depth);
    setPlain (p, "autoGainOn", 1.0f);
    setPlain (p, "clipMode", 2.0f);
}

/** Every flavour full, tone 4, depth 3, all four cut filters on and sweeping. */
void fullPatch (QorHeftwerkAudioProcessor& p, int step)
{
    if (step < 0)
        everyFlavourFull (p, 4.0f, 3.0f);
    sweepingCuts (p, step);
}

/** The full patch with its cuts fixed: all six flavours at 100 %, input cuts
    at 80 Hz and 12 kHz, output cuts at 30 Hz and 18 kHz, tone 3, depth 2,
    auto gain on, limiter AGGRO. */
void fullFixedPatch (QorHeftwerkAudioProcessor& p, int step)
{
    if (step >= 0)
        return;
    everyFlavourFull (p, 3.0f, 2.0f);
    setPlain (p, "lowCutFreq", 80.0f);
    setPlain (p, "highCutFreq", 12000.0f);
    setPlain (p, "outputHpf", 30.0f);
    setPlain (p, "outputLpf", 18000.0f);
}

//==============================================================================
// The output meter: one 16 ms poll plus the repaint it asks for, drawn by the
// software renderer into an image at the editor's scale.

struct BenchMeterSource : heftwerk::MeterSource
{
    float db = -100.0f;
    uint32_t gen = 0;
    // The second channel reads 3 dB lower, so the two bars do not show the same level.
    float takePeakDb (int channel) override { return db - 3.0f * (float) channel; }
    uint32_t generation() const override { return gen; }
    int numOutputChannels() const override { return 2; }
};

struct MeterCost
{
    // Averaged over all timed ticks, including those that had nothing to repaint.
    double msPerTick;
    double repaintedShare; // of the ticks that asked for a repaint
};

MeterCost meterCost (bool moving, float scale, int ticks)
{
    BenchMeterSource source;
    heftwerk::LEDBar meter (source);
    // Leaves the polling to tick(), so each poll that is timed is one the loop below asked for.
    meter.stopTimer();
    meter.setBounds (0, 0, 48, 272);
    juce::Image target (juce::Image::ARGB, juce::roundToInt (48 * scale), juce::roundToInt (272 * scale), true,
                        juce::SoftwareImageType());

    int repaints = 0;
    const auto tick = [&] (int k) {
        ++source.gen;
        // a steady -12 dB, or a level swinging between -40 and 0 dB at about 1.5 Hz
        source.db = moving ? -20.0f + 20.0f * std::sin ((float) k * 0.15f) : -12.0f;
        // poll() returns the area that needs painting. An empty one ends the tick early, so a
        // level that does not move costs only the poll and is not counted as a repaint.
        const auto area = meter.poll();
        if (area.isEmpty())
            return;
        ++repaints;
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        // The clip comes after the scale, so area is read in the meter's own units. Painting is
        // limited to the changed part, as it would be in a window.
        g.reduceClipRegion (area);
        g.setColour (juce::Colours::black); // the window behind
        g.fillRect (area);
        meter.paintEntireComponent (g, true);
    };
    for (int k = 0; k < 200; ++k) // settle, and warm up
        tick (k);
    // The warm-up ticks have counted their repaints too, and they must not enter the share.
    repaints = 0;
    const auto start = std::chrono::steady_clock::now();
    // Adding 200 carries on from the warm-up, so the moving level does not jump when timing
    // starts.
    for (int k = 0; k < ticks; ++k)
        tick (k + 200);
    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    return { ms / ticks, (double) repaints / ticks };
}

int meterBench (int ticks)
{
    std::printf ("%-8s %5s %12s %14s\n", "level", "scale", "ms/tick", "repainted");
    for (const bool moving : { false, true })
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto cost = meterCost (moving, scale, ticks);
            std::printf ("%-8s %4.0fx %12.5f %13.0f%%\n", moving ? "moving" : "steady", scale, cost.msPerTick,
                         100.0 * cost.repaintedShare);
        }
    return 0;
}
/** The peak resident memory of the built renderer (next to this program)
    rendering a folder of `files` stereo 24-bit files of `seconds` each. */
double batchPeakMegabytes (const juce::File& renderer, int files, double seconds)
{
    // Used for its unique temporary name: a folder is made at that path, holding the inputs in
    // "in" and the renderer's results in "out".
    juce::TemporaryFile scratch (juce::File(), juce::TemporaryFile::useHiddenFile);
    const auto folder = scratch.getFile();
    const auto inputs = folder.getChildFile ("in");
    inputs.createDirectory();
    const int frames = (int) (seconds * 48000.0);
    juce::AudioBuffer<float> audio (2, frames);
    // The second channel's sine has twice the frequency of the first, so the files are true
    // stereo.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, 0.4f * (float) std::sin (0.01 * i * (ch + 1)));
    juce::WavAudioFormat wav;
    for (int k = 0; k < files; ++k)
    {
        auto stream = inputs.getChildFile ("take" + juce::String (k).paddedLeft ('0', 2) + ".wav").createOutputStream();
        // On success the writer takes over the stream, but on failure it does not. That is why the
        // pointer gives up ownership only after the null check. The writer is destroyed at the end
        // of each pass, which completes the file before the renderer starts.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        if (writer == nullptr)
            return -1.0;
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    // The path strings are built before the fork, so the child has no memory to allocate between
    // fork() and execl().
    const auto exe = renderer.getFullPathName().toStdString();
    const auto in = inputs.getFullPathName().toStdString(), out = folder.getChildFile ("out").getFullPathName().toStdString();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Only stdout is silenced, so error messages from the renderer still appear. If execl()
        // fails, the child leaves through _exit(127) without running this program's own exit
        // handlers, and the parent sees the 127 as a failure.
        if (const int quiet = ::open ("/dev/null", O_WRONLY); quiet >= 0)
            ::dup2 (quiet, 1); // the renderer's line per file
        ::execl (exe.c_str(), exe.c_str(), "-q", "--preset", "Factory/Warm Vox", "-o", out.c_str(), in.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    int status = 0;
    struct rusage usage
    {
    };
    // wait4() reports the usage of this one child. The combined figure for all children would keep
    // the highest peak so far and mix the two batches. Anything but a normal exit with status 0
    // counts as failed and returns -1.
    if (child < 0 || ::wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;
    folder.deleteRecursively();
    return (double) usage.ru_maxrss / 1024.0; // kB on Linux
}

int batchMemoryBench (double seconds)
{
    const auto renderer = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("heftwerk-render");
    const auto two = batchPeakMegabytes (renderer, 2, seconds);
    const auto twenty = batchPeakMegabytes (renderer, 20, seconds);
    if (two <= 0.0 || twenty <= 0.0)
    {
        std::fprintf (stderr, "heftwerk-bench: running %s failed\n", renderer.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("renderer batch peak memory (files of %.1f s, stereo 24-bit 48 kHz, one worker per core): "
                 "2 files %.1f MB, 20 files %.1f MB (20 / 2: %.2fx)\n",
                 seconds, two, twenty, twenty / two);
    return 0;
}
const char* nameOf (heftwerk::dsp::ChunkStep step)
{
    using S = heftwerk::dsp::ChunkStep;
    switch (step)
    {
        case S::dryAndUpsample: return "dry copy, upsampling";
        case S::controls: return "smoothers, activity, requests";
        case S::preClip: return "mode pre-clip";
        case S::inputCutsAndTone: return "input gain, cuts, tone";
        case S::fet: return "FET";
        case S::tube: return "TUBE";
        case S::tape: return "TAPE";
        case S::punch: return "PUNCH";
        case S::heft: return "HEFT";
        case S::warmth: return "WARMTH";
        case S::depthAndPostGain: return "depth shelf, post gain";
        case S::tapeCrosstalk: return "tape crosstalk";
        case S::trimAndOutputGain: return "trim, output gain";
        case S::v3: return "V3";
        case S::downsample: return "downsampling";
        case S::outputCuts: return "output cuts";
        case S::autoGain: return "auto gain";
        case S::limiter: return "limiter";
        case S::mixAndPeaks: return "mix, bypass, peaks";
        case S::begin:
        case S::count: break;
    }
    return "?";
}

struct NamedPatch
{
    std::string name;
    Setter patch;
};

/** The stage table: each step's ns per stereo frame (the fastest of three
    runs, step by step), their sum, processBlock as a whole with the probe and
    without it. */
int stagesBench (double seconds, int block, const std::vector<NamedPatch>& presets)
{
    // The slowest factory preset at 1x, by a short run of each.
    const NamedPatch* slowest = nullptr;
    double slowestNs = 0.0;
    for (const auto& preset : presets)
        if (const double ns = nsPerFrame (preset.patch, block, std::min (seconds, 1.0)); ns > slowestNs)
        {
            slowestNs = ns;
            slowest = &preset;
        }

    struct Column
    {
        std::string name;
        Setter patch;
        int hqIndex;
    };
    std::vector<Column> columns {
        { "default", [] (QorHeftwerkAudioProcessor&, int) {}, 0 },
        { "full", fullFixedPatch, 0 },
    };
    if (slowest != nullptr)
        columns.push_back ({ slowest->name, slowest->patch, 0 });
    columns.push_back ({ "full, HQ 4x", fullFixedPatch, 2 });

    constexpr size_t steps = (size_t) heftwerk::dsp::ChunkStep::count;
    std::vector<std::array<double, steps>> best (columns.size());
    std::vector<double> probedTotal (columns.size(), 1.0e30), plainTotal (columns.size(), 1.0e30);
    for (auto& b : best)
        b.fill (1.0e30);
    const int frames = (int) (seconds * 48000.0 / block) * block;
    for (int round = 0; round < 3; ++round)
        for (size_t c = 0; c < columns.size(); ++c)
        {
            StageClock clock;
            probedTotal[c] = std::min (probedTotal[c], nsPerFrame (columns[c].patch, block, seconds, columns[c].hqIndex, &clock));
            for (size_t k = 1; k < steps; ++k)
                best[c][k] = std::min (best[c][k], clock.ns[k] / frames);
            plainTotal[c] = std::min (plainTotal[c], nsPerFrame (columns[c].patch, block, seconds, columns[c].hqIndex));
        }

    std::printf ("ns per stereo frame at 48 kHz, blocks of %d, instruction set %s, fastest of 3 runs of %.1f s\n\n", block,
                 heftwerk::dsp::nameOf (heftwerk::dsp::activeInstructionSet()), seconds);
    std::printf ("| step |");
    for (const auto& column : columns)
        std::printf (" %s |", column.name.c_str());
    std::printf ("\n|---|");
    for (size_t c = 0; c < columns.size(); ++c)
        std::printf ("---:|");
    std::printf ("\n");
    std::vector<double> sum (columns.size(), 0.0);
    for (size_t k = 1; k < steps; ++k)
    {
        std::printf ("| %s |", nameOf ((heftwerk::dsp::ChunkStep) k));
        for (size_t c = 0; c < columns.size(); ++c)
        {
            std::printf (" %.1f |", best[c][k]);
            sum[c] += best[c][k];
        }
        std::printf ("\n");
    }
    const auto line = [&] (const char* label, const std::vector<double>& v) {
        std::printf ("| %s |", label);
        for (const double x : v)
            std::printf (" %.1f |", x);
        std::printf ("\n");
    };
    line ("sum of the steps", sum);
    line ("processBlock, timed by step", probedTotal);
    line ("processBlock, no probe", plainTotal);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool hq = argc > 1 && juce::String (argv[1]) == "--hq";
    if (hq)
    {
        --argc;
        ++argv;
    }
    if (argc > 1 && juce::String (argv[1]) == "--batch-memory")
        return batchMemoryBench (argc > 2 ? std::max (0.1, std::atof (argv[2])) : 10.0);
    int onlyFactor = 0; // 0: 1x, or every factor with --hq
    if (argc > 2 && juce::String (argv[1]) == "--factor")
    {
        onlyFactor = std::atoi (argv[2]);
        argc -= 2;
        argv += 2;
    }
    const bool stages = argc > 1 && juce::String (argv[1]) == "--stages";
    if (stages)
    {
        --argc;
        ++argv;
    }
    if (argc > 1 && juce::String (argv[1]) == "--meter")
        return meterBench (argc > 2 ? std::max (1, std::atoi (argv[2])) : 20000);

    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const juce::String only = argc > 2 ? juce::String (argv[2]) : juce::String();
    const int onlyBlock = argc > 3 ? std::atoi (argv[3]) : 0; // 0: blocks of 64 and 512

    struct Row
    {
        const char* name;
        Setter patch;
        std::string label {};
    };
    std::vector<Row> rows {
        { "default", [] (QorHeftwerkAudioProcessor&, int) {
         } },
        { "cut filters sweeping", sweepingCuts },
        { "full", fullPatch },
        { "full, fixed cuts", fullFixedPatch },
    };

    // Each factory preset's values.
    const auto presetDir = juce::File (heftwerk::buildpaths::sourceDir).getChildFile ("resources/presets");
    auto presetFiles = presetDir.findChildFiles (juce::File::findFiles, false, "*.qor");
    presetFiles.sort();
    for (const auto& file : presetFiles)
    {
        auto xml = std::shared_ptr<juce::XmlElement> (juce::XmlDocument::parse (file).release());
        if (xml == nullptr)
            continue;
        static std::vector<std::string> names;
        names.push_back (("preset " + file.getFileNameWithoutExtension()).toStdString());
        rows.push_back ({ nullptr, [xml] (QorHeftwerkAudioProcessor& p, int step) {
                             if (step < 0)
                                 for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                                     setPlain (p, param->getStringAttribute ("id").toRawUTF8(), (float) param->getDoubleAttribute ("value"));
                         } });
        rows.back().label = names.back();
    }

    if (stages)
    {
        std::vector<NamedPatch> presets;
        for (const auto& row : rows)
            if (row.name == nullptr)
                presets.push_back ({ row.label, row.patch });
        return stagesBench (argc > 1 ? std::max (0.1, std::atof (argv[1])) : 5.0, argc > 2 ? std::max (16, std::atoi (argv[2])) : 512,
                            presets);
    }

    std::printf ("instruction set: %s (widest here: %s; HEFTWERK_ISA=scalar, sse2, sse4, avx or avx512 forces one)\n",
                 heftwerk::dsp::nameOf (heftwerk::dsp::activeInstructionSet()),
                 heftwerk::dsp::nameOf (heftwerk::dsp::widestAvailableInstructionSet()));
    std::printf ("%-34s %6s %4s %10s %11s%s\n", "patch", "block", "HQ", "ns/frame", "x realtime", hq ? "   cost vs 1x" : "");
    for (const auto& row : rows)
    {
        const std::string name = row.name != nullptr ? std::string (row.name) : row.label;
        if (only.isNotEmpty() && ! juce::String (name).startsWith (only))
            continue;
        for (int block : { 64, 512 })
        {
            if (onlyBlock > 0 && block != onlyBlock)
                continue;
            double plain = 0.0;
            for (int index = 0; index < (hq || onlyFactor > 0 ? (int) heftwerk::hqFactors.size() : 1); ++index)
            {
                if (onlyFactor > 0 && heftwerk::hqFactors[(size_t) index] != onlyFactor)
                    continue;
                const double ns = nsPerFrame (row.patch, block, seconds, index);
                if (index == 0)
                    plain = ns;
                std::printf ("%-34s %6d %3dx %10.1f %11.1f", name.c_str(), block, heftwerk::hqFactors[(size_t) index], ns, 1.0e9 / (ns * 48000.0));
                if (hq)
                    std::printf ("   %9.2fx", ns / plain);
                std::printf ("\n");
                std::fflush (stdout);
            }
        }
    }
    return 0;
}
