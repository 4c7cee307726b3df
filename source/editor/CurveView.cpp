/*
 * Shows a measured curve of output against input level, the harmonics at one input level, and a
 * marker for the current input. While it runs, a timer takes the input peak, lets it fall at a
 * steady rate and polls the analyser, whose callback stores a result and repaints. The bars, the
 * THD and the description belong to one level: the marked input rounded to a whole dB, or the
 * reference level when there is no input. setRunning builds and takes down all of this, and paint
 * draws from the last result and works with none.
 */
#include "editor/CurveView.h"

#include "editor/Skin.h"

namespace heftwerk
{
namespace
{
    using analysis::numHarmonics;
    using analysis::sweepHighestDb;
    using analysis::sweepLowestDb;

    // The size at which the wide layout has scale 1; tallWidth and tallHeight do the same for the
    // tall one.
    constexpr float designWidth = 520.0f, designHeight = 280.0f;
    // The floor of the bars' plot: a harmonic at or below it gets no bar.
    constexpr double lowestDbc = -120.0;

    juce::Colour evenColour() { return colourAccent(); }
    juce::Colour oddColour() { return colourPaper(); }
    juce::Colour fundamentalColour() { return colourNeutral().brighter (0.5f); }
    juce::Colour gridColour() { return juce::Colours::white.withAlpha (0.1f); }
    juce::Colour labelColour() { return colourPaper().withAlpha (0.6f); }

    juce::String dbText (double db, int decimals = 1)
    {
        // A true minus sign: the embedded typefaces have it.
        const auto t = juce::String (std::abs (db), decimals);
        // The threshold fits one decimal: -0.04 rounds to 0.0 and must not be shown as a negative
        // zero, while -12.34 becomes 12.3 with the minus sign in front.
        return db < -0.05 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + t : t;
    }

    juce::String thdText (double percent)
    {
        // Small values get one more place: 0.045 stays 0.045, while 1.234 is shown as 1.23.
        return juce::String (percent, percent < 0.1 ? 3 : 2) + " %";
    }

    constexpr float tallWidth = 232.0f, tallHeight = 376.0f;

    /** The areas of the view for its size, and the scale of its text and
        lines: side by side when wide, the curve over the bars when tall. */
    struct Layout
    {
        float s;
        bool tall;
        int dbcLabelStep;
        // The titles and read-outs over the plots.
        juce::Rectangle<float> curveTitle, barsTitle, thd, level;
        juce::Justification levelJustification = juce::Justification::centredLeft;
        juce::Rectangle<float> curve, bars;

        explicit Layout (juce::Rectangle<float> b)
        {
            // A square view counts as wide.
            tall = b.getHeight() > b.getWidth();
            if (tall)
                layOutTall (b);
            else
                layOutWide (b);
        }

        void layOutWide (juce::Rectangle<float> b)
        {
            // The smaller ratio is used so that both directions fit: 1040 by 420 gives 1.5, not 2.
            // The lower limit keeps fonts and lines from shrinking to nothing in an empty view.
            s = juce::jmax (0.1f, juce::jmin (b.getWidth() / designWidth, b.getHeight() / designHeight));
            dbcLabelStep = 20;
            // From here each removeFrom call cuts a strip off what is left, so the order of the
            // calls is the layout. At 520 by 280 this ends with a curve about 200 square and bars
            // about 218 wide.
            auto inner = b.reduced (14.0f * s);
            const auto header = inner.removeFromTop (24.0f * s);
            inner.removeFromTop (8.0f * s);
            inner.removeFromBottom (16.0f * s); // the x labels
            auto left = inner.removeFromLeft (inner.getWidth() * 0.46f);
            left.removeFromLeft (26.0f * s); // the y labels
            // The curve's plot is square: one dB is as wide as it is high.
            const float side = juce::jmin (left.getWidth(), left.getHeight());
            // The square is centred in height but moved to the left edge, beside its labels.
            curve = left.withSizeKeepingCentre (side, side).withX (left.getX());
            inner.removeFromLeft (22.0f * s);
            inner.removeFromLeft (26.0f * s);
            // The bars take the curve's height and top, so both plots stand on the same line.
            bars = inner.withTrimmedBottom (inner.getHeight() - side).withY (curve.getY());
            curveTitle = header.withWidth (curve.getRight() - header.getX());
            // The title and the THD share one rectangle: one is drawn at its left end, the other
            // at its right. The level read-out starts further in, to leave room for the title.
            barsTitle = thd = header.withLeft (bars.getX());
            level = barsTitle.withTrimmedLeft (78.0f * s);
        }

