// heftwerk-render: plays audio files through the processor (the same code as
// the plug-in) and writes the results.
#include <juce_audio_formats/juce_audio_formats.h>

#include "common/AudioInput.h"
#include "common/AudioOutput.h"
#include "common/OfflineRender.h"
#include "common/ToolSupport.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
// Goes to standard output with exit code 0 for --help, and to standard error with exit code 2 when
// the arguments make no sense. The block, seed and demo behaviour it promises has to stay in step
// with the defaults in Options.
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
  -y, --overwrite    replace outputs that exist already; without it an existing output is
                     refused before anything is rendered
  -q, --quiet        no progress bar
An output never replaces an input, by whatever name either is reached, and a lone file name
that is an existing audio file is refused (it is where the demo is written). Two inputs that
would be written to one output name are refused before rendering. Every output is written to
a temporary file next to it first and put in place only when all of them are written: any
error (a damaged input, a full disk) leaves every output as it was.
Input: WAV, AIFF or FLAC, mono or stereo, any sample rate; WAV and AIFF with 8, 16, 24 or
32-bit integer or 32-bit float samples. Output: the input's format.
)";

// The command line after parsing. main only fills it in; the checks on ranges and combinations are
// in run, so a value here may still be invalid.
struct Options
{
    juce::String preset;
    juce::StringArray sets, positional;
    juce::StringArray arguments; // as given, for messages that suggest a command
    int block = 512;
    juce::String bits;
    juce::int64 seed = 1;
    int oversample = 1;
    // Tells an explicit --oversample 1, which is refused, from the default of 1, which means no
    // oversampling.
    bool oversampleGiven = false;
    juce::String outFolder;
    int jobs = 0; // 0: one per core
    bool quiet = false, listPresets = false, describe = false, help = false, strict = false, overwrite = false;
};

// Prints the message and gives back exit code 1, so that run and main can write "return fail
// (...)". Usage errors return 2 instead.
int fail (const juce::String& message)
{
    std::cerr << "heftwerk-render: " << message << std::endl;
    return 1;
}

// Turns a linear gain into decibels with one decimal: 1.0 gives 0.0 and 0.5 gives -6.0. Anything
// at or below 1.0e-10 (-200 dB) becomes "-inf", which also keeps zero away from the logarithm.
juce::String dbText (double gain)
{
    return gain <= 1.0e-10 ? juce::String ("-inf") : juce::String (20.0 * std::log10 (gain), 1);
}

// Linear values, where 1.0 is full scale; dbText converts them for the report.
struct Levels
{
    double peak = 0.0, rms = 0.0;
};

// Takes the peak as the largest magnitude in any channel, and the RMS over the samples of all
// channels together rather than per channel. The sum is kept in double so that long files don't
// lose small squares.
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
    // An empty buffer gives n = 0 and so an RMS of 0 instead of a division by zero.
    const auto n = (double) b.getNumSamples() * std::max (1, b.getNumChannels());
    l.rms = n > 0 ? std::sqrt (sum / n) : 0.0;
    return l;
}

