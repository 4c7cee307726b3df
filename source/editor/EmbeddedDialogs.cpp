/*
 * Shows dialogs as child components laid over the editor instead of opening separate windows.
 * DialogStack::launch builds a content panel, wraps it in a dimming EmbeddedDialogHost that covers
 * the editor, and wires the panel's buttons to the host's report(). A button, Return or Escape
 * then runs the host's onResult, which calls the caller's callback while the content still exists
 * and closes the host afterwards. Closed hosts move from the open list to a retired list and are
 * deleted from a later message, because the close usually starts inside one of their own handlers.
 * The open list is ordered bottom to top, and its last entry is the dialog that gets the keyboard
 * focus. HoverListBox stands apart from this path: it is a list box that tracks the row under the
 * pointer.
 */
#include "editor/EmbeddedDialogs.h"

#include "editor/Skin.h"

using namespace heftwerk;

//==============================================================================
void QorDialogLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, fieldCornerRadius);
}

void QorDialogLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The outline doubles as the focus ring, so a field without focus gets none. Passing true also
    // counts focus held by a child of the editor.
    if (! editor.hasKeyboardFocus (true))
        return;
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, fieldCornerRadius, 2.0f);
}

namespace QorDialog
{
namespace
{
    // buttonLineFromBottom runs from the panel's bottom edge to the top of the buttons: 54 less
    // the button height of 32 leaves 22 pixels below them.
    constexpr int buttonWidth = 128, buttonHeight = 32, buttonGap = 20, buttonLineFromBottom = 54;
} // namespace

//==============================================================================
QorModalContent::QorModalContent()
{
    dialogLookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, colourNeutral());
    // The rounded panel leaves its corners unpainted, so the component must not claim to be
    // opaque; what lies behind has to be drawn there.
    setOpaque (false);
}

void QorModalContent::paint (juce::Graphics& g)
{
    auto style = defaultPanelStyle();
    style.cornerRadius = 12.0f;
    drawPanel (g, getLocalBounds().toFloat(), style);
}

void QorModalContent::styleLabel (juce::Label& label, const juce::Font& font, juce::Colour colour, juce::Justification j)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (j);
    // Labels let clicks through to the panel, so they never take the mouse from it.
    label.setInterceptsMouseClicks (false, false);
}

void QorModalContent::setUpTexts (juce::Label& prefix, juce::Label& title, juce::Label& body, const juce::String& titleText,
                                  const juce::String& bodyText)
{
    styleLabel (prefix, fontMontserratBold (16.0f), colourPaper(), juce::Justification::centredLeft);
    styleLabel (title, fontMontserratMedium (16.0f), colourPaper(), juce::Justification::centredLeft);
    styleLabel (body, fontMontserratMedium (16.0f), juce::Colours::white, juce::Justification::centred);
    prefix.setText (titlePrefix, juce::dontSendNotification);
    title.setText (titleText, juce::dontSendNotification);
    body.setText (bodyText, juce::dontSendNotification);
}

void QorModalContent::styleButton (BarButton& b, const juce::String& text)
{
    b.panelStyle = true;
    b.forceLightText = true;
    b.hoverAlways = true;
    b.outlined = false;
    b.cornerRadius = 12.0f;
    b.roundTopLeft = b.roundTopRight = b.roundBottomLeft = b.roundBottomRight = true;
    b.setTextNow (text.toUpperCase());
}

// Measures the prefix in the same bold 16 font that setUpTexts gives the label, so the title
// starts right after it. Change the font in both places or the two texts drift apart. The width is
// rounded up, and the title gets whatever the row has left, possibly nothing.
void QorModalContent::layoutTitleRow (juce::Label& prefix, juce::Label& title, juce::Rectangle<int> row)
{
    const auto prefixWidth = (int) std::ceil (juce::GlyphArrangement::getStringWidth (fontMontserratBold (16.0f), titlePrefix));
    prefix.setBounds (row.removeFromLeft (juce::jmin (prefixWidth, row.getWidth())));
    title.setBounds (row);
}