        void layOutTall (juce::Rectangle<float> b)
        {
            s = juce::jmax (0.1f, juce::jmin (b.getWidth() / tallWidth, b.getHeight() / tallHeight));
            // At scale 1 the bars are only 80 high here, which puts the 20 dBc lines about 13
            // apart. Labels are 12 high, so every second line gets one.
            dbcLabelStep = 40;
            auto inner = b.withSizeKeepingCentre (tallWidth * s, tallHeight * s).reduced (12.0f * s);
            curveTitle = thd = inner.removeFromTop (20.0f * s);
            inner.removeFromTop (6.0f * s);
            // The height is the width less the label column, so the plot is square once that
            // column is cut off: 208 wide at scale 1, thus 182 by 182.
            auto plot = inner.removeFromTop (inner.getWidth() - 26.0f * s);
            plot.removeFromLeft (26.0f * s); // the y labels
            curve = plot;
            inner.removeFromTop (16.0f * s); // the x labels
            inner.removeFromTop (6.0f * s);
            barsTitle = level = inner.removeFromTop (20.0f * s);
            levelJustification = juce::Justification::centredRight;
            inner.removeFromTop (6.0f * s);
            inner.removeFromBottom (16.0f * s); // the harmonics' numbers
            inner.removeFromLeft (26.0f * s);   // the dBc labels
            bars = inner;
        }

        // Not clamped, unlike curveY: the grid and the marked level already lie within the sweep.
        // An output below the range is drawn along the bottom edge.
        float curveX (double db) const { return juce::jmap ((float) db, (float) sweepLowestDb, (float) sweepHighestDb, curve.getX(), curve.getRight()); }
        float curveY (double db) const
        {
            const auto clamped = juce::jlimit ((double) sweepLowestDb, (double) sweepHighestDb, db);
            return juce::jmap ((float) clamped, (float) sweepLowestDb, (float) sweepHighestDb, curve.getBottom(), curve.getY());
        }
        float barY (double dbc) const
        {
            const auto clamped = juce::jlimit (lowestDbc, 0.0, dbc);
            return juce::jmap ((float) clamped, (float) lowestDbc, 0.0f, bars.getBottom(), bars.getY());
        }
        juce::Rectangle<float> bar (int harmonic) const
        {
            // Harmonics count from 1. A bar fills the middle 64 % of its slot with 18 % free on
            // either side; its rectangle has the plot's full height, and paint lowers the top to
            // the level.
            const float slot = bars.getWidth() / (float) numHarmonics;
            return { bars.getX() + slot * (float) (harmonic - 1) + slot * 0.18f, bars.getY(), slot * 0.64f, bars.getHeight() };
        }
    };

    /** The output level of the curve at an input level, between its steps. */
    double outputAt (const std::vector<analysis::LevelPoint>& curve, double inputDb)
    {
        // Relies on the curve holding one point per dB, starting at sweepLowestDb, and on it not
        // being empty. An input 3.25 dB above the lowest gives k = 3 and t = 0.25, a quarter of
        // the way from point 3 to point 4. At the last point next stays on k, so nothing is read
        // past the end.
        const double x = juce::jlimit (0.0, (double) curve.size() - 1.0, inputDb - sweepLowestDb);
        const auto k = (size_t) std::floor (x);
        const auto next = std::min (k + 1, curve.size() - 1);
        const double t = x - (double) k;
        return curve[k].outputDb + t * (curve[next].outputDb - curve[k].outputDb);
    }

    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, juce::Justification j)
    {
        g.drawText (text, r, j, false);
    }
} // namespace

