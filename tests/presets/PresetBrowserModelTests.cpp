// The preset browser's model: identifier tests, grouping and folder order,
// stepping with wrap-around, the display name and the browser's rows.
#include <gtest/gtest.h>

#include "presets/PresetBrowserModel.h"

using namespace heftwerk;

namespace
{
// The whole identifier goes into the first two fields alike, so a short label seen in a result,
// such as "Default" for "Factory/Default", must have been cut out by the model.
std::vector<PresetEntry> entriesFor (std::initializer_list<const char*> ids)
{
    std::vector<PresetEntry> out;
    for (auto* id : ids)
        out.push_back ({ id, id, isReadOnlyPreset (id) });
    return out;
}

// Packs kind, label and current mark into one text for each row, so a single comparison covers
// order as well: a current row of kind 1 reads "1:Crunchy*".
juce::StringArray labels (const std::vector<BrowserRow>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (juce::String (r.kind) + ":" + r.label + (r.current ? "*" : ""));
    return out;
}
} // namespace

TEST (PresetIdentifiers, ReadOnlyAndSplitTable)
{
    struct Case
    {
        const char* id;
        bool readOnly;
        bool splits;
        const char* folder;
        const char* leaf;
    };
    // Outer spaces go and a backslash counts as a slash. An identifier of three parts gives its
    // first and last part. The two answers are independent: "/Leading" does not split, yet counts
    // as read-only.
    const Case cases[] = {
        { "Factory/Default", true, true, "Factory", "Default" },
        { "Factory/Tape Crunch", true, true, "Factory", "Tape Crunch" },
        { "User/Mine", false, true, "User", "Mine" },
        { "user/Mine", false, true, "user", "Mine" },
        { "  User\\Mine ", false, true, "User", "Mine" },
        { "Mine", false, false, "", "" },
        { "Artist/Sub/Deep", true, true, "Artist", "Deep" },
        { "/Leading", true, false, "", "" },
        { "Trailing/", true, false, "", "" },
        { "", false, false, "", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isReadOnlyPreset (c.id), c.readOnly) << c.id;
        juce::String folder, leaf;
        EXPECT_EQ (splitPresetId (c.id, folder, leaf), c.splits) << c.id;
        if (c.splits)
        {
            EXPECT_EQ (folder, c.folder) << c.id;
            EXPECT_EQ (leaf, c.leaf) << c.id;
        }
    }
}

TEST (PresetGrouping, FolderOrderGroupOrderAndNavigation)
{
    const auto entries = entriesFor ({ "User/zeta", "User/Alpha", "Factory/Tape Crunch", "Factory/alpha 10",
                                       "Factory/alpha 9", "Factory/Default", "bravo/One", "Artist/Two", "Loose" });
    const auto groups = groupPresetEntries (entries, "Factory/Default");
    juce::StringArray folders;
    for (const auto& g : groups.folders)
        folders.add (g.folder);
    // Factory leads although "Artist" and "bravo" sort before it by name. A byte-wise comparison
    // would put "User" before "bravo", because capitals have the lower codes.
    EXPECT_EQ (folders.joinIntoString (","), "Factory,Artist,bravo,User");

    // Default leads its folder, and numbers inside names compare by value: as plain text "alpha
    // 10" would come before "alpha 9". Entries without a folder close the list.
    EXPECT_EQ (presetNavigationOrder (groups).joinIntoString (","),
               "Factory/Default,Factory/alpha 9,Factory/alpha 10,Factory/Tape Crunch,Artist/Two,bravo/One,"
               "User/Alpha,User/zeta,Loose");

    // Nothing at all: one entry stands for the live preset.
    const auto empty = groupPresetEntries ({}, "User/Gone");
    ASSERT_EQ (empty.rootEntries.size(), 1u);
    EXPECT_EQ (empty.rootEntries[0].id, "User/Gone");
    EXPECT_EQ (empty.rootEntries[0].name, "Gone");
    EXPECT_EQ (groupPresetEntries ({}, " ").rootEntries[0].id, "Factory/Default");
}

