/*
 * Shows the presets as a drop-down list and turns clicks and Return into callbacks. The full row
 * list stays fixed after construction; visibleRows holds indices into it, worked out from the
 * section state, and painting, naming and activation all reach a row through those indices.
 * Activating a header flips its section and rebuilds the indices, after which the content resizes
 * itself and the call-out box around it. Activating a preset or an action runs the matching
 * callback and then onDismiss, guarded because a callback may delete the content.
 */
#include "editor/PresetBrowser.h"

#include "editor/Skin.h"

using namespace heftwerk;

namespace QorDialog
{
namespace
{
    constexpr int rowHeight = browserRowHeight;
} // namespace

// Points are fractions of the fitted square, so the shape scales as a whole. A 20 by 16 box gives
// a 16 px square that starts 2 px in from the box's left edge.
juce::Path folderGlyph (juce::Rectangle<float> box)
{
    const float side = juce::jmin (box.getWidth(), box.getHeight());
    const auto s = juce::Rectangle<float> (side, side).withCentre (box.getCentre());
    // A tab on the top left, the body below it, both slightly rounded.
    const float x = s.getX(), y = s.getY(), w = s.getWidth(), h = s.getHeight();
    const float top = y + h * 0.18f, tabTop = y + h * 0.08f, bodyTop = y + h * 0.3f, bottom = y + h * 0.88f;
    juce::Path p;
    p.startNewSubPath (x + w * 0.04f, tabTop);
    p.lineTo (x + w * 0.38f, tabTop);
    p.lineTo (x + w * 0.48f, top);
    p.lineTo (x + w * 0.96f, top);
    p.lineTo (x + w * 0.96f, bottom);
    p.lineTo (x + w * 0.04f, bottom);
    p.closeSubPath();
    juce::Path rounded = p.createPathWithRoundedCorners (w * 0.08f);
    // The body's front edge, cut out of the filled shape as a thin gap.
    juce::Path gap;
    // 6 % of a 16 px square is 0.96 px, so the lower limit of 1 px keeps the gap from fading out
    // at small sizes.
    gap.addRectangle (x + w * 0.04f, bodyTop, w * 0.92f, juce::jmax (1.0f, h * 0.06f));
    // Even-odd filling turns the rectangle added next into a hole, because it lies inside the
    // outline. With non-zero winding the overlap could fill solid.
    rounded.setUsingNonZeroWinding (false);
    rounded.addPath (gap);
    return rounded;
}

//==============================================================================
PresetCalloutContent::PresetCalloutContent (std::vector<Row> rows, SectionState* sectionState, bool deletable)
    : allRows (std::move (rows)),
      sections (sectionState != nullptr ? sectionState : &ownSections),
      canDelete (deletable)
{
    // Only headers without an entry are set to open, so a section that was closed in an earlier
    // opening stays closed when the map is shared.
    for (const auto& r : allRows)
        if (r.kind == Row::header && sections->find (r.id) == sections->end())
            (*sections)[r.id] = true;
    // Needed before the list is updated and before preferredHeight() is asked, as both go by the
    // number of visible rows.
    visibleRows = visibleBrowserRows (allRows, *sections);

    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.getViewport()->setSingleStepSizes (20, 28);
    list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    list.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, colourTopBar());
    // The hover colour is chosen while painting, so the highlight would stay behind without a
    // repaint when the mouse leaves.
    list.onMouseExit = [this] {
        list.repaint();
    };
    addAndMakeVisible (list);
    list.updateContent();
    setWantsKeyboardFocus (true);
    // Tab stays inside the browser (it has the rows and nothing else).
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // This can already run resized(), while scrollToCurrentOnLayout is still false. The flag is
    // set afterwards so that the scroll waits for the layout at the real width.
    setSize (1, preferredHeight()); // the callout gives the real width

