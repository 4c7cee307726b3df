// heftwerk-artwork: draws the editor's faces and knob pictures and writes
// them as PNG files (the skin images the plug-in embeds). Everything is
// vector drawing, at twice the editor's size, in the embedded typefaces.
// It also draws the Standalone's application icon at the icon theme's sizes.
//
//   heftwerk-artwork <folder>            (the committed copies live in resources/images)
//   heftwerk-artwork --icons <folder>    (the committed copies live in resources/package/icons)
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Skin.h"
#include "common/ToolSupport.h"
#include "editor/FaceLayout.h"

#include <iostream>

using namespace heftwerk;

namespace
{
/** The colours one face is printed in. */
struct FaceTheme
{
    // The ARGB values with a leading ff are opaque. drawFace() fills the whole face with bodyTop
    // to bodyBottom, so these two must stay opaque for the face to have no see-through pixels.
    juce::Colour bodyTop, bodyBottom;  // the face's background gradient
    juce::Colour band, bandLine;       // top band and its lower edge
    juce::Colour plate, plateLine;     // the raised plates behind the knob rows
    juce::Colour wellOuter, wellInner; // knob wells
    juce::Colour tick, tickStrong;     // scale marks round the wells
    juce::Colour label, smallLabel;    // printed knob names
    juce::Colour logo, logoMark;       // maker's logo in the top band
    juce::Colour title;                // product name down the right side
    // addGrain() multiplies its noise by this, so 3.0 shifts a channel by at most 3 of its 255
    // steps, and zero or less turns the grain off.
    float grain;                       // strength of the printed grain, in levels
};

FaceTheme heftTheme()
{
    // The struct has no initialisers: a colour left unset would be transparent black, but grain
    // would hold an indeterminate value. A new theme therefore has to assign grain, and a new
    // field needs a value in each of the three theme functions.
    FaceTheme t;
    t.bodyTop = juce::Colour (0xff29272b);
    t.bodyBottom = juce::Colour (0xff19181b);
    t.band = juce::Colour (0xff121113);
    // Translucent, so it blends with the band it is drawn over. drawIcon() also uses it, as the
    // outline of the tile.
    t.bandLine = colourAccent().withAlpha (0.55f);
    t.plate = juce::Colour (0xff2e2c31);
    t.plateLine = juce::Colours::white.withAlpha (0.08f);
    t.wellOuter = juce::Colour (0xff141316);
    t.wellInner = juce::Colour (0xff222025);
    // drawFace() doubles this alpha for the meter frame, so 0.22 becomes 0.44 there. An alpha
    // above 0.5 would reach the limit and make that frame fully opaque.
    t.tick = juce::Colours::white.withAlpha (0.22f);
    t.tickStrong = colourAccent();
    t.label = colourPaper();
    t.smallLabel = colourPaper().withAlpha (0.75f);
    t.logo = colourPaper();
    t.logoMark = colourAccent();
    t.title = colourAccent();
    t.grain = 3.0f;
    return t;
}

// Builds the red face. One colour, hot, serves the band line, the end marks of the scales, the
// logo mark and the title, so changing it moves these accents together.
FaceTheme heftierTheme()
{
    const auto hot = juce::Colour (0xffff5a36);
    FaceTheme t;
    t.bodyTop = juce::Colour (0xff3a1716);
    t.bodyBottom = juce::Colour (0xff1f0c0c);
    t.band = juce::Colour (0xff160909);
    t.bandLine = hot.withAlpha (0.7f);
    t.plate = juce::Colour (0xff44201d);
    t.plateLine = juce::Colour (0xffff8a60).withAlpha (0.14f);
    t.wellOuter = juce::Colour (0xff1a0808);
    t.wellInner = juce::Colour (0xff2e1210);
    t.tick = juce::Colour (0xffffb49a).withAlpha (0.3f);
    t.tickStrong = hot;
    t.label = juce::Colour (0xffffe2d4);
    t.smallLabel = juce::Colour (0xffffd0bc).withAlpha (0.8f);
    t.logo = juce::Colour (0xffffe2d4);
    t.logoMark = hot;
    t.title = hot;
    t.grain = 4.0f;
    return t;
}

// Builds the light face. The body is pale while the band stays dark, so the printed names use
// colourInk() but the logo keeps colourPaper(), which has to stand out against the band.
FaceTheme cleanTheme()
{
    FaceTheme t;
    t.bodyTop = juce::Colour (0xfff4f2ec);
    t.bodyBottom = juce::Colour (0xffdedad1);
    t.band = juce::Colour (0xff2b2a2d);
    t.bandLine = juce::Colour (0xff9fb8c8);
    t.plate = juce::Colour (0xffe9e6de);
    t.plateLine = colourInk().withAlpha (0.14f);
    t.wellOuter = juce::Colour (0xffc9c5bb);
    t.wellInner = juce::Colour (0xffdcd8cf);
    t.tick = colourInk().withAlpha (0.3f);
    t.tickStrong = juce::Colour (0xff4f7f9c);
    t.label = colourInk();
    t.smallLabel = colourInk().withAlpha (0.75f);
    t.logo = colourPaper();
    t.logoMark = juce::Colour (0xff9fb8c8);
    t.title = juce::Colour (0xff4f7f9c);
    t.grain = 2.0f;
    return t;
}

// Sets the text in one line at the origin, pushes glyph i to the right by i times tracking, then
// places the widened line in the area. "OUT" with tracking 2 moves its letters by 0, 2 and 4, so
// no gap is added after the last one. The text takes the colour that the caller has set on g.
void drawSpacedText (juce::Graphics& g, const juce::String& text, const juce::Font& font, float tracking,
                     juce::Rectangle<float> area, juce::Justification just)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        glyphs.moveRangeOfGlyphs (i, 1, tracking * (float) i, 0.0f);
    // Justifying has to follow the spacing, because it measures the glyphs where they now stand.
    // For the eight letters of the title at tracking 3 the last one moves by 21, so centring first
    // would leave the word 10.5 units too far right.
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), just);
    glyphs.draw (g);
}