// Centres both buttons as a pair, or the first alone when the second is hidden. In a panel 400
// wide the pair takes 2 * 128 + 20 = 276, so the first starts at 62 and the second at 210. Only
// the second button's own visible flag is read, so this works before the panel is on screen.
void QorModalContent::layoutButtons (BarButton& first, BarButton& second, int width, int y)
{
    if (second.isVisible())
    {
        const int x = (width - (2 * buttonWidth + buttonGap)) / 2;
        first.setBounds (x, y, buttonWidth, buttonHeight);
        second.setBounds (x + buttonWidth + buttonGap, y, buttonWidth, buttonHeight);
    }
    else
    {
        first.setBounds ((width - buttonWidth) / 2, y, buttonWidth, buttonHeight);
    }
}

//==============================================================================
ConfirmContent::ConfirmContent (const juce::String& title, const juce::String& message, const juce::String& okText,
                                const juce::String& cancelText)
    : okButton ("ok", fontMontserratMedium (16.0f)),
      cancelButton ("cancel", fontMontserratMedium (16.0f))
{
    setUpTexts (prefixLabel, titleLabel, messageLabel, title, message);
    messageLabel.setMinimumHorizontalScale (1.0f); // long messages wrap rather than squash

    styleButton (okButton, okText.isEmpty() ? juce::String ("OK") : okText);
    // An empty cancel text makes a dialog with one button: the button still gets a label here but
    // is hidden below.
    styleButton (cancelButton, cancelText.isEmpty() ? juce::String ("CANCEL") : cancelText);

    for (auto* c : std::initializer_list<juce::Component*> { &prefixLabel, &titleLabel, &messageLabel, &okButton, &cancelButton })
        addAndMakeVisible (c);
    // Must follow addAndMakeVisible, which would show the button again, and precede setSize, whose
    // resized() reads the visibility to place the buttons.
    cancelButton.setVisible (cancelText.isNotEmpty());
    setTitle (title);
    messageLabel.setTitle (message);
    setSize (defaultWidth, defaultHeight);
}

// Title band on top, message under it, buttons at a fixed distance from the bottom. At a height of
// 200 the band is 40, the message runs from 46 to 114 and the buttons start at 146. With less than
// 80 below the band the message shrinks to that rest less 12, and the sizes are clamped so that
// none goes negative.
void ConfirmContent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int band = juce::jmin (H, 40);
    layoutTitleRow (prefixLabel, titleLabel, { 12, 6, juce::jmax (0, W - 24), juce::jmax (0, band - 12) });
    const int rest = H - band;
    messageLabel.setBounds (14, band + 6, juce::jmax (0, W - 28), juce::jmax (0, rest < 80 ? rest - 12 : 68));
    layoutButtons (okButton, cancelButton, W, H - buttonLineFromBottom);
}

//==============================================================================
void QorDialogTextEditor::returnPressed()
{
    // A set onReturn replaces the stock handling of Return entirely; without one the base class
    // deals with the key.
    if (onReturn)
        onReturn();
    else
        juce::TextEditor::returnPressed();
}

//==============================================================================
TextInputContent::TextInputContent (const juce::String& title, const juce::String& prompt, const juce::String& initialText,
                                    const juce::String& confirmText)
    : confirmButton ("confirm", fontMontserratMedium (16.0f)),
      cancelButton ("cancel", fontMontserratMedium (16.0f))
{
    setUpTexts (prefixLabel, titleLabel, promptLabel, title, prompt);

    field.setMultiLine (false, false);
    field.setReturnKeyStartsNewLine (false);
    field.setFont (fontMontserratMedium (16.0f));
    field.setColour (juce::TextEditor::backgroundColourId, colourSurfaceDark());
    field.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    field.setColour (juce::TextEditor::highlightColourId, colourAccent().withAlpha ((juce::uint8) 0x42));
    field.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    field.setColour (juce::CaretComponent::caretColourId, colourAccent());
    // Both outline colours are transparent so that no stock outline appears; drawTextEditorOutline
    // draws its white ring without reading them.
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    field.setColour (juce::ScrollBar::trackColourId, colourTopBar());
    field.setJustification (juce::Justification::centred);
    field.setText (initialText, true);
    // onSubmit is looked up when Return is pressed, not now, so it can be assigned after
    // construction, as showNameDialog does.
    field.onReturn = [this] {
        if (onSubmit)
            onSubmit();
    };

    styleButton (confirmButton, confirmText);
    styleButton (cancelButton, "CANCEL");

    for (auto* c : std::initializer_list<juce::Component*> { &prefixLabel, &titleLabel, &promptLabel, &field, &confirmButton, &cancelButton })
        addAndMakeVisible (c);
    setTitle (title);
    field.setTitle (prompt);
    // Sets off the first layout. During this constructor the virtual call reaches
    // TextInputContent::resized, even when a PresetNameContent is being built.
    setSize (defaultWidth, defaultHeight);
}