/** A few seconds of a drum-like pattern (kick, snare, hats) and a bass note. */
juce::AudioBuffer<float> makeDemoSignal (double sr)
{
    // Four seconds, which is 192000 samples at 48000 Hz and eight beats of half a second.
    const int n = (int) (4.0 * sr);
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    // The fixed seed makes the noise, and so the whole demo, the same on each run. The numbers are
    // drawn in sample order, so an extra draw anywhere in the loop changes all the noise after it.
    juce::Random r (7);
    const double beat = 0.5; // 120 BPM
    const auto twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sr;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat);
        double kick = 0.0, snare = 0.0, hat = 0.0;
        // Beats 0, 2, 4 and 6 carry the kick, and the odd beats the snare.
        if (beatIndex % 2 == 0)
        {
            // The value of f falls from 135 towards 45 within the beat, which gives the kick its
            // downward sweep.
            const double f = 45.0 + 90.0 * std::exp (-inBeat * 30.0);
            kick = 0.9 * std::exp (-inBeat * 9.0) * std::sin (twoPi * f * inBeat);
        }
        else
        {
            // Noise mapped from 0..1 to -1..1, plus a 190 Hz tone, under one decaying envelope.
            snare = std::exp (-inBeat * 18.0) * (0.35 * (2.0 * r.nextDouble() - 1.0) + 0.3 * std::sin (twoPi * 190.0 * inBeat));
        }
        // The hat restarts every quarter of a second, twice per beat, independently of kick and
        // snare.
        const double inEighth = std::fmod (t, beat / 2.0);
        hat = 0.12 * std::exp (-inEighth * 60.0) * (2.0 * r.nextDouble() - 1.0);
        // The bass holds its level until 3.6 s and then fades in a straight line to zero at 4.0 s,
        // so the file doesn't end in a click; at 3.8 s the factor is 0.5.
        const double bass = 0.35 * std::sin (twoPi * 55.0 * t) * (t < 3.6 ? 1.0 : (4.0 - t) / 0.4);
        // The snare leans left and the hat right, so the two channels differ. The factor 0.6 keeps
        // the sum under full scale: at most 0.6 * (0.9 + 1.2 * 0.12 + 0.35), about 0.84, on a kick
        // beat in the right channel.
        b.setSample (0, i, (float) (0.6 * (kick + snare + 0.8 * hat + bass)));
        b.setSample (1, i, (float) (0.6 * (kick + 0.9 * snare + 1.2 * hat + bass)));
    }
    return b;
}

