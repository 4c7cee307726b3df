// heftwerk-gallery: renders the editor's skin to PNG files without a
// display, so it can be judged by eye: the faces, every knob picture turned
// through its range, the panel painter in both styles at the editor's panel
// sizes, composite previews of the whole editor face, and the editor's own
// components (knob, meter, buttons, overlays, info panel, preset browser and
// the embedded dialogs) in their states,
// painted by the components themselves over the face.
//
//   heftwerk-gallery <folder>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/BarButton.h"
#include "editor/EmbeddedDialogs.h"
#include "editor/PresetBrowser.h"
#include "editor/PluginEditor.h"
#include "editor/FaceLayout.h"
#include "editor/InteractiveSlider.h"
#include "editor/LEDBar.h"
#include "editor/LookAndFeels.h"
#include "editor/Overlays.h"
#include "editor/PresetCommands.h"
#include "editor/Skin.h"
#include "common/ToolSupport.h"

#include <iostream>

using namespace heftwerk;

namespace
{

/** A knob as the editor draws it: a rotary slider of the given size whose
    picture comes from HeftLookAndFeel. */
juce::Image renderKnob (HeftLookAndFeel& lnf, face::KnobPicture picture, juce::Rectangle<int> size, double proportion,
                        float scale)
{
    // The slider has no parent, so it gets its look and feel directly; it lives only for this
    // call, and only its snapshot is returned.
    InteractiveSlider slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setLookAndFeel (&lnf);
    slider.picture = picture;
    slider.setRange (0.0, 1.0);
    // The range is set first because a slider clamps its value to the range it has at that moment.
    // No listener hears of the value.
    slider.setValue (proportion, juce::dontSendNotification);
    // Only the width and height of `size` count: the snapshot is taken in local coordinates, so a
    // knob's place on the face must not shift it.
    slider.setBounds (size.withZeroOrigin());
    // The picture has `scale` times the slider's size in pixels: a 128 x 128 knob at scale 2 gives
    // 256 x 256.
    auto img = slider.createComponentSnapshot (slider.getLocalBounds(), true, scale);
    slider.setLookAndFeel (nullptr);
    return img;
}

// Paints a fixed likeness of the top bar for the composite pictures, without any button
// components. Its positions are written out here and do not come from face::topBar, which the
// TopBar struct below uses, so a change to that table does not move these pills.
void drawTopBar (juce::Graphics& g)
{
    // `left` and `right` say which ends are rounded; an end that touches a neighbour stays square.
    // `light` picks full paper colour for the text, otherwise 45 % of it.
    struct Pill
    {
        const char* text;
        juce::Rectangle<float> r;
        float fontHeight;
        bool left, right, light;
    };
    const float W = (float) face::width;
    const float bypassX = W - 98.0f;
    // The right-hand pills are laid out backwards from the right edge: bypass at W - 98, more at W
    // - 144, B at W - 190, A at W - 224, next at W - 270. A step of 34 makes two pills touch; a
    // step of 46 leaves a gap of 12 after a pill 34 wide. The preset pill takes what is left, from
    // 206 to nextX, so it is W - 476 wide.
    const float moreX = bypassX - 46.0f, slotBX = moreX - 46.0f, slotAX = slotBX - 34.0f, nextX = slotAX - 46.0f;
    const Pill pills[] = {
        { "<", { 172.0f, 15.0f, 34.0f, 34.0f }, 18.0f, true, false, true },
        { "Default", { 206.0f, 15.0f, nextX - 206.0f, 34.0f }, 17.0f, false, false, true },
        { ">", { nextX, 15.0f, 34.0f, 34.0f }, 18.0f, false, true, true },
        { "A", { slotAX, 15.0f, 34.0f, 34.0f }, 18.0f, true, false, true },
        { "B", { slotBX, 15.0f, 34.0f, 34.0f }, 18.0f, false, true, false },
        { "+", { moreX, 15.0f, 34.0f, 34.0f }, 23.0f, true, true, false },
        { "BYP", { bypassX, 15.0f, 50.0f, 34.0f }, 18.0f, true, true, false },
    };
    for (const auto& p : pills)
    {
        juce::Path path;
        // The four flags run top left, top right, bottom left, bottom right, so each side's flag
        // appears twice.
        path.addRoundedRectangle (p.r.getX(), p.r.getY(), p.r.getWidth(), p.r.getHeight(), 12.0f, 12.0f,
                                  p.left, p.right, p.left, p.right);
        g.setColour (colourTopBar());
        g.fillPath (path);
        g.setColour (p.light ? colourPaper() : colourPaper().withAlpha (0.45f));
        g.setFont (fontMontserratMedium (p.fontHeight));
        g.drawText (p.text, p.r, juce::Justification::centred, false);
    }
}

// Paints a fixed likeness of the level meter. `level` is a fraction of the segments, not decibels:
// 0 lights none and 1 lights all 24.
void drawMeter (juce::Graphics& g, float level)
{
    const auto m = face::meter.toFloat();
    constexpr int segments = 24;
    const float gap = 2.0f;
    // The 24 segments and the 23 gaps between them fill the height exactly: 46 units go to the
    // gaps, and the rest is shared out. A change to `segments` or `gap` keeps the column inside
    // the meter's bounds.
    const float segH = (m.getHeight() - gap * (segments - 1)) / (float) segments;
    for (int i = 0; i < segments; ++i)
    {
        // Segment 0 sits at the bottom. For the last one, i = 23, this subtracts 24 heights and 23
        // gaps and lands on the meter's top edge.
        const auto y = m.getBottom() - (float) (i + 1) * segH - (float) i * gap;
        // At the level 0.58 that `composite` passes, the limit is 13.92, so segments 0 to 13 are
        // lit, 14 in all. The two topmost carry the alert colour, lit or not.
        const bool lit = (float) i < level * (float) segments;
        const auto colour = i >= segments - 2 ? colourAlert() : colourAccent();
        g.setColour (lit ? colour : colour.withAlpha (0.12f));
        g.fillRoundedRectangle (m.getX() + 8.0f, y, m.getWidth() - 16.0f, segH, 1.5f);
    }
}

/** The whole editor face at the given scale: face picture, knobs at their
    editor bounds, top-bar pills and meter; with `outlines`, every component
    bound is outlined so alignment with the printed face can be checked. */
juce::Image composite (HeftLookAndFeel& lnf, const juce::String& faceFile, float scale, bool outlines)
{
    juce::Image img (juce::Image::ARGB, juce::roundToInt (face::width * scale), juce::roundToInt (face::height * scale), true);
    juce::Graphics g (img);
    // From here on everything is drawn in face units, and the transform turns them into pixels;
    // the layout numbers stay the same at every scale.
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (skinImage (faceFile), juce::Rectangle<float> (0.0f, 0.0f, (float) face::width, (float) face::height));

    // Fixed knob positions, so that the picture repeats; they are taken in turn and start over
    // after the sixth.
    const double values[] = { 0.35, 0.6, 0.0, 0.8, 0.5, 0.25 };
    int i = 0;
    // The knob is rendered at `scale` and then drawn into its bounds in face units. A 128-unit
    // knob at scale 2 is a picture of 256 pixels that covers 256 pixels of the output, so it is
    // not enlarged. Rendering it at scale 1 here would blur it.
    const auto drawKnobAt = [&] (const face::KnobRow& k, double v) {
        const auto knob = renderKnob (lnf, k.picture, k.bounds, v, scale);
        g.drawImage (knob, k.bounds.toFloat());
    };
    for (const auto& k : face::flavourKnobs)
        drawKnobAt (k, values[i++ % 6]);
    i = 0;
    // The small knobs stay near the middle and repeat 0.4, 0.5, 0.6, so neighbours can be told
    // apart.
    for (const auto& k : face::smallKnobs)
        drawKnobAt (k, 0.5 + 0.1 * (double) (i++ % 3 - 1));

    drawTopBar (g);
    drawMeter (g, 0.58f);

    // The outlines come last so that no knob, pill or meter covers them.
    if (outlines)
    {
        g.setColour (juce::Colours::cyan.withAlpha (0.8f));
        for (const auto& k : face::flavourKnobs)
            g.drawRect (k.bounds.toFloat(), 1.0f);
        for (const auto& k : face::smallKnobs)
            g.drawRect (k.bounds.toFloat(), 1.0f);
        g.drawRect (face::meter.toFloat(), 1.0f);
        g.drawRect (face::logoBox.toFloat(), 1.0f);
        // The two lines mark the top and bottom of the pills that `drawTopBar` paints: they start
        // at 15 and are 34 high, which ends at 49.
        g.drawHorizontalLine (15, 0.0f, (float) face::width);
        g.drawHorizontalLine (49, 0.0f, (float) face::width);
    }
    return img;
}

// Paints one panel of w x h over a cut-out of the face. The margin is added on all four sides, so
// a 240 x 288 panel gives a picture of 336 x 384.
juce::Image panelPicture (const PanelStyle& style, int w, int h)
{
    constexpr int margin = 48;
    juce::Image img (juce::Image::ARGB, w + 2 * margin, h + 2 * margin, true);
    juce::Graphics g (img);
    // the face behind it, so the translucency shows
    g.drawImage (skinImage ("HEFT_BG.png"), juce::Rectangle<float> (-120.0f, -80.0f, (float) face::width, (float) face::height));
    g.setColour (juce::Colours::black);
    drawPanel (g, juce::Rectangle<int> (margin, margin, w, h).toFloat(), style);
    return img;
}

//==============================================================================
// The editor's components, drawn by themselves.

/** A stand-in for the editor window: the face picture with real components
    placed on it at their editor positions. */
struct Stage : juce::Component
{
    HeftLookAndFeel& lnf;

