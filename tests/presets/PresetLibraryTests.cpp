/*
 * Checks how presets are named, stored, found, loaded and deleted, mostly against real files in a
 * throw-away home folder. The fixture points HOME at that folder before a processor is built,
 * because building one creates the preset tree, the factory files and the marker that the tests
 * then inspect or disturb. The processor's parameters serve as the probe for loading: a test sets
 * one to a known value, loads a file and reads the value back. HOME belongs to the whole process,
 * so fixture tests must not run side by side within one process. The tables of names and bytes
 * need no processor.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "presets/PresetLibrary.h"
#include "presets/XmlInput.h"
#include "processor/Parameters.h"

#include "presets/PresetBrowserModel.h"

#include <set>
#include <thread>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace heftwerk;

namespace
{
/** Each test gets its own application data folder. */
struct LibraryFixture : ::testing::Test
{
    // This only picks an unused name and creates nothing, which is why SetUp makes the directory.
    juce::TemporaryFile home { juce::String(), juce::TemporaryFile::useHiddenFile }; // in the temporary folder
    std::string previousHome;

    void SetUp() override
    {
        // The environment outlives the test. Without the saved value, later tests in the same
        // process would look for their files under a folder that is already deleted.
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {}).toStdString();
        home.getFile().createDirectory();
        ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        // A flag kept for the whole process would carry over from the test before, so it is
        // cleared before the first processor of this test exists.
        PresetLibrary::resetOncePerProcessFlagForTests();
    }
    void TearDown() override
    {
        ::setenv ("HOME", previousHome.c_str(), 1);
        // By default deleteRecursively removes links without following them, so the link loops
        // that one test builds do not lead it in circles.
        home.getFile().deleteRecursively();
    }

    // The path is written out here and not taken from the library, so the tree test can compare
    // the two and notice when the library's location moves.
    juce::File root() const { return home.getFile().getChildFile (".config/Qorvix/HEFT/Presets"); }
};

/** The embedded resources with one of them hidden. */
struct HidingProvider final : ResourceProvider
{
    juce::String hidden;
    const char* getNamed (const juce::String& name, int& size) const override
    {
        // A hidden name gets the answer of a resource that is not there, null and size 0; other
        // names go through to the real provider.
        if (name == hidden)
        {
            size = 0;
            return nullptr;
        }
        return embeddedResources().getNamed (name, size);
    }
    // The pairs run from file name to resource name, so the hidden entry is found by its value and
    // removed by its key. Both lookups have to hide it, or the provider would list a file that it
    // cannot deliver.
    juce::StringPairArray originalFileNames() const override
    {
        auto names = embeddedResources().originalFileNames();
        const auto keys = names.getAllKeys(); // a copy: entries are removed below
        for (auto& key : keys)
            if (names[key] == hidden)
                names.remove (juce::StringRef (key));
        return names;
    }
};

/** Root may write and delete anywhere, so the checks that rest on missing
    permissions run only for other users; the tests never change user. */
bool permissionsApply()
{
    // The effective user counts here, since the kernel checks file access against it and not
    // against the real user.
    return ::geteuid() != 0;
}

// An unknown file name gives an empty string, so a comparison with a written factory file fails as
// a normal check and not by a crash.
juce::String embeddedText (const char* fileName)
{
    int size = 0;
    auto* data = embeddedResources().getNamed (resourceNameFor (fileName), size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}
} // namespace

TEST (PresetNames, SanitiseTable)
{
    struct Case
    {
        const char* typed;
        const char* clean;
    };
    // A forbidden or control character becomes a space, runs of spaces shrink to one, and spaces
    // at the ends and dots at the end go: "x  <>  y" becomes six spaces between the letters, then
    // "x y". One ".qor" is dropped in any case of letters, so "snare.qor.qor" keeps the other. An
    // empty result means that the name is refused.
    const Case cases[] = {
        { "  My Preset.QOR  ", "My Preset" },
        { "a/b:c", "a b c" },
        { "name...", "name" },
        { "...", "" },
        { ".", "" },
        { "   ", "" },
        { "con", "" },
        { "Con.txt", "" },
        { "lpt9", "" },
        { "COM1", "" },
        { "COM0", "COM0" },
        { "COM10", "COM10" },
        { "CONSOLE", "CONSOLE" },
        { "a\tb\nc", "a b c" },
        { "x  <>  y", "x y" },
        { "Warm \"Vox\"?", "Warm Vox" },
        { "snare.qor.qor", "snare.qor" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetLibrary::sanitisePresetName (c.typed), c.clean) << "'" << c.typed << "'";

    // 70 characters keep the first 64, and lose a dot or space at the cut.
    const juce::String longName = juce::String::repeatedString ("a", 63) + ". tail-of-the-name";
    // The dot is the 64th character. The cut therefore has to come before the last trimming:
    // trimmed first, the name would end in that dot after the cut.
    EXPECT_EQ (PresetLibrary::sanitisePresetName (longName), juce::String::repeatedString ("a", 63));
    EXPECT_EQ (PresetLibrary::sanitisePresetName (juce::String::repeatedString ("b", 70)).length(), 64);
}

TEST (PresetNames, ResourceNameRule)
{
    // Dots and spaces become underscores, and a name that starts with a digit gets one in front,
    // as a C++ identifier cannot start with a digit.
    EXPECT_EQ (resourceNameFor ("Default.qor"), "Default_qor");
    EXPECT_EQ (resourceNameFor ("666.qor"), "_666_qor");
    EXPECT_EQ (resourceNameFor ("HEFT Rooms.qor"), "HEFT_Rooms_qor");
    // Every shipped file is found by its resource name and by its file name.
    const auto originals = embeddedResources().originalFileNames();
    for (const auto& entry : PresetLibrary::shippedPresets())
    {
        int size = 0;
        EXPECT_NE (embeddedResources().getNamed (resourceNameFor (entry.fileName), size), nullptr) << entry.fileName;
        EXPECT_GT (size, 0);
        EXPECT_EQ (originals[entry.fileName], resourceNameFor (entry.fileName));
    }
}

TEST_F (LibraryFixture, FolderTreeFactoryFilesAndMarker)
{
    QorHeftwerkAudioProcessor p;
    auto* lib = p.getPresetLibrary();
    ASSERT_NE (lib, nullptr);
    EXPECT_EQ (lib->getPresetRoot(), root());
    EXPECT_TRUE (lib->getUserFolder().isDirectory());

    for (const auto& entry : PresetLibrary::shippedPresets())
    {
        const auto file = root().getChildFile (entry.relativePath);
        ASSERT_TRUE (file.existsAsFile()) << entry.relativePath;
        // The file on disk has to match the embedded text in full, so a file cut short or left
        // from other contents does not pass.
        EXPECT_EQ (file.loadFileAsString(), embeddedText (entry.fileName.toRawUTF8()));
    }
    const auto marker = root().getChildFile (PresetLibrary::markerFileName).loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (marker, "\n", {});
    // The marker ends in a newline, which leaves an empty token behind. It is dropped so that the
    // count below is the number of paths.
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), 21);
    EXPECT_TRUE (marker.startsWith ("Factory/666.qor\nFactory/Add Juice To Loops.qor\nFactory/Add Life To MIDI Drums.qor\n"));
    EXPECT_TRUE (marker.endsWith ("Factory/What A Kick.qor\n"));

    // A second run with nothing changed writes the same text and touches no file.
    const auto stamp = root().getChildFile ("Factory/Crunchy.qor").getLastModificationTime();
    // The wait is longer than a second, so a file written again would show a different time even
    // where times are kept in whole seconds. Without it an unwanted rewrite could go unnoticed.
    juce::Thread::sleep (1100);
    QorHeftwerkAudioProcessor again;
    EXPECT_EQ (root().getChildFile (PresetLibrary::markerFileName).loadFileAsString(), marker);
    EXPECT_EQ (root().getChildFile ("Factory/Crunchy.qor").getLastModificationTime(), stamp);

    // The identifiers, sorted without regard to case.
    const auto ids = lib->listPresetIds();
    EXPECT_TRUE (ids.contains ("Factory/Tape Crunch"));
    // Digits sort before letters, so "666" is ahead of the names that start with "Add".
    EXPECT_EQ (ids[0], "Factory/666");
    EXPECT_EQ (p.hostState().getSlotPath (QorHeftwerkAudioProcessor::Slot::A), "Factory/Default");
}

