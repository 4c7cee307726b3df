// The editor's skin: typeface resolution, knob pictures, the panel painter's
// shadow cache and styles, Stack Blur against a direct evaluation of the same
// weights, the logo hit box's ease, and the embedded resources.
#include <gtest/gtest.h>

#include "editor/FaceLayout.h"
#include "editor/InteractiveSlider.h"
#include "editor/LookAndFeels.h"
#include "editor/Skin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

using namespace heftwerk;

namespace
{
// GoogleTest builds a fresh fixture for each test, so every TEST_F starts with JUCE's GUI and
// message manager running and shuts them down after its body. Tests that need no components, such
// as the style and Stack Blur ones, use plain TEST.
struct GuiFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
};

using SkinTest = GuiFixture;

/** Bounding box of the pixels whose alpha exceeds the threshold. */
juce::Rectangle<int> opaqueBounds (const juce::Image& img, int threshold = 128)
{
    // The minimums start past the far edge and the maximums at -1, so the first matching pixel
    // replaces all four. If nothing exceeds the threshold, maxX stays -1 and the result is an
    // empty rectangle.
    int minX = img.getWidth(), minY = img.getHeight(), maxX = -1, maxY = -1;
    const juce::Image::BitmapData d (img, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (d.getPixelColour (x, y).getAlpha() > threshold)
            {
                minX = juce::jmin (minX, x);
                maxX = juce::jmax (maxX, x);
                minY = juce::jmin (minY, y);
                maxY = juce::jmax (maxY, y);
            }
    // Both extremes are inclusive, hence the + 1: a single matching pixel at (5, 7) gives a
    // rectangle of 1 x 1 at that place.
    return maxX < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (minX, minY, maxX - minX + 1, maxY - minY + 1);
}

/** A knob of the given picture as the editor's knobs are; with no picture,
    the framework's own slider. */
juce::Image renderSlider (juce::LookAndFeel& lnf, std::optional<face::KnobPicture> picture, int w, int h, double value,
                          juce::Slider::TextEntryBoxPosition textBox = juce::Slider::NoTextBox)
{
    // The two branches create different types, but the rest of the function sets both up through
    // the base class, so a comparison between them differs in nothing but the type and its
    // picture.
    std::unique_ptr<juce::Slider> owner;
    if (picture.has_value())
    {
        auto knob = std::make_unique<InteractiveSlider>();
        knob->picture = *picture;
        owner = std::move (knob);
    }
    else
    {
        owner = std::make_unique<juce::Slider>();
    }
    auto& slider = *owner;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (textBox, false, 80, 20);
    slider.setLookAndFeel (&lnf);
    // The range comes before the value because a slider clamps its value to the range it has at
    // that moment.
    slider.setRange (0.0, 1.0);
    slider.setValue (value, juce::dontSendNotification);
    slider.setBounds (0, 0, w, h);
    // At scale 1 an image pixel is a component pixel, so callers can compare positions in the
    // snapshot directly with w and h.
    auto img = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
    // The slider is still alive here and is destroyed on return. Detaching first means that no
    // component refers to the caller's look-and-feel while it is being torn down.
    slider.setLookAndFeel (nullptr);
    return img;
}

// Exact comparison with no tolerance. The size check comes first so that the loop reads both
// images within their bounds, and so that a smaller image can't match a larger one by its overlap.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

//==============================================================================
TEST_F (SkinTest, EveryResourceIsFoundByNameAndFileNameAndDecodesAtItsSize)
{
    for (const auto& info : skinImageFiles())
    {
        SCOPED_TRACE (info.fileName);
        // A resource can be looked up by its file name or by the same name with dots turned into
        // underscores, for example HEFT_Knob_Mauve.png and HEFT_Knob_Mauve_png. Both lookups must
        // return the same pointer and the same byte count.
        const auto resourceName = juce::String (info.fileName).replaceCharacter ('.', '_');
        int byFile = 0, byName = 0;
        const auto* a = findEmbeddedResource (info.fileName, byFile);
        const auto* b = findEmbeddedResource (resourceName, byName);
        ASSERT_NE (a, nullptr);
        EXPECT_EQ (a, b);
        EXPECT_EQ (byFile, byName);
        const auto img = skinImage (info.fileName);
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getWidth(), info.width);
        EXPECT_EQ (img.getHeight(), info.height);
        EXPECT_TRUE (img.hasAlphaChannel());
    }
    for (const auto* file : skinFontFiles())
    {
        SCOPED_TRACE (file);
        int byFile = 0, byName = 0;
        const auto* a = findEmbeddedResource (file, byFile);
        const auto* b = findEmbeddedResource (juce::String (file).replaceCharacter ('.', '_'), byName);
        ASSERT_NE (a, nullptr);
        EXPECT_EQ (a, b);
        // Finding the bytes doesn't prove that they are a font, so the typeface is built from
        // them, with the size the lookup reported as the length.
        EXPECT_NE (juce::Typeface::createSystemTypefaceFor (a, (size_t) byFile), nullptr);
    }
    // The size starts at a value other than zero to show that a failed lookup writes 0 rather than
    // leaving the caller's variable as it was.
    int size = 123;
    EXPECT_EQ (findEmbeddedResource ("HEFT_Knob_Mauve.png", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_FALSE (skinImage ("HEFT_Knob_Mauve.png").isValid());
}

TEST_F (SkinTest, FontsResolveToTheEmbeddedTypefaces)
{
    loadEmbeddedTypefaces();
    const auto medium = typefaceMontserratMedium(), light = typefaceMontserratLight(),
               bold = typefaceMontserratBold(), jost = typefaceJostBlack();
    ASSERT_NE (medium, nullptr);
    ASSERT_NE (light, nullptr);
    ASSERT_NE (bold, nullptr);
    ASSERT_NE (jost, nullptr);
    // The cases below identify a face by its pointer. If two names shared one typeface object, a
    // wrong resolution could pass unnoticed, so medium, which is also the fallback, must differ
    // from the other three.
    EXPECT_NE (medium.get(), light.get());
    EXPECT_NE (medium.get(), bold.get());
    EXPECT_NE (medium.get(), jost.get());

    struct Case
    {
        const char* family;
        int style;
        juce::Typeface* expected;
    };
    // The table fixes the order of the rules. Letter case is ignored; a Light family stays light
    // even in bold; bold turns the other Montserrat names to the bold face; Jost has one face for
    // both styles; and an unknown family such as Helvetica gives medium even when bold is asked
    // for.
    const Case cases[] = {
        { "Montserrat", juce::Font::plain, medium.get() },
        { "MONTSERRAT", juce::Font::bold, bold.get() },
        { "montserrat light", juce::Font::plain, light.get() },
        { "Montserrat LIGHT", juce::Font::bold, light.get() },
        { "Montserrat Medium", juce::Font::bold, bold.get() },
        { "Jost", juce::Font::plain, jost.get() },
        { "JOST", juce::Font::bold, jost.get() },
        { "Helvetica", juce::Font::plain, medium.get() },
        { "Helvetica", juce::Font::bold, medium.get() },
        { "", juce::Font::plain, medium.get() },
    };
    // (a family given with a "Light" style string also resolves to the light face: see below)
    QorGlobalLNF global;
    HeftLookAndFeel heft;
    TransparentCalloutLaf_Global callout;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.family) + (c.style == juce::Font::bold ? " bold" : ""));
        const juce::Font font (juce::FontOptions (c.family, 14.0f, c.style));
        // The three look-and-feels must agree, so that text keeps its face whichever of them a
        // component happens to use.
        EXPECT_EQ (global.getTypefaceForFont (font).get(), c.expected);
        EXPECT_EQ (heft.getTypefaceForFont (font).get(), c.expected);
        EXPECT_EQ (callout.getTypefaceForFont (font).get(), c.expected);
    }

    // Pairs a font factory with the face it must carry and with whether glyph fallback is on. The
    // fallback flag is what separates the factories that share a typeface.
    struct Factory
    {
        juce::Font (*make) (float);
        juce::Typeface* typeface;
        bool fallback;
    };
    const Factory factories[] = {
        { fontMontserratMedium, medium.get(), false },
        { fontMontserratBold, bold.get(), false },
        { fontJostBlack, jost.get(), false },
        { fontMontserratMediumFallback, medium.get(), true },
        { fontMontserratBoldFallback, bold.get(), true },
        { fontMontserratLightFallback, light.get(), true },
    };
    for (const auto& f : factories)
    {
        const auto font = f.make (17.0f);
        EXPECT_EQ (font.getTypefacePtr().get(), f.typeface);
        EXPECT_EQ (font.getFallbackEnabled(), f.fallback);
        EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);
        // Heights are clamped to the range 0.1 to 10000, so a layout that computes a zero or a
        // huge size still gets a usable font.
        EXPECT_FLOAT_EQ (f.make (0.0f).getHeight(), 0.1f);
        EXPECT_FLOAT_EQ (f.make (1.0e6f).getHeight(), 10000.0f);
        // a font made by a factory resolves back to its own typeface by name
        EXPECT_EQ (global.getTypefaceForFont (font).get(), f.typeface) << font.getTypefaceName() << " " << font.getTypefaceStyle();
        // The same round trip again, but with a font rebuilt from the name and style strings
        // alone. It shows that the resolver works from those strings and needs no typeface pointer
        // carried inside the font.
        EXPECT_EQ (global.getTypefaceForFont (juce::Font (juce::FontOptions (font.getTypefaceName(), 12.0f, juce::Font::plain)
                                                              .withStyle (font.getTypefaceStyle())))
                       .get(),
                   f.typeface);
    }
}