    // The look and feel is set on the stage alone; a component placed on it finds it by asking its
    // parents, so the scenes need not set it on each one. `l` is kept by reference and must
    // outlive the stage.
    explicit Stage (HeftLookAndFeel& l) : lnf (l)
    {
        setLookAndFeel (&lnf);
        setBounds (0, 0, face::width, face::height);
        setVisible (true);
    }
    // The stage does not own its children. In the scenes below the components are declared after
    // the stage, so they go first and take themselves off it; the loop is for those still attached
    // at this point. It reaches direct children only, not the contents of a panel.
    ~Stage() override
    {
        for (auto* c : getChildren())
            c->setLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }
    void paint (juce::Graphics& g) override
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (skinImage ("HEFT_BG.png"), getLocalBounds().toFloat());
    }
    // Adds a component without taking ownership and hands it back. Later components lie over
    // earlier ones, which the flash overlays and the preset browser depend on.
    template <typename C>
    C& place (C& c, juce::Rectangle<int> bounds)
    {
        addAndMakeVisible (c);
        c.setBounds (bounds);
        return c;
    }
    /** A region of the stage, at the given scale. */
    juce::Image picture (juce::Rectangle<int> region, float scale = 2.0f)
    {
        juce::Image img (juce::Image::ARGB, juce::roundToInt ((float) region.getWidth() * scale),
                         juce::roundToInt ((float) region.getHeight() * scale), true);
        juce::Graphics g (img);
        // The shift comes first and the scaling second. For a region at (200, 120) and scale 2,
        // the stage point (210, 130) moves to (10, 10) and lands on pixel (20, 20). The other way
        // round, the shift would be in pixels and miss the region at any scale but 1.
        g.addTransform (juce::AffineTransform::translation ((float) -region.getX(), (float) -region.getY()).scaled (scale));
        // This paints the stage and all its visible children straight into the picture, so no
        // window or display is needed.
        paintEntireComponent (g, true);
        return img;
    }
};

