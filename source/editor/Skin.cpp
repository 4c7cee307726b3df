#include "editor/Skin.h"

#include "resources/EmbeddedResources.h"

#include <map>
#include <tuple>

namespace heftwerk
{
//==============================================================================
juce::Image skinImage (const juce::String& fileName)
{
    int size = 0;
    if (auto* data = findEmbeddedResource (fileName, size); data != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

const std::array<SkinImageInfo, 11>& skinImageFiles()
{
    static const std::array<SkinImageInfo, 11> files { {
        { "HEFT_BG.png", 1504, 1216 },
        { "HEFT_BG_HEFTIER.png", 1504, 1216 },
        { "HEFT_BG_CLEAN.png", 1504, 1216 },
        { "HEFT_Knob_Pink.png", 256, 256 },
        { "HEFT_Knob_Red.png", 256, 256 },
        { "HEFT_Knob_Orange.png", 256, 256 },
        { "HEFT_Knob_Green.png", 256, 256 },
        { "HEFT_Knob_Yellow.png", 256, 256 },
        { "HEFT_Knob_Blue.png", 256, 256 },
        { "HEFT_Knob_Black.png", 128, 128 },
        { "HEFT_Knob_White.png", 128, 128 },
    } };
    return files;
}

const std::array<const char*, 4>& skinFontFiles()
{
    static const std::array<const char*, 4> files { "MontserratMedium.ttf", "MontserratLight.ttf",
                                                    "MontserratBold.ttf", "JostBlack.ttf" };
    return files;
}

//==============================================================================
namespace
{
    juce::Typeface::Ptr typefaceFromResource (const char* fileName)
    {
        int size = 0;
        if (auto* data = findEmbeddedResource (fileName, size); data != nullptr && size > 0)
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        return nullptr;
    }

    juce::Font makeFont (juce::Typeface::Ptr typeface, const juce::String& family, float height, int style, bool fallback)
    {
        height = juce::jlimit (0.1f, 10000.0f, height);
        auto options = juce::FontOptions (family, height, style);
        if (typeface != nullptr)
            options = options.withName ({}).withStyle ({}).withTypeface (typeface);
        return juce::Font (options.withFallbackEnabled (fallback));
    }
} // namespace

juce::Typeface::Ptr typefaceMontserratMedium()
{
    static const juce::Typeface::Ptr t = typefaceFromResource ("MontserratMedium.ttf");
    return t;
}

juce::Typeface::Ptr typefaceMontserratLight()
{
    static const juce::Typeface::Ptr t = typefaceFromResource ("MontserratLight.ttf");
    return t;
}

juce::Typeface::Ptr typefaceMontserratBold()
{
    static const juce::Typeface::Ptr t = typefaceFromResource ("MontserratBold.ttf");
    return t;
}

juce::Typeface::Ptr typefaceJostBlack()
{
    static const juce::Typeface::Ptr t = typefaceFromResource ("JostBlack.ttf");
    return t;
}

void loadEmbeddedTypefaces()
{
    typefaceMontserratMedium();
    typefaceMontserratLight();
    typefaceMontserratBold();
    typefaceJostBlack();
}

const juce::String& familyMontserrat()
{
    static const juce::String s ("Montserrat");
    return s;
}

const juce::String& familyMontserratLight()
{
    static const juce::String s ("Montserrat Light");
    return s;
}

const juce::String& familyJost()
{
    static const juce::String s ("Jost");
    return s;
}

juce::Font fontMontserratMedium (float h)
{
    loadEmbeddedTypefaces();
    return makeFont (typefaceMontserratMedium(), familyMontserrat(), h, juce::Font::plain, false);
}

juce::Font fontMontserratBold (float h)
{
    loadEmbeddedTypefaces();
    return makeFont (typefaceMontserratBold(), familyMontserrat(), h, juce::Font::bold, false);
}

juce::Font fontJostBlack (float h)
{
    loadEmbeddedTypefaces();
    return makeFont (typefaceJostBlack(), familyJost(), h, juce::Font::plain, false);
}

juce::Font fontMontserratMediumFallback (float h)
{
    loadEmbeddedTypefaces();
    return makeFont (typefaceMontserratMedium(), familyMontserrat(), h, juce::Font::plain, true);
}

juce::Font fontMontserratBoldFallback (float h)
{
    loadEmbeddedTypefaces();
    return makeFont (typefaceMontserratBold(), familyMontserrat(), h, juce::Font::bold, true);
}

juce::Font fontMontserratLightFallback (float h)
{
    loadEmbeddedTypefaces();
    return makeFont (typefaceMontserratLight(), familyMontserratLight(), h, juce::Font::plain, true);
}

juce::Typeface::Ptr embeddedTypefaceFor (const juce::Font& font)
{
    loadEmbeddedTypefaces();
    const auto name = font.getTypefaceName().toLowerCase();
    // The embedded files name their own families: the light face is family
    // "Montserrat" with style "Light", and the black face used as "Jost" has
    // a family name of its own. Fonts made from them (the factories) resolve
    // back to them.
    const auto style = font.getTypefaceStyle().toLowerCase();
    const auto jost = typefaceJostBlack();
    const bool jostFamily = name.contains ("jost") || (jost != nullptr && name == jost->getName().toLowerCase());

    juce::Typeface::Ptr chosen;
    if (name.contains ("montserrat"))
    {
        if (name.contains ("light") || style.contains ("light"))
            chosen = typefaceMontserratLight();
        else
            chosen = font.isBold() ? typefaceMontserratBold() : typefaceMontserratMedium();
    }
    else if (jostFamily)
    {
        chosen = jost;
    }
    return chosen != nullptr ? chosen : typefaceMontserratMedium();
}

//==============================================================================
const juce::Colour& colourNeutral()
{
    static const juce::Colour c = juce::Colour::fromString ("FF4C4C4C");
    return c;
}

const juce::Colour& colourAlert()
{
    static const juce::Colour c = juce::Colour::fromString ("FFC01C2C");
    return c;
}

SwitchColours switchColours (int choice)
{
    switch (choice)
    {
        case 1: return { colourAccent(), juce::Colours::white, colourAccentHover() };
        case 2: return { juce::Colours::white, colourAccent(), colourAccentLightHover() };
        default: return { colourSurfaceDark(), juce::Colours::white, colourNeutral() };
    }
}

//==============================================================================
PanelStyle defaultPanelStyle()
{
    PanelStyle s;
    s.shadowColour1 = juce::Colours::black.withAlpha ((juce::uint8) 122);
    s.shadowBlur1 = 52;
    s.shadowSpread1 = 8.0f;
    s.shadowOffsetY1 = 16.0f;
    s.shadowColour2 = juce::Colours::black.withAlpha ((juce::uint8) 59);
    s.shadowBlur2 = 32;
    s.shadowSpread2 = 4.0f;
    s.shadowOffsetY2 = 5.0f;
    s.fillTop = juce::Colour::fromFloatRGBA (0.06f, 0.06f, 0.07f, 0.87f);
    s.fillBottom = juce::Colour::fromFloatRGBA (0.01f, 0.01f, 0.02f, 0.82f);
    s.outlineColour = juce::Colours::white.withAlpha (0.2f);
    s.sheenColour = juce::Colours::white.withAlpha (0.1f);
    s.shadeColour = juce::Colours::black.withAlpha ((juce::uint8) 61);
    s.cornerRadius = 18.0f;
    s.outlineThickness = 1.0f;
    return s;
}

PanelStyle accentPanelStyle (juce::Colour c)
{
    const auto towardsWhite = [] (juce::uint8 ch, double keep) { return (juce::uint8) (int) (255.0 - (255.0 - ch) * keep); };
    const auto scaled = [] (juce::uint8 ch, double f) { return (juce::uint8) (int) (ch * f); };
    const auto r = c.getRed(), g = c.getGreen(), b = c.getBlue();

    PanelStyle s;
    s.shadowColour1 = juce::Colours::black.withAlpha ((juce::uint8) 76);
    s.shadowBlur1 = 36;
    s.shadowSpread1 = 5.0f;
    s.shadowOffsetY1 = 10.0f;
    s.shadowColour2 = juce::Colour (towardsWhite (r, 0.8064516), towardsWhite (g, 0.8064516), towardsWhite (b, 0.8064516), (juce::uint8) 36);
    s.shadowBlur2 = 24;
    s.shadowSpread2 = 2.0f;
    s.shadowOffsetY2 = 2.0f;
    s.fillTop = juce::Colour (towardsWhite (r, 0.8620690), towardsWhite (g, 0.8620690), towardsWhite (b, 0.8620690), (juce::uint8) 230);
    s.fillBottom = juce::Colour (scaled (r, 0.8064516), scaled (g, 0.8064516), scaled (b, 0.8064516), (juce::uint8) 214);
    s.outlineColour = juce::Colours::white.withAlpha ((juce::uint8) 46);
    s.sheenColour = juce::Colours::white.withAlpha ((juce::uint8) 8);
    s.shadeColour = juce::Colours::black.withAlpha ((juce::uint8) 46);
    s.cornerRadius = 18.0f;
    s.outlineThickness = 1.0f;
    return s;
}

//==============================================================================
namespace
{
    using ShadowKey = std::tuple<int, int, int, int, juce::uint32>;

    std::map<ShadowKey, juce::Image>& shadowCache()
    {
        static std::map<ShadowKey, juce::Image> cache;
        return cache;
    }

    int blursDone = 0;

    void drawShadow (juce::Graphics& g, juce::Colour colour, int blur, float spread, float dy,
                     juce::Rectangle<float> panel, float radius)
    {
        if (colour.getAlpha() == 0)
            return;
        const auto img = getShadowImage (juce::roundToInt (panel.getWidth() + 2.0f * spread),
                                         juce::roundToInt (panel.getHeight() + 2.0f * spread),
                                         radius, colour, blur);
        // the same padding the image was made with (its blur radius is at least 2)
        const int pad = juce::jmax (2 * (blur < 3 ? 2 : blur) + 6, 6);
        if (g.isClipEmpty())
            return;
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (img, juce::AffineTransform::translation (
                                     (float) (juce::roundToInt (panel.getX() - spread) - pad),
                                     (float) (juce::roundToInt (panel.getY() - spread + dy) - pad)));
        g.fillAll();
    }
} // namespace

int shadowBlurCount()
{
    return blursDone;
}

juce::Image getShadowImage (int width, int height, float cornerRadius, juce::Colour colour, int blurRadius)
{
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    if (blurRadius < 3) blurRadius = 2;

    const ShadowKey key { width, height, juce::roundToInt (cornerRadius * 100.0f), blurRadius, colour.getARGB() };
    auto& cache = shadowCache();
    if (auto it = cache.find (key); it != cache.end())
        return it->second;

    const int pad = juce::jmax (2 * blurRadius + 6, 6);
    juce::Image img (juce::Image::ARGB, width + 2 * pad, height + 2 * pad, true);
    {
        juce::Graphics g (img);
        g.setColour (colour);
        g.fillRoundedRectangle ((float) pad, (float) pad, (float) width, (float) height, cornerRadius);
    }
    if (img.isValid() && blurRadius > 0)
    {
        stackBlur (img, juce::jlimit (2, 254, blurRadius));
        ++blursDone;
    }
    cache.emplace (key, img);
    return img;
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const PanelStyle& style)
{
    const auto x = bounds.getX(), y = bounds.getY(), width = bounds.getWidth(), height = bounds.getHeight();
    juce::Path path;
    path.addRoundedRectangle (bounds, style.cornerRadius);

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (path);

    drawShadow (g, style.shadowColour1, style.shadowBlur1, style.shadowSpread1, style.shadowOffsetY1, bounds, style.cornerRadius);
    drawShadow (g, style.shadowColour2, style.shadowBlur2, style.shadowSpread2, style.shadowOffsetY2, bounds, style.cornerRadius);

    g.setGradientFill (juce::ColourGradient::vertical (style.fillTop, y, style.fillBottom, y + height));
    g.fillRoundedRectangle (bounds, style.cornerRadius);

    const auto w2 = juce::jmax (width - 3.0f, 0.0f), h2 = juce::jmax (height - 3.0f, 0.0f);
    const auto top = y + 1.5f;
    const auto sheenHeight = juce::jmin (h2, 0.46f * height);
    if (sheenHeight > 0.0f && w2 > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient::vertical (style.sheenColour, top, style.sheenColour.withAlpha (0.0f), top + sheenHeight));
        g.fillRect (juce::Rectangle<float> (x + 1.5f, top, w2, sheenHeight));
    }

    const auto hs = juce::jmin (h2, 0.52f * height);
    const auto shadeTop = top + h2 - hs;
    if (hs > 0.0f && w2 > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient::vertical (style.shadeColour.withAlpha (0.0f), shadeTop, style.shadeColour, shadeTop + hs));
        g.fillRect (juce::Rectangle<float> (x + 1.5f, shadeTop, w2, hs));
    }

    g.setColour (style.outlineColour);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (width - 1.0f, 0.0f), juce::jmax (height - 1.0f, 0.0f),
                            style.cornerRadius, style.outlineThickness);
}