TEST_F (SkinTest, KnobPictureIsCentredAndFittedToTheShorterSide)
{
    HeftLookAndFeel lnf;
    using K = face::KnobPicture;
    // The type string serves just as a label in failure messages; the picture field selects what
    // is drawn.
    struct Case
    {
        const char* type;
        K picture;
        int w, h;
        double value;
        juce::Slider::TextEntryBoxPosition textBox;
    };
    const Case cases[] = {
        { "white", K::white, 200, 100, 0.0, juce::Slider::NoTextBox }, // 128 px picture, wide slider
        { "white", K::white, 100, 200, 0.5, juce::Slider::NoTextBox }, // tall slider
        { "pink", K::pink, 90, 60, 1.0, juce::Slider::NoTextBox },     // 256 px picture scaled down
        { "black", K::black, 64, 64, 0.25, juce::Slider::NoTextBox },
        // the knob fills the component's own bounds, not the layout area left beside a text box
        { "green", K::green, 120, 120, 0.5, juce::Slider::TextBoxBelow },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + juce::String (c.w) + "x" + juce::String (c.h));
        auto img = renderSlider (lnf, c.picture, c.w, c.h, c.value, c.textBox);
        if (c.textBox != juce::Slider::NoTextBox)
        {
            // leave out the text box itself, which the framework draws as a child
            juce::Slider probe (juce::Slider::RotaryHorizontalVerticalDrag, c.textBox);
            // The probe checks the premise of this case: a text box below really does take height
            // from the slider area of the framework's layout. Without that, a knob drawn into the
            // layout area would pass as well.
            probe.setBounds (0, 0, c.w, c.h);
            ASSERT_LT (probe.getLookAndFeel().getSliderLayout (probe).sliderBounds.getHeight(), c.h);
        }
        const auto box = opaqueBounds (img);
        // The shorter side sets the expected diameter. For 200 x 100 it is 100 with a tolerance of
        // 100 * 0.04 + 2 = 6, so 94 to 106 passes, and the centre must lie within a pixel of (100,
        // 50).
        const int side = juce::jmin (c.w, c.h);
        // the disc fills the picture but for a thin margin, whatever the angle
        EXPECT_NEAR (box.getWidth(), side, side * 0.04 + 2);
        EXPECT_NEAR (box.getHeight(), side, side * 0.04 + 2);
        EXPECT_NEAR (box.getCentreX(), c.w / 2, 1);
        EXPECT_NEAR (box.getCentreY(), c.h / 2, 1);
    }

    // the picture turns with the value: the light dot sits at twelve o'clock
    // in the middle of the range and moves to the lower left at the start
    const auto mid = renderSlider (lnf, K::pink, 128, 128, 0.5);
    const auto start = renderSlider (lnf, K::pink, 128, 128, 0.0);
    const auto brightness = [] (const juce::Image& img, int x, int y) {
        return img.getPixelAt (x, y).getBrightness();
    };
    // The reference is the brightness of the knob's pink, and the dot must exceed it by 0.05.
    // Pixel (64, 20) is 44 pixels above the centre of the 128 pixel picture, which is the radius
    // at which the dot is sampled.
    const auto face = juce::Colour (0xffd368ac).getBrightness();
    EXPECT_GT (brightness (mid, 64, 20), face + 0.05f);
    EXPECT_LT (brightness (start, 64, 20), face + 0.05f);
    // Rotary angles run clockwise from twelve o'clock while y grows downwards, so the direction is
    // (sin, -cos). The factor 44 keeps the sample on the same circle as the one at twelve o'clock.
    const auto dir = juce::Point<float> (std::sin (face::rotaryStart), -std::cos (face::rotaryStart)) * 44.0f;
    EXPECT_GT (brightness (start, 64 + juce::roundToInt (dir.x), 64 + juce::roundToInt (dir.y)), face + 0.05f);
}

