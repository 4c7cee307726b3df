#include "ParameterControlAttachment.h"

#include <memory>

namespace heftwerk
{
ParameterControlAttachment::ParameterControlAttachment (juce::RangedAudioParameter& p, juce::UndoManager* um)
    : parameter (p), undoManager (um), messageThread (juce::Thread::getCurrentThreadId()), pendingValue (p.getValue())
{
}

ParameterControlAttachment::~ParameterControlAttachment()
{
    stopListening();
}

// The final classes start and stop listening themselves: a callback from the
// automating thread makes a virtual call on this object, so it must never
// overlap the constructors or destructors that rewrite the object's type.
void ParameterControlAttachment::startListening()
{
    parameter.addListener (this);
}

void ParameterControlAttachment::stopListening()
{
    parameter.removeListener (this);
}

void ParameterControlAttachment::sendInitialUpdate()
{
    pendingValue.store (parameter.getValue());
    changed.store (true);
    applyPending();
}

void ParameterControlAttachment::parameterValueChanged (int, float newValue)
{
    // Any thread, the processing thread included: no lock, no message.
    pendingValue.store (newValue);
    changed.store (true);
    if (juce::Thread::getCurrentThreadId() == messageThread)
        applyPending();
}

bool ParameterControlAttachment::applyPending()
{
    if (! changed.exchange (false))
        return false;
    showValue (parameter.convertFrom0to1 (pendingValue.load()));
    return true;
}

void ParameterControlAttachment::openEdit()
{
    // A fresh undo transaction, so that the edit undoes as one step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void ParameterControlAttachment::closeEdit()
{
    parameter.endChangeGesture();
}

void ParameterControlAttachment::sendValue (float plainValue, EditScope scope)
{
    // A value the parameter holds already (a control echoing it, a typed
    // value equal to it) tells the host nothing, not even a gesture.
    const auto normalised = parameter.convertTo0to1 (plainValue);
    if (juce::approximatelyEqual (normalised, parameter.getValue()))
        return;

    const bool ownEdit = scope == EditScope::ownEdit;
    if (ownEdit)
        openEdit();
    parameter.setValueNotifyingHost (normalised);
    if (ownEdit)
        closeEdit();
}

//==============================================================================
namespace
{
    /** The slider's range in the parameter's terms: the parameter's mapping
        between value and proportion and its snapping (custom ones too, such as
        the filters' OFF zones), over the ends the slider passes in, and its
        interval and skew, which the slider reads for its own use. */
    juce::NormalisableRange<double> sliderRangeFor (const juce::NormalisableRange<float>& parameterRange)
    {
        // One copy of the parameter's range serves the three functions; each
        // call first gives it the ends the slider hands over.
        const auto mapping = std::make_shared<juce::NormalisableRange<float>> (parameterRange);
        const auto between = [mapping] (double start, double end) -> const juce::NormalisableRange<float>& {
            mapping->start = (float) start;
            mapping->end = (float) end;
            return *mapping;
        };

        juce::NormalisableRange<double> range (
            (double) parameterRange.start, (double) parameterRange.end,
            [between] (double start, double end, double proportion) {
                return (double) between (start, end).convertFrom0to1 ((float) proportion);
            },
            [between] (double start, double end, double value) {
                return (double) between (start, end).convertTo0to1 ((float) value);
            },
            [between] (double start, double end, double value) {
                return (double) between (start, end).snapToLegalValue ((float) value);
            });
        range.interval = parameterRange.interval;
        range.skew = parameterRange.skew;
        range.symmetricSkew = parameterRange.symmetricSkew;
        return range;
    }
} // namespace

SliderControlAttachment::SliderControlAttachment (juce::RangedAudioParameter& p, juce::Slider& s, juce::UndoManager* um)
    : ParameterControlAttachment (p, um), slider (s)
{
    // The slider writes and reads its values as the parameter's own text,
    // returns to the parameter's default on a double-click, and moves along
    // the parameter's range. (The lambdas hold the parameter, which outlives
    // both the slider and this attachment.)
    slider.textFromValueFunction = [&p] (double plainValue) {
        return p.getText (p.convertTo0to1 ((float) plainValue), 0);
    };
    slider.valueFromTextFunction = [&p] (const juce::String& text) {
        return (double) p.convertFrom0to1 (p.getValueForText (text));
    };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));
    slider.setNormalisableRange (sliderRangeFor (p.getNormalisableRange()));

    startListening();
    sendInitialUpdate();
    slider.addListener (this);
}

SliderControlAttachment::~SliderControlAttachment()
{
    stopListening();
    slider.removeListener (this);
}

void SliderControlAttachment::showValue (float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void SliderControlAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        sendValue ((float) slider.getValue(), EditScope::alreadyOpen);
}

//==============================================================================
ButtonControlAttachment::ButtonControlAttachment (juce::RangedAudioParameter& p, juce::Button& b, juce::UndoManager* um)
    : ParameterControlAttachment (p, um), button (b)
{
    startListening();
    sendInitialUpdate();
    button.addListener (this);
}

ButtonControlAttachment::~ButtonControlAttachment()
{
    stopListening();
    button.removeListener (this);
}

void ButtonControlAttachment::showValue (float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    button.setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonControlAttachment::buttonClicked (juce::Button*)
{
    if (! ignoreCallbacks)
        sendValue (button.getToggleState() ? 1.0f : 0.0f, EditScope::ownEdit);
}

//==============================================================================
SwitchControlAttachment::SwitchControlAttachment (juce::RangedAudioParameter& p, juce::Button& b, juce::UndoManager* um,
                                                  std::function<void (int)> showState)
    : ParameterControlAttachment (p, um), button (b), show (std::move (showState))
{
    startListening();
    sendInitialUpdate();
    button.addListener (this);
}

SwitchControlAttachment::~SwitchControlAttachment()
{
    stopListening();
    button.removeListener (this);
}

int SwitchControlAttachment::numStates() const
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return juce::jmax (1, choice->choices.size());
    const int steps = parameter.getNumSteps();
    return steps >= 2 && steps <= 16 ? steps : 2;
}

int SwitchControlAttachment::state() const
{
    const int n = numStates();
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return juce::jlimit (0, n - 1, choice->getIndex());
    if (n == 2)
        return parameter.getValue() > 0.5f ? 1 : 0;
    return juce::jlimit (0, n - 1, juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue())));
}

void SwitchControlAttachment::showValue (float)
{
    const int s = state();
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    if (button.getClickingTogglesState())
        button.setToggleState (s != 0, juce::dontSendNotification);
    if (show)
        show (s);
}

void SwitchControlAttachment::buttonClicked (juce::Button*)
{
    if (ignoreCallbacks)
        return;
    if (button.getClickingTogglesState())
    {
        sendValue (button.getToggleState() ? 1.0f : 0.0f, EditScope::ownEdit);
        return;
    }
    const int next = (state() + 1) % numStates();
    sendValue ((float) next, EditScope::ownEdit);
}
} // namespace heftwerk