CurveView::CurveView (QorHeftwerkAudioProcessor& p, bool running)
    : processor (p)
{
    setOpaque (false);
    // Clicks go through to whatever lies behind the view.
    setInterceptsMouseClicks (false, false);
    setTitle ("Level curve and harmonics");
    setDescription ("Measuring");
    setRunning (running);
}

CurveView::~CurveView()
{
    // Takes the view off the parameters' listener lists, which would otherwise call into a
    // destroyed object.
    setRunning (false);
}

void CurveView::setRunning (bool shouldRun)
{
    // Repeated calls do nothing. The destructor counts on this when the view has already been
    // stopped, and it keeps the listeners from being added twice.
    if (shouldRun == isRunning())
        return;
    if (shouldRun)
    {
        // -240 is the resting value of the input level, the floor to which takeInputPeak lets it
        // fall.
        inputDb = drawnInputDb = -240.0;
        drawnMarker = false;
        processor.takeInputPeak(); // what came before the view watched
        processor.watchInputLevel (true);
        engine = std::make_unique<analysis::CurveAnalyser> (processor, false);
        // Set before the timer starts, so the first poll already has somewhere to deliver.
        engine->onResult = [this] { resultArrived(); };
        watchParameters (true);
        startTimer (analysis::CurveAnalyser::pollMs);
        return;
    }
    // The timer and the listeners go first, as a tick would poll the engine and a parameter change
    // could start the timer again. The callback is cleared before the engine ends.
    stopTimer();
    watchParameters (false);
    engine->onResult = nullptr;
    engine.reset(); // ends its thread
    processor.watchInputLevel (false);
    // Without a result the view falls back to its empty plots, so an old curve is not shown when
    // it starts again.
    result.reset();
    setDescription ("Measuring");
    ++repaints;
    repaint();
}

std::optional<double> CurveView::markedInputDb() const noexcept
{
    // Silence is no level at all rather than the lowest one. Anything louder is moved to the
    // nearer end of the sweep if it lies outside.
    if (inputDb < silenceDb)
        return std::nullopt;
    return juce::jlimit ((double) sweepLowestDb, (double) sweepHighestDb, inputDb);
}

double CurveView::harmonicsLevelDb() const noexcept
{
    if (const auto marked = markedInputDb())
        return (double) std::lround (*marked);
    return referenceDb;
}

void CurveView::takeInputPeak (float peak, double seconds)
{
    // A peak that is infinite or not a number is shown as the highest level of the sweep, so it
    // cannot get into the arithmetic below.
    const double db = std::isfinite (peak) ? analysis::gainToDb (std::abs (peak)) : (double) sweepHighestDb;
    // Rises at once and falls in a straight line in dB. If the rate were 20 dB a second, a tick of
    // 0.05 s would lower the level by 1 dB, unless the new peak is higher.
    inputDb = std::max (db, std::max (-240.0, inputDb - releaseDbPerSecond * seconds));
    refresh();
}

void CurveView::timerCallback()
{
    // The interval is read before pollNow may change it, because it stands for the time this tick
    // has just waited.
    takeInputPeak (processor.takeInputPeak(), getTimerInterval() / 1000.0);
    pollNow();
}

