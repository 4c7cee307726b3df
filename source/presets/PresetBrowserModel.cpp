/*
 * Turns the preset files under a root folder into the lists that a preset browser and
 * next/previous stepping work from. Scanned entries are sorted into folder groups, and the groups
 * yield both a flat stepping order and the browser's rows, which are then filtered by the expanded
 * sections. An identifier is the path relative to the root with forward slashes and no extension;
 * one without a slash is a root preset, which the browser lists under User. The functions share no
 * state, so the groups and rows have to be built again when the entries change.
 */
#include "presets/PresetBrowserModel.h"

#include "presets/PresetLibrary.h"

#include <algorithm>

namespace heftwerk
{
namespace
{
    juce::String normaliseId (const juce::String& identifier)
    {
        return identifier.trim().replaceCharacter ('\\', '/');
    }

    bool naturalLess (const juce::String& a, const juce::String& b)
    {
        // Natural order compares digit runs as numbers, so "Pad 2" comes before "Pad 10".
        return a.compareNatural (b) < 0;
    }

    bool isFolder (const juce::String& folder, const char* name)
    {
        return folder.equalsIgnoreCase (name);
    }
} // namespace

// Decided from the identifier alone, not from file permissions: "Factory/Init" is read-only, while
// "user/Init" and a root preset "Init" are not.
bool isReadOnlyPreset (const juce::String& identifier)
{
    const auto id = normaliseId (identifier);
    return id.containsChar ('/') && ! id.startsWithIgnoreCase ("User/");
}

// Keeps the first and last path parts and drops those between: "Factory/Bass/Deep" gives "Factory"
// and "Deep". On false the output arguments are left untouched.
bool splitPresetId (const juce::String& identifier, juce::String& folder, juce::String& leaf)
{
    const auto id = normaliseId (identifier);
    const int first = id.indexOfChar ('/');
    if (first <= 0 || first == id.length() - 1)
        return false;
    const auto f = id.substring (0, first);
    const auto l = id.fromLastOccurrenceOf ("/", false, false);
    // A trailing slash after a subfolder, as in "Factory/Bass/", passes the check above and is
    // caught here by its empty leaf.
    if (f.isEmpty() || l.isEmpty())
        return false;
    folder = f;
    leaf = l;
    return true;
}

juce::String presetLeafName (const juce::String& identifier)
{
    juce::String folder, leaf;
    return splitPresetId (identifier, folder, leaf) ? leaf : identifier.trim();
}

std::vector<PresetEntry> scanPresetEntries (const juce::File& presetRoot)
{
    std::vector<PresetEntry> entries;
    if (! presetRoot.isDirectory())
        return entries;
    for (const auto& file : PresetLibrary::findPresetFiles (presetRoot))
    {
        auto id = file.getRelativePathFrom (presetRoot).replaceCharacter ('\\', '/');
        const int cut = id.lastIndexOf (".qor");
        if (cut >= 0)
            id = id.substring (0, cut);
        // The name is the full identifier at this stage; groupPresetEntries shortens it to the
        // leaf.
        entries.push_back ({ id, id, isReadOnlyPreset (id) });
    }
    std::sort (entries.begin(), entries.end(), [] (const PresetEntry& a, const PresetEntry& b) { return naturalLess (a.id, b.id); });
    return entries;
}

// The pointer refers into folders, so it holds only while this object lives and that vector is
// unchanged; null when no folder matches.
const PresetGroups::Group* PresetGroups::find (const juce::String& folder) const
{
    for (const auto& g : folders)
        if (g.folder.equalsIgnoreCase (folder))
            return &g;
    return nullptr;
}

// Groups by top folder, sorts within each group, then orders the folders. The result is never
// empty, because a fallback entry stands in when there are no presets.
PresetGroups groupPresetEntries (const std::vector<PresetEntry>& entries, const juce::String& livePresetPath)
{
    std::map<juce::String, std::vector<PresetEntry>> byFolder; // code-point order of folder names
    std::vector<PresetEntry> roots;
    for (const auto& e : entries)
    {
        juce::String folder, leaf;
        if (splitPresetId (e.id, folder, leaf))
            byFolder[folder].push_back ({ e.id, leaf, e.readOnly });
        else
            roots.push_back ({ e.id, e.id, e.readOnly });
    }

    for (auto& [folder, group] : byFolder)
    {
        const bool factory = isFolder (folder, "Factory");
        std::stable_sort (group.begin(), group.end(), [factory] (const PresetEntry& a, const PresetEntry& b) {
            if (factory)
            {
                const bool aDefault = a.id.equalsIgnoreCase (defaultPresetId);
                const bool bDefault = b.id.equalsIgnoreCase (defaultPresetId);
                // When both or neither are the default the names decide, which keeps this a valid
                // strict ordering for the sort.
                if (aDefault != bDefault)
                    return aDefault;
            }
            return naturalLess (a.name.toLowerCase(), b.name.toLowerCase()); });
    }
    std::stable_sort (roots.begin(), roots.end(), [] (const PresetEntry& a, const PresetEntry& b) { return naturalLess (a.id, b.id); });

    if (byFolder.empty() && roots.empty())
    {
        // With nothing scanned, the live preset, or the default if that path is blank, becomes the
        // single root entry.
        auto id = livePresetPath.trim();
        if (id.isEmpty())
            id = defaultPresetId;
        roots.push_back ({ id, presetLeafName (id), isReadOnlyPreset (id) });
    }

    // Folder order: natural by lower-cased name, "Factory" first, "User" last.
    std::vector<juce::String> order;
    for (const auto& [folder, group] : byFolder)
        order.push_back (folder);
    std::stable_sort (order.begin(), order.end(), [] (const juce::String& a, const juce::String& b) { return naturalLess (a.toLowerCase(), b.toLowerCase()); });
    // Rotating moves one element and keeps the rest in order: A, Factory, Z becomes Factory, A, Z.
    if (const auto f = std::find_if (order.begin(), order.end(), [] (const juce::String& s) { return isFolder (s, "Factory"); });
        f != order.end())
        std::rotate (order.begin(), f, f + 1);
    if (const auto u = std::find_if (order.begin(), order.end(), [] (const juce::String& s) { return s == "User"; });
        u != order.end())
        std::rotate (u, u + 1, order.end());

    PresetGroups groups;
    for (const auto& folder : order)
        groups.folders.push_back ({ folder, std::move (byFolder[folder]) });
    groups.rootEntries = std::move (roots);
    return groups;
}

// Root presets come last and are not filtered, so stepping also reaches those that
// buildBrowserRows leaves out.
juce::StringArray presetNavigationOrder (const PresetGroups& groups)
{
    juce::StringArray order;
    for (const auto& g : groups.folders)
        for (const auto& e : g.entries)
            order.add (e.id);
    for (const auto& e : groups.rootEntries)
        order.add (e.id);
    return order;
}

juce::String steppedPresetId (const juce::StringArray& order, const juce::String& current, int direction)
{
    const int count = order.size();
    if (count == 0)
        return {};
    const int found = order.indexOf (current.trim(), true);
    const int position = juce::jmax (0, found);
    // The second modulo handles negative remainders: from 0 with direction -1 and 5 presets, -1 %
    // 5 is -1, plus 5 gives 4. A current preset not in the list counts as position 0.
    const int next = ((position + direction) % count + count) % count;
    return order[next];
}

// Lists the presets to try in turn, nearest first, wrapping round and skipping the current one.
// With four presets and the current at 1, direction 1 gives 2, 3, 0 and direction -1 gives 0, 3,
// 2.
juce::StringArray presetStepCandidates (const juce::StringArray& order, const juce::String& current, int direction)
{
    juce::StringArray candidates;
    const int count = order.size();
    if (count == 0)
        return candidates;
    const int found = order.indexOf (current.trim(), true);
    const int step = direction < 0 ? -1 : 1;
    int position = ((juce::jmax (0, found) + direction) % count + count) % count;
    // An unknown current leaves found at -1, so no position is skipped and the whole list is
    // offered.
    for (int k = 0; k < count; ++k, position = ((position + step) % count + count) % count)
        if (position != found)
            candidates.add (order[position]);
    // This happens only when the list holds just the current preset, so found is 0 and a valid
    // index.
    if (candidates.isEmpty())
        candidates.add (order[found]); // the only preset: a step loads it again
    return candidates;
}

juce::String presetDisplayName (const std::vector<PresetEntry>& entries, const juce::String& identifier)
{
    const auto shown = presetLeafName (identifier);
    const auto key = shown.toLowerCase();
    int matches = 0;
    for (const auto& e : entries)
        if (presetLeafName (e.id).toLowerCase() == key)
            ++matches;
    // The preset's own entry counts as one match, so the folder is added only from two up. With
    // "Factory/Init" and "Init" both present, the latter is shown with "User" in front.
    if (matches <= 1)
        return shown;
    juce::String folder, leaf;
    return (splitPresetId (identifier, folder, leaf) ? folder : juce::String ("User")) + juce::String::fromUTF8 (" \xe2\x80\xa2 ") + shown;
}

juce::String presetDisplayButtonText (const juce::String& shownName, bool dirty)
{
    return " " + shownName + " " + (dirty ? " *" : "");
}

std::vector<BrowserRow> buildBrowserRows (const PresetGroups& groups, const juce::String& livePresetPath)
{
    const auto live = livePresetPath.trim();
    std::vector<BrowserRow> rows;
    const auto addPresets = [&] (const std::vector<PresetEntry>& entries) {
        for (const auto& e : entries)
            rows.push_back ({ BrowserRow::preset, e.id, e.name, e.id.equalsIgnoreCase (live), e.readOnly });
    };
    const auto addHeader = [&] (const juce::String& folder) {
        rows.push_back ({ BrowserRow::header, folder, folder.toUpperCase(), false, false });
    };

    for (const auto& g : groups.folders)
    {
        // User is held back so that its section comes last, together with the root presets.
        if (isFolder (g.folder, "User"))
            continue;
        addHeader (g.folder);
        addPresets (g.entries);
    }

    // Added even when there are no user presets, so the section is always present.
    addHeader ("User");
    for (const auto& g : groups.folders)
        if (isFolder (g.folder, "User"))
            addPresets (g.entries);

    // Root presets named like a factory preset are left out: the factory
    // section shows that name already.
    std::vector<PresetEntry> roots;
    const auto* factory = groups.find ("Factory");
    for (const auto& e : groups.rootEntries)
    {
        const bool shadowed = factory != nullptr
            && std::any_of (factory->entries.begin(), factory->entries.end(),
                            [&e] (const PresetEntry& f) { return f.name.equalsIgnoreCase (e.name); });
        if (! shadowed)
            roots.push_back (e);
    }
    addPresets (roots);

    rows.push_back ({ BrowserRow::separator, {}, {}, false, false });
    rows.push_back ({ BrowserRow::saveAction, {}, "Save Preset", false, false });
    rows.push_back ({ BrowserRow::deleteAction, {}, "Delete Current Preset", false, false });
    return rows;
}

// Returns indices into rows, not copies, so they are valid only for that same row list.
std::vector<int> visibleBrowserRows (const std::vector<BrowserRow>& rows, const SectionState& expanded)
{
    std::vector<int> visible;
    bool open = true;
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        if (row.kind == BrowserRow::header)
        {
            const auto it = expanded.find (row.id);
            // A section missing from the map counts as expanded.
            open = it == expanded.end() || it->second;
        }
        // Only preset rows can be hidden, so the separator and the save and delete actions stay
        // visible when the User section above them is collapsed.
        if (row.kind != BrowserRow::preset || open)
            visible.push_back (i);
    }
    return visible;
}

int browserHeightFor (int visibleRows)
{
    // The height stops growing once browserMaxVisibleRows is reached.
    return browserRowHeight * juce::jmin (visibleRows, browserMaxVisibleRows) + 8;
}
} // namespace heftwerk
