#include <gtest/gtest.h>

#include "TestSupport.h"
#include "presets/Snapshot.h"

// Sessions saved from a few patches, kept in the state fuzzer's seed corpus
// (tests/fuzz/corpus/state). Each committed session must keep restoring the
// patch it was saved from. After an intended change of the session format,
// write them again with
//   HEFTWERK_REGENERATE_FUZZ_CORPUS=1 build/tests/heftwerk-processor-tests --gtest_filter='SavedSessions*'
// The first byte of every corpus file picks the fuzzer's input kind: '0' a host
// chunk, '1' its XML text, '2' a preset file, '3' the XML text of a snapshot.

using namespace heftwerk;
using Slot = QorHeftwerkAudioProcessor::Slot;

namespace
{
juce::File corpusFolder() { return juce::File (heftwerk::buildpaths::sourceDir).getChildFile ("tests/fuzz/corpus/state"); }

bool regenerating() { return juce::SystemStats::getEnvironmentVariable ("HEFTWERK_REGENERATE_FUZZ_CORPUS", {}).isNotEmpty(); }

void loadPreset (QorHeftwerkAudioProcessor& p, const juce::String& id)
{
    auto& lib = *p.getPresetLibrary();
    lib.loadPresetFile (lib.resolvePresetFile (id));
    p.hostState().presetApplied (id);
}

/** What a restored session has to reproduce. */
struct Expected
{
    std::vector<float> values;
    bool stateA;
    juce::String pathA, pathB;
    uint32_t liveDirtyMask;
};

Expected expectedOf (QorHeftwerkAudioProcessor& p)
{
    Expected e;
    for (auto& id : allParameterIds())
        e.values.push_back (p.rawParameter (id)->load());
    e.stateA = p.hostState().isStateA();
    e.pathA = p.hostState().getSlotPath (Slot::A);
    e.pathB = p.hostState().getSlotPath (Slot::B);
    e.liveDirtyMask = p.hostState().getDirtyMask (p.hostState().liveSlot());
    return e;
}

std::unique_ptr<juce::XmlElement> sessionXml (QorHeftwerkAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
}

/** A snapshot as builds before the filter sentinels wrote it: no marker, and
    10 Hz / 20 kHz where the filters are off. */
juce::ValueTree legacySnapshotOf (QorHeftwerkAudioProcessor& p)
{
    auto tree = snapshot::unwrap (snapshot::captureSnapshot (p.parameters));
    tree.removeProperty (snapshot::sentinelMarker, nullptr);
    for (auto child : tree)
    {
        const auto id = child.getProperty ("id").toString();
        if (id == "lowCutFreq" || id == "outputHpf")
            child.setProperty ("value", 10.0, nullptr);
        else if (id == "highCutFreq" || id == "outputLpf")
            child.setProperty ("value", 20000.0, nullptr);
    }
    return tree;
}

/** One saved session: how its patch is made, and which kinds it is kept as. */
struct Patch
{
    const char* name;
    std::function<void (QorHeftwerkAudioProcessor&)> make;
    bool legacySlots = false;
};

const std::vector<Patch>& patches()
{
    static const std::vector<Patch> list {
        { "fresh", [] (QorHeftwerkAudioProcessor&) {
         } },
        { "ab-factory-presets-dirty", [] (QorHeftwerkAudioProcessor& p) {
             loadPreset (p, "Factory/Tape Crunch");
             test::setPlain (p, "inputGain", 6.0f); // A dirty
             p.hostState().switchToSlot (Slot::B);
             loadPreset (p, "Factory/Warm Vox");
             test::setPlain (p, "tubeMix", 40.0f); // B dirty
             test::setPlain (p, "clipMode", 2.0f);
             p.hostState().switchToSlot (Slot::A);
         } },
        { "slot-b-user-preset-bypassed", [] (QorHeftwerkAudioProcessor& p) {
             p.hostState().switchToSlot (Slot::B);
             test::setPlain (p, "lowCutFreq", 80.0f);
             test::setPlain (p, "outputLpf", 12000.0f);
             test::setPlain (p, "ureiMix", 65.0f);
             test::setPlain (p, "cleanMode", 1.0f);
             ASSERT_TRUE (p.getPresetLibrary()->saveUserPreset ("My Bus").wasOk());
             p.hostState().presetApplied ("User/My Bus");
             test::setPlain (p, "globalMix", 70.0f); // B dirty
             test::setPlain (p, "bypassOn", 1.0f);
         } },
        { "clipboard-pasted-into-b", [] (QorHeftwerkAudioProcessor& p) {
             loadPreset (p, "Factory/Drum Bus");
             test::setPlain (p, "neveMix", 33.0f);
             ASSERT_TRUE (p.hostState().copyStateToClipboard (Slot::A));
             ASSERT_TRUE (p.hostState().pasteStateFromClipboard (Slot::B));
             p.hostState().switchToSlot (Slot::B);
             test::setPlain (p, "autoGainOn", 1.0f);
         } },
        // Both slots saved by a build before the filter sentinels: every cut
        // filter at the old 10 Hz / 20 kHz "off" values, which restore as off.
        { "legacy-sentinel-slots", [] (QorHeftwerkAudioProcessor& p) {
             test::setPlain (p, "fetMix", 25.0f);
             p.hostState().switchToSlot (Slot::B);
             test::setPlain (p, "tapeMix", 50.0f);
         },
          true },
    };
    return list;
}

/** The session of a patch as it is committed. */
juce::MemoryBlock sessionOf (QorHeftwerkAudioProcessor& p, const Patch& patch)
{
    auto xml = sessionXml (p);
    if (patch.legacySlots)
    {
        for (auto slot : { Slot::A, Slot::B })
        {
            p.hostState().switchToSlot (slot);
            const auto legacy = snapshot::wrap (legacySnapshotOf (p));
            auto* element = xml->getChildByName (slot == Slot::A ? "STATE_A" : "STATE_B");
            element->deleteAllTextElements();
            element->addTextElement (legacy.toBase64Encoding());
        }
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::MemoryBlock withKind (char kind, const void* data, size_t size)
{
    juce::MemoryBlock block (&kind, 1);
    block.append (data, size);
    return block;
}

void writeCorpusFile (const juce::String& name, const juce::MemoryBlock& block)
{
    ASSERT_TRUE (corpusFolder().createDirectory());
    ASSERT_TRUE (corpusFolder().getChildFile (name).replaceWithData (block.getData(), block.getSize())) << name;
}

juce::MemoryBlock readCorpusFile (const juce::String& name)
{
    juce::MemoryBlock block;
    corpusFolder().getChildFile (name).loadFileAsData (block);
    return block;
}
} // namespace

TEST (SavedSessions, EachRestoresThePatchItWasSavedFrom)
{
    for (const auto& patch : patches())
    {
        SCOPED_TRACE (patch.name);
        // Each patch starts from an empty user folder.
        QorHeftwerkAudioProcessor source;
        source.getPresetLibrary()->getUserFolder().deleteRecursively();
        source.getPresetLibrary()->getUserFolder().createDirectory();
        patch.make (source);
        auto expected = expectedOf (source);

        const auto binaryName = juce::String ("session-") + patch.name + ".bin";
        const auto xmlName = juce::String ("session-") + patch.name + ".xml";
        if (regenerating())
        {
            const auto session = sessionOf (source, patch);
            writeCorpusFile (binaryName, withKind ('0', session.getData(), session.getSize()));
            const auto text = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize())->toString().toStdString();
            writeCorpusFile (xmlName, withKind ('1', text.data(), text.size()));
        }

        // The binary chunk and its XML text restore the same patch.
        const auto binary = readCorpusFile (binaryName);
        const auto text = readCorpusFile (xmlName);
        ASSERT_GT (binary.getSize(), 1u);
        ASSERT_EQ (binary[0], '0');
        ASSERT_EQ (text[0], '1');
        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 ((const char*) text.getData() + 1, (int) text.getSize() - 1));
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock fromText;
        juce::AudioProcessor::copyXmlToBinary (*xml, fromText);

        for (const auto& chunk : { juce::MemoryBlock ((const char*) binary.getData() + 1, binary.getSize() - 1), fromText })
        {
            QorHeftwerkAudioProcessor restored;
            restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
            const auto got = expectedOf (restored);
            EXPECT_EQ (got.values, expected.values);
            EXPECT_EQ (got.stateA, expected.stateA);
            EXPECT_EQ (got.pathA, expected.pathA);
            EXPECT_EQ (got.pathB, expected.pathB);
            EXPECT_EQ (got.liveDirtyMask, expected.liveDirtyMask);
        }
    }
}