// A clock that stands still until a scene adds to `now`, so a fade or hover can be stopped at an
// exact moment, however long the drawing takes.
struct GalleryClock
{
    int now = 0;
    // The returned function keeps a pointer to this clock. The clock must therefore stay where it
    // is and outlive each component that got a source from it; the scenes declare it before those
    // components.
    MillisecondClock source()
    {
        return [this] {
            return now;
        };
    }
};

// Builds a mouse event at the centre of `c`. The press position and time equal the current ones
// and the dragged flag is false, so it reads as a plain click. Handlers are called with it
// directly; the real pointer does not move.
juce::MouseEvent galleryMouse (juce::Component& c, juce::ModifierKeys mods, int clicks = 1)
{
    const auto p = c.getLocalBounds().getCentre().toFloat();
    const auto when = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, when, p, when, clicks, false };
}

// The press and the release happen at the same point with no drag between them. The release
// carries no button, as when the last button has just gone up.
void pressAndRelease (InteractiveSlider& knob)
{
    knob.mouseDown (galleryMouse (knob, juce::ModifierKeys::leftButtonModifier));
    knob.mouseUp (galleryMouse (knob, {}));
}

// Shared set-up for the knobs placed on a stage or panel. Filter, integer text and suffix are not
// touched here; a scene that needs them sets them itself.
void setUpKnob (InteractiveSlider& knob, face::KnobPicture picture, float textHeight, double lo, double hi, double value)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.picture = picture;
    knob.textHeight = textHeight;
    // The range must come before the value: against a slider's initial range, a value such as
    // 12000 would be clamped. No step is given, so values such as -0.004 are kept as they are.
    knob.setRange (lo, hi);
    knob.setValue (value, juce::dontSendNotification);
    knob.setColour (juce::Slider::textBoxTextColourId, picture == face::KnobPicture::white ? juce::Colours::black : juce::Colours::white);
}

struct SteadyMeter : MeterSource
{
    float db = -100.0f;
    // Mutable because `generation` is const in the interface, yet has to return a new number on
    // each call.
    mutable uint32_t gen = 0;
    float takePeakDb (int) override { return db; }         // a steady level: every take reads it
    uint32_t generation() const override { return ++gen; } // new audio on every poll
    int numOutputChannels() const override { return 2; }
};

/** The switch colours by the names the pictures use: off, on, the third choice. */
const char* const colourSetNames[] = { "off", "on", "mode2" };

// `choice` is also the index into `colourSetNames`, so the names must stay in the order of the
// choices that `switchColours` takes.
void applyColourSet (BarButton& b, int choice)
{
    const auto colours = switchColours (choice);
    b.setCustomColours (colours.fill, colours.text);
    b.hoverColour = colours.hover;
}

// Brings a button to the end of its hover animation in one step. The target is set first and the
// clock then moves by the whole animation time, so the callback finds it complete. The callback is
// called by hand because this program runs no message loop to fire timers; the call goes through
// juce::Timer, where it is public.
void hoverFully (BarButton& b, GalleryClock& clock)
{
    b.setHoverTarget (1.0f);
    clock.now += BarButton::animationMs;
    static_cast<juce::Timer&> (b).timerCallback();
}

