#pragma once

#include "editor/EmbeddedDialogs.h"
#include "presets/PresetBrowserModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QorDialog
{
/** The drop-down preset browser: sections per folder that open and close on
    a click of their header, the presets with a tick at the live one, and the
    save and delete actions. It lives in a call-out box under the preset
    display and keeps that box sized to its rows. */
class PresetCalloutContent : public juce::Component,
                             public juce::ListBoxModel
{
public:
    using Row = heftwerk::BrowserRow;

    /** `sectionState` is the editor's map of open sections, so they stay as
        they were between openings; without one the content keeps its own. */
    PresetCalloutContent (std::vector<Row> rows, heftwerk::SectionState* sectionState, bool canDelete);
    ~PresetCalloutContent() override;

    std::function<void()> onDismiss;
    std::function<void (const juce::String&)> onSelect;
    std::function<void()> onSave;
    std::function<void()> onDelete;

    /** Where the call-out box sits (in its parent) and the fixed width. */
    void setCalloutPlacement (int x, int y, int width);

    const std::vector<Row>& getAllRows() const noexcept { return allRows; }
    /** Indices into the rows, as shown. */
    const std::vector<int>& getVisibleRows() const noexcept { return visibleRows; }
    const Row& visibleRow (int index) const { return allRows[(size_t) visibleRows[(size_t) index]]; }
    bool getCanDelete() const noexcept { return canDelete; }
    HoverListBox& getList() noexcept { return list; }
    const heftwerk::SectionState& getSectionState() const noexcept { return *sections; }

    /** The height for the current rows: 28 per row (18 at most) plus 8. */
    int preferredHeight() const { return heftwerk::browserHeightFor ((int) visibleRows.size()); }

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override { return (int) visibleRows.size(); }
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    /** Return (and a screen reader's press) on the selected row does what a
        click on it does; on a header the keyboard stays on that header. */
    void returnKeyPressed (int lastRowSelected) override;
    /** A row's name for a screen reader. */
    juce::String getNameForRow (int rowNumber) override;

    /** Paints one row as the list does (also used for pictures). */
    void paintRow (const Row&, juce::Graphics&, int width, int height, bool selected, bool hovered) const;

private:
    void rebuildVisibleRows();
    void activateRow (int rowNumber, bool fromKeyboard);
    void fitCalloutBox();
    int firstCurrentVisibleRow() const;

    std::vector<int> visibleRows;
    std::vector<Row> allRows;
    heftwerk::SectionState ownSections;
    heftwerk::SectionState* sections = nullptr;
    bool canDelete = false;
    int calloutX = -1, calloutY = -1, fixedWidth = 0;
    bool scrollToCurrentOnLayout = false;
    juce::String toggledSection;
    bool togglePending = false;
    HoverListBox list { "PresetList", this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetCalloutContent)
};

/** A folder outline fitted into a square of the box's smaller side, centred. */
juce::Path folderGlyph (juce::Rectangle<float> box);
} // namespace QorDialog
