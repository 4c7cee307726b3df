#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** What the preset display, the "<" / ">" steps and the preset browser show,
    worked out from a list of preset identifiers ("Factory/Tape Crunch",
    "User/Mine", or a bare "Mine" for a file in the presets root). No disk
    access beyond scanning a folder, no user interface. */
namespace heftwerk
{
struct PresetEntry
{
    juce::String id;   // identifier
    juce::String name; // what is shown
    bool readOnly = false;
};

/** True for identifiers in a folder other than "User" (any case). */
bool isReadOnlyPreset (const juce::String& identifier);

/** Splits "Folder/.../Leaf" into the text before the first "/" and after the
    last one; false when either is empty. */
bool splitPresetId (const juce::String& identifier, juce::String& folder, juce::String& leaf);

/** The leaf of an identifier, or the whole (trimmed) identifier when it does not split. */
juce::String presetLeafName (const juce::String& identifier);

/** Every "*.qor" file below the root as an entry, sorted by identifier. */
std::vector<PresetEntry> scanPresetEntries (const juce::File& presetRoot);

/** The entries grouped by folder, each group sorted ("Factory/Default"
    first in the factory group), in folder order: "Factory" first, "User"
    last, the others naturally between; entries without a folder follow. */
struct PresetGroups
{
    struct Group
    {
        juce::String folder;
        std::vector<PresetEntry> entries;
    };
    std::vector<Group> folders; // in folder order
    std::vector<PresetEntry> rootEntries;

    const Group* find (const juce::String& folder) const;
};

/** Groups the entries; with no entries at all, one root entry stands for the
    live preset (or "Factory/Default" when there is none). */
PresetGroups groupPresetEntries (const std::vector<PresetEntry>& entries, const juce::String& livePresetPath);

/** The identifiers in the order "<" and ">" step through them. */
juce::StringArray presetNavigationOrder (const PresetGroups& groups);

/** The identifier `direction` steps away from `current`, wrapping at both
    ends; an identifier that is not in the order counts as the first. Empty
    when the order is empty. */
juce::String steppedPresetId (const juce::StringArray& order, const juce::String& current, int direction);

/** What a step in `direction` tries, in turn: the identifier steppedPresetId
    gives, then on in the same direction once round the order, leaving out
    the live one (`current`), so that a step passes a preset that does not
    load and a round where none loads leaves the live sound alone. When the
    live preset is the only one, it is the one candidate. */
juce::StringArray presetStepCandidates (const juce::StringArray& order, const juce::String& current, int direction);

/** The name the preset display shows for an identifier: its leaf, prefixed
    by its folder and " • " when another entry has the same leaf. */
juce::String presetDisplayName (const std::vector<PresetEntry>& entries, const juce::String& identifier);

/** The display button's text: the name padded by a space on both sides, then " *" when dirty. */
juce::String presetDisplayButtonText (const juce::String& shownName, bool dirty);

/** One row of the preset browser. */
struct BrowserRow
{
    enum Kind
    {
        header = 0,
        preset = 1,
        separator = 2,
        saveAction = 3,
        deleteAction = 4
    };
    int kind = header;
    juce::String id, label;
    bool current = false, readOnly = false;
};

/** The browser's rows: each folder (but "User") with a header and its
    presets, then "User" (always), then the root presets not named like a
    factory preset, then a separator, "Save Preset" and "Delete Current Preset". */
std::vector<BrowserRow> buildBrowserRows (const PresetGroups& groups, const juce::String& livePresetPath);

/** The section a row belongs to: its header's folder name (empty for the
    rows after the last section). */
using SectionState = std::map<juce::String, bool>;

/** Indices into `rows` that show: headers, separator and actions always,
    preset rows only under expanded sections (a section not in the map is
    expanded). */
std::vector<int> visibleBrowserRows (const std::vector<BrowserRow>& rows, const SectionState& expanded);

/** The browser's height for a number of visible rows: 28 per row up to 18
    rows, plus 8. */
int browserHeightFor (int visibleRows);

inline constexpr int browserRowHeight = 28;
inline constexpr int browserMaxVisibleRows = 18;
} // namespace heftwerk