void CurveView::pollNow()
{
    if (engine == nullptr)
        return;
    engine->poll();
    // Three speeds: quick while the analyser is busy, slower when only the input marker has to
    // move, and slowest at rest without input.
    const int interval = ! engine->atRest() ? analysis::CurveAnalyser::pollMs
                                            : (markedInputDb().has_value() ? inputPollMs : restingMs);
    // Starting a timer begins its wait afresh, so it is left alone when the interval is already
    // right.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void CurveView::parameterValueChanged (int, float)
{
    // Any thread, under the parameter's listener lock, which the thread that
    // automates takes too: nothing is measured here. A change made on the
    // message thread (a knob turned in the window) brings the quick tick
    // back; one from another thread is seen at the next tick.
    if (juce::MessageManager::existsAndIsCurrentThread() && getTimerInterval() != analysis::CurveAnalyser::pollMs)
        startTimer (analysis::CurveAnalyser::pollMs);
}

void CurveView::watchParameters (bool watch)
{
    for (auto* parameter : processor.getParameters())
    {
        if (watch)
            parameter->addListener (this);
        else
            parameter->removeListener (this);
    }
}

void CurveView::resultArrived()
{
    // A result that comes in after the view was stopped is dropped.
    if (engine == nullptr)
        return;
    result = engine->latest();
    ++shownCount;
    // The coming paint shows the bars for this level, so refresh must compare with it from now on.
    drawnHarmonicsDb = harmonicsLevelDb();
    setDescription (describe());
    // Only a new result is announced. refresh changes the description silently, so a moving input
    // does not keep a screen reader talking.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    ++repaints;
    repaint();
}

void CurveView::refresh()
{
    // Only what the eye can see: the marker appearing or going, moving by a
    // quarter of a dB, or the bars changing to another level's.
    const auto marked = markedInputDb();
    // Compares with the level last drawn, not the last one taken, so slow drifts add up: steps of
    // 0.1 dB bring a repaint on the third, at 0.3.
    const bool moved = marked.has_value() != drawnMarker || (marked && std::abs (*marked - drawnInputDb) >= 0.25);
    // Exact comparison works because both sides come from harmonicsLevelDb, which gives whole
    // numbers or the fixed reference.
    const bool newLevel = harmonicsLevelDb() != drawnHarmonicsDb;
    if (! moved && ! newLevel)
        return;
    drawnMarker = marked.has_value();
    drawnInputDb = marked.value_or (-240.0);
    if (newLevel)
    {
        drawnHarmonicsDb = harmonicsLevelDb();
        // With no result yet, the description goes on saying that the view is measuring.
        if (result != nullptr)
            setDescription (describe());
    }
    ++repaints;
    repaint();
}

const analysis::LevelPoint* CurveView::shownPoint() const
{
    // Points into the current result, so use it at once and do not keep it: the next result or a
    // stop replaces what it points to.
    return result != nullptr && ! result->curve.empty() ? &analysis::pointNearest (result->curve, harmonicsLevelDb()) : nullptr;
}

juce::String CurveView::thdShown() const
{
    const auto* point = shownPoint();
    return point != nullptr ? "THD " + thdText (point->thdPercent) : juce::String();
}

juce::String CurveView::levelShown() const
{
    const auto* point = shownPoint();
    // The ending "ref" tells that the level is the reference and not an input that was heard.
    return point != nullptr ? "at " + dbText (point->inputDb, 0) + " dBFS" + (markedInputDb() ? "" : " ref") : juce::String();
}

juce::String CurveView::describe() const
{
    if (result == nullptr || result->curve.empty())
        return "Measuring";
    const auto& p = analysis::pointNearest (result->curve, harmonicsLevelDb());
    std::array<int, numHarmonics - 1> order {};
    for (int h = 2; h <= numHarmonics; ++h)
        order[(size_t) h - 2] = h;
    // Sorts the harmonics' numbers, loudest first. They start at 2, since the fundamental is what
    // the others are measured against.
    std::sort (order.begin(), order.end(), [&] (int a, int b) { return p.dbc (a) > p.dbc (b); });
    juce::String t;
    t << "THD " << thdText (p.thdPercent) << " at " << dbText (p.inputDb, 0) << " dBFS input"
      << (markedInputDb() ? "" : " (no input; reference level)") << ". Strongest harmonics: ";
    // Reads the first three entries, so there must be at least four harmonics counting the
    // fundamental.
    for (size_t i = 0; i < 3; ++i)
        t << (i > 0 ? ", " : "") << "H" << order[i] << " " << dbText (p.dbc (order[i])) << " dBc";
    t << ". Output " << dbText (p.outputDb) << " dBFS.";
    return t;
}

std::unique_ptr<juce::AccessibilityHandler> CurveView::createAccessibilityHandler()
{
    // The whole view is one image to a screen reader, which learns its content from the title and
    // description.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}

void CurveView::paint (juce::Graphics& g)
{
    if (paintsBackground)
    {
        auto style = defaultPanelStyle();
        style.cornerRadius = 12.0f;
        drawPanel (g, getLocalBounds().toFloat(), style);
    }

    // Worked out afresh from the current bounds, so no areas have to be kept up to date between
    // paints.
    const Layout l (getLocalBounds().toFloat());
    const float s = l.s;
    const auto* point = shownPoint();

    // The titles, the level of the harmonics and the THD.
    g.setColour (colourPaper());
    g.setFont (fontMontserratBold (12.0f * s));
    drawText (g, "LEVEL CURVE", l.curveTitle, juce::Justification::centredLeft);
    drawText (g, "HARMONICS", l.barsTitle, juce::Justification::centredLeft);
    g.setFont (fontMontserratMedium (10.0f * s));
    g.setColour (labelColour());
    drawText (g, levelShown(), l.level, l.levelJustification);
    g.setColour (colourAccent());
    g.setFont (fontMontserratBold (14.0f * s));
    // Before the first result the bare word holds the place of the value.
    drawText (g, point != nullptr ? thdShown() : juce::String ("THD"), l.thd, juce::Justification::centredRight);

    // The curve's grid, every 12 dB, and its labels.
    g.setFont (fontMontserratMedium (9.0f * s));
    // The brighter zero line appears only because the steps land on 0, which needs a lowest level
    // that is a multiple of 12.
    for (int db = sweepLowestDb; db <= sweepHighestDb; db += 12)
    {
        g.setColour (db == 0 ? juce::Colours::white.withAlpha (0.22f) : gridColour());
        g.drawLine (l.curveX (db), l.curve.getY(), l.curveX (db), l.curve.getBottom(), 1.0f * s);
        g.drawLine (l.curve.getX(), l.curveY (db), l.curve.getRight(), l.curveY (db), 1.0f * s);
        g.setColour (labelColour());
        drawText (g, dbText (db, 0), { l.curveX (db) - 16.0f * s, l.curve.getBottom() + 3.0f * s, 32.0f * s, 12.0f * s }, juce::Justification::centred);
        drawText (g, dbText (db, 0), { l.curve.getX() - 28.0f * s, l.curveY (db) - 6.0f * s, 24.0f * s, 12.0f * s }, juce::Justification::centredRight);
    }
    g.setColour (labelColour());
    drawText (g, "in dBFS", { l.curve.getRight() - 60.0f * s, l.curve.getBottom() - 14.0f * s, 58.0f * s, 12.0f * s }, juce::Justification::centredRight);
    drawText (g, "out", { l.curve.getX() + 3.0f * s, l.curve.getY() + 2.0f * s, 40.0f * s, 12.0f * s }, juce::Justification::centredLeft);

    // The unity line, dashed.
    {
        juce::Path unity;
        // Output equal to input: both axes span the same range, so this is the plot's diagonal,
        // and the curve lies below it where the output is lower than the input.
        unity.startNewSubPath (l.curveX (sweepLowestDb), l.curveY (sweepLowestDb));
        unity.lineTo (l.curveX (sweepHighestDb), l.curveY (sweepHighestDb));
        juce::Path dashed;
        const float dashes[] = { 4.0f * s, 4.0f * s };
        // The dashed stroke comes back as an outline, which is why it is filled and not stroked.
        juce::PathStrokeType (1.0f * s).createDashedStroke (dashed, unity, dashes, 2);
        g.setColour (colourPaper().withAlpha (0.35f));
        g.fillPath (dashed);
    }

    if (result != nullptr && ! result->curve.empty())
    {
        // The measured curve, clipped to its plot.
        juce::Graphics::ScopedSaveState clip (g);
        // One unit of slack keeps the stroke visible along the plot's edge. The saved state ends
        // with this block, so the frame and the bars are not clipped.
        g.reduceClipRegion (l.curve.expanded (1.0f * s).toNearestInt());
        juce::Path path;
        for (size_t k = 0; k < result->curve.size(); ++k)
        {
            const auto& p = result->curve[k];
            const juce::Point<float> xy (l.curveX (p.inputDb), l.curveY (p.outputDb));
            if (k == 0)
                path.startNewSubPath (xy);
            else
                path.lineTo (xy);
        }
        g.setColour (colourAccent());
        g.strokePath (path, juce::PathStrokeType (2.2f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // The input level: a line up to the curve and a dot on it.
        if (const auto marked = markedInputDb())
        {
            // The height is interpolated between the measured points, which keeps the dot on the
            // line when the input falls between two of them.
            const float x = l.curveX (*marked), y = l.curveY (outputAt (result->curve, *marked));
            g.setColour (colourPaper().withAlpha (0.5f));
            g.drawLine (x, l.curve.getBottom(), x, y, 1.0f * s);
            const float r = 4.5f * s;
            g.setColour (colourInk());
            // A slightly larger dark disc underneath gives the dot a rim that sets it off from the
            // curve.
            g.fillEllipse (x - r - 1.5f * s, y - r - 1.5f * s, 2.0f * (r + 1.5f * s), 2.0f * (r + 1.5f * s));
            g.setColour (colourPaper());
            g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        }
    }
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.drawRect (l.curve, 1.0f * s);

    // The bars: grid every 20 dBc, then H1 (0 dBc) and H2..H10, even and odd
    // in their colours.
    for (int dbc = 0; dbc >= (int) lowestDbc; dbc -= 20)
    {
        g.setColour (gridColour());
        g.drawLine (l.bars.getX(), l.barY (dbc), l.bars.getRight(), l.barY (dbc), 1.0f * s);
        // Negative numbers work here too: with a step of 40, -20 leaves a remainder and is
        // skipped, while 0, -40, -80 and -120 get labels.
        if (dbc % l.dbcLabelStep != 0)
            continue;
        g.setColour (labelColour());
        drawText (g, dbText (dbc, 0), { l.bars.getX() - 30.0f * s, l.barY (dbc) - 6.0f * s, 26.0f * s, 12.0f * s }, juce::Justification::centredRight);
    }
    // Uses the label colour left by the loop's last pass. That pass is -120, which gets a label
    // with either step.
    drawText (g, "dBc", { l.bars.getX() - 30.0f * s, l.bars.getBottom() + 3.0f * s, 26.0f * s, 12.0f * s }, juce::Justification::centredRight);
    for (int h = 1; h <= numHarmonics; ++h)
    {
        const auto slot = l.bar (h);
        g.setColour (labelColour());
        drawText (g, juce::String (h), { slot.getX() - 4.0f * s, l.bars.getBottom() + 3.0f * s, slot.getWidth() + 8.0f * s, 12.0f * s },
                  juce::Justification::centred);
        // The numbers below the bars are drawn even without a result; only the bars have to wait.
        if (point == nullptr)
            continue;
        // The fundamental is the reference, 0 dBc by definition, so its bar fills the plot.
        const double dbc = h == 1 ? 0.0 : point->dbc (h);
        if (dbc <= lowestDbc)
            continue;
        const float top = l.barY (dbc);
        g.setColour (h == 1 ? fundamentalColour() : (h % 2 == 0 ? evenColour() : oddColour()));
        // Only the top moves, while the bottom stays on the plot's edge: -30 dBc gives a bar three
        // quarters of the plot's height.
        g.fillRoundedRectangle (slot.withTop (top).withBottom (l.bars.getBottom()), 1.5f * s);
    }

    // The legend under the title.
    {
        g.setFont (fontMontserratMedium (9.0f * s));
        // Placed from the right edge of the bars' plot and drawn last, so it lies over any bar
        // that reaches up to it.
        const float y = l.bars.getY() + 3.0f * s, x = l.bars.getRight() - 86.0f * s;
        const std::pair<juce::Colour, const char*> keys[] = { { evenColour(), "even" }, { oddColour(), "odd" } };
        for (int i = 0; i < 2; ++i)
        {
            const float kx = x + (float) i * 44.0f * s;
            g.setColour (keys[i].first);
            g.fillRoundedRectangle ({ kx, y + 2.0f * s, 8.0f * s, 8.0f * s }, 1.5f * s);
            g.setColour (labelColour());
            drawText (g, keys[i].second, { kx + 11.0f * s, y, 34.0f * s, 12.0f * s }, juce::Justification::centredLeft);
        }
    }
}
} // namespace heftwerk