TEST_F (SkinTest, AKnobWithoutAPictureOrAPlainSliderDrawsTheFrameworkKnob)
{
    using K = face::KnobPicture;
    HeftLookAndFeel heft;
    juce::LookAndFeel_V4 plain;
    // The empty optional makes a plain juce::Slider and K::none makes an InteractiveSlider without
    // a picture. Both must match LookAndFeel_V4 pixel for pixel.
    for (const auto picture : { std::optional<K>(), std::optional<K> (K::none) })
    {
        SCOPED_TRACE (picture.has_value() ? "knob without a picture" : "plain slider");
        EXPECT_TRUE (sameImages (renderSlider (heft, picture, 80, 80, 0.7), renderSlider (plain, picture, 80, 80, 0.7)));
    }
    // The counter-check: with a picture the two must differ. Otherwise the equalities above could
    // hold simply because the pictures are not being drawn.
    EXPECT_FALSE (sameImages (renderSlider (heft, K::pink, 80, 80, 0.7), renderSlider (plain, K::pink, 80, 80, 0.7)));
}

//==============================================================================
TEST (PanelStyle, AccentStyleChannels)
{
    // The inputs are greys, so one number per field covers red, green and blue.
    struct Case
    {
        juce::Colour in;
        juce::uint8 top, bottom, shadow;
    };
    // The fill runs from a lighter top to a darker bottom, and the second shadow is lighter still
    // than the top. Grey 0x4c, which is 76, gives 100, 61 and 110. At the ends the results stay in
    // range: black keeps 0 at the bottom and white keeps 255 at the top.
    const Case cases[] = {
        { juce::Colours::black, 35, 0, 49 },
        { juce::Colours::white, 255, 205, 255 },
        { juce::Colour (0xff4c4c4c), 100, 61, 110 },
    };
    for (const auto& c : cases)
    {
        const auto s = accentPanelStyle (c.in);
        // The alphas 230 and 214 are fixed and don't depend on the accent, nor does the first
        // shadow below, which is black at alpha 76. Of the two shadows, the second is the one that
        // takes up the accent colour.
        EXPECT_EQ (s.fillTop, juce::Colour (c.top, c.top, c.top, (juce::uint8) 230));
        EXPECT_EQ (s.fillBottom, juce::Colour (c.bottom, c.bottom, c.bottom, (juce::uint8) 214));
        EXPECT_EQ (s.shadowColour2, juce::Colour (c.shadow, c.shadow, c.shadow, (juce::uint8) 36));
        EXPECT_EQ (s.shadowColour1, juce::Colour ((juce::uint8) 0, 0, 0, (juce::uint8) 76));
        EXPECT_EQ (s.shadowBlur1, 36);
        EXPECT_EQ (s.shadowBlur2, 24);
    }
    const auto a = accentPanelStyle (juce::Colours::black);
    EXPECT_EQ (std::tuple (a.shadowSpread1, a.shadowOffsetY1, a.shadowSpread2, a.shadowOffsetY2), std::tuple (5.0f, 10.0f, 2.0f, 2.0f));
    // withAlpha has two overloads, and the cast picks the one that counts from 0 to 255. Without a
    // cast a float is read as a fraction, as in the default style below, where 0.2f means 51 of
    // 255.
    EXPECT_EQ (a.outlineColour, juce::Colours::white.withAlpha ((juce::uint8) 46));
    EXPECT_EQ (a.sheenColour, juce::Colours::white.withAlpha ((juce::uint8) 8));
    EXPECT_EQ (a.shadeColour, juce::Colours::black.withAlpha ((juce::uint8) 46));
    EXPECT_EQ (std::tuple (a.cornerRadius, a.outlineThickness), std::tuple (18.0f, 1.0f));

    const auto d = defaultPanelStyle();
    EXPECT_EQ (d.shadowColour1, juce::Colours::black.withAlpha ((juce::uint8) 122));
    EXPECT_EQ (d.shadowColour2, juce::Colours::black.withAlpha ((juce::uint8) 59));
    EXPECT_EQ (std::tuple (d.shadowBlur1, d.shadowSpread1, d.shadowOffsetY1), std::tuple (52, 8.0f, 16.0f));
    EXPECT_EQ (std::tuple (d.shadowBlur2, d.shadowSpread2, d.shadowOffsetY2), std::tuple (32, 4.0f, 5.0f));
    EXPECT_EQ (d.fillTop, juce::Colour::fromFloatRGBA (0.06f, 0.06f, 0.07f, 0.87f));
    EXPECT_EQ (d.fillBottom, juce::Colour::fromFloatRGBA (0.01f, 0.01f, 0.02f, 0.82f));
    EXPECT_EQ (d.outlineColour, juce::Colours::white.withAlpha (0.2f));
    EXPECT_EQ (d.sheenColour, juce::Colours::white.withAlpha (0.1f));
    EXPECT_EQ (d.shadeColour, juce::Colours::black.withAlpha ((juce::uint8) 61));
    EXPECT_EQ (std::tuple (d.cornerRadius, d.outlineThickness), std::tuple (18.0f, 1.0f));
    EXPECT_EQ (colourNeutral(), juce::Colour (0xff4c4c4c));
    EXPECT_EQ (colourAlert(), juce::Colour (0xffc01c2c));
}