// A one-line bar on standard error, redrawn in place. It has no lock of its own: with several
// workers the caller must hold progressLock around show.
class Progress
{
public:
    explicit Progress (bool enabled) : on (enabled) {}
    void show (const juce::String& label, double fraction)
    {
        if (! on)
            return;
        // Limited to 0..30 because both the filled and the empty part are converted to an unsigned
        // length below; a fraction of 0.5 gives 15 marks.
        const int width = 30, filled = juce::jlimit (0, width, (int) (fraction * width));
        // The carriage return without a newline draws over the previous bar. With the label cut to
        // 40 characters, a full line is 40 + 2 + 30 + 2 + 4 = 78 characters, which the 80 blanks
        // in done() cover.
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
    // Returns an empty string on success, otherwise the reason. The processor is set even when an
    // error comes back, so the caller still has to drop it.
    processor = std::make_unique<QorHeftwerkAudioProcessor>();
    if (options.preset.isNotEmpty())
        if (auto error = heftwerk::tools::applyPreset (*processor, options.preset); error.isNotEmpty())
            return error;
    // Assignments come after the preset, in the order given, so they override its values and a
    // later --set of the same parameter wins over an earlier one.
    for (auto& s : options.sets)
        if (auto error = heftwerk::tools::applyAssignment (*processor, s); error.isNotEmpty())
            return error;
    processor->setDriftSeed (options.seed);
    return {};
}

// One file to render. Only the two paths are given when the job is made; bits and isFloat keep
// these defaults until checkJobs calls chooseDepth.
struct Job
{
    juce::File input, output;
    int bits = 24;
    bool isFloat = false;
};

/** The depth an output is written at: the input's where the output format
    has it, else the next larger one (8 and 12 bits become 16, 20 bits 24;
    WAV holds 32 bits as float only), unless --bits says otherwise. */
void chooseDepth (Job& job, int inputBits, bool inputFloat, const juce::String& bitsOption)
{
    job.isFloat = inputFloat;
    job.bits = inputBits <= 16 ? 16 : (inputBits <= 24 ? 24 : 32);
    // Concerns only 32-bit integer input, since the condition needs 32 bits and no float. The
    // format follows from the output, not the input, so the same source can end as float in a WAV
    // and stay integer in another format.
    if (auto format = heftwerk::tools::outputFormatFor (job.output);
        job.bits == 32 && ! job.isFloat && format != nullptr && dynamic_cast<juce::WavAudioFormat*> (format.get()) != nullptr)
        job.isFloat = true;
    // Comes last so that --bits overrides everything derived above: a 32-bit integer input going
    // to WAV is float by now, but with --bits 24 it ends as 24-bit integer.
    if (bitsOption == "16" || bitsOption == "24")
    {
        job.bits = bitsOption.getIntValue();
        job.isFloat = false;
    }
    else if (bitsOption == "32f")
    {
        job.bits = 32;
        job.isFloat = true;
    }
}

// Quotes a word for a POSIX shell when it holds a special character or is empty. A single quote
// can't stand inside single quotes, so it closes them, adds an escaped quote and opens them again:
// it's becomes 'it'\''s'.
juce::String shellWord (const juce::String& word)
{
    return word.containsAnyOf (" \t'\"$&;|<>()*?[]#~`\\") || word.isEmpty() ? "'" + word.replace ("'", "'\\''") + "'" : word;
}

/** Everything that can be known before rendering: the inputs' headers, the
    depths the outputs can hold, outputs that would overwrite an input or
    each other, existing outputs and folders that cannot be written. */
juce::String checkJobs (std::vector<Job>& jobs, bool demo, const Options& options)
{
    using heftwerk::tools::FileIdentity;
    // Gets one entry per job in job order, so inputs[i] belongs to jobs[i]. For the demo it stays
    // empty, and the comparison with the outputs below has nothing to go through.
    std::vector<FileIdentity> inputs;
    for (auto& job : jobs)
    {
        if (demo)
        {
            chooseDepth (job, 24, false, options.bits);
        }
        else
        {
            heftwerk::tools::ReadOptions probe;
            // The same strictness as the later render, so that both reads judge the file by the
            // same setting.
            probe.strict = options.strict;
            probe.headerOnly = true;
            heftwerk::tools::AudioInput header;
            if (auto error = heftwerk::tools::readAudioFile (job.input, probe, header); error.isNotEmpty())
                return error;
            // The depth must be settled before checkOutputDepth below, which tests what will
            // really be written rather than what the input held.
            chooseDepth (job, header.bitsPerSample, header.isFloat, options.bits);
            inputs.push_back (heftwerk::tools::fileIdentity (job.input));
        }
        if (auto error = heftwerk::tools::checkOutputDepth (job.output, job.bits, job.isFloat); error.isNotEmpty())
            return error;
    }

    std::vector<FileIdentity> outputs;
    for (size_t k = 0; k < jobs.size(); ++k)
    {
        const auto& job = jobs[k];
        // Identities are compared instead of path texts, because one file can be reached by
        // several names.
        const auto output = heftwerk::tools::fileIdentity (job.output);
        if (! output.valid)
            return "cannot write " + job.output.getFullPathName() + ": its folder cannot be looked at";
        // Each output is held against all inputs, not just its own: with several files, the output
        // of one may be the source of another that is still to be read. The index i == k only
        // picks the clearer message.
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i] == output)
                return i == k ? "the output equals the input: " + job.output.getFullPathName() + " is " + jobs[i].input.getFullPathName()
                        + " (an input is never overwritten)"
                              : "the output " + job.output.getFullPathName() + " of " + job.input.getFullPathName() + " is the input "
                        + jobs[i].input.getFullPathName() + " (an input is never overwritten)";
        // Holds only the outputs of earlier jobs, so each pair is compared once and outputs[i]
        // belongs to jobs[i]. With -o, a/kick.wav and b/kick.wav collide here, as both keep their
        // file name.
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i] == output)
                return jobs[i].input.getFullPathName() + " and " + job.input.getFullPathName() + " would both be written to "
                    + job.output.getFullPathName() + "; render them into different folders or rename one";
        outputs.push_back (output);
    }

    // Existing outputs are collected rather than refused at the first one, so a single message can
    // cover them all. A folder problem found in the same loop is returned at once and takes
    // precedence.
    juce::StringArray existing;
    for (auto& job : jobs)
    {
        if (job.output.isDirectory())
            return "cannot write " + job.output.getFullPathName() + ": it is a folder";
        if (job.output.exists() && ! options.overwrite)
            existing.add (job.output.getFullPathName());
        if (auto error = heftwerk::tools::checkOutputFolder (job.output); error.isNotEmpty())
            return error;
    }
    if (! existing.isEmpty())
    {
        // Up to three paths are listed in full; with five, the first two are named, followed by
        // "and 3 more".
        auto list = existing.size() <= 3 ? existing.joinIntoString (", ")
                                         : existing[0] + ", " + existing[1] + " and " + juce::String (existing.size() - 2) + " more";
        return list + (existing.size() == 1 ? " exists" : " exist") + "; nothing was written (--overwrite, or -y, replaces existing outputs)";
    }
    return {};
}

