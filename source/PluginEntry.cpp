#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

/** The entry point the plug-in format wrappers call to create an instance. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    heftwerk::installEditor();
    return new QorHeftwerkAudioProcessor();
}
