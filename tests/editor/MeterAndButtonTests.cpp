// The LED meter (layout, levels, partial LEDs, decay, stale audio, repaints)
// and the bar button (right clicks, hover, text cross-fade, colours, the
// preset display's name and dirty marker).
#include <gtest/gtest.h>

#include "editor/BarButton.h"
#include "editor/LEDBar.h"
#include "editor/Skin.h"

#include "TestSupport.h"
#include "EditorTestSupport.h"

#include "DisplaySupport.h"
#undef KeyPress // an X event type, and the framework's key class

using namespace heftwerk;
using heftwerk::test::leftButton;
using heftwerk::test::mouseEvent;

namespace
{
/** Audio at a steady level: every take reads it. */
struct FakeMeter : MeterSource
{
    std::array<float, 2> db { -100.0f, -100.0f };
    // Counts blocks of audio. When it stands still between two polls, the bar treats the audio as
    // stale, however often the level itself is read.
    uint32_t gen = 0;
    int channels = 2;

    // The index is not checked, so channel must be 0 or 1. Unlike a peak that is cleared when
    // taken, the level stays, so a second take gives the same answer.
    float takePeakDb (int channel) override { return db[(size_t) channel]; }
    uint32_t generation() const override { return gen; }
    int numOutputChannels() const override { return channels; }
};

/** Polls `n` times, each with a new block of audio unless `fresh` is false;
    returns whether any poll asked for a repaint. */
bool polls (LEDBar& bar, FakeMeter& meter, int n, bool fresh = true)
{
    bool repainted = false;
    for (int i = 0; i < n; ++i)
    {
        if (fresh)
            ++meter.gen;
        // poll() stands left of the || on purpose: with the operands swapped, short-circuiting
        // would skip the remaining polls once one had asked for a repaint, and the bar would see
        // fewer than n.
        repainted = ! bar.poll().isEmpty() || repainted;
    }
    return repainted;
}

// The meter is declared before the bar because the bar is built from a reference to it, and
// members are destroyed in reverse order, so the meter also outlives the bar.
struct MeterFixture : ::testing::Test
{
    FakeMeter meter;
    LEDBar bar { meter };

    MeterFixture()
    {
        bar.stopTimer(); // the tests poll by hand
        bar.setBounds (0, 0, 48, 272);
    }

    void settleAt (float left, float right)
    {
        meter.db = { left, right };
        // 80 polls let a display fall by up to 80 * 1.3125 = 105 dB, more than the way from 0 to
        // the -100 dB floor, and also give the LED brightness, which takes more than one poll to
        // build up, time to reach its end value.
        polls (bar, meter, 80);
    }
};

} // namespace

//==============================================================================
TEST_F (MeterFixture, LayoutStacksTwoCentredColumnsFromTheBottom)
{
    // y grows downwards, so LED 0 at the bottom has the larger y and the pitch comes out positive.
    const float pitch = bar.getLedBounds (0, 0).getY() - bar.getLedBounds (0, 1).getY();
    EXPECT_GT (pitch, bar.getLedBounds (0, 0).getHeight());
    for (int column = 0; column < 2; ++column)
        for (int k = 0; k < LEDBar::numLeds; ++k)
        {
            const auto r = bar.getLedBounds (column, k);
            EXPECT_TRUE (bar.getLocalBounds().toFloat().contains (r));
            EXPECT_FLOAT_EQ (r.getWidth(), r.getHeight());
            if (k > 0)
            {
                const auto below = bar.getLedBounds (column, k - 1);
                EXPECT_LT (r.getBottom(), below.getY()) << "LED " << k << " sits above LED " << k - 1;
                EXPECT_NEAR (below.getY() - r.getY(), pitch, 1.0e-3f) << "LED " << k;
            }
        }
    const auto left = bar.getLedBounds (0, 0), right = bar.getLedBounds (1, 0);
    EXPECT_FLOAT_EQ (left.getY(), right.getY());
    EXPECT_GT (right.getX(), left.getRight());
    // centred: equal margins left and right, top and bottom
    EXPECT_NEAR (left.getX(), 48.0f - right.getRight(), 0.01f);
    // LED 14 is the top one, so its y is the top margin, which must equal the space left under LED
    // 0.
    EXPECT_NEAR (bar.getLedBounds (0, 14).getY(), 272.0f - left.getBottom(), 0.01f);
    // a tall meter keeps the LEDs at their full 17-pixel size
    bar.setBounds (0, 0, 48, 400);
    EXPECT_FLOAT_EQ (bar.getLedBounds (0, 0).getWidth(), 17.0f);
}