// Places prompt and field in the space between the title band and the buttons. At a height of 200
// with a band of 40 the button line is 146 and space is (146 - 40 - 68) / 2 = 19, so the prompt
// starts at 49 and the field at 79. In a low panel space stops at 0 rather than pulling the field
// up into the band.
void TextInputContent::layoutWithTitleBand (int band)
{
    const int W = getWidth(), H = getHeight();
    const int rowWidth = juce::jmax (0, W - 24);
    layoutTitleRow (prefixLabel, titleLabel, { 12, 6, rowWidth, juce::jmax (0, band - 12) });
    const int buttonLine = H - buttonLineFromBottom;
    const int space = juce::jmax (0, (buttonLine - band - 68) / 2);
    promptLabel.setBounds (12, space + band - 10, rowWidth, 16);
    field.setBounds (24, band + 20 + space, juce::jmax (0, W - 48), 32);
    layoutButtons (confirmButton, cancelButton, W, buttonLine);
}

void TextInputContent::resized()
{
    layoutWithTitleBand (juce::jmin (getHeight(), 40));
}

//==============================================================================
PresetNameContent::PresetNameContent (const juce::String& title, const juce::String& prompt, const juce::String& initialText)
    : TextInputContent (title, prompt, initialText, "SAVE")
{
    promptLabel.setFont (fontMontserratMedium (15.0f));
    resized(); // the base laid out with its own layout
}

void PresetNameContent::resized()
{
    // The same layout with a title band of 48 instead of 40. At a height of 200 space becomes 15,
    // which puts the prompt at 53 and the field at 83.
    layoutWithTitleBand (juce::jmin (getHeight(), 48));
}

//==============================================================================
EmbeddedDialogHost::EmbeddedDialogHost (juce::Component* contentToShow)
    : content (contentToShow)
{
    setOpaque (false);
    // The host covers the editor and takes the clicks that miss the content, so the controls
    // beneath cannot be used while a dialog is open.
    setInterceptsMouseClicks (true, true);
    // The host can hold the focus itself, so Escape, Return and Tab reach keyPressed even when
    // nothing in the content is focused.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    if (content != nullptr)
    {
        addAndMakeVisible (content);
        // The title is copied once; a later change to the content's title does not reach the host.
        setTitle (content->getTitle());
    }
}

// Delegates with the bare pointer, then takes ownership. Content given to the other constructor
// stays the caller's and must outlive the host, whose destructor still uses the pointer.
EmbeddedDialogHost::EmbeddedDialogHost (std::unique_ptr<juce::Component> ownedContent)
    : EmbeddedDialogHost (ownedContent.get())
{
    owned = std::move (ownedContent);
}

EmbeddedDialogHost::~EmbeddedDialogHost()
{
    // The look-and-feel may belong to the content, which goes below.
    setLookAndFeel (nullptr);
    onResult = nullptr;
    if (content != nullptr)
        removeChildComponent (content);
}

// Result 1 means confirmed and 0 cancelled. Once closeEmbeddedDialog has cleared onResult, a late
// click or key reports nothing.
void EmbeddedDialogHost::report (int result)
{
    // A copy: the result path closes this host, which clears onResult.
    if (auto callback = onResult)
        callback (result);
}