TEST_F (LibraryFixture, SynchronisationRepairsAndCleansUp)
{
    {
        // Built only for what it leaves on disk. The scope ends it before the files are changed by
        // hand, and the next processor then meets the changed tree as a new start would.
        QorHeftwerkAudioProcessor first;
    }
    // The user edits a factory file, removes Default, and an older build left
    // a stale factory file and odd marker lines behind.
    const auto crunchy = root().getChildFile ("Factory/Crunchy.qor");
    crunchy.replaceWithText ("edited");
    root().getChildFile ("Factory/Default.qor").deleteFile();
    root().getChildFile ("Factory/Old Gone.qor").replaceWithText ("stale");
    root().getChildFile ("User/Keep.qor").replaceWithText ("mine");
    root().getChildFile ("Elsewhere.qor").replaceWithText ("loose");
    const auto marker = root().getChildFile (PresetLibrary::markerFileName);
    // Only the first added line names something to sweep, and its "\r" must not become part of the
    // file name. The others reach the user folder or the root, the last one although its text
    // starts with "Factory/".
    marker.replaceWithText (marker.loadFileAsString()
                            + "Factory/Old Gone.qor\r\nUser/Keep.qor\nElsewhere.qor\nFactory/../Elsewhere.qor\n");

    {
        QorHeftwerkAudioProcessor second;
    }
    EXPECT_EQ (crunchy.loadFileAsString(), embeddedText ("Crunchy.qor"));
    EXPECT_TRUE (root().getChildFile ("Factory/Default.qor").existsAsFile());
    EXPECT_FALSE (root().getChildFile ("Factory/Old Gone.qor").exists());
    EXPECT_TRUE (root().getChildFile ("User/Keep.qor").existsAsFile());
    EXPECT_TRUE (root().getChildFile ("Elsewhere.qor").existsAsFile());
    EXPECT_FALSE (marker.loadFileAsString().contains ("Old Gone"));

    // With one resource missing nothing stale is deleted and the marker stays.
    QorHeftwerkAudioProcessor p;
    // Planted after p was built: the synchronisation in its constructor would have swept the file
    // before the provider with the gap came into play.
    root().getChildFile ("Factory/Old Gone.qor").replaceWithText ("stale");
    marker.replaceWithText (marker.loadFileAsString() + "Factory/Old Gone.qor\n");
    const auto markerBefore = marker.loadFileAsString();
    HidingProvider hiding;
    hiding.hidden = "Pump_It_qor";
    // This second library shares the parameters and the folder of p and differs in its resources,
    // so the missing one is the only cause of the different result.
    PresetLibrary library (p.parameters, "HEFT", &hiding);
    const auto report = library.synchroniseShippedPresets (PresetLibrary::shippedPresets());
    EXPECT_EQ (report.missingResources, 1);
    EXPECT_TRUE (root().getChildFile ("Factory/Old Gone.qor").existsAsFile());
    // With the marker unchanged, the line for the stale file is still there for a later run that
    // has all its resources.
    EXPECT_EQ (marker.loadFileAsString(), markerBefore);
}

TEST_F (LibraryFixture, TheSweepDeletesOnlyFactoryFilesItShipped)
{
    {
        QorHeftwerkAudioProcessor first;
    }
    // Marker lines that reach files the library did not ship: each must stay.
    // Lines that name a stale factory file in another spelling still sweep it.
    const char* const kept[] = { "User/Mine.qor", "User/Sub/Deep.qor", "Loose.qor", "Factory/Sub/Nested.qor", "Factory/Notes.txt" };
    // The text of a line does not show what it reaches: "Factory/./../User/Mine.qor" starts with
    // the factory folder and ends in ".qor", yet leads to a user's preset. The list covers dot
    // parts, doubled and leading slashes, backslashes, a folder below Factory, another extension
    // and a link.
    const char* const hostile[] = {
        "./User/Mine.qor",
        ".//User/Mine.qor",
        "User/./Mine.qor",
        "Factory/../User/Mine.qor",
        "Factory/./../User/Mine.qor",
        "./User/Sub/Deep.qor",
        "/User/Mine.qor",
        "Loose.qor",
        "./Loose.qor",
        "Factory/Sub/Nested.qor",
        "Factory/Notes.txt",
        "Factory\\..\\User\\Mine.qor",
        "Factory/Linked.qor",
    };
    for (auto* path : kept)
    {
        root().getChildFile (path).getParentDirectory().createDirectory();
        // Each file holds its own path, so the check at the end notices a file that was
        // overwritten or swapped as well as one that was deleted.
        root().getChildFile (path).replaceWithText (juce::String ("mine: ") + path);
    }
    // A link in the factory folder to a user's preset: the link is not swept, nor what it reaches.
    ASSERT_EQ (::symlink (root().getChildFile ("User/Mine.qor").getFullPathName().toRawUTF8(),
                          root().getChildFile ("Factory/Linked.qor").getFullPathName().toRawUTF8()),
               0);
    root().getChildFile ("Factory/Stale One.qor").replaceWithText ("stale");
    root().getChildFile ("Factory/Stale Two.qor").replaceWithText ("stale");

    const auto marker = root().getChildFile (PresetLibrary::markerFileName);
    auto text = marker.loadFileAsString();
    for (auto* line : hostile)
        text << line << "\n";
    // These two lines are the counter-check. If the sweep did nothing at all, every file above
    // would stay and the test would prove little; here it has to see through "./" and "//" and
    // still delete.
    text << "./Factory/Stale One.qor\nFactory//Stale Two.qor\n";
    marker.replaceWithText (text);

    {
        QorHeftwerkAudioProcessor second;
    }
    for (auto* path : kept)
        EXPECT_EQ (root().getChildFile (path).loadFileAsString(), juce::String ("mine: ") + path) << path;
    EXPECT_TRUE (root().getChildFile ("Factory/Linked.qor").isSymbolicLink());
    EXPECT_FALSE (root().getChildFile ("Factory/Stale One.qor").exists());
    EXPECT_FALSE (root().getChildFile ("Factory/Stale Two.qor").exists());
    // The marker is written anew after the sweep and the foreign lines are gone, so a later start
    // does not meet them again.
    for (auto* line : hostile)
        EXPECT_FALSE (marker.loadFileAsString().contains (line)) << line;
}

