/*
 * Draws a two-column LED level meter and animates it from peaks measured elsewhere. A timer drives
 * poll(), which reads the source's generation, takes fresh peaks or holds the old ones, lets the
 * display level fall, and eases the LEDs towards targetBrightness(). paint() then draws from the
 * stored brightness and bounds without touching the source. Once blocks stop and the LEDs are dark
 * the meter rests, on a slow timer or, when watched from outside, with no timer until
 * lookForAudio() finds a new generation.
 */
#include "editor/LEDBar.h"

#include <algorithm>

#include "editor/Skin.h"
#include "processor/PluginProcessor.h"

namespace heftwerk
{
namespace
{
    // Adapts the processor to MeterSource. It holds a plain reference, so the processor must
    // outlive the meter that owns this adapter.
    class ProcessorMeterSource final : public MeterSource
    {
    public:
        explicit ProcessorMeterSource (QorHeftwerkAudioProcessor& p) : processor (p) {}
        float takePeakDb (int channel) override { return processor.takeOutputPeakDb (channel); }
        uint32_t generation() const override { return processor.getMeterGeneration(); }
        int numOutputChannels() const override { return processor.getTotalNumOutputChannels(); }

    private:
        QorHeftwerkAudioProcessor& processor;
    };
} // namespace

LEDBar::LEDBar (QorHeftwerkAudioProcessor& processor)
    : LEDBar (std::make_unique<ProcessorMeterSource> (processor), nullptr)
{
}

LEDBar::LEDBar (MeterSource& s) : LEDBar (nullptr, &s) {}

// One of the two arguments must be non-null; `external` wins if both are. `ownedSource` is
// declared before `source`, so it is already filled when the reference binds to it.
LEDBar::LEDBar (std::unique_ptr<MeterSource> owned, MeterSource* external)
    : ownedSource (std::move (owned)), source (external != nullptr ? *external : *ownedSource)
{
    computeLayout();
    reset();
    // reset() restarts only a timer that runs or a watched meter, and neither holds during
    // construction, so the first start happens here.
    startTimer (pollMs);
}

LEDBar::~LEDBar()
{
    stopTimer();
}

void LEDBar::reset()
{
    displayDb = { -100.0f, -100.0f };
    lastLevel = { -100.0f, -100.0f };
    for (auto& column : brightness)
        column.fill (0.0f);
    // Counts earlier blocks as seen, so the next poll takes a level only if another block has come
    // since.
    lastGeneration = source.generation();
    atRest = false;
    // A watched meter at rest has no running timer; it is started here too, because `atRest` was
    // just cleared and lookForAudio() would no longer wake it.
    if (isTimerRunning() || watchedFromOutside)
        startTimer (pollMs);
    // What was measured before (while no meter polled, say) is not shown.
    for (int channel = 0; channel < 2; ++channel)
        source.takePeakDb (channel);
    staleTicks = 0;
}

// Sizes the LEDs from the height alone and centres both columns. At a height of 278, c is 276 and
// s is 1: 15 LEDs of 17 and 14 gaps of 1.5 fill 276 exactly, LED 14 sits at y = 1 and LED 0 at y =
// 260. Greater heights keep s at 1 and only add margin.
void LEDBar::computeLayout()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float c = juce::jmax (H - 2.0f, 0.0f);
    const float s = juce::jmin (c / 276.0f, 1.0f);
    const float e = 17.0f * s, d = 1.5f * s, pitch = e + d;
    const float xLeft = (juce::jmax (W - 2.0f, 0.0f) - (2.0f * e + d)) * 0.5f + 1.0f;
    const float xRight = xLeft + e + d;
    const float yTop = (c - (14.0f * d + 15.0f * e)) * 0.5f + 1.0f;
    for (int k = 0; k < numLeds; ++k)
    {
        const float y = yTop + pitch * (float) (14 - k);
        ledBounds[0][(size_t) k] = { xLeft, y, e, e };
        ledBounds[1][(size_t) k] = { xRight, y, e, e };
    }
    layoutValid = true;
}

juce::Rectangle<float> LEDBar::getLedBounds (int column, int led)
{
    if (! layoutValid)
        computeLayout();
    return ledBounds[(size_t) column][(size_t) led];
}

void LEDBar::resized()
{
    computeLayout();
    reset();
    repaint();
}

