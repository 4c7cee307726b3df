// heftwerk-analyse: measures the processor for one setting and draws the
// static transfer curve, the harmonics of a 1 kHz sine and the small-signal
// frequency response into a PNG.
#include <juce_gui_basics/juce_gui_basics.h>

#include "common/Measurement.h"
#include "common/OfflineRender.h"
#include "common/ToolSupport.h"

#include <iostream>

namespace
{
using heftwerk::tools::Analysis;
using Setting = heftwerk::tools::Patch;

// Printed to standard output for --help, and to standard error when an argument is unknown or no
// output is named.
const char* usage = R"(usage:
  heftwerk-analyse [--preset ID|FILE] [--set ID=VALUE]... [--oversample 2|4|8] -o picture.png
  heftwerk-analyse [--oversample 2|4|8] --all-factory FOLDER   one picture per factory preset and index.html
Prints THD, gain and the alias level; --oversample measures the off-line
oversampled render of heftwerk-render, --set hqFactor=2x|4x the plug-in at its
HQ setting (the same sound); --help shows this.
)";

bool analyse (const Setting& s, Analysis& a, juce::String& error)
{
    return heftwerk::tools::analysePatch (s, a, error);
}

//==============================================================================
struct Plot
{
    juce::Rectangle<float> area;
    double x0, x1, y0, y1;
    // With a logarithmic axis x0 and x1 must both be above zero.
    bool logX = false;

    float px (double x) const
    {
        // On the 20 to 20000 Hz axis, 200 Hz gives log(10) / log(1000) = 1/3, so with an area
        // starting at 90 and 1070 wide it lands at about 447. x isn't limited to the area, unlike
        // y below.
        const double t = logX ? std::log (x / x0) / std::log (x1 / x0) : (x - x0) / (x1 - x0);
        return area.getX() + (float) t * area.getWidth();
    }
    float py (double y) const
    {
        // Screen y grows downwards, so the height is taken off the bottom edge. Values outside the
        // axis are held at its ends: on a -48 to 12 axis 330 high with its bottom at 460, 0 dB
        // gives 460 - 0.8 * 330 = 196, and 20 dB lands on the top edge.
        return area.getBottom() - (float) ((juce::jlimit (y0, y1, y) - y0) / (y1 - y0)) * area.getHeight();
    }
};

const auto background = juce::Colour (0xff16181c), panel = juce::Colour (0xff20242a), grid = juce::Colour (0xff343a44),
           textColour = juce::Colour (0xffd8dde6), accent = juce::Colour (0xffff8a3d), accent2 = juce::Colour (0xff4fc3f7);

// Paints the panel, title, grid, tick texts and outline. It fills the background of the area, so
// it has to run before the curve or bars are drawn.
void frame (juce::Graphics& g, const Plot& plot, const juce::String& title, const juce::String& xLabel, const juce::String& yLabel,
            const std::vector<double>& xTicks, const std::vector<double>& yTicks, const std::function<juce::String (double)>& xText)
{
    g.setColour (panel);
    // The panel reaches 58 pixels left of the area, 40 above, 30 right and 46 below. The tick
    // texts, axis labels and title are placed within these margins, so the offsets below have to
    // change together with them.
    g.fillRoundedRectangle (plot.area.expanded (58, 40).withTrimmedRight (28).withTrimmedBottom (-6), 8.0f);
    g.setFont (juce::FontOptions (15.0f, juce::Font::bold));
    g.setColour (textColour);
    g.drawText (title, plot.area.withY (plot.area.getY() - 32).withHeight (24), juce::Justification::centredLeft);
    g.setFont (juce::FontOptions (12.0f));
    for (auto x : xTicks)
    {
        g.setColour (grid);
        g.drawVerticalLine ((int) plot.px (x), plot.area.getY(), plot.area.getBottom());
        g.setColour (textColour.withAlpha (0.8f));
        g.drawText (xText (x), juce::Rectangle<float> (plot.px (x) - 30, plot.area.getBottom() + 4, 60, 16), juce::Justification::centred);
    }
    for (auto y : yTicks)
    {
        g.setColour (grid);
        g.drawHorizontalLine ((int) plot.py (y), plot.area.getX(), plot.area.getRight());
        g.setColour (textColour.withAlpha (0.8f));
        // The cast drops decimals, so y ticks should be whole numbers to be labelled correctly.
        g.drawText (juce::String ((int) y), juce::Rectangle<float> (plot.area.getX() - 46, plot.py (y) - 8, 40, 16), juce::Justification::centredRight);
    }
    g.setColour (textColour);
    g.drawText (xLabel, plot.area.withY (plot.area.getBottom() + 20).withHeight (16), juce::Justification::centred);
    g.saveState();
    // Turns the drawing a quarter anticlockwise about the centre of the label, so a 200 x 16 text
    // box around that point reads upwards. The saved state is restored afterwards, or the outline
    // would be turned too.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, plot.area.getX() - 52, plot.area.getCentreY()));
    g.drawText (yLabel, juce::Rectangle<float> (plot.area.getX() - 52 - 100, plot.area.getCentreY() - 8, 200, 16), juce::Justification::centred);
    g.restoreState();
    g.setColour (grid.brighter (0.3f));
    g.drawRect (plot.area, 1.0f);
}

