/*
 * Paints the editor's translucent layers: a colour veil, a fading picture and a rounded panel. The
 * veil animates the component's own alpha by counting timer ticks, in phase 0 (in) and phase 1
 * (out), and a flash loops through both. The picture keeps a separate alpha that paint() applies,
 * and follows a millisecond clock instead, so late ticks make it skip ahead rather than run long.
 * The setters store state and request a repaint.
 */
#include "editor/Overlays.h"

#include "editor/Skin.h"

namespace heftwerk
{
EphemeralOverlay::EphemeralOverlay()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

EphemeralOverlay::~EphemeralOverlay()
{
    stopTimer();
}

// Starting from the current alpha lets it take over from a running fade without a jump.
void EphemeralOverlay::fadeIn (float alpha)
{
    mode = fadeInMode;
    fadeInMs = 150;
    fadeOutMs = 0;
    peakAlpha = juce::jlimit (0.0f, 1.0f, alpha);
    startAlpha = getAlpha();
    elapsedTicks = 0;
    phase = 0;
    setVisible (true);
    toFront (false);
    startTimer (tickMs);
}

void EphemeralOverlay::fadeOutAndHide()
{
    fadeOutMs = 150;
    startAlpha = getAlpha();
    // With nothing on screen there is nothing to fade. Alpha is zeroed as well, so that a later
    // fadeIn() starts from dark.
    if (! isVisible() || getAlpha() <= 0.001f)
    {
        stopTimer();
        juce::Component::setAlpha (0.0f);
        setVisible (false);
        return;
    }
    mode = fadeOutMode;
    elapsedTicks = 0;
    phase = 1;
    startTimer (tickMs);
}

// Unlike fadeIn(), restarts from zero alpha. The count is tested after a flash has finished, so 0
// and 1 both give a single flash.
void EphemeralOverlay::flash (int inMs, int outMs, float peak, int count)
{
    mode = flashMode;
    fadeInMs = inMs;
    fadeOutMs = outMs;
    peakAlpha = juce::jlimit (0.0f, 1.0f, peak);
    flashCount = count;
    startAlpha = 0.0f;
    elapsedTicks = 0;
    phase = 0;
    juce::Component::setAlpha (0.0f);
    setVisible (true);
    toFront (false);
    startTimer (tickMs);
}

void EphemeralOverlay::showAlpha (float a)
{
    // The component repaints itself when the 8-bit alpha changes, and only then.
    const int level = juce::jlimit (0, 255, juce::roundToInt (a * 255.0f));
    // Compares in the same 8-bit steps: an alpha of 0.2 is level 51, and a tick that lands on 51
    // again changes nothing.
    if (level != juce::roundToInt (getAlpha() * 255.0f))
        juce::Component::setAlpha ((float) level / 255.0f);
}

float EphemeralOverlay::progress (int phaseMs) const
{
    // In whole numbers, so that a phase ends on exactly the tick it should.
    const double t = (double) elapsedTicks * 1000.0 / ((double) ticksPerSecond * (double) juce::jmax (phaseMs, 1));
    return (float) juce::jlimit (0.0, 1.0, t);
}

void EphemeralOverlay::timerCallback()
{
    ++elapsedTicks;
    if (phase == 0)
    {
        const float t = progress (fadeInMs);
        showAlpha (startAlpha + (peakAlpha - startAlpha) * t);
        if (t >= 1.0f)
        {
            // A flash moves on to its fade-out, starting from the peak on the next tick. A fade-in
            // stops here and stays visible.
            if (mode == flashMode)
            {
                startAlpha = peakAlpha;
                phase = 1;
                elapsedTicks = 0;
            }
            else
            {
                stopTimer();
            }
        }
        return;
    }

    const float t = progress (fadeOutMs);
    showAlpha ((1.0f - t) * startAlpha);
    if (t >= 1.0f)
    {
        --flashCount;
        // `flashCount` has meaning only in flash mode, so a plain fade-out always ends by hiding,
        // whatever count an earlier flash left.
        if (mode == flashMode && flashCount > 0)
        {
            startAlpha = 0.0f;
            juce::Component::setAlpha (0.0f);
            elapsedTicks = 0;
            phase = 0;
        }
        else
        {
            stopTimer();
            setVisible (false);
        }
    }
}

// Overwrites the four corner flags, so setRoundedCorners() has to come after this call to keep a
// partial choice.
void EphemeralOverlay::setCornerRadius (float r)
{
    cornerRadius = r;
    const bool rounded = r > 0.001f;
    roundTopLeft = roundTopRight = roundBottomLeft = roundBottomRight = rounded;
    repaint();
}

void EphemeralOverlay::setRoundedCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    roundTopLeft = topLeft;
    roundTopRight = topRight;
    roundBottomLeft = bottomLeft;
    roundBottomRight = bottomRight;
    repaint();
}

