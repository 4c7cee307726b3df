/*
 * Supplies the editor's typefaces, knob drawing and logo button effect. ScopedDefaultLookAndFeel
 * counts its instances in one shared record: the first installs a QorGlobalLNF as the framework
 * default and the last takes it away. HeftLookAndFeel loads its knob pictures once and turns them
 * while painting. LogoHitboxButton only computes an eased hover amount, and QorvixHitboxLNF reads
 * that amount to paint the veil, so the two need each other for the effect.
 */
#include "editor/LookAndFeels.h"

#include "editor/InteractiveSlider.h"

namespace heftwerk
{
juce::Typeface::Ptr QorGlobalLNF::getTypefaceForFont (const juce::Font& font)
{
    return embeddedTypefaceFor (font);
}

//==============================================================================
namespace
{
    /** The look-and-feel installed as the framework's default while an editor
    is open, with the count of its users and the default it replaced. */
    struct SharedDefault
    {
        std::unique_ptr<QorGlobalLNF> lookAndFeel;
        // Weak, because the replaced default belongs to someone else and may be deleted while an
        // editor is open. It then reads as null, and setting a null default brings back the
        // framework's built-in one.
        juce::WeakReference<juce::LookAndFeel> previous;
        int users = 0;
    };

    SharedDefault& sharedDefault()
    {
        // One record for all instances, created at the first call. It has no lock, which is why
        // the constructor and destructor assert the message thread.
        static SharedDefault shared;
        return shared;
    }
} // namespace

ScopedDefaultLookAndFeel::ScopedDefaultLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& shared = sharedDefault();
    // The old count is tested: the first instance sees 0 and goes on to install, a second sees 1
    // and leaves everything as it is.
    if (shared.users++ > 0)
        return;
    // The typefaces are loaded before the look-and-feel that hands them out becomes the default.
    loadEmbeddedTypefaces();
    shared.previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    shared.lookAndFeel = std::make_unique<QorGlobalLNF>();
    juce::LookAndFeel::setDefaultLookAndFeel (shared.lookAndFeel.get());
    // Typefaces found through the old default are cached by font name.
    juce::Typeface::clearTypefaceCache();
}

ScopedDefaultLookAndFeel::~ScopedDefaultLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& shared = sharedDefault();
    // With two editors open, closing one leaves a count of 1 and the default stays in place.
    if (--shared.users > 0)
        return;
    // Someone else may have installed their own default meanwhile; leave it.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == shared.lookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (shared.previous.get());
    shared.previous = nullptr;
    // Deleted only now that it is no longer the default; JUCE asserts when a look-and-feel is
    // destroyed while still in use. Waiting for the static record to be destroyed would keep it
    // alive long after the last editor.
    shared.lookAndFeel.reset();
    juce::Typeface::clearTypefaceCache();
}

bool ScopedDefaultLookAndFeel::isInstalled()
{
    // Tells whether an instance exists, not whether the current default is still ours: other code
    // may have replaced it in the meantime.
    return sharedDefault().users > 0;
}

//==============================================================================
HeftLookAndFeel::HeftLookAndFeel()
{
    using K = face::KnobPicture;
    static constexpr std::pair<K, const char*> knobs[] = {
        { K::pink, "HEFT_Knob_Pink.png" },
        { K::red, "HEFT_Knob_Red.png" },
        { K::orange, "HEFT_Knob_Orange.png" },
        { K::green, "HEFT_Knob_Green.png" },
        { K::yellow, "HEFT_Knob_Yellow.png" },
        { K::blue, "HEFT_Knob_Blue.png" },
        { K::black, "HEFT_Knob_Black.png" },
        { K::white, "HEFT_Knob_White.png" },
    };
    // `none` has no entry in the table, so looking it up finds nothing and gives an invalid image.
    for (const auto& [type, file] : knobs)
        knobImages[type] = skinImage (file);
}

juce::Typeface::Ptr HeftLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return embeddedTypefaceFor (font);
}

juce::Image HeftLookAndFeel::knobImage (face::KnobPicture picture) const
{
    const auto it = knobImages.find (picture);
    return it != knobImages.end() ? it->second : juce::Image();
}