/** Scale marks round a knob: 11 over the rotary range, the ends stronger. */
void drawScale (juce::Graphics& g, juce::Point<float> c, float r0, float r1, float thickness, const FaceTheme& t)
{
    constexpr int marks = 11;
    for (int i = 0; i < marks; ++i)
    {
        // Eleven marks enclose ten gaps, hence the division by marks - 1: mark 0 falls on
        // rotaryStart, mark 5 halfway and mark 10 on rotaryEnd.
        const auto a = face::rotaryStart + (face::rotaryEnd - face::rotaryStart) * (float) i / (float) (marks - 1);
        const bool end = (i == 0 || i == marks - 1);
        // Angles run clockwise from twelve o'clock, with y growing downwards: 0 gives (0, -1),
        // straight up, and a quarter turn gives (1, 0), to the right.
        const auto dir = juce::Point<float> (std::sin (a), -std::cos (a));
        g.setColour (end ? t.tickStrong : t.tick);
        // End marks start on the same inner radius but reach 2 units further out and are 1.4 times
        // as thick. On a flavour knob that is 7 units long instead of 5, and 2.24 thick instead of
        // 1.6.
        g.drawLine ({ c + dir * r0, c + dir * (end ? r1 + 2.0f : r1) }, end ? thickness * 1.4f : thickness);
    }
}

// Paints from the outside in. The margin is added on each side of the knob's bounds, so a recess
// still shows once the knob picture lies on top.
void drawWell (juce::Graphics& g, juce::Rectangle<float> knob, float margin, const FaceTheme& t)
{
    const auto well = knob.expanded (margin);
    const auto c = well.getCentre();
    // a soft lip of light above, shade below, then the recess
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), c.x, well.getY() - 2.0f,
                                             juce::Colours::black.withAlpha (0.35f), c.x, well.getBottom() + 2.0f, false));
    // The lip is a full ellipse 2 units larger than the well. The well painted next covers its
    // middle and leaves a ring, so the two fills cannot change places.
    g.fillEllipse (well.expanded (2.0f));
    g.setGradientFill (juce::ColourGradient (t.wellOuter, c.x, well.getY(), t.wellInner, c.x, well.getBottom(), false));
    g.fillEllipse (well);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    // A stroke is centred on its outline, so moving the outline in by half a unit keeps the 1-unit
    // line inside the well's edge.
    g.drawEllipse (well.reduced (0.5f), 1.0f);
}

