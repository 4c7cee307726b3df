#pragma once

#include "editor/BarButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace heftwerk
{
/** The small menu of a slot button: four rows stacked from the top, each a
    bar button with its own action. It paints nothing itself. */
class QorStateMenu : public juce::Component
{
public:
    static constexpr int rowHeight = 32;
    static constexpr int menuWidth = 160;
    static constexpr int menuHeight = 128;

    QorStateMenu (const juce::String& copyRowText, bool pasteEnabled, std::array<std::function<void()>, 4> rowActions,
                  std::function<void()> onDismiss);
    ~QorStateMenu() override;

    BarButton& row (int index) { return *rows[(size_t) index]; }

    void resized() override;

private:
    std::array<std::unique_ptr<BarButton>, 4> rows;
    std::array<std::function<void()>, 4> actions;
    std::function<void()> dismiss;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorStateMenu)
};
} // namespace heftwerk

using QorStateMenu = heftwerk::QorStateMenu;
