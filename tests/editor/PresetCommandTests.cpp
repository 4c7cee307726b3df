// The preset display, stepping, loading, the browser and the save and delete
// commands, against a preset folder of the test's own.
#include <gtest/gtest.h>

#include "editor/PresetCommands.h"
#include "presets/PresetLibrary.h"

#include "TestSupport.h"
#include "DisplaySupport.h"
#include "EditorTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace heftwerk;
using namespace QorDialog;
using heftwerk::test::mouseEvent;

namespace
{
// The bytes are UTF-8 for the bullet sign, U+2022. They go through fromUTF8 because a juce::String
// made from a plain char pointer expects ASCII.
const juce::String bullet = juce::String::fromUTF8 (" \xe2\x80\xa2 ");

/** A processor with its own preset folder holding four factory presets and
    "Artist/Bass", the top bar's preset buttons on a window-sized parent, the
    dialog stack and the commands. */
struct PresetFixture : ::testing::Test
{
    // TemporaryFile picks an unused name and creates nothing. SetUp makes a folder of it, and
    // TearDown has to remove that folder with all it holds.
    juce::TemporaryFile home { juce::String(), juce::TemporaryFile::useHiddenFile }; // in the temporary folder
    // HOME belongs to the whole process, so the old value is kept here and put back for the tests
    // that follow.
    std::string previousHome;
    std::unique_ptr<QorHeftwerkAudioProcessor> processor;
    juce::Component editor;
    // Declared ahead of the buttons, which take its source while they are constructed: members are
    // initialised in order of declaration.
    test::ManualClock clock;
    BarButton prev { "prev", juce::FontOptions (18.0f), clock.source() };
    BarButton display { "preset", juce::FontOptions (17.0f), clock.source() };
    BarButton next { "next", juce::FontOptions (18.0f), clock.source() };
    EphemeralOverlay flash;
    std::unique_ptr<DialogStack> dialogs;
    std::unique_ptr<PresetCommands> commands;
    // Each veil call is appended, so a test can check how often the veil was set as well as the
    // values and their order.
    std::vector<bool> veil;
    int modeRefreshes = 0;

    // The order matters: HOME has to point at the new folder before the processor is made, because
    // the factory presets are then looked for below it. The commands come last, since they are
    // built on the processor, the buttons and the dialog stack.
    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {}).toStdString();
        home.getFile().createDirectory();
        ::setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        // Every test has a new, empty home, so work done once per process has to be allowed again
        // for this folder.
        PresetLibrary::resetOncePerProcessFlagForTests();
        processor = std::make_unique<QorHeftwerkAudioProcessor>();

        // Cutting the factory folder down to four known files keeps the expected lists and steps
        // below independent of how many factory presets there are.
        for (const auto& f : factory().findChildFiles (juce::File::findFiles, false, "*.qor"))
            if (! juce::StringArray { "Default.qor", "Crunchy.qor", "Old Radio.qor", "Tape Crunch.qor" }.contains (f.getFileName()))
                f.deleteFile();
        root().getChildFile ("Artist").createDirectory();
        // Artist/Bass has the same contents as Crunchy; the two differ in folder and name alone.
        factory().getChildFile ("Crunchy.qor").copyFileTo (root().getChildFile ("Artist/Bass.qor"));

        editor.setSize (752, 608);
        for (auto* b : { &prev, &display, &next })
            editor.addAndMakeVisible (b);
        // The three buttons join without gaps from x = 172 to 602, 430 wide, with their lower edge
        // at 49. The browser test derives the place of its box from these numbers.
        prev.setBounds (172, 15, 34, 34);
        display.setBounds (206, 15, 362, 34);
        next.setBounds (568, 15, 34, 34);
        display.cornerRadius = 0.0f;
        display.presetReadOut = true;
        // Added without being shown: the overlay becomes visible when a load flashes it.
        editor.addChildComponent (flash);
        dialogs = std::make_unique<DialogStack> (editor);

        PresetEditorLink link (editor, *processor, *dialogs);
        link.prevPresetButton = &prev;
        link.presetDisplay = &display;
        link.nextPresetButton = &next;
        link.presetFlashOverlay = &flash;
        link.showBypassVeil = [this] (bool on) {
            veil.push_back (on);
        };
        link.refreshModeViews = [this] {
            ++modeRefreshes;
        };
        link.clock = clock.source();
        commands = std::make_unique<PresetCommands> (std::move (link));
        // Set after the commands exist, since the callback uses them. A dialog thus closes an open
        // browser before it appears.
        dialogs->onBeforeShow = [this] {
            commands->closePresetBrowser();
        };

