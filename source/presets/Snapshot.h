#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace heftwerk::snapshot
{
inline constexpr const char* rootTag = "HeftwerkParamsV2";
inline constexpr const char* sentinelMarker = "filterOffSentinelsVersion";

/** The live parameters as a wrapped snapshot. With useDefaults, every value
    is replaced by its parameter's default (the reset-slot operation). */
juce::MemoryBlock captureSnapshot (juce::AudioProcessorValueTreeState& state, bool useDefaults = false);

/** Replaces the live parameters with a wrapped snapshot, keeping bypassOn.
    False (and nothing changed) when the data is empty, does not unwrap or
    parse, or has another root tag. */
bool applySnapshot (juce::AudioProcessorValueTreeState& state, const juce::MemoryBlock& data);

/** Turns the old 10 Hz / 20 kHz "off" values into the sentinels, only when the
    tree has no marker yet; then sets the marker. */
void migrateFilterSentinels (juce::ValueTree& tree);

/** The parameters that belong to the instance and the session, not to a
    sound: the bypass and the quality (oversampling) setting. No snapshot,
    preset or A/B slot carries them, and loading one keeps their live values. */
inline constexpr const char* instanceEntryIds[] = { "bypassOn", "hqFactor" };

/** Removes isStateA, presetName and the instance's entries. */
void stripTransientEntries (juce::ValueTree& tree);

/** Removes every child that names an instance parameter, whatever its element
    name (the parameter state reads a value from any child with the
    parameter's id). */
void removeInstanceEntries (juce::ValueTree& tree);

/** Gives PARAM entries whose value is not a finite number the parameter's
    current value, so that they leave their parameters as they are. */
void replaceNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state);

/** Makes the tree the live parameter state. A parameter the tree does not
    mention keeps its current value (the framework's replaceState would
    reset it to its default): its live entry is copied in first. */
void replaceLiveState (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree);

/** The data unwraps, parses and has the snapshot root tag. */
bool isValidSnapshot (const juce::MemoryBlock& data);

/** Unwraps and parses a wrapped snapshot (invalid tree when it is not one). */
juce::ValueTree unwrap (const juce::MemoryBlock& data);
juce::MemoryBlock wrap (const juce::ValueTree& tree);
} // namespace heftwerk::snapshot
