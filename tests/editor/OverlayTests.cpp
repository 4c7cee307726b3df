// The flash and fade veil, the cross-fading background picture and the info
// panel: timings by ticks, restarts, and the cases that must not start a timer.
#include <gtest/gtest.h>

#include "editor/Overlays.h"
#include "editor/Skin.h"

#include "EditorTestSupport.h"

#include <vector>

using namespace heftwerk;

namespace
{
// The callback is called by hand, so a test moves an overlay on without a message loop and without
// waiting for real time.
void tick (juce::Timer& t) { t.timerCallback(); }

/** Ticks until the timer stops (at most `limit` times); returns the alpha
    after every tick. */
std::vector<float> runToEnd (EphemeralOverlay& overlay, int limit = 1000)
{
    std::vector<float> alphas;
    // The limit ends the loop if the timer fails to stop, so such a test fails on the number of
    // alphas instead of hanging.
    while (overlay.isTimerRunning() && (int) alphas.size() < limit)
    {
        tick (overlay);
        // The alpha is read after the tick, so alphas[n] is the state after n + 1 ticks: alphas[3]
        // belongs to the fourth.
        alphas.push_back (overlay.getAlpha());
    }
    return alphas;
}

/** Number of times the alpha climbs to `peak` and comes back down to 0. */
int countFlashes (const std::vector<float>& alphas, float peak)
{
    int flashes = 0;
    bool up = false;
    for (auto a : alphas)
    {
        // The tolerance is a little wider than one 8-bit alpha step (1/255 = 0.0039). The `up`
        // flag makes several ticks near the peak count as one climb, and a climb that does not get
        // back to 0 is not counted.
        if (! up && std::abs (a - peak) < 0.005f)
            up = true;
        else if (up && a <= 0.0f)
        {
            up = false;
            ++flashes;
        }
    }
    return flashes;
}
} // namespace

TEST (EphemeralOverlay, FlashRunsItsCountInTicksOfASixtiethThenHides)
{
    EphemeralOverlay overlay;
    overlay.setBounds (0, 0, 100, 40);
    overlay.flash (60, 260, 0.4f, 2);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getAlpha(), 0.0f);
    EXPECT_EQ (overlay.getTimerInterval(), EphemeralOverlay::tickMs);

    const auto alphas = runToEnd (overlay);
    // 60 ms in takes 4 ticks of 1/60 s and 260 ms out takes 16, whatever
    // the real time between ticks: two flashes are 40 ticks.
    ASSERT_EQ (alphas.size(), 40u);
    // The two periods are rounded up to whole ticks one by one: 60 / 16.67 = 3.6 gives 4, 260 /
    // 16.67 = 15.6 gives 16. A flash is therefore 20 ticks, peaking at index 3 and dark at index
    // 19; the second peaks at 20 + 3 = 23.
    EXPECT_EQ (countFlashes (alphas, 0.4f), 2);
    EXPECT_NEAR (alphas[3], 0.4f, 0.003f);
    // 0.4 * 16.67 / 60 = 0.111, which rounds to 28/255 = 0.110. The tolerance leaves room for that
    // rounding.
    EXPECT_NEAR (alphas[0], 0.4f * (1000.0f / 60.0f) / 60.0f, 0.003f) << "1/60 s of 60 ms";
    EXPECT_EQ (alphas[19], 0.0f);
    EXPECT_NEAR (alphas[23], 0.4f, 0.003f);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_EQ (overlay.getFlashCount(), 0);

    // every alpha the component takes is a whole 8-bit step
    for (auto a : alphas)
        EXPECT_FLOAT_EQ (a * 255.0f, std::round (a * 255.0f));
}