TEST_F (LibraryFixture, LegacyDefaultMovesIntoTheUserFolder)
{
    {
        QorHeftwerkAudioProcessor first;
    }
    root().getChildFile ("Default.qor").replaceWithText ("legacy one");
    {
        QorHeftwerkAudioProcessor second;
    }
    EXPECT_FALSE (root().getChildFile ("Default.qor").exists());
    // The old file is moved with its contents as they are: "legacy one" is no valid preset and
    // still arrives unchanged.
    EXPECT_EQ (root().getChildFile ("User/User Default (Legacy).qor").loadFileAsString(), "legacy one");

    root().getChildFile ("Default.qor").replaceWithText ("legacy two");
    {
        QorHeftwerkAudioProcessor third;
    }
    // The plain name is taken by the first file, so the second gets a number in place of
    // overwriting it.
    EXPECT_EQ (root().getChildFile ("User/User Default (Legacy) 2.qor").loadFileAsString(), "legacy two");
}

TEST_F (LibraryFixture, ResolvingIdentifiers)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    struct Case
    {
        const char* id;
        // Null stands for a refusal, which the resolver reports as an empty File. The "./" before
        // a "~" keeps getChildFile from reading the text as a home path, and it drops out of the
        // full path that is compared.
        const char* expectedRelative;
    };
    // Only a whole part of ".." is refused: "User/.." fails, while "User/Wait.. what" is an
    // ordinary name. Backslashes are read as slashes before that test, so "User\\..\\..\\x" is
    // refused too.
    const Case cases[] = {
        { "Factory/Default", "Factory/Default.qor" }, { "/Factory//Default.qor", "Factory/Default.qor" }, { "Factory\\Default", "Factory/Default.qor" }, { "User/../x", nullptr }, { "C:/x", nullptr }, { "", nullptr }, { "Default", "Default.qor" }, { "Factory/Tape Crunch.QOR", "Factory/Tape Crunch.QOR.qor" }, { "..", nullptr }, { "../x", nullptr }, { "User/..", nullptr }, { "User\\..\\..\\x", nullptr }, { "User/Wait.. what", "User/Wait.. what.qor" }, { "User/.. .. Factory Crunchy", "User/.. .. Factory Crunchy.qor" }, { "~x", "./~x.qor" }, { "~", "./~.qor" }, { "~/x", "./~/x.qor" }, // inside, not the home folder
    };
    for (const auto& c : cases)
    {
        const auto file = lib.resolvePresetFile (c.id);
        if (c.expectedRelative == nullptr)
            EXPECT_EQ (file.getFullPathName(), juce::String()) << c.id;
        else
            EXPECT_EQ (file.getFullPathName(), root().getChildFile (c.expectedRelative).getFullPathName()) << c.id;
    }
    // A bare name prefers the user folder when that file exists.
    root().getChildFile ("User/Default.qor").replaceWithText ("<HeftwerkParamsV2/>");
    // The same identifier gave the file in the root in the table above, because the user folder
    // had no such file then. The table must therefore run before this file is written.
    EXPECT_EQ (lib.resolvePresetFile ("Default"), root().getChildFile ("User/Default.qor"));
    EXPECT_TRUE (lib.presetExists ("Factory/Tape Crunch"));
    EXPECT_FALSE (lib.presetExists ("Factory/Nope"));
    EXPECT_FALSE (lib.presetExists ("Factory"));
}

TEST_F (LibraryFixture, SaveLoadDelete)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    test::setPlain (p, "tubeMix", 33.0f);
    // Set on the live state so that the save has something to leave out. Without it the check for
    // "isStateA" in the file would pass for any code.
    p.parameters.state.setProperty ("isStateA", true, nullptr);

    auto result = lib.saveUserPreset ("  Mine.qor ");
    ASSERT_TRUE (result.wasOk()) << result.message;
    const auto file = root().getChildFile ("User/Mine.qor");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (file.loadFileAsString().contains ("isStateA"));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    test::setPlain (p, "tubeMix", 66.0f); // same name again replaces it
    ASSERT_TRUE (lib.saveUserPreset ("Mine").wasOk());
    // The value is moved away from both saved ones, 33 and 66, so reading 66 shows that the load
    // took effect and that the second save replaced the first.
    test::setPlain (p, "tubeMix", 0.0f);
    lib.loadPresetFile (file);
    EXPECT_FLOAT_EQ (p.rawParameter ("tubeMix")->load(), 66.0f);

    EXPECT_EQ (lib.saveUserPreset ("...").code, PresetError::invalidName);
    EXPECT_EQ (lib.saveUserPreset ("...").message, "Preset name sanitisation failed.");

    // A loaded file never brings isStateA along; a file of another kind, or
    // one that does not parse, changes nothing.
    p.parameters.state.removeProperty ("isStateA", nullptr);
    const auto withFlag = root().getChildFile ("User/Flag.qor");
    withFlag.replaceWithText ("<HeftwerkParamsV2 isStateA=\"1\"><PARAM id=\"fetMix\" value=\"12.5\"/></HeftwerkParamsV2>");
    lib.loadPresetFile (withFlag);
    EXPECT_FALSE (p.parameters.state.hasProperty ("isStateA"));
    EXPECT_FLOAT_EQ (p.rawParameter ("fetMix")->load(), 12.5f);
    // Another root element, a text cut off inside a tag, and an empty file. None may touch the
    // value 12.5 or replace the type of the state, which later loads and saves rely on.
    for (auto* text : { "<Other><PARAM id=\"fetMix\" value=\"90\"/></Other>", "<HeftwerkParamsV2><PARAM", "" })
    {
        withFlag.replaceWithText (text);
        lib.loadPresetFile (withFlag);
        EXPECT_FLOAT_EQ (p.rawParameter ("fetMix")->load(), 12.5f) << text;
        EXPECT_EQ (p.parameters.state.getType().toString(), "HeftwerkParamsV2");
    }
    // Garbage values clamp into range (not a number reads as 0); values that are
    // not finite keep the current value.
    test::setPlain (p, "tubeMix", 66.0f);
    withFlag.replaceWithText ("<HeftwerkParamsV2><PARAM id=\"fetMix\" value=\"9999\"/><PARAM id=\"depthGain\" value=\"abc\"/>"
                              "<PARAM id=\"tubeMix\" value=\"nan\"/></HeftwerkParamsV2>");
    lib.loadPresetFile (withFlag);
    EXPECT_FLOAT_EQ (p.rawParameter ("fetMix")->load(), 100.0f);
    EXPECT_FLOAT_EQ (p.rawParameter ("depthGain")->load(), 0.0f);
    EXPECT_FLOAT_EQ (p.rawParameter ("tubeMix")->load(), 66.0f);
    // Also when the document is shaped so that the framework reads another
    // element than the value check sees (found by the fuzzer): a finite PARAM
    // with a not-a-number one nested inside, and an element of another name
    // carrying the same id with "nan", left unclosed.
    withFlag.replaceWithText ("<HeftwerkParamsV2><PARAM id=\"tubeMix\" value=\"50\"><PARAM id=\"tubeMix\" value=\"nan\">"
                              "<PARAM id=\"bypassOn\" value=\"inf\"/></PARAM></PARAM><HxPARAM id=\"tubeMix\" value=\"nan\">"
                              "<PARAM id=\"bypassOn\" value=\"inf\"/></PARAM></PARAM><Hx");
    lib.loadPresetFile (withFlag);
    // Which of the nested elements wins is left to the framework, so no exact value is expected.
    // The rule is that no parameter ends up infinite or not a number, and the whole table is
    // walked because the text also aims at "bypassOn".
    for (const auto& row : heftwerk::parameterTable)
        EXPECT_TRUE (std::isfinite (p.rawParameter (row.id)->load())) << row.id;

    // Deleting: only user presets.
    lib.deleteUserPreset ("Factory/Tape Crunch");
    EXPECT_TRUE (root().getChildFile ("Factory/Tape Crunch.qor").existsAsFile());
    // The identifier starts with "User/" but climbs into the factory folder, so checking the
    // beginning of the text alone would delete a factory preset.
    lib.deleteUserPreset ("User/../Factory/Crunchy");
    EXPECT_TRUE (root().getChildFile ("Factory/Crunchy.qor").existsAsFile());
    lib.deleteUserPreset ("User/Mine");
    EXPECT_FALSE (file.exists());

    // A name with ".." inside it (not a path climbing up) saves a preset that
    // is listed, loads by its identifier and can be deleted.
    // So does a name whose cleaning leaves ".qor" at its end (the file is
    // then "….qor.qor").
    // So do names starting with "~" (not the home folder).
    for (auto* typed : { "Wait.. what", "../../Factory/Crunchy", "a..b", "snare.qor.qor", "Mine.qor\x0f", "\t~", "~x", "~/x" })
    {
        SCOPED_TRACE (typed);
        test::setPlain (p, "sslMix", 44.0f);
        ASSERT_TRUE (lib.saveUserPreset (typed).wasOk());
        // The file is named after the cleaned text, so the identifier has to be built from that
        // too. "../../Factory/Crunchy" turns into ".. .. Factory Crunchy", one plain name inside
        // the user folder.
        const auto id = "User/" + PresetLibrary::sanitisePresetName (typed);
        EXPECT_EQ (lib.userPresetFile (typed).getParentDirectory(), root().getChildFile ("User"));
        ASSERT_TRUE (lib.listPresetIds().contains (id));
        ASSERT_TRUE (lib.presetExists (id));
        // Set to zero between save and load, so that the 44 read afterwards can only come from the
        // file.
        test::setPlain (p, "sslMix", 0.0f);
        lib.loadPresetFile (lib.resolvePresetFile (id));
        EXPECT_FLOAT_EQ (p.rawParameter ("sslMix")->load(), 44.0f);
        lib.deleteUserPreset (id);
        EXPECT_FALSE (lib.listPresetIds().contains (id));
    }
    // One of the names above spells a path to this file. Neither saving nor deleting under that
    // name may have reached it.
    EXPECT_TRUE (root().getChildFile ("Factory/Crunchy.qor").existsAsFile());
}