void EphemeralOverlay::setOverlayColour (juce::Colour c)
{
    colour = c;
    repaint();
}

void EphemeralOverlay::setPanelLook (bool usePanelLook)
{
    panelLook = usePanelLook;
    repaint();
}

void EphemeralOverlay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool allRounded = roundTopLeft && roundTopRight && roundBottomLeft && roundBottomRight;
    const bool anyRounded = roundTopLeft || roundTopRight || roundBottomLeft || roundBottomRight;
    // The panel look applies only with all four corners rounded, and it ignores the overlay
    // colour. Other shapes fall through to the flat fill.
    if (panelLook && cornerRadius > 0.001f && allRounded)
    {
        auto style = defaultPanelStyle();
        style.cornerRadius = cornerRadius;
        drawPanel (g, bounds, style);
        return;
    }
    g.setColour (colour);
    if (cornerRadius <= 0.001f || ! anyRounded)
    {
        g.fillRect (bounds);
    }
    else if (allRounded)
    {
        g.fillRoundedRectangle (bounds, cornerRadius);
    }
    else
    {
        // Some corners only: the shape is kept between repaints of a flash.
        const std::array<bool, 4> corners { roundTopLeft, roundTopRight, roundBottomLeft, roundBottomRight };
        // Rebuilds the path only when one of the three values it was made from has changed.
        if (bounds != shapeBounds || ! juce::exactlyEqual (cornerRadius, shapeRadius) || corners != shapeCorners)
        {
            shape.clear();
            shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerRadius,
                                       cornerRadius, roundTopLeft, roundTopRight, roundBottomLeft, roundBottomRight);
            shapeBounds = bounds;
            shapeRadius = cornerRadius;
            shapeCorners = corners;
        }
        g.fillPath (shape);
    }
}

//==============================================================================
ImageFadeOverlay::ImageFadeOverlay (MillisecondClock c) : clock (std::move (c))
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

ImageFadeOverlay::~ImageFadeOverlay()
{
    stopTimer();
}

void ImageFadeOverlay::setImage (const juce::Image& newImage)
{
    image = newImage;
    repaint();
}

void ImageFadeOverlay::setAlpha (float a)
{
    alpha = juce::jlimit (0.0f, 1.0f, a);
    targetAlpha = alpha;
    // The timer must stop before keepPictureWhileStill(), which checks whether it is running.
    stopTimer();
    keepPictureWhileStill();
    repaint();
}

void ImageFadeOverlay::keepPictureWhileStill()
{
    // Fully shown and still, the picture is drawn once per size and scale
    // and then copied; a fade draws it afresh at each step.
    setBufferedToImage (alpha >= 0.999f && ! isTimerRunning());
}

// A fade reversed midway starts from the alpha reached so far and takes the full 150 ms again.
void ImageFadeOverlay::fadeTo (bool visible)
{
    const float target = visible ? 1.0f : 0.0f;
    if (juce::exactlyEqual (alpha, target))
    {
        // Already there: also ends a fade that was heading the other way.
        targetAlpha = target;
        stopTimer();
        return;
    }
    targetAlpha = target;
    startAlpha = alpha;
    fadeStart = clock();
    // Started before the call below, so that buffering is switched off for the length of the fade.
    startTimer (tickMs);
    keepPictureWhileStill();
}

void ImageFadeOverlay::timerCallback()
{
    const float t = fadeMs > 0 ? juce::jlimit (0.0f, 1.0f, (float) (clock() - fadeStart) / (float) fadeMs) : 1.0f;
    // Smoothstep: slow at both ends, with e = 0.5 at 75 ms and about 0.16 after a quarter of the
    // time.
    const float e = t * t * (3.0f - 2.0f * t);
    alpha = startAlpha + (targetAlpha - startAlpha) * e;
    if (e >= 1.0f)
    {
        // Sets the exact target, free of rounding, because fadeTo() compares the two for exact
        // equality.
        alpha = targetAlpha;
        stopTimer();
        keepPictureWhileStill();
    }
    repaint();
}

void ImageFadeOverlay::paint (juce::Graphics& g)
{
    if (! image.isValid() || alpha <= 0.001f)
        return;
    g.setOpacity (alpha);
    // Scales the picture to cover the whole component with its proportions kept; whatever
    // overhangs is cut off.
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
}

//==============================================================================
void InfoPanel::paint (juce::Graphics& g)
{
    auto style = defaultPanelStyle();
    style.cornerRadius = cornerRadius;
    // Replaces just the alpha of the two fill colours; the rest of the default style stays, apart
    // from the corner radius set above.
    if (solid)
    {
        style.fillTop = style.fillTop.withAlpha (0.98f);
        style.fillBottom = style.fillBottom.withAlpha (0.97f);
    }
    drawPanel (g, getLocalBounds().toFloat(), style);
}
} // namespace heftwerk