TEST (EphemeralOverlay, ASecondFlashRestartsFromZeroWithItsOwnCount)
{
    EphemeralOverlay overlay;
    overlay.setBounds (0, 0, 100, 40);
    overlay.flash (50, 300, 0.4f, 1);
    // 50 ms in is three ticks, so six ticks end about three into the 300 ms fade-out. A straight
    // fall would then stand at 0.4 * 5/6 = 0.33, still above the 0.3 checked below.
    for (int i = 0; i < 6; ++i)
        tick (overlay); // into the fade-out
    EXPECT_EQ (overlay.getPhase(), 1);
    EXPECT_GT (overlay.getAlpha(), 0.3f);

    overlay.flash (50, 300, 0.4f, 3);
    EXPECT_EQ (overlay.getAlpha(), 0.0f);
    EXPECT_EQ (overlay.getPhase(), 0);
    // The new count replaces what was left of the first flash; it is not added to it, which would
    // give 4.
    EXPECT_EQ (overlay.getFlashCount(), 3);
    tick (overlay);
    EXPECT_NEAR (overlay.getAlpha(), 0.4f / 3.0f, 0.003f) << "the first step of a fresh flash";
    // One tick has gone already, but it reached a third of the peak at most, so the first climb
    // still lies in this run and three are counted.
    const auto rest = runToEnd (overlay);
    EXPECT_EQ (countFlashes (rest, 0.4f), 3);
    EXPECT_FALSE (overlay.isVisible());
}

TEST (EphemeralOverlay, FadeInStaysAndFadeOutHides)
{
    EphemeralOverlay overlay;
    overlay.setBounds (0, 0, 100, 40);

    // hidden already: hides at once, no timer
    overlay.fadeOutAndHide();
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getAlpha(), 0.0f);

    // visible but fully transparent: the same
    overlay.setVisible (true);
    overlay.setAlpha (0.0f);
    overlay.fadeOutAndHide();
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_FALSE (overlay.isVisible());

    overlay.fadeIn (0.8f);
    EXPECT_TRUE (overlay.isVisible());
    auto alphas = runToEnd (overlay);
    // 9 * 16.67 ms = 150 ms, and the fade-out below takes the same nine ticks.
    EXPECT_EQ (alphas.size(), 9u) << "150 ms in ticks of 1/60 s";
    EXPECT_NEAR (overlay.getAlpha(), 0.8f, 0.003f);
    EXPECT_TRUE (overlay.isVisible()) << "a fade-in stays";

    overlay.fadeOutAndHide();
    EXPECT_TRUE (overlay.isTimerRunning());
    alphas = runToEnd (overlay);
    EXPECT_EQ (alphas.size(), 9u);
    EXPECT_EQ (overlay.getAlpha(), 0.0f);
    EXPECT_FALSE (overlay.isVisible());

    // a fade-in that starts half way up continues from there
    overlay.setAlpha (0.4f);
    overlay.fadeIn (0.8f);
    tick (overlay);
    // The remaining 0.4 is spread over the full nine ticks, so the first step is 0.044 and the
    // alpha 0.444. A fade from 0 would step by 0.8 / 9 = 0.089.
    EXPECT_NEAR (overlay.getAlpha(), 0.4f + 0.4f / 9.0f, 0.003f);
}

TEST (EphemeralOverlay, PaintsOnlyItsFlaggedCorners)
{
    EphemeralOverlay overlay;
    overlay.setBounds (0, 0, 60, 30);
    overlay.setOverlayColour (juce::Colours::white);
    overlay.setCornerRadius (12.0f);
    // The flags run top left, top right, bottom left, bottom right, as the four pixel checks below
    // show.
    overlay.setRoundedCorners (true, false, false, true);
    const auto img = test::snapshot (overlay);
    EXPECT_EQ (img.getPixelAt (0, 0).getAlpha(), 0) << "top left is round";
    EXPECT_GT (img.getPixelAt (59, 0).getAlpha(), 250) << "top right is square";
    EXPECT_GT (img.getPixelAt (0, 29).getAlpha(), 250) << "bottom left is square";
    EXPECT_EQ (img.getPixelAt (59, 29).getAlpha(), 0) << "bottom right is round";
    EXPECT_EQ (img.getPixelAt (30, 15), juce::Colours::white);

    // The flags are left as they were: with radius 0 even a corner flagged as round is painted
    // square.
    overlay.setCornerRadius (0.0f);
    const auto square = test::snapshot (overlay);
    EXPECT_GT (square.getPixelAt (0, 0).getAlpha(), 250);
    // Both start as true, so the check on `self` can pass only if the getter has written false.
    bool self = true, children = true;
    overlay.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "the veil never takes the mouse";
}