TEST_F (MeterFixture, SteadyLevelsLightTheirLeds)
{
    // fullyLit counts the LEDs at full brightness from the bottom, so it is also the index of the
    // first LED that is not full. partial is the brightness expected of that LED; 0 leaves it out
    // of the table's checks, as for -15.1 dB, whose LED 9 is tested after the loop.
    struct Case
    {
        float db;
        int fullyLit;
        float partial;
    };
    const Case cases[] = {
        { -100.0f, 0, 0.0f },
        { -70.0f, 0, 0.0f },
        { -65.0f, 1, 0.0f },
        { -30.0f, 6, 0.0f },
        { -16.5f, 9, 0.474f }, // LED 9 halfway between -18 and -15 dB
        { -15.1f, 9, 0.0f },   // near a threshold the partial LED reaches its ceiling...
        { -0.5f, 15, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        // Starts each case afresh, so that the result depends on its own level and not on what the
        // previous case left lit.
        bar.reset();
        settleAt (c.db, c.db);
        for (int column = 0; column < 2; ++column)
            for (int k = 0; k < LEDBar::numLeds; ++k)
            {
                const float b = bar.getBrightness (column, k);
                if (k < c.fullyLit)
                {
                    // The comparison is exact: the brightness has to arrive at 1 within the 80
                    // polls, not merely come close to it.
                    EXPECT_EQ (b, 1.0f) << "LED " << k;
                }
                else if (k == c.fullyLit && c.partial > 0.0f)
                {
                    EXPECT_NEAR (b, c.partial, 0.001f) << "LED " << k;
                }
                else if (k > c.fullyLit)
                {
                    EXPECT_EQ (b, 0.0f) << "LED " << k;
                }
            }
    }
    // ...which stays below full brightness
    bar.reset();
    settleAt (-15.1f, -15.1f);
    // -15.1 dB is 2.9 of the 3 dB from -18 to -15, about 97 % of the way, so LED 9 is nearly full
    // but must still be told apart from a lit one.
    EXPECT_GT (bar.getBrightness (0, 9), 0.85f);
    EXPECT_LE (bar.getBrightness (0, 9), LEDBar::partialMax);
    // and a level just above a threshold leaves the next LED dark
    bar.reset();
    settleAt (-17.9f, -17.9f);
    // Here the level is just 0.1 of those 3 dB above -18, about 3 % of the way, which is too
    // little to show.
    EXPECT_EQ (bar.getBrightness (0, 9), 0.0f);
}

TEST_F (MeterFixture, LedsPaintInTheirColoursWithTheTopOneInAlert)
{
    // -0.5 dB lights all 15 LEDs, so each sampled one shows its own full colour.
    settleAt (-0.5f, -0.5f);
    const auto img = test::snapshot (bar);
    // Reads the pixel in the middle of an LED, away from its edge, where antialiasing would mix in
    // the background.
    const auto at = [&] (int column, int k) {
        const auto c = bar.getLedBounds (column, k).getCentre().toInt();
        return img.getPixelAt (c.x, c.y);
    };
    for (int column = 0; column < 2; ++column)
    {
        EXPECT_TRUE (test::near (at (column, 14), colourAlert())) << at (column, 14).toString();
        EXPECT_TRUE (test::near (at (column, 12), juce::Colour (0xffd864ac))) << at (column, 12).toString();
        EXPECT_TRUE (test::near (at (column, 0), juce::Colours::white)) << at (column, 0).toString();
    }

    bar.reset();
    settleAt (-16.5f, -16.5f);
    const auto dim = test::snapshot (bar);
    // At -16.5 dB nothing above LED 9 is lit, so LED 12 shows the unlit colour.
    const auto centre = bar.getLedBounds (0, 12).getCentre().toInt();
    EXPECT_TRUE (test::near (dim.getPixelAt (centre.x, centre.y), LEDBar::unlitColour())) << "an unlit LED is grey";
    // The midpoint of the two corners lies in the gap between LEDs 2 and 3. The 8 pixels to the
    // right bring it near the middle of the column, since near the corners a rounded LED would
    // leave the pixel clear even without a gap.
    const auto between = (bar.getLedBounds (0, 3).getBottomLeft() + bar.getLedBounds (0, 2).getTopLeft()) * 0.5f
        + juce::Point<float> (8.0f, 0.0f);
    EXPECT_EQ (dim.getPixelAt ((int) between.x, (int) between.y).getAlpha(), 0) << "the gaps stay clear";
}

TEST_F (MeterFixture, MonoOutputDrivesBothColumnsFromTheLeft)
{
    // The second level is set far lower than the first, so the right column can match the left one
    // only if the bar ignores the second channel when there is just one.
    meter.channels = 1;
    settleAt (-6.0f, -60.0f);
    for (int k = 0; k < LEDBar::numLeds; ++k)
        EXPECT_EQ (bar.getBrightness (1, k), bar.getBrightness (0, k)) << "LED " << k;
    EXPECT_EQ (bar.getBrightness (1, 12), 1.0f);

    // There is no reset here: the right column has to fall from -6 to -60 dB by decay, which takes
    // 54 / 1.3125, or 42 polls, of the 80 that settleAt makes.
    meter.channels = 2;
    settleAt (-6.0f, -60.0f);
    EXPECT_EQ (bar.getBrightness (0, 12), 1.0f);
    EXPECT_EQ (bar.getBrightness (1, 2), 0.0f);
    EXPECT_EQ (bar.getDisplayDb (1), -60.0f);
}

TEST_F (MeterFixture, DisplayFallsAtItsRateAndDropsWhenAudioStops)
{
    settleAt (-10.0f, -10.0f);
    EXPECT_EQ (bar.getDisplayDb (0), -10.0f);

    // a falling level is followed at 1.3125 dB per poll, a rising one at once
    meter.db = { -40.0f, -40.0f };
    polls (bar, meter, 4);
    // Four polls take off 4 * 1.3125 = 5.25 dB, so the display stands at -15.25 dB, still far
    // above the new level of -40.
    EXPECT_FLOAT_EQ (bar.getDisplayDb (0), -10.0f - 4.0f * LEDBar::decayPerTick);
    meter.db = { -3.0f, -3.0f };
    polls (bar, meter, 1);
    EXPECT_EQ (bar.getDisplayDb (0), -3.0f);

    // no new audio: five polls keep the last level, the sixth lets it fall
    polls (bar, meter, 5, false);
    EXPECT_EQ (bar.getDisplayDb (0), -3.0f);
    EXPECT_EQ (bar.getDisplayDb (1), -3.0f);
    // The five polls of grace matter because a long audio block can span several polls: 2048
    // samples at 48 kHz last about 43 ms, and without the grace a steady signal would flicker
    // between blocks.
    polls (bar, meter, 1, false);
    EXPECT_FLOAT_EQ (bar.getDisplayDb (0), -3.0f - LEDBar::decayPerTick);
    // 200 polls would take off 262.5 dB, so the exact -100 below shows that the fall stops at the
    // floor.
    polls (bar, meter, 200, false);
    EXPECT_EQ (bar.getDisplayDb (0), -100.0f);
    for (int k = 0; k < LEDBar::numLeds; ++k)
        EXPECT_EQ (bar.getBrightness (0, k), 0.0f);

    // audio again: the meter comes back
    polls (bar, meter, 1);
    // The fake level was -3 dB all along; one poll with a new generation is enough to jump back to
    // it.
    EXPECT_EQ (bar.getDisplayDb (0), -3.0f);
}

TEST_F (MeterFixture, RepaintsOnlyWhatChanged)
{
    settleAt (-16.5f, -16.5f);
    // New audio arrives on each of these polls, so a repaint depends on a change in what is shown
    // and not on a new generation. LED 9 is partly lit here, so its brightness must have come to
    // rest too.
    EXPECT_FALSE (polls (bar, meter, 20)) << "a steady level asks for no repaint";
    EXPECT_FALSE (polls (bar, meter, 5, false)) << "nor does a short gap in the audio";

    // -13 dB lights LED 9 fully and LED 10 partly: only those two LEDs change.
    meter.db = { -13.0f, -16.5f };
    // Done by hand because the returned area is needed, while polls() reports only whether there
    // was one.
    ++meter.gen;
    const auto area = bar.poll();
    ASSERT_FALSE (area.isEmpty());
    const auto contains = [&] (int column, int k) {
        // The area is in whole pixels and may reach slightly into a neighbouring LED, so the LED
        // is shrunk by a pixel on each side before testing for overlap.
        return area.toFloat().intersects (bar.getLedBounds (column, k).reduced (1.0f));
    };
    EXPECT_TRUE (contains (0, 9));
    EXPECT_TRUE (contains (0, 10));
    EXPECT_FALSE (contains (0, 8));
    EXPECT_FALSE (contains (0, 11));
    EXPECT_FALSE (contains (1, 9)) << "the right column did not move";

    // a moving level keeps asking
    for (int i = 0; i < 30; ++i)
    {
        // The left level climbs from -30 to -3 dB in steps of 3 and then drops back, three times
        // over, so the bar goes through both rises and decays before the last jump is checked.
        meter.db = { -30.0f + (float) (i % 10) * 3.0f, -20.0f };
        ++meter.gen;
        bar.poll();
    }
    meter.db = { -1.0f, -1.0f };
    ++meter.gen;
    EXPECT_FALSE (bar.poll().isEmpty());
}

TEST_F (MeterFixture, NonFiniteLevelsAreClampedAndFallAway)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Either value would stick if it were stored as it is: infinity minus 1.3125 is still
    // infinity, and arithmetic on a not-a-number gives another one, so the decay could never bring
    // the display down.
    meter.db = { inf, nan };
    polls (bar, meter, 1);
    EXPECT_EQ (bar.getDisplayDb (0), QorHeftwerkAudioProcessor::meterCeilingDb);
    EXPECT_EQ (bar.getDisplayDb (1), -100.0f) << "a not-a-number reads as silence";
    // One poll raises a dark LED to attack and not straight to 1, so this also shows that the
    // clamped level lights the top LED in the normal way.
    EXPECT_EQ (bar.getBrightness (0, 14), LEDBar::attack);

    // Silence again: the display falls from the ceiling at its rate and the
    // LEDs go dark.
    meter.db = { -100.0f, -100.0f };
    polls (bar, meter, 10);
    // The fall starts at the ceiling itself: ten polls take off 13.125 dB.
    EXPECT_FLOAT_EQ (bar.getDisplayDb (0), QorHeftwerkAudioProcessor::meterCeilingDb - 10.0f * LEDBar::decayPerTick);
    polls (bar, meter, 200);
    for (int column = 0; column < 2; ++column)
    {
        EXPECT_EQ (bar.getDisplayDb (column), -100.0f);
        for (int k = 0; k < LEDBar::numLeds; ++k)
            EXPECT_EQ (bar.getBrightness (column, k), 0.0f) << column << " " << k;
    }

    // Nor does a level of minus infinity, or a not-a-number, stick.
    meter.db = { -inf, nan };
    polls (bar, meter, 1);
    EXPECT_EQ (bar.getDisplayDb (0), -100.0f);
    meter.db = { -6.0f, -6.0f };
    polls (bar, meter, 1);
    EXPECT_EQ (bar.getDisplayDb (0), -6.0f);
    EXPECT_EQ (bar.getDisplayDb (1), -6.0f);
}