TEST (XmlInput, Utf8Table)
{
    // Overlong forms are refused because they give one character a second spelling, which a search
    // of the bytes for the usual one would miss.
    const struct
    {
        const char* bytes;
        bool wellFormed;
    } cases[] = {
        { "", true },
        { "plain ASCII <PARAM/>", true },
        { "Caf\xc3\xa9 \xe2\x80\xa2 \xf0\x9f\x8e\xb8", true }, // 2, 3 and 4 bytes
        { "\xef\xbf\xbf\xf4\x8f\xbf\xbf", true },              // U+FFFF, U+10FFFF
        { "\x80", false },                                     // stray continuation byte
        { "abc\xc3", false },                                  // cut short at the end
        { "\xe2\x82", false },
        { "\xf0\x9f\x8e", false },
        { "\xc3(", false },    // continuation missing
        { "\xc0\xaf", false }, // overlong '/'
        { "\xe0\x80\xaf", false },
        { "\xf0\x80\x80\xaf", false },
        { "\xed\xa0\x80", false },         // a UTF-16 surrogate
        { "\xf4\x90\x80\x80", false },     // above U+10FFFF
        { "\xf8\x88\x80\x80\x80", false }, // five-byte form
        { "\xff", false },
    };
    // The length leaves out the closing zero, so a sequence cut short ends exactly at the limit
    // and the function has to check the count before it reads a following byte.
    for (const auto& c : cases)
        EXPECT_EQ (isWellFormedUtf8 (c.bytes, std::strlen (c.bytes)), c.wellFormed) << juce::String::toHexString (c.bytes, (int) std::strlen (c.bytes));
}