TEST (ImageFadeOverlay, FadesWithASmoothstepAndStartsNoTimerWhenThere)
{
    test::ManualClock clock;
    // This fade reads elapsed time from the clock it is given and does not count ticks, so one
    // tick after any advance brings it up to date.
    ImageFadeOverlay overlay (clock.source());
    overlay.setBounds (0, 0, 40, 40);

    overlay.fadeTo (false);
    EXPECT_FALSE (overlay.isTimerRunning()) << "already hidden";
    overlay.setAlpha (1.0f);
    overlay.fadeTo (true);
    EXPECT_FALSE (overlay.isTimerRunning()) << "already shown";

    overlay.fadeTo (false);
    EXPECT_TRUE (overlay.isTimerRunning());
    clock.advance (75);
    tick (overlay);
    // 75 of 150 ms is t = 1/2, where the smoothstep t * t * (3 - 2t) is also 1/2.
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 0.5f);
    clock.advance (25); // t = 2/3: 1 - (4/9)(3 - 4/3) = 7/27 left
    tick (overlay);
    EXPECT_NEAR (overlay.getAlpha(), 7.0f / 27.0f, 1.0e-5f);

    // turning round mid-way starts from where it is
    overlay.fadeTo (true);
    // The way back from 7/27 to 1 is over within a full 150 ms, however short the distance left.
    clock.advance (150);
    tick (overlay);
    EXPECT_EQ (overlay.getAlpha(), 1.0f);
    EXPECT_FALSE (overlay.isTimerRunning());

    // setting the alpha ends a fade
    overlay.fadeTo (false);
    // Had the fade gone on, its next tick would have overwritten the 0.25.
    overlay.setAlpha (0.25f);
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_EQ (overlay.getAlpha(), 0.25f);
}

TEST (ImageFadeOverlay, PaintsThePictureAtItsAlpha)
{
    ImageFadeOverlay overlay;
    overlay.setBounds (0, 0, 20, 10);
    // The picture is twice the size of the overlay, so pixel (19, 9) at the far corner also shows
    // that it is scaled down to the bounds.
    juce::Image picture (juce::Image::ARGB, 40, 20, true);
    picture.clear (picture.getBounds(), juce::Colours::red);
    overlay.setImage (picture);

    overlay.setAlpha (0.0f);
    EXPECT_EQ (test::snapshot (overlay).getPixelAt (10, 5).getAlpha(), 0);
    overlay.setAlpha (0.5f);
    EXPECT_NEAR (test::snapshot (overlay).getPixelAt (10, 5).getAlpha(), 128, 2);
    overlay.setAlpha (1.0f);
    EXPECT_TRUE (test::near (test::snapshot (overlay).getPixelAt (19, 9), juce::Colours::red)) << "the picture fills the bounds";
}

TEST (InfoPanel, PaintsARoundedPanel)
{
    InfoPanel panel;
    panel.setBounds (0, 0, 240, 288);
    const auto img = test::snapshot (panel);
    EXPECT_EQ (img.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners";
    // One pixel in from the left on the bottom row still lies outside the curve of the corner.
    EXPECT_EQ (img.getPixelAt (1, 287).getAlpha(), 0);
    EXPECT_GT (img.getPixelAt (120, 144).getAlpha(), 180) << "a dense dark fill";
    EXPECT_LT (img.getPixelAt (120, 144).getBrightness(), 0.15f);
    EXPECT_GT (img.getPixelAt (12, 0).getAlpha(), 0) << "the rim runs along the top past the corner";
}
