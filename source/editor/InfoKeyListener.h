#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorHeftwerkAudioProcessorEditor;

namespace heftwerk
{
/** The editor's keyboard shortcuts: I, A, B, C, G, L, P, M (either case) and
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

} // namespace heftwerk

using InfoKeyListener = heftwerk::InfoKeyListener;