//==============================================================================
float LEDBar::targetBrightness (int k, float x)
{
    const auto t = thresholds[(size_t) k];
    if (x >= t)
        return 1.0f;
    // The lowest LED has no threshold beneath it to fade from, so it is either on or off.
    if (k == 0)
        return 0.0f;
    const auto below = thresholds[(size_t) k - 1];
    if (x <= below)
        return 0.0f;
    const float p = juce::jlimit (0.0f, 1.0f, (x - below) / juce::jmax (t - below, 0.001f));
    // Smoothstep between the two thresholds, then a remap that skips the faintest part. LED 2 at
    // -47.5 dB lies halfway from -50 to -45: p and q are 0.5, and the result is about 0.47. Just
    // under its threshold an LED approaches 0.92, then jumps to 1.
    const float q = (3.0f - 2.0f * p) * p * p;
    if (q < partialFloor)
        return 0.0f;
    return juce::jlimit (0.0f, partialMax, (q - partialFloor) / (1.0f - partialFloor) * (partialMax - partialMin) + partialMin);
}

std::pair<int, int> LEDBar::updateColumn (int column, float x)
{
    int first = numLeds, last = -1;
    auto& b = brightness[(size_t) column];
    for (int k = 0; k < numLeds; ++k)
    {
        const float target = targetBrightness (k, x);
        const float old = b[(size_t) k];
        // Covers a fixed share of the remaining distance per poll: an LED going from 0 to 1 reads
        // 0.45, then about 0.70.
        float v = old + (target - old) * (target > old ? attack : release);
        // Easing alone would only creep up on the target. The snap lets a fading LED reach exactly
        // 0, which the rest check in poll() needs.
        if (std::abs (v - target) < snapEpsilon)
            v = target;
        v = juce::jlimit (0.0f, 1.0f, v);
        b[(size_t) k] = v;
        if (std::abs (v - old) > repaintEpsilon)
        {
            first = juce::jmin (first, k);
            last = k;
        }
    }
    return { first, last };
}

float LEDBar::clampLevel (float db)
{
    // jlimit would pass a NaN through, as comparisons with it are false.
    if (std::isnan (db))
        return QorHeftwerkAudioProcessor::meterFloorDb;
    return juce::jlimit (QorHeftwerkAudioProcessor::meterFloorDb, QorHeftwerkAudioProcessor::meterCeilingDb, db);
}

juce::Rectangle<int> LEDBar::poll()
{
    // The generation first: the peaks of every block it counts are in what
    // the take below returns. Without new blocks the last level holds.
    std::array<float, 2> level = lastLevel;
    const auto g = source.generation();
    if (g == lastGeneration)
    {
        // Blocks can be longer than a poll, so the level holds for five polls without a new one;
        // from the sixth, about 96 ms on, it counts as silence.
        if (++staleTicks > staleLimit)
            level = { -100.0f, -100.0f };
    }
    else
    {
        lastGeneration = g;
        staleTicks = 0;
        level[0] = clampLevel (source.takePeakDb (0));
        // With a single output channel the right column mirrors the left.
        level[1] = source.numOutputChannels() > 1 ? clampLevel (source.takePeakDb (1)) : level[0];
        lastLevel = level;
    }

    if (! layoutValid)
        computeLayout();

    juce::Rectangle<float> dirty;
    for (int column = 0; column < 2; ++column)
    {
        auto& shown = displayDb[(size_t) column];
        const float x = level[(size_t) column];
        // Rises at once, falls by at most 1.3125 dB per poll, which is about 82 dB a second at 16
        // ms.
        shown = x >= shown ? x : juce::jmax (x, shown - decayPerTick);

        const auto [first, last] = updateColumn (column, shown);
        if (first <= last)
        {
            // LED 0 is at the bottom: the area runs from the top of `last` to the bottom of `first`.
            const auto& leds = ledBounds[(size_t) column];
            const auto area = leds[(size_t) last].getUnion (leds[(size_t) first]);
            dirty = dirty.isEmpty() ? area : dirty.getUnion (area);
        }
    }
    // At rest once every LED is dark and the audio has stopped coming: then
    // only a new generation wakes the meter up again.
    const bool dark = dirty.isEmpty() && staleTicks > staleLimit
                   && std::all_of (brightness.begin(), brightness.end(), [] (const auto& column) {
                          return std::all_of (column.begin(), column.end(), [] (float b) { return b <= 0.0f; });
                      });
    // Touches the timer only on a change of state, since restarting it at each poll would reset
    // its countdown. A stopped timer is not started on waking; lookForAudio() does that itself.
    if (dark != atRest)
    {
        atRest = dark;
        if (atRest && watchedFromOutside)
            stopTimer();
        else if (atRest || isTimerRunning())
            startTimer (atRest ? restingPollMs : pollMs);
    }
    if (dirty.isEmpty())
        return {};
    // The extra pixel on each side covers the antialiased rims of the circles.
    const auto area = dirty.getSmallestIntegerContainer().expanded (1).getIntersection (getLocalBounds());
    repaint (area);
    return area;
}