TEST_F (SkinTest, EqualPanelsShareOneBlurPerShadow)
{
    // The cache lives for the process: pick sizes no earlier run has used.
    static int run = 0;
    // Widths go 173, 180, 187 and so on when the test is repeated in one process. The step of 7
    // also keeps the next run clear of the w + 1 that this run draws further down.
    const float w = 173.0f + (float) (run++ * 7), h = 91.0f;

    juce::Image canvas (juce::Image::ARGB, 900, 400, true);
    juce::Graphics g (canvas);
    const auto style = accentPanelStyle (juce::Colour (0xff203040));

    // The counter covers the whole process, so the test compares differences and not absolute
    // values.
    int count = shadowBlurCount();
    drawPanel (g, { 10.0f, 10.0f, w, h }, style);
    EXPECT_EQ (shadowBlurCount(), count + 2); // the wide and the tight shadow
    // Position is no part of the key: neither another place nor a fractional x such as 250.4 may
    // cause a new blur.
    drawPanel (g, { 250.0f, 200.0f, w, h }, style);
    drawPanel (g, { 250.4f, 20.0f, w, h }, style);
    EXPECT_EQ (shadowBlurCount(), count + 2);

    auto noShadows = style;
    noShadows.shadowColour1 = noShadows.shadowColour1.withAlpha ((juce::uint8) 0);
    noShadows.shadowColour2 = noShadows.shadowColour2.withAlpha ((juce::uint8) 0);
    // The size is new on purpose. With w and h unchanged the cache could hide a blur made for an
    // invisible shadow; with w + 4 and h + 4 it would raise the count.
    drawPanel (g, { 10.0f, 200.0f, w + 4.0f, h + 4.0f }, noShadows);
    EXPECT_EQ (shadowBlurCount(), count + 2);

    // every part of the key makes a new image: size, corner radius, colour, blur
    struct Change
    {
        const char* what;
        PanelStyle style;
        float dw;
    };
    auto rounder = style;
    rounder.cornerRadius = 12.0f;
    auto otherColour = accentPanelStyle (juce::Colour (0xff204030));
    auto wider = style;
    wider.shadowBlur1 += 1;
    wider.shadowBlur2 += 1;
    const Change changes[] = { { "size", style, 1.0f }, { "corner", rounder, 0.0f }, { "colour", otherColour, 0.0f }, { "blur", wider, 0.0f } };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        count = shadowBlurCount();
        drawPanel (g, { 10.0f, 200.0f, w + c.dw, h }, c.style);
        // The check asks for growth and not for exactly two blurs, because a change need not touch
        // both shadows. In the accent styles tested above the first shadow has the same colour for
        // each input, so another accent may share that image and need a new one just for the
        // second.
        EXPECT_GT (shadowBlurCount(), count);
    }

    // the image carries a padding of 2 * blur + 6; tiny sizes and blurs are clamped
    EXPECT_EQ (getShadowImage ((int) w, (int) h, 18.0f, style.shadowColour1, 36).getWidth(), (int) w + 2 * (2 * 36 + 6));
    // Width 0 is treated as 1, and blur 0 as 2, since 2 * 2 + 6 gives the padding of 10 on each
    // side. The result is 21 x 21.
    const auto tiny = getShadowImage (0, 1, 0.0f, juce::Colours::black, 0);
    EXPECT_EQ (tiny.getWidth(), 1 + 2 * 10);
    EXPECT_EQ (tiny.getHeight(), 1 + 2 * 10);
}