//==============================================================================
namespace
{
    constexpr unsigned short stackBlurMul[255] = {
        512, 512, 456, 512, 328, 456, 335, 512, 405, 328, 271, 456, 388, 335, 292, 512, 454, 405,
        364, 328, 298, 271, 496, 456, 420, 388, 360, 335, 312, 292, 273, 512, 482, 454, 428, 405,
        383, 364, 345, 328, 312, 298, 284, 271, 259, 496, 475, 456, 437, 420, 404, 388, 374, 360,
        347, 335, 323, 312, 302, 292, 282, 273, 265, 512, 497, 482, 468, 454, 441, 428, 417, 405,
        394, 383, 373, 364, 354, 345, 337, 328, 320, 312, 305, 298, 291, 284, 278, 271, 265, 259,
        507, 496, 485, 475, 465, 456, 446, 437, 428, 420, 412, 404, 396, 388, 381, 374, 367, 360,
        354, 347, 341, 335, 329, 323, 318, 312, 307, 302, 297, 292, 287, 282, 278, 273, 269, 265,
        261, 512, 505, 497, 489, 482, 475, 468, 461, 454, 447, 441, 435, 428, 422, 417, 411, 405,
        399, 394, 389, 383, 378, 373, 368, 364, 359, 354, 350, 345, 341, 337, 332, 328, 324, 320,
        316, 312, 309, 305, 301, 298, 294, 291, 287, 284, 281, 278, 274, 271, 268, 265, 262, 259,
        257, 507, 501, 496, 491, 485, 480, 475, 470, 465, 460, 456, 451, 446, 442, 437, 433, 428,
        424, 420, 416, 412, 408, 404, 400, 396, 392, 388, 385, 381, 377, 374, 370, 367, 363, 360,
        357, 354, 350, 347, 344, 341, 338, 335, 332, 329, 326, 323, 320, 318, 315, 312, 310, 307,
        304, 302, 299, 297, 294, 292, 289, 287, 285, 282, 280, 278, 275, 273, 271, 269, 267, 265,
        263, 261, 259
    };

