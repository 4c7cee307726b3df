#pragma once

#include "editor/BarButton.h"
#include "editor/CurveView.h"
#include "editor/FaceLayout.h"
#include "editor/InteractiveSlider.h"
#include "editor/LEDBar.h"
#include "editor/LookAndFeels.h"
#include "editor/Overlays.h"
#include "editor/ParameterControlAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class QorHeftwerkAudioProcessor;

namespace heftwerk
{
/** What every panel gets from the window. */
struct PanelContext
{
    QorHeftwerkAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    /** A bar button of a panel was clicked (before its action): the window
        flashes it. */
    std::function<void (BarButton&)> onPress;
};

/** The controls a panel owns: each built from a row of the face's tables,
    placed at the row's bounds in the panel and, when the row names a
    parameter, bound to it through an attachment that the panel owns too.
    Parameter changes made on other threads reach the controls at
    applyPending(). Message thread only. */
class PanelControls : private juce::Button::Listener
{
public:
    PanelControls (juce::Component& panel, PanelContext& context);
    ~PanelControls() override;

    /** A knob of the row; attached when its parameter exists. */
    InteractiveSlider& addKnob (const face::KnobRow&);
    /** A panel-style switch of the row. An on/off or choice row is attached
        to its parameter and shows its state by the row's texts and the
        switch colours; `shown` then runs after each change of the state. */
    BarButton& addButton (const face::ButtonRow&, std::function<void (int state)> shown = nullptr);
    BarButton& addTopBarButton (const face::BarButtonSpec&);
    juce::Label& addLabel (const face::LabelRow&);
    /** Binds a switch to a parameter (nothing when the parameter is missing). */
    void attachSwitch (BarButton&, const char* parameterId, std::function<void (int state)> show);
    /** Any other component of the panel, at its bounds: a control (which Tab
        and a screen reader reach, in the order they are added) or a cover
        (an overlay, added hidden). */
    template <typename C>
    C& add (std::unique_ptr<C> c, juce::Rectangle<int> bounds, bool control = true)
    {
        auto& ref = *c;
        place (std::move (c), bounds, control ? Kind::control : Kind::cover);
        return ref;
    }

    enum class Kind
    {
        control, // Tab and a screen reader reach it
        label,   // printed text
        cover    // lies over the others when shown
    };
    struct Placed
    {
        juce::Component* component;
        juce::Rectangle<int> bounds; // in the panel's pixels at 100 %
        Kind kind;
    };
    const std::vector<Placed>& placed() const noexcept { return places; }
    /** The panel's controls in reading order. */
    std::vector<juce::Component*> readingOrder() const;

    /** On the message thread: shows what other threads changed; true when
        anything had. */
    bool applyPending();
    /** Closes any knob's value editor (the window's teardown). */
    void closeInlineEditors();

    /** The component of this name, or nullptr. */
    juce::Component* find (const juce::String& name) const;

    juce::Component& panel;
    PanelContext& context;

private:
    void place (std::unique_ptr<juce::Component>, juce::Rectangle<int> bounds, Kind);
    void buttonClicked (juce::Button*) override;
    /** Bar buttons flash when clicked (before their own action runs). */
    void flashesWhenClicked (BarButton&);

    // The components first, so that the attachments go before them.
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<std::unique_ptr<ParameterControlAttachment>> attachments;
    std::vector<Placed> places;

    JUCE_DECLARE_NON_COPYABLE (PanelControls)
};

/** A panel of the face: a component that owns its controls. Those that lie
    on the canvas itself (the top bar, the flavour knobs, the output strip)
    span the whole face, take no clicks themselves and paint nothing, so
    their controls keep the face's coordinates; the others are info panels. */
class FacePanel
{
public:
    virtual ~FacePanel() = default;
    virtual juce::Component& component() = 0;
    virtual PanelControls& controls() = 0;
};

/** A panel that spans the face and paints nothing of its own. */
class CanvasLayer : public juce::Component
{
public:
    CanvasLayer();
};

//==============================================================================
// Each panel declares its controls first: the references below are
// initialised from them, in the order the panel's rows are read.

/** The logo (the about panel's switch), "<", the preset display, ">", the
    A/B slots, the more switch and bypass, with the preset flash. */
class TopBar final : public CanvasLayer, public FacePanel
{
    PanelControls panelControls;

public:
    TopBar (PanelContext&, juce::LookAndFeel& logoLookAndFeel);
    ~TopBar() override;

