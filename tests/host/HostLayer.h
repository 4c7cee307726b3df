#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <filesystem>

#include "BuildPaths.h"

/** A small host of our own: loads the built bundles through JUCE's VST3 and
    LV2 hosting, the way a DAW would. */
namespace hostlayer
{
enum class Format
{
    vst3,
    lv2
};

inline const char* formatName (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

/** The bundle the tests load: the one this build made, or the one that
    HEFTWERK_VST3_BUNDLE or HEFTWERK_LV2_BUNDLE names (an installed copy, such
    as /usr/lib/vst3/Heftwerk.vst3). */
inline juce::String bundlePath (Format f)
{
    const char* chosen = std::getenv (f == Format::vst3 ? "HEFTWERK_VST3_BUNDLE" : "HEFTWERK_LV2_BUNDLE");
    if (chosen != nullptr && *chosen != 0)
        return chosen;
    return f == Format::vst3 ? heftwerk::buildpaths::vst3Bundle : heftwerk::buildpaths::lv2Bundle;
}

struct Host
{
    juce::AudioPluginFormatManager formats;

    Host()
    {
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::LV2PluginFormat());
    }

    juce::AudioPluginFormat& format (Format f)
    {
        const juce::String name = formatName (f);
        for (auto* fmt : formats.getFormats())
            if (fmt->getName() == name)
                return *fmt;
        jassertfalse;
        return *formats.getFormat (0);
    }

    std::unique_ptr<juce::PluginDescription> describe (Format f)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format (f).findAllTypesForFile (types, bundlePath (f));
        if (types.isEmpty())
            return {};
        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    std::unique_ptr<juce::AudioPluginInstance> load (Format f, double sampleRate = 48000.0, int blockSize = 512)
    {
        auto desc = describe (f);
        if (desc == nullptr)
            return {};
        juce::String error;
        auto instance = formats.createPluginInstance (*desc, sampleRate, blockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << "could not load " << formatName (f) << ": " << error;
        return instance;
    }
};

inline int countThreads()
{
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

/** Plays silence through a prepared instance for a while, dispatching
    messages in between, as a host plays while its user interface runs: a
    value that reaches the plug-in with the audio (LV2's control ports) and
    what the plug-in does about it on its message thread (a change of the
    quality setting and the latency that follows) take effect meanwhile. */
inline void playSilence (juce::AudioPluginInstance& p, int blockSize, int milliseconds)
{
    juce::AudioBuffer<float> buffer (std::max (2, p.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}
} // namespace hostlayer