    if (const int current = firstCurrentVisibleRow(); current >= 0)
    {
        // The first true tells the list not to scroll by itself, the second drops any other
        // selection.
        list.selectRow (current, true, true);
        scrollToCurrentOnLayout = true;
    }
}

PresetCalloutContent::~PresetCalloutContent()
{
    // The list calls this object as its model. Clearing it first keeps the list's own teardown
    // from calling into a half-destroyed object.
    list.setModel (nullptr);
}

// The result is a position in visibleRows, not in allRows, so it can go straight to the list. It
// is -1 when none of the shown rows is the current preset.
int PresetCalloutContent::firstCurrentVisibleRow() const
{
    for (int i = 0; i < (int) visibleRows.size(); ++i)
    {
        const auto& r = visibleRow (i);
        if (r.kind == Row::preset && r.current)
            return i;
    }
    return -1;
}

// Only stores the values; they are used at the next rebuild. A negative x or y leaves the box
// where it is, and a width of 0 keeps the present width.
void PresetCalloutContent::setCalloutPlacement (int x, int y, int width)
{
    calloutX = x;
    calloutY = y;
    fixedWidth = width;
}

void PresetCalloutContent::paint (juce::Graphics& g)
{
    auto style = accentPanelStyle (colourNeutral());
    style.cornerRadius = 12.0f;
    drawPanel (g, getLocalBounds().toFloat(), style);
}

void PresetCalloutContent::resized()
{
    // The 4 px margins above and below use up the 8 px that preferredHeight() adds to the rows.
    // The limits at 0 matter for the first layout, when the width is 1.
    list.setBounds (4, 4, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 8));
    // Works once: the flag is cleared on first use, so later layouts, such as the one after a
    // section is toggled, leave the scroll position alone.
    if (scrollToCurrentOnLayout)
    {
        scrollToCurrentOnLayout = false;
        if (const int current = firstCurrentVisibleRow(); current >= 0)
        {
            list.selectRow (current, true, true);
            // Scrolls one row short of the current one, so its neighbour above stays in sight.
            // With 28 px rows, row 5 gives 4 * 28 = 112, and row 0 is held at 0.
            list.getViewport()->setViewPosition (0, juce::jmax (0, current - 1) * rowHeight);
        }
    }
}

//==============================================================================
void PresetCalloutContent::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // A list box may ask for rows past the last one to fill its area, so the index is checked
    // before visibleRow(), which does not check it.
    if (rowNumber < 0 || rowNumber >= (int) visibleRows.size())
        return;
    paintRow (visibleRow (rowNumber), g, width, height, rowIsSelected, list.getHoveredRow() == rowNumber);
    if (rowIsSelected && list.isKeyboardCursorShown() && list.hasKeyboardFocus (true))
    {
        juce::Path ring;
        // Keeps the ring inside the rounded background that paintRow() draws. The corner radius
        // shrinks by the same inset, so both curves stay parallel.
        const float inset = focusRingWidth * 0.5f + 1.0f;
        ring.addRoundedRectangle (4.0f + inset, 2.0f + inset, (float) width - 8.0f - 2.0f * inset,
                                  (float) height - 4.0f - 2.0f * inset, 12.0f - inset);
        drawFocusRing (g, ring);
    }
}

