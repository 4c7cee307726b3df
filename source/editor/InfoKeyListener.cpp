#include "editor/InfoKeyListener.h"

#include "editor/PluginEditor.h"

namespace heftwerk
{
InfoKeyListener::InfoKeyListener (QorHeftwerkAudioProcessorEditor& e) : editor (&e)
{
}

int InfoKeyListener::commandFor (const juce::KeyPress& key)
{
    using E = QorHeftwerkAudioProcessorEditor;
    if (key.getModifiers().isShiftDown())
    {
        if (key.getKeyCode() == juce::KeyPress::rightKey)
            return E::nextPresetCommand;
        if (key.getKeyCode() == juce::KeyPress::leftKey)
            return E::previousPresetCommand;
    }
    // Shortcuts are plain letters: with Ctrl, Alt or Cmd they belong to the host.
    if (key.getModifiers().isCommandDown() || key.getModifiers().isAltDown() || key.getModifiers().isCtrlDown())
        return 0;
    switch (juce::CharacterFunctions::toUpperCase (key.getTextCharacter()))
    {
        case 'I': return E::toggleMorePanelCommand;
        case 'A': return E::toggleSlotCommand;
        case 'B': return E::toggleBypassCommand;
        case 'C': return E::copySlotCommand;
        case 'G': return E::toggleDevPanelCommand;
        case 'L': return E::toggleCurvePanelCommand;
        case 'P': return E::presetBrowserCommand;
        case 'M': return E::cycleModeCommand;
        default: return 0;
    }
}

bool InfoKeyListener::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (editor == nullptr || editor->isClosing())
        return false;
    // Typing into a name field or a knob's value editor is no shortcut.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        for (auto* c = focused; c != nullptr; c = c->getParentComponent())
            if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
                return false;
    if (! editor->getHeftProcessor().hostState().getUiShortcutsEnabled())
        return false;
    const int command = commandFor (key);
    if (command == 0)
        return false;
    // Behind a dialog, the preset browser or the slot menu a shortcut would
    // act on something other than what the user is looking at: the key is
    // used up and nothing happens.
    if (editor->areShortcutsBlocked())
    {
        // P closes the browser it opened, as the display does; behind a
        // dialog or the slot menu it is as inert as the rest.
        if (command == QorHeftwerkAudioProcessorEditor::presetBrowserCommand && editor->isOnlyThePresetBrowserOpen())
            editor->handleCommandMessage (QorHeftwerkAudioProcessorEditor::presetBrowserCommand);
        return true;
    }
    editor->handleCommandMessage (command);
    return true;
}
} // namespace heftwerk
