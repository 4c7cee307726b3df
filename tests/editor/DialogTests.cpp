// Embedded dialogs: layouts, keys, buttons, stacking from a result callback,
// the dim layer, resizing, and the hover list.
#include <gtest/gtest.h>

#include "editor/EmbeddedDialogs.h"
#include "editor/Skin.h"

#include "TestSupport.h"
#include "EditorTestSupport.h"

#include <X11/Xlib.h>
#undef KeyPress // an X event type, and the framework's key class

using namespace QorDialog;
using heftwerk::test::mouseEvent;

namespace
{
/** The editor's stand-in: a plain component of the window's size. */
struct DialogFixture : ::testing::Test
{
    // Members are destroyed in reverse order, so the stack, declared after the editor it is built
    // on, goes before that editor does.
    juce::Component editor;
    juce::TextButton beneath { "beneath" };
    std::unique_ptr<DialogStack> stack;
    std::vector<int> results;
    juce::StringArray texts;

    // The geometry tests count on this size: a 480 x 180 dialog centred in 752 x 608 starts at x =
    // (752 - 480) / 2 = 136 and y = (608 - 180) / 2 = 214.
    DialogFixture()
    {
        editor.setSize (752, 608);
        editor.setVisible (true);
        editor.addAndMakeVisible (beneath);
        // The button covers x 10 to 110 and y 10 to 40. That keeps it clear of a centred confirm
        // dialog, so a point such as (20, 20) is on the dim area and over the button at once.
        beneath.setBounds (10, 10, 100, 30);
        stack = std::make_unique<DialogStack> (editor);
    }

    // Answers are appended, so a test that opens several dialogs can check both the values and
    // their order: 1 for confirming, 0 for cancelling.
    void confirm (const juce::String& cancelText = "CANCEL")
    {
        stack->showConfirmDialog ("Title", "Message", "OK", cancelText, [this] (int r) { results.push_back (r); });
    }
    void nameDialog()
    {
        stack->showNameDialog ("Save Preset", "Enter a name for the new preset", "My Preset",
                               [this] (int r, const juce::String& t) {
                                   results.push_back (r);
                                   texts.add (t);
                               });
    }
    // Needs an open dialog, because the pointer is dereferenced without a check. Tests call it
    // again after reopening instead of keeping the reference.
    EmbeddedDialogHost& top() { return *stack->getTopmost(); }
    // T has to be the type the open dialog really holds. With another type the cast gives null and
    // the dereference is undefined.
    template <typename T>
    T& topContent()
    {
        return *dynamic_cast<T*> (top().getContent());
    }
};

/** Content that leaves a plain Return to its own controls. */
struct NoReturnContent : QorModalContent
{
    // The size matters even though nothing is laid out here: a host gives an unsized content 640 x
    // 384 instead.
    NoReturnContent() { setSize (300, 100); }
    bool returnKeyConfirms() const override { return false; }
};

// Xlib's default handler ends the process on an error. This one swallows the error, and Xlib
// ignores the value returned.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

/** Puts the component in a window of its own under the test display. */
bool putOnDesktop (juce::Component& c)
{
    // False covers two cases, no display at all and a window that could not be made. The callers
    // skip the rest of their test for either.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;
    XSetErrorHandler (ignoreXErrors);
    c.addToDesktop (0);
    c.setVisible (true);
    return c.getPeer() != nullptr;
}

// A text character of 0 makes the framework compare such a key by its code and modifiers alone.
juce::KeyPress key (int code, int mods = 0) { return juce::KeyPress (code, juce::ModifierKeys (mods), 0); }
} // namespace

