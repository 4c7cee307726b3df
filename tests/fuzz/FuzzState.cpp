// libFuzzer target: the first byte picks the input kind, the rest is fed to
// setStateInformation (as is, or wrapped as XML) or loaded as a preset file.
#include "processor/PluginProcessor.h"

#include <cstdlib>

namespace
{
struct Fixture
{
    Fixture()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("heftwerk-fuzz-home");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<QorHeftwerkAudioProcessor>();
        presetFile = home.getChildFile ("fuzz.qor");
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File home, presetFile;
    std::unique_ptr<QorHeftwerkAudioProcessor> processor;
};
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size < 1)
        return 0;
    auto& p = *fixture.processor;
    const auto kind = data[0] % 3;
    ++data;
    --size;
    if (kind == 0)
    {
        p.setStateInformation (data, (int) size);
    }
    else if (kind == 1)
    {
        if (auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 ((const char*) data, (int) size)))
        {
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            p.setStateInformation (block.getData(), (int) block.getSize());
        }
    }
    else
    {
        fixture.presetFile.replaceWithData (data, size);
        p.getPresetLibrary()->loadPresetFile (fixture.presetFile);
    }
    for (auto& id : heftwerk::allParameterIds())
        if (! std::isfinite (p.rawParameter (id)->load()))
            std::abort();
    return 0;
}