// The shadow goes down first, shifted 2 units lower, so that the opaque plate hides it except for
// a sliver along the bottom edge.
void drawPlate (juce::Graphics& g, juce::Rectangle<float> r, const FaceTheme& t)
{
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), 14.0f);
    g.setGradientFill (juce::ColourGradient (t.plate.brighter (0.04f), 0.0f, r.getY(), t.plate.darker (0.08f), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 14.0f);
    g.setColour (t.plateLine);
    g.drawRoundedRectangle (r.reduced (0.5f), 14.0f, 1.0f);
}

/** The printed high-pass (rising) or low-pass (falling) response curve. */
void drawFilterCurve (juce::Graphics& g, juce::Rectangle<float> area, bool highPass, juce::Colour colour)
{
    juce::Path p;
    // The 1.8-unit stroke spreads 0.9 to either side of the path. Keeping the path 1 unit away
    // from the top and bottom holds the line within the area's height.
    const auto l = area.getX(), r = area.getRight(), top = area.getY() + 1.0f, bottom = area.getBottom() - 1.0f;
    const auto w = area.getWidth();
    if (highPass)
    {
        // The control point is level with the end of the curve, so the bend arrives horizontally
        // and runs into the flat part without a corner. In the 30-unit area used by drawFace(), it
        // climbs from 5.4 to 16.8 units from the left.
        p.startNewSubPath (l + 0.18f * w, bottom);
        p.quadraticTo (l + 0.36f * w, top, l + 0.56f * w, top);
        p.lineTo (r, top);
    }
    else
    {
        // This is the mirror image of the other branch: 0.44, 0.64 and 0.82 are 1 minus 0.56, 0.36
        // and 0.18. A change to one curve needs the same change in the other to keep the pair
        // symmetrical.
        p.startNewSubPath (l, top);
        p.lineTo (l + 0.44f * w, top);
        p.quadraticTo (l + 0.64f * w, top, l + 0.82f * w, bottom);
    }
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Adds noise in place, taking two random numbers per pixel in row order. The same seed and image
// size therefore give the same pattern on each run, which keeps a redrawn face comparable with the
// committed copy.
void addGrain (juce::Image& img, float levels, int seed)
{
    if (levels <= 0.0f)
        return;
    juce::Random random (seed);
    // The pixels are reinterpreted as PixelARGB below, so the image must have the ARGB format, as
    // the one from drawFace() does.
    juce::Image::BitmapData d (img, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (d.getPixelPointer (x, y));
            // The sum of two uniform numbers less 1 lies between -1 and 1 and is most often near
            // 0, which makes strong specks rare. With levels at 3, draws of 0.9 and 0.6 give 0.5 *
            // 3 = 1.5.
            const auto n = (random.nextFloat() + random.nextFloat() - 1.0f) * levels;
            // One n serves the three channels of a pixel, so the grain alters brightness more than
            // hue. The limit comes before the narrowing cast: 254 + 2.9 rounds to 257, which would
            // wrap to 1 but is held at 255.
            const auto add = [n] (juce::uint8 v) {
                return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) v + n));
            };
            // Alpha is passed through unchanged. PixelARGB stores premultiplied colour, and since
            // the face is opaque the stored channels equal the plain ones.
            p->setARGB (p->getAlpha(), add (p->getRed()), add (p->getGreen()), add (p->getBlue()));
        }
}