TEST_F (SkinTest, SmallBlurShadowSitsUnderThePanel)
{
    // With no spread and no offset a shadow is centred on its panel, whatever its blur.
    for (int blur : { 0, 1, 2, 6 })
    {
        // Blurs 0 and 1 lie below the clamp that the previous test shows. The image is then padded
        // by 10, and code placing it by the unclamped blur would assume 6 or 8, shifting the
        // shadow by 4 or 2 pixels. Blurs 2 and 6 are the ordinary cases.
        SCOPED_TRACE (blur);
        PanelStyle style = defaultPanelStyle();
        // From here on everything but the first shadow is made invisible, so the alpha read back
        // below belongs to that shadow alone.
        style.shadowColour2 = juce::Colours::transparentBlack;
        style.shadowBlur1 = blur;
        style.shadowSpread1 = 0.0f;
        style.shadowOffsetY1 = 0.0f;
        style.fillTop = style.fillBottom = juce::Colours::transparentBlack;
        style.sheenColour = style.shadeColour = style.outlineColour = juce::Colours::transparentBlack;
        style.cornerRadius = 6.0f;

        juce::Image canvas (juce::Image::ARGB, 200, 160, true);
        {
            // The inner scope ends the Graphics before the pixels are read, so its drawing has
            // reached the image by then.
            juce::Graphics g (canvas);
            // JUCE draws images with the opacity of the current colour, so an opaque colour is set
            // before the panel paints its shadow image.
            g.setColour (juce::Colours::black);
            drawPanel (g, { 40.0f, 30.0f, 120.0f, 100.0f }, style);
        }
        // The panel covers columns 40 to 159 and rows 30 to 129, so column 40 + d mirrors 159 - d
        // and row 30 + d mirrors 129 - d. For d = 1 that compares 41 with 158.
        for (int d : { 1, 3, 6 })
        {
            // (equal but for the blur's rounding; a shadow placed 2 px off differs by far more)
            EXPECT_NEAR (canvas.getPixelAt (40 + d, 80).getAlpha(), canvas.getPixelAt (159 - d, 80).getAlpha(), 3) << d;
            EXPECT_NEAR (canvas.getPixelAt (100, 30 + d).getAlpha(), canvas.getPixelAt (100, 129 - d).getAlpha(), 3) << d;
        }
        // A blank canvas would be perfectly symmetric too; this makes sure that a shadow was drawn
        // at all.
        EXPECT_GT (canvas.getPixelAt (100, 80).getAlpha(), 100);
    }
}

