#pragma once

#include "editor/BarButton.h"
#include "editor/LookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The look-and-feel of every dialog: the global one, with a rounded name
    field that shows a white rim only while it has keyboard focus. */
class QorDialogLookAndFeel : public QorGlobalLNF
{
public:
    static constexpr float fieldCornerRadius = 12.0f;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
};

/** Dialogs drawn inside the plug-in window: a host dims the window and
    centres a content panel on it; results come back through callbacks. */
namespace QorDialog
{
/** The prefix every dialog title starts with. */
inline constexpr const char* titlePrefix = "Qorvix  |";

/** Base of every dialog content: a rounded dark panel with its own
    look-and-feel, which the host takes over while it shows the content. */
class QorModalContent : public juce::Component
{
public:
    QorModalContent();

    /** Whether Return on the host confirms the dialog. */
    virtual bool returnKeyConfirms() const { return true; }

    void paint (juce::Graphics&) override;

    QorDialogLookAndFeel dialogLookAndFeel;

protected:
    /** Sets up a title-row or message label. */
    static void styleLabel (juce::Label&, const juce::Font&, juce::Colour, juce::Justification);
    /** The prefix, title and message (or prompt) labels with their texts. */
    static void setUpTexts (juce::Label& prefix, juce::Label& title, juce::Label& body, const juce::String& titleText,
                            const juce::String& bodyText);
    /** Sets up a dialog button: panel style, light text, hover accent, 12 px corners. */
    static void styleButton (heftwerk::BarButton&, const juce::String& text);
    /** Splits the title row between the prefix and the title. */
    static void layoutTitleRow (juce::Label& prefix, juce::Label& title, juce::Rectangle<int> row);
    /** Places a pair of 128 x 32 buttons, 20 apart, centred at height y; a
        lone first button when the second is hidden. */
    static void layoutButtons (heftwerk::BarButton& first, heftwerk::BarButton& second, int width, int y);
};

/** A message or a question: title, message, OK and an optional cancel button. */
class ConfirmContent : public QorModalContent
{
public:
    static constexpr int defaultWidth = 480, defaultHeight = 180;

    /** An empty cancel text hides the cancel button (a one-button message). */
    ConfirmContent (const juce::String& title, const juce::String& message, const juce::String& okText,
                    const juce::String& cancelText);

    void resized() override;

    juce::Label prefixLabel, titleLabel, messageLabel;
    heftwerk::BarButton okButton, cancelButton;
};

/** The name field: a single-line text editor whose Return runs `onReturn`. */
class QorDialogTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    std::function<void()> onReturn;

    void returnPressed() override;
};

/** A single-line text entry: title, prompt, name field, confirm and cancel. */
class TextInputContent : public QorModalContent
{
public:
    static constexpr int defaultWidth = 640, defaultHeight = 224;

    TextInputContent (const juce::String& title, const juce::String& prompt, const juce::String& initialText,
                      const juce::String& confirmText = "OK");

    bool returnKeyConfirms() const override { return true; }
    void resized() override;

    /** Return typed into the field. */
    std::function<void()> onSubmit;

    juce::Label prefixLabel, titleLabel, promptLabel;
    QorDialogTextEditor field;
    heftwerk::BarButton confirmButton, cancelButton;

protected:
    /** Lays out with a title row of height `titleBand` (the row is that minus 12). */
    void layoutWithTitleBand (int titleBand);
};

/** The preset-name entry: "SAVE" and "CANCEL" under the name field. */
class PresetNameContent : public TextInputContent
{
public:
    PresetNameContent (const juce::String& title, const juce::String& prompt, const juce::String& initialText);

    void resized() override;
};

/** Covers its parent with a dim layer, holds one content centred at its own
    size, and reports a result: 0 for Escape, 1 for a confirming Return (or
    Ctrl+Return). It takes every click; clicks on the dim area do nothing.
    Tab and Shift+Tab walk the content's controls (the field and the buttons)
    and wrap, never leaving the dialog; a screen reader hears a dialog
    window titled like the content. */
class EmbeddedDialogHost : public juce::Component
{
public:
    static constexpr int fallbackWidth = 640, fallbackHeight = 384;

    /** A host that shows, but does not own, the content. */
    explicit EmbeddedDialogHost (juce::Component* contentToShow);
    /** A host that shows and owns the content; it outlives its host's look-and-feel. */
    explicit EmbeddedDialogHost (std::unique_ptr<juce::Component> ownedContent);
    ~EmbeddedDialogHost() override;

    juce::Component* getContent() const noexcept { return content; }

    /** Calls `onResult` with the result, if set. The host may be gone when
        this returns (the result path closes it). */
    void report (int result);

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The content's controls that Tab walks, in their order. */
    std::vector<juce::Component*> focusOrder() const;

