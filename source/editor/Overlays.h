#pragma once

#include "editor/EditorClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace heftwerk
{
/** A colour veil over part of the editor that fades in, fades out and hides,
    or flashes a number of times. Each tick of its 16 ms timer advances the
    animation by exactly 1/60 s, however late the tick comes. It ignores the
    mouse. */
class EphemeralOverlay : public juce::Component,
                         public juce::Timer
{
public:
    enum Mode
    {
        flashMode = 0,
        fadeInMode = 1,
        fadeOutMode = 2
    };
    static constexpr int tickMs = 16;
    static constexpr int ticksPerSecond = 60;

    EphemeralOverlay();
    ~EphemeralOverlay() override;

    /** Fades in over 150 ms from the current alpha to `alpha` and stays. */
    void fadeIn (float alpha);
    /** Fades out over 150 ms and hides; hides at once when already invisible. */
    void fadeOutAndHide();
    /** Runs `count` flashes: in over `fadeInMs`, up to `peakAlpha`, and out over `fadeOutMs`. */
    void flash (int fadeInMs, int fadeOutMs, float peakAlpha, int count = 1);

    void setCornerRadius (float r);
    void setRoundedCorners (bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);
    void setOverlayColour (juce::Colour c);
    void setPanelLook (bool usePanelLook);

    float getCornerRadius() const noexcept { return cornerRadius; }
    juce::Colour getOverlayColour() const noexcept { return colour; }
    int getMode() const noexcept { return mode; }
    int getPhase() const noexcept { return phase; }
    int getFlashCount() const noexcept { return flashCount; }
    float getPeakAlpha() const noexcept { return peakAlpha; }
    /** Time into the running phase: 1/60 s per tick. */
    double getElapsedSeconds() const noexcept { return elapsedTicks / (double) ticksPerSecond; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    void showAlpha (float alpha);
    /** How far through a phase of the given length the elapsed ticks are, 0..1. */
    float progress (int phaseMs) const;

    int mode = flashMode;
    int fadeInMs = 50, fadeOutMs = 300;
    float peakAlpha = 0.2f, startAlpha = 0.0f;
    int elapsedTicks = 0; // ticks of 1/60 s into the running phase
    int phase = 0, flashCount = 0;
    float cornerRadius = 8.0f;
    bool panelLook = false;
    bool roundTopLeft = true, roundTopRight = true, roundBottomLeft = true, roundBottomRight = true;
    juce::Colour colour { juce::Colours::white.withAlpha ((juce::uint8) 0x33) };

    juce::Path shape;
    juce::Rectangle<float> shapeBounds;
    float shapeRadius = -1.0f;
    std::array<bool, 4> shapeCorners {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EphemeralOverlay)
};

/** A picture over the whole editor that cross-fades in and out over 150 ms
    with a smoothstep ease. It ignores the mouse. */
class ImageFadeOverlay : public juce::Component,
                         public juce::Timer
{
public:
    static constexpr int tickMs = 16;
    static constexpr int fadeMs = 150;

    explicit ImageFadeOverlay (MillisecondClock clock = systemMillisecondClock());
    ~ImageFadeOverlay() override;

    void setImage (const juce::Image& image);
    /** Sets the alpha at once, ending any fade. */
    void setAlpha (float a);
    /** Fades to fully shown or fully hidden. */
    void fadeTo (bool visible);

    float getAlpha() const noexcept { return alpha; }
    float getTargetAlpha() const noexcept { return targetAlpha; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    void keepPictureWhileStill();

    MillisecondClock clock;
    juce::Image image;
    float alpha = 0.0f, startAlpha = 0.0f, targetAlpha = 0.0f;
    int fadeStart = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageFadeOverlay)
};

/** The rounded dark panel behind the about, more and developer controls. */
class InfoPanel : public juce::Component
{
public:
    static constexpr float cornerRadius = 12.0f;
    /** A panel that hides what lies under it (the others let the face show
        through faintly): its fill is all but opaque. */
    bool solid = false;
    void paint (juce::Graphics&) override;
};
} // namespace heftwerk