// The bar must show the highest peak since its last poll. If a block replaced the peak of the one
// before, this would hold only when the loud block came last, at poll 11 and poll 23.
TEST (LEDBarOnProcessor, SeesAOneSampleTransientInAnyBlockOfAPoll)
{
    // 64-sample blocks at 48 kHz: twelve blocks between two polls. One
    // sample of each poll's audio is loud, in a different block every time.
    test::Rig rig (48000.0, 2, 64);
    rig.set ("clipMode", 0.0f);
    rig.prepare();
    rig.settle (0.1);
    LEDBar bar (*rig);
    bar.stopTimer();
    bar.setBounds (0, 0, 48, 272);

    // 12 * 64 = 768 samples, which is 16 ms at 48 kHz.
    constexpr int blocksPerPoll = 12;
    // Two full rounds, so that each of the twelve block positions is the loud one twice.
    for (int poll = 0; poll < 2 * blocksPerPoll; ++poll)
    {
        SCOPED_TRACE (poll);
        // The expected level is measured from the processed output, so the test does not depend on
        // what the processor does to the sample.
        float loudest[2] = { 0.0f, 0.0f };
        for (int block = 0; block < blocksPerPoll; ++block)
        {
            juce::AudioBuffer<float> b (2, 64);
            b.clear();
            if (block == poll % blocksPerPoll)
            {
                // The channels differ in place, size and sign: about -6 dB on the left and -12 dB
                // on the right. The negative sample shows that the peak is taken from the
                // magnitude.
                b.setSample (0, 17, 0.5f);
                b.setSample (1, 40, -0.25f);
            }
            rig.process (b);
            for (int ch = 0; ch < 2; ++ch)
                loudest[ch] = std::max (loudest[ch], b.getMagnitude (ch, 0, 64));
        }
        // Checks the quieter channel before the logarithm is taken: a lost transient would leave 0
        // here, and its level would be minus infinity.
        ASSERT_GT (loudest[1], 0.1f) << "the transient comes through";
        bar.poll();
        EXPECT_NEAR (bar.getDisplayDb (0), 20.0f * std::log10 (loudest[0]), 0.01f);
        EXPECT_NEAR (bar.getDisplayDb (1), 20.0f * std::log10 (loudest[1]), 0.01f);
    }
}