/** Draws measured (x, y) points as one line through the plot. */
void strokeCurve (juce::Graphics& g, const Plot& plot, const std::vector<std::pair<double, double>>& points, juce::Colour colour)
{
    juce::Path path;
    // Points are joined in the order given, so they should run along the x axis. The first one
    // opens the path; starting with lineTo would draw a line from the image's corner. An empty
    // list draws nothing.
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto [x, y] = points[i];
        if (i == 0)
            path.startNewSubPath (plot.px (x), plot.py (y));
        else
            path.lineTo (plot.px (x), plot.py (y));
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (2.5f));
}

// Lays out one analysis as a picture: transfer curve and harmonics side by side, then frequency
// response and alias spectrum at full width. Positions are fixed pixels, and ToolTests.cpp checks
// the 1200 x 1180 size.
juce::Image draw (const Setting& s, const Analysis& a)
{
    juce::Image image (juce::Image::ARGB, 1200, 1180, true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.setColour (textColour);
    g.setFont (juce::FontOptions (24.0f, juce::Font::bold));
    g.drawText ("Heftwerk  " + s.title(), 30, 14, 1140, 32, juce::Justification::centredLeft);
    g.setFont (juce::FontOptions (14.0f));
    g.setColour (textColour.withAlpha (0.75f));
    // Below 0.1 % the THD gets four decimals, so 0.0123 doesn't shrink to 0.01.
    g.drawText ("THD at 1 kHz, -12 dBFS: " + juce::String (a.thdPercent, a.thdPercent < 0.1 ? 4 : 2) + " %    gain: "
                    + juce::String (a.gainDb, 2) + " dB    aliases and noise at 7 kHz, -6 dBFS: "
                    + juce::String (a.aliasDbc, 1) + " dBc    48 kHz" + (s.oversample > 1 ? ", rendered at " + juce::String (s.oversample) + "x" : juce::String()),
                30, 46, 1140, 20, juce::Justification::centredLeft);

    // Transfer curve.
    Plot t { { 90, 130, 460, 330 }, -48, 12, -48, 12 };
    frame (g, t, "Static transfer (1 kHz)", "input level (dBFS)", "output level (dBFS)", { -48, -36, -24, -12, 0, 12 },
           { -48, -36, -24, -12, 0, 12 }, [] (double x) { return juce::String ((int) x); });
    g.setColour (grid.brighter (0.5f));
    // The diagonal marks output equal to input. Where the curve lies above it the processor adds
    // level, and where it flattens it compresses or clips.
    g.drawLine (t.px (-48), t.py (-48), t.px (12), t.py (12), 1.0f);
    strokeCurve (g, t, a.transfer, accent);

    // Harmonics.
    Plot h { { 680, 130, 480, 330 }, 0.5, 9.5, -140, 0 };
    frame (g, h, "Harmonics of 1 kHz at -12 dBFS", "harmonic", "level (dBFS)", { 1, 2, 3, 4, 5, 6, 7, 8, 9 },
           { -140, -120, -100, -80, -60, -40, -20, 0 }, [] (double x) { return "H" + juce::String ((int) x); });
    for (int k = 1; k <= 9; ++k)
    {
        // H1 is stored at index 0, so harmonicsDb needs nine entries. The axis runs from 0.5 to
        // 9.5, which leaves half a slot beside the first and last bars.
        const auto top = h.py (a.harmonicsDb[(size_t) k - 1]);
        g.setColour (k == 1 ? accent2 : accent);
        // Slots are 480 / 9, about 53 pixels apart, so bars 32 wide leave gaps. A level at or
        // below -140 dB is held at the bottom edge by py and gives a bar of no height.
        g.fillRect (juce::Rectangle<float> (h.px (k) - 16, top, 32, h.area.getBottom() - top));
    }

    // Frequency response.
    // The gain axis covers the measured range in steps of 12 dB (at least -24 to +24).
    double lo = -24.0, hi = 24.0;
    for (auto& [x, y] : a.response)
    {
        // A lowest gain of -30 dB gives 12 * floor(-2.5) = -36. Limiting to -72 and 72 first keeps
        // a very deep notch from squeezing the rest of the curve; strokeCurve then runs along the
        // edge there.
        lo = std::min (lo, 12.0 * std::floor (std::max (y, -72.0) / 12.0));
        hi = std::max (hi, 12.0 * std::ceil (std::min (y, 72.0) / 12.0));
    }
    std::vector<double> gainTicks;
    // lo and hi are multiples of 12, which a double holds exactly, so the loop reaches hi and the
    // top line gets its label.
    for (double y = lo; y <= hi; y += 12.0)
        gainTicks.push_back (y);
    Plot f { { 90, 560, 1070, 240 }, 20, 20000, lo, hi, true };
    frame (g, f, "Small-signal frequency response (-40 dBFS)", "frequency (Hz)", "gain (dB)",
           { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 }, gainTicks,
           [] (double x) { return x >= 1000 ? juce::String ((int) (x / 1000)) + "k" : juce::String ((int) x); });
    strokeCurve (g, f, a.response, accent2);

    // Spectrum of the 7 kHz probe: the fundamental and its harmonics in blue,
    // everything else (aliases folded back from above half the rate, noise)
    // in orange.
    Plot sp { { 90, 880, 1070, 240 }, 0, heftwerk::tools::analysisRate / 2.0, -140, 0 };
    // The ticks are written out up to 24000, half of 48 kHz, whereas the axis end comes from
    // analysisRate; a change of that rate needs new ticks.
    frame (g, sp, "Spectrum of 7 kHz at -6 dBFS: aliases and noise " + juce::String (a.aliasDbc, 1) + " dBc",
           "frequency (Hz)", "level (dBc)", { 0, 4000, 8000, 12000, 16000, 20000, 24000 },
           { -140, -120, -100, -80, -60, -40, -20, 0 },
           [] (double x) { return x >= 1000 ? juce::String ((int) (x / 1000)) + "k" : juce::String ((int) x); });
    {
        juce::Graphics::ScopedSaveState clip (g);
        // Keeps the lines inside the plot. The saved state ends with this block, so the clip does
        // not affect later drawing.
        g.reduceClipRegion (sp.area.toNearestInt());
        // One vertical line per pixel column: the loudest bin of the column,
        // coloured by whether that bin belongs to a harmonic.
        const int columns = (int) sp.area.getWidth();
        const auto bins = a.spectrumDbc.size();
        // With fewer than two bins there is no range to spread over the columns; for an empty
        // spectrum, bins - 1 would also wrap round to a huge number.
        for (int c = 0; c < columns && bins > 1; ++c)
        {
            // A column's last bin is the first bin of the next, so none falls between two columns.
            // With 24001 bins and 1070 columns, the first covers bins 0 to 22 and the second 22 to
            // 44.
            const auto first = (size_t) ((double) c / columns * (double) (bins - 1));
            const auto last = std::max (first, (size_t) ((double) (c + 1) / columns * (double) (bins - 1)));
            // Starts well under the axis floor of -140, so a column whose bins are all lower ends
            // on the bottom edge and shows nothing.
            float level = -240.0f;
            bool harmonic = false;
            for (auto i = first; i <= last && i < bins; ++i)
                if (a.spectrumDbc[i] > level)
                {
                    // Level and colour are taken from the same bin, so isHarmonic must be as long
                    // as spectrumDbc. On a tie the lower frequency wins.
                    level = a.spectrumDbc[i];
                    harmonic = a.isHarmonic[i];
                }
            const float x = sp.area.getX() + (float) c + 0.5f;
            g.setColour (harmonic ? accent2 : accent);
            g.drawLine (x, sp.py (level), x, sp.area.getBottom(), 1.0f);
        }
    }
    return image;
}

// Prints the message and returns 1, which main passes on as its exit code. A missing value, an
// unknown argument or a missing output name gives 2 instead.
int fail (const juce::String& message)
{
    std::cerr << "heftwerk-analyse: " << message << std::endl;
    return 1;
}
} // namespace