TEST (SavedSessions, SnapshotsAndPresetFilesInTheCorpus)
{
    // A current and a pre-marker snapshot of one patch, written into a slot.
    QorHeftwerkAudioProcessor source;
    test::setPlain (source, "toneTilt", -4.0f);
    test::setPlain (source, "sslMix", 80.0f);
    const auto expected = expectedOf (source).values;
    if (regenerating())
    {
        for (const auto& [name, tree] : { std::pair { "snapshot-current.xml", snapshot::unwrap (snapshot::captureSnapshot (source.parameters)) },
                                          std::pair { "snapshot-legacy-sentinel.xml", legacySnapshotOf (source) } })
        {
            const auto text = tree.toXmlString().toStdString();
            writeCorpusFile (name, withKind ('3', text.data(), text.size()));
        }
        for (const auto& entry : PresetLibrary::shippedPresets())
        {
            int size = 0;
            const auto* data = findEmbeddedResource (entry.fileName, size);
            ASSERT_NE (data, nullptr);
            writeCorpusFile ("preset-" + entry.fileName.replaceCharacter (' ', '-'), withKind ('2', data, (size_t) size));
        }
    }

    for (auto* name : { "snapshot-current.xml", "snapshot-legacy-sentinel.xml" })
    {
        SCOPED_TRACE (name);
        const auto text = readCorpusFile (name);
        ASSERT_EQ (text[0], '3');
        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 ((const char*) text.getData() + 1, (int) text.getSize() - 1));
        ASSERT_NE (xml, nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        QorHeftwerkAudioProcessor target;
        test::setPlain (target, "lowCutFreq", 300.0f);
        ASSERT_TRUE (target.hostState().writeSlot (target.hostState().liveSlot(), blob));
        EXPECT_EQ (expectedOf (target).values, expected);
    }

    // Every factory preset is in the corpus as it is shipped.
    for (const auto& entry : PresetLibrary::shippedPresets())
    {
        int size = 0;
        const auto* data = findEmbeddedResource (entry.fileName, size);
        EXPECT_EQ (readCorpusFile ("preset-" + entry.fileName.replaceCharacter (' ', '-')), withKind ('2', data, (size_t) size))
            << entry.fileName;
    }
}