TEST (LEDBarOnProcessor, NonFiniteOutputDoesNotLeaveTheLedsLit)
{
    test::Rig rig (48000.0, 2, 64);
    rig.set ("bypassOn", 1.0f); // the input passes as it is
    rig.prepare();
    rig.settle (0.1);
    LEDBar bar (*rig);
    bar.stopTimer();
    bar.setBounds (0, 0, 48, 272);

    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    b.setSample (0, 3, std::numeric_limits<float>::infinity());
    b.setSample (1, 3, std::numeric_limits<float>::quiet_NaN());
    rig.process (b);
    // Without this the test could pass for the wrong reason, if the infinite sample never reached
    // the meter.
    ASSERT_TRUE (std::isinf (b.getSample (0, 3))) << "the output carries the infinite sample";
    bar.poll();
    EXPECT_EQ (bar.getDisplayDb (0), QorHeftwerkAudioProcessor::meterCeilingDb);
    EXPECT_EQ (bar.getDisplayDb (1), -100.0f);

    for (int i = 0; i < 200; ++i)
    {
        // Audio keeps running between these polls, so the display has to fall because of new,
        // finite peaks and not through the handling of stale audio. 200 polls allow for 262.5 dB.
        rig.settle (0.016);
        bar.poll();
    }
    for (int column = 0; column < 2; ++column)
    {
        EXPECT_EQ (bar.getDisplayDb (column), -100.0f);
        for (int k = 0; k < LEDBar::numLeds; ++k)
            EXPECT_EQ (bar.getBrightness (column, k), 0.0f) << column << " " << k;
    }
}