// Paints one face in layers from back to front: body, band, logo, plates, knob wells with their
// scales and names, meter frame, title. Later layers cover earlier ones, so the plates must come
// before the wells that sit on them. The grain goes over the finished picture.
juce::Image drawFace (const FaceTheme& t, int seed)
{
    constexpr int scale = 2;
    juce::Image img (juce::Image::ARGB, face::width * scale, face::height * scale, true);
    {
        // The enclosing block ends this Graphics before addGrain() opens the pixels directly, so
        // the drawing is finished by then.
        juce::Graphics g (img);
        // From here on, coordinates are in the editor's own units, and a 1-unit line becomes 2
        // pixels wide.
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        const auto W = (float) face::width, H = (float) face::height;

        // body and top band
        g.setGradientFill (juce::ColourGradient (t.bodyTop, 0.0f, 0.0f, t.bodyBottom, 0.0f, H, false));
        g.fillRect (0.0f, 0.0f, W, H);
        g.setColour (t.band);
        g.fillRect (0.0f, 0.0f, W, face::bandHeight);
        // A shadow cast by the band, fading from 35 % black to nothing over the 10 units below it.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, face::bandHeight,
                                                 juce::Colours::transparentBlack, 0.0f, face::bandHeight + 10.0f, false));
        g.fillRect (0.0f, face::bandHeight, W, 10.0f);
        g.setColour (t.bandLine);
        g.fillRect (0.0f, face::bandHeight - 1.0f, W, 1.0f);

        // maker's logo: a ring mark and the name, centred in the logo hit box
        {
            const auto box = face::logoBox.toFloat();
            const auto font = fontJostBlack (25.0f);
            const auto name = juce::String ("Qorvix");
            const auto textW = juce::GlyphArrangement::getStringWidth (font, name);
            const auto mark = 18.0f, gap = 7.0f;
            // Mark, gap and name are centred as one group. For a name 80 units wide the group
            // takes 18 + 7 + 80 = 105, so it starts 52.5 left of the box's centre.
            const auto left = box.getCentreX() - (mark + gap + textW) * 0.5f;
            const auto cy = box.getCentreY();
            g.setColour (t.logoMark);
            // The 3-unit stroke is centred on the ellipse, so an inset of 1.5 makes the ring's
            // outer diameter exactly the 18 units of mark.
            g.drawEllipse (left + 1.5f, cy - mark * 0.5f + 1.5f, mark - 3.0f, mark - 3.0f, 3.0f);
            g.fillEllipse (left + mark * 0.5f - 2.5f, cy - 2.5f, 5.0f, 5.0f);
            g.setColour (t.logo);
            g.setFont (font);
            // The 4 units beyond the measured width are slack, so that rounding does not cut off
            // the last letter.
            g.drawText (name, juce::Rectangle<float> (left + mark + gap, box.getY(), textW + 4.0f, box.getHeight()).translated (0.0f, 1.5f),
                        juce::Justification::centredLeft, false);
        }

        // plates behind the two knob rows and the small-knob strip
        drawPlate (g, face::flavourPlate.toFloat(), t);
        drawPlate (g, face::stripPlate.toFloat(), t);

        // flavour knobs: wells, scales and names
        for (const auto& k : face::flavourKnobs)
        {
            const auto r = k.bounds.toFloat();
            drawWell (g, r, 6.0f, t);
            // The well reaches 6 units beyond the knob and its lip 2 more, so marks starting at 9
            // stay 1 unit clear of it.
            drawScale (g, r.getCentre(), r.getWidth() * 0.5f + 9.0f, r.getWidth() * 0.5f + 14.0f, 1.6f, t);
            g.setColour (t.label);
            drawSpacedText (g, k.label, fontMontserratBold (15.0f), 2.2f,
                            { r.getX() - 20.0f, r.getBottom() + 11.0f, r.getWidth() + 40.0f, 20.0f }, juce::Justification::centred);
        }

        // small knobs: wells, scales and names (or the printed filter curves)
        for (const auto& k : face::smallKnobs)
        {
            const auto r = k.bounds.toFloat();
            drawWell (g, r, 3.0f, t);
            // The margin of 3 and the lip of 2 add up to 5, so the marks begin right where the lip
            // ends.
            drawScale (g, r.getCentre(), r.getWidth() * 0.5f + 5.0f, r.getWidth() * 0.5f + 8.0f, 1.2f, t);
            const juce::Rectangle<float> labelArea (r.getX() - 12.0f, r.getBottom() + 9.0f, r.getWidth() + 24.0f, 18.0f);
            const juce::String label (k.label);
            // The label text picks the drawing: exactly "hpf" or "lpf" gives a curve, and anything
            // else is printed as a name. Respelling one of these labels in the layout, even in
            // capitals, would turn its curve into text.
            if (label == "hpf" || label == "lpf")
                drawFilterCurve (g, labelArea.withSizeKeepingCentre (30.0f, 12.0f), label == "hpf", t.smallLabel);
            else
            {
                g.setColour (t.smallLabel);
                drawSpacedText (g, k.label, fontMontserratMedium (14.0f), 0.8f, labelArea, juce::Justification::centred);
            }
        }

        // the meter frame, marked OUT
        {
            const auto m = face::meter.toFloat();
            const auto frame = m.expanded (6.0f);
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.fillRoundedRectangle (frame, 8.0f);
            g.setColour (t.tick.withMultipliedAlpha (2.0f));
            g.drawRoundedRectangle (frame.reduced (0.75f), 8.0f, 1.5f);
            g.setColour (t.label);
            drawSpacedText (g, "OUT", fontMontserratBold (13.0f), 2.0f,
                            { frame.getX() - 10.0f, frame.getY() - 24.0f, frame.getWidth() + 20.0f, 16.0f }, juce::Justification::centred);
            // level marks either side of the frame, every eighth of its height
            g.setColour (t.tick);
            // Eight steps need nine marks, hence the <=, so that both the bottom and the top of
            // the meter get one.
            for (int i = 0; i <= 8; ++i)
            {
                // Heights are taken from the meter itself and not from the frame, which is 6 units
                // larger on each side. Subtracting 0.5 below centres the 1-unit mark on its level.
                const auto y = m.getY() + m.getHeight() * (float) i / 8.0f;
                g.fillRect (frame.getX() - 7.0f, y - 0.5f, 4.0f, 1.0f);
                g.fillRect (frame.getRight() + 3.0f, y - 0.5f, 4.0f, 1.0f);
            }
        }

        // product name, written upwards along the right side
        {
            const auto area = face::titleArea.toFloat();
            // Restores the upright coordinates when the block ends, so anything drawn afterwards
            // is not rotated.
            juce::Graphics::ScopedSaveState save (g);
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, area.getCentreX(), area.getCentreY()));
            // The text is laid out in a rectangle with width and height swapped around the same
            // centre, which the quarter turn then maps onto the title area. An area of 60 by 300
            // is filled as 300 by 60.
            const juce::Rectangle<float> rotated (area.getCentreX() - area.getHeight() * 0.5f, area.getCentreY() - area.getWidth() * 0.5f,
                                                  area.getHeight(), area.getWidth());
            g.setColour (t.title);
            drawSpacedText (g, "Heftwerk", fontJostBlack (58.0f), 3.0f, rotated, juce::Justification::centred);
        }
    }
    // Each face passes its own seed, so the three do not share one grain pattern.
    addGrain (img, t.grain, seed);
    return img;
}