TEST_F (LibraryFixture, PresetFilesThatAreNotUtf8OrNotPlainXmlLoadNothing)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    test::setPlain (p, "fetMix", 12.5f);
    const auto file = root().getChildFile ("User/Broken.qor");
    // The text would set 77 while the live value is 12.5, so even a load that fails halfway shows.
    const std::string body = "<HeftwerkParamsV2><PARAM id=\"fetMix\" value=\"77\"/></HeftwerkParamsV2>";
    // The last: a processing instruction inside an element, on which the
    // framework's parser never returns.
    for (const auto& bytes : { "<!-- \xff -->" + body, body + "<!-- \xe2\x82", std::string ("\xef\xbb\xbf") + "\xc0\xaf" + body,
                               std::string ("<?xml version=\"1.0\"?><HeftwerkParamsV2>x<?xml a?>y<PARAM id=\"fetMix\" value=\"77\"/></HeftwerkParamsV2>"),
                               // an attribute named twice: the loaded value and the one saved later disagreed
                               std::string ("<HeftwerkParamsV2><PARAM id=\"fetMix\" value=\"oops\" value=\"77\"/></HeftwerkParamsV2>") })
    {
        // Written as raw bytes, because going through juce::String could change the malformed
        // sequences before they reach the disk.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_FALSE (lib.loadPresetFile (file));
        EXPECT_FLOAT_EQ (p.rawParameter ("fetMix")->load(), 12.5f);
    }
    // The same text without the broken bytes, with or without a byte-order
    // mark or a declaration, loads.
    for (const auto& bytes : { body, std::string ("\xef\xbb\xbf") + body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" + body })
    {
        // Reset in each round: otherwise the 77 of the round before would make a load that did
        // nothing look right.
        test::setPlain (p, "fetMix", 12.5f);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_TRUE (lib.loadPresetFile (file));
        EXPECT_FLOAT_EQ (p.rawParameter ("fetMix")->load(), 77.0f);
    }
}

TEST_F (LibraryFixture, SaveWithoutWriteAccessKeepsTheOldFile)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    ASSERT_TRUE (lib.saveUserPreset ("Kept").wasOk());
    const auto kept = root().getChildFile ("User/Kept.qor");
    const auto before = kept.loadFileAsString();
    test::setPlain (p, "fetMix", 90.0f);
    // Replacing a file needs write access to its folder, so the folder is locked along with the
    // file.
    lib.getUserFolder().setReadOnly (true, true); // the folder and the file in it

    if (permissionsApply())
    {
        EXPECT_EQ (lib.saveUserPreset ("Kept").code, PresetError::noWriteAccess);
        EXPECT_EQ (lib.saveUserPreset ("New One").code, PresetError::noWriteAccess);
    }
    // Access comes back before the checks, since the rest of this test writes into the folder and
    // TearDown has to delete it.
    lib.getUserFolder().setReadOnly (false, true);
    EXPECT_EQ (kept.loadFileAsString(), before);
    EXPECT_FALSE (root().getChildFile ("User/New One.qor").exists());
    // One file means that the refused saves left neither "New One.qor" nor a temporary file.
    EXPECT_EQ (lib.getUserFolder().findChildFiles (juce::File::findFiles, false).size(), 1);

    // Failures that root meets too: no temporary name fits next to a file
    // whose name is near the limit, and a folder cannot be made under a
    // file. The file stays as it was and nothing is left behind.
    const auto longName = lib.getUserFolder().getChildFile (juce::String::repeatedString ("x", 240) + ".qor");
    ASSERT_TRUE (longName.appendText ("mine")); // (written in place: no temporary name fits)
    EXPECT_EQ (lib.saveStateToFile (longName).code, PresetError::temporaryFileError);
    EXPECT_EQ (longName.loadFileAsString(), "mine");
    const auto plainFile = lib.getUserFolder().getChildFile ("Plain");
    ASSERT_TRUE (plainFile.replaceWithText ("plain"));
    // "Plain" is a file, so the folder that the target needs cannot be made. This has its own
    // code, apart from the failure of the temporary file.
    EXPECT_EQ (lib.saveStateToFile (plainFile.getChildFile ("Below.qor")).code, PresetError::presetFolderError);
    EXPECT_EQ (plainFile.loadFileAsString(), "plain");
    // The three are "Kept.qor", the long name and "Plain"; no temporary file is among them.
    EXPECT_EQ (lib.getUserFolder().findChildFiles (juce::File::findFiles, false).size(), 3);
    EXPECT_EQ (PresetResult::make (PresetError::noWriteAccess).message, "Write access denied for preset target.");
}

TEST_F (LibraryFixture, BoundedFuzzOfPresetFiles)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    const auto source = root().getChildFile ("Factory/Old Radio.qor").loadFileAsString();
    const auto target = root().getChildFile ("User/Fuzz.qor");
    // The fixed seed gives the same 300 texts in each run, so a failure can be repeated.
    juce::Random r (77);
    for (int k = 0; k < 300; ++k)
    {
        auto text = source;
        // The limit is drawn again in each round, so a text gets one to four edits and four are
        // rare: the second, third and fourth happen with chances of 3/4, 1/2 and 1/4, each given
        // the one before.
        for (int j = 0; j < 1 + r.nextInt (4); ++j)
        {
            const int pos = r.nextInt (text.length());
            // One character with a code from 32 to 121 goes in and zero to three come out, so an
            // edit inserts, replaces or shortens by up to two. Four edits cost at most eight
            // characters, which keeps the text from running empty and nextInt from getting a zero.
            text = text.substring (0, pos) + juce::String::charToString ((juce::juce_wchar) (32 + r.nextInt (90)))
                + text.substring (pos + r.nextInt (4));
        }
        target.replaceWithText (text);
        // The result is not checked, as an edited text may load or be refused. What must hold
        // either way is the type of the state and the range of every value.
        lib.loadPresetFile (target);
        ASSERT_EQ (p.parameters.state.getType().toString(), "HeftwerkParamsV2");
        for (auto& id : allParameterIds())
        {
            const auto v = p.rawParameter (id)->load();
            const auto& range = p.parameters.getParameter (id)->getNormalisableRange();
            ASSERT_TRUE (std::isfinite (v) && v >= range.start && v <= range.end) << id << " = " << v;
        }
    }
}

TEST (PresetNames, ReservedDeviceNamesTable)
{
    // COM1-COM9 and LPT1-LPT9 are refused like CON, PRN, AUX and NUL: in any
    // case, with or without an extension, with spaces before the dot.
    for (const auto* stem : { "COM", "LPT", "com", "Lpt", "cOm" })
        for (int digit = 1; digit <= 9; ++digit)
            for (const auto* tail : { "", ".txt", ".qor", ".a.b", " .txt", " " })
            {
                // The part before the first dot decides, after its trailing spaces are dropped:
                // "COM1 .txt" and "COM1.a.b" both come down to "COM1".
                const auto typed = juce::String (stem) + juce::String (digit) + tail;
                EXPECT_TRUE (PresetLibrary::isReservedDeviceName (typed)) << typed;
                EXPECT_EQ (PresetLibrary::sanitisePresetName (typed), "") << typed;
            }
    struct Case
    {
        juce::String typed;
        bool reserved;
    };
    // Windows counts a superscript digit after COM or LPT as a port number too. The free names
    // show the limits: zero, two digits, a letter next to the digit, or a space before it.
    const Case cases[] = {
        { "CON", true },
        { "prn.txt", true },
        { "Aux", true },
        { "nul .x", true },
        { juce::String::fromUTF8 ("COM\xc2\xb9"), true },
        { juce::String::fromUTF8 ("lpt\xc2\xb3.txt"), true },
        { "COM0", false },
        { "LPT0", false },
        { "COM10", false },
        { "LPT10.txt", false },
        { "COMA", false },
        { "COM", false },
        { "XCOM1", false },
        { "COM1x", false },
        { "CONSOLE", false },
        { "A COM1", false },
        { "com 1", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PresetLibrary::isReservedDeviceName (c.typed), c.reserved) << c.typed;
        // Checked in both directions: a reserved name cleans to nothing, and a name that only
        // looks like one must survive the cleaning.
        EXPECT_EQ (PresetLibrary::sanitisePresetName (c.typed).isEmpty(), c.reserved) << c.typed;
    }
}

TEST (PresetNames, EveryCleanedNameIsCleanAndIsTakenAsItStands)
{
    // Whatever the cleaning returns passes as clean, so a clean name is used
    // for the file as it stands; typed names that are not clean do not.
    const char* typedNames[] = { "snare.qor.qor", "x.qor.", "x.qor?", "~", " ~/x ", "a/b", "Trailing. . .",
                                 "a\tb", "Wait.. what", ".hidden", "x  y", "Vox \"Lead\"" };
    for (const auto* typed : typedNames)
    {
        const auto clean = PresetLibrary::sanitisePresetName (typed);
        ASSERT_TRUE (clean.isNotEmpty()) << typed;
        // This is weaker than saying that cleaning twice changes nothing. "snare.qor.qor" cleans
        // to "snare.qor", which passes here although another cleaning would shorten it again. Code
        // that already holds a clean name must therefore not clean it once more.
        EXPECT_TRUE (PresetLibrary::isCleanPresetName (clean)) << typed << " -> " << clean;
    }
    for (const auto* notClean : { "", " x", "x ", "x.", "a/b", "a\\b", "a:b", "a\tb", "x  y", "CON", "com3.txt", ".", ".." })
        EXPECT_FALSE (PresetLibrary::isCleanPresetName (notClean)) << notClean;
    // One character above the limit of 64 that the cleaning cuts to.
    EXPECT_FALSE (PresetLibrary::isCleanPresetName (juce::String::repeatedString ("a", 65)));
}