        // The framework closes a call-out box 200 ms after it opens while
        // the process is in the background; with the editor in a focused
        // window the browser stays open however slowly the machine runs.
        if (test::hasDisplay())
        {
            test::tolerateMissingXAtoms();
            editor.addToDesktop (0);
            editor.setVisible (true);
            editor.toFront (true);
            // The browser tests start once the process is in the foreground. Without a display
            // this block is skipped and the editor stays off the desktop.
            test::pumpMessagesUntil ([] { return juce::Process::isForegroundProcess(); });
        }
    }

    void TearDown() override
    {
        // Taken down against the order of construction: the commands were built on the dialogs and
        // the processor, so they go first.
        commands.reset();
        dialogs.reset();
        test::pumpMessages (30); // let dismissed call-out boxes go
        if (editor.isOnDesktop())
            editor.removeFromDesktop();
        // The processor goes while HOME still names the test's folder, so nothing it may do on its
        // way out can reach the real one.
        processor.reset();
        ::setenv ("HOME", previousHome.c_str(), 1);
        home.getFile().deleteRecursively();
    }

    // Preset ids in these tests are paths below this folder without the extension: "Artist/Bass"
    // is Artist/Bass.qor, and "Loose" is a file directly inside it.
    juce::File root() const { return home.getFile().getChildFile (".config/Qorvix/HEFT/Presets"); }
    juce::File factory() const { return root().getChildFile ("Factory"); }
    juce::File user() const { return root().getChildFile ("User"); }
    PresetLibrary& library() { return *processor->getPresetLibrary(); }
    HostState& state() { return processor->hostState(); }
    juce::String live() { return commands->livePresetPath(); }
    // The mask belongs to one slot, and any bit set in that of the live slot counts as an unsaved
    // change.
    bool dirty() { return state().getDirtyMask (state().liveSlot()) != 0; }
    // The value is in the parameter's own units, not 0 to 1: after set ("fetMix", 61) this gives
    // 61.
    float raw (const char* id) { return processor->rawParameter (id)->load(); }
    void set (const char* id, float v) { test::setPlain (*processor, id, v); }

    // Writes the current sound straight through the library, without a dialog, and leaves the live
    // preset as it is. The refresh is needed because the commands work from their own list of
    // entries.
    void saveUser (const juce::String& name)
    {
        ASSERT_TRUE (library().saveUserPreset (name).wasOk());
        commands->refreshPresetEntries();
    }

    // Null means either that no dialog is open or that the topmost one holds other content, so a
    // null result alone does not show that the stack is empty.
    ConfirmContent* confirmShown() const
    {
        auto* top = dialogs->getTopmost();
        return top != nullptr ? dynamic_cast<ConfirmContent*> (top->getContent()) : nullptr;
    }
    PresetNameContent* nameShown() const
    {
        auto* top = dialogs->getTopmost();
        return top != nullptr ? dynamic_cast<PresetNameContent*> (top->getContent()) : nullptr;
    }

    /** Runs "Save Preset" with a typed name and the SAVE button. */
    void saveThroughDialog (const juce::String& typed)
    {
        commands->savePresetCommand();
        auto* entry = nameShown();
        ASSERT_NE (entry, nullptr);
        entry->field.setText (typed, false);
        // The click closes the name dialog, so `entry` must not be used after it. A question or
        // message may be on top instead, which callers look up with confirmShown().
        entry->confirmButton.onClick();
    }

    // The command is a toggle, so the browser has to be closed and the reopen guard over; that is
    // why tests advance the clock before opening it again. The returned content is good only until
    // the browser closes.
    PresetCalloutContent& openBrowser()
    {
        commands->togglePresetBrowser();
        EXPECT_TRUE (commands->isBrowserOpen());
        return *commands->getBrowserContent();
    }

    // Section headers and the empty separator row are in the result as well, the latter showing up
    // as "||" once joined. "*" marks the current preset.
    static juce::StringArray visibleLabels (PresetCalloutContent& c)
    {
        juce::StringArray out;
        for (int i = 0; i < (int) c.getVisibleRows().size(); ++i)
            out.add (c.visibleRow (i).label + (c.visibleRow (i).current ? "*" : ""));
        return out;
    }

    // Searches the rows now shown, so a preset in a collapsed section gives -1. With equal labels
    // the first one wins.
    static int visibleIndexOf (PresetCalloutContent& c, const juce::String& label)
    {
        for (int i = 0; i < (int) c.getVisibleRows().size(); ++i)
            if (c.visibleRow (i).label == label)
                return i;
        return -1;
    }

    void clickRow (PresetCalloutContent& c, const juce::String& label)
    {
        const int i = visibleIndexOf (c, label);
        ASSERT_GE (i, 0) << label;
        // The row number decides what is clicked; the mouse event is a mere filler. Preset and
        // command rows close the browser, after which `c` must not be used, while header rows
        // leave it open.
        c.listBoxItemClicked (i, mouseEvent (c, {}, {}, {}));
    }
};
} // namespace

//==============================================================================
TEST_F (PresetFixture, DisplayNamesDuplicatesAndDirtyMark)
{
    commands->refreshPresetDisplay();
    // The name stands between two spaces, and the folder is left out as long as no other preset
    // has the same name.
    EXPECT_EQ (display.getButtonText(), " Default ");
    EXPECT_EQ (display.getPresetName().value_or ("(none)"), "Default");
    EXPECT_EQ (display.getTooltip(), "Factory/Default");

    saveUser ("Default");
    commands->refreshPresetDisplay();
    // The second "Default" makes the bare name ambiguous, so the folder is added although the
    // factory preset is still the live one.
    EXPECT_EQ (display.getButtonText(), " Factory" + bullet + "Default ");
    ASSERT_TRUE (commands->loadPreset ("User/Default"));
    // No refresh is called here: loading brings the display up to date itself, whereas the
    // parameter change below needs the explicit call.
    EXPECT_EQ (display.getButtonText(), " User" + bullet + "Default ");

    set ("fetMix", 42.0f);
    ASSERT_TRUE (dirty());
    commands->refreshPresetDisplay();
    // The mark comes after the closing space of the name, hence two spaces before the star.
    EXPECT_EQ (display.getButtonText(), " User" + bullet + "Default  *");
    EXPECT_TRUE (display.isPresetDirty());

    ASSERT_TRUE (commands->loadPreset ("Factory/Crunchy"));
    EXPECT_FALSE (dirty());
    EXPECT_EQ (display.getButtonText(), " Crunchy ");
    EXPECT_FALSE (display.isPresetDirty());

    // A live preset without a file shows the default preset.
    state().presetApplied ("Nowhere/Thing");
    commands->refreshPresetDisplay();
    // presetApplied sets the live id without loading anything, so an id with no file behind it can
    // be put in place like this.
    EXPECT_EQ (display.getTooltip(), "Factory/Default");
}

TEST_F (PresetFixture, StepsWrapAroundAndAnUnknownLivePresetCountsAsFirst)
{
    saveUser ("Zed");
    struct Case
    {
        const char* live;
        int direction;
        const char* expected;
    };
    // The order is Factory with Default in front, then Artist, then User: six entries, 0 to 5. An
    // unknown live preset counts as entry 0, so a step of 1 gives entry 1, Crunchy, and a step of
    // -1 wraps to entry 5, Zed.
    const Case cases[] = {
        { "Factory/Default", 1, "Factory/Crunchy" },
        { "Factory/Crunchy", 1, "Factory/Old Radio" },
        { "Factory/Tape Crunch", 1, "Artist/Bass" },
        { "Artist/Bass", 1, "User/Zed" },
        { "User/Zed", 1, "Factory/Default" },
        { "Factory/Default", -1, "User/Zed" },
        { "Nowhere/Thing", 1, "Factory/Crunchy" },
        { "Nowhere/Thing", -1, "User/Zed" },
    };
    for (const auto& c : cases)
    {
        // Sets the starting point directly, so no case depends on where the one before it ended.
        state().presetApplied (c.live);
        commands->stepPreset (c.direction);
        EXPECT_EQ (live(), c.expected) << c.live << " " << c.direction;
        EXPECT_FALSE (dirty());
    }
}