/** A knob picture: flat disc, darker rim, light dot at twelve o'clock. */
juce::Image drawKnob (int size, juce::Colour face, juce::Colour dot)
{
    // The image starts out transparent and only the disc is painted, so the corners let the face
    // show through. The measures below are fractions of the size, which keeps the 128 and 256
    // pixel knobs in the same proportions.
    juce::Image img (juce::Image::ARGB, size, size, true);
    juce::Graphics g (img);
    const auto s = (float) size;
    const auto disc = juce::Rectangle<float> (0.0f, 0.0f, s, s).reduced (s * 0.01f);
    const auto rimWidth = s * 0.07f;

    g.setColour (face.darker (0.55f));
    g.fillEllipse (disc);
    g.setColour (face);
    g.fillEllipse (disc.reduced (rimWidth));
    const auto dotR = s * 0.045f;
    // At 256 pixels the disc is inset by 2.56 and the rim is 17.92 wide, so the dot's centre lies
    // at 39.68. With a radius of 11.52 its top is at 28.16, well inside the rim's inner edge at
    // 20.48.
    const auto dotY = disc.getY() + rimWidth + s * 0.075f;
    g.setColour (dot);
    g.fillEllipse (s * 0.5f - dotR, dotY - dotR, 2.0f * dotR, 2.0f * dotR);
    return img;
}