/** The top bar's buttons at their editor places. */
struct TopBar
{
    // Must stay the first member: the buttons' initialisers below call `clock.source()`, and
    // members are initialised in the order they are declared.
    GalleryClock& clock;
    BarButton prev { {}, juce::FontOptions(), clock.source() };
    BarButton preset { {}, juce::FontOptions(), clock.source() };
    BarButton next { {}, juce::FontOptions(), clock.source() };
    BarButton slotA { {}, juce::FontOptions(), clock.source() };
    BarButton slotB { {}, juce::FontOptions(), clock.source() };
    BarButton more { {}, juce::FontOptions(), clock.source() };
    BarButton bypass { {}, juce::FontOptions(), clock.source() };

    TopBar (Stage& stage, GalleryClock& c) : clock (c)
    {
        const auto buttons = all();
        // Button i gets entry i of face::topBar, so the order in `all` decides which button
        // receives which bounds and settings. A button added to one has to be added to the other
        // at the same place.
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            const auto& spec = face::topBar[i];
            stage.place (*buttons[i], spec.bounds);
            setUpTopBarButton (*buttons[i], spec);
        }
        // The starting state of each scene: slot A is the active one, unless the scene changes it.
        slotA.setSelected (true);
    }

    /** In the order of the top-bar table. */
    std::array<BarButton*, 7> all() { return { &prev, &preset, &next, &slotA, &slotB, &more, &bypass }; }
};

