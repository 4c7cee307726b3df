// heftwerk-gallery: renders the editor's skin to PNG files without a
// display, so it can be judged by eye: the faces, every knob picture turned
// through its range, the panel painter in both styles at the editor's panel
// sizes, and composite previews of the whole editor face.
//
//   heftwerk-gallery <folder>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/FaceLayout.h"
#include "editor/LookAndFeels.h"
#include "editor/Skin.h"
#include "common/ToolSupport.h"

#include <iostream>

using namespace heftwerk;

namespace
{

/** A knob as the editor draws it: a rotary slider of the given size whose
    picture comes from HeftLookAndFeel. */
juce::Image renderKnob (HeftLookAndFeel& lnf, const juce::String& knobType, juce::Rectangle<int> size, double proportion,
                        float scale)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lnf);
    slider.getProperties().set ("knob_type", knobType);
    slider.setRange (0.0, 1.0);
    slider.setValue (proportion, juce::dontSendNotification);
    slider.setBounds (size.withZeroOrigin());
    auto img = slider.createComponentSnapshot (slider.getLocalBounds(), true, scale);
    slider.setLookAndFeel (nullptr);
    return img;
}

void drawTopBar (juce::Graphics& g)
{
    struct Pill
    {
        const char* text;
        juce::Rectangle<float> r;
        float fontHeight;
        bool left, right, light;
    };
    const float W = (float) face::width;
    const float bypassX = W - 98.0f;
    const float moreX = bypassX - 46.0f, slotBX = moreX - 46.0f, slotAX = slotBX - 34.0f, nextX = slotAX - 46.0f;
    const Pill pills[] = {
        { "<", { 172.0f, 15.0f, 34.0f, 34.0f }, 18.0f, true, false, true },
        { "Default", { 206.0f, 15.0f, nextX - 206.0f, 34.0f }, 17.0f, false, false, true },
        { ">", { nextX, 15.0f, 34.0f, 34.0f }, 18.0f, false, true, true },
        { "A", { slotAX, 15.0f, 34.0f, 34.0f }, 18.0f, true, false, true },
        { "B", { slotBX, 15.0f, 34.0f, 34.0f }, 18.0f, false, true, false },
        { "+", { moreX, 15.0f, 34.0f, 34.0f }, 23.0f, true, true, false },
        { "BYP", { bypassX, 15.0f, 50.0f, 34.0f }, 18.0f, true, true, false },
    };
    for (const auto& p : pills)
    {
        juce::Path path;
        path.addRoundedRectangle (p.r.getX(), p.r.getY(), p.r.getWidth(), p.r.getHeight(), 12.0f, 12.0f,
                                  p.left, p.right, p.left, p.right);
        g.setColour (colourTopBar());
        g.fillPath (path);
        g.setColour (p.light ? colourPaper() : colourPaper().withAlpha (0.45f));
        g.setFont (fontMontserratMedium (p.fontHeight));
        g.drawText (p.text, p.r, juce::Justification::centred, false);
    }
}

void drawMeter (juce::Graphics& g, float level)
{
    const auto m = face::meter.toFloat();
    constexpr int segments = 24;
    const float gap = 2.0f;
    const float segH = (m.getHeight() - gap * (segments - 1)) / (float) segments;
    for (int i = 0; i < segments; ++i)
    {
        const auto y = m.getBottom() - (float) (i + 1) * segH - (float) i * gap;
        const bool lit = (float) i < level * (float) segments;
        const auto colour = i >= segments - 2 ? colourAlert() : colourAccent();
        g.setColour (lit ? colour : colour.withAlpha (0.12f));
        g.fillRoundedRectangle (m.getX() + 8.0f, y, m.getWidth() - 16.0f, segH, 1.5f);
    }
}

/** The whole editor face at the given scale: face picture, knobs at their
    editor bounds, top-bar pills and meter; with `outlines`, every component
    bound is outlined so alignment with the printed face can be checked. */