TEST_F (LibraryFixture, CleanNamesAreSavedUnderThatVeryName)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    struct Case
    {
        const char* clean;
        const char* fileName;
    };
    const Case cases[] = {
        { "snare.qor", "snare.qor.qor" }, // cleaning it again would make it "snare"
        { "x.QOR", "x.QOR.qor" },
        { "~", "~.qor" },
        { "~ x", "~ x.qor" },
        { "Wait.. what", "Wait.. what.qor" },
    };
    // (Not getChildFile: it takes a name starting with "~" for the home folder.)
    const auto inUserFolder = [&] (const char* fileName) {
        return juce::File (lib.getUserFolder().getFullPathName() + "/" + fileName);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clean);
        const auto expected = inUserFolder (c.fileName);
        // Full paths are compared, so a file of the right name in another folder, such as the home
        // folder for "~", does not pass.
        EXPECT_EQ (lib.userPresetFileForCleanName (c.clean).getFullPathName(), expected.getFullPathName());
        test::setPlain (p, "fetMix", 23.0f);
        ASSERT_TRUE (lib.saveUserPresetWithCleanName (c.clean).wasOk());
        EXPECT_TRUE (expected.existsAsFile());
        const auto id = juce::String ("User/") + c.clean;
        EXPECT_TRUE (lib.listPresetIds().contains (id));
        EXPECT_EQ (lib.resolvePresetFile (id).getFullPathName(), expected.getFullPathName());
    }
    // One file for each case: no two names fell together and no temporary file was left.
    EXPECT_EQ (lib.getUserFolder().getNumberOfChildFiles (juce::File::findFiles), (int) std::size (cases));
    for (const auto* notClean : { "a/b", " x", "CON", "" })
    {
        EXPECT_EQ (lib.userPresetFileForCleanName (notClean), juce::File()) << notClean;
        EXPECT_EQ (lib.saveUserPresetWithCleanName (notClean).code, PresetError::invalidName) << notClean;
    }
    // The same count as before the refused names, so refusing them created nothing.
    EXPECT_EQ (lib.getUserFolder().getNumberOfChildFiles (juce::File::findFiles), (int) std::size (cases));
}

TEST_F (LibraryFixture, SavesWriteATemporaryFileThatNeverListsAsAPreset)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    const auto target = lib.getUserFolder().getChildFile ("Mine.qor");

    const auto temp = PresetLibrary::temporaryFileFor (target);
    // The temporary file must sit beside its target, because a rename replaces a file in one step
    // only within the same file system.
    EXPECT_EQ (temp.getParentDirectory(), target.getParentDirectory());
    EXPECT_FALSE (temp.getFileName().endsWithIgnoreCase (".qor")) << temp.getFileName();
    EXPECT_FALSE (temp.getFileName().matchesWildcard ("*.qor", true));
    EXPECT_TRUE (PresetLibrary::isTemporaryFile (temp));
    EXPECT_FALSE (PresetLibrary::isTemporaryFile (target));
    // Asking twice for the same target gives two names, so two saves of one preset do not write
    // into the same temporary file.
    EXPECT_NE (PresetLibrary::temporaryFileFor (target), temp);

    // What a save really creates in the folder: the temporary file, then the
    // preset that replaced it.
    const int watcher = ::inotify_init1 (IN_NONBLOCK);
    ASSERT_GE (watcher, 0);
    // The watch has to stand before the first save, since inotify reports nothing that happened
    // earlier. IN_MOVED_TO is the event of a rename into the folder.
    ASSERT_GE (::inotify_add_watch (watcher, lib.getUserFolder().getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO), 0);
    ASSERT_TRUE (lib.saveUserPreset ("Mine").wasOk());
    ASSERT_TRUE (lib.saveUserPreset ("Mine").wasOk()); // over an existing file too
    juce::StringArray created, movedIn;
    // The buffer is read as inotify_event structures, so it needs their alignment. One read can
    // deliver several events.
    alignas (inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read (watcher, buffer, sizeof (buffer))) > 0;)
        for (char* at = buffer; at < buffer + n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (at);
            const juce::String name (event->len > 0 ? event->name : "");
            ((event->mask & IN_CREATE) != 0 ? created : movedIn).add (name);
            // Events vary in size: the header is followed by len bytes of name, padding included.
            // A step by the header alone would land inside the name.
            at += sizeof (inotify_event) + event->len;
        }
    ::close (watcher);
    // Two saves, two temporary files. A save that wrote straight into a new preset would put
    // "Mine.qor" in this list.
    ASSERT_EQ (created.size(), 2) << created.joinIntoString (", ");
    for (const auto& name : created)
    {
        EXPECT_TRUE (name.startsWith (".Mine.qor.") && name.endsWith (PresetLibrary::temporarySuffix)) << name;
        EXPECT_FALSE (name.matchesWildcard ("*.qor", true)) << name;
    }
    EXPECT_EQ (movedIn.joinIntoString (","), "Mine.qor,Mine.qor");

    // A save cut short leaves its temporary file: it does not list and does
    // not load as a preset.
    ASSERT_TRUE (target.copyFileTo (temp));
    // The copy holds a valid preset, so nothing but its name can keep it out of the list.
    ASSERT_TRUE (root().getChildFile ("Factory/Crunchy.qor").copyFileTo (PresetLibrary::temporaryFileFor (root().getChildFile ("Loose.qor"))));
    const auto ids = lib.listPresetIds();
    EXPECT_TRUE (ids.contains ("User/Mine"));
    for (const auto& id : ids)
        EXPECT_FALSE (id.contains (PresetLibrary::temporarySuffix)) << id;
    // The 21 factory presets and "User/Mine". The scan below reads the same folder and has to
    // arrive at the same number.
    EXPECT_EQ (ids.size(), 22);
    EXPECT_EQ ((int) scanPresetEntries (root()).size(), 22);
    EXPECT_TRUE (temp.existsAsFile());
}