    constexpr unsigned char stackBlurShg[255] = {
        9, 11, 12, 13, 13, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17, 17, 17, 17, 18,
        18, 18, 18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 20,
        20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21,
        21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 22, 22,
        22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22,
        22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,
        23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,
        23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24,
        24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,
        24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,
        24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24,
        24, 24
    };

    /** One pass over `count` lines of `length` pixels: `step` bytes between
        neighbouring pixels of a line, `lineStep` between lines. */
    void blurLines (juce::uint8* base, int length, int count, int step, int lineStep, int channels, int radius,
                    juce::uint32* stack)
    {
        const int div = 2 * radius + 1;
        const int last = length - 1;
        const juce::uint64 mul = stackBlurMul[radius];
        const int shg = stackBlurShg[radius];

        for (int line = 0; line < count; ++line)
        {
            auto* const row = base + (size_t) line * (size_t) lineStep;
            for (int c = 0; c < channels; ++c)
            {
                auto* const p = row + c;
                juce::uint32 sum = 0, sumIn = 0, sumOut = 0;
                for (int i = 0; i <= radius; ++i)
                {
                    const juce::uint32 v = p[0];
                    stack[i] = v;
                    sum += v * (juce::uint32) (i + 1);
                    sumOut += v;
                }
                for (int i = 1; i <= radius; ++i)
                {
                    const juce::uint32 v = p[(size_t) juce::jmin (i, last) * (size_t) step];
                    stack[i + radius] = v;
                    sum += v * (juce::uint32) (radius + 1 - i);
                    sumIn += v;
                }

                int sp = radius;
                int xp = juce::jmin (radius, last);
                for (int x = 0; x < length; ++x)
                {
                    p[(size_t) x * (size_t) step] = (juce::uint8) (((juce::uint64) sum * mul) >> shg);
                    sum -= sumOut;

                    int stackStart = sp + div - radius;
                    if (stackStart >= div)
                        stackStart -= div;
                    sumOut -= stack[stackStart];

                    if (xp < last)
                        ++xp;
                    const juce::uint32 v = p[(size_t) xp * (size_t) step];
                    stack[stackStart] = v;
                    sumIn += v;
                    sum += sumIn;

                    if (++sp >= div)
                        sp = 0;
                    const juce::uint32 centre = stack[sp];
                    sumOut += centre;
                    sumIn -= centre;
                }
            }
        }
    }
} // namespace

int stackBlurMultiplier (int radius) { return stackBlurMul[juce::jlimit (0, 254, radius)]; }
int stackBlurShift (int radius) { return stackBlurShg[juce::jlimit (0, 254, radius)]; }

void stackBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || radius < 1)
        return;
    radius = juce::jmin (radius, 254);

    int channels = 4;
    if (image.getFormat() == juce::Image::RGB)
        channels = 3;
    else if (image.getFormat() == juce::Image::SingleChannel)
        channels = 1;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::vector<juce::uint32> stack ((size_t) (2 * radius + 1));
    blurLines (data.data, data.width, data.height, data.pixelStride, data.lineStride, channels, radius, stack.data());
    blurLines (data.data, data.height, data.width, data.lineStride, data.pixelStride, channels, radius, stack.data());
}
} // namespace heftwerk
