#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace heftwerk
{
/** Connects a parameter to a control without locking or posting on the thread
    that changes the parameter: the listener only stores the new normalised
    value and raises a flag; the owner's timer calls applyPending() on the
    message thread. A change made on the message thread itself (a drag, a
    preset load) reaches the control at once; that thread is recognised by the
    id recorded at construction, without the message manager's lock. The
    user's edits reach the parameter inside change gestures. */
class ParameterControlAttachment : private juce::AudioProcessorParameter::Listener
{
public:
    ParameterControlAttachment (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);
    ~ParameterControlAttachment() override;

    /** On the message thread: shows a value that changed since the last
        call; true when there was one. */
    bool applyPending();

protected:
    /** Shows a plain (denormalised) value on the control. */
    virtual void showValue (float plainValue) = 0;

    /** The user's edits. A drag or a typed value opens an edit, sends its
        values and closes it; a click sends one value as an edit of its own.
        Either way the host sees one gesture and the undo manager one
        transaction. */
    enum class EditScope
    {
        alreadyOpen,
        ownEdit
    };
    void openEdit();
    void closeEdit();
    void sendValue (float plainValue, EditScope scope);

    juce::RangedAudioParameter& parameter;
    bool ignoreCallbacks = false;

    /** Shows the parameter's current value; the subclass calls it once built. */
    void sendInitialUpdate();

    /** The final class registers in its constructor body and unregisters
        first thing in its destructor. */
    void startListening();
    void stopListening();

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::UndoManager* undoManager = nullptr;
    const juce::Thread::ThreadID messageThread;
    std::atomic<float> pendingValue;
    std::atomic<bool> changed { false };

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
};

class SliderControlAttachment final : public ParameterControlAttachment, private juce::Slider::Listener
{
public:
    SliderControlAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider, juce::UndoManager* undoManager);
    ~SliderControlAttachment() override;

private:
    void showValue (float plainValue) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { openEdit(); }
    void sliderDragEnded (juce::Slider*) override { closeEdit(); }

    juce::Slider& slider;
};

class ButtonControlAttachment final : public ParameterControlAttachment, private juce::Button::Listener
{
public:
    ButtonControlAttachment (juce::RangedAudioParameter& parameter, juce::Button& button, juce::UndoManager* undoManager);
    ~ButtonControlAttachment() override;

private:
    void showValue (float plainValue) override;
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
};
/** A switch bound to a parameter the way a knob is: a click on an on/off
    switch (one that toggles itself) sets the parameter to the switch's new
    state, a click on a choice steps the parameter to its next choice
    (wrapping), each as one edit; whenever the parameter changes, on the
    message thread, `show` gets its state (0 / 1, or the choice's index) and
    the switch's toggle state follows without a click message. */
class SwitchControlAttachment final : public ParameterControlAttachment, private juce::Button::Listener
{
public:
    SwitchControlAttachment (juce::RangedAudioParameter& parameter, juce::Button& button, juce::UndoManager* undoManager,
                             std::function<void (int state)> show);
    ~SwitchControlAttachment() override;

    /** The parameter's state: 0 or 1 for an on/off parameter, else the
        choice's index. */
    int state() const;
    int numStates() const;

private:
    void showValue (float plainValue) override;
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    std::function<void (int)> show;
};
} // namespace heftwerk