TEST_F (PresetFixture, LoadingKeepsBypassFlashesAndFallsBackForUnknownPresets)
{
    set ("bypassOn", 1.0f);
    ASSERT_TRUE (commands->loadPreset ("Factory/Crunchy")); // the file says bypass off
    EXPECT_GT (raw ("bypassOn"), 0.5f);
    // The veil is told the state that was kept, once per load, and not the one in the file.
    EXPECT_EQ (veil, std::vector<bool> { true });
    saveUser ("Bypassed"); // written with bypass on

    set ("bypassOn", 0.0f);
    // The reverse case: the file holds bypass on while it is off now, and off has to stay.
    ASSERT_TRUE (commands->loadPreset ("User/Bypassed"));
    EXPECT_LT (raw ("bypassOn"), 0.5f);
    EXPECT_EQ (veil, (std::vector<bool> { true, false }));
    EXPECT_EQ (modeRefreshes, 2);

    EXPECT_TRUE (flash.isVisible());
    // Flash and display share a parent, so equal bounds mean that the flash covers the display and
    // neither of its neighbours.
    EXPECT_EQ (flash.getBounds(), display.getBounds());
    EXPECT_EQ (flash.getMode(), (int) EphemeralOverlay::flashMode);
    EXPECT_FLOAT_EQ (flash.getPeakAlpha(), 0.4f);
    // There were two loads, yet one flash is pending: the later load restarts the overlay with its
    // own count.
    EXPECT_EQ (flash.getFlashCount(), 1);

    // An identifier that never was a preset loads the factory default.
    set ("fetMix", 55.0f);
    EXPECT_TRUE (commands->loadPreset ("Nowhere/Thing"));
    EXPECT_EQ (live(), "Factory/Default");
    // The 55 set above has gone, so the default was really loaded and not merely named as live.
    EXPECT_FLOAT_EQ (raw ("fetMix"), 0.0f);
    EXPECT_TRUE (commands->loadPreset (" "));
    EXPECT_EQ (live(), "Factory/Default");
}

TEST_F (PresetFixture, BrowserRowsSizeAndPlace)
{
    saveUser ("Zed");
    // Both copies lie directly in the preset folder. The one called Crunchy shares its name with a
    // factory preset and gets no row of its own below, while Loose does.
    factory().getChildFile ("Crunchy.qor").copyFileTo (root().getChildFile ("Crunchy.qor"));
    factory().getChildFile ("Crunchy.qor").copyFileTo (root().getChildFile ("Loose.qor"));
    commands->refreshPresetEntries();
    ASSERT_TRUE (commands->loadPreset ("Factory/Crunchy"));

    auto& content = openBrowser();
    EXPECT_EQ (visibleLabels (content).joinIntoString ("|"),
               "FACTORY|Default|Crunchy*|Old Radio|Tape Crunch|ARTIST|Bass|USER|Zed|Loose||Save Preset|Delete Current Preset");
    // Row 0 is the FACTORY header and row 1 Default, so the live Crunchy is row 2: headers count
    // as rows.
    EXPECT_EQ (content.getList().getSelectedRow(), 2);
    EXPECT_TRUE (content.getCanDelete() == false);

    auto* box = commands->getCalloutBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), &editor);
    // The box is as wide as the three buttons together (34 + 362 + 34 = 430) and starts 6 below
    // their lower edge at 49. Its height is 13 rows of 28 plus 8, which makes 372.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (172, 55, 430, 28 * 13 + 8));
    test::pumpMessages (60); // the box's own repositioning and the fade-in
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (172, 55, 430, 28 * 13 + 8));
    EXPECT_EQ (content.getBounds().getWidth(), 430);
    for (auto* b : { &prev, &display, &next })
    {
        // The buttons are held in their hover look for as long as the browser is open, wherever
        // the mouse is; closing releases them.
        EXPECT_TRUE (b->hoverLocked);
        EXPECT_FLOAT_EQ (b->getHoverTarget(), 1.0f);
    }

    // USER stays even without user presets.
    commands->closePresetBrowser();
    EXPECT_FALSE (commands->isBrowserOpen());
    for (auto* b : { &prev, &display, &next })
    {
        EXPECT_FALSE (b->hoverLocked);
        EXPECT_FLOAT_EQ (b->getHoverTarget(), 0.0f);
    }
    user().getChildFile ("Zed.qor").deleteFile();
    commands->refreshPresetEntries();
    // Moves past the reopen guard that closing may have started, since openBrowser would otherwise
    // be refused.
    clock.advance (1000);
    auto& again = openBrowser();
    EXPECT_EQ (visibleLabels (again).joinIntoString ("|"),
               "FACTORY|Default|Crunchy*|Old Radio|Tape Crunch|ARTIST|Bass|USER|Loose||Save Preset|Delete Current Preset");
}