TEST_F (SkinTest, PanelPaintsInsideItsRoundedShapeOnly)
{
    const auto paint = [] (const PanelStyle& style) {
        juce::Image canvas (juce::Image::ARGB, 320, 240, true);
        juce::Graphics g (canvas);
        g.setColour (juce::Colours::black);
        drawPanel (g, { 40.0f, 30.0f, 240.0f, 180.0f }, style);
        return canvas;
    };
    const auto style = defaultPanelStyle();
    // The same panel without its two shadows. Subtracting its alpha from the full panel's isolates
    // what the shadows add, whatever the fill, sheen and outline contribute.
    auto flat = style;
    flat.shadowColour1 = flat.shadowColour1.withAlpha ((juce::uint8) 0);
    flat.shadowColour2 = flat.shadowColour2.withAlpha ((juce::uint8) 0);
    const auto canvas = paint (style);
    const auto noShadows = paint (flat);

    // The panel spans x 40 to 280 and y 30 to 210. The default shadows, with a blur of 52 and an
    // offset of 16, would spill past those edges, so zero alpha outside shows that they are
    // clipped to the panel.
    EXPECT_EQ (canvas.getPixelAt (20, 20).getAlpha(), 0);   // outside
    EXPECT_EQ (canvas.getPixelAt (300, 230).getAlpha(), 0); // below, where the shadow's offset points
    EXPECT_EQ (canvas.getPixelAt (160, 215).getAlpha(), 0);
    // This point is inside the rectangle but about 23 pixels from the corner circle's centre at
    // (58, 48), beyond the radius of 18.
    EXPECT_EQ (canvas.getPixelAt (41, 31).getAlpha(), 0);     // cut off by the rounded corner
    EXPECT_GT (canvas.getPixelAt (160, 120).getAlpha(), 200); // the translucent fill with its shadows

    // the shadows darken the panel, most towards the bottom where they are offset
    const auto gain = [&] (int y) {
        return (int) canvas.getPixelAt (160, y).getAlpha() - (int) noShadows.getPixelAt (160, y).getAlpha();
    };
    // Row 200 is 10 pixels above the bottom edge and row 34 is 4 below the top. As the shadows are
    // shifted downwards, they must be denser at the lower row.
    EXPECT_GT (gain (200), 0);
    EXPECT_GT (gain (200), gain (34));
}