// Reads the arguments, then either measures all factory presets into a folder with an index page
// or measures one setting into one picture. Both ways go through analyse, draw and writePng.
int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the processors, images and strings that
    // use JUCE.
    juce::ScopedJuceInitialiser_GUI juce;
    Setting setting;
    juce::String out, allFactory;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        // Takes the value after an option and moves i past it, so the loop doesn't treat that
        // value as an option itself. At the end of the line it leaves the program with code 2.
        const auto next = [&]() -> juce::String {
            if (i + 1 >= argc)
            {
                std::cerr << "heftwerk-analyse: " << a << " needs a value\n";
                std::exit (2);
            }
            return juce::String (argv[++i]);
        };
        if (a == "--help" || a == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else if (a == "--preset")
            setting.preset = next();
        else if (a == "--set")
            setting.sets.add (next());
        else if (a == "-o" || a == "--out")
            out = next();
        else if (a == "--all-factory")
            allFactory = next();
        else if (a == "--oversample")
        {
            setting.oversample = next().getIntValue();
            // Checked only when the option is given; otherwise the value that Patch starts with
            // stands.
            if (! heftwerk::tools::isValidOversampling (setting.oversample))
                return fail ("--oversample must be 2, 4 or 8");
        }
        else
        {
            std::cerr << "heftwerk-analyse: unknown argument " << a << "\n"
                      << usage;
            return 2;
        }
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (allFactory.isNotEmpty())
    {
        const auto folder = cwd.getChildFile (allFactory);
        // Used only to list the preset ids; the measurements don't go through this instance.
        QorHeftwerkAudioProcessor probe;
        juce::StringArray ids;
        for (auto& id : probe.getPresetLibrary()->listPresetIds())
            if (id.startsWith ("Factory/"))
                ids.add (id);
        juce::String rows, pictures;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        for (auto& id : ids)
        {
            // A new Setting for each preset, so nothing carries over from the one before. Only the
            // oversampling is taken from the command line; --preset, --set and -o play no part in
            // this mode.
            Setting s;
            s.preset = id;
            s.oversample = setting.oversample;
            Analysis a;
            juce::String error;
            // The first failure ends the run. Pictures already written stay, but index.html is
            // written last and so only after all presets have succeeded.
            if (! analyse (s, a, error))
                return fail (error);
            const auto name = id.fromFirstOccurrenceOf ("/", false, false);
            // "Factory/Old Radio" becomes "Old-Radio.png". The name also serves as the id that the
            // table links to, and an HTML id may not contain spaces.
            const auto fileName = name.replaceCharacter (' ', '-') + ".png";
            if (! heftwerk::tools::writePng (draw (s, a), folder.getChildFile (fileName), error))
                return fail (error);
            rows << "<tr><td><a href=\"#" << fileName << "\">" << name << "</a></td><td>" << juce::String (a.thdPercent, 3)
                 << "</td><td>" << juce::String (a.gainDb, 2) << "</td><td>" << juce::String (a.aliasDbc, 1) << "</td></tr>\n";
            // Rows and pictures grow in the same pass, so the table and the images below it have
            // the same order.
            pictures << "<h2 id=\"" << fileName << "\">" << name << "</h2><img src=\"" << fileName << "\" width=\"1200\">\n";
            std::cout << id << ": THD " << juce::String (a.thdPercent, 3) << " %, gain " << juce::String (a.gainDb, 2)
                      << " dB, aliases " << juce::String (a.aliasDbc, 1) << " dBc" << std::endl;
        }
        const juce::String html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Heftwerk factory presets</title>\n"
                                  "<style>body{background:#16181c;color:#d8dde6;font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
                                  "td,th{padding:4px 14px;border-bottom:1px solid #343a44;text-align:right}td:first-child,th:first-child{text-align:left}"
                                  "a{color:#ff8a3d}</style></head><body>\n<h1>Heftwerk factory presets</h1>\n"
                                  "<p>THD of a 1 kHz sine at -12 dBFS and the gain at that level, and the aliases and noise of a 7 kHz sine at -6 dBFS, at 48 kHz"
            + juce::String (setting.oversample > 1 ? ", rendered at " + juce::String (setting.oversample) + "x" : juce::String()) + ".</p>\n"
                                                                                                                                    "<table><tr><th>preset</th><th>THD %</th><th>gain dB</th><th>aliases dBc</th></tr>\n"
            + rows + "</table>\n" + pictures + "</body></html>\n";
        // The page is written to a temporary file next to the target, which then takes its place.
        // If writing fails, the second step is skipped and an existing index.html stays as it was.
        juce::TemporaryFile temp (folder.getChildFile ("index.html"));
        if (! temp.getFile().replaceWithText (html, false, false, "\n") || ! temp.overwriteTargetFileWithTemporary())
            return fail ("cannot write index.html");
        std::cout << "wrote " << ids.size() << " pictures and " << folder.getChildFile ("index.html").getFullPathName() << " in "
                  << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s" << std::endl;
        return 0;
    }

    // Checked before measuring, so a forgotten -o is reported at once.
    if (out.isEmpty())
    {
        std::cerr << usage;
        return 2;
    }
    Analysis a;
    juce::String error;
    if (! analyse (setting, a, error))
        return fail (error);
    if (! heftwerk::tools::writePng (draw (setting, a), cwd.getChildFile (out), error))
        return fail (error);
    // Reached only after the picture has been written. The tests read the figure between "THD "
    // and " %", so this wording and the four decimals are more than decoration.
    std::cout << setting.title() << ": THD " << juce::String (a.thdPercent, 4) << " %, gain " << juce::String (a.gainDb, 2)
              << " dB, aliases " << juce::String (a.aliasDbc, 1) << " dBc -> " << cwd.getChildFile (out).getFullPathName() << std::endl;
    return 0;
}
