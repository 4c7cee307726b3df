// The command-line tools, run as a user would run them.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "common/ToolSupport.h"
#include "dsp/VectorMath.h"

namespace
{
// Cuts out the text between the first "THD " and the next " %", so "THD 0.004 %" gives 0.004.
// Output without "THD " gives 0, and the number follows the wording of the analyser's report.
double thdFrom (const juce::String& output)
{
    return output.fromFirstOccurrenceOf ("THD ", false, false).upToFirstOccurrenceOf (" %", false, false).getDoubleValue();
}
} // namespace

// Renders a file with the tool and the same samples with a processor in this process, then
// compares them exactly. Preset, assignments, seed, rate and block size must agree on both sides,
// so a change to the command line here needs the same change in the direct run and in the repeated
// command.
TEST_F (ToolFixture, RenderEqualsTheProcessorBitForBit)
{
    // The fixed seed makes the noise the same in every run. The sine peaks at 0.5 and the noise
    // stays within 0.1, so the input keeps inside 0.6. The second channel's sine runs at twice the
    // first one's frequency, so swapped or merged channels would show.
    juce::Random r (3);
    juce::AudioBuffer<float> in (2, 30000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (ch, i, 0.5f * std::sin (0.013f * (float) i * (1.0f + (float) ch)) + 0.1f * (2.0f * r.nextFloat() - 1.0f));
    writeWav ("in.wav", in);

    auto result = render ({ "--preset", "Factory/Tape Crunch", "--set", "tubeMix=35", "--set", "clipMode=AGGRO",
                            "--seed", "9", "--block", "300", "in.wav", "out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("in peak") && result.output.contains ("out peak"));
    const auto out = readWav ("out.wav");
    ASSERT_EQ (out.getNumSamples(), in.getNumSamples());

    QorHeftwerkAudioProcessor p;
    // The preset goes in first and the two assignments on top of it, as the command line has them.
    ASSERT_EQ (heftwerk::tools::applyPreset (p, "Factory/Tape Crunch"), "");
    ASSERT_EQ (heftwerk::tools::applyAssignment (p, "tubeMix=35"), "");
    ASSERT_EQ (heftwerk::tools::applyAssignment (p, "clipMode=AGGRO"), "");
    p.setNonRealtime (true);
    p.setDriftSeed (9);
    p.setRateAndBufferSizeDetails (48000.0, 300);
    p.prepareToPlay (48000.0, 300);
    juce::MidiBuffer midi;
    // Blocks of 300 match --block 300, and 30000 samples make exactly 100 of them. The std::min
    // covers a shorter last block should the length be changed.
    for (int start = 0; start < in.getNumSamples(); start += 300)
    {
        // The view points into the memory of the input buffer, so each block is rendered in place
        // and the buffer ends up holding the expected output. That is possible only because in.wav
        // was written, and the tool run, before this loop.
        juce::AudioBuffer<float> view (in.getArrayOfWritePointers(), 2, start, std::min (300, in.getNumSamples() - start));
        p.processBlock (view, midi);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << ch << " @" << i;

    // The same command gives the same bits again.
    ASSERT_EQ (render ({ "--preset", "Factory/Tape Crunch", "--set", "tubeMix=35", "--set", "clipMode=AGGRO",
                         "--seed", "9", "--block", "300", "in.wav", "again.wav" })
                   .exitCode,
               0);
    // Compares whole files, header included, so anything in the output that changed from run to
    // run would fail here even with equal samples.
    EXPECT_TRUE (dir.getChildFile ("out.wav").hasIdenticalContentTo (dir.getChildFile ("again.wav")));
}

TEST (ToolSettings, SetAcceptsEveryTextFormAndRefusesTheRest)
{
    QorHeftwerkAudioProcessor p;
    struct Ok
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Each row gives the text and the plain value it must end up as, in the parameter's own unit
    // and not scaled to 0..1. OFF lies just outside the usable range: 0 for the low cut, and 20001
    // for the high cut, so that 20000 is still a frequency. Choices go by name in either case or
    // by index: "clean" is 2 and "0" is HEFT.
    const Ok accepted[] = {
        { "lowCutFreq", "OFF", 0.0f },
        { "lowCutFreq", "off", 0.0f },
        { "lowCutFreq", "120", 120.0f },
        { "highCutFreq", "OFF", 20001.0f },
        { "highCutFreq", "20000", 20000.0f },
        { "outputLpf", "10", 10.0f },
        { "outputHpf", "0", 0.0f },
        { "cleanMode", "HEFTIER", 1.0f },
        { "cleanMode", "clean", 2.0f },
        { "cleanMode", "0", 0.0f },
        { "clipMode", "AGGRO", 2.0f },
        { "clipMode", "OFF", 0.0f },
        { "autoGainOn", "on", 1.0f },
        { "autoGainOn", "off", 0.0f },
        { "bypassOn", "true", 1.0f },
        { "clarityOn", "0", 0.0f },
        { "inputGain", "-12.5", -12.5f },
        { "globalMix", "+50", 50.0f },
        { "tapeMix", "100", 100.0f },
        { "toneTilt", "-12", -12.0f },
    };
    // One processor takes the rows in turn, so a later row for the same parameter starts from the
    // value the earlier one left. The tolerance of 0.001 leaves room for float rounding in the
    // conversion.
    for (auto& c : accepted)
    {
        EXPECT_EQ (heftwerk::tools::setFromText (p, c.id, c.text), "") << c.id << "=" << c.text;
        EXPECT_NEAR (p.rawParameter (c.id)->load(), c.plain, 1e-3f) << c.id << "=" << c.text;
    }

    struct Bad
    {
        const char* assignment;
        const char* messagePart;
    };
    // Rows pair a refused text with a part of its message. The choices of clipMode have indices 0
    // to 2, so 3 is the first one past the end. "1e3" is refused as text, with the number message
    // and not the range one, so exponents are not accepted. A misspelt id must bring up the
    // nearest real one.
    const Bad refused[] = {
        { "tubeMix=101", "valid range 0.00 to 100.00" },
        { "inputGain=-30", "valid range -24.00 to 24.00" },
        { "lowCutFreq=5", "valid range 10 to 20000 Hz, or OFF" },
        { "highCutFreq=25000", "valid range 10 to 20000 Hz" },
        { "cleanMode=LOUD", "one of HEFT, HEFTIER, CLEAN" },
        { "clipMode=3", "one of OFF, SAFE, AGGRO" },
        { "autoGainOn=maybe", "on or off" },
        { "fetMix=abc", "a number" },
        { "fetMix=1e3", "a number" },
        { "tubMix=10", "unknown parameter \"tubMix\" (did you mean tubeMix" },
        { "tubeMix", "--set needs id=value" },
    };
    // An accepted assignment returns an empty string, which contains none of these parts, so the
    // one check covers both the refusal and its wording.
    for (auto& c : refused)
        EXPECT_TRUE (heftwerk::tools::applyAssignment (p, c.assignment).contains (c.messagePart))
            << c.assignment << ": " << heftwerk::tools::applyAssignment (p, c.assignment);
}

TEST_F (ToolFixture, ErrorsExitNonZeroAndWriteNothing)
{
    writeWav ("in.wav", heftwerk::test::sine (440.0, 0.3f, 48000.0, 4800), 24);
    writeWav ("surround.wav", heftwerk::test::sine (440.0, 0.3f, 48000.0, 4800, 3), 24);
    dir.getChildFile ("text.wav").replaceWithText ("this is not audio");
    // The listing holds folders as well as files, so a half-written output, a temporary file or an
    // output folder made too early would all show up as a difference.
    const auto before = filesInDir();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // The cases cover inputs, settings, output names and option values. The two --jobs rows name
    // an output folder, so the option has to be refused before that folder is created.
    const Case cases[] = {
        { { "missing.wav", "out.wav" }, "no such file" },
        { { "text.wav", "out.wav" }, "not a WAV, AIFF or FLAC file" },
        { { "surround.wav", "out.wav" }, "has 3 channels" },
        { { "--preset", "Factory/Tape Crnch", "in.wav", "out.wav" }, "did you mean Factory/Tape Crunch" },
        { { "--set", "tubeMix=300", "in.wav", "out.wav" }, "valid range 0.00 to 100.00" },
        { { "--set", "wobble=1", "in.wav", "out.wav" }, "unknown parameter" },
        { { "in.wav", "in.wav" }, "equals the input" },
        { { "in.wav", "out.mp3" }, "unsupported output format" },
        { { "--bits", "32f", "in.wav", "out.flac" }, "not possible in FLAC" },
        { { "--bits", "12", "in.wav", "out.wav" }, "--bits must be" },
        { { "--oversample", "3", "in.wav", "out.wav" }, "--oversample must be 2, 4 or 8" },
        { { "--oversample", "0", "in.wav", "out.wav" }, "--oversample must be 2, 4 or 8" },
        { { "--oversample", "4x", "in.wav", "out.wav" }, "--oversample must be 2, 4 or 8" },
        { { "--jobs", "0", "-o", "out", "in.wav" }, "--jobs must be" },
        { { "--jobs", "two", "-o", "out", "in.wav" }, "--jobs must be" },
    };
    // The listing is checked after every case and not once at the end, so a stray file is first
    // reported with the command that left it.
    for (auto& c : cases)
    {
        const auto r = render (c.args);
        EXPECT_NE (r.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.output.contains (c.message)) << c.args.joinIntoString (" ") << " -> " << r.output;
        EXPECT_EQ (filesInDir(), before) << c.args.joinIntoString (" ");
    }
}

TEST_F (ToolFixture, BatchIntoAFolderKeepsFormatAndDepth)
{
    dir.getChildFile ("inputs").createDirectory();
    // The two inputs differ in rate, bit depth and channel count, and each lasts a tenth of a
    // second (4410 samples at 44100 Hz, 9600 at 96000 Hz). A batch that used one file's format for
    // both would fail on one of them.
    writeWav ("inputs/a.wav", heftwerk::test::sine (220.0, 0.3f, 44100.0, 4410, 1), 16, 44100.0);
    writeWav ("inputs/b.wav", heftwerk::test::sine (330.0, 0.3f, 96000.0, 9600, 2), 24, 96000.0);
    const auto r = render ({ "--preset", "Factory/Warm Vox", "-o", "rendered", "inputs" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The tool reports one line per file. The trim takes off the final line break so that it
    // cannot count as a line of its own.
    EXPECT_EQ (juce::StringArray::fromLines (r.output.trim()).size(), 2);
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> a (m.createReaderFor (dir.getChildFile ("rendered/a.wav")));
    std::unique_ptr<juce::AudioFormatReader> b (m.createReaderFor (dir.getChildFile ("rendered/b.wav")));
    ASSERT_TRUE (a != nullptr && b != nullptr);
    EXPECT_EQ (a->numChannels, 1u);
    EXPECT_EQ (a->bitsPerSample, 16u);
    EXPECT_EQ (a->sampleRate, 44100.0);
    EXPECT_EQ (b->numChannels, 2u);
    EXPECT_EQ (b->bitsPerSample, 24u);
    EXPECT_EQ (b->sampleRate, 96000.0);
    EXPECT_EQ (dir.getChildFile ("rendered").findChildFiles (juce::File::findFiles, false).size(), 2);
}

TEST_F (ToolFixture, AFolderRenderedOnSeveralWorkersIsByteForByteTheOneAtATimeRender)
{
    // Files of different lengths, rates and channel counts, so that workers
    // finish out of order.
    dir.getChildFile ("inputs").createDirectory();
    // The longest file comes first, so with three workers the short ones can be done while it is
    // still rendering. The 7-frame file covers an input of only a few samples.
    const struct
    {
        const char* name;
        double hz, rate;
        int frames, channels;
    } files[] = {
        { "a.wav", 110.0, 48000.0, 48000, 2 },
        { "b.wav", 220.0, 44100.0, 1000, 1 },
        { "c.wav", 55.0, 96000.0, 30000, 2 },
        { "d.wav", 440.0, 48000.0, 7, 2 },
        { "e.wav", 880.0, 48000.0, 20000, 1 },
    };
    for (auto& f : files)
        writeWav (juce::String ("inputs/") + f.name, heftwerk::test::sine (f.hz, 0.7f, f.rate, f.frames, f.channels), 24, f.rate);

    const auto one = render ({ "--preset", "Factory/Old Radio", "--jobs", "1", "-o", "one", "inputs" });
    const auto many = render ({ "--preset", "Factory/Old Radio", "--jobs", "3", "-o", "many", "inputs" });
    ASSERT_EQ (one.exitCode, 0) << one.output;
    ASSERT_EQ (many.exitCode, 0) << many.output;
    // The name of the output folder is the one difference allowed between the two reports, so it
    // is cut out of both before the texts are compared.
    EXPECT_EQ (one.output.replace ("/one/", "/"), many.output.replace ("/many/", "/")); // the same lines in file order
    for (auto& f : files)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (dir.getChildFile ("one").getChildFile (f.name).loadFileAsData (a)) << f.name;
        ASSERT_TRUE (dir.getChildFile ("many").getChildFile (f.name).loadFileAsData (b)) << f.name;
        // A plain WAV header takes 44 bytes, so a larger file holds something after it. Without
        // this, two files with no audio would count as equal.
        EXPECT_GT (a.getSize(), 44u) << f.name;
        EXPECT_TRUE (a == b) << f.name;
    }
}

TEST_F (ToolFixture, AnalyserMeasuresDistortion)
{
    const auto linear = analyse ({ "--set", "cleanMode=CLEAN", "-o", "linear.png" });
    ASSERT_EQ (linear.exitCode, 0) << linear.output;
    EXPECT_LT (thdFrom (linear.output), 0.01) << linear.output;

    const auto plain = analyse ({ "--preset", "Factory/Default", "-o", "default.png" });
    const auto heavy = analyse ({ "--preset", "Factory/Old Radio", "-o", "radio.png" });
    ASSERT_EQ (heavy.exitCode, 0) << heavy.output;
    // The added 1.0 keeps the bar meaningful when the default patch hardly distorts: at 0.05 % the
    // radio preset must exceed 0.05 x 10 + 1 = 1.5 %, where the factor alone would ask for only
    // 0.5 %.
    EXPECT_GT (thdFrom (heavy.output), 10.0 * thdFrom (plain.output) + 1.0) << plain.output << heavy.output;

    juce::PNGImageFormat png;
    juce::FileInputStream stream (dir.getChildFile ("radio.png"));
    const auto image = png.decodeImage (stream);
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 1180); // four panels, the last the alias spectrum
}

TEST_F (ToolFixture, GalleryRendersEverySkinPictureWithoutADisplay)
{
    // No display to reach: the gallery draws into images only. (Without a
    // DISPLAY the framework tries ":0.0", which is a desktop's or another
    // virtual display's, so the test names one that does not exist.)
    const auto result = runTool ("env", { "DISPLAY=:65000", heftwerk::buildpaths::galleryExe, "gallery" }, dir);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto gallery = dir.getChildFile ("gallery");

    // The full list of pictures, 82 in all, built by the same naming patterns the gallery uses. A
    // picture added to or dropped from the gallery has to be changed here too, as the count is
    // checked after the loop.
    juce::StringArray expected;
    for (const auto* face : { "HEFT_BG", "HEFT_BG_HEFTIER", "HEFT_BG_CLEAN" })
        expected.addArray ({ juce::String ("face-") + face + "-1x.png", juce::String ("face-") + face + "-2x.png",
                             juce::String ("composite-") + face + ".png" });
    expected.addArray ({ "composite-HEFT_BG-2x.png", "composite-HEFT_BG-bounds.png" });
    for (const auto* knob : { "pink", "red", "orange", "green", "yellow", "blue", "black", "white" })
        for (const auto* percent : { "0", "50", "100" })
            expected.add (juce::String ("knob-") + knob + "-" + percent + ".png");
    for (const auto* size : { "240x288", "240x328", "480x180", "640x224" })
        expected.addArray ({ juce::String ("panel-default-") + size + ".png", juce::String ("panel-accent-neutral-") + size + ".png" });
    // the editor's components, drawn by themselves
    for (const auto* state : { "idle", "pressed", "fading", "editing" })
        expected.add (juce::String ("knob-fet-") + state + ".png");
    expected.add ("knob-strip-pressed.png");
    for (const auto* level : { "30", "16.5", "0.5" })
        expected.add (juce::String ("meter-at-minus-") + level + "dB.png");
    for (const auto* state : { "idle", "hover", "selected" })
        expected.add (juce::String ("topbar-") + state + ".png");
    for (const auto* state : { "clean", "dirty", "flash" })
        expected.add (juce::String ("preset-display-") + state + ".png");
    expected.addArray ({ "overlay-flash-slot-b.png", "buttons-panel-colour-sets.png", "info-panel-more.png" });
    expected.addArray ({ "preset-browser-open.png", "preset-browser-collapsed.png" });
    for (const auto* dialog : { "save-preset", "overwrite", "delete", "invalid-name", "no-write-access" })
        expected.addArray ({ juce::String ("dialog-") + dialog + ".png", juce::String ("dialog-") + dialog + "-2x.png" });
    expected.add ("editor-2x.png");
    for (const auto* face : { "HEFT_BG", "HEFT_BG_HEFTIER", "HEFT_BG_CLEAN" })
        for (const auto* percent : { "100", "150", "200" })
            expected.add (juce::String ("composite-") + face + "@" + percent + ".png");

    for (const auto& name : expected)
    {
        SCOPED_TRACE (name.toStdString());
        const auto img = juce::ImageFileFormat::loadFrom (gallery.getChildFile (name));
        ASSERT_TRUE (img.isValid());
        if (name.startsWith ("face-") || name.startsWith ("composite-") || name.startsWith ("editor-"))
        {
            // The scale is read from the name, with "@" tried first: "@150.png" parses as 150 and
            // gives 1.5, so 752 x 608 becomes 1128 x 912. A "2x" name gives 1504 x 1216, and the
            // rest are at 1x.
            const float scale = name.contains ("@") ? name.fromFirstOccurrenceOf ("@", false, false).getIntValue() / 100.0f
                              : name.contains ("2x") ? 2.0f
                                                     : 1.0f;
            EXPECT_EQ (img.getWidth(), juce::roundToInt (752 * scale));
            EXPECT_EQ (img.getHeight(), juce::roundToInt (608 * scale));
        }
    }
    // Every expected name has been loaded by now, so an equal count means that the folder holds no
    // other file.
    EXPECT_EQ (gallery.getNumberOfChildFiles (juce::File::findFiles), expected.size());

    // The zoomed windows are drawn at their size: sharper than the 100 %
    // picture enlarged (more energy in the finest detail: the brightness
    // steps between neighbouring pixels), and laid out as it is (taken back
    // down to 100 %, they match it).
    const auto brightness = [] (const juce::Image& img, int x, int y) {
        return img.getPixelAt (x, y).getPerceivedBrightness();
    };
    // Takes four times a pixel less its four neighbours, which is 0 on a flat area or an even
    // ramp. A single pixel of brightness 1 on black gives 4 at itself and 1 at each neighbour. The
    // outermost pixels lack a neighbour and are skipped, hence the divisor of (width - 2) x
    // (height - 2).
    const auto detail = [&] (const juce::Image& img) {
        double sum = 0.0;
        for (int y = 1; y + 1 < img.getHeight(); ++y)
            for (int x = 1; x + 1 < img.getWidth(); ++x)
                sum += std::abs (4.0f * brightness (img, x, y) - brightness (img, x - 1, y) - brightness (img, x + 1, y)
                                 - brightness (img, x, y - 1) - brightness (img, x, y + 1));
        return sum / ((img.getWidth() - 2) * (img.getHeight() - 2));
    };
    for (const auto* face : { "HEFT_BG", "HEFT_BG_HEFTIER", "HEFT_BG_CLEAN" })
    {
        const auto base = juce::ImageFileFormat::loadFrom (gallery.getChildFile (juce::String ("composite-") + face + "@100.png"));
        ASSERT_TRUE (base.isValid());
        for (const int percent : { 150, 200 })
        {
            SCOPED_TRACE (juce::String (face) + " at " + juce::String (percent));
            const auto zoomed = juce::ImageFileFormat::loadFrom (gallery.getChildFile (juce::String ("composite-") + face + "@" + juce::String (percent) + ".png"));
            ASSERT_TRUE (zoomed.isValid());
            // Brought to the size of the zoomed picture first, so that both detail figures are
            // means over the same number of pixels at the same scale.
            const auto enlarged = base.rescaled (zoomed.getWidth(), zoomed.getHeight(), juce::Graphics::highResamplingQuality);
            EXPECT_GT (detail (zoomed), 1.5 * detail (enlarged));

            const auto back = zoomed.rescaled (base.getWidth(), base.getHeight(), juce::Graphics::highResamplingQuality);
            double difference = 0.0;
            for (int y = 0; y < base.getHeight(); ++y)
                for (int x = 0; x < base.getWidth(); ++x)
                    difference += std::abs (brightness (back, x, y) - brightness (base, x, y));
            // The mean difference per pixel, on a brightness scale of 0 to 1. Small differences
            // from resampling stay under 0.02, while a shifted layout would add large ones along
            // its edges.
            EXPECT_LT (difference / (base.getWidth() * base.getHeight()), 0.02);
        }
    }

    const auto usage = runTool (heftwerk::buildpaths::galleryExe, {}, dir);
    EXPECT_EQ (usage.exitCode, 2);
    EXPECT_TRUE (usage.output.contains ("usage"));
}

// Each instruction set the processor has, forced in turn with HEFTWERK_ISA,
// renders the full patch and every factory preset into the same bytes.
TEST_F (ToolFixture, EveryInstructionSetRendersTheSameFiles)
{
    writeWav ("in.wav", heftwerk::test::sine (97.0, 0.9f, 48000.0, 24000, 2), 32);
    struct Patch
    {
        juce::String name;
        juce::StringArray args;
    };
    std::vector<Patch> patches { { "full patch", { "--set", "fetMix=100", "--set", "tubeMix=100", "--set", "tapeMix=100", "--set", "ureiMix=100", "--set", "sslMix=100", "--set", "neveMix=100", "--set", "toneTilt=4", "--set", "depthGain=3", "--set", "autoGainOn=on", "--set", "clipMode=AGGRO", "--set", "lowCutFreq=40", "--set", "highCutFreq=16000", "--set", "outputHpf=25", "--set", "outputLpf=18000" } } };
    const auto presets = heftwerk::test::factoryPresetFiles();
    // The same count stands in the oversampling tests, in an assertion and in the range of their
    // parameter, so a new factory preset means changing all of them.
    ASSERT_EQ (presets.size(), 21);
    for (const auto& p : presets)
        patches.push_back ({ p.getFileNameWithoutExtension(), { "--preset", p.getFullPathName() } });

    std::vector<juce::String> sets;
    // Only the sets this processor can run are forced, so the coverage depends on the machine.
    // With a single set there is nothing to compare, and the test then checks just that the
    // renders succeed and have their length.
    for (auto s : heftwerk::dsp::allInstructionSets)
        if (heftwerk::dsp::isAvailable (s))
            sets.push_back (heftwerk::dsp::nameOf (s));
    ASSERT_FALSE (sets.empty());
    for (const auto& set : sets)
    {
        SCOPED_TRACE (set);
        // The forced set is the one the library runs on.
        const auto bench = runTool ("env", { "HEFTWERK_ISA=" + set, heftwerk::buildpaths::benchExe, "0.001", "default", "64" }, dir);
        // The space after the name keeps it from matching a longer name that begins the same way.
        EXPECT_TRUE (bench.output.startsWith ("instruction set: " + set + " ")) << bench.output;
        // One folder per set, so that files named after the same patch do not overwrite each
        // other.
        dir.getChildFile (set).createDirectory();
        for (const auto& patch : patches)
        {
            // The variable goes through env because runTool quotes the program and every argument,
            // and the shell does not take a quoted word as an assignment. 32-bit float output
            // keeps differences in the lowest bits that rounding to integers could hide.
            auto args = juce::StringArray { "HEFTWERK_ISA=" + set, heftwerk::buildpaths::renderExe, "-q", "--bits", "32f" };
            args.addArray (patch.args);
            args.addArray ({ "in.wav", set + "/" + patch.name + ".wav" });
            const auto r = runTool ("env", args, dir);
            ASSERT_EQ (r.exitCode, 0) << patch.name << ": " << r.output;
        }
    }
    for (const auto& patch : patches)
    {
        juce::MemoryBlock reference;
        ASSERT_TRUE (dir.getChildFile (sets.front()).getChildFile (patch.name + ".wav").loadFileAsData (reference));
        // 24000 frames of two 4-byte samples make 192000 bytes, and the header comes on top, so a
        // shortened render fails here.
        EXPECT_GT (reference.getSize(), 24000u * 8u) << patch.name;
        for (size_t k = 1; k < sets.size(); ++k)
        {
            juce::MemoryBlock other;
            ASSERT_TRUE (dir.getChildFile (sets[k]).getChildFile (patch.name + ".wav").loadFileAsData (other));
            // The sizes are compared first, so memcmp does not read past the end of a shorter
            // file.
            EXPECT_TRUE (other.getSize() == reference.getSize()
                         && std::memcmp (other.getData(), reference.getData(), reference.getSize()) == 0)
                << patch.name << " on " << sets[k] << " differs from " << sets.front();
        }
    }
}