TEST (LEDBarOnProcessor, ReadsThePublishedPeaksOfAMonoProcessor)
{
    test::Rig rig (48000.0, 1, 512);
    rig.prepare();
    LEDBar bar (*rig);
    bar.stopTimer();
    bar.setBounds (0, 0, 48, 272);

    for (int i = 0; i < 40; ++i)
    {
        rig.settle (0.016, 0.5f); // a -6 dB sine, one poll's worth of audio at a time
        bar.poll();
    }
    // The range is wide because the processor may change the level of the sine. What counts is
    // that its peaks arrive at all.
    EXPECT_GT (bar.getDisplayDb (0), -20.0f);
    EXPECT_LT (bar.getDisplayDb (0), 3.0f);
    EXPECT_EQ (bar.getDisplayDb (1), bar.getDisplayDb (0));
    // -30 dB already lights LEDs 0 to 5, so any level above -20 dB must light LED 5 fully.
    EXPECT_EQ (bar.getBrightness (0, 5), 1.0f);

    // With no processing the generation stands still: five polls hold the level and the other 115
    // can take off about 151 dB, enough to reach the floor from anywhere in the range above.
    for (int i = 0; i < 120; ++i) // the audio stops
        bar.poll();
    EXPECT_EQ (bar.getDisplayDb (0), -100.0f);
}