//==============================================================================
TEST (DialogLayout, ConfirmAndNameContentGeometry)
{
    // The two buttons and their gap take 128 + 20 + 128 = 276 of the 480 pixels. Centred, they
    // start at (480 - 276) / 2 = 102, and the second at 102 + 148 = 250. The message keeps 14
    // pixels on both sides: 480 - 28 = 452.
    ConfirmContent two ("Overwrite Preset", "\"Kept\" already exists. Overwrite it?", "OVERWRITE", "CANCEL");
    ASSERT_EQ (two.getBounds(), juce::Rectangle<int> (0, 0, 480, 180));
    EXPECT_EQ (two.messageLabel.getBounds(), juce::Rectangle<int> (14, 46, 452, 68));
    EXPECT_EQ (two.okButton.getBounds(), juce::Rectangle<int> (102, 126, 128, 32));
    EXPECT_EQ (two.cancelButton.getBounds(), juce::Rectangle<int> (250, 126, 128, 32));
    EXPECT_EQ (two.okButton.getButtonText(), "OVERWRITE");
    EXPECT_EQ (two.prefixLabel.getText(), "Qorvix  |");
    EXPECT_EQ (two.prefixLabel.getBounds().getPosition(), juce::Point<int> (12, 6));
    EXPECT_EQ (two.prefixLabel.getHeight(), 28);
    EXPECT_EQ (two.titleLabel.getX(), two.prefixLabel.getRight());
    EXPECT_EQ (two.titleLabel.getRight(), 468);
    // The title begins where the prefix ends, so its x depends on the font's metrics. The expected
    // width is therefore measured here, and rounded up so that a fraction of a pixel does not cut
    // the text.
    const auto prefixWidth = (int) std::ceil (juce::GlyphArrangement::getStringWidth (heftwerk::fontMontserratBold (16.0f), "Qorvix  |"));
    EXPECT_EQ (two.prefixLabel.getWidth(), prefixWidth);

    // One-button message: cancel hidden, OK centred; empty texts fall back.
    ConfirmContent one ("Invalid Name", "text", "", "");
    EXPECT_FALSE (one.cancelButton.isVisible());
    // With one button the row is just 128 wide, so it starts at (480 - 128) / 2 = 176.
    EXPECT_EQ (one.okButton.getBounds(), juce::Rectangle<int> (176, 126, 128, 32));
    EXPECT_EQ (one.okButton.getButtonText(), "OK");
    ConfirmContent lower ("Delete Preset", "text", "Delete", "Cancel");
    // Captions are shown in capitals whatever the caller passes.
    EXPECT_EQ (lower.okButton.getButtonText(), "DELETE");
    EXPECT_EQ (lower.cancelButton.getButtonText(), "CANCEL");

    // A short message box: the message takes what is left under the title.
    one.setSize (300, 100);
    // The width is 300 - 2 * 14 = 272, and the height of 48 ends the label at y = 94, still inside
    // the 100 pixel box. At full height the label ends at 114, 12 above the buttons.
    EXPECT_EQ (one.messageLabel.getBounds(), juce::Rectangle<int> (14, 46, 272, 48));

    // The same button row in a wider box: (640 - 276) / 2 = 182, then 182 + 148 = 330. The prompt
    // is inset by 12 and the field by 24, which gives 640 - 24 = 616 and 640 - 48 = 592.
    PresetNameContent name ("Save Preset", "Enter a name for the new preset", "My Preset");
    ASSERT_EQ (name.getBounds(), juce::Rectangle<int> (0, 0, 640, 224));
    EXPECT_EQ (name.promptLabel.getBounds(), juce::Rectangle<int> (12, 65, 616, 16));
    EXPECT_EQ (name.field.getBounds(), juce::Rectangle<int> (24, 95, 592, 32));
    EXPECT_EQ (name.confirmButton.getBounds(), juce::Rectangle<int> (182, 170, 128, 32));
    EXPECT_EQ (name.cancelButton.getBounds(), juce::Rectangle<int> (330, 170, 128, 32));
    EXPECT_EQ (name.confirmButton.getButtonText(), "SAVE");
    EXPECT_EQ (name.prefixLabel.getHeight(), 36);
    EXPECT_EQ (name.field.getText(), "My Preset");
    EXPECT_FALSE (name.field.isMultiLine());
}

TEST_F (DialogFixture, HostCoversTheEditorCentresTheContentAndFollowsResizes)
{
    confirm();
    ASSERT_EQ (stack->getOpenDialogCount(), 1);
    EXPECT_EQ (top().getBounds(), editor.getLocalBounds());
    EXPECT_EQ (top().getContent()->getBounds(), juce::Rectangle<int> (136, 214, 480, 180));
    EXPECT_EQ (top().getLookAndFeel().getTypefaceForFont (juce::FontOptions (12.0f)).get(),
               topContent<ConfirmContent>().dialogLookAndFeel.getTypefaceForFont (juce::FontOptions (12.0f)).get());
    // Identity is the stronger check: the host uses the content's own look-and-feel object, not an
    // equal one.
    EXPECT_EQ (&top().getLookAndFeel(), &topContent<ConfirmContent>().dialogLookAndFeel);

    // The odd width tests rounding: (901 - 480) / 2 = 210.5 becomes 210, so the spare pixel falls
    // on the right.
    editor.setSize (901, 700);
    EXPECT_EQ (top().getBounds(), editor.getLocalBounds());
    EXPECT_EQ (top().getContent()->getBounds(), juce::Rectangle<int> (210, 260, 480, 180));

    // A content without a size gets 640 x 384.
    juce::Component bare;
    // The content is a local object passed by address, so the host must not delete it. It is
    // declared first and so outlives the host.
    EmbeddedDialogHost host (&bare);
    host.setBounds (0, 0, 752, 608);
    EXPECT_EQ (bare.getBounds(), juce::Rectangle<int> (56, 112, 640, 384));
}