void EmbeddedDialogHost::resized()
{
    if (content == nullptr)
        return;
    int w = content->getWidth(), h = content->getHeight();
    // Content that has not been given a size would be invisible, so it gets the fallback size.
    if (w <= 0 || h <= 0)
    {
        w = fallbackWidth;
        h = fallbackHeight;
    }
    // Keeps the content's own size and centres it: 400 by 200 in a host of 800 by 500 lands at
    // (200, 150).
    content->setBounds ((getWidth() - w) / 2, (getHeight() - h) / 2, w, h);
}

void EmbeddedDialogHost::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
}

// Lists the Tab stops in traversal order, leaving out disabled components and those hidden by
// themselves or by a parent below the host. The cancel button of a one-button dialog is dropped
// this way. The walk stops at the host, so the host's own visibility plays no part.
std::vector<juce::Component*> EmbeddedDialogHost::focusOrder() const
{
    std::vector<juce::Component*> order;
    if (content == nullptr)
        return order;
    const auto shown = [this] (const juce::Component& c) {
        for (auto* p = &c; p != nullptr && p != this; p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    };
    for (auto* c : juce::KeyboardFocusTraverser().getAllComponents (const_cast<EmbeddedDialogHost*> (this)))
        if (c->isEnabled() && shown (*c))
            order.push_back (c);
    return order;
}

std::unique_ptr<juce::AccessibilityHandler> EmbeddedDialogHost::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}

// Keeps Tab inside the dialog and turns Escape and Return into results. Keys it does not use
// return false, and JUCE then offers them to the parent components.
bool EmbeddedDialogHost::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! mods.isCommandDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        const auto order = focusOrder();
        // With nothing to focus, Tab is still swallowed, so the focus cannot move to the editor
        // beneath.
        if (order.empty())
            return true;
        const auto n = (int) order.size();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        int index = -1;
        // A stop also counts as focused when the focus is on one of its children. The loop does
        // not break, so the last match in the order wins.
        for (int i = 0; i < n && focused != nullptr; ++i)
            if (order[(size_t) i] == focused || order[(size_t) i]->isParentOf (focused))
                index = i;
        const bool forwards = ! mods.isShiftDown();
        // Wraps at both ends. With three stops, forwards from index 2 gives (2 + 1) % 3 = 0 and
        // backwards from 0 gives (0 + 2) % 3 = 2; adding n - 1 avoids the negative remainder that
        // subtracting 1 would give. With no stop focused, Tab starts at the first and Shift+Tab at
        // the last.
        const int next = index < 0 ? (forwards ? 0 : n - 1) : (index + (forwards ? 1 : n - 1)) % n;
        order[(size_t) next]->grabKeyboardFocus();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        report (0);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::returnKey) && content != nullptr)
    {
        const auto* modal = dynamic_cast<const QorModalContent*> (content);
        // Plain Return confirms only if the content allows it; Ctrl+Return confirms whatever the
        // content is.
        if ((modal != nullptr && modal->returnKeyConfirms()) || key.getModifiers().isCtrlDown())
        {
            report (1);
            return true;
        }
    }
    return false;
}

//==============================================================================
HoverListBox::HoverListBox (const juce::String& listName, juce::ListBoxModel* listModel)
    : juce::ListBox (listName, listModel)
{
    listenToViewComponent();
}

HoverListBox::~HoverListBox()
{
    // The view belongs to the ListBox base, which is destroyed after this body, so it must stop
    // sending events to this object first.
    if (viewComponent != nullptr)
        viewComponent->removeMouseListener (this);
}

// The pointer is mostly over the rows, not the list itself, so the list listens to the viewed
// component and its nested children. Called from the constructor and from each resize, it attaches
// at the first chance and then does nothing.
void HoverListBox::listenToViewComponent()
{
    if (listeningToView)
        return;
    if (auto* vp = getViewport())
        if (auto* view = vp->getViewedComponent())
        {
            view->addMouseListener (this, true);
            viewComponent = view;
            listeningToView = true;
        }
}