// Builds each scene in a scope of its own, takes its pictures and returns them with their file
// names, in memory; `main` saves them. A scene usually goes stage, clock, components, state,
// picture, and this order of declaration also makes them go away in the right order.
std::vector<std::pair<juce::String, juce::Image>> componentPictures()
{
    std::vector<std::pair<juce::String, juce::Image>> out;
    // Declared outside all the scenes, so it outlives each stage that refers to it.
    HeftLookAndFeel lnf;

    // The FET knob: idle, pressed with its value, half way through the fade,
    // and with the value editor open.
    for (const auto* state : { "idle", "pressed", "fading", "editing" })
    {
        // A new stage, clock and knob for each state, so that nothing carries over from the one
        // before.
        Stage stage (lnf);
        GalleryClock clock;
        InteractiveSlider knob (clock.source());
        const auto& spot = face::flavourKnobs[0];
        stage.place (knob, spot.bounds);
        setUpKnob (knob, spot.picture, 26.0f, 0.0, 100.0, 35.0);
        const juce::String s (state);
        if (s == "pressed" || s == "fading")
            pressAndRelease (knob);
        // The knob has just been pressed and released at time 0. The clock first passes the hold
        // time and the callback lets the knob notice it; half the fade time later a second
        // callback brings it to the middle of the fade. One jump over both times would skip the
        // step in which the hold ends.
        if (s == "fading")
        {
            auto& timer = static_cast<juce::Timer&> (knob);
            clock.now += InteractiveSlider::holdMs;
            timer.timerCallback();
            clock.now += InteractiveSlider::fadeMs / 2;
            timer.timerCallback();
        }
        if (s == "editing")
        {
            knob.mouseDoubleClick (galleryMouse (knob, juce::ModifierKeys::leftButtonModifier, 2));
            // The text is put into the open editor without a change message and is not confirmed,
            // so the picture shows typing in progress on a knob that was set to 35. Without an
            // open editor the step is skipped.
            if (auto* label = knob.getInlineEditLabel())
                if (auto* editor = label->getConfirmEditor())
                    editor->setText ("42,5", false);
        }
        out.emplace_back ("knob-fet-" + s + ".png", stage.picture (spot.bounds.expanded (16)));
        // Runs for all four states, after the picture is taken, so that no editor is left open
        // when the knob and its stage go away.
        knob.closeInlineEditor();
    }

    // The small knobs of the strip, all showing their values.
    {
        Stage stage (lnf);
        std::array<InteractiveSlider, 6> knobs;
        using F = InteractiveSlider::Filter;
        struct Setting
        {
            double lo, hi, value;
            F filter;
            bool integer;
        };
        // Entry i belongs to face::smallKnobs[i], so the order is that of the strip. The values
        // differ in sign, size and decimals to show different texts; -0.004, for one, would round
        // to zero at two decimals.
        const Setting settings[] = {
            { -24.0, 24.0, -3.5, F::none, false },
            { 0.0, 1000.0, 0.0, F::highPass, true },
            { -12.0, 12.0, 2.25, F::none, false },
            { -6.0, 6.0, -1.5, F::none, false },
            { 1000.0, 20001.0, 12000.0, F::lowPass, true },
            { -24.0, 24.0, -0.004, F::none, false },
        };
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            const auto& spot = face::smallKnobs[i];
            const auto& set = settings[i];
            stage.place (knobs[i], spot.bounds);
            setUpKnob (knobs[i], spot.picture, 14.0f, set.lo, set.hi, set.value);
            knobs[i].filter = set.filter;
            knobs[i].integerText = set.integer;
            // The value stays visible for the picture: timers need a message loop to fire, and
            // none runs between this press and the drawing.
            pressAndRelease (knobs[i]);
        }
        out.emplace_back ("knob-strip-pressed.png", stage.picture (face::stripPlate));
    }

    // The meter at three steady levels.
    for (const auto& [level, name] : { std::pair<float, const char*> { -30.0f, "minus-30dB" },
                                       { -16.5f, "minus-16.5dB" },
                                       { -0.5f, "minus-0.5dB" } })
    {
        Stage stage (lnf);
        SteadyMeter source;
        source.db = level;
        LEDBar meter (source);
        // The meter's own timer is stopped so that it is advanced only by the polls below, a fixed
        // number of them on each run.
        meter.stopTimer();
        stage.place (meter, face::meter);
        // Repeated polls at an unchanged level give the display time to settle before the picture.
        for (int i = 0; i < 80; ++i)
            meter.poll();
        out.emplace_back (juce::String ("meter-at-") + name + ".png", stage.picture (face::meter.expanded (24, 40)));
    }

    // The top bar: idle (slot A active), every button hovered, and the other
    // slot with bypass and the more panel switched on.
    const juce::Rectangle<int> band (0, 0, face::width, (int) face::bandHeight);
    {
        Stage stage (lnf);
        GalleryClock clock;
        TopBar bar (stage, clock);
        // Both pictures come from the same stage, so the idle one has to be taken before the
        // buttons are hovered.
        out.emplace_back ("topbar-idle.png", stage.picture (band));
        for (auto* b : bar.all())
            hoverFully (*b, clock);
        out.emplace_back ("topbar-hover.png", stage.picture (band));
    }
    {
        Stage stage (lnf);
        GalleryClock clock;
        TopBar bar (stage, clock);
        // The slots are two separate buttons, and selecting one here does not depend on it
        // clearing the other, so both are set.
        bar.slotA.setSelected (false);
        bar.slotB.setSelected (true);
        bar.bypass.setToggleState (true, juce::dontSendNotification);
        bar.more.setToggleState (true, juce::dontSendNotification);
        bar.more.setTextNow ("-");
        out.emplace_back ("topbar-selected.png", stage.picture (band));
    }

    // The preset display with a long name, clean and dirty, and mid-flash.
    for (const auto* state : { "clean", "dirty", "flash" })
    {
        Stage stage (lnf);
        GalleryClock clock;
        TopBar bar (stage, clock);
        // The second argument marks the preset as changed; it is true for "dirty" and also for
        // "flash", which shows the same text under the overlay.
        bar.preset.setPresetText ("Make That Kick Slap Through The Whole Mix", juce::String (state) != "clean");
        EphemeralOverlay flash;
        if (juce::String (state) == "flash")
        {
            // Placed after the top bar's buttons, so the overlay is painted over the preset
            // display. In the other two states it is never put on the stage.
            stage.place (flash, bar.preset.getBounds());
            flash.setOverlayColour (juce::Colours::white);
            flash.setCornerRadius (0.0f);
            flash.flash (50, 300, 0.4f, 1);
            for (int i = 0; i < 3; ++i) // at the peak
                static_cast<juce::Timer&> (flash).timerCallback();
        }
        const auto region = bar.prev.getBounds().getUnion (bar.next.getBounds()).expanded (12, 10);
        out.emplace_back (juce::String ("preset-display-") + state + ".png", stage.picture (region));
    }

    // Slot B flashing after a copy: half way up the second flash.
    {
        Stage stage (lnf);
        GalleryClock clock;
        TopBar bar (stage, clock);
        EphemeralOverlay flash;
        stage.place (flash, bar.slotB.getBounds());
        flash.setOverlayColour (juce::Colours::white);
        // The radius is read from the button, so the flash follows its outline if the button's
        // shape changes.
        flash.setCornerRadius (bar.slotB.cornerRadius);
        flash.setRoundedCorners (false, true, false, true);
        flash.flash (60, 260, 0.4f, 2);
        for (int i = 0; i < 22; ++i)
            static_cast<juce::Timer&> (flash).timerCallback();
        out.emplace_back ("overlay-flash-slot-b.png", stage.picture (bar.slotA.getBounds().getUnion (bar.more.getBounds()).expanded (12, 10)));
    }

    // The panel buttons in each colour set, idle and hovered, on an info panel.
    {
        Stage stage (lnf);
        GalleryClock clock;
        InfoPanel panel;
        stage.place (panel, { 200, 120, 312, 160 });
        // The panel keeps plain pointers to its children. Holding each button by unique_ptr keeps
        // its address the same while the vector grows.
        std::vector<std::unique_ptr<BarButton>> buttons;
        int row = 0;
        for (int set = 0; set < (int) std::size (colourSetNames); ++set)
        {
            const juce::String name (colourSetNames[set]);
            for (int column = 0; column < 2; ++column)
            {
                auto& b = *buttons.emplace_back (std::make_unique<BarButton> (name, fontMontserratMedium (15.0f), clock.source()));
                panel.addAndMakeVisible (b);
                // Positions are relative to the panel. The second column starts at 164 and ends at
                // 292, and the third row ends at 140, so in a panel of 312 x 160 a margin of 20 is
                // left on each side.
                b.setBounds (20 + column * 144, 20 + row * 44, 128, 32);
                b.panelStyle = true;
                b.cornerRadius = 12.0f;
                b.setTextNow (name.toUpperCase() + (column == 0 ? "" : " HOVER"));
                applyColourSet (b, set);
                if (column == 1)
                    hoverFully (b, clock);
            }
            ++row;
        }
        out.emplace_back ("buttons-panel-colour-sets.png", stage.picture (panel.getBounds().expanded (8)));
        // These buttons are children of the panel, not of the stage, so the stage's destructor
        // does not reach them.
        for (auto& b : buttons)
            b->setLookAndFeel (nullptr);
    }

    // The more panel with its content, as the editor fills it.
    {
        Stage stage (lnf);
        GalleryClock clock;
        InfoPanel panel;
        stage.place (panel, { 504, 72, 240, 328 });
        struct Entry
        {
            const char* text;
            int set;
        };
        // The number is the colour set: 0 for a switch that is off, 1 for one that is on.
        const Entry entries[] = { { "HEFT", 0 }, { "SAFE", 1 }, { "CLARITY", 1 }, { "AUTO GAIN", 0 } };
        std::vector<std::unique_ptr<BarButton>> buttons;
        for (size_t i = 0; i < std::size (entries); ++i)
        {
            auto& b = *buttons.emplace_back (std::make_unique<BarButton> (entries[i].text, fontMontserratMedium (15.0f), clock.source()));
            panel.addAndMakeVisible (b);
            // The buttons are centred in the 240-wide panel, with 56 on either side. The fourth
            // ends at 176, which leaves 16 above the knobs at 192.
            b.setBounds (56, 24 + 40 * (int) i, 128, 32);
            b.panelStyle = true;
            b.setTextNow (entries[i].text);
            applyColourSet (b, entries[i].set);
        }
        hoverFully (*buttons[3], clock);
        std::array<InteractiveSlider, 3> knobs;
        const InteractiveSlider::Filter filters[] = { InteractiveSlider::Filter::highPass, InteractiveSlider::Filter::none,
                                                      InteractiveSlider::Filter::lowPass };
        // Each row holds lowest, highest and current value, in the order of `filters`. 49.6 is the
        // one with a fraction, drawn with integer text on.
        const double values[][3] = { { 0.0, 1000.0, 80.0 }, { 0.0, 100.0, 49.6 }, { 1000.0, 20001.0, 20001.0 } };
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            panel.addAndMakeVisible (knobs[i]);
            // The three knobs start at 16, 88 and 160; the last ends at 224, 16 short of the
            // panel's edge.
            knobs[i].setBounds (16 + 72 * (int) i, 192, 64, 64);
            setUpKnob (knobs[i], face::KnobPicture::white, 16.0f, values[i][0], values[i][1], values[i][2]);
            knobs[i].integerText = true;
            knobs[i].filter = filters[i];
            if (filters[i] == InteractiveSlider::Filter::none)
                knobs[i].valueSuffix = "%";
            pressAndRelease (knobs[i]);
        }
        out.emplace_back ("info-panel-more.png", stage.picture (panel.getBounds().expanded (8)));
        for (auto& k : knobs)
            k.setLookAndFeel (nullptr);
        for (auto& b : buttons)
            b->setLookAndFeel (nullptr);
    }

    // The preset browser open under the display, as the commands fill it:
    // the shipped presets, two of the user's, a factory preset live and the
    // pointer over another row; then with FACTORY collapsed.
    for (const auto* state : { "open", "collapsed" })
    {
        Stage stage (lnf);
        GalleryClock clock;
        TopBar bar (stage, clock);
        bar.preset.setPresetText ("Tape Crunch", false);
        std::vector<PresetEntry> entries;
        for (const auto& shipped : PresetLibrary::shippedPresets())
        {
            // The identifier is the relative path without its extension: "Factory/Tape Crunch.qor"
            // becomes "Factory/Tape Crunch". It has to match the form of `live` below for that row
            // to be found.
            const auto id = shipped.relativePath.upToLastOccurrenceOf (".qor", false, false);
            entries.push_back ({ id, id, isReadOnlyPreset (id) });
        }
        // The two user presets exist only in this list; they are not read from the disk, so the
        // picture does not depend on what is installed.
        entries.push_back ({ "User/My Bass Bus", "User/My Bass Bus", false });
        entries.push_back ({ "User/Vocal Air", "User/Vocal Air", false });
        const juce::String live ("Factory/Tape Crunch");
        // The browser is given a pointer to this, so it is declared first and outlives the
        // browser.
        SectionState sections;
        QorDialog::PresetCalloutContent browser (buildBrowserRows (groupPresetEntries (entries, live), live), &sections,
                                                 ! isReadOnlyPreset (live));
        const auto span = bar.prev.getBounds().getUnion (bar.next.getBounds());
        // The list opens 6 units below the preset display and spans from the previous to the next
        // button. Its height is asked of the browser, which already has its rows from the
        // constructor.
        stage.place (browser, { span.getX(), bar.preset.getBottom() + 6, span.getWidth(), browser.preferredHeight() });
        for (auto* b : { &bar.prev, &bar.preset, &bar.next })
        {
            b->hoverLocked = true;
            hoverFully (*b, clock);
        }
        // Row 0 is the FACTORY heading, and a click on it folds the section. This comes before the
        // pointer moves, so the hover falls on the rows as they are after folding.
        if (juce::String (state) == "collapsed")
            browser.listBoxItemClicked (0, galleryMouse (browser, juce::ModifierKeys::leftButtonModifier));
        auto& list = browser.getList();
        // With rows 28 high, 4 * 28 + 14 = 126 below the top of the list is the middle of the
        // fifth row.
        const juce::Point<float> over (60.0f, (float) (list.getViewport()->getY() + 4 * 28 + 14));
        list.mouseMove (galleryMouse (list, {}).withNewPosition (over));
        out.emplace_back (juce::String ("preset-browser-") + state + ".png",
                          stage.picture (span.withY (0).withHeight (browser.getBottom() + 16).expanded (16, 0)));
    }

    // The embedded dialogs over the whole window.
    const auto dialogPicture = [&] (const juce::String& name, const std::function<void (QorDialog::DialogStack&)>& open) {
        Stage stage (lnf);
        GalleryClock clock;
        TopBar bar (stage, clock);
        QorDialog::DialogStack dialogs (stage);
        // The caller's function decides which dialog opens; everything around it, the face, top
        // bar and closing, is the same for each.
        open (dialogs);
        out.emplace_back (name, stage.picture (stage.getLocalBounds(), 1.0f));
        // A second picture shows the dialog alone, enlarged: "dialog-delete.png" is joined by
        // "dialog-delete-2x.png". The content's bounds are relative to its host and are used as
        // stage coordinates, which holds as long as the host starts at the stage's top left
        // corner.
        if (auto* host = dialogs.getTopmost())
            out.emplace_back (name.replace (".png", "-2x.png"), stage.picture (host->getContent()->getBounds().expanded (16)));
        dialogs.closeAll();
    };
    dialogPicture ("dialog-save-preset.png", [] (QorDialog::DialogStack& d) { d.showNameDialog ("Save Preset", "Enter a name for the new preset", "My Preset", nullptr); });
    dialogPicture ("dialog-overwrite.png", [] (QorDialog::DialogStack& d) { d.showConfirmDialog ("Overwrite Preset", "\"My Bass Bus\" already exists. Overwrite it?", "OVERWRITE", "CANCEL", nullptr); });
    dialogPicture ("dialog-delete.png", [] (QorDialog::DialogStack& d) { d.showConfirmDialog ("Delete Preset", "Are you sure you want to permanently delete\n\"My Bass Bus\"?", "Delete", "Cancel", nullptr); });
    dialogPicture ("dialog-invalid-name.png", [] (QorDialog::DialogStack& d) { d.showConfirmDialog ("Invalid Name",
                                                                                                    "That preset name is not valid on macOS/Windows. Remove reserved characters or trailing dots/spaces.",
                                                                                                    "OK", {}, nullptr); });
    // The title and message come from the function in PresetCommands rather than being written
    // here, so this picture follows a change to that text.
    dialogPicture ("dialog-no-write-access.png", [] (QorDialog::DialogStack& d) {
        const auto text = PresetCommands::saveFailureText (PresetError::noWriteAccess, true);
        d.showConfirmDialog (text.title, text.message, "OK", {}, nullptr); });
    return out;
}

