#include "ParameterControlAttachment.h"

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

void ParameterControlAttachment::applyPending()
{
    if (! changed.exchange (false))
        return;
    showValue (parameter.convertFrom0to1 (pendingValue.load()));
}

void ParameterControlAttachment::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    parameter.beginChangeGesture();
}

void ParameterControlAttachment::endGesture()
{
    parameter.endChangeGesture();
}

void ParameterControlAttachment::setValueAsPartOfGesture (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);
    if (! juce::approximatelyEqual (parameter.getValue(), normalised))
        parameter.setValueNotifyingHost (normalised);
}

void ParameterControlAttachment::setValueAsCompleteGesture (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);
    if (juce::approximatelyEqual (parameter.getValue(), normalised))
        return;
    beginGesture();
    parameter.setValueNotifyingHost (normalised);
    endGesture();
}

//==============================================================================
SliderControlAttachment::SliderControlAttachment (juce::RangedAudioParameter& p, juce::Slider& s, juce::UndoManager* um)
    : ParameterControlAttachment (p, um), slider (s)
{
    auto& param = parameter;
    slider.valueFromTextFunction = [&param] (const juce::String& text) {
        return (double) param.convertFrom0to1 (param.getValueForText (text));
    };
    slider.textFromValueFunction = [&param] (double value) {
        return param.getText (param.convertTo0to1 ((float) value), 0);
    };
    slider.setDoubleClickReturnValue (true, param.convertFrom0to1 (param.getDefaultValue()));

    // The slider keeps the parameter's own mapping (custom ones included),
    // over whatever start and end the slider is given.
    auto range = param.getNormalisableRange();
    juce::NormalisableRange<double> sliderRange {
        (double) range.start, (double) range.end,
        [range] (double start, double end, double normalised) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertFrom0to1 ((float) normalised);
        },
        [range] (double start, double end, double mapped) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertTo0to1 ((float) mapped);
        },
        [range] (double start, double end, double mapped) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.snapToLegalValue ((float) mapped);
        }
    };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    startListening();
    sendInitialUpdate();
    slider.valueChanged();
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
        setValueAsPartOfGesture ((float) slider.getValue());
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
        setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
} // namespace heftwerk