void HoverListBox::resized()
{
    juce::ListBox::resized();
    listenToViewComponent();
}

bool HoverListBox::keyPressed (const juce::KeyPress& key)
{
    // Return may act on a row that ends the list's owner.
    const juce::Component::SafePointer<HoverListBox> self (this);
    const bool used = juce::ListBox::keyPressed (key);
    // Nothing may touch a member after this point if the key led to the list's deletion; the
    // result is a local and can still be returned.
    if (self == nullptr)
        return used;
    if (used && ! keyboardCursorShown)
    {
        keyboardCursorShown = true;
        repaint();
    }
    return used;
}

// Turns a point in list coordinates into a row, or -1 for none. With the viewport at the top,
// scrolled by 50, a y of 30 gives an offset of 80; at a row height of 24 that is row 3, or -1 if
// the model has only three rows.
int HoverListBox::rowAtListPoint (juce::Point<int> p) const
{
    if (p.x < 0 || p.x >= getWidth())
        return -1;
    const auto* vp = getViewport();
    const int offset = p.y - (vp != nullptr ? vp->getY() : 0) + (vp != nullptr ? vp->getViewPositionY() : 0);
    // Keeps the division below valid if the row height is 0.
    const int pitch = juce::jmax (1, getRowHeight());
    // Must come before the division, which rounds towards zero: an offset of -5 would otherwise
    // count as row 0.
    if (offset < 0)
        return -1;
    const int row = offset / pitch;
    const int rows = getListBoxModel() != nullptr ? getListBoxModel()->getNumRows() : 0;
    return row < rows ? row : -1;
}

void HoverListBox::repaintRowIfValid (int row)
{
    if (row >= 0)
        repaintRow (row);
}

// Events may come from a row or from the view, so the position is converted to the list's
// coordinates first. Only the row left and the row entered are repainted, and nothing is while the
// pointer stays within one row.
void HoverListBox::updateHover (const juce::MouseEvent& e)
{
    const int row = rowAtListPoint (e.getEventRelativeTo (this).getPosition());
    if (row == hoveredRow)
        return;
    const int previous = hoveredRow;
    hoveredRow = row;
    repaintRowIfValid (previous);
    repaintRowIfValid (row);
}

void HoverListBox::mouseMove (const juce::MouseEvent& e)
{
    juce::ListBox::mouseMove (e);
    updateHover (e);
}

// While a button is held JUCE sends drags instead of moves, so the hover has to be updated here as
// well.
void HoverListBox::mouseDrag (const juce::MouseEvent& e)
{
    juce::ListBox::mouseDrag (e);
    updateHover (e);
}

void HoverListBox::mouseExit (const juce::MouseEvent& e)
{
    juce::ListBox::mouseExit (e);
    // Rows report their own exits as the pointer moves from row to row; only
    // leaving the list counts.
    if (e.eventComponent != this && isMouseOver (true))
        return;
    if (hoveredRow != -1)
    {
        const int previous = hoveredRow;
        hoveredRow = -1;
        repaintRow (previous);
    }
    // Runs on leaving the list even if no row was hovered, for instance from the empty space below
    // the last row.
    if (onMouseExit)
        onMouseExit();
}

//==============================================================================
DialogStack::DialogStack (juce::Component& editorToCover, juce::Component* windowToWatch)
    : editor (editorToCover), window (windowToWatch != nullptr ? *windowToWatch : editorToCover)
{
    editor.addComponentListener (this);
}

// Closing retires the hosts and posts deletions that hold only a weak reference to this stack.
// Those find it gone, so the retired hosts are deleted here directly.
DialogStack::~DialogStack()
{
    editor.removeComponentListener (this);
    closeAll();
    retired.clear();
}