    LogoHitboxButton& logo;
    BarButton& button (face::TopBarButton b) { return *buttons[(size_t) b]; }
    EphemeralOverlay& presetFlash;

    /** The bypass switch shows the parameter's new state. */
    std::function<void (bool bypassed)> onBypassShown;

    juce::Component& component() override { return *this; }
    PanelControls& controls() override { return panelControls; }

private:
    std::array<BarButton*, face::topBar.size()> buttons {};
};

/** The six flavour knobs. */
class FlavourKnobs final : public CanvasLayer, public FacePanel
{
    PanelControls panelControls;

public:
    explicit FlavourKnobs (PanelContext&);
    juce::Component& component() override { return *this; }
    PanelControls& controls() override { return panelControls; }
};

/** The strip under the flavour knobs, the output meter, and the curve
    panel's switch in the corner beside the strip. */
class OutputStrip final : public CanvasLayer, public FacePanel
{
    PanelControls panelControls;

public:
    explicit OutputStrip (PanelContext&);
    LEDBar& meter;
    BarButton& curveButton;
    juce::Component& component() override { return *this; }
    PanelControls& controls() override { return panelControls; }
};

/** Mode, limiter, tone mode, auto gain, the output filters and mix, the
    quality switch with the latency it brings, and the version. */
class MorePanel final : public InfoPanel, public FacePanel
{
    PanelControls panelControls;

public:
    explicit MorePanel (PanelContext&);

    /** The mode switch shows a new mode. */
    std::function<void (int mode)> onModeShown;

    BarButton& modeButton;
    BarButton& clipButton;
    BarButton& toneModeButton;
    BarButton& autoGainButton;
    BarButton& hqButton;
    juce::Label& latencyLabel;
    juce::Label& versionLabel;

    /** Shows the latency the host has been told, when it changed. */
    void showLatency (int samples);

    juce::Component& component() override { return *this; }
    PanelControls& controls() override { return panelControls; }

private:
    int shownLatency = -1;
};

/** The V3 switch and amount (the processor's, not parameters) and the
    auto gain's read-out. */
class DevPanel final : public InfoPanel, public FacePanel
{
    PanelControls panelControls;

public:
    explicit DevPanel (PanelContext&);

    BarButton& v3Button;
    InteractiveSlider& v3AmountKnob;
    juce::Label& debugLabel;

    void showV3();
    void refreshReadouts();

    juce::Component& component() override { return *this; }
    PanelControls& controls() override { return panelControls; }
};

/** Zoom, manual, web site and the shortcuts switch. */
class AboutPanel final : public InfoPanel, public FacePanel
{
    PanelControls panelControls;

public:
    explicit AboutPanel (PanelContext&);

    BarButton& zoomButton;
    BarButton& manualButton;
    BarButton& websiteButton;
    BarButton& shortcutsButton;

    void showShortcuts();
    void showZoom (float zoom);

    juce::Component& component() override { return *this; }
    PanelControls& controls() override { return panelControls; }
};

/** The live level curve and harmonics of the current settings (CurveView),
    solid, so that the meter and the title beneath do not show through. Its
    analyser runs only while the panel is open. */
class CurvePanel final : public InfoPanel, public FacePanel
{
    PanelControls panelControls;

public:
    explicit CurvePanel (PanelContext&);

    CurveView& view;

    /** Starts the view's analyser and input watch (opening) or stops them (closing). */
    void setRunning (bool run) { view.setRunning (run); }

    juce::Component& component() override { return *this; }
    PanelControls& controls() override { return panelControls; }
};

/** A switch's colours for a state (0 off, 1 on, 2 the third choice). */
void showSwitchColours (BarButton&, int state);
} // namespace heftwerk