void PresetCalloutContent::paintRow (const Row& row, juce::Graphics& g, int w, int h, bool selected, bool hovered) const
{
    const bool isAction = row.kind == Row::saveAction || row.kind == Row::deleteAction;
    // The default colour is transparent and means no background. The current preset keeps its ink
    // colour even under the mouse, a selected preset that is not current gets none, and an
    // unavailable delete row can show hover but not selection.
    juce::Colour background;
    if (row.kind == Row::preset && row.current)
        background = colourInk();
    else if (isAction && selected && (row.kind != Row::deleteAction || canDelete))
        background = colourInk();
    else if ((row.kind == Row::preset || isAction) && hovered)
        background = colourRowHover();
    if (! background.isTransparent())
    {
        g.setColour (background);
        g.fillRoundedRectangle (4.0f, 2.0f, (float) (w - 8), (float) (h - 4), 12.0f);
    }

    const int inner = juce::jmax (0, w - 20);
    switch (row.kind)
    {
        case Row::header:
        {
            g.setColour (juce::Colours::white);
            g.setFont (fontMontserratBold (18.0f));
            // Leaves room for the folder on the right. With w = 200, inner is 180: the label is
            // 154 wide and ends at 164, and the folder's box runs from 170 to 190.
            g.drawText (row.label, 10, 0, inner - juce::jmin (inner, 26), h, juce::Justification::centredLeft, true);
            const auto it = sections->find (row.id);
            const bool expanded = it == sections->end() || it->second;
            g.setColour (juce::Colours::white.withAlpha (expanded ? 0.9f : 0.45f));
            g.fillPath (folderGlyph ({ (float) (inner - 10), 6.0f, 20.0f, (float) juce::jmax (0, h - 12) }));
            break;
        }
        case Row::preset:
        {
            g.setColour (juce::Colours::white);
            g.setFont (fontMontserratMediumFallback (17.0f));
            if (row.current)
            {
                // The tick takes up to 16 px, which puts the label at x = 26 with two spaces
                // before it. Rows without a tick start at 10 and indent with seven spaces instead.
                const int tickSide = juce::jmin (inner, 16);
                const juce::Rectangle<float> box (12.0f, 6.0f, (float) (tickSide - 4), (float) (h - 12));
                juce::Path tick;
                tick.startNewSubPath (box.getRelativePoint (0.15f, 0.55f));
                tick.lineTo (box.getRelativePoint (0.4f, 0.8f));
                tick.lineTo (box.getRelativePoint (0.85f, 0.2f));
                g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                const int x = tickSide + 10;
                g.drawText ("  " + row.label, x, 0, juce::jmax (0, w - x - 10), h, juce::Justification::centredLeft, true);
            }
            else
            {
                g.drawText ("       " + row.label, 10, 0, inner, h, juce::Justification::centredLeft, true);
            }
            break;
        }
        case Row::separator:
            g.setColour (juce::Colours::black);
            g.fillRect (juce::Rectangle<float> (8.0f, (float) h * 0.5f - 0.5f, (float) (w - 16), 1.0f));
            break;
        case Row::saveAction:
        case Row::deleteAction:
        {
            // An unavailable delete row keeps its place and only changes colour; the check in
            // activateRow() is what stops it from acting.
            const bool dark = row.kind == Row::deleteAction && ! canDelete;
            g.setColour (dark ? colourInk() : juce::Colours::white);
            g.setFont (fontMontserratMediumFallback (17.0f));
            g.drawText (row.label, 10, 0, inner, h, juce::Justification::centredLeft, true);
            break;
        }
        default:
            break;
    }
}

//==============================================================================
void PresetCalloutContent::listBoxItemClicked (int rowNumber, const juce::MouseEvent&)
{
    // With false, a header that was clicked ends up unselected, while Return keeps it selected.
    activateRow (rowNumber, false);
}

void PresetCalloutContent::returnKeyPressed (int lastRowSelected)
{
    activateRow (lastRowSelected, true);
}

juce::String PresetCalloutContent::getNameForRow (int rowNumber)
{
    if (rowNumber < 0 || rowNumber >= (int) visibleRows.size())
        return {};
    const auto& row = visibleRow (rowNumber);
    switch (row.kind)
    {
        case Row::header:
        {
            // A section without an entry counts as open here, just as in paintRow(), so the spoken
            // state agrees with the folder drawn.
            const auto it = sections->find (row.id);
            const bool expanded = it == sections->end() || it->second;
            return row.label + (expanded ? ", open" : ", closed");
        }
        case Row::preset: return row.current ? row.label + ", current" : row.label;
        case Row::deleteAction: return canDelete ? row.label : row.label + ", unavailable";
        default: return row.label;
    }
}