TEST_F (PresetFixture, DeleteRowIsDarkForFactoryPresetsAndOnlyCloses)
{
    // Paints the last visible row, "Delete Current Preset", into a transparent image and counts
    // its opaque bright pixels. White lettering gives some, and the dark lettering of a disabled
    // row gives none.
    const auto whitePixels = [] (PresetCalloutContent& c) {
        juce::Image img (juce::Image::ARGB, 420, 28, true);
        juce::Graphics g (img);
        c.paintRow (c.visibleRow ((int) c.getVisibleRows().size() - 1), g, 420, 28, false, false);
        int n = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (const auto p = img.getPixelAt (x, y); p.getAlpha() > 200 && p.getBrightness() > 0.8f)
                    ++n;
        return n;
    };

    auto& factoryLive = openBrowser();
    EXPECT_FALSE (factoryLive.getCanDelete());
    EXPECT_EQ (whitePixels (factoryLive), 0);
    // The disabled row still takes the click, but all that follows is that the browser closes: no
    // question and no message.
    clickRow (factoryLive, "Delete Current Preset");
    EXPECT_FALSE (commands->isBrowserOpen());
    EXPECT_EQ (dialogs->getOpenDialogCount(), 0);

    // Called directly, the command does answer for a factory preset, with a message that has just
    // the OK button.
    commands->deletePresetCommand();
    ASSERT_NE (confirmShown(), nullptr);
    EXPECT_EQ (confirmShown()->titleLabel.getText(), "Delete Preset");
    EXPECT_EQ (confirmShown()->messageLabel.getText(), "Factory presets cannot be deleted.");
    EXPECT_FALSE (confirmShown()->cancelButton.isVisible());
    confirmShown()->okButton.onClick();

    saveUser ("Mine");
    ASSERT_TRUE (commands->loadPreset ("User/Mine"));
    clock.advance (1000);
    auto& userLive = openBrowser();
    EXPECT_TRUE (userLive.getCanDelete());
    EXPECT_GT (whitePixels (userLive), 20);
}

TEST_F (PresetFixture, SectionsCollapseScrollTheirHeaderUpAndStaySoOnReopening)
{
    for (int i = 0; i < 20; ++i)
        saveUser ("Take " + juce::String (i));
    auto& content = openBrowser();
    // FACTORY with 4 presets, ARTIST with 1, USER with 20, then the separator and two commands: 5
    // + 2 + 21 + 3 = 31 rows.
    ASSERT_EQ (content.getVisibleRows().size(), 31u);
    // 18 * 28 + 8 = 512. The full list is 31 * 28 = 868 high, more than the 504 that its rows have
    // here.
    EXPECT_EQ (content.getHeight(), 512); // 18 rows shown, the rest scrolls
    EXPECT_EQ (commands->getCalloutBox()->getHeight(), 512);
    EXPECT_GT (content.getList().getViewport()->getViewedComponent()->getHeight(), 504);

    clickRow (content, "ARTIST");
    EXPECT_EQ (visibleIndexOf (content, "Bass"), -1);
    EXPECT_EQ (content.getVisibleRows().size(), 30u);
    // ARTIST is row 5, after the FACTORY header and its four presets, so its top at 5 * 28 = 140
    // becomes the scroll position.
    EXPECT_EQ (content.getList().getViewport()->getViewPositionY(), 5 * 28);
    EXPECT_EQ (content.getList().getSelectedRow(), -1);

    clickRow (content, "USER");
    // Hiding the 20 takes leaves 30 - 20 = 10 rows. They fit without scrolling, so content and box
    // shrink together to 288.
    EXPECT_EQ (content.getVisibleRows().size(), 10u);
    EXPECT_EQ (content.getHeight(), 28 * 10 + 8);
    EXPECT_EQ (commands->getCalloutBox()->getHeight(), 28 * 10 + 8);

    commands->togglePresetBrowser();
    clock.advance (500);
    auto& reopened = openBrowser();
    EXPECT_EQ (visibleLabels (reopened).joinIntoString ("|"),
               "FACTORY|Default*|Crunchy|Old Radio|Tape Crunch|ARTIST|USER||Save Preset|Delete Current Preset");
    // The state is kept in the commands and so outlives the browser's content. Its key is the
    // folder's name, not the label in capitals.
    EXPECT_FALSE (commands->getSectionExpanded()["Artist"]);

    clickRow (reopened, "FACTORY");
    EXPECT_EQ (visibleLabels (reopened).joinIntoString ("|"), "FACTORY|ARTIST|USER||Save Preset|Delete Current Preset");
    EXPECT_EQ (reopened.getHeight(), 28 * 6 + 8);
}

TEST_F (PresetFixture, ReopenGuardAfterClosingFromTheDisplay)
{
    commands->togglePresetBrowser();
    ASSERT_TRUE (commands->isBrowserOpen());
    clock.advance (40);
    commands->togglePresetBrowser();
    EXPECT_FALSE (commands->isBrowserOpen());
    // The guard runs for 220 ms from the moment of closing; the 40 ms for which the browser was
    // open do not matter.
    EXPECT_EQ (commands->getCalloutReopenTime(), clock.now + 220);
    clock.advance (219);
    commands->togglePresetBrowser();
    // At 219 ms the toggle is refused. The refusal does not start the guard afresh, or the toggle
    // 1 ms later would fail too.
    EXPECT_FALSE (commands->isBrowserOpen());
    clock.advance (1);
    commands->togglePresetBrowser();
    EXPECT_TRUE (commands->isBrowserOpen());

    // A click outside closes the box (it hides itself); the up half of that
    // click on the display must not open it again.
    commands->getCalloutBox()->setVisible (false);
    // A hidden box counts as closed even though no command closed it, and the guard counts from
    // that moment: refused after 100 ms, allowed after 100 + 120 = 220.
    EXPECT_FALSE (commands->isBrowserOpen());
    clock.advance (100);
    commands->togglePresetBrowser();
    EXPECT_FALSE (commands->isBrowserOpen());
    clock.advance (120);
    commands->togglePresetBrowser();
    EXPECT_TRUE (commands->isBrowserOpen());

    // Picking a preset closes the browser without a guard.
    clickRow (*commands->getBrowserContent(), "Old Radio");
    EXPECT_EQ (live(), "Factory/Old Radio");
    EXPECT_FALSE (commands->isBrowserOpen());
    // The clock has not moved since the pick, so a guard would make this toggle fail.
    commands->togglePresetBrowser();
    EXPECT_TRUE (commands->isBrowserOpen());
}