juce::Image composite (HeftLookAndFeel& lnf, const juce::String& faceFile, float scale, bool outlines)
{
    juce::Image img (juce::Image::ARGB, juce::roundToInt (face::width * scale), juce::roundToInt (face::height * scale), true);
    juce::Graphics g (img);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (skinImage (faceFile), juce::Rectangle<float> (0.0f, 0.0f, (float) face::width, (float) face::height));

    const double values[] = { 0.35, 0.6, 0.0, 0.8, 0.5, 0.25 };
    int i = 0;
    const auto drawKnobAt = [&] (const face::KnobSpot& k, double v) {
        const auto knob = renderKnob (lnf, k.knobType, k.bounds, v, scale);
        g.drawImage (knob, k.bounds.toFloat());
    };
    for (const auto& k : face::flavourKnobs)
        drawKnobAt (k, values[i++ % 6]);
    i = 0;
    for (const auto& k : face::smallKnobs)
        drawKnobAt (k, 0.5 + 0.1 * (double) (i++ % 3 - 1));

    drawTopBar (g);
    drawMeter (g, 0.58f);

    if (outlines)
    {
        g.setColour (juce::Colours::cyan.withAlpha (0.8f));
        for (const auto& k : face::flavourKnobs)
            g.drawRect (k.bounds.toFloat(), 1.0f);
        for (const auto& k : face::smallKnobs)
            g.drawRect (k.bounds.toFloat(), 1.0f);
        g.drawRect (face::meter.toFloat(), 1.0f);
        g.drawRect (face::logoBox.toFloat(), 1.0f);
        g.drawHorizontalLine (15, 0.0f, (float) face::width);
        g.drawHorizontalLine (49, 0.0f, (float) face::width);
    }
    return img;
}

juce::Image panelPicture (const PanelStyle& style, int w, int h)
{
    constexpr int margin = 48;
    juce::Image img (juce::Image::ARGB, w + 2 * margin, h + 2 * margin, true);
    juce::Graphics g (img);
    // the face behind it, so the translucency shows
    g.drawImage (skinImage ("HEFT_BG.png"), juce::Rectangle<float> (-120.0f, -80.0f, (float) face::width, (float) face::height));
    g.setColour (juce::Colours::black);
    drawPanel (g, juce::Rectangle<int> (margin, margin, w, h).toFloat(), style);
    return img;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: heftwerk-gallery <folder>\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "heftwerk-gallery: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;
    const auto save = [&] (const juce::Image& img, const juce::String& name) {
        const auto file = folder.getChildFile (name);
        juce::String error;
        if (img.isValid() && tools::writePng (img, file, error))
            std::cout << name << "  " << img.getWidth() << " x " << img.getHeight() << "\n";
        else
        {
            std::cerr << "heftwerk-gallery: " << (error.isNotEmpty() ? error : "nothing to draw for " + name) << "\n";
            ++failures;
        }
    };

    HeftLookAndFeel lnf;
    for (const auto* faceFile : { "HEFT_BG.png", "HEFT_BG_HEFTIER.png", "HEFT_BG_CLEAN.png" })
    {
        const auto img = skinImage (faceFile);
        const auto base = juce::File::createFileWithoutCheckingPath (faceFile).getFileNameWithoutExtension();
        save (img.rescaled (face::width, face::height, juce::Graphics::highResamplingQuality), "face-" + base + "-1x.png");
        save (img, "face-" + base + "-2x.png");
        save (composite (lnf, faceFile, 1.0f, false), "composite-" + base + ".png");
    }
    save (composite (lnf, "HEFT_BG.png", 2.0f, false), "composite-HEFT_BG-2x.png");
    save (composite (lnf, "HEFT_BG.png", 1.0f, true), "composite-HEFT_BG-bounds.png");

    for (const auto* type : { "pink", "red", "orange", "green", "yellow", "blue", "black", "white" })
    {
        const bool big = juce::String (type) != "black" && juce::String (type) != "white";
        const juce::Rectangle<int> size (0, 0, big ? 128 : 64, big ? 128 : 64);
        for (int percent : { 0, 50, 100 })
            save (renderKnob (lnf, type, size, percent / 100.0, 2.0f),
                  juce::String ("knob-") + type + "-" + juce::String (percent) + ".png");
    }

    const std::pair<int, int> panelSizes[] = { { 240, 288 }, { 240, 328 }, { 480, 180 }, { 640, 224 } };
    for (const auto& [w, h] : panelSizes)
    {
        const auto size = juce::String (w) + "x" + juce::String (h);
        save (panelPicture (defaultPanelStyle(), w, h), "panel-default-" + size + ".png");
        save (panelPicture (accentPanelStyle (colourNeutral()), w, h), "panel-accent-neutral-" + size + ".png");
    }
    return failures == 0 ? 0 : 1;
}