//==============================================================================
namespace
{
/** The Stack Blur weights evaluated directly: every output is the
    triangle-weighted sum over 2r + 1 neighbours (edges repeated), divided
    through the same multiplier and shift; rows first, then columns. */
void slowBlur (std::vector<int>& px, int w, int h, int channels, int r)
{
    const auto mul = (juce::uint64) stackBlurMultiplier (r);
    const auto shg = stackBlurShift (r);
    const auto at = [&] (const std::vector<int>& v, int x, int y, int c) {
        return v[(size_t) ((y * w + x) * channels + c)];
    };
    // The row pass writes here and the column pass reads from here. Blurring in place would feed
    // finished pixels into their neighbours' sums.
    std::vector<int> tmp (px.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
            {
                // For r = 2 the weights are 1, 2, 3, 2, 1, nine in total, which is (r + 1)^2. At x
                // = 0 the two neighbours to the left repeat column 0, so that column counts 1 + 2
                // + 3 = 6 times.
                juce::uint64 sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += (juce::uint64) (r + 1 - std::abs (k)) * (juce::uint64) at (px, juce::jlimit (0, w - 1, x + k), y, c);
                // The shift drops the fraction after the rows, before the columns are summed. To
                // match bit for bit, stackBlur has to lose the same fraction at the same stage.
                tmp[(size_t) ((y * w + x) * channels + c)] = (int) ((sum * mul) >> shg);
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
            {
                juce::uint64 sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += (juce::uint64) (r + 1 - std::abs (k)) * (juce::uint64) at (tmp, x, juce::jlimit (0, h - 1, y + k), c);
                px[(size_t) ((y * w + x) * channels + c)] = (int) ((sum * mul) >> shg);
            }
}
} // namespace

TEST (StackBlur, MatchesTheDirectSumBitForBit)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int channels, w, h, radius;
    };
    // The three pixel formats are covered, and several radii exceed the image, such as 254 on a
    // height of 5 or 4 on a width of 1. There the window consists largely of repeated edge pixels,
    // which is where a sliding sum is easiest to get wrong.
    const Case cases[] = {
        { juce::Image::ARGB, 4, 37, 23, 1 },
        { juce::Image::ARGB, 4, 37, 23, 7 },
        { juce::Image::ARGB, 4, 16, 40, 52 },
        { juce::Image::ARGB, 4, 300, 5, 254 },
        { juce::Image::RGB, 3, 31, 17, 2 },
        { juce::Image::RGB, 3, 9, 12, 20 },
        { juce::Image::SingleChannel, 1, 50, 30, 3 },
        { juce::Image::SingleChannel, 1, 1, 9, 4 },
        { juce::Image::SingleChannel, 1, 64, 1, 100 },
    };
    // The fixed seed gives the same pixels on every run, so a mismatch can be reproduced.
    juce::Random random (2024);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch " + juce::String (c.w) + "x" + juce::String (c.h) + " r " + juce::String (c.radius));
        juce::Image img (c.format, c.w, c.h, true, juce::SoftwareImageType());
        std::vector<int> expected ((size_t) (c.w * c.h * c.channels));
        {
            // This scope releases the writable pixel access before stackBlur opens the image
            // itself.
            juce::Image::BitmapData d (img, juce::Image::BitmapData::readWrite);
            // A pixel may occupy more bytes than it has channels. The expected values are packed
            // without such gaps, so the loops address the image through getPixelPointer and look
            // at the first c.channels bytes.
            ASSERT_GE (d.pixelStride, c.channels);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    for (int ch = 0; ch < c.channels; ++ch)
                    {
                        // mostly extremes, so sums reach their largest values
                        const int v = random.nextInt (4) == 0 ? random.nextInt (256) : (random.nextBool() ? 255 : 0);
                        // Bytes are written directly, without premultiplying, so a colour byte may
                        // exceed its alpha. The blur treats the channels independently, and so
                        // does slowBlur.
                        d.getPixelPointer (x, y)[ch] = (juce::uint8) v;
                        expected[(size_t) ((y * c.w + x) * c.channels + ch)] = v;
                    }
        }
        slowBlur (expected, c.w, c.h, c.channels, c.radius);
        stackBlur (img, c.radius);
        const juce::Image::BitmapData d (img, juce::Image::BitmapData::readOnly);
        // Mismatches are counted, so a broken case reports one number instead of a failure for
        // every byte.
        int mismatches = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    if (d.getPixelPointer (x, y)[ch] != expected[(size_t) ((y * c.w + x) * c.channels + ch)])
                        ++mismatches;
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (StackBlur, TablesAreThePublishedOnes)
{
    // spot values of the published multiplier and shift tables
    const int radii[] = { 0, 1, 2, 5, 10, 22, 90, 254 };
    const int mul[] = { 512, 512, 456, 456, 271, 496, 507, 259 };
    const int shg[] = { 9, 11, 12, 14, 15, 18, 22, 24 };
    for (size_t i = 0; i < std::size (radii); ++i)
    {
        EXPECT_EQ (stackBlurMultiplier (radii[i]), mul[i]);
        EXPECT_EQ (stackBlurShift (radii[i]), shg[i]);
    }
    // every entry divides a full stack of 255s back to 255 or just below
    for (int r = 1; r <= 254; ++r)
    {
        // For r = 254 the full stack is 255 * 255^2 = 16,581,375, and times 259 that is
        // 4,294,576,125, beyond a signed 32-bit integer. Hence the 64-bit arithmetic. Shifted
        // right by 24 it gives 255.
        const auto full = (juce::uint64) 255 * (juce::uint64) ((r + 1) * (r + 1));
        EXPECT_EQ ((full * (juce::uint64) stackBlurMultiplier (r)) >> stackBlurShift (r), 255u) << r;
    }
}

TEST (StackBlur, DividesByTheKernelWeight)
{
    // (sum * mul) >> shift stands for sum / (r + 1)^2: exact on a flat window
    // (so flat areas keep their value), otherwise the quotient or one above
    for (int r = 1; r <= 254; ++r)
    {
        const auto weight = (juce::uint64) ((r + 1) * (r + 1));
        const auto mul = (juce::uint64) stackBlurMultiplier (r);
        const auto shift = stackBlurShift (r);
        for (juce::uint64 v = 0; v <= 255; ++v)
            ASSERT_EQ ((v * weight * mul) >> shift, v) << "r " << r << " v " << v;
        // Small radii are checked for every possible sum. From 25 on, every 97th sum is taken,
        // which for r = 254 means about 171,000 values instead of 16.6 million.
        const juce::uint64 stride = r <= 24 ? 1 : 97;
        for (juce::uint64 sum = 0; sum <= 255 * weight; sum += stride)
        {
            // The multiplier is rounded slightly upwards, which can lift a quotient by one. For r
            // = 2 and a sum of 512, 512 / 9 gives 56, but (512 * 456) >> 12 gives 57.
            const auto q = (sum * mul) >> shift;
            ASSERT_TRUE (q == sum / weight || q == sum / weight + 1) << "r " << r << " sum " << sum;
        }
    }

    // end to end: a flat picture comes back unchanged
    for (const int r : { 1, 3, 10, 45, 254 })
        for (const int v : { 1, 37, 128, 200, 254 })
        {
            juce::Image img (juce::Image::SingleChannel, 12, 7, false, juce::SoftwareImageType());
            // A single-channel image stores alpha, so clearing it with a colour of alpha v puts v
            // into every pixel. The image was created without being zeroed, and this call also
            // gives it defined contents.
            img.clear (img.getBounds(), juce::Colour::fromRGBA (0, 0, 0, (juce::uint8) v));
            stackBlur (img, r);
            const juce::Image::BitmapData d (img, juce::Image::BitmapData::readOnly);
            int changed = 0;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 12; ++x)
                    changed += *d.getPixelPointer (x, y) != v ? 1 : 0;
            EXPECT_EQ (changed, 0) << "r " << r << " v " << v;
        }
}

