// libFuzzer target for what the processor reads from outside: the first byte
// picks the input kind ('0' to '3' in the seed corpus), the rest is
//   0: a host chunk, fed to setStateInformation as it is;
//   1: the XML text of a host chunk, wrapped as the host would hand it over;
//   2: a preset file, loaded by the preset library;
//   3: the XML text of a parameter snapshot, written into the live slot.
// After each input the live parameters are finite and inside their ranges,
// and when the input changed the sound or the slot, a session saved from the
// result restores to the same sound and slots.
#include "FuzzSupport.h"

namespace
{
using namespace heftwerk;

struct Fixture
{
    fuzz::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<QorHeftwerkAudioProcessor> processor = std::make_unique<QorHeftwerkAudioProcessor>();
    juce::File presetFile = home.folder.getChildFile ("fuzz.qor");
};

/** The bytes as the text of the framework's wrapped binary XML (magic,
    length, text, zero), untouched, so that text which is not UTF-8 or not
    XML reaches the product's own reader. */
juce::MemoryBlock wrapXmlText (const uint8_t* data, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (data, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size < 1)
        return 0;
    auto& p = *fixture.processor;
    const auto before = fuzz::liveValues (p);
    const auto slotBefore = p.hostState().liveSlot();
    const auto kind = data[0] % 4;
    ++data;
    --size;
    switch (kind)
    {
        case 0:
            p.setStateInformation (data, (int) size);
            break;
        case 1:
            if (const auto block = wrapXmlText (data, size); ! block.isEmpty())
                p.setStateInformation (block.getData(), (int) block.getSize());
            break;
        case 2:
            fixture.presetFile.replaceWithData (data, size);
            p.getPresetLibrary()->loadPresetFile (fixture.presetFile);
            break;
        default:
            if (const auto block = wrapXmlText (data, size); ! block.isEmpty())
                p.hostState().writeSlot (p.hostState().liveSlot(), block);
            break;
    }
    fuzz::requireParametersInRange (p);
    if (fuzz::liveValues (p) != before || p.hostState().liveSlot() != slotBefore)
    {
        fuzz::requireSessionRoundTrip (p);
        fuzz::requireParametersInRange (p);
    }
    return 0;
}
