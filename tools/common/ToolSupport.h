#pragma once

#include "processor/PluginProcessor.h"

namespace heftwerk::tools
{
/** Sets one parameter from the text a user typed (a plain number, "OFF" for
    the filters, a choice name, on/off for switches). Returns an empty string
    on success, else the message to show. */
juce::String setFromText (QorHeftwerkAudioProcessor& p, const juce::String& id, const juce::String& text);

/** Applies "id=value" (the --set form). */
juce::String applyAssignment (QorHeftwerkAudioProcessor& p, const juce::String& assignment);

/** Loads a preset given by identifier ("Factory/Tape Crunch") or by a .qor
    path; the message suggests close names when nothing matches. */
juce::String applyPreset (QorHeftwerkAudioProcessor& p, const juce::String& presetOrPath);

/** Every parameter with its range, default and text form. */
juce::String describeParameters (QorHeftwerkAudioProcessor& p);

/** Identifiers closest to a mistyped one (at most three). */
juce::StringArray closeNames (const juce::String& wanted, const juce::StringArray& candidates);
/** Writes an image as PNG through a temporary file and a replace, creating
    the folder if needed. On failure returns false and says why in `error`. */
bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);
} // namespace heftwerk::tools