void LEDBar::timerCallback()
{
    poll();
}

void LEDBar::setWatchedFromOutside (bool watched)
{
    // While the meter is moving only the flag changes; poll() reads it at the next rest. A meter
    // already at rest needs its timer switched here.
    watchedFromOutside = watched;
    if (atRest)
    {
        if (watched)
            stopTimer();
        else
            startTimer (restingPollMs);
    }
}

void LEDBar::lookForAudio()
{
    // Cheap to call repeatedly: it does nothing unless the meter rests and the generation has
    // moved.
    if (! atRest || source.generation() == lastGeneration)
        return;
    poll();
    startTimer (pollMs);
}

//==============================================================================
juce::Colour LEDBar::ledColour (int k)
{
    // By threshold, white runs up to -12 dB, the hot colour covers -10, -7 and -3 dB, and the
    // alert colour marks -0.5 dB.
    if (k <= 10)
        return juce::Colours::white;
    if (k <= 13)
        return colourMeterHot();
    return colourAlert();
}

juce::Colour LEDBar::unlitColour()
{
    return colourNeutral().withAlpha ((juce::uint8) 230);
}

void LEDBar::paint (juce::Graphics& g)
{
    ++paints;
    if (! layoutValid)
        computeLayout();
    const auto unlit = unlitColour();
    for (int k = 0; k < numLeds; ++k)
    {
        const auto lit = ledColour (k);
        for (int column = 0; column < 2; ++column)
        {
            const auto r = ledBounds[(size_t) column][(size_t) k];
            const auto circle = r.reduced (0.08f).withSize (juce::jmax (r.getWidth() - 0.16f, 0.0f),
                                                            juce::jmax (r.getHeight() - 0.16f, 0.0f));
            // Skips LEDs outside the area being repainted, which poll() keeps small.
            if (! g.clipRegionIntersects (circle.getSmallestIntegerContainer()))
                continue;
            // The unlit disc goes down first and the lit colour over it with brightness as alpha,
            // so a half-lit LED is a blend of both.
            g.setColour (unlit);
            g.fillEllipse (circle);
            const float b = brightness[(size_t) column][(size_t) k];
            if (b > 0.001f)
            {
                g.setColour (lit.withAlpha ((juce::uint8) juce::roundToInt (b * 255.0f)));
                g.fillEllipse (circle);
            }
        }
    }
}
//==============================================================================
juce::String LEDBar::getAccessibleValueText() const
{
    const auto level = [this] (int column) {
        const float db = getDisplayDb (column);
        return db < thresholds[0] ? juce::String ("silent") : juce::String (db, 1) + " dB";
    };
    const auto left = level (0), right = level (1);
    // Compares the rounded texts, so -12.34 and -12.31 dB are read out once as "-12.3 dB".
    return left == right ? left : "L " + left + ", R " + right;
}

namespace
{
    class MeterAccessibilityHandler final : public juce::AccessibilityHandler
    {
    public:
        explicit MeterAccessibilityHandler (LEDBar& m)
            : juce::AccessibilityHandler (m, juce::AccessibilityRole::progressBar, juce::AccessibilityActions {},
                                          Interfaces { std::make_unique<Value> (m) })
        {
        }

    private:
        struct Value final : juce::AccessibilityTextValueInterface
        {
            explicit Value (LEDBar& m) : meter (m) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return meter.getAccessibleValueText(); }
            void setValueAsString (const juce::String&) override {}

            LEDBar& meter;
        };
    };
} // namespace

std::unique_ptr<juce::AccessibilityHandler> LEDBar::createAccessibilityHandler()
{
    return std::make_unique<MeterAccessibilityHandler> (*this);
}
} // namespace heftwerk
