#pragma once

#include "analysis/CurveAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace heftwerk
{
/** The live level curve and harmonics of the current settings: output level
    against input level of a 1 kHz sine from -48 to +12 dBFS with the unity
    line, the current input level marked on it, and the fundamental and
    harmonics 2 to 10 at that level as bars in dBc (even and odd in two
    colours) with the THD. Side by side when the view is wide, the curve
    over the bars when it is tall.

    While it runs (setRunning) it owns the analyser that measures the curve
    (analysis::CurveAnalyser, a thread of its own) and watches the
    processor's input level; stopped, neither exists and nothing of it runs.
    Drawn as vectors from the skin's colours and fonts, so it is sharp at any
    scale. It repaints only when a curve arrives or the input marker moves
    visibly; its screen-reader description gives the THD and the strongest
    harmonics. Message thread only. */
class CurveView : public juce::Component,
                  private juce::Timer,
                  private juce::AudioProcessorParameter::Listener
{
public:
    /** The view's one timer watches the settings (for the analyser) and the
        input level: quickly while the settings move or a curve renders,
        at inputPollMs while an input level is marked, else at restingMs. A
        parameter changed on the message thread (a knob turned in the window)
        brings the quick pace back at once. */
    static constexpr int inputPollMs = 33, restingMs = 100;
    /** Input levels below this read as no input: the harmonics are then shown at referenceDb. */
    static constexpr double silenceDb = -60.0;
    static constexpr double referenceDb = -12.0;
    /** How fast the marker falls after a peak, in dB per second. */
    static constexpr double releaseDbPerSecond = 12.0;

    explicit CurveView (QorHeftwerkAudioProcessor& processor, bool running = true);
    ~CurveView() override;

    /** Starts or stops the analyser and the input watch. Stopping forgets
        the curve shown, so that a view started again never shows settings
        of the past. */
    void setRunning (bool shouldRun);
    bool isRunning() const noexcept { return engine != nullptr; }

    /** Whether the view paints a panel of its own under its drawing (a panel
        that holds it paints its own). */
    bool paintsBackground = true;

    void paint (juce::Graphics&) override;

    /** The newest curve shown (nullptr until the first arrives). */
    const analysis::CurveResult* curve() const noexcept { return result.get(); }
    /** Curves shown so far: one more with each result that arrives. */
    int curvesShown() const noexcept { return shownCount; }
    /** The input level the marker shows (dBFS), or nothing without input. */
    std::optional<double> markedInputDb() const noexcept;
    /** The level whose harmonics the bars show. */
    double harmonicsLevelDb() const noexcept;
    /** Repaints asked for so far (for the idle-cost checks). */
    int repaintsAsked() const noexcept { return repaints; }

    /** The texts the view draws over its plots: the THD ("THD 0.12 %") and
        the level the harmonics are shown at ("at -12 dBFS ref"); empty
        strings before the first curve. */
    juce::String thdShown() const;
    juce::String levelShown() const;

    /** The text a screen reader reads: the THD and the strongest harmonics. */
    juce::String describe() const;

    /** Takes one input peak (linear) after `seconds`: what the timer does
        with the processor's held peak. */
    void takeInputPeak (float peak, double seconds);

    /** The analyser while the view runs, else nullptr. */
    analysis::CurveAnalyser* analyser() noexcept { return engine.get(); }

private:
    void timerCallback() override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void watchParameters (bool watch);
    void pollNow();
    void resultArrived();
    void refresh();
    const analysis::LevelPoint* shownPoint() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    QorHeftwerkAudioProcessor& processor;
    std::unique_ptr<analysis::CurveAnalyser> engine;
    std::shared_ptr<const analysis::CurveResult> result;
    double inputDb = -240.0; // the marker's level, falling at the release rate
    double drawnInputDb = -240.0;
    bool drawnMarker = false;
    double drawnHarmonicsDb = referenceDb;
    int repaints = 0, shownCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};
} // namespace heftwerk
