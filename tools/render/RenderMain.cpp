// heftwerk-render: plays audio files through the processor (the same code as
// the plug-in) and writes the results.
#include <juce_audio_formats/juce_audio_formats.h>

#include "common/AudioInput.h"
#include "common/OfflineRender.h"
#include "common/ToolSupport.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
const char* usage = R"(usage:
  heftwerk-render [options] INPUT OUTPUT          render one file
  heftwerk-render [options] -o FOLDER INPUT...    render files or folders into FOLDER
  heftwerk-render [options] OUTPUT                render a generated demo signal
  heftwerk-render --list-presets | --describe

options:
  --preset ID|FILE   a preset by identifier ("Factory/Tape Crunch", "User/Mine") or a .qor file
  --set ID=VALUE     set a parameter (plain value, OFF for the filters, HEFTIER, AGGRO, on/off);
                     may be repeated, applied after --preset
  --block N          block size in samples (default 512)
  --bits 16|24|32f   output bit depth (default: the input's)
  --seed N           drift seed (default 1); the same seed gives the same output bits
  --oversample N     run the processor at 2, 4 or 8 times the file's rate between linear-phase
                     resamplers: harmonics above half the rate no longer fold back as aliases;
                     the output keeps the input's rate, length and alignment (about N+1 times
                     slower); without it the output is exactly what the plug-in plays, at
                     its HQ setting: --set hqFactor=2x or 4x is the same as --oversample 2 or 4
  -o, --out PATH     output folder for several inputs
  --jobs N           files rendered at once with -o (default: one per processor core);
                     each file's output is the same whatever N is
  --strict           refuse a damaged input (exit 1, nothing written) instead of reading what
                     it holds: a header announcing more audio than the file holds, a chunk
                     running past its end, a FLAC stream that ends early, has damaged frames
                     or fails its MD5 checksum; without it such a file is cut to its real
                     audio with a warning
  -q, --quiet        no progress bar
Input: WAV, AIFF or FLAC, mono or stereo, any sample rate; WAV and AIFF with 8, 16, 24 or
32-bit integer or 32-bit float samples. Output: the input's format.
)";

struct Options
{
    juce::String preset;
    juce::StringArray sets, positional;
    int block = 512;
    juce::String bits;
    juce::int64 seed = 1;
    int oversample = 1;
    bool oversampleGiven = false;
    juce::String outFolder;
    int jobs = 0; // 0: one per core
    bool quiet = false, listPresets = false, describe = false, help = false, strict = false;
};

int fail (const juce::String& message)
{
    std::cerr << "heftwerk-render: " << message << std::endl;
    return 1;
}

juce::String dbText (double gain)
{
    return gain <= 1.0e-10 ? juce::String ("-inf") : juce::String (20.0 * std::log10 (gain), 1);
}

struct Levels
{
    double peak = 0.0, rms = 0.0;
};

Levels measure (const juce::AudioBuffer<float>& b)
{
    Levels l;
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        l.peak = std::max (l.peak, (double) b.getMagnitude (ch, 0, b.getNumSamples()));
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    }
    const auto n = (double) b.getNumSamples() * std::max (1, b.getNumChannels());
    l.rms = n > 0 ? std::sqrt (sum / n) : 0.0;
    return l;
}

/** A few seconds of a drum-like pattern (kick, snare, hats) and a bass note. */
juce::AudioBuffer<float> makeDemoSignal (double sr)
{
    const int n = (int) (4.0 * sr);
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    juce::Random r (7);
    const double beat = 0.5; // 120 BPM
    const auto twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sr;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat);
        double kick = 0.0, snare = 0.0, hat = 0.0;
        if (beatIndex % 2 == 0)
        {
            const double f = 45.0 + 90.0 * std::exp (-inBeat * 30.0);
            kick = 0.9 * std::exp (-inBeat * 9.0) * std::sin (twoPi * f * inBeat);
        }
        else
        {
            snare = std::exp (-inBeat * 18.0) * (0.35 * (2.0 * r.nextDouble() - 1.0) + 0.3 * std::sin (twoPi * 190.0 * inBeat));
        }
        const double inEighth = std::fmod (t, beat / 2.0);
        hat = 0.12 * std::exp (-inEighth * 60.0) * (2.0 * r.nextDouble() - 1.0);
        const double bass = 0.35 * std::sin (twoPi * 55.0 * t) * (t < 3.6 ? 1.0 : (4.0 - t) / 0.4);
        b.setSample (0, i, (float) (0.6 * (kick + snare + 0.8 * hat + bass)));
        b.setSample (1, i, (float) (0.6 * (kick + 0.9 * snare + 1.2 * hat + bass)));
    }
    return b;
}