TEST_F (LibraryFixture, ASaveOnlyEverCreatesAndDeletesItsOwnTemporaryFile)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    const auto folder = lib.getUserFolder();
    const auto target = folder.getChildFile ("Mine.qor");
    // The name fits the pattern of the library's own temporary files, so a tidy-up that went by
    // the pattern would hit it.
    const auto theirs = folder.getChildFile (".Mine.qor.theirs.tmp");
    ASSERT_TRUE (theirs.replaceWithText ("someone else's"));
    const auto dangling = folder.getChildFile (".Mine.qor.link");
    // A test with exists() follows the link and reports nothing there, although the name is taken.
    // Opening it for writing would create "nowhere" through the link, which is what the check on
    // that file looks for.
    ASSERT_EQ (::symlink (folder.getChildFile ("nowhere").getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    // Anything under the name, a link to nothing included, is left alone.
    using Create = PresetLibrary::CreateOutcome;
    EXPECT_EQ (PresetLibrary::createExclusively (theirs), Create::alreadyThere);
    EXPECT_EQ (PresetLibrary::createExclusively (dangling), Create::alreadyThere);
    EXPECT_FALSE (folder.getChildFile ("nowhere").exists());
    // A missing folder is told apart from a taken name: trying another name helps only with the
    // second.
    EXPECT_EQ (PresetLibrary::createExclusively (folder.getChildFile ("No Folder/x.tmp")), Create::failed);

    // Names that turn out to be taken are passed over for a fresh one.
    juce::Array<juce::File> picks { theirs, dangling, folder.getChildFile (".Mine.qor.fresh.tmp") };
    int picked = 0;
    // The picker is passed in to force the clashes. It hands out the two taken names first, so
    // three calls mean two refusals and one success.
    const auto created = PresetLibrary::createTemporaryFileFor (target, [&] (const juce::File&) { return picks[picked++]; });
    EXPECT_EQ (picked, 3);
    EXPECT_EQ (created, picks[2]);
    EXPECT_TRUE (created.existsAsFile());
    EXPECT_EQ (created.getSize(), 0);
    EXPECT_EQ (theirs.loadFileAsString(), "someone else's");
    EXPECT_TRUE (dangling.isSymbolicLink());
    // A picker that repeats one taken name would keep an unlimited search going for ever. The
    // search gives up and returns an empty File.
    EXPECT_EQ (PresetLibrary::createTemporaryFileFor (target, [&] (const juce::File&) { return theirs; }),
               juce::File());
    EXPECT_EQ (theirs.loadFileAsString(), "someone else's");

    // Saves, failed or not, leave everything else in the folder as it was.
    ASSERT_TRUE (lib.saveUserPreset ("Mine").wasOk());
    // A folder with something in it stands where the preset should go. The temporary file can
    // still be written, but a file cannot replace a folder, so the save fails at its last step.
    ASSERT_TRUE (folder.getChildFile ("Blocked.qor/inside").createDirectory());
    EXPECT_EQ (lib.saveUserPreset ("Blocked").code, PresetError::commitError);
    EXPECT_EQ (theirs.loadFileAsString(), "someone else's");
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_TRUE (created.existsAsFile());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 2); // theirs and the fresh one
}

TEST_F (LibraryFixture, InstancesSavingAtOnceNeverShareATemporaryName)
{
    // Names picked on several threads at once are all different.
    const auto target = root().getChildFile ("User/Mine.qor");
    constexpr int threads = 4, perThread = 2000;
    std::vector<std::vector<juce::String>> names (threads);
    {
        std::vector<std::thread> pickers;
        for (int t = 0; t < threads; ++t)
            pickers.emplace_back ([&, t] {
                // Each thread appends to its own list, and the outer vector has its full size
                // before they start. No element moves and no lock is needed.
                for (int k = 0; k < perThread; ++k)
                    names[(size_t) t].push_back (PresetLibrary::temporaryFileFor (target).getFileName()); });
        for (auto& picker : pickers)
            picker.join();
    }
    std::set<juce::String> distinct;
    for (const auto& list : names)
        distinct.insert (list.begin(), list.end());
    // A set keeps equal names once, so 4 * 2000 = 8000 entries remain only if no name came up
    // twice.
    EXPECT_EQ (distinct.size(), (size_t) (threads * perThread));

    // Three instances saving at once, into the same file and their own.
    std::vector<std::unique_ptr<QorHeftwerkAudioProcessor>> instances;
    // The instances are built one after another on this thread, so the setup of the folder is done
    // before the saves compete.
    for (int i = 0; i < 3; ++i)
        instances.push_back (std::make_unique<QorHeftwerkAudioProcessor>());
    std::atomic<int> failures { 0 };
    {
        std::vector<std::thread> savers;
        for (int i = 0; i < 3; ++i)
            savers.emplace_back ([&, i] {
                auto& lib = *instances[(size_t) i]->getPresetLibrary();
                // Three threads make 20 rounds of two saves, 120 in all, and 60 of them go to the
                // shared file. That makes overlapping replacements likely.
                for (int k = 0; k < 20; ++k)
                {
                    for (const auto& name : { juce::String ("Shared"), "Own " + juce::String (i) })
                        if (! lib.saveUserPreset (name).wasOk())
                            ++failures;
                } });
        for (auto& saver : savers)
            saver.join();
    }
    EXPECT_EQ (failures.load(), 0);
    const auto files = root().getChildFile ("User").findChildFiles (juce::File::findFiles, false);
    // "Shared" and one file for each of the three instances.
    EXPECT_EQ (files.size(), 4);
    for (const auto& file : files)
    {
        EXPECT_FALSE (PresetLibrary::isTemporaryFile (file)) << file.getFileName();
        // Parsing shows that the file is one complete save. Two writers mixed into one file would
        // leave broken XML.
        EXPECT_NE (parseXmlFile (file), nullptr) << file.getFileName();
    }
}

TEST_F (LibraryFixture, DeleteSaysWhatBecameOfTheFile)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    using Outcome = PresetLibrary::DeleteOutcome;
    ASSERT_TRUE (lib.saveUserPreset ("Mine").wasOk());
    ASSERT_TRUE (lib.saveUserPreset ("Locked").wasOk());
    const auto user = lib.getUserFolder();

    EXPECT_EQ (lib.deleteUserPreset ("Factory/Crunchy"), Outcome::notUserPreset);
    EXPECT_EQ (lib.deleteUserPreset ("User/../Factory/Crunchy"), Outcome::notUserPreset);
    EXPECT_TRUE (root().getChildFile ("Factory/Crunchy.qor").existsAsFile());
    EXPECT_EQ (lib.deleteUserPreset ("User/Never There"), Outcome::missing);

    // A folder where the preset was is not deleted, and says so.
    ASSERT_TRUE (user.getChildFile ("Folder.qor").createDirectory());
    ASSERT_TRUE (user.getChildFile ("Folder.qor/inside.txt").replaceWithText ("x"));
    // The path exists but is no file, so the answer is a failure and not "missing".
    EXPECT_EQ (lib.deleteUserPreset ("User/Folder"), Outcome::failed);
    EXPECT_TRUE (user.getChildFile ("Folder.qor/inside.txt").existsAsFile());

    // A folder without write access keeps the file, byte for byte.
    const auto locked = user.getChildFile ("Locked.qor");
    juce::MemoryBlock before;
    ASSERT_TRUE (locked.loadFileAsData (before));
    // Only the folder is locked, not the file: on POSIX systems deleting an entry needs write
    // access to its folder, whatever the file itself allows.
    ASSERT_TRUE (user.setReadOnly (true, false));
    // Root is left out because its delete would succeed, and the comparison below would then have
    // no file to read.
    if (permissionsApply())
    {
        EXPECT_EQ (lib.deleteUserPreset ("User/Locked"), Outcome::failed);
    }
    user.setReadOnly (false, false);
    juce::MemoryBlock after;
    ASSERT_TRUE (locked.loadFileAsData (after));
    EXPECT_EQ (after, before);

    EXPECT_EQ (lib.deleteUserPreset ("User/Mine"), Outcome::deleted);
    EXPECT_FALSE (user.getChildFile ("Mine.qor").exists());
    // The second delete of the same preset finds nothing, which is told apart from a delete that
    // failed.
    EXPECT_EQ (lib.deleteUserPreset ("User/Mine"), Outcome::missing);
}

