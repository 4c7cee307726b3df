#include "processor/PluginProcessor.h"

/** The entry point the plug-in format wrappers call to create an instance. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QorHeftwerkAudioProcessor();
}