/** The Standalone's application icon at one size: the HEFT face's dark tile
    with the pink flavour knob in its well, its scale lit up to three quarters
    of the range. Drawn for each size rather than scaled down, so the small
    sizes keep whole-pixel edges; below 32 pixels the scale is left out. */
juce::Image drawIcon (int size)
{
    const auto t = heftTheme();
    juce::Image img (juce::Image::ARGB, size, size, true);
    juce::Graphics g (img);
    const auto s = (float) size;
    const auto tile = juce::Rectangle<float> (0.0f, 0.0f, s, s).reduced (s * 0.03f);
    const auto corner = s * 0.18f;

    g.setGradientFill (juce::ColourGradient (t.bodyTop, 0.0f, tile.getY(), t.bodyBottom, 0.0f, tile.getBottom(), false));
    g.fillRoundedRectangle (tile, corner);
    g.setColour (t.bandLine);
    // The outline is 1 pixel wide up to size 64 and grows from there, to 2 at 128 and 8 at 512.
    g.drawRoundedRectangle (tile.reduced (0.5f), corner, juce::jmax (1.0f, s / 64.0f));

    const auto centre = tile.getCentre();
    const auto knobR = s * 0.27f;
    // The radii have to nest: knob 0.27, well 0.32, scale 0.355 to 0.405 and tile edge 0.47 of the
    // size. Enlarging one means checking the next one out.
    const auto wellR = knobR + s * 0.05f;
    g.setColour (t.wellOuter);
    g.fillEllipse (juce::Rectangle<float> (2.0f * wellR, 2.0f * wellR).withCentre (centre));

    if (size >= 32)
    {
        // the scale: 270 degrees from seven to five o'clock, lit to 75 %
        const auto r0 = wellR + s * 0.035f, r1 = wellR + s * 0.085f;
        // With 21 marks the steps are 0.05 and mark 15 falls exactly on 0.75, so 16 are lit. With
        // 11 the steps are 0.1 and the last lit mark is at 0.7, so 8 are lit.
        const int marks = size >= 64 ? 21 : 11;
        for (int i = 0; i < marks; ++i)
        {
            const auto frac = (float) i / (float) (marks - 1);
            const auto angle = juce::degreesToRadians (-135.0f + 270.0f * frac);
            const auto dir = juce::Point<float> (std::sin (angle), -std::cos (angle));
            g.setColour (frac <= 0.75f ? t.tickStrong : t.tick);
            g.drawLine ({ centre + dir * r0, centre + dir * r1 }, juce::jmax (1.0f, s * 0.025f));
        }
    }

    // the knob turned to 75 %, pointing at half past one
    const auto face = juce::Colour (0xffd368ac);
    const auto knob = juce::Rectangle<float> (2.0f * knobR, 2.0f * knobR).withCentre (centre);
    g.setColour (face.darker (0.55f));
    g.fillEllipse (knob);
    g.setColour (face);
    g.fillEllipse (knob.reduced (knobR * 0.14f));
    // This is the scale's formula at 0.75: -135 + 202.5 = 67.5 degrees clockwise from the top. It
    // has to change together with the lit share of the marks.
    const auto pointer = juce::degreesToRadians (-135.0f + 270.0f * 0.75f);
    const auto dir = juce::Point<float> (std::sin (pointer), -std::cos (pointer));
    // At size 16 the radius would be 4.32 * 0.13 = 0.56 pixels, so the lower limit of 1 keeps the
    // dot visible.
    const auto dotR = juce::jmax (1.0f, knobR * 0.13f);
    const auto dot = centre + dir * (knobR * 0.62f);
    g.setColour (juce::Colour (0xfff7f3ee));
    g.fillEllipse (dot.x - dotR, dot.y - dotR, 2.0f * dotR, 2.0f * dotR);
    return img;
}