// Builds, shows and wires one dialog. An empty maker, or one that returns null, shows nothing, and
// neither setup nor onResult is called.
void DialogStack::launch (std::function<std::unique_ptr<QorModalContent>()> make,
                          std::function<void (QorModalContent&, EmbeddedDialogHost&, const ResultPath&)> setup,
                          std::function<void (QorModalContent&, int)> onResult)
{
    auto made = make ? make() : nullptr;
    if (made == nullptr)
        return;

    auto* content = made.get();
    auto host = std::make_unique<EmbeddedDialogHost> (std::unique_ptr<juce::Component> (std::move (made)));

    // The lambdas below hold weak pointers because the caller's callback may delete the editor,
    // this stack or the dialog itself.
    juce::Component::SafePointer<juce::Component> editorPtr (&editor);
    juce::Component::SafePointer<QorModalContent> contentPtr (content);
    juce::Component::SafePointer<EmbeddedDialogHost> hostPtr (host.get());
    juce::WeakReference<DialogStack> self (this);

    host->onResult = [editorPtr, contentPtr, hostPtr, self, callback = std::move (onResult)] (int result) {
        if (editorPtr == nullptr || self == nullptr)
            return;
        // The callback comes before the close so that it can still read the content, such as the
        // text of a name field.
        if (contentPtr != nullptr && callback)
            callback (*contentPtr, result);
        // Checked again, since the callback may have destroyed the stack or closed the host.
        if (self != nullptr && hostPtr != nullptr)
            self->closeEmbeddedDialog (hostPtr.getComponent());
    };

    auto* shown = host.get();
    // Shown before setup runs, because setup moves the focus into the content and that needs a
    // component that is on screen.
    showEmbeddedDialog (std::move (host));

    const ResultPath resultPath = [hostPtr] (int result) {
        if (hostPtr != nullptr)
            hostPtr->report (result);
    };
    if (setup)
        setup (*content, *shown, resultPath);
}

void DialogStack::showConfirmDialog (const juce::String& title, const juce::String& message, const juce::String& okText,
                                     const juce::String& cancelText, std::function<void (int)> onResult)
{
    launch ([=] { return std::make_unique<ConfirmContent> (title, message, okText, cancelText); },
            [] (QorModalContent& content, EmbeddedDialogHost& host, const ResultPath& report) {
                // The cast holds because the maker passed alongside creates exactly this type;
                // change the two together.
                auto& confirm = static_cast<ConfirmContent&> (content);
                confirm.okButton.onClick = [report] {
                    report (1);
                };
                confirm.cancelButton.onClick = [report] {
                    report (0);
                };
                // The look-and-feel lives in the content, so the host must let go of it before the
                // content dies; closeEmbeddedDialog and the host's destructor both do so.
                host.setLookAndFeel (&confirm.dialogLookAndFeel);
            },
            [callback = std::move (onResult)] (QorModalContent&, int result) {
                if (callback)
                    callback (result);
            });
}

void DialogStack::showNameDialog (const juce::String& title, const juce::String& prompt, const juce::String& initialText,
                                  std::function<void (int, const juce::String&)> onResult)
{
    launch ([=] { return std::make_unique<PresetNameContent> (title, prompt, initialText); },
            [] (QorModalContent& content, EmbeddedDialogHost& host, const ResultPath& report) {
                auto& entry = static_cast<PresetNameContent&> (content);
                entry.confirmButton.onClick = [report] {
                    report (1);
                };
                entry.cancelButton.onClick = [report] {
                    report (0);
                };
                // Return pressed in the field arrives here through field.onReturn and counts as
                // the confirm button.
                entry.onSubmit = [report] {
                    report (1);
                };
                host.setLookAndFeel (&entry.dialogLookAndFeel);
                if (entry.field.isShowing())
                    entry.field.grabKeyboardFocus();
                // Selects the initial text so that typing replaces it.
                entry.field.selectAll();
            },
            [callback = std::move (onResult)] (QorModalContent& content, int result) {
                // Called for a cancel too, with whatever the field holds, so the receiver must
                // look at the result before using the text.
                if (callback)
                    callback (result, static_cast<PresetNameContent&> (content).field.getText());
            });
}