juce::AffineTransform HeftLookAndFeel::knobTransform (juce::Point<int> imageSize, juce::Point<int> componentSize, float angle)
{
    const auto wi = (float) imageSize.x, hi = (float) imageSize.y;
    const auto ws = (float) componentSize.x, hs = (float) componentSize.y;
    // The smaller ratio lets the whole picture fit. The image size must not be zero, which
    // drawRotarySlider checks before calling. A 200 x 200 picture in a 60 x 40 component gets s =
    // 0.2 and is drawn 40 x 40.
    const auto s = juce::jmin (hs / hi, ws / wi);
    // The order matters: the picture turns about its own centre in image pixels, is scaled, and
    // only then moved to the middle. In the example the centre goes from (100, 100) to (20, 20) to
    // (30, 20) at any angle, so the knob does not wobble.
    return juce::AffineTransform::rotation (angle, wi * 0.5f, hi * 0.5f)
        .scaled (s)
        .translated ((ws - s * wi) * 0.5f, (hs - s * hi) * 0.5f);
}

void HeftLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto* knob = dynamic_cast<const InteractiveSlider*> (&slider);
    const auto image = knobImage (knob != nullptr ? knob->picture : face::KnobPicture::none);
    // Covers sliders that are not an InteractiveSlider, knobs without a picture and pictures that
    // did not load. It also keeps a zero size away from the division in knobTransform.
    if (! image.isValid() || image.getWidth() < 1 || image.getHeight() < 1)
    {
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto local = slider.getLocalBounds();
    // The picture is fitted to the slider's whole bounds; the x, y, width and height passed in
    // serve only the fallback above.
    const auto transform = knobTransform ({ image.getWidth(), image.getHeight() }, { local.getWidth(), local.getHeight() }, angle);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (! g.isClipEmpty())
        g.drawImageTransformed (image, transform);
}

//==============================================================================
LogoHitboxButton::LogoHitboxButton()
{
    setWantsKeyboardFocus (false);
}

void LogoHitboxButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    moveTowards (1.0f);
}

void LogoHitboxButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    moveTowards (0.0f);
}

bool LogoHitboxButton::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent, so shortcuts with Command, Ctrl or Alt are
    // not swallowed here. Shift is not tested, so Shift with Return still presses the button.
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown() || ! isEnabled())
        return false;
    if (! key.isKeyCode (juce::KeyPress::spaceKey) && ! key.isKeyCode (juce::KeyPress::returnKey))
        return false;
    triggerClick();
    return true;
}

void LogoHitboxButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    // A press may come without a preceding mouseEnter, as with touch, so it starts the veil as
    // well.
    moveTowards (1.0f);
}

void LogoHitboxButton::moveTowards (float newTarget)
{
    // Starting from the amount shown now avoids a jump when the direction changes halfway. Leaving
    // at 0.5 eases from 0.5 to 0, again over the full 150 ms.
    start = hover;
    target = newTarget;
    startMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (tickMs);
}

void LogoHitboxButton::advanceTo (double nowMs)
{
    // Progress comes from elapsed time rather than from a count of ticks, so late timer calls do
    // not lengthen the ease. After 37.5 ms c is 0.25 and the smoothstep gives about 0.16 of the
    // way; past 150 ms c is held at 1.
    const auto c = (float) juce::jlimit (0.0, 1.0, (nowMs - startMs) / easeMs);
    hover = start + (target - start) * (3.0f - 2.0f * c) * c * c;
    repaint();
    if (c >= 1.0f)
        stopTimer();
}

void LogoHitboxButton::timerCallback()
{
    advanceTo (juce::Time::getMillisecondCounterHiRes());
}

//==============================================================================
void QorvixHitboxLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool highlighted, bool down)
{
    float e = 0.0f;
    // The logo button ignores the highlighted and down flags and uses its eased amount. Other
    // buttons have no ease and switch straight to the full veil.
    if (auto* logo = dynamic_cast<LogoHitboxButton*> (&button))
        e = logo->getHoverAmount();
    else if (highlighted || down)
        e = 1.0f;

    if (e > 0.001f)
    {
        // The veil never goes beyond 80 %: at the end of the ease it stays where
        // it was heading instead of jumping to fully opaque over the logo.
        const int alpha = juce::roundToInt (0.8f * juce::jlimit (0.0f, 1.0f, e) * 255.0f);
        // Half a hover gives an alpha of 102, a full one 204.
        g.setColour (colourInk().withAlpha ((juce::uint8) alpha));
        g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 12.0f);
    }

    if (button.hasKeyboardFocus (false))
    {
        juce::Path ring;
        // Moves the ring inwards by half its line width plus one pixel, so that the stroke is not
        // cut off at the edge. The corner radius shrinks by the same inset, which keeps the ring
        // parallel to the veil's corners.
        const float inset = focusRingWidth * 0.5f + 1.0f;
        ring.addRoundedRectangle (button.getLocalBounds().toFloat().reduced (inset), 12.0f - inset);
        drawFocusRing (g, ring);
    }
}
} // namespace heftwerk
