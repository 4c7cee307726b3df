/*
 * Builds a slot's pop-up menu as four stacked buttons; a click runs that row's action and then the
 * shared dismiss callback.
 */
#include "editor/StateMenu.h"

#include "editor/PluginEditor.h"
#include "editor/Skin.h"

namespace heftwerk
{

//==============================================================================
QorStateMenu::QorStateMenu (const juce::String& copyRowText, bool pasteEnabled,
                            std::array<std::function<void()>, 4> rowActions, std::function<void()> onDismiss)
    : actions (std::move (rowActions)), dismiss (std::move (onDismiss))
{
    // The order here must match `rowActions`: text i and action i belong to the same row, and
    // index 2 is the paste row disabled below.
    const juce::String texts[] = { copyRowText, "Copy state", "Paste state", "Reset to default" };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& b = rows[i];
        b = std::make_unique<BarButton> (texts[i], fontMontserratMedium (18.0f));
        b->setTextNow (texts[i]);
        b->topBarStyle = true;
        b->forceLightText = true;
        b->outlined = false;
        b->justification = juce::Justification::centredLeft;
        b->textPadding = 16;
        b->cornerRadius = 12.0f;
        // Rounding just the outer corners makes the stacked rows read as one block.
        const bool first = i == 0, last = i + 1 == rows.size();
        b->roundTopLeft = b->roundTopRight = first;
        b->roundBottomLeft = b->roundBottomRight = last;
        b->setWantsKeyboardFocus (false);
        b->onClick = [this, i] {
            // The action may delete this menu (by closing its call-out), so
            // take copies first.
            auto action = actions[i];
            auto close = dismiss;
            // From here on only the local copies are used, and an empty action still lets the menu
            // close.
            if (action)
                action();
            if (close)
                close();
        };
        addAndMakeVisible (*b);
    }
    rows[2]->setEnabled (pasteEnabled);
    // Comes last because a size change calls resized(), which dereferences every row.
    setSize (menuWidth, menuHeight);
}

QorStateMenu::~QorStateMenu() = default;

void QorStateMenu::resized()
{
    int y = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const bool last = i + 1 == rows.size();
        // The last row takes what height is left, from 0 to rowHeight: at height 128 it gets 128 -
        // 96 = 32, at 110 it gets 14.
        const int h = last ? juce::jlimit (0, rowHeight, getHeight() - y) : rowHeight;
        rows[i]->setBounds (0, y, getWidth(), h);
        y += h;
    }
}
} // namespace heftwerk