// Returns the exit code: 0 for success, 1 for an error and 2 for a wrong set of names. All checks
// on options, inputs and outputs come before the first render.
int run (const Options& options)
{
    if (options.help)
    {
        std::cout << usage;
        return 0;
    }
    // Answered before the other options are checked. If both are given, the parameters are printed
    // first and then the preset identifiers.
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
    // Text that doesn't start with a number parses as 0 and is refused here too.
    if (options.block < 1 || options.block > 65536)
        return fail ("--block must be between 1 and 65536");
    if (options.bits.isNotEmpty() && options.bits != "16" && options.bits != "24" && options.bits != "32f")
        return fail ("--bits must be 16, 24 or 32f");
    // main stores -1 for anything that isn't a usable count; 0 is left for "not given" and passes.
    if (options.jobs < 0)
        return fail ("--jobs must be a whole number of at least 1");
    if (options.oversampleGiven && (options.oversample < 2 || ! heftwerk::tools::isValidOversampling (options.oversample)))
        return fail ("--oversample must be 2, 4 or 8");

    // Check the settings once before touching any file.
    {
        // Exists only for this block and is gone before any worker starts. Each render applies the
        // same preset and assignments again to its own processor through makeProcessor.
        QorHeftwerkAudioProcessor probe;
        if (options.preset.isNotEmpty())
            if (auto e = heftwerk::tools::applyPreset (probe, options.preset); e.isNotEmpty())
                return fail (e);
        for (auto& s : options.sets)
            if (auto e = heftwerk::tools::applyAssignment (probe, s); e.isNotEmpty())
                return fail (e);
    }

    // Relative names are resolved against this folder; getChildFile returns an absolute path as it
    // is.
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
                // Doesn't descend into subfolders. Sorting fixes the job order, and with it the
                // order of the report and which error is reported first.
                auto files = in.findChildFiles (juce::File::findFiles, false, "*.wav;*.aif;*.aiff;*.flac;*.WAV;*.AIF;*.AIFF;*.FLAC");
                files.sort();
                // The output keeps the full file name with its extension, so the format stays that
                // of the input.
                for (auto& f : files)
                    jobs.push_back ({ f, folder.getChildFile (f.getFileName()) });
            }
            else
            {
                jobs.push_back ({ in, folder.getChildFile (in.getFileName()) });
            }
        }
        // Only reached with folders that hold no matching file, since a name that isn't a folder
        // adds a job whether or not it exists.
        if (jobs.empty())
            return fail ("no audio files found in the input");
    }
    else if (options.positional.size() == 2)
    {
        jobs.push_back ({ cwd.getChildFile (options.positional[0]), cwd.getChildFile (options.positional[1]) });
    }
    else if (options.positional.size() == 1)
    {
        // A lone name is where the demo goes. A file that is already there
        // is most likely an input whose output was forgotten.
        const auto target = cwd.getChildFile (options.positional[0]);
        heftwerk::tools::ReadOptions probe;
        probe.headerOnly = true;
        heftwerk::tools::AudioInput header;
        // A file that is there but can't be read as audio is let through as a demo target;
        // checkJobs then still refuses to replace it without --overwrite.
        if (target.existsAsFile() && heftwerk::tools::readAudioFile (target, probe, header).isEmpty())
        {
            // For beat.wav this gives beat-heftwerk.wav. The folder is left out, so the suggested
            // output lies in the current folder.
            const auto suggestion = target.getFileNameWithoutExtension() + "-heftwerk" + target.getFileExtension();
            juce::String command = "heftwerk-render";
            for (auto& a : options.arguments)
                command << " " << shellWord (a);
            return fail (options.positional[0] + " is an audio file, and a lone file name is where a generated demo is written; "
                         + "nothing was written. To render it, name the output too:\n  " + command + " " + shellWord (suggestion));
        }
        demo = true;
        // The demo job has an empty input. Code that uses job.input must look at the demo flag
        // first, as checkJobs, labelOf and renderOne do.
        jobs.push_back ({ {}, target });
    }
    else
    {
        std::cerr << usage;
        return 2;
    }

    if (auto error = checkJobs (jobs, demo, options); error.isNotEmpty())
        return fail (error);

    // Workers take the files one at a time: each is read, rendered and
    // written to a temporary file next to its output in turn, so memory
    // holds at most one file per worker. Only when every file is written are
    // they put in place, so an error anywhere writes nothing. Every file gets
    // a fresh processor (made and dropped one at a time: they read the preset
    // library), so a file's output does not depend on how many run at once.
    std::mutex setUpLock;

    const auto labelOf = [&] (size_t k) {
        return demo ? juce::String ("demo") : jobs[k].input.getFileName();
    };
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
    // Never more workers than files: three files on eight cores give three workers. The jobs list
    // can't be empty here, so the range is valid.
    const int workers = juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : cores);

    // What one job leaves behind: an error, or the report line and the written output waiting to
    // be put in place. Both strings and the pointer stay empty for a job that was never started.
    struct Result
    {
        juce::String error, line;
        std::unique_ptr<heftwerk::tools::PendingOutput> output;
    };
    // Sized once and never resized while workers run. Each slot is touched only by the worker that
    // took its index, so it needs no lock, and the main thread reads the slots after all workers
    // are done.
    std::vector<Result> results (jobs.size());
    // The bar is drawn only when standard error is a terminal, so redirected logs don't fill with
    // carriage returns.
    Progress progress (! options.quiet && ::isatty (2));
    std::mutex progressLock;
    // next hands out job indices and finished counts completed ones; being atomic, they give no
    // two workers the same index or count.
    std::atomic<size_t> next { 0 }, finished { 0 };
    std::atomic<bool> failed { false };

    // Takes one job from reading to its temporary file and returns an empty string on success. It
    // may also throw; work turns that into an error text.
    const auto renderOne = [&] (size_t k) -> juce::String {
        auto& job = jobs[k];
        juce::AudioBuffer<float> audio;
        double sampleRate = 48000.0;
        if (demo)
        {
            audio = makeDemoSignal (sampleRate);
        }
        else
        {
            heftwerk::tools::ReadOptions readOptions;
            readOptions.strict = options.strict;
            heftwerk::tools::AudioInput input;
            if (auto error = heftwerk::tools::readAudioFile (job.input, readOptions, input); error.isNotEmpty())
                return error;
            {
                // The lock keeps the warnings of one file together and apart from the bar, which
                // another worker may be drawing on the same stream.
                const std::scoped_lock lock (progressLock);
                for (auto& warning : input.warnings)
                    std::cerr << "heftwerk-render: warning: " << warning << std::endl;
            }
            if (auto error = heftwerk::tools::checkRenderable (input, job.input.getFullPathName()); error.isNotEmpty())
                return error;
            sampleRate = input.sampleRate;
            audio = std::move (input.audio);
        }

        // Has to be measured now, because the render replaces the contents of this same buffer.
        const auto before = measure (audio);
        const auto label = labelOf (k);
        std::unique_ptr<QorHeftwerkAudioProcessor> processor;
        juce::String error;
        {
            // Held only while the processor is made, so the long render below runs in parallel.
            // Dropping the processor afterwards takes the lock again.
            const std::scoped_lock lock (setUpLock);
            error = makeProcessor (processor, options);
        }
        if (error.isEmpty())
            error = heftwerk::tools::renderOffline (*processor, audio, sampleRate, options.block, options.oversample,
                                                    [&] (double done) {
                                                        // With several workers, bars for single files would
                                                        // overwrite each other, and this call takes no lock;
                                                        // work shows a count of files instead.
                                                        if (workers == 1)
                                                            progress.show (label, done);
                                                    });
        {
            const std::scoped_lock lock (setUpLock);
            processor.reset();
        }
        if (error.isNotEmpty())
            return error;

        auto output = std::make_unique<heftwerk::tools::PendingOutput> (job.output);
        if (auto e = output->write (audio, sampleRate, job.bits, job.isFloat); e.isNotEmpty())
        {
            // Kept even though the write failed, because run asks each stored output for the
            // folders it created.
            results[k].output = std::move (output); // its folders are taken away with the rest
            return e;
        }
        // Stays pending until all jobs are done; run either commits it or drops it.
        results[k].output = std::move (output);
        // Taken from the rendered float buffer, not read back from the file, so a reduction to 16
        // or 24 bits doesn't show in these figures.
        const auto after = measure (audio);
        results[k].line = label + " -> " + job.output.getFullPathName() + ": in peak " + dbText (before.peak) + " dBFS, rms "
            + dbText (before.rms) + " dBFS; out peak " + dbText (after.peak) + " dBFS, rms " + dbText (after.rms) + " dBFS";
        return {};
    };

    const auto work = [&] {
        // Taking an index and moving on is one atomic step. After a failure no new file is
        // started, but those already being rendered run to their end; an index taken just then is
        // left with an empty result.
        for (size_t k = next++; k < jobs.size() && ! failed; k = next++)
        {
            juce::String error;
            // An exception leaving a thread's function would end the whole program, so exceptions
            // are turned into an ordinary error for this job.
            try
            {
                error = renderOne (k);
            }
            catch (const std::bad_alloc&)
            {
                error = "not enough memory to render " + (demo ? juce::String ("the demo") : jobs[k].input.getFullPathName());
            }
            catch (const std::exception& e)
            {
                error = "rendering " + (demo ? juce::String ("the demo") : jobs[k].input.getFullPathName()) + " failed: " + e.what();
            }
            results[k].error = error;
            if (error.isNotEmpty())
                failed = true; // stop taking files, as one at a time did

            // The counter's new value is kept in a local, so that the text and the bar below show
            // the same count even while other workers go on counting.
            const auto done = ++finished;
            if (workers > 1)
            {
                const std::scoped_lock lock (progressLock);
                progress.show (juce::String ((int) done) + " of " + juce::String ((int) jobs.size()) + " files",
                               (double) done / (double) jobs.size());
            }
        }
    };

    // A single worker runs on the calling thread.
    if (workers == 1)
    {
        work();
    }
    else
    {
        std::vector<std::thread> threads;
        // The lambda refers to locals of run, so all threads must be joined before it returns.
        // Joining also makes their results visible to this thread.
        for (int w = 0; w < workers; ++w)
            threads.emplace_back (work);
        for (auto& t : threads)
            t.join();
    }
    // Clears the bar first, so that error or report lines don't start in the middle of it.
    progress.done();

    if (failed)
    {
        // Nothing is put in place: the temporary files go, and the folders
        // made for them when they are empty again.
        juce::String error;
        juce::Array<juce::File> folders;
        for (auto& r : results)
        {
            // Keeps the first error in job order, which need not be the one that happened first.
            if (error.isEmpty())
                error = r.error;
            // The folder list must be copied before the reset below, as it can't be asked for once
            // the output is gone. A folder can only be found empty after all the temporary files
            // have been dropped, hence the separate loop afterwards.
            if (r.output != nullptr)
                folders.addArray (r.output->getCreatedFolders());
            r.output.reset();
        }
        // Going backwards removes folders added later first, so a parent listed before its child
        // can be empty by its turn. A folder that still holds anything is kept.
        for (int i = folders.size(); --i >= 0;)
            if (folders[i].isDirectory() && folders[i].findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty())
                folders[i].deleteFile();
        return fail (error + "; nothing was written");
    }

    for (size_t k = 0; k < results.size(); ++k)
    {
        // Without a failure the workers went through every index, so each result has its output
        // here.
        if (auto error = results[k].output->commit (options.overwrite); error.isNotEmpty())
        {
            // Files committed before the failing one stay in place. With k = 2 of 5 jobs, the
            // message says that 2 of 5 files were written before it.
            if (k > 0)
                error << " (" << juce::String ((int) k) << " of " << juce::String ((int) jobs.size()) << " files were written before it)";
            return fail (error);
        }
        // Printed only once the file is in place, and in job order whatever order the workers
        // finished in.
        std::cout << results[k].line << std::endl;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
#ifdef SIGXFSZ
    // Past a file size limit a write then fails with its reason, which the
    // renderer reports, instead of the process being killed.
    std::signal (SIGXFSZ, SIG_IGN);
#endif
    // Has to outlive everything that uses JUCE, the processors in particular, so it is made before
    // the options and lives until main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;
    // Collected in full before parsing, since the command suggested for a lone audio file repeats
    // all arguments.
    for (int i = 1; i < argc; ++i)
        options.arguments.add (juce::String::fromUTF8 (argv[i]));
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        // Moves i past the value, so the loop doesn't read it as an option. The value is taken as
        // it is, even if it starts with a dash; a missing one ends the program with code 2.
        const auto next = [&]() -> juce::String {
            if (i + 1 >= argc)
            {
                std::cerr << "heftwerk-render: " << a << " needs a value" << std::endl;
                std::exit (2);
            }
            return juce::String (argv[++i]);
        };
        // Options are only recorded here and acted on in run, so an unknown option later on the
        // line still ends with code 2 despite --help.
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
            // Text with anything but digits, or longer than two characters, becomes 0, which run
            // refuses: "4x" is an error rather than 4.
            options.oversample = text.containsOnly ("0123456789") && text.length() <= 2 ? text.getIntValue() : 0;
        }
        else if (a == "-o" || a == "--out")
            options.outFolder = next();
        else if (a == "--jobs")
        {
            const auto text = next().trim();
            // At most four digits, so up to 9999; anything else becomes -1. A typed 0 is turned
            // into -1 as well, because 0 stands for "one per core" in Options.
            options.jobs = text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 4 ? text.getIntValue() : -1;
            if (options.jobs == 0)
                options.jobs = -1;
        }
        else if (a == "--strict")
            options.strict = true;
        else if (a == "--overwrite" || a == "-y")
            options.overwrite = true;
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
    // Catches what is thrown outside renderOne, for instance while settings are applied or jobs
    // are checked, and turns it into a message with exit code 1.
    try
    {
        return run (options);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("not enough memory; nothing was written");
    }
    catch (const std::exception& e)
    {
        return fail (juce::String ("stopped: ") + e.what() + "; nothing was written");
    }
}