/** The sizes of the hicolor icon theme that desktops look up. */
constexpr int iconSizes[] = { 16, 22, 24, 32, 48, 64, 128, 256, 512 };

// Reports a failure on stderr and a success, with path, dimensions and file size, on stdout. It
// returns false on failure, and main() then stops at once with exit code 1; files written before
// that stay in place.
bool writeImage (const juce::Image& img, const juce::File& file)
{
    juce::String error;
    if (! tools::writePng (img, file, error))
    {
        std::cerr << "heftwerk-artwork: " << error << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << "  " << img.getWidth() << " x " << img.getHeight() << "  " << file.getSize()
              << " bytes\n";
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    const bool icons = argc == 3 && juce::String (argv[1]) == "--icons";
    if (argc != 2 && ! icons)
    {
        std::cerr << "usage: heftwerk-artwork <folder>           the skin images (resources/images)\n"
                     "       heftwerk-artwork --icons <folder>   the application icon, heftwerk-<size>.png\n"
                     "                                           (resources/package/icons)\n";
        return 2;
    }
    // Declared before the first font or image is made, so it outlives them and JUCE stays set up
    // until main() returns.
    juce::ScopedJuceInitialiser_GUI gui;
    // The folder is the last argument in both forms of the call. A relative path is taken from the
    // working directory, an absolute one as it stands.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]);
    if (! folder.createDirectory())
    {
        std::cerr << "heftwerk-artwork: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    if (icons)
    {
        // Icons are drawn and written one at a time, whereas the skin images below are all drawn
        // before the first is saved.
        for (const auto size : iconSizes)
            if (! writeImage (drawIcon (size), folder.getChildFile ("heftwerk-" + juce::String (size) + ".png")))
                return 1;
        return 0;
    }

    const auto dotLight = juce::Colour (0xfff7f3ee);
    const std::pair<const char*, juce::Image> images[] = {
        { "HEFT_BG.png", drawFace (heftTheme(), 11) },
        { "HEFT_BG_HEFTIER.png", drawFace (heftierTheme(), 12) },
        { "HEFT_BG_CLEAN.png", drawFace (cleanTheme(), 13) },
        { "HEFT_Knob_Pink.png", drawKnob (256, juce::Colour (0xffd368ac), dotLight) },
        { "HEFT_Knob_Red.png", drawKnob (256, juce::Colour (0xffd23c3c), dotLight) },
        { "HEFT_Knob_Orange.png", drawKnob (256, juce::Colour (0xffe8822e), dotLight) },
        { "HEFT_Knob_Green.png", drawKnob (256, juce::Colour (0xff3fa86b), dotLight) },
        { "HEFT_Knob_Yellow.png", drawKnob (256, juce::Colour (0xffe6c23a), dotLight) },
        { "HEFT_Knob_Blue.png", drawKnob (256, juce::Colour (0xff3f7fd0), dotLight) },
        { "HEFT_Knob_Black.png", drawKnob (128, juce::Colour (0xff2a292c), dotLight) },
        { "HEFT_Knob_White.png", drawKnob (128, juce::Colour (0xffefece6), juce::Colour (0xff2a292c)) },
    };

    // The names in the table become the file names, so renaming an entry leaves the old file
    // behind in the folder.
    for (const auto& [name, img] : images)
        if (! writeImage (img, folder.getChildFile (name)))
            return 1;
    return 0;
}