//==============================================================================
namespace
{
// The button gets its time from the manual clock, so the clock must be declared first. Animations
// then move only when a test advances it.
struct ButtonFixture : ::testing::Test
{
    test::ManualClock clock;
    BarButton button { "b", fontMontserratMedium (18.0f), clock.source() };

    ButtonFixture()
    {
        button.setBounds (0, 0, 128, 32);
        button.setVisible (true);
    }

    // The clock moves before the callback, which works out its progress from the time that has
    // passed and not from the number of calls. The call goes through the Timer base, so it reaches
    // the override whatever its access in the button's class.
    void tick (int ms)
    {
        clock.advance (ms);
        static_cast<juce::Timer&> (button).timerCallback();
    }
};
} // namespace

TEST_F (ButtonFixture, HoverEasesInAndOutAndHoldsWhileTheMenuIsOpen)
{
    const juce::Point<float> p (10.0f, 10.0f);
    button.mouseEnter (mouseEvent (button, p, {}, p));
    EXPECT_EQ (button.getHoverTarget(), 1.0f);
    tick (75);
    // A full ease takes 150 ms, so 75 ms is half of it.
    EXPECT_FLOAT_EQ (button.getHover(), 0.5f);
    EXPECT_TRUE (button.isTimerRunning());
    tick (75);
    EXPECT_EQ (button.getHover(), 1.0f);
    EXPECT_FALSE (button.isTimerRunning()) << "the timer stops when the animation ends";

    // leaving while the preset menu holds the highlight
    button.hoverLocked = true;
    button.mouseExit (mouseEvent (button, p, {}, p));
    EXPECT_EQ (button.getHoverTarget(), 1.0f);
    EXPECT_FALSE (button.isTimerRunning());

    // Once the lock is off, a new exit starts the ease out: 30 of 150 ms is a fifth, which leaves
    // 0.8.
    button.hoverLocked = false;
    button.mouseExit (mouseEvent (button, p, {}, p));
    tick (30);
    EXPECT_FLOAT_EQ (button.getHover(), 0.8f);
    // entering again mid-way turns round from where it is
    button.mouseEnter (mouseEvent (button, p, {}, p));
    tick (75);
    // A turn takes a full 150 ms from wherever it starts: half the time covers half of the
    // remaining 0.2, giving 0.9. At a constant speed the hover would have reached 1 after 30 ms.
    EXPECT_FLOAT_EQ (button.getHover(), 0.9f);
    tick (75);
    EXPECT_EQ (button.getHover(), 1.0f);
    EXPECT_FALSE (button.isTimerRunning());
}

TEST_F (ButtonFixture, AnimatedTextRestartsFromTheTextShown)
{
    button.setTextNow ("SAFE");
    button.setTextAnimated ("SAFE");
    EXPECT_FALSE (button.isTimerRunning()) << "the same text starts nothing";

    button.setTextAnimated ("AGGRO");
    EXPECT_EQ (button.getPreviousText(), "SAFE");
    EXPECT_EQ (button.getButtonText(), "AGGRO");
    EXPECT_TRUE (button.isTextFading());
    tick (50);
    EXPECT_NEAR (button.getTextProgress(), 1.0f / 3.0f, 1.0e-6f);

    button.setTextAnimated ("OFF");
    // The text fading in becomes the one to fade out, even though it was only a third visible;
    // SAFE is dropped.
    EXPECT_EQ (button.getPreviousText(), "AGGRO");
    EXPECT_EQ (button.getShownText(), "OFF");
    EXPECT_EQ (button.getTextProgress(), 0.0f);
    tick (100);
    EXPECT_TRUE (button.isTextFading()) << "the fade runs its full 150 ms from the restart";
    EXPECT_NEAR (button.getTextProgress(), 2.0f / 3.0f, 1.0e-6f);
    tick (50);
    EXPECT_FALSE (button.isTextFading());
    // The end of the fade clears the old text as well as stopping the timer.
    EXPECT_TRUE (button.getPreviousText().isEmpty());
    EXPECT_FALSE (button.isTimerRunning());
}