void PresetCalloutContent::activateRow (int rowNumber, bool fromKeyboard)
{
    if (rowNumber < 0 || rowNumber >= (int) visibleRows.size())
        return;
    const auto row = visibleRow (rowNumber); // a copy: the callbacks may end this content
    juce::Component::SafePointer<PresetCalloutContent> self (this);
    // Does nothing once the content has been deleted, so it can follow a callback that has already
    // closed the browser.
    const auto dismiss = [self] {
        if (self != nullptr && self->onDismiss)
        {
            // Called through a local copy, because the call may delete this object and with it the
            // std::function that is running.
            auto callback = self->onDismiss;
            callback();
        }
    };

    switch (row.kind)
    {
        case Row::header:
        {
            // The constructor gave each header an entry, so this flips a known state.
            auto& state = (*sections)[row.id];
            state = ! state;
            // Set before the rebuild, which reads both members to bring this header to the top of
            // the view.
            toggledSection = row.id;
            togglePending = true;
            rebuildVisibleRows();
            list.deselectAllRows();
            // The rebuild clears the selection, so for the keyboard the header is selected again.
            // It is looked up by its id, since indices may have moved.
            if (fromKeyboard)
                for (int i = 0; i < (int) visibleRows.size(); ++i)
                    if (const auto& r = visibleRow (i); r.kind == Row::header && r.id == row.id)
                        list.selectRow (i, true, true);
            break;
        }
        case Row::separator:
            list.deselectAllRows();
            break;
        case Row::preset:
            list.selectRow (rowNumber, true, true);
            if (onSelect)
            {
                auto callback = onSelect;
                callback (row.id);
            }
            dismiss();
            break;
        case Row::saveAction:
            if (onSave)
            {
                auto callback = onSave;
                callback();
            }
            dismiss();
            break;
        case Row::deleteAction:
            // The browser closes even when deleting is not available; just the callback is left
            // out.
            if (canDelete && onDelete)
            {
                auto callback = onDelete;
                callback();
            }
            dismiss();
            break;
        default:
            break;
    }
}

void PresetCalloutContent::rebuildVisibleRows()
{
    const int scrollY = list.getViewport()->getViewPositionY();
    visibleRows = visibleBrowserRows (allRows, *sections);
    list.updateContent();

    // The size is set before scrolling, because the reachable scroll range depends on the list's
    // height as well as its row count.
    setSize (fixedWidth > 0 ? fixedWidth : getWidth(), preferredHeight());

    // The old scroll position is kept unless a header was toggled. Then that header moves to the
    // top: at index 3 with 28 px rows, y becomes 84. The viewport limits a value past the end.
    int y = scrollY;
    if (togglePending)
    {
        togglePending = false;
        for (int i = 0; i < (int) visibleRows.size(); ++i)
            if (const auto& r = visibleRow (i); r.kind == Row::header && r.id == toggledSection)
                y = i * rowHeight;
    }
    list.getViewport()->setViewPosition (0, y);
    list.deselectAllRows();

    fitCalloutBox();
    juce::Component::SafePointer<PresetCalloutContent> self (this);
    // The call-out box may position itself again after this point, so the fit is repeated shortly
    // after. The safe pointer turns these calls into nothing if the content is gone by then.
    for (int delay : { 1, 25 })
        juce::Timer::callAfterDelay (delay, [self] {
            if (self != nullptr)
                self->fitCalloutBox(); });
    repaint();
}

void PresetCalloutContent::fitCalloutBox()
{
    // Needs a call-out box as a parent and a placement. Both coordinates start at -1, so 0 is a
    // valid position and anything below it means not set.
    auto* box = findParentComponentOfClass<juce::CallOutBox>();
    if (box == nullptr || calloutX < 0 || calloutY < 0)
        return;
    box->setBounds (calloutX, calloutY, getWidth(), getHeight());
}
} // namespace QorDialog