//==============================================================================
TEST_F (SkinTest, LogoHitboxEasesAndDrawsTheInkVeil)
{
    LogoHitboxButton logo;
    logo.setBounds (0, 0, 128, 64);
    QorvixHitboxLNF lnf;
    logo.setLookAndFeel (&lnf);

    const auto veilAlpha = [&] {
        juce::Image img (juce::Image::ARGB, 128, 64, true);
        juce::Graphics g (img);
        // Both state flags are passed as false, so the veil measured here comes from the logo's
        // own hover amount and not from the flags that decide for other buttons.
        lnf.drawButtonBackground (g, logo, juce::Colours::transparentBlack, false, false);
        return (int) img.getPixelAt (64, 32).getAlpha();
    };

    EXPECT_EQ (veilAlpha(), 0);

    // the mouse handlers set the target, and the timer runs the ease to its end
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, { 10.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &logo, &logo, now,
                                 { 10.0f, 10.0f }, now, 1, false);
    };
    logo.mouseEnter (event());
    EXPECT_EQ (logo.getHoverTarget(), 1.0f);
    // The ease takes 150 ms, as the explicit times below show. Running the message loop for 300 ms
    // leaves room for late timer callbacks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (logo.getHoverAmount(), 1.0f);
    logo.mouseExit (event());
    EXPECT_EQ (logo.getHoverTarget(), 0.0f);
    // A press sets the target to 1 by itself, even after the mouse has left and without a new
    // mouseEnter.
    logo.mouseDown (event());
    EXPECT_EQ (logo.getHoverTarget(), 1.0f);
    logo.mouseExit (event());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (logo.getHoverAmount(), 0.0f);

    logo.moveTowards (1.0f);
    // From here the test supplies the times itself, relative to the recorded start, so the values
    // can be checked exactly without waiting for the timer.
    const auto t0 = logo.getEaseStartMs();
    logo.advanceTo (t0 + 75.0);
    // 75 of 150 ms is t = 0.5, and the curve t^2 * (3 - 2t) gives 0.25 * 2 = 0.5. The veil is then
    // 0.8 * 0.5 * 255 = 102.
    EXPECT_FLOAT_EQ (logo.getHoverAmount(), 0.5f);
    EXPECT_NEAR (veilAlpha(), juce::roundToInt (0.8f * 0.5f * 255.0f), 1);
    logo.advanceTo (t0 + 30.0);
    // At t = 0.2 the curve gives 0.04 * 2.6 = 0.104. The time goes back from 75 to 30 ms here, so
    // the amount must follow from the time passed in and not build up from call to call.
    EXPECT_NEAR (logo.getHoverAmount(), (3.0f - 2.0f * 0.2f) * 0.04f, 1.0e-6f);
    logo.advanceTo (t0 + 500.0);
    EXPECT_FLOAT_EQ (logo.getHoverAmount(), 1.0f);
    // the ease ends where it was heading: 80 % ink, the logo still showing through
    EXPECT_EQ (veilAlpha(), 204);
    // One millisecond before the end the curve is at about 0.9999, so the veil is 203 or 204
    // depending on rounding. The last step to the end must not show as a jump.
    logo.advanceTo (t0 + 149.0);
    EXPECT_LE (veilAlpha(), 204);
    EXPECT_GE (veilAlpha(), 203);

    // easing back out starts from where the hover is
    logo.moveTowards (0.0f);
    // moveTowards starts a new ease with its own start time, so t0 no longer applies and the start
    // has to be read again.
    logo.advanceTo (logo.getEaseStartMs() + 150.0);
    EXPECT_FLOAT_EQ (logo.getHoverAmount(), 0.0f);
    EXPECT_EQ (veilAlpha(), 0);
    // lnf was declared after logo and is therefore destroyed first, so the button must let go of
    // it before the test ends.
    logo.setLookAndFeel (nullptr);

    // any other button: the full 80 % veil while highlighted or down, nothing otherwise
    juce::TextButton other;
    other.setBounds (0, 0, 40, 40);
    for (const auto& [highlighted, down, expected] : { std::tuple { false, false, 0 }, { true, false, 204 }, { false, true, 204 } })
    {
        juce::Image img (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (img);
        // Red is passed as the background colour so that using it by mistake would show: the
        // pixels must have the ink's colour instead.
        lnf.drawButtonBackground (g, other, juce::Colours::red, highlighted, down);
        EXPECT_EQ (img.getPixelAt (20, 20).getAlpha(), expected);
        if (expected > 0)
        {
            // the ink, give or take the rounding of premultiplied alpha
            const auto ink = img.getPixelAt (20, 20);
            EXPECT_NEAR (ink.getRed(), colourInk().getRed(), 1);
            EXPECT_NEAR (ink.getGreen(), colourInk().getGreen(), 1);
            EXPECT_NEAR (ink.getBlue(), colourInk().getBlue(), 1);
        }
    }
}

TEST_F (SkinTest, TransparentCalloutDrawsNothing)
{
    TransparentCalloutLaf_Global lnf;
    juce::Component parent;
    parent.setSize (400, 300);
    juce::Label content;
    content.setSize (50, 30);
    // Given a parent, the box becomes its child instead of a window on the desktop. Parent and
    // content are declared earlier and so outlive the box, which refers to both.
    juce::CallOutBox box (content, { 100, 100, 10, 10 }, &parent);
    EXPECT_EQ (lnf.getCallOutBoxBorderSize (box), 0);
    juce::Image img (juce::Image::ARGB, 120, 90, true);
    {
        juce::Graphics g (img);
        juce::Path p;
        // The path covers the whole image, so a background filled or outlined along it would leave
        // visible pixels.
        p.addRectangle (0.0f, 0.0f, 120.0f, 90.0f);
        juce::Image cache;
        lnf.drawCallOutBoxBackground (box, g, p, cache);
    }
    // Threshold 0 counts the faintest alpha as drawn, so the image must be fully transparent to
    // pass.
    EXPECT_TRUE (opaqueBounds (img, 0).isEmpty());
}