TEST_F (ButtonFixture, ColoursFollowStyleStateAndHover)
{
    // One tick of the full 150 ms ends the ease, so the colours are read at a hover of exactly 1.
    // The steps below build on that state and on the properties set before them, so their order
    // matters.
    const auto hoverFully = [&] {
        button.setHoverTarget (1.0f);
        tick (150);
    };
    // panel buttons
    button.panelStyle = true;
    EXPECT_EQ (button.fillColour(), colourSurfaceDark());
    EXPECT_EQ (button.textColour(), juce::Colours::white);
    hoverFully();
    EXPECT_EQ (button.fillColour(), colourSurfaceDark()) << "no hover tint without a hover colour";
    button.hoverAlways = true;
    EXPECT_EQ (button.fillColour(), colourAccent()) << "the default hover colour";
    button.setCustomColours (juce::Colours::white, colourAccent());
    button.hoverColour = juce::Colour (0xffe0a2cb);
    EXPECT_EQ (button.fillColour(), juce::Colour (0xffe0a2cb));
    EXPECT_EQ (button.textColour(), colourAccent());
    // Overrides the hover text colour that was in force just above.
    button.forceLightText = true;
    EXPECT_EQ (button.textColour(), juce::Colours::white);

    // the paint uses them
    const auto img = test::snapshot (button);
    // Two pixels below the top edge and halfway across, where the fill shows clear of both the
    // text and the rounded corners.
    EXPECT_TRUE (test::near (img.getPixelAt (64, 2), juce::Colour (0xffe0a2cb))) << img.getPixelAt (64, 2).toString();
    EXPECT_EQ (img.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners";

    // top-bar buttons
    BarButton top ("top", fontMontserratMedium (18.0f), clock.source());
    top.topBarStyle = true;
    top.setBounds (0, 0, 34, 34);
    top.setVisible (true);
    EXPECT_EQ (top.fillColour(), colourTopBar());
    EXPECT_EQ (top.textColour(), colourInk());
    top.setSelected (true);
    EXPECT_EQ (top.textColour(), colourPaper());
    top.setHoverTarget (1.0f);
    clock.advance (150);
    // This button has a timer of its own, and the fixture's tick() calls only the other button, so
    // its callback is run by hand.
    static_cast<juce::Timer&> (top).timerCallback();
    EXPECT_EQ (top.fillColour(), colourNeutral());
    // The button is still selected and its hover is still at 1; being disabled overrides both, so
    // it has the colours of an idle, unselected button.
    top.setEnabled (false);
    EXPECT_EQ (top.fillColour(), colourTopBar()) << "a disabled button shows no hover";
    EXPECT_EQ (top.textColour(), colourInk());
}

TEST (BarButtonPresetDisplay, ShortensALongNameAndKeepsTheDirtyMarker)
{
    const auto font = fontMontserratMedium (17.0f);
    // Spans x from 8 to 188, the width of the 196-pixel display below less 8 pixels at each side,
    // so that the painted text can be compared with this layout.
    const juce::Rectangle<float> area (8.0f, 0.0f, 180.0f, 34.0f);
    const juce::String longName = "Make That Kick Slap Through The Whole Mix";

    const auto dirty = BarButton::layoutPresetText (font, longName, true, area);
    EXPECT_TRUE (dirty.name.endsWith ("...")) << dirty.name;
    // With its three dots removed, the shortened name must be an unchanged beginning of the full
    // one.
    EXPECT_TRUE (longName.startsWith (dirty.name.dropLastCharacters (3))) << dirty.name;
    EXPECT_TRUE (dirty.dirty);
    EXPECT_GT (dirty.starX, dirty.nameX + dirty.nameWidth) << "a space between name and marker";
    EXPECT_LE (dirty.starX + dirty.starWidth, area.getRight() + 0.01f);
    EXPECT_GE (dirty.nameX, area.getX() - 0.01f);
    // Name, space and marker are centred as one group, so the margin before the name equals the
    // one after the marker.
    EXPECT_NEAR (dirty.nameX - area.getX(), area.getRight() - (dirty.starX + dirty.starWidth), 0.01f) << "centred";

    const auto clean = BarButton::layoutPresetText (font, longName, false, area);
    EXPECT_TRUE (clean.name.endsWith ("..."));
    EXPECT_GT (clean.name.length(), dirty.name.length()) << "without the marker more of the name fits";
    EXPECT_LE (clean.nameWidth, area.getWidth() + 0.01f);

    const auto shortName = BarButton::layoutPresetText (font, "Default", true, area);
    EXPECT_EQ (shortName.name, "Default");
    EXPECT_NEAR (shortName.nameX - area.getX(), area.getRight() - (shortName.starX + shortName.starWidth), 0.01f);

    // the painted text ends at the marker
    BarButton display ("preset", font);
    display.topBarStyle = true;
    display.cornerRadius = 0.0f;
    display.setBounds (0, 0, 196, 34);
    display.setVisible (true);
    display.presetReadOut = true;
    display.setPresetText (longName, true);
    EXPECT_EQ (display.textColour(), colourPaper()) << "the name reads light without being forced";
    const auto img = test::snapshot (display);
    // Finds the last column with a light pixel. If nothing were painted it would stay at -1 and
    // fail the first check below.
    int rightmost = -1;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getBrightness() > 0.6f)
                rightmost = juce::jmax (rightmost, x);
    const auto layout = BarButton::layoutPresetText (font, longName, true, area);
    EXPECT_GE (rightmost, (int) layout.starX);
    // Rounded up, with one pixel more for antialiasing at the marker's edge.
    EXPECT_LE (rightmost, (int) std::ceil (layout.starX + layout.starWidth) + 1);
}