    juce::Component* content = nullptr;
    std::function<void (int)> onResult;

private:
    std::unique_ptr<juce::Component> owned;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedDialogHost)
};

/** A list box that tracks the row under the pointer, so rows can paint a
    hover highlight. */
class HoverListBox : public juce::ListBox
{
public:
    explicit HoverListBox (const juce::String& listName = {}, juce::ListBoxModel* listModel = nullptr);
    ~HoverListBox() override;

    int getHoveredRow() const noexcept { return hoveredRow; }

    /** Set once a key moved through the list: from then on the selected row
        (the keyboard's place) shows a ring while the list has the focus. */
    bool isKeyboardCursorShown() const noexcept { return keyboardCursorShown; }

    bool keyPressed (const juce::KeyPress&) override;

    /** The row at a point in the list's coordinates, or -1. */
    int rowAtListPoint (juce::Point<int> p) const;

    std::function<void()> onMouseExit;

    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void listenToViewComponent();
    void updateHover (const juce::MouseEvent&);
    void repaintRowIfValid (int row);

    int hoveredRow = -1;
    bool keyboardCursorShown = false;
    bool listeningToView = false;
    juce::Component::SafePointer<juce::Component> viewComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverListBox)
};

/** The editor's stack of open dialogs (newest last). It adds each host over
    the whole editor, keeps the hosts covering the editor when it resizes,
    and launches the confirmation and name dialogs. Message thread only. */
class DialogStack : private juce::ComponentListener
{
public:
    /** Dialogs cover `editor`; the keyboard focus anywhere in `window` (the
        editor itself when none is given) moves up into the topmost dialog. */
    explicit DialogStack (juce::Component& editor, juce::Component* window = nullptr);
    ~DialogStack() override;

    /** Runs before a host is pushed (the editor closes its callouts here). */
    std::function<void()> onBeforeShow;
    /** The editor's z-order restore; it must end with `raiseTopmost`. Without
        it the stack only raises the topmost host. */
    std::function<void()> restoreZOrder;

    /** Result 1 for OK or a confirming Return, 0 for cancel or Escape. */
    void showConfirmDialog (const juce::String& title, const juce::String& message, const juce::String& okText,
                            const juce::String& cancelText, std::function<void (int)> onResult);
    /** Result 1 with the field's text for "SAVE" or Return in the field, 0
        for "CANCEL" or Escape on the host. */
    void showNameDialog (const juce::String& title, const juce::String& prompt, const juce::String& initialText,
                         std::function<void (int, const juce::String&)> onResult);

    /** The launcher both dialogs use: `make` builds the content (nothing is
        shown when it yields none), `setup` wires the content's controls to
        the host's result path, and `onResult` gets the content and the
        result while the dialog is still showing; the dialog closes right
        after it. */
    using ResultPath = std::function<void (int)>;
    void launch (std::function<std::unique_ptr<QorModalContent>()> make,
                 std::function<void (QorModalContent&, EmbeddedDialogHost&, const ResultPath&)> setup,
                 std::function<void (QorModalContent&, int)> onResult);

    /** Shows a host on top of the others, over the whole editor, with focus. */
    void showEmbeddedDialog (std::unique_ptr<EmbeddedDialogHost> host);
    /** Takes a host off the editor and destroys it soon after; a host that
        is not on the stack is ignored. */
    void closeEmbeddedDialog (EmbeddedDialogHost* host);
    /** Closes every open dialog without reporting results. */
    void closeAll();

    /** Gives the topmost host the whole editor and brings it to the front.
        The keyboard focus stays where it is when it lies inside the topmost
        dialog (the name field keeps it through every restack); focus on
        anything beneath the dialog moves to the host. */
    void raiseTopmost();
    /** The focus part of raiseTopmost, for the editor to call when the window
        itself takes the focus (as it does when it is activated). */
    void keepFocusInTopmost();

    EmbeddedDialogHost* getTopmost() const noexcept { return topmost; }
    int getOpenDialogCount() const noexcept { return openDialogCount.load(); }
    const std::vector<std::unique_ptr<EmbeddedDialogHost>>& getHosts() const noexcept { return hosts; }

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void destroyRetired();

    juce::Component& editor;
    juce::Component& window;
    std::vector<std::unique_ptr<EmbeddedDialogHost>> hosts;
    EmbeddedDialogHost* topmost = nullptr;
    std::atomic<int> openDialogCount { 0 };
    // Closed hosts wait here until the call that closed them has returned
    // (a button of the content may still be on the stack).
    std::vector<std::unique_ptr<EmbeddedDialogHost>> retired;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DialogStack)
    JUCE_DECLARE_NON_COPYABLE (DialogStack)
};
} // namespace QorDialog