const char* usage = R"(usage:
  heftwerk-gallery FOLDER   draw the skin into FOLDER as PNG pictures
Each face at 1x and 2x, every knob picture at 0, 50 and 100 % of its range,
the panels, the whole editor face with its knobs, top bar and meter, the
editor's components in their states, the preset browser, the dialogs and the
editor window at scale 2, and the window in each mode at 100, 150 and 200 %
zoom (composite-<face>@<percent>.png). Drawing the window creates a processor, which creates
the preset folders under ~/.config/Qorvix/HEFT/Presets as the plug-in does.
--help shows this.
)";
} // namespace

// Returns 0 when all went well or help was asked for, 1 when the folder or at least one picture
// failed, and 2 for a wrong number of arguments. Arguments are dealt with before the GUI is
// started.
int main (int argc, char** argv)
{
    if (argc == 2 && (juce::String (argv[1]) == "--help" || juce::String (argv[1]) == "-h"))
    {
        std::cout << usage;
        return 0;
    }
    if (argc != 2)
    {
        std::cerr << usage;
        return 2;
    }
    // Must be alive as long as any component is, so it comes before all of them in `main` and is
    // destroyed last.
    juce::ScopedJuceInitialiser_GUI gui;
    heftwerk::installEditor();
    // A relative argument is resolved against the working directory; an absolute path is taken as
    // it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "heftwerk-gallery: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    int failures = 0;
    // A failure is reported and counted but does not stop the run, so one bad picture does not
    // cost the others. An invalid image is not passed to `writePng`; `error` then stays empty and
    // the message names the picture instead.
    const auto save = [&] (const juce::Image& img, const juce::String& name) {
        const auto file = folder.getChildFile (name);
        juce::String error;
        if (img.isValid() && tools::writePng (img, file, error))
            std::cout << name << "  " << img.getWidth() << " x " << img.getHeight() << "\n";
        else
        {
            std::cerr << "heftwerk-gallery: " << (error.isNotEmpty() ? error : "nothing to draw for " + name) << "\n";
            ++failures;
        }
    };

    HeftLookAndFeel lnf;
    for (const auto* faceFile : { "HEFT_BG.png", "HEFT_BG_HEFTIER.png", "HEFT_BG_CLEAN.png" })
    {
        const auto img = skinImage (faceFile);
        // Only the name is wanted, "HEFT_BG" from "HEFT_BG.png". The ordinary File constructor
        // expects an absolute path, so this one, which takes any text, is used.
        const auto base = juce::File::createFileWithoutCheckingPath (faceFile).getFileNameWithoutExtension();
        save (img.rescaled (face::width, face::height, juce::Graphics::highResamplingQuality), "face-" + base + "-1x.png");
        save (img, "face-" + base + "-2x.png");
        save (composite (lnf, faceFile, 1.0f, false), "composite-" + base + ".png");
    }
    save (composite (lnf, "HEFT_BG.png", 2.0f, false), "composite-HEFT_BG-2x.png");
    save (composite (lnf, "HEFT_BG.png", 1.0f, true), "composite-HEFT_BG-bounds.png");

    using K = face::KnobPicture;
    for (const auto& [picture, type] : { std::pair { K::pink, "pink" }, { K::red, "red" }, { K::orange, "orange" }, { K::green, "green" }, { K::yellow, "yellow" }, { K::blue, "blue" }, { K::black, "black" }, { K::white, "white" } })
    {
        // The coloured knobs are drawn at 128 units, black and white at 64. At scale 2 the
        // pictures are 256 and 128 pixels wide, and three positions of eight kinds make 24 files.
        const bool big = picture != K::black && picture != K::white;
        const juce::Rectangle<int> size (0, 0, big ? 128 : 64, big ? 128 : 64);
        for (int percent : { 0, 50, 100 })
            save (renderKnob (lnf, picture, size, percent / 100.0, 2.0f),
                  juce::String ("knob-") + type + "-" + juce::String (percent) + ".png");
    }

    const std::pair<int, int> panelSizes[] = { { 240, 288 }, { 240, 328 }, { 480, 180 }, { 640, 224 } };
    for (const auto& [w, h] : panelSizes)
    {
        const auto size = juce::String (w) + "x" + juce::String (h);
        save (panelPicture (defaultPanelStyle(), w, h), "panel-default-" + size + ".png");
        save (panelPicture (accentPanelStyle (colourNeutral()), w, h), "panel-accent-neutral-" + size + ".png");
    }

    // All component pictures are made before the first of them is saved.
    for (const auto& [name, img] : componentPictures())
        save (img, name);

    // The whole window as a display at scale 2 draws it.
    {
        // The processor is declared before its editor so that it is destroyed after it: an editor
        // reports to its processor when it goes away. The unique_ptr owns the editor that
        // `createEditorIfNeeded` returns.
        QorHeftwerkAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->setVisible (true);
        save (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f), "editor-2x.png");
    }

    // The window in each mode at the zoom steps, drawn at the window's own
    // size: the face as the zoomed window draws it, not an enlarged picture.
    const char* modeFaces[] = { "HEFT_BG", "HEFT_BG_HEFTIER", "HEFT_BG_CLEAN" };
    for (int mode = 0; mode < 3; ++mode)
        for (const int percent : { 100, 150, 200 })
        {
            // Each of the nine pictures gets a new processor and window, so no mode or zoom
            // carries over.
            QorHeftwerkAudioProcessor processor;
            auto* cleanMode = processor.parameters.getParameter ("cleanMode");
            // The host side of a parameter takes values from 0 to 1, so the mode number 0, 1 or 2
            // is converted first. It is set before the editor is created, so the window opens in
            // that mode.
            cleanMode->setValueNotifyingHost (cleanMode->convertTo0to1 ((float) mode));
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto* window = dynamic_cast<QorHeftwerkAudioProcessorEditor*> (editor.get());
            window->setZoom ((float) percent / 100.0f);
            window->setVisible (true);
            save (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f),
                  juce::String ("composite-") + modeFaces[mode] + "@" + juce::String (percent) + ".png");
        }
    return failures == 0 ? 0 : 1;
}