TEST (PresetGrouping, SteppingWrapsAndUnknownCountsAsFirst)
{
    const juce::StringArray order { "A/1", "A/2", "B/3" };
    struct Case
    {
        const char* current;
        int direction;
        const char* expected;
    };
    // With three entries, an unknown identifier counts as index 0, so +1 gives index 1, "A/2", and
    // -1 wraps to index 2, "B/3".
    const Case cases[] = {
        { "A/1", 1, "A/2" },
        { "B/3", 1, "A/1" },
        { "A/1", -1, "B/3" },
        { "a/2", 1, "B/3" },
        { "Nowhere/Else", 1, "A/2" },
        { "Nowhere/Else", -1, "B/3" },
        { "", 1, "A/2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (steppedPresetId (order, c.current, c.direction), c.expected) << c.current << " " << c.direction;
    EXPECT_TRUE (steppedPresetId ({}, "A/1", 1).isEmpty());
}

TEST (PresetGrouping, StepCandidatesGoOnceRoundWithoutTheLivePreset)
{
    const juce::StringArray order { "A/1", "A/2", "B/3", "B/4" };
    struct Case
    {
        juce::StringArray order;
        const char* current;
        int direction;
        const char* expected;
    };
    // "A/2" is index 1 of four: +1 visits 2, 3, 0 and -1 visits 0, 3, 2. A live preset that is
    // found is left out, unless it is the only one.
    const Case cases[] = {
        { order, "A/2", 1, "B/3,B/4,A/1" },
        { order, "A/2", -1, "A/1,B/4,B/3" },
        { order, "B/4", 1, "A/1,A/2,B/3" },
        { order, "A/1", -1, "B/4,B/3,A/2" },
        { order, "b/3", 1, "B/4,A/1,A/2" },              // the live one is found without regard to case
        { order, "Nowhere/Else", 1, "A/2,B/3,B/4,A/1" }, // not in the order: counts as the first, and is tried
        { order, "Nowhere/Else", -1, "B/4,B/3,A/2,A/1" },
        { { "A/1" }, "A/1", 1, "A/1" }, // the only preset loads again
        { { "A/1" }, "A/1", -1, "A/1" },
        { { "A/1" }, "X/9", 1, "A/1" },
        { {}, "A/1", 1, "" },
    };
    for (const auto& c : cases)
    {
        const auto candidates = presetStepCandidates (c.order, c.current, c.direction);
        EXPECT_EQ (candidates.joinIntoString (","), c.expected) << c.current << " " << c.direction;
        // The first candidate is the plain step.
        if (! candidates.isEmpty())
        {
            EXPECT_EQ (candidates[0], steppedPresetId (c.order, c.current, c.direction));
        }
    }
}

TEST (PresetDisplay, DuplicateLeavesShowTheirFolder)
{
    // fromUTF8 is needed because the plain juce::String constructor expects ASCII.
    const auto bullet = juce::String::fromUTF8 (" \xe2\x80\xa2 ");
    const auto both = entriesFor ({ "Factory/Default", "User/Default", "User/Mine" });
    EXPECT_EQ (presetDisplayName (both, "Factory/Default"), "Factory" + bullet + "Default");
    EXPECT_EQ (presetDisplayName (both, "User/Default"), "User" + bullet + "Default");
    EXPECT_EQ (presetDisplayName (both, "User/Mine"), "Mine");
    // A bare identifier shares the leaf too and counts as the user's.
    const auto bare = entriesFor ({ "Factory/Default", "default" });
    // "default" and "Default" count as the same leaf, but the label keeps the spelling of the
    // identifier.
    EXPECT_EQ (presetDisplayName (bare, "default"), "User" + bullet + "default");
    EXPECT_EQ (presetDisplayName (entriesFor ({ "Factory/Default" }), "Factory/Default"), "Default");

    EXPECT_EQ (presetDisplayButtonText ("Default", false), " Default ");
    EXPECT_EQ (presetDisplayButtonText ("Default", true), " Default  *");
}

TEST (PresetBrowserRows, OrderSectionsAndVisibility)
{
    const auto entries = entriesFor ({ "Factory/Default", "Factory/Crunchy", "Artist/Bass", "Crunchy", "Loose" });
    // The current identifier comes in lower case and must still mark its row. The bare "Crunchy"
    // gets no row, as a Factory entry already has that leaf, while the bare "Loose" is listed
    // under USER.
    const auto rows = buildBrowserRows (groupPresetEntries (entries, "factory/crunchy"), "factory/crunchy");
    EXPECT_EQ (labels (rows).joinIntoString ("|"),
               "0:FACTORY|1:Default|1:Crunchy*|0:ARTIST|1:Bass|0:USER|1:Loose|2:|3:Save Preset|4:Delete Current Preset");
    EXPECT_TRUE (rows[1].readOnly);
    EXPECT_FALSE (rows[6].readOnly);

    // False folds a section, and a folder that is not in the map counts as open. The keys are
    // folder names, not the capitals of the headings.
    SectionState state { { "Factory", false } };
    std::vector<int> visible = visibleBrowserRows (rows, state);
    // The numbers are indices into rows. Heading 0 stays while its presets, 1 and 2, go.
    EXPECT_EQ (visible, (std::vector<int> { 0, 3, 4, 5, 6, 7, 8, 9 }));
    // This hides row 6, "Loose", although its identifier names no folder.
    state["User"] = false;
    visible = visibleBrowserRows (rows, state);
    EXPECT_EQ (visible, (std::vector<int> { 0, 3, 4, 5, 7, 8, 9 }));

    // A row adds 28 to a fixed 8: 3 * 28 + 8 = 92 and 18 * 28 + 8 = 512. From there the height
    // stays the same, however many rows follow.
    EXPECT_EQ (browserHeightFor (3), 92);
    EXPECT_EQ (browserHeightFor (17), 484);
    EXPECT_EQ (browserHeightFor (18), 512);
    EXPECT_EQ (browserHeightFor (40), 512);
}
