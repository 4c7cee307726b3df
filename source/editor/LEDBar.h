#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

class QorHeftwerkAudioProcessor;

namespace heftwerk
{
/** What the output meter reads: the peak levels the audio thread publishes,
    their generation counter and the output channel count. */
class MeterSource
{
public:
    virtual ~MeterSource() = default;
    /** The loudest level of a channel since the previous take, in dB; the
        take starts the next measurement. */
    virtual float takePeakDb (int channel) = 0;
    virtual uint32_t generation() const = 0;
    virtual int numOutputChannels() const = 0;
};

/** The stereo output meter: two columns of 15 round LEDs, bottom to top, with
    soft partial lighting between thresholds, eased brightness and a display
    level that falls at a fixed rate. Polls every 16 ms while its level moves
    or falls, taking the loudest level since the previous poll, and repaints
    only the LEDs whose brightness moved; at rest (dark, and no new audio
    for a while) it only looks for new audio, every 100 ms. */
class LEDBar : public juce::Component,
               public juce::Timer
{
public:
    static constexpr int numLeds = 15;
    static constexpr int pollMs = 16;
    static constexpr std::array<float, numLeds> thresholds { -65.0f, -50.0f, -45.0f, -40.0f, -35.0f, -30.0f, -26.0f, -22.0f,
                                                             -18.0f, -15.0f, -12.0f, -10.0f, -7.0f, -3.0f, -0.5f };
    static constexpr float decayPerTick = 1.3125f;
    static constexpr float attack = 0.45f;
    static constexpr float release = 0.15f;
    static constexpr float partialFloor = 0.08f;
    static constexpr float partialMin = 0.1f;
    static constexpr float partialMax = 0.92f;
    static constexpr float snapEpsilon = 0.002f;
    static constexpr float repaintEpsilon = 0.003f;
    static constexpr int staleLimit = 5;
    static constexpr int restingPollMs = 100;

    explicit LEDBar (QorHeftwerkAudioProcessor& processor);
    /** Reads the given source, which must outlive the meter. */
    explicit LEDBar (MeterSource& source);
    ~LEDBar() override;

    /** One poll: takes the levels, moves the LEDs, and repaints the part that
        changed. Returns that part (empty when nothing changed). */
    juce::Rectangle<int> poll();

    /** Forgets the levels shown, the levels measured so far and the
        generation seen. */
    void reset();

    float getBrightness (int column, int led) const { return brightness[(size_t) column][(size_t) led]; }
    float getDisplayDb (int column) const { return displayDb[(size_t) column]; }
    juce::Rectangle<float> getLedBounds (int column, int led);

    /** A level as the meter shows it: a not-a-number reads as silence, and
        the level is kept within the processor's meter range. */
    static float clampLevel (float levelDb);

    /** The target brightness of LED k at a display level. */
    static float targetBrightness (int k, float levelDb);
    static juce::Colour ledColour (int k);
    static juce::Colour unlitColour();

    /** True while the meter is dark and no audio came for a while: it
        polls slowly then and repaints nothing. */
    bool isAtRest() const noexcept { return atRest; }
    /** With an outside watch the meter's timer stops at rest, and the
        watch's lookForAudio() starts it again once new audio came. */
    void setWatchedFromOutside (bool watched);
    void lookForAudio();

    /** How many times the meter painted itself. */
    int getPaintCount() const noexcept { return paints; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    /** A screen reader reads the meter as a read-only level: both columns'
        display levels in dB, or "silent" below the lowest LED. The meter
        announces nothing by itself: it changes every few milliseconds. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    juce::String getAccessibleValueText() const;

private:
    LEDBar (std::unique_ptr<MeterSource> owned, MeterSource* external);
    void computeLayout();
    /** Moves a column's LEDs towards a level; returns the changed LED range
        (first, last), or first > last when nothing changed. */
    std::pair<int, int> updateColumn (int column, float levelDb);

    std::unique_ptr<MeterSource> ownedSource;
    MeterSource& source;
    std::array<std::array<juce::Rectangle<float>, numLeds>, 2> ledBounds {};
    bool layoutValid = false;
    std::array<std::array<float, numLeds>, 2> brightness {};
    std::array<float, 2> displayDb { -100.0f, -100.0f };
    std::array<float, 2> lastLevel { -100.0f, -100.0f }; // taken at the last new generation
    uint32_t lastGeneration = 0;
    int staleTicks = 0;
    bool atRest = false, watchedFromOutside = false;
    int paints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDBar)
};
} // namespace heftwerk
