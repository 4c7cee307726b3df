#include "editor/Skin.h"

#include "resources/EmbeddedResources.h"

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <tuple>

namespace heftwerk
{
//==============================================================================
void drawFocusRing (juce::Graphics& g, const juce::Path& outline, bool onLight)
{
    g.setColour (onLight ? colourFocusRing() : colourFocusRingEdge());
    g.strokePath (outline, juce::PathStrokeType (focusRingWidth + 2.0f));
    g.setColour (onLight ? colourFocusRingEdge() : colourFocusRing());
    g.strokePath (outline, juce::PathStrokeType (focusRingWidth));
}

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
    const auto towardsWhite = [] (juce::uint8 ch, double keep) {
        return (juce::uint8) (int) (255.0 - (255.0 - ch) * keep);
    };
    const auto scaled = [] (juce::uint8 ch, double f) {
        return (juce::uint8) (int) (ch * f);
    };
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
        g.reduceClipRegion (img, juce::AffineTransform::translation ((float) (juce::roundToInt (panel.getX() - spread) - pad), (float) (juce::roundToInt (panel.getY() - spread + dy) - pad)));
        g.fillAll();
    }
} // namespace

int shadowBlurCount()
{
    return blursDone;
}

juce::Image getShadowImage (int width, int height, float cornerRadius, juce::Colour colour, int blurRadius)
{
    if (width < 2)
        width = 1;
    if (height < 2)
        height = 1;
    if (blurRadius < 3)
        blurRadius = 2;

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
    /* The blur divides each weighted sum by the kernel's weight (r + 1)^2
       without a division: q = (sum * mul) >> shift, where mul is
       2^shift / (r + 1)^2 rounded up to a whole number, with the largest
       shift that keeps mul at most 512 (so 256 < mul <= 512):
           shift = floor (log2 (512 * (r + 1)^2)),
           mul   = ceil (2^shift / (r + 1)^2).
       Rounding mul up makes a flat window exact: v * (r + 1)^2 gives back v
       for every 8-bit v, so flat areas keep their value and the largest sum gives
       255. Other sums give the true quotient or one above it, never more,
       so the result always fits a byte. The product needs 64 bits:
       255 * 255^2 * 512 is above 2^32. */
    struct BlurDivisor
    {
        unsigned short mul;
        unsigned char shift;
    };

    constexpr std::array<BlurDivisor, 255> makeBlurDivisors()
    {
        std::array<BlurDivisor, 255> table {};
        for (int r = 0; r < 255; ++r)
        {
            const auto weight = (std::uint64_t) (r + 1) * (std::uint64_t) (r + 1);
            const int shift = std::bit_width (512 * weight) - 1;
            const auto mul = ((std::uint64_t { 1 } << shift) + weight - 1) / weight;
            table[(size_t) r] = { (unsigned short) mul, (unsigned char) shift };
        }
        return table;
    }

    constexpr auto blurDivisors = makeBlurDivisors();

    /* Each output pixel is the triangle-weighted average of its line,
           out[x] = (sum for k = -r..r of (r + 1 - |k|) * in[x + k]) / (r + 1)^2,
       with the end pixels repeated beyond the ends of the line. The weights
       rise from 1 at x - r to r + 1 at x and fall back to 1 at x + r, so they
       add up to (r + 1)^2. Moving the centre from x to x + 1 adds 1 to the
       weight of each of in[x + 1 .. x + r + 1] and takes 1 from each of
       in[x - r .. x]. With the sums of the two halves,
           rising(x)  = in[x - r] + ... + in[x]       (r + 1 pixels),
           falling(x) = in[x + 1] + ... + in[x + r]   (r pixels),
       the weighted sum moves as
           total(x + 1) = total(x) - rising(x) + falling(x) + in[x + r + 1],
       and each half takes in one pixel and gives up one:
           rising(x + 1)  = rising(x) - in[x - r] + in[x + 1],
           falling(x + 1) = falling(x) - in[x + 1] + in[x + r + 1].
       So a pixel costs the same whatever the radius. The sums are exact
       integers, so the result equals the direct sum bit for bit. */

    /** Blurs `count` lines of `length` pixels in place, each channel on its
        own: `step` bytes between neighbouring pixels of a line, `lineStep`
        between lines. `padded` has room for length + 2 * radius + 1 values. */
    void blurLines (juce::uint8* base, int length, int count, int step, int lineStep, int channels, int radius,
                    juce::uint32* padded)
    {
        const auto divisor = blurDivisors[(size_t) radius];
        const int paddedLength = length + 2 * radius + 1;

        for (int line = 0; line < count; ++line)
        {
            for (int c = 0; c < channels; ++c)
            {
                auto* const pixels = base + (size_t) line * (size_t) lineStep + (size_t) c;
                const auto at = [pixels, step] (int x) -> juce::uint8& {
                    return pixels[(size_t) x * (size_t) step];
                };

                // The outputs overwrite the line, so it is read from a copy:
                // padded[i] is in[i - radius], the ends repeated.
                for (int i = 0; i < paddedLength; ++i)
                    padded[i] = at (juce::jlimit (0, length - 1, i - radius));

                juce::uint32 total = 0, rising = 0, falling = 0;
                for (int k = 0; k <= radius; ++k)
                {
                    rising += padded[k];
                    total += padded[k] * (juce::uint32) (k + 1);
                }
                for (int k = 1; k <= radius; ++k)
                {
                    falling += padded[radius + k];
                    total += padded[radius + k] * (juce::uint32) (radius + 1 - k);
                }

                for (int x = 0; x < length; ++x)
                {
                    at (x) = (juce::uint8) (((juce::uint64) total * divisor.mul) >> divisor.shift);

                    // window[0] is in[x - r], window[radius] the centre in[x]
                    const auto* const window = padded + x;
                    const auto leaving = window[0];
                    const auto crossing = window[radius + 1];
                    const auto entering = window[2 * radius + 1];
                    total = total - rising + falling + entering;
                    rising = rising - leaving + crossing;
                    falling = falling - crossing + entering;
                }
            }
        }
    }
} // namespace

int stackBlurMultiplier (int radius) { return blurDivisors[(size_t) juce::jlimit (0, 254, radius)].mul; }
int stackBlurShift (int radius) { return blurDivisors[(size_t) juce::jlimit (0, 254, radius)].shift; }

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
    std::vector<juce::uint32> padded ((size_t) (juce::jmax (data.width, data.height) + 2 * radius + 1));
    blurLines (data.data, data.width, data.height, data.pixelStride, data.lineStride, channels, radius, padded.data());
    blurLines (data.data, data.height, data.width, data.lineStride, data.pixelStride, channels, radius, padded.data());
}
} // namespace heftwerk