TEST_F (PresetFixture, SaveSuggestsANameAsksBeforeOverwritingAndCancelKeepsTheFile)
{
    commands->savePresetCommand();
    ASSERT_NE (nameShown(), nullptr);
    EXPECT_EQ (nameShown()->titleLabel.getText(), "Save Preset");
    EXPECT_EQ (nameShown()->promptLabel.getText(), "Enter a name for the new preset");
    // A live factory preset does not lend its name to the suggestion; once "Kept" is live as a
    // user preset, its name is offered further down.
    EXPECT_EQ (nameShown()->field.getText(), "My Preset");
    nameShown()->cancelButton.onClick();
    EXPECT_EQ (dialogs->getOpenDialogCount(), 0);
    EXPECT_EQ (user().getNumberOfChildFiles (juce::File::findFiles), 0);

    // The outer spaces and the typed extension both go, so the file is Kept.qor and not
    // "Kept.qor.qor".
    saveThroughDialog ("  Kept.qor ");
    const auto kept = user().getChildFile ("Kept.qor");
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_EQ (live(), "User/Kept");
    EXPECT_EQ (display.getButtonText(), " Kept ");
    const auto before = kept.loadFileAsString();

    // Makes the sound differ from the file, so that an unwanted overwrite would show in its text.
    set ("fetMix", 77.0f);
    commands->savePresetCommand();
    EXPECT_EQ (nameShown()->field.getText(), "Kept");
    nameShown()->confirmButton.onClick();
    auto* question = confirmShown();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->titleLabel.getText(), "Overwrite Preset");
    EXPECT_EQ (question->messageLabel.getText(), "\"Kept\" already exists. Overwrite it?");
    EXPECT_EQ (question->okButton.getButtonText(), "OVERWRITE");
    EXPECT_EQ (question->cancelButton.getButtonText(), "CANCEL");
    // The question takes the place of the name dialog and is not stacked upon it, so cancelling
    // leads back to the editor and not to the name field.
    EXPECT_EQ (dialogs->getOpenDialogCount(), 1); // the name dialog has closed
    question->cancelButton.onClick();
    EXPECT_EQ (kept.loadFileAsString(), before);
    EXPECT_EQ (live(), "User/Kept");
    // A cancelled save must not clear the unsaved mark, since the change is still in memory alone.
    EXPECT_TRUE (dirty());

    commands->savePresetCommand();
    nameShown()->confirmButton.onClick();
    confirmShown()->okButton.onClick();
    EXPECT_NE (kept.loadFileAsString(), before);
    EXPECT_FALSE (dirty());
    EXPECT_EQ (dialogs->getOpenDialogCount(), 0);
}

TEST_F (PresetFixture, NamesThatCleanToNothingSaveNothing)
{
    // Three kinds of name: reserved Windows device names, which stay reserved in small letters and
    // with an extension (lpt1.txt); characters not allowed in file names; and dots or spaces that
    // are trimmed until nothing is left.
    for (const auto* typed : { "CON", "???", "...", "   ", "lpt1.txt", "<>|" })
    {
        saveThroughDialog (typed);
        auto* message = confirmShown();
        ASSERT_NE (message, nullptr) << typed;
        EXPECT_EQ (message->titleLabel.getText(), "Invalid Name");
        EXPECT_EQ (message->messageLabel.getText(),
                   "That preset name is not valid on macOS/Windows. Remove reserved characters or trailing dots/spaces.");
        EXPECT_FALSE (message->cancelButton.isVisible());
        message->okButton.onClick();
        // The user folder is empty at the start, so a count of 0 shows that no file was written
        // under any other name either.
        EXPECT_EQ (user().getNumberOfChildFiles (juce::File::findFiles), 0) << typed;
        EXPECT_EQ (live(), "Factory/Default");
    }
}

TEST_F (PresetFixture, FailedSavesSayNothingWasSavedAndKeepTheOldFile)
{
    // Every error code has its title, and every message says what became of the file.
    for (int code = 1; code <= 8; ++code)
    {
        // The flag tells whether an existing file was to be overwritten. It changes the end of the
        // message: with it, the user also learns that the old file is intact.
        const auto fresh = PresetCommands::saveFailureText ((PresetError) code, false);
        const auto over = PresetCommands::saveFailureText ((PresetError) code, true);
        EXPECT_TRUE (fresh.message.endsWith ("The preset was not saved.")) << code;
        EXPECT_TRUE (over.message.endsWith ("the existing file is unchanged.")) << code;
    }
    EXPECT_EQ (PresetCommands::saveFailureText (PresetError::noWriteAccess, false).title, "No Write Access");
    EXPECT_EQ (PresetCommands::saveFailureText (PresetError::writeError, false).message,
               "The preset data could not be written to disk.\nThe preset was not saved.");
    // A value outside the known codes must still give a title to show, not an empty dialog.
    EXPECT_EQ (PresetCommands::saveFailureText ((PresetError) 99, false).title, "Save Failed");

    // Something in the way of the new file: the replace step fails.
    user().getChildFile ("Blocked.qor").createDirectory();
    ASSERT_TRUE (user().getChildFile ("Blocked.qor/inside.txt").replaceWithText ("x")); // a folder that cannot go
    saveThroughDialog ("Blocked");
    ASSERT_NE (confirmShown(), nullptr);
    // No overwrite question comes up, because a folder of that name is not an existing preset. The
    // save gets as far as putting the new file in place and fails there.
    EXPECT_EQ (confirmShown()->titleLabel.getText(), "Commit Error");
    EXPECT_TRUE (confirmShown()->messageLabel.getText().endsWith ("The preset was not saved."));
    confirmShown()->okButton.onClick();
    EXPECT_TRUE (user().getChildFile ("Blocked.qor").isDirectory());
    EXPECT_EQ (live(), "Factory/Default");

    // A preset folder without write access, overwriting an existing preset.
    saveThroughDialog ("Kept");
    const auto kept = user().getChildFile ("Kept.qor");
    const auto before = kept.loadFileAsString();
    set ("fetMix", 91.0f);
    // (Root writes anywhere: the test never changes user, so this runs for
    // other users only.)
    if (::geteuid() != 0)
    {
        // Applied recursively, so the folder and the existing file both lose write access.
        user().setReadOnly (true, true);
        saveThroughDialog ("Kept");
        // The overwrite question may come first, and it is answered so that the save is really
        // tried.
        if (confirmShown() != nullptr && confirmShown()->titleLabel.getText() == "Overwrite Preset")
            confirmShown()->okButton.onClick();
        // Both texts are copied and write access is restored before anything is checked, so
        // TearDown can delete the folder whatever the outcome.
        const auto title = confirmShown() != nullptr ? confirmShown()->titleLabel.getText() : juce::String();
        const auto message = confirmShown() != nullptr ? confirmShown()->messageLabel.getText() : juce::String();
        user().setReadOnly (false, true);
        EXPECT_EQ (title, "No Write Access");
        EXPECT_TRUE (message.contains ("not writable")) << message;
        EXPECT_TRUE (message.endsWith ("The preset was not saved; the existing file is unchanged.")) << message;
        EXPECT_EQ (kept.loadFileAsString(), before);
        EXPECT_TRUE (dirty());
    }
}