class Progress
{
public:
    explicit Progress (bool enabled) : on (enabled) {}
    void show (const juce::String& label, double fraction)
    {
        if (! on)
            return;
        const int width = 30, filled = juce::jlimit (0, width, (int) (fraction * width));
        std::cerr << "\r" << label.substring (0, 40).toStdString() << " ["
                  << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
                  << (int) (fraction * 100.0) << "%" << std::flush;
    }
    void done()
    {
        if (on)
            std::cerr << "\r" << std::string (80, ' ') << "\r" << std::flush;
    }

private:
    bool on;
};

/** A processor with the given settings, made on the calling thread (it
    reads the preset library). */
juce::String makeProcessor (std::unique_ptr<QorHeftwerkAudioProcessor>& processor, const Options& options)
{
    processor = std::make_unique<QorHeftwerkAudioProcessor>();
    if (options.preset.isNotEmpty())
        if (auto error = heftwerk::tools::applyPreset (*processor, options.preset); error.isNotEmpty())
            return error;
    for (auto& s : options.sets)
        if (auto error = heftwerk::tools::applyAssignment (*processor, s); error.isNotEmpty())
            return error;
    processor->setDriftSeed (options.seed);
    return {};
}

std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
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

/** Writes through a temporary file next to the target, then moves it over. */
juce::String writeAudio (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bits, bool floatingPoint)
{
    auto format = formatFor (target);
    if (format == nullptr)
        return "unsupported output format: " + target.getFileName() + " (use .wav, .aiff or .flac)";
    const bool isWav = dynamic_cast<juce::WavAudioFormat*> (format.get()) != nullptr;
    if (! format->getPossibleBitDepths().contains (bits) || (floatingPoint && ! isWav) || (bits == 32 && ! floatingPoint && isWav))
        return juce::String (bits) + (floatingPoint ? "-bit float" : "-bit") + " is not possible in " + format->getFormatName()
            + " output";
    if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory())
        return "cannot create " + target.getParentDirectory().getFullPathName();

    juce::TemporaryFile temp (target);
    {
        std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream().release());
        if (stream == nullptr)
            return "cannot write next to " + target.getFullPathName();
        // 32-bit WAV is written as IEEE float.
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                                  (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return "cannot create a " + format->getFormatName() + " writer for " + target.getFileName();
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return "writing " + target.getFileName() + " failed";
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return {};
}

struct Job
{
    juce::File input, output;
};