TEST_F (LibraryFixture, LoadingAPresetNeverChangesTheBypass)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    auto* bypass = p.parameters.getParameter ("bypassOn");
    // Counts every notice of a change, so a load that moved the bypass and then put it back is
    // caught although the final value looks right.
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        std::atomic<int> changes { 0 };
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    } counter;

    // The file's bypass, as a parameter entry or as any other element with
    // its id (the parameter state reads a value from either).
    const juce::String files[] = {
        "<HeftwerkParamsV2><PARAM id=\"bypassOn\" value=\"1\"/><PARAM id=\"fetMix\" value=\"31\"/></HeftwerkParamsV2>",
        "<HeftwerkParamsV2><PARAM id=\"fetMix\" value=\"31\"/><Other id=\"bypassOn\" value=\"1\"/></HeftwerkParamsV2>",
        "<HeftwerkParamsV2><PARAM id=\"bypassOn\" value=\"0\"/><PARAM id=\"fetMix\" value=\"31\"/></HeftwerkParamsV2>",
    };
    const auto file = root().getChildFile ("User/Bypass.qor");
    // Both live values meet files that say on and off, so a file that happens to agree with the
    // live value cannot hide an override in the other pairing.
    for (const bool liveBypass : { false, true })
        for (const auto& text : files)
        {
            SCOPED_TRACE (text + (liveBypass ? " (live bypass on)" : " (live bypass off)"));
            ASSERT_TRUE (file.replaceWithText (text));
            test::setPlain (p, "bypassOn", liveBypass ? 1.0f : 0.0f);
            test::setPlain (p, "fetMix", 0.0f);
            // Added after the test's own settings, so those are not counted, and removed straight
            // after the load. The counter is destroyed before the processor, which must not keep a
            // pointer to it.
            bypass->addListener (&counter);
            counter.changes = 0;
            EXPECT_TRUE (lib.loadPresetFile (file));
            bypass->removeListener (&counter);
            EXPECT_EQ (counter.changes.load(), 0);
            EXPECT_EQ (p.rawParameter ("bypassOn")->load() > 0.5f, liveBypass);
            // The other entry of the same file has to arrive, which shows that the bypass stayed
            // because it was left out and not because the load did nothing.
            EXPECT_FLOAT_EQ (p.rawParameter ("fetMix")->load(), 31.0f);
        }
}

TEST_F (LibraryFixture, FolderScanEndsOnLinkLoopsAndListsLinkedFiles)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    ASSERT_TRUE (lib.saveUserPreset ("Mine").wasOk());
    const auto user = lib.getUserFolder();
    // The target is stored as written, so a relative one such as ".." is read from the folder that
    // holds the link and not from the working directory.
    const auto link = [] (const juce::File& at, const juce::String& target) {
        return ::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
    };
    // Loops: to the preset root, to the user folder itself, to the home folder
    // above everything, and between two folders outside the tree.
    ASSERT_TRUE (link (user.getChildFile ("Up"), ".."));
    ASSERT_TRUE (link (user.getChildFile ("Self"), "."));
    ASSERT_TRUE (link (user.getChildFile ("Home"), home.getFile().getFullPathName()));
    ASSERT_TRUE (link (root().getChildFile ("Factory/Back"), "../User"));
    const auto shared = home.getFile().getChildFile ("Shared presets");
    ASSERT_TRUE (shared.getChildFile ("Inner").createDirectory());
    ASSERT_TRUE (root().getChildFile ("Factory/Crunchy.qor").copyFileTo (shared.getChildFile ("Lent.qor")));
    ASSERT_TRUE (link (shared.getChildFile ("Inner/Again"), ".."));
    ASSERT_TRUE (link (shared.getChildFile ("Inner/Tree"), root().getFullPathName()));
    ASSERT_TRUE (link (user.getChildFile ("Shared"), shared.getFullPathName()));
    // Links to files list (the one whose target is gone does not).
    ASSERT_TRUE (link (user.getChildFile ("Alias.qor"), "../Factory/Old Radio.qor"));
    ASSERT_TRUE (link (user.getChildFile ("Dangling.qor"), "Nowhere.qor"));

    const auto ids = lib.listPresetIds();
    juce::StringArray user_ids;
    for (const auto& id : ids)
        if (! id.startsWith ("Factory/"))
            user_ids.add (id);
    // "Lent" can be reached by several ways, for instance through "Inner/Again", but is listed
    // once, under the shortest. The loops add no further spellings of "Mine".
    EXPECT_EQ (user_ids.joinIntoString (","), "User/Alias,User/Mine,User/Shared/Lent");
    // Factory identifiers were filtered out above, so this total is what shows that "Factory/Back"
    // does not list the user's presets a second time.
    EXPECT_EQ (ids.size(), 21 + 3);
    EXPECT_EQ ((int) scanPresetEntries (root()).size(), 21 + 3);

    // The linked presets load like any other.
    test::setPlain (p, "fetMix", 77.0f);
    EXPECT_TRUE (lib.loadPresetFile (lib.resolvePresetFile ("User/Alias")));
    // The preset behind the link holds another value than 77, so any change shows that the link
    // was followed and its target loaded.
    EXPECT_NE (p.rawParameter ("fetMix")->load(), 77.0f);
    EXPECT_TRUE (lib.presetExists ("User/Shared/Lent"));
}

TEST_F (LibraryFixture, SnapshotsThatNameNoParameterDoNotLoad)
{
    QorHeftwerkAudioProcessor p;
    auto& lib = *p.getPresetLibrary();
    const auto file = root().getChildFile ("User/Odd.qor");
    struct Case
    {
        const char* text;
        bool loads;
    };
    // An entry for the bypass alone does not count, since loading leaves the bypass as it is and
    // nothing would be applied. The unknown identifier fails for the same reason, while one known
    // parameter is enough.
    const Case cases[] = {
        { "<HeftwerkParamsV2", false }, // cut off after the root tag
        { "<HeftwerkParamsV2/>", false },
        { "<HeftwerkParamsV2><PARAM id=\"bypassOn\" value=\"1\"/></HeftwerkParamsV2>", false },
        { "<HeftwerkParamsV2><PARAM id=\"noSuchThing\" value=\"1\"/></HeftwerkParamsV2>", false },
        { "<HeftwerkParamsV2><PARAM id=\"fetMix\" value=\"21\"/></HeftwerkParamsV2>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ASSERT_TRUE (file.replaceWithText (c.text));
        test::setPlain (p, "fetMix", 5.0f);
        EXPECT_EQ (lib.loadPresetFile (file), c.loads);
        // Either the value from the file or the 5 set just before: a refused file must not have
        // reset the parameter to its default on the way.
        EXPECT_FLOAT_EQ (p.rawParameter ("fetMix")->load(), c.loads ? 21.0f : 5.0f);
        EXPECT_EQ (p.parameters.state.getType().toString(), "HeftwerkParamsV2");
    }
}