TEST_F (PresetFixture, PresetsDeletedOrCorruptedByAnotherProgramWhileTheBrowserIsOpen)
{
    saveUser ("Gone");
    saveUser ("Broken");
    ASSERT_TRUE (commands->loadPreset ("Factory/Crunchy"));
    set ("fetMix", 61.0f);
    const auto liveBefore = live();

    auto& content = openBrowser();
    user().getChildFile ("Gone.qor").deleteFile();
    // The row is still on show although its file has gone. Choosing it loads nothing and says
    // nothing; the entry is dropped from the list. A file that is there but cannot be read gets a
    // message, as shown further down.
    clickRow (content, "Gone");
    EXPECT_FALSE (commands->isBrowserOpen());
    EXPECT_EQ (live(), liveBefore);
    EXPECT_FLOAT_EQ (raw ("fetMix"), 61.0f);
    EXPECT_TRUE (dirty());
    EXPECT_EQ (dialogs->getOpenDialogCount(), 0);
    for (const auto& e : commands->getPresetEntries())
        EXPECT_NE (e.id, "User/Gone");

    clock.advance (1000);
    auto& again = openBrowser();
    EXPECT_EQ (visibleIndexOf (again, "Gone"), -1);
    // XML that breaks off in the middle of a tag. It must be refused as a whole, before any value
    // of the current sound is touched.
    user().getChildFile ("Broken.qor").replaceWithText ("<HeftwerkParamsV2><PARAM id=\"fetMix\"");
    clickRow (again, "Broken");
    EXPECT_EQ (live(), liveBefore);
    EXPECT_FLOAT_EQ (raw ("fetMix"), 61.0f);
    ASSERT_NE (confirmShown(), nullptr);
    EXPECT_EQ (confirmShown()->titleLabel.getText(), "Preset Not Loaded");
    EXPECT_EQ (confirmShown()->messageLabel.getText(), "\"Broken\" could not be read. The current sound is unchanged.");
    confirmShown()->okButton.onClick();

    // Stepping passes over a vanished preset (and the one that does not
    // read) to the next one that loads.
    ASSERT_TRUE (commands->loadPreset ("Artist/Bass"));
    set ("fetMix", 12.0f);
    root().getChildFile ("Artist/Bass.qor").deleteFile();
    state().presetApplied ("Factory/Tape Crunch");
    set ("fetMix", 13.0f);
    // From Tape Crunch the next is Artist/Bass, deleted above, then User/Broken, which does not
    // read, and then round to Factory/Default. The 0 in fetMix shows that it was loaded, and
    // presets passed over on the way raise no dialog.
    commands->stepPreset (1);
    EXPECT_EQ (live(), "Factory/Default");
    EXPECT_FLOAT_EQ (raw ("fetMix"), 0.0f);
    EXPECT_EQ (dialogs->getOpenDialogCount(), 0);
    for (const auto& e : commands->getPresetEntries())
        EXPECT_NE (e.id, "Artist/Bass");
}

TEST_F (PresetFixture, DeleteAsksThenRemovesTheUserPresetAndLoadsTheDefault)
{
    saveUser ("Mine");
    ASSERT_TRUE (commands->loadPreset ("User/Mine"));
    auto& content = openBrowser();
    clickRow (content, "Delete Current Preset");
    EXPECT_FALSE (commands->isBrowserOpen());
    auto* question = confirmShown();
    // Nothing has been removed yet: the row closes the browser and opens this question, and the
    // file goes on OK alone.
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->titleLabel.getText(), "Delete Preset");
    EXPECT_EQ (question->messageLabel.getText(), "Are you sure you want to permanently delete\n\"Mine\"?");
    EXPECT_EQ (question->okButton.getButtonText(), "DELETE");
    EXPECT_EQ (question->cancelButton.getButtonText(), "CANCEL");
    question->cancelButton.onClick();
    EXPECT_TRUE (user().getChildFile ("Mine.qor").existsAsFile());
    EXPECT_EQ (live(), "User/Mine");

    commands->deletePresetCommand();
    confirmShown()->okButton.onClick();
    EXPECT_FALSE (user().getChildFile ("Mine.qor").exists());
    // The live preset no longer has a file, so the factory default is loaded in its place.
    EXPECT_EQ (live(), "Factory/Default");
    for (const auto& e : commands->getPresetEntries())
        EXPECT_NE (e.id, "User/Mine");

    // The browser's save row closes the browser and asks for a name.
    clock.advance (1000);
    clickRow (openBrowser(), "Save Preset");
    EXPECT_FALSE (commands->isBrowserOpen());
    EXPECT_NE (nameShown(), nullptr);
}