void DialogStack::showEmbeddedDialog (std::unique_ptr<EmbeddedDialogHost> host)
{
    if (host == nullptr)
        return;
    if (onBeforeShow)
        onBeforeShow();

    // The bare pointer is kept because ownership moves into hosts below.
    auto* shown = host.get();
    editor.addAndMakeVisible (shown);
    shown->setBounds (editor.getLocalBounds());
    hosts.push_back (std::move (host));
    topmost = shown;
    ++openDialogCount;

    // A restoreZOrder hook replaces raiseTopmost completely, including its resizing and focus
    // handling.
    if (restoreZOrder)
        restoreZOrder();
    else
        raiseTopmost();
    if (shown->isShowing())
        shown->grabKeyboardFocus();
}

// Takes a host out of the open list without reporting a result. A null host or one no longer in
// the list is ignored, so closing twice is harmless to the count.
void DialogStack::closeEmbeddedDialog (EmbeddedDialogHost* host)
{
    const auto it = std::find_if (hosts.begin(), hosts.end(), [host] (const auto& h) { return h.get() == host; });
    if (host == nullptr || it == hosts.end())
        return;

    host->setLookAndFeel (nullptr);
    host->onResult = nullptr;
    host->setVisible (false);
    editor.removeChildComponent (host);
    // Parked rather than deleted: this call often comes from a button's click or the host's own
    // keyPressed, and those objects must survive until the call returns.
    retired.push_back (std::move (*it));
    hosts.erase (it);
    topmost = hosts.empty() ? nullptr : hosts.back().get();

    // Lowers the atomic count without ever passing below zero. If the exchange fails, count is
    // reloaded with the current value and the test runs again.
    auto count = openDialogCount.load();
    while (count > 0 && ! openDialogCount.compare_exchange_weak (count, count - 1))
    {
    }

    // The dialog below becomes the active one and takes over the focus; when the last one closes,
    // the focus is not assigned here.
    if (topmost != nullptr)
    {
        if (restoreZOrder)
            restoreZOrder();
        else
            raiseTopmost();
    }

    juce::WeakReference<DialogStack> self (this);
    juce::MessageManager::callAsync ([self] {
        if (self != nullptr)
            self->destroyRetired(); });
}

// Closes from the top down. Each call removes one host, so the loop ends, and the callers' result
// callbacks are not run.
void DialogStack::closeAll()
{
    while (! hosts.empty())
        closeEmbeddedDialog (hosts.back().get());
}

void DialogStack::destroyRetired()
{
    // Hosts closed while this runs wait for the next round.
    auto done = std::move (retired);
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly before deleting
    // hosts can add new ones to it.
    retired.clear();
    done.clear();
}

void DialogStack::raiseTopmost()
{
    if (topmost == nullptr)
        return;
    topmost->setBounds (editor.getLocalBounds());
    // Passing false raises the host without taking the focus; keepFocusInTopmost decides that
    // separately.
    topmost->toFront (false);
    keepFocusInTopmost();
}

void DialogStack::keepFocusInTopmost()
{
    if (topmost == nullptr || ! topmost->isShowing())
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Whatever inside the top dialog has the focus (the name field) keeps it.
    if (focused == topmost || topmost->isParentOf (focused))
        return;
    // Focus on something beneath the dialog moves up to it (to the name
    // field of a name dialog); focus in another window (the host's own) is
    // not taken.
    const auto* peer = editor.getPeer();
    // With no focused component in this process, the editor's native window tells whether the
    // keyboard is here at all.
    const bool inThisWindow = focused != nullptr ? (focused == &window || window.isParentOf (focused))
                                                 : (peer != nullptr && peer->isFocused());
    if (! inThisWindow)
        return;
    if (auto* entry = dynamic_cast<TextInputContent*> (topmost->getContent()); entry != nullptr && entry->field.isShowing())
        entry->field.grabKeyboardFocus();
    else
        topmost->grabKeyboardFocus();
}

// Hosts are children of the editor and move along with it, so only a new size matters. Every open
// host is resized, so a lower one already fits when those above it close.
void DialogStack::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;
    for (auto& h : hosts)
        h->setBounds (editor.getLocalBounds());
}
} // namespace QorDialog