TEST (BarButtonMouse, RightClickRunsItsCallbackWithoutPressingTheButton)
{
    if (! heftwerk::test::hasDisplay())
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
    heftwerk::test::tolerateMissingXAtoms();

    BarButton button ("A", fontMontserratMedium (18.0f));
    // The toggle state is a second witness: it flips with each click, so a right click that got
    // through as a click would show there too.
    button.setClickingTogglesState (true);
    button.setBounds (0, 0, 60, 40);
    int clicks = 0, rightClicks = 0;
    // Starts as true so that the check below also fails if the callback never runs.
    bool downDuringCallback = true;
    button.onClick = [&] {
        ++clicks;
    };
    button.onRightClick = [&] (const juce::MouseEvent&) {
        ++rightClicks;
        downDuringCallback = button.isDown();
    };
    button.addToDesktop (0);
    button.setVisible (true);
    auto* peer = button.getPeer();
    ASSERT_NE (peer, nullptr);

    juce::int64 time = juce::Time::currentTimeMillis();
    // Sends an event through the window's peer, as real input arrives. The framework works out
    // move, press, drag and release from how the buttons in mods differ from those of the event
    // before, so the order of the calls is part of the test.
    const auto send = [&] (float x, int mods) {
        time += 1000; // far apart: no double clicks
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, 20.0f }, juce::ModifierKeys (mods),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    };
    const int right = juce::ModifierKeys::rightButtonModifier, left = juce::ModifierKeys::leftButtonModifier;

    send (30.0f, 0);     // move in
    send (30.0f, right); // press
    // The callback runs on the press, before any release.
    EXPECT_EQ (rightClicks, 1);
    EXPECT_FALSE (downDuringCallback);
    EXPECT_FALSE (button.isDown());
    send (34.0f, right); // drag
    EXPECT_FALSE (button.isDown());
    send (34.0f, 0); // release
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (button.getHoverTarget(), 1.0f) << "a right press highlights the button";

    // the left button still clicks
    send (30.0f, left);
    EXPECT_TRUE (button.isDown());
    send (30.0f, 0);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (rightClicks, 1);

    // Space and Return click it (as a left click does); no other key does,
    // nor Space or Return with Ctrl or Alt (those belong to the host)
    button.grabKeyboardFocus();
    EXPECT_FALSE (button.keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::altModifier, 0)));
    // A click from the keyboard arrives through the message loop, so the loop runs before the
    // count is read, here too, where a wrongly accepted key would otherwise go unnoticed.
    test::pumpMessages (20);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    test::pumpMessages (20);
    EXPECT_EQ (clicks, 2);
    // Each click flips the state: the left click turned it on, Return turns it off and Space turns
    // it on again.
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    test::pumpMessages (20);
    EXPECT_EQ (clicks, 3);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (rightClicks, 1);

    // This destroys the window's peer, so neither peer nor send may be used after it.
    button.removeFromDesktop();
}