TEST_F (PresetFixture, StepsPassOverPresetsThatDoNotLoadInBothDirections)
{
    // Order: Factory/Default, Crunchy, Old Radio, Tape Crunch, Artist/Bass,
    // then the user presets A to E.
    for (const auto* name : { "A", "B", "C", "D", "E" })
        saveUser (name);
    const auto file = [this] (const char* name) {
        return user().getChildFile (juce::String (name) + ".qor");
    };
    // Control characters, bytes that are not valid UTF-8 and a zero byte, written by length so
    // that the zero is included.
    const char garbage[] = { 1, 2, ' ', 'g', (char) 0xff, (char) 0xfe, 0 };
    ASSERT_TRUE (file ("B").replaceWithData (garbage, sizeof (garbage)));
    ASSERT_TRUE (file ("C").replaceWithText ("This is not XML at all"));
    // Well-formed XML with a fitting parameter but another root element: it has to be refused
    // because of the root.
    ASSERT_TRUE (file ("D").replaceWithText ("<SomethingElse><PARAM id=\"fetMix\" value=\"50\"/></SomethingElse>"));
    // No permission to read; root reads anything, so for root the file is
    // cut short instead (the test never changes user).
    if (::geteuid() != 0)
        ASSERT_EQ (::chmod (file ("E").getFullPathName().toRawUTF8(), 0), 0);
    else
        ASSERT_TRUE (file ("E").replaceWithText ("<HeftwerkParamsV2><PARAM id=\"fetMix\" value=\"50\""));
    commands->refreshPresetEntries();

    struct Case
    {
        const char* live;
        int direction;
        const char* expected;
    };
    const Case cases[] = {
        { "User/A", 1, "Factory/Default" },  // past B, C, D and E, wrapping
        { "Factory/Default", -1, "User/A" }, // back past E, D, C and B
        { "User/B", 1, "Factory/Default" },  // a live preset that does not load itself
        { "User/E", -1, "User/A" },
        { "Artist/Bass", 1, "User/A" },
    };
    juce::StringArray seen;
    for (const auto& c : cases)
    {
        state().presetApplied (c.live);
        // 66 serves as a marker: a step that really loads a preset replaces it.
        set ("fetMix", 66.0f);
        commands->stepPreset (c.direction);
        // The two remarks are added only when something went wrong, as the expected text has
        // neither. Collected in one string, a failure shows the outcome of every case at once.
        seen.add (live() + (dialogs->getOpenDialogCount() == 0 ? "" : " (dialog)")
                  + (std::abs (raw ("fetMix") - 66.0f) < 1.0e-3f ? " (unchanged)" : ""));
        // Closes whatever the step opened, so the next case starts with an empty dialog stack.
        while (confirmShown() != nullptr)
            confirmShown()->okButton.onClick();
    }
    juce::StringArray expected;
    for (const auto& c : cases)
        expected.add (c.expected);
    EXPECT_EQ (seen.joinIntoString (" | "), expected.joinIntoString (" | "));

    // Once round without a preset that loads: said, and nothing changes.
    for (auto& f : factory().findChildFiles (juce::File::findFiles, false, "*.qor"))
        ASSERT_TRUE (f.replaceWithText ("garbage"));
    ASSERT_TRUE (root().getChildFile ("Artist/Bass.qor").replaceWithText ("<HeftwerkParamsV2")); // cut off
    ASSERT_TRUE (file ("E").replaceWithText ("garbage"));
    commands->refreshPresetEntries();
    for (const int direction : { 1, -1 })
    {
        state().presetApplied ("User/A");
        // 45 for the step forward and 43 for the step back, so a value left over from the first
        // round cannot pass for the second.
        set ("fetMix", 44.0f + (float) direction);
        commands->stepPreset (direction);
        // User/A can still be read, but it is where the round starts and is not loaded again; that
        // would throw away the edited fetMix.
        EXPECT_EQ (live(), "User/A");
        EXPECT_FLOAT_EQ (raw ("fetMix"), 44.0f + (float) direction);
        EXPECT_TRUE (dirty());
        ASSERT_NE (confirmShown(), nullptr);
        EXPECT_EQ (confirmShown()->titleLabel.getText(), "Preset Not Loaded");
        EXPECT_EQ (confirmShown()->messageLabel.getText(), "No other preset could be loaded. The current sound is unchanged.");
        confirmShown()->okButton.onClick();
    }
}

TEST_F (PresetFixture, SavingUsesTheCleanedNameTheDialogShowedForFileDisplayAndPath)
{
    struct Case
    {
        const char* typed;
        const char* clean;
    };
    // The results fit an extension taken off once, and only if the trimmed text ends in it.
    // "x.qor?" and "name.QOR." end in something else, so theirs stays when the last character
    // goes. Slashes become a space; the other forbidden characters vanish.
    const Case cases[] = {
        { "snare.qor.qor", "snare.qor" }, // cleaning once more would give "snare"
        { "x.qor?", "x.qor" },
        { "Trailing. . .", "Trailing" },
        { "  ~ ", "~" },
        { " ~/x ", "~ x" },
        { "a/b", "a b" },
        { "Vox <Lead>: 2", "Vox Lead 2" },
        { "name.QOR.", "name.QOR" },
    };
    int files = 0;
    for (const auto& c : cases)
    {
        // Adds the typed name to any failure below, since the checks are the same for each case.
        SCOPED_TRACE (c.typed);
        // (Not getChildFile: it takes a name starting with "~" for the home folder.)
        const juce::File expectedFile (user().getFullPathName() + "/" + c.clean + ".qor");
        // Leaves an unsaved change behind, so that the clean state after the save means something.
        set ("fetMix", 17.0f);
        saveThroughDialog (c.typed);
        ASSERT_EQ (dialogs->getOpenDialogCount(), 0);
        ++files;
        EXPECT_TRUE (expectedFile.existsAsFile());
        // One more file for each case: the save leaves no temporary file behind and does not land
        // on an earlier case's preset.
        EXPECT_EQ (user().getNumberOfChildFiles (juce::File::findFiles), files);
        EXPECT_EQ (live(), juce::String ("User/") + c.clean);
        EXPECT_EQ (display.getPresetName().value_or ("(none)"), c.clean);
        EXPECT_FALSE (dirty());

        // The same typed name again: the question names that file, and
        // OVERWRITE replaces it (and no other).
        set ("fetMix", 18.0f);
        saveThroughDialog (c.typed);
        ASSERT_NE (confirmShown(), nullptr);
        EXPECT_EQ (confirmShown()->messageLabel.getText(), "\"" + juce::String (c.clean) + "\" already exists. Overwrite it?");
        confirmShown()->okButton.onClick();
        EXPECT_EQ (dialogs->getOpenDialogCount(), 0);
        EXPECT_EQ (user().getNumberOfChildFiles (juce::File::findFiles), files);
        // Looks for the start of the number, so "18" and "18.0" both match. 17 would mean that the
        // old file is still in place.
        EXPECT_TRUE (expectedFile.loadFileAsString().contains ("\"fetMix\" value=\"18"));
        EXPECT_EQ (live(), juce::String ("User/") + c.clean);
    }
}