TEST_F (DialogFixture, KeysButtonsAndResults)
{
    struct Case
    {
        juce::KeyPress press;
        // What keyPressed returns: true when the dialog used the key, false when it is left for
        // others.
        bool consumed;
        // The value the callback should get, or -1 when the key must not answer the dialog at all.
        int result;
    };
    const Case cases[] = {
        { key (juce::KeyPress::escapeKey), true, 0 },
        { key (juce::KeyPress::returnKey), true, 1 },
        { key (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier), true, 1 },
        { key ('a'), false, -1 },
    };
    for (const auto& c : cases)
    {
        results.clear();
        confirm();
        EXPECT_EQ (top().keyPressed (c.press), c.consumed) << c.press.getTextDescription();
        if (c.result < 0)
        {
            EXPECT_TRUE (results.empty());
            // The unanswered dialog is still open. Removing it lets the checks below hold for this
            // case too, and the next case starts from an empty stack.
            stack->closeAll();
        }
        else
        {
            EXPECT_EQ (results, std::vector<int> { c.result }) << c.press.getTextDescription();
        }
        // No messages are pumped first: the count and the editor's children have to be right as
        // soon as keyPressed returns.
        EXPECT_EQ (stack->getOpenDialogCount(), 0);
        EXPECT_EQ (editor.getNumChildComponents(), 1); // only the button beneath
    }

    // The buttons.
    results.clear();
    confirm();
    // Calling the handler directly gives the answer at once, without a window or the message loop
    // that a simulated click would need.
    topContent<ConfirmContent>().okButton.onClick();
    confirm();
    topContent<ConfirmContent>().cancelButton.onClick();
    EXPECT_EQ (results, (std::vector<int> { 1, 0 }));

    // Return on content that does not confirm with it is left alone; Ctrl+Return still confirms.
    results.clear();
    stack->launch ([] { return std::make_unique<NoReturnContent>(); },
                   nullptr,
                   [this] (QorModalContent&, int r) { results.push_back (r); });
    EXPECT_FALSE (top().keyPressed (key (juce::KeyPress::returnKey)));
    EXPECT_TRUE (results.empty());
    // The refused Return left the dialog open, so the same host can take the second key.
    EXPECT_TRUE (top().keyPressed (key (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (results, std::vector<int> { 1 });

    // A factory that makes nothing shows nothing and never answers.
    bool called = false;
    stack->launch ([] { return std::unique_ptr<QorModalContent>(); },
                   nullptr, [&] (QorModalContent&, int) { called = true; });
    EXPECT_EQ (stack->getOpenDialogCount(), 0);
    EXPECT_FALSE (called);

    // Closing a host that is not on the stack does nothing; the count stays at 0.
    juce::Component bare;
    EmbeddedDialogHost stray (&bare);
    stack->closeEmbeddedDialog (&stray);
    stack->closeEmbeddedDialog (nullptr);
    EXPECT_EQ (stack->getOpenDialogCount(), 0);
}

TEST_F (DialogFixture, NameDialogReturnInTheFieldEscapeInTheFieldAndCancel)
{
    nameDialog();
    auto& entry = topContent<PresetNameContent>();
    // The false suppresses the change notification, so the text is put in place without acting
    // like typing.
    entry.field.setText ("Bass Bus", false);
    EXPECT_TRUE (entry.field.keyPressed (key (juce::KeyPress::escapeKey))); // consumed by the field
    // Waiting a little also catches an answer that would come through the message loop rather than
    // directly.
    heftwerk::test::pumpMessages (30);
    EXPECT_TRUE (results.empty());
    EXPECT_EQ (stack->getOpenDialogCount(), 1);

    // This closes the dialog, so the content reference taken above is not used again after it.
    EXPECT_TRUE (entry.field.keyPressed (key (juce::KeyPress::returnKey)));
    EXPECT_EQ (results, std::vector<int> { 1 });
    EXPECT_EQ (texts, juce::StringArray ("Bass Bus"));
    EXPECT_EQ (stack->getOpenDialogCount(), 0);

    nameDialog();
    topContent<PresetNameContent>().field.setText ("Other", false);
    topContent<PresetNameContent>().cancelButton.onClick();
    nameDialog();
    top().keyPressed (key (juce::KeyPress::escapeKey));
    nameDialog();
    topContent<PresetNameContent>().confirmButton.onClick();
    // In order: Return in the field gave 1, CANCEL gave 0, Escape on the host gave 0, and SAVE
    // gave 1.
    EXPECT_EQ (results, (std::vector<int> { 1, 0, 0, 1 }));
    // The text is handed over on cancelling too: "Other" came with a 0. A receiver has to look at
    // the result before it uses the text.
    EXPECT_EQ (texts, juce::StringArray ({ "Bass Bus", "Other", "My Preset", "My Preset" }));
}

TEST_F (DialogFixture, ADialogOpenedFromAResultStacksAboveAndTheFirstCloses)
{
    EmbeddedDialogHost* first = nullptr;
    EmbeddedDialogHost* second = nullptr;
    // Stays -1 if the callback does not run, which keeps that case apart from an empty stack.
    int openWhileCallbackRan = -1;
    stack->showConfirmDialog ("First", "one", "OK", "CANCEL", [&] (int) {
        openWhileCallbackRan = stack->getOpenDialogCount();
        stack->showConfirmDialog ("Second", "two", "OK", {}, [this] (int r) { results.push_back (r); });
        second = stack->getTopmost();
        // The last child is drawn in front, so this index puts the new dialog above the one that
        // is still closing.
        EXPECT_EQ (editor.getIndexOfChildComponent (second), editor.getNumChildComponents() - 1);
        EXPECT_EQ (stack->getOpenDialogCount(), 2); });
    first = stack->getTopmost();
    topContent<ConfirmContent>().okButton.onClick();

    // The first dialog still counts while its callback runs. The count goes 1, then 2 with the
    // second dialog, then back to 1 once the click handler returns.
    EXPECT_EQ (openWhileCallbackRan, 1);
    EXPECT_EQ (stack->getOpenDialogCount(), 1);
    EXPECT_EQ (stack->getTopmost(), second);
    EXPECT_NE (second, first);
    // -1 means it is no longer a child of the editor. The pointer serves as an address to compare
    // and is not followed.
    EXPECT_EQ (editor.getIndexOfChildComponent (first), -1);
    EXPECT_EQ (topContent<ConfirmContent>().titleLabel.getText(), "Second");
    EXPECT_TRUE (results.empty());
    heftwerk::test::pumpMessages (30); // the first host is destroyed later
    top().keyPressed (key (juce::KeyPress::escapeKey));
    // The second dialog had an empty cancel text and so no CANCEL button, yet Escape still answers
    // 0.
    EXPECT_EQ (results, std::vector<int> { 0 });
}

TEST_F (DialogFixture, ClicksOnTheDimAreaReachNothing)
{
    int clicks = 0;
    beneath.onClick = [&] {
        ++clicks;
    };
    confirm();
    EXPECT_EQ (editor.getComponentAt (20, 20), &top());
    // (376, 304) is the middle of the editor and so inside the box. The hit may be a label or
    // another nested part, hence the search upwards for the host.
    EXPECT_EQ (editor.getComponentAt (376, 304)->findParentComponentOfClass<EmbeddedDialogHost>(), &top());

    // A real click through a window on the dim area, right over the button.
    if (! putOnDesktop (editor))
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
    // Kept in screen coordinates so that the second click lands on the very same spot once the
    // dialog is gone.
    const auto at = editor.localPointToGlobal (juce::Point<float> (20.0f, 20.0f));
    if (auto* peer = editor.getPeer())
    {
        const auto local = peer->globalToLocal (at);
        const auto now = juce::Time::currentTimeMillis();
        // The peer takes the state of the buttons, not separate down and up events: the left
        // button held is the press, and no button at the same place is the release.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, (juce::int64) now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local, {}, 1.0f, 0.0f, (juce::int64) now + 10);
    }
    heftwerk::test::pumpMessages (30);
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (stack->getOpenDialogCount(), 1);
    EXPECT_TRUE (results.empty());

    // With the dialog gone, the same click reaches the button: the check can fail.
    top().keyPressed (key (juce::KeyPress::escapeKey));
    if (auto* peer = editor.getPeer())
    {
        const auto local = peer->globalToLocal (at);
        const auto now = juce::Time::currentTimeMillis();
        // Stamped a second ahead, so that the framework sees a new click well apart from the first
        // one.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, now + 1000);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local, {}, 1.0f, 0.0f, now + 1010);
    }
    heftwerk::test::pumpMessages (30);
    EXPECT_EQ (clicks, 1);
    editor.removeFromDesktop();
}

TEST_F (DialogFixture, NameFieldTakesFocusWithItsTextSelectedAndShowsItsRim)
{
    if (! putOnDesktop (editor))
        GTEST_SKIP() << "no display (the test command runs the tests under Xvfb)";
    heftwerk::test::pumpMessages (50);
    nameDialog();
    auto& entry = topContent<PresetNameContent>();
    heftwerk::test::pumpMessages (50);
    // The whole of "My Preset" is selected, 9 characters, so typing replaces it.
    EXPECT_EQ (entry.field.getHighlightedRegion(), juce::Range<int> (0, 9));

    // The rim is drawn only with focus.
    const auto rimPixel = [&] {
        // The image starts fully transparent, so an alpha of 0 later proves that the outline drew
        // nothing at that pixel.
        juce::Image img (juce::Image::ARGB, entry.field.getWidth(), entry.field.getHeight(), true);
        juce::Graphics g (img);
        entry.dialogLookAndFeel.drawTextEditorOutline (g, img.getWidth(), img.getHeight(), entry.field);
        return img.getPixelAt (img.getWidth() / 2, 0);
    };
    ASSERT_TRUE (entry.field.hasKeyboardFocus (true));
    EXPECT_GT (rimPixel().getAlpha(), 200);
    entry.field.giveAwayKeyboardFocus();
    // Focus is put on the editor explicitly, so the check below does not depend on where giving it
    // away would leave it.
    editor.grabKeyboardFocus();
    EXPECT_FALSE (entry.field.hasKeyboardFocus (true));
    EXPECT_EQ (rimPixel().getAlpha(), 0);
    stack->closeAll();
    editor.removeFromDesktop();
}

//==============================================================================
namespace
{
// Three rows of 20 pixels fill y 0 to 59 of a list 200 high, which leaves empty space below the
// last row to hover over.
struct ThreeRows : juce::ListBoxModel
{
    int getNumRows() override { return 3; }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
};
} // namespace

TEST (HoverListBoxTests, RowUnderThePointerBelowTheRowsAndLeaving)
{
    ThreeRows model;
    HoverListBox list ("list", &model);
    list.setRowHeight (20);
    list.setBounds (0, 0, 200, 200);
    list.updateContent();
    int exits = 0;
    list.onMouseExit = [&] {
        ++exits;
    };

    struct Case
    {
        float x, y;
        int row;
    };
    // The row is y / 20 while the point is on a row: 30 gives 1 and 59 gives 2, but 60 is already
    // past the last. The width of 200 covers x 0 to 199, so -1 and 200 are outside. The last case
    // shows that hovering recovers after misses.
    const Case cases[] = { { 10, 5, 0 }, { 10, 30, 1 }, { 199, 59, 2 }, { 10, 60, -1 }, { 10, 150, -1 }, { -1, 30, -1 }, { 200, 30, -1 }, { 10, 45, 2 } };
    for (const auto& c : cases)
    {
        list.mouseMove (mouseEvent (list, { c.x, c.y }, {}, { c.x, c.y }));
        EXPECT_EQ (list.getHoveredRow(), c.row) << c.x << "," << c.y;
    }
    // Events from inside the scrolled view arrive through the listener, in
    // the view's coordinates.
    auto* view = list.getViewport()->getViewedComponent();
    ASSERT_NE (view, nullptr);
    // Here y = 25 is measured in the view, and 25 / 20 gives row 1.
    list.mouseMove (mouseEvent (*view, { 5.0f, 25.0f }, {}, { 5.0f, 25.0f }));
    EXPECT_EQ (list.getHoveredRow(), 1);

    // The row hovered just before was 1, so the -1 below comes from leaving. The callback has to
    // run once for it.
    list.mouseExit (mouseEvent (list, { 250.0f, 30.0f }, {}, { 250.0f, 30.0f }));
    EXPECT_EQ (list.getHoveredRow(), -1);
    EXPECT_EQ (exits, 1);
}