int run (const Options& options)
{
    if (options.help)
    {
        std::cout << usage;
        return 0;
    }
    if (options.listPresets || options.describe)
    {
        QorHeftwerkAudioProcessor processor;
        if (options.describe)
            std::cout << heftwerk::tools::describeParameters (processor);
        if (options.listPresets && processor.getPresetLibrary() != nullptr)
            for (auto& id : processor.getPresetLibrary()->listPresetIds())
                std::cout << id << "\n";
        return 0;
    }
    if (options.block < 1 || options.block > 65536)
        return fail ("--block must be between 1 and 65536");
    if (options.bits.isNotEmpty() && options.bits != "16" && options.bits != "24" && options.bits != "32f")
        return fail ("--bits must be 16, 24 or 32f");
    if (options.jobs < 0)
        return fail ("--jobs must be a whole number of at least 1");
    if (options.oversampleGiven && (options.oversample < 2 || ! heftwerk::tools::isValidOversampling (options.oversample)))
        return fail ("--oversample must be 2, 4 or 8");

    // Check the settings once before touching any file.
    {
        QorHeftwerkAudioProcessor probe;
        if (options.preset.isNotEmpty())
            if (auto e = heftwerk::tools::applyPreset (probe, options.preset); e.isNotEmpty())
                return fail (e);
        for (auto& s : options.sets)
            if (auto e = heftwerk::tools::applyAssignment (probe, s); e.isNotEmpty())
                return fail (e);
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    std::vector<Job> jobs;
    bool demo = false;
    if (options.outFolder.isNotEmpty())
    {
        const auto folder = cwd.getChildFile (options.outFolder);
        if (options.positional.isEmpty())
            return fail ("no input given");
        for (auto& p : options.positional)
        {
            const auto in = cwd.getChildFile (p);
            if (in.isDirectory())
            {
                auto files = in.findChildFiles (juce::File::findFiles, false, "*.wav;*.aif;*.aiff;*.flac;*.WAV;*.AIF;*.AIFF;*.FLAC");
                files.sort();
                for (auto& f : files)
                    jobs.push_back ({ f, folder.getChildFile (f.getFileName()) });
            }
            else
            {
                jobs.push_back ({ in, folder.getChildFile (in.getFileName()) });
            }
        }
        if (jobs.empty())
            return fail ("no audio files found in the input");
    }
    else if (options.positional.size() == 2)
    {
        jobs.push_back ({ cwd.getChildFile (options.positional[0]), cwd.getChildFile (options.positional[1]) });
    }
    else if (options.positional.size() == 1)
    {
        demo = true;
        jobs.push_back ({ {}, cwd.getChildFile (options.positional[0]) });
    }
    else
    {
        std::cerr << usage;
        return 2;
    }

    // Read and check every input first: an error writes nothing at all.
    struct Loaded
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 48000.0;
        int bits = 24;
        bool isFloat = false;
    };
    std::vector<Loaded> loaded;
    for (auto& job : jobs)
    {
        Loaded l;
        if (demo)
        {
            l.audio = makeDemoSignal (l.sampleRate);
            l.bits = 24;
        }
        else
        {
            if (job.input == job.output)
                return fail ("the output path equals the input path: " + job.input.getFullPathName());
            heftwerk::tools::ReadOptions readOptions;
            readOptions.strict = options.strict;
            heftwerk::tools::AudioInput input;
            if (auto error = heftwerk::tools::readAudioFile (job.input, readOptions, input); error.isNotEmpty())
                return fail (error);
            for (auto& warning : input.warnings)
                std::cerr << "heftwerk-render: warning: " << warning << std::endl;
            if (auto error = heftwerk::tools::checkRenderable (input, job.input.getFullPathName()); error.isNotEmpty())
                return fail (error);
            l.sampleRate = input.sampleRate;
            l.isFloat = input.isFloat;
            // The output keeps the input's depth where the output format has
            // it, else the next larger one (8 and 12 bits become 16, 20 bits 24).
            l.bits = 32;
            if (input.bitsPerSample <= 16)
                l.bits = 16;
            else if (input.bitsPerSample <= 24)
                l.bits = 24;
            if (l.bits == 32 && ! l.isFloat && formatFor (job.output) != nullptr
                && dynamic_cast<juce::WavAudioFormat*> (formatFor (job.output).get()) != nullptr)
                l.isFloat = true; // WAV is written at 32 bits as float only
            l.audio = std::move (input.audio);
        }
        if (formatFor (job.output) == nullptr)
            return fail ("unsupported output format: " + job.output.getFileName() + " (use .wav, .aiff or .flac)");
        loaded.push_back (std::move (l));
    }

    // Workers take the files one at a time. Every file gets a fresh processor
    // (made and dropped one at a time: they read the preset library), so a
    // file's output does not depend on how many run at once.
    std::mutex setUpLock;

    const auto labelOf = [&] (size_t k) {
        return demo ? juce::String ("demo") : jobs[k].input.getFileName();
    };
    const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const int workers = juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : cores);

    struct Result
    {
        juce::String error, line;
    };
    std::vector<Result> results (jobs.size());
    Progress progress (! options.quiet && ::isatty (2));
    std::mutex progressLock;
    std::atomic<size_t> next { 0 }, finished { 0 };
    std::atomic<bool> failed { false };

    const auto work = [&] {
        for (size_t k = next++; k < jobs.size() && ! failed; k = next++)
        {
            auto& job = jobs[k];
            auto& l = loaded[k];
            const auto before = measure (l.audio);
            const auto label = labelOf (k);
            std::unique_ptr<QorHeftwerkAudioProcessor> processor;
            juce::String error;
            {
                const std::scoped_lock lock (setUpLock);
                error = makeProcessor (processor, options);
            }
            if (error.isEmpty())
                error = heftwerk::tools::renderOffline (*processor, l.audio, l.sampleRate, options.block, options.oversample,
                                                        [&] (double done) {
                                                            if (workers == 1)
                                                                progress.show (label, done);
                                                        });
            {
                const std::scoped_lock lock (setUpLock);
                processor.reset();
            }
            if (error.isEmpty())
            {
                int bits = l.bits;
                bool isFloat = l.isFloat;
                if (options.bits == "16")
                {
                    bits = 16;
                    isFloat = false;
                }
                if (options.bits == "24")
                {
                    bits = 24;
                    isFloat = false;
                }
                if (options.bits == "32f")
                {
                    bits = 32;
                    isFloat = true;
                }
                error = writeAudio (job.output, l.audio, l.sampleRate, bits, isFloat);
            }
            if (error.isEmpty())
            {
                const auto after = measure (l.audio);
                results[k].line = label + " -> " + job.output.getFullPathName() + ": in peak " + dbText (before.peak)
                    + " dBFS, rms " + dbText (before.rms) + " dBFS; out peak " + dbText (after.peak) + " dBFS, rms "
                    + dbText (after.rms) + " dBFS";
            }
            results[k].error = error;
            if (error.isNotEmpty())
                failed = true;      // stop taking files, as one at a time did
            l.audio.setSize (0, 0); // written: its memory is not needed any more

            const auto done = ++finished;
            if (workers > 1)
            {
                const std::scoped_lock lock (progressLock);
                progress.show (juce::String ((int) done) + " of " + juce::String ((int) jobs.size()) + " files",
                               (double) done / (double) jobs.size());
            }
        }
    };

    if (workers == 1)
    {
        work();
    }
    else
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back (work);
        for (auto& t : threads)
            t.join();
    }
    progress.done();

    for (auto& r : results)
    {
        if (r.error.isNotEmpty())
            return fail (r.error);
        std::cout << r.line << std::endl;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        const auto next = [&]() -> juce::String {
            if (i + 1 >= argc)
            {
                std::cerr << "heftwerk-render: " << a << " needs a value" << std::endl;
                std::exit (2);
            }
            return juce::String (argv[++i]);
        };
        if (a == "--help" || a == "-h")
            options.help = true;
        else if (a == "--list-presets")
            options.listPresets = true;
        else if (a == "--describe")
            options.describe = true;
        else if (a == "--preset")
            options.preset = next();
        else if (a == "--set")
            options.sets.add (next());
        else if (a == "--block")
            options.block = next().getIntValue();
        else if (a == "--bits")
            options.bits = next();
        else if (a == "--seed")
            options.seed = next().getLargeIntValue();
        else if (a == "--oversample")
        {
            const auto text = next().trim();
            options.oversampleGiven = true;
            options.oversample = text.containsOnly ("0123456789") && text.length() <= 2 ? text.getIntValue() : 0;
        }
        else if (a == "-o" || a == "--out")
            options.outFolder = next();
        else if (a == "--jobs")
        {
            const auto text = next().trim();
            options.jobs = text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 4 ? text.getIntValue() : -1;
            if (options.jobs == 0)
                options.jobs = -1;
        }
        else if (a == "--strict")
            options.strict = true;
        else if (a == "-q" || a == "--quiet")
            options.quiet = true;
        else if (a.startsWith ("-") && a.length() > 1)
        {
            std::cerr << "heftwerk-render: unknown option " << a << "\n"
                      << usage;
            return 2;
        }
        else
            options.positional.add (a);
    }
    return run (options);
}