TEST_F (PresetFixture, ADeleteThatFailsSaysSoAndChangesNothing)
{
    saveUser ("Mine");
    ASSERT_TRUE (commands->loadPreset ("User/Mine"));
    set ("fetMix", 38.0f);
    const auto mine = user().getChildFile ("Mine.qor");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mine.loadFileAsData (bytes));

    // The user folder without write access: the file cannot go. Root may
    // delete anywhere, and the question refuses a file that changed since it
    // asked, so for root the delete itself runs while a folder stands where
    // the file is (the test never changes user).
    commands->deletePresetCommand();
    ASSERT_NE (confirmShown(), nullptr);
    if (::geteuid() == 0)
    {
        // Root leaves the question by cancel and calls the delete directly below, so both branches
        // end with the same failure message on top.
        confirmShown()->cancelButton.onClick();
        ASSERT_EQ (confirmShown(), nullptr);
        const auto aside = user().getChildFile ("Mine.aside");
        ASSERT_TRUE (mine.moveFileTo (aside));
        // The folder inside makes Mine.qor a folder that is not empty, which an ordinary delete
        // cannot remove.
        ASSERT_TRUE (user().getChildFile ("Mine.qor/inside").createDirectory());
        EXPECT_FALSE (commands->deleteUserPresetOrSayWhyNot ("User/Mine"));
        EXPECT_TRUE (user().getChildFile ("Mine.qor/inside").isDirectory());
        ASSERT_TRUE (mine.deleteRecursively());
        // Puts the real file back, so that the comparison of bytes after the branches holds for
        // root as well.
        ASSERT_TRUE (aside.moveFileTo (mine));
    }
    else
    {
        // Not recursive: on Unix, deleting a file needs write access to its folder, not to the
        // file.
        ASSERT_TRUE (user().setReadOnly (true, false));
        confirmShown()->okButton.onClick();
        user().setReadOnly (false, false);
    }
    ASSERT_NE (confirmShown(), nullptr);
    EXPECT_EQ (confirmShown()->titleLabel.getText(), "Delete Failed");
    EXPECT_EQ (confirmShown()->messageLabel.getText(), "\"Mine\" could not be deleted. Check folder permissions. The preset is unchanged.");
    EXPECT_FALSE (confirmShown()->cancelButton.isVisible());
    confirmShown()->okButton.onClick();
    juce::MemoryBlock after;
    ASSERT_TRUE (mine.loadFileAsData (after));
    EXPECT_EQ (after, bytes);
    EXPECT_EQ (live(), "User/Mine");
    EXPECT_FLOAT_EQ (raw ("fetMix"), 38.0f);
    EXPECT_TRUE (dirty());

    // A folder standing where the preset was, and a preset outside the user
    // folder: nothing is deleted, and the live sound stays.
    ASSERT_TRUE (mine.deleteFile() && mine.createDirectory());
    // Gives the folder contents, so that a delete fails and a forced one would be noticed at the
    // end.
    ASSERT_TRUE (mine.getChildFile ("inside.txt").replaceWithText ("x"));
    ASSERT_TRUE (factory().getChildFile ("Crunchy.qor").copyFileTo (root().getChildFile ("Loose.qor")));
    struct Case
    {
        const char* path;
        const char* message;
    };
    // Three reasons with a message each: something stands there but cannot be removed, the preset
    // lies outside the user folder, or nothing is there at all.
    const Case cases[] = {
        { "User/Mine", "\"Mine\" could not be deleted. Check folder permissions. The preset is unchanged." },
        { "Loose", "\"Loose\" is not in the user preset folder. Only user presets can be deleted." },
        { "User/Gone", "\"Gone\" no longer exists. Nothing was deleted." },
    };
    for (const auto& c : cases)
    {
        // Makes the path the live one without loading it, so the checks below can tell whether a
        // failed delete falls back to the default, as a successful one does.
        state().presetApplied (c.path);
        set ("fetMix", 39.0f);
        EXPECT_FALSE (commands->deleteUserPresetOrSayWhyNot (c.path));
        ASSERT_NE (confirmShown(), nullptr) << c.path;
        EXPECT_EQ (confirmShown()->titleLabel.getText(), "Delete Failed");
        EXPECT_EQ (confirmShown()->messageLabel.getText(), c.message);
        confirmShown()->okButton.onClick();
        EXPECT_EQ (live(), c.path);
        EXPECT_FLOAT_EQ (raw ("fetMix"), 39.0f);
    }
    EXPECT_TRUE (mine.getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (root().getChildFile ("Loose.qor").existsAsFile());
}

TEST_F (PresetFixture, LoadingAPresetNeverSendsTheFilesBypassToTheHost)
{
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
    } counter;
    auto* bypass = processor->parameters.getParameter ("bypassOn");

    set ("bypassOn", 1.0f);
    saveUser ("Bypassed"); // the file holds bypass on
    // Makes sure that the file really holds bypass on; without that, the loads below would have
    // nothing to hold back.
    ASSERT_TRUE (user().getChildFile ("Bypassed.qor").loadFileAsString().contains ("\"bypassOn\" value=\"1"));
    set ("bypassOn", 0.0f);
    veil.clear();

    bypass->addListener (&counter);
    ASSERT_TRUE (commands->loadPreset ("User/Bypassed"));
    // The user preset is the last entry, so this step wraps to Factory/Default, and the step back
    // returns to it.
    commands->stepPreset (1);
    commands->stepPreset (-1);
    ASSERT_EQ (live(), "User/Bypassed");
    set ("bypassOn", 1.0f); // and the other way round: a file with bypass off
    counter.values.clear();
    ASSERT_TRUE (commands->loadPreset ("Factory/Crunchy"));
    // The listener lives on this function's stack while the processor lives until TearDown, so it
    // has to be removed here.
    bypass->removeListener (&counter);

    EXPECT_TRUE (counter.values.empty()) << counter.values.size() << " bypass changes";
    EXPECT_GT (raw ("bypassOn"), 0.5f);
    // One veil call for each load: false for the load and the two steps with bypass off, then true
    // for the last load with bypass on.
    EXPECT_EQ (veil, (std::vector<bool> { false, false, false, true }));
}
