#pragma once

#include "editor/BarButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class QorHeftwerkAudioProcessorEditor;

namespace heftwerk
{
/** The editor's keyboard shortcuts: I, A, B, C, G, P, M (either case) and
    Shift + Left / Right send the editor's commands. Nothing happens while a
    text editor has the keyboard focus or the shortcuts are switched off;
    while a dialog, the preset browser or the slot menu is open the keys are
    used up without acting. */
class InfoKeyListener : public juce::KeyListener
{
public:
    explicit InfoKeyListener (QorHeftwerkAudioProcessorEditor& editor);

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    /** The command a key sends, or 0 for a key that is no shortcut. */
    static int commandFor (const juce::KeyPress& key);

private:
    juce::Component::SafePointer<QorHeftwerkAudioProcessorEditor> editor;
};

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
using InfoKeyListener = heftwerk::InfoKeyListener;
