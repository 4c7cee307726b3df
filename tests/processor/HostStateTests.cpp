/*
 * Checks how a processor's sound and session data are saved, loaded, compared and moved between
 * two slots. Small helpers turn XML into the framework's binary wrapping and back, so a test can
 * save a real state, edit it and load the result. The usual path sets parameters on one processor,
 * takes a chunk or snapshot, gives it to a second processor and reads back values and slot
 * metadata. One of the slots A and B is live and matches the parameters, while the other holds a
 * stored snapshot. Input refused as a whole must leave values, slots, paths and dirty marks as
 * they were.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "TestSupport.h"
#include "presets/Snapshot.h"

using namespace heftwerk;
using Slot = QorHeftwerkAudioProcessor::Slot;

namespace
{
// Text that does not parse yields an empty block, not an error here. A test that expects success
// then fails at its assertion on applySnapshot, since an empty block is refused.
juce::MemoryBlock wrapText (const juce::String& xmlText)
{
    auto xml = juce::XmlDocument::parse (xmlText);
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Reads the stored value in the parameter's own units, such as 42 for a mix or 20001 for a
// low-pass that is off, not the 0 to 1 value the host sees.
float plain (QorHeftwerkAudioProcessor& p, const char* id) { return p.rawParameter (id)->load(); }

juce::MemoryBlock stateOf (QorHeftwerkAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// Takes the chunk apart with the framework's own reader. The result is a separate copy: a test can
// edit it, and must wrap it again with chunkFromXml before a processor can load it.
std::unique_ptr<juce::XmlElement> stateXml (QorHeftwerkAudioProcessor& p)
{
    const auto b = stateOf (p);
    return juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
}

juce::MemoryBlock chunkFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (xml, b);
    return b;
}

// Values follow the order of allParameterIds, so two results can be compared with ==. That
// comparison is exact, so a reload must restore each float and not just come close.
std::vector<float> allValues (QorHeftwerkAudioProcessor& p)
{
    std::vector<float> v;
    for (auto& id : allParameterIds())
        v.push_back (p.rawParameter (id)->load());
    return v;
}
} // namespace

// In an unmarked document 10 Hz and 20 kHz mean off, in a marked one they are real frequencies.
// Applying a document turns the old values into 0 and 20001 and leaves the marker on the live
// state, so that its values are taken literally from then on.
TEST (Snapshot, FilterSentinelMigration)
{
    struct Case
    {
        // Spliced into the root tag as it stands, so a marker that is not empty needs its leading
        // space.
        const char* marker;
        const char* low;
        const char* high;
        float lowAfter, highAfter;
    };
    const Case cases[] = {
        { "", "10", "20000", 0.0f, 20001.0f },                                  // old "off" values
        { " filterOffSentinelsVersion=\"1\"", "10", "20000", 10.0f, 20000.0f }, // marked: real 10 Hz / 20 kHz
        { "", "10.00005", "19999.99995", 0.0f, 20001.0f },                      // within 0.0001
        { "", "10.001", "19999.9", 10.0f, 20000.0f },                           // not within: kept (then rounded)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.low) + c.marker);
        QorHeftwerkAudioProcessor p;
        const auto blob = wrapText (juce::String ("<HeftwerkParamsV2") + c.marker + "><PARAM id=\"lowCutFreq\" value=\"" + c.low
                                    + "\"/><PARAM id=\"highCutFreq\" value=\"" + c.high + "\"/></HeftwerkParamsV2>");
        ASSERT_TRUE (snapshot::applySnapshot (p.parameters, blob));
        // Half a unit of tolerance still tells 20000 from 20001 in the next check, so a real 20
        // kHz cannot pass as off.
        EXPECT_NEAR (plain (p, "lowCutFreq"), c.lowAfter, 0.5f);
        EXPECT_NEAR (plain (p, "highCutFreq"), c.highAfter, 0.5f);
        // The marker is 1 afterwards in each case, even where the document had none.
        EXPECT_EQ ((int) p.parameters.state.getProperty (snapshot::sentinelMarker), 1);
    }
}

// A captured snapshot holds the sound only: its root carries no slot flag or preset name, and the
// bypass has no child in it.
TEST (Snapshot, CaptureAndApplyRules)
{
    QorHeftwerkAudioProcessor p;
    test::setPlain (p, "tubeMix", 42.0f);
    test::setPlain (p, "bypassOn", 1.0f);
    // Both properties go onto the live tree itself, so their absence below shows that the capture
    // strips them.
    p.parameters.state.setProperty ("isStateA", true, nullptr);
    p.parameters.state.setProperty ("presetName", "x", nullptr);

    const auto blob = snapshot::captureSnapshot (p.parameters);
    auto tree = snapshot::unwrap (blob);
    ASSERT_TRUE (tree.isValid());
    // Without the marker, a captured high-pass of 10 Hz would be taken for off when the snapshot
    // is applied.
    EXPECT_EQ ((int) tree.getProperty (snapshot::sentinelMarker), 1);
    EXPECT_FALSE (tree.hasProperty ("isStateA"));
    EXPECT_FALSE (tree.hasProperty ("presetName"));
    for (auto child : tree)
        EXPECT_NE (child.getProperty ("id").toString(), "bypassOn");

    // A snapshot carrying bypassOn = 1 never switches the bypass.
    QorHeftwerkAudioProcessor q;
    ASSERT_TRUE (snapshot::applySnapshot (q.parameters, wrapText ("<HeftwerkParamsV2 filterOffSentinelsVersion=\"1\"><PARAM id=\"bypassOn\" value=\"1.0\"/>"
                                                                  "<PARAM id=\"tubeMix\" value=\"0.00\"/></HeftwerkParamsV2>")));
    EXPECT_EQ (plain (q, "bypassOn"), 0.0f);

    // "0.00" and "0.0" and "0" are the same value.
    for (auto* text : { "0.00", "0.0", "0" })
    {
        ASSERT_TRUE (snapshot::applySnapshot (q.parameters, wrapText (juce::String ("<HeftwerkParamsV2 filterOffSentinelsVersion=\"1\"><PARAM id=\"depthGain\" value=\"") + text + "\"/></HeftwerkParamsV2>")));
        EXPECT_EQ (plain (q, "depthGain"), 0.0f) << text;
    }

    // Rejected input leaves everything as it was.
    test::setPlain (q, "fetMix", 33.0f);
    const auto before = allValues (q);
    juce::MemoryBlock garbage ("not xml at all", 14);
    // Three ways to fail: an empty block, bytes without the wrapping, and a well-formed, wrapped
    // document with the wrong root name.
    for (const auto& bad : { juce::MemoryBlock(), garbage, wrapText ("<Other><PARAM id=\"fetMix\" value=\"1\"/></Other>") })
        EXPECT_FALSE (snapshot::applySnapshot (q.parameters, bad));
    EXPECT_EQ (allValues (q), before);

    // Values that are not finite leave their parameters alone.
    ASSERT_TRUE (snapshot::applySnapshot (q.parameters, wrapText ("<HeftwerkParamsV2 filterOffSentinelsVersion=\"1\"><PARAM id=\"fetMix\" value=\"nan\"/>"
                                                                  "<PARAM id=\"tubeMix\" value=\"inf\"/></HeftwerkParamsV2>")));
    EXPECT_EQ (plain (q, "fetMix"), 33.0f);
    EXPECT_TRUE (std::isfinite (plain (q, "tubeMix")));
}

// Both slots, their dirty marks, the choice of live slot and the bypass travel in one chunk. Slot
// A holds 20 and slot B 70, so the values show which slot ended up where.
TEST (HostState, SaveWithSlotBLiveLoadsIntoAFreshInstance)
{
    QorHeftwerkAudioProcessor a;
    test::setPlain (a, "tubeMix", 20.0f);
    // Slot B was never filled, so it starts from A's sound. A keeps its 20 while the changes below
    // go to B.
    a.hostState().switchToSlot (Slot::B);
    test::setPlain (a, "tubeMix", 70.0f);
    test::setPlain (a, "cleanMode", 2.0f);
    test::setPlain (a, "bypassOn", 1.0f);
    const auto chunk = stateOf (a);

    QorHeftwerkAudioProcessor b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (b.hostState().isStateA());
    EXPECT_FLOAT_EQ (plain (b, "tubeMix"), 70.0f);
    EXPECT_FLOAT_EQ (plain (b, "cleanMode"), 2.0f);
    EXPECT_FLOAT_EQ (plain (b, "bypassOn"), 1.0f);
    EXPECT_EQ (b.hostState().getDirtyMask (Slot::B), a.hostState().getDirtyMask (Slot::B));
    // Rules out that the two masks agree merely because both are zero.
    EXPECT_NE (b.hostState().getDirtyMask (Slot::B), 0u);
    b.hostState().switchToSlot (Slot::A);
    EXPECT_FLOAT_EQ (plain (b, "tubeMix"), 20.0f);
    EXPECT_FLOAT_EQ (plain (b, "bypassOn"), 1.0f); // the bypass is not part of a slot

    // Every pluginVersion (or none) loads by the same rules.
    auto xml = stateXml (a);
    // The same tree is edited in each round, and the empty string stands for a state with no
    // version attribute at all.
    for (auto* version : { "0.1", "9.9.9", "" })
    {
        if (*version == 0)
            xml->removeAttribute ("pluginVersion");
        else
            xml->setAttribute ("pluginVersion", version);
        QorHeftwerkAudioProcessor c;
        const auto block = chunkFromXml (*xml);
        c.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (plain (c, "tubeMix"), 70.0f) << version;
    }
}

// Edits the metadata of a saved state and loads it into new processors. Paths may come under
// either of two attribute names, a baseline of the wrong length is dropped while its dirty mask is
// kept, and absent metadata falls back to defaults.
TEST (HostState, PresetMetaVariants)
{
    QorHeftwerkAudioProcessor a;
    test::setPlain (a, "fetMix", 10.0f);
    a.hostState().switchToSlot (Slot::B);
    test::setPlain (a, "fetMix", 60.0f); // B dirty
    // Back on A before saving, so that A is the live slot in the chunk and B the stored one.
    a.hostState().switchToSlot (Slot::A);
    auto xml = stateXml (a);
    auto* meta = xml->getChildByName ("PRESET_META");
    ASSERT_NE (meta, nullptr);
    // Baseline fields are separated by commas and written with nine decimals, which this exact
    // text comparison makes part of the saved format.
    EXPECT_EQ (meta->getChildByName ("BASELINE_A")->getAllSubText().upToFirstOccurrenceOf (",", false, false), "0.500000000");

    // Only slotAPath / slotBPath.
    meta->removeAttribute ("presetAPath");
    meta->removeAttribute ("presetBPath");
    meta->setAttribute ("slotAPath", "User/Mine");
    meta->setAttribute ("slotBPath", "Factory/Tape Crunch");
    // BASELINE_B with 18 values.
    auto* baselineB = meta->getChildByName ("BASELINE_B");
    juce::StringArray fields;
    fields.addTokens (baselineB->getAllSubText(), ",", {});
    // Removes from index 18 onwards. A count that reaches past the end is cut short, so 18 fields
    // remain.
    fields.removeRange (18, 10);
    baselineB->deleteAllTextElements();
    baselineB->addTextElement (fields.joinIntoString (","));
    const auto savedMaskB = meta->getIntAttribute ("dirtyMaskB");
    // B must be dirty here, otherwise a kept mask could not be told from one that was reset.
    ASSERT_NE (savedMaskB, 0);

    QorHeftwerkAudioProcessor b;
    const auto chunk = chunkFromXml (*xml);
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (b.hostState().getSlotPath (Slot::A), "User/Mine");
    EXPECT_EQ (b.hostState().getSlotPath (Slot::B), "Factory/Tape Crunch");
    EXPECT_TRUE (b.hostState().isBaselineValid (Slot::A));
    EXPECT_FALSE (b.hostState().isBaselineValid (Slot::B));
    EXPECT_EQ ((int) b.hostState().getDirtyMask (Slot::B), savedMaskB); // kept, untracked
    // Making B live captures a new baseline from its own sound. The values then match it, so the
    // saved mask gives way to 0 while fetMix stays at 60.
    b.hostState().switchToSlot (Slot::B);
    EXPECT_TRUE (b.hostState().isBaselineValid (Slot::B));
    EXPECT_EQ (b.hostState().getDirtyMask (Slot::B), 0u);
    EXPECT_FLOAT_EQ (plain (b, "fetMix"), 60.0f);

    // No PRESET_META at all: default paths, baselines captured for the live slot.
    xml->removeChildElement (xml->getChildByName ("PRESET_META"), true);
    QorHeftwerkAudioProcessor c;
    const auto bare = chunkFromXml (*xml);
    c.setStateInformation (bare.getData(), (int) bare.getSize());
    EXPECT_EQ (c.hostState().getSlotPath (Slot::A), "Factory/Default");
    EXPECT_TRUE (c.hostState().isBaselineValid (Slot::A));
    // Only the live slot gets its baseline at load; B has none until it becomes live, as in the
    // case above.
    EXPECT_FALSE (c.hostState().isBaselineValid (Slot::B));
}

// A slot is dirty where the displayed text of a value differs from that of its baseline, with one
// bit for each tracked parameter. presetApplied makes the current sound the new baseline.
TEST (Slots, DirtyTrackingByDisplayedValue)
{
    QorHeftwerkAudioProcessor p;
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u);
    const auto generation = p.hostState().getStateGeneration();

    test::setPlain (p, "tubeMix", 12.0f);
    p.hostState().presetApplied ("User/Twelve");
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u);

    test::setPlain (p, "tubeMix", 30.0f);
    const auto bit = 1u << HostState::dirtyBitOf ("tubeMix");
    // Equality with the single bit also shows that no other parameter is marked. The baseline
    // holds 12 and the value is now 30.
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), bit);
    EXPECT_GT (p.hostState().getStateGeneration(), generation);

    // 12.004 shows as 12.00: back to clean.
    auto* param = p.parameters.getParameter ("tubeMix");
    // Sets the normalised value directly, as a host does. Two decimals turn 12.004 into 12.00,
    // which is the text of the baseline.
    param->setValueNotifyingHost (param->convertTo0to1 (12.004f));
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u);

    // The bypass never marks anything.
    test::setPlain (p, "bypassOn", 1.0f);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u);

    // A change undone before anyone looked leaves the slot clean; one that
    // stays shows.
    test::setPlain (p, "fetMix", 50.0f);
    test::setPlain (p, "fetMix", 0.0f);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 0u);
    // tubeMix still stands at 12.004 and adds no bit, so the one for fetMix is the only one
    // expected.
    test::setPlain (p, "fetMix", 51.0f);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::A), 1u << HostState::dirtyBitOf ("fetMix"));
}

// Follows sslMix through the slot operations: A 25 and B 80, then A 80 by copying, B 0 by
// resetting, and at last 80 in both slots of a second processor by pasting. Each step builds on
// the slot contents and the live slot left by the one before, so their order matters.
TEST (Slots, SwitchCopyResetAndClipboard)
{
    QorHeftwerkAudioProcessor p;
    test::setPlain (p, "sslMix", 25.0f);
    p.hostState().presetApplied ("User/Punchy");

    // A never-filled slot starts as a copy of the live sound, clean.
    p.hostState().switchToSlot (Slot::B);
    EXPECT_FLOAT_EQ (plain (p, "sslMix"), 25.0f);
    // Nothing changed since presetApplied, so there is nothing to mark. A copied sound that has
    // changes brings its marks along, as a later test shows.
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::B), 0u);
    EXPECT_TRUE (p.hostState().isBaselineValid (Slot::B));

    test::setPlain (p, "sslMix", 80.0f);
    p.hostState().switchToSlot (Slot::A);
    EXPECT_FLOAT_EQ (plain (p, "sslMix"), 25.0f);
    p.hostState().switchToSlot (Slot::B);
    EXPECT_FLOAT_EQ (plain (p, "sslMix"), 80.0f);

    // Copy B (live) to A: A takes B's values and metadata; the sound stays.
    ASSERT_TRUE (p.hostState().copySlot (Slot::B, Slot::A));
    EXPECT_EQ (p.hostState().getSlotPath (Slot::A), p.hostState().getSlotPath (Slot::B));
    // B went from 25 to 80 without a new baseline, so its mask is not zero, and A takes that mask
    // over.
    EXPECT_NE (p.hostState().getDirtyMask (Slot::A), 0u);
    p.hostState().switchToSlot (Slot::A);
    EXPECT_FLOAT_EQ (plain (p, "sslMix"), 80.0f);

    // Reset the other slot: the sound does not change; switching shows defaults.
    ASSERT_TRUE (p.hostState().resetSlotToDefaults (Slot::B));
    EXPECT_FLOAT_EQ (plain (p, "sslMix"), 80.0f);
    EXPECT_EQ (p.hostState().getSlotPath (Slot::B), "Factory/Default");
    p.hostState().switchToSlot (Slot::B);
    EXPECT_FLOAT_EQ (plain (p, "sslMix"), 0.0f);
    // A reset goes to each parameter's default, which for globalMix is 100 and not 0.
    EXPECT_FLOAT_EQ (plain (p, "globalMix"), 100.0f);
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::B), 0u);

    // Clipboard: paste into the other slot only stores; into the live one applies.
    p.hostState().switchToSlot (Slot::A);
    ASSERT_TRUE (p.hostState().copyStateToClipboard (Slot::A)); // sslMix 80
    QorHeftwerkAudioProcessor q;                                // another instance in the same process
    // A is live in q, so pasting into B must leave the live sslMix at its default 0.
    ASSERT_TRUE (q.hostState().pasteStateFromClipboard (Slot::B));
    EXPECT_FLOAT_EQ (plain (q, "sslMix"), 0.0f);
    ASSERT_TRUE (q.hostState().pasteStateFromClipboard (Slot::A));
    EXPECT_FLOAT_EQ (plain (q, "sslMix"), 80.0f);
    EXPECT_EQ (q.hostState().getSlotPath (Slot::A), p.hostState().getSlotPath (Slot::A));
    q.hostState().switchToSlot (Slot::B);
    EXPECT_FLOAT_EQ (plain (q, "sslMix"), 80.0f);

    // Bad blobs never reach a slot.
    juce::MemoryBlock junk ("xyz", 3);
    // Tried on the live slot on purpose, because bytes accepted there would go on to the
    // parameters.
    EXPECT_FALSE (q.hostState().writeSlot (Slot::A, junk));
}

// Feeds damaged chunks to a processor in a known state and compares values, live slot and stored
// slots with that state. With 44 in A and 55 in B, a wrongly applied slot shows in tapeMix.
TEST (HostState, BadChunksChangeNothing)
{
    QorHeftwerkAudioProcessor p;
    test::setPlain (p, "tapeMix", 44.0f);
    p.hostState().switchToSlot (Slot::B);
    test::setPlain (p, "tapeMix", 55.0f);
    const auto good = stateOf (p);
    const auto valuesBefore = allValues (p);
    const auto slotBefore = p.hostState().isStateA();

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back (good.getData(), good.getSize() / 2); // truncated
    // Seven bytes are fewer than the eight of the header, which is a marker and a length.
    bad.emplace_back (good.getData(), 7);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    juce::Random r (5);
    for (int k = 0; k < 20; ++k) // random bytes
    {
        // Sizes run from 1 to 400, as nextInt leaves out its upper limit.
        juce::MemoryBlock m ((size_t) r.nextInt (400) + 1);
        for (size_t i = 0; i < m.getSize(); ++i)
            m[i] = (char) r.nextInt (256);
        bad.push_back (m);
    }
    juce::XmlElement wrongRoot ("SomethingElse");
    wrongRoot.setAttribute ("isStateA", "0");
    bad.push_back (chunkFromXml (wrongRoot));
    bad.push_back (juce::MemoryBlock ("<HeftwerkState/>", 16)); // not wrapped

    for (const auto& chunk : bad)
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The chunks above are loaded one after another with no reset between them, and the two checks
    // after this last, empty one cover them all.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (allValues (p), valuesBefore);
    EXPECT_EQ (p.hostState().isStateA(), slotBefore);

    // A chunk whose text is not UTF-8 is ignored as a whole: one with a stray
    // byte inside a comment (the framework's parser would take it), and one
    // that stops inside a multi-byte sequence (the framework's parser would
    // read past its end).
    {
        auto text = stateXml (p)->toString();
        // If the attribute were written differently, the replacement below would do nothing, and
        // the refused chunks would prove nothing.
        ASSERT_TRUE (text.contains ("isStateA=\"0\""));
        text = text.replace ("isStateA=\"0\"", "isStateA=\"1\""); // slot A, tapeMix 44, if applied
        const std::string utf8 = text.toStdString();
        // Builds the framework's wrapping by hand, because copyXmlToBinary writes out an element
        // and cannot carry arbitrary bytes. The layout is a marker, the byte count of the text
        // without its final zero, the text itself, and that zero.
        const auto wrap = [] (const std::string& s) {
            juce::MemoryOutputStream out;
            out.writeInt (0x21324356);
            out.writeInt ((int) s.size());
            out.write (s.data(), s.size());
            out.writeByte (0);
            return out.getMemoryBlock();
        };
        // Points just past the XML declaration, which has to stay first in the document.
        const auto bodyStart = utf8.find ("?>") + 2;
        // The byte ff occurs nowhere in UTF-8, and e2 82 are the first two bytes of a three-byte
        // character whose last byte is absent.
        for (const auto& broken : { utf8.substr (0, bodyStart) + "<!-- \xff -->" + utf8.substr (bodyStart),
                                    utf8 + "<!-- \xe2\x82" })
        {
            const auto chunk = wrap (broken);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            EXPECT_EQ (allValues (p), valuesBefore);
            EXPECT_EQ (p.hostState().isStateA(), slotBefore);
        }
        const auto control = wrap (utf8); // the same text, well-formed, does load
        p.setStateInformation (control.getData(), (int) control.getSize());
        // Shows that the wrapping made by hand is accepted, so the refusals above come from the
        // text alone. Slot A is now live with 44, hence the reload of the good chunk.
        EXPECT_NE (allValues (p), valuesBefore);
        p.setStateInformation (good.getData(), (int) good.getSize());
        ASSERT_EQ (allValues (p), valuesBefore);
    }

    // Slot texts that do not decode are not applied: digits that are not
    // base64, and byte counts the framework would allocate before decoding
    // (negative, beyond an int, more than the digits hold, not a plain number).
    // A slot that does not decode, the live one or the other, makes the
    // whole document malformed: neither slot, nor the live values, nor the
    // paths and dirty marks change (the other slot once came out emptied).
    // The last text decodes to bytes that are no snapshot.
    const auto slots = [&p] {
        // Both slots are read afresh at each call and bundled with their paths and masks, so one
        // comparison covers all six.
        juce::MemoryBlock a, b;
        p.hostState().readSlot (Slot::A, a);
        p.hostState().readSlot (Slot::B, b);
        return std::make_tuple (a, b, p.hostState().getSlotPath (Slot::A), p.hostState().getSlotPath (Slot::B),
                                p.hostState().getDirtyMask (Slot::A), p.hostState().getDirtyMask (Slot::B));
    };
    const auto slotsBefore = slots();
    // Both slots must hold data, or a slot that came out emptied would go unnoticed.
    ASSERT_FALSE (std::get<0> (slotsBefore).isEmpty());
    ASSERT_FALSE (std::get<1> (slotsBefore).isEmpty());
    // The part before the dot is the byte count, the part after it the digits, six bits each. In
    // 9999.AAAA four digits hold 3 bytes, far from 9999, while +3.AAAA has the right count in a
    // form that is not accepted. 6.AAECAwQF is consistent, 8 digits for 6 bytes, and fails only as
    // a snapshot.
    for (const char* slot : { "STATE_A", "STATE_B" })
        for (const char* slotText : { "12.notbase64***", "-789934592.AAAA", "4000000000.AAAA", "9999.AAAA", "+3.AAAA",
                                      "3e2.AAAA", ".AAAA", "6.AAECAwQF" })
        {
            SCOPED_TRACE (juce::String (slot) + " " + slotText);
            auto xml = stateXml (p);
            xml->getChildByName (slot)->deleteAllTextElements();
            // addTextElement appends, which is why the old text had to go first.
            xml->getChildByName (slot)->addTextElement (slotText);
            // This edit and the next are valid in themselves. If the document were applied in
            // part, the shortcut setting or A's path would show it.
            xml->setAttribute ("uiShortcutsEnabled", "0");
            xml->getChildByName ("PRESET_META")->setAttribute ("presetAPath", "User/Elsewhere");
            const auto broken = chunkFromXml (*xml);
            p.setStateInformation (broken.getData(), (int) broken.getSize());
            EXPECT_EQ (allValues (p), valuesBefore);
            EXPECT_TRUE (slots() == slotsBefore);
            EXPECT_TRUE (p.hostState().getUiShortcutsEnabled());
            // Starts the next round from the known state even when a check in this one failed.
            p.setStateInformation (good.getData(), (int) good.getSize());
        }
}

// Loads 400 randomly altered chunks into one processor and requires after each that the parameters
// are finite and within their ranges; whether a chunk is accepted does not matter. State carries
// over between rounds, so later chunks meet whatever earlier ones left behind.
TEST (HostState, BoundedFuzzOfChunks)
{
    QorHeftwerkAudioProcessor source;
    test::setPlain (source, "tubeMix", 30.0f);
    test::setPlain (source, "lowCutFreq", 120.0f);
    source.hostState().switchToSlot (Slot::B);
    test::setPlain (source, "neveMix", 70.0f);
    const auto good = stateOf (source);
    const auto xmlText = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize())->toString();

    QorHeftwerkAudioProcessor target;
    juce::Random r (1234);
    for (int k = 0; k < 400; ++k)
    {
        juce::MemoryBlock m;
        if (k % 2 == 0)
        {
            m = good; // byte mutations of the binary chunk
            // The limit is drawn anew at each pass, so the number of writes lies between 1 and 8.
            for (int j = 0; j < 1 + r.nextInt (8); ++j)
                m[(size_t) r.nextInt ((int) m.getSize())] = (char) r.nextInt (256);
        }
        else
        {
            auto text = xmlText; // text mutations of the XML inside the wrapping
            // One random spot is edited: 0 to 5 characters go and one with a code from 32 to 121
            // comes in. Dropping none makes it an insertion, dropping one a replacement.
            const int pos = r.nextInt (text.length());
            text = text.substring (0, pos) + juce::String::charToString ((juce::juce_wchar) (32 + r.nextInt (90)))
                + text.substring (pos + r.nextInt (6));
            // Text that still parses is wrapped again and so gets past the parser when loaded. The
            // rest is passed on bare, without the wrapping.
            if (auto xml = juce::XmlDocument::parse (text))
                m = chunkFromXml (*xml);
            else
                m.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        target.setStateInformation (m.getData(), (int) m.getSize());
        for (auto& id : allParameterIds())
        {
            auto* param = target.parameters.getParameter (id);
            const auto v = target.rawParameter (id)->load();
            ASSERT_TRUE (std::isfinite (v)) << id;
            // The limits themselves are allowed: a low-pass that is off stands at 20001, the top
            // of its range.
            ASSERT_GE (v, param->getNormalisableRange().start) << id;
            ASSERT_LE (v, param->getNormalisableRange().end) << id;
        }
    }
    // And a clean chunk still loads afterwards.
    target.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_FLOAT_EQ (plain (target, "neveMix"), 70.0f);
}

// A preset file, a host chunk and a direct write to the live slot share one rule: a parameter the
// document does not name keeps its live value and does not go back to its default.
TEST (HostState, ADocumentWithoutAParameterLeavesItsLiveValue)
{
    // Each case: a live value that differs from its default, then a document
    // that does not mention that parameter but moves another one.
    enum class Route
    {
        presetFile,
        hostChunk,
        liveSlot
    };
    struct Case
    {
        Route route;
        const char* missing;
        float live;
    };
    const Case cases[] = {
        { Route::presetFile, "outputLpf", 8000.0f },
        { Route::hostChunk, "tubeMix", 35.0f },
        { Route::liveSlot, "bypassOn", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.missing);
        QorHeftwerkAudioProcessor source;
        // Differs from the default 0, so finding 4 in p later proves that the document was not
        // simply refused.
        test::setPlain (source, "inputGain", 4.0f);

        // The snapshot of the source, without the missing parameter.
        auto tree = snapshot::unwrap (snapshot::captureSnapshot (source.parameters));
        ASSERT_TRUE (tree.isValid());
        // Counts down because removing a child shifts those after it. For bypassOn nothing is
        // found, as a capture leaves it out already.
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).getProperty ("id").toString() == c.missing)
                tree.removeChild (i, nullptr);

        QorHeftwerkAudioProcessor p;
        test::setPlain (p, c.missing, c.live);
        ASSERT_FLOAT_EQ (plain (p, c.missing), c.live);

        switch (c.route)
        {
            case Route::presetFile:
            {
                const auto file = juce::File::createTempFile (".qor");
                // A preset file is the snapshot tree as plain XML text, without the binary
                // wrapping.
                ASSERT_TRUE (file.replaceWithText (tree.toXmlString()));
                p.getPresetLibrary()->loadPresetFile (file);
                file.deleteFile();
                break;
            }
            case Route::hostChunk:
            {
                auto xml = stateXml (source);
                ASSERT_NE (xml, nullptr);
                // The chunk stays a normal saved state; only the text of slot A, the live one in
                // source, is swapped for the trimmed snapshot.
                xml->getChildByName ("STATE_A")->deleteAllTextElements();
                xml->getChildByName ("STATE_A")->addTextElement (snapshot::wrap (tree).toBase64Encoding());
                const auto chunk = chunkFromXml (*xml);
                p.setStateInformation (chunk.getData(), (int) chunk.getSize());
                break;
            }
            case Route::liveSlot:
                // Slot A is live in a new processor, so writing it also moves the parameters, as
                // the inputGain check below requires.
                ASSERT_TRUE (p.hostState().writeSlot (Slot::A, snapshot::wrap (tree)));
                break;
        }
        EXPECT_FLOAT_EQ (plain (p, "inputGain"), 4.0f); // the document did apply
        EXPECT_FLOAT_EQ (plain (p, c.missing), c.live);
    }
}

// Switching to a never-filled slot copies more than the sound. Path, baseline and dirty mask come
// along, so B shows the preset with one change on it instead of posing as an unchanged one.
TEST (Slots, ANeverFilledSlotTakesTheLabelOfTheSoundItCopies)
{
    QorHeftwerkAudioProcessor p;
    auto* library = p.getPresetLibrary();
    ASSERT_NE (library, nullptr);
    library->loadPresetFile (library->resolvePresetFile ("Factory/Tape Crunch"));
    // Takes the loaded sound as the baseline, so it has to come before the change to outputGain.
    // The other way round, that change would be part of the baseline and leave no mark.
    p.hostState().presetApplied ("Factory/Tape Crunch");
    test::setPlain (p, "outputGain", -3.0f); // and one change on top of it
    const auto mask = p.hostState().getDirtyMask (Slot::A);
    ASSERT_NE (mask, 0u);
    const auto sound = allValues (p);

    p.hostState().switchToSlot (Slot::B);
    EXPECT_EQ (allValues (p), sound);
    EXPECT_EQ (p.hostState().getSlotPath (Slot::B), "Factory/Tape Crunch");
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::B), mask);
    EXPECT_EQ (p.hostState().getBaseline (Slot::B), p.hostState().getBaseline (Slot::A));

    // Undoing the change on B makes B clean against the preset it shows.
    test::setPlain (p, "outputGain", 0.0f);
    // The inherited baseline has an outputGain that shows as 0.00, so going back to 0 clears the
    // bit. A is not live and keeps its mask.
    EXPECT_EQ (p.hostState().getDirtyMask (Slot::B), 0u);
    EXPECT_NE (p.hostState().getDirtyMask (Slot::A), 0u);
}

// The zoom is optional throughout: unusable text gives an empty optional, and a state saved
// without a zoom clears the one in the processor that loads it.
TEST (HostState, TheEditorZoomIsAnOptionalAttributeThatABadValueLeavesOut)
{
    struct Case
    {
        const char* text;
        std::optional<float> zoom;
    };
    // 0.75 and 2 are still accepted, while 0.5 and 3 are refused rather than moved to the nearest
    // limit. 1.2.5 shows that the whole text must be a number.
    const Case cases[] = { { "1.5", 1.5f }, { "0.75", 0.75f }, { "2", 2.0f }, { "", std::nullopt }, { "abc", std::nullopt },
                           { "3", std::nullopt }, { "0.5", std::nullopt }, { "-1", std::nullopt }, { "1.2.5", std::nullopt } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (heftwerk::HostState::parseEditorZoom (c.text), c.zoom);
    }

    // Saved with a zoom, a session brings it and its sound back; saved
    // without one (as older builds save), it brings none.
    QorHeftwerkAudioProcessor a;
    heftwerk::test::setPlain (a, "tubeMix", 42.0f);
    juce::MemoryBlock without, with;
    a.getStateInformation (without);
    a.hostState().setEditorZoom (1.25f);
    a.getStateInformation (with);
    // The list holds pointers, so the two blobs are not copied into it.
    for (const auto& [blob, zoom] : { std::pair { &with, std::optional<float> (1.25f) }, { &without, std::optional<float>() } })
    {
        QorHeftwerkAudioProcessor b;
        // This earlier zoom has to become 1.25 in one round and disappear in the other, so a load
        // that left it alone would fail both.
        b.hostState().setEditorZoom (2.0f);
        b.setStateInformation (blob->getData(), (int) blob->getSize());
        EXPECT_EQ (b.hostState().getEditorZoom(), zoom);
        EXPECT_FLOAT_EQ (b.parameters.getParameter ("tubeMix")->convertFrom0to1 (b.parameters.getParameter ("tubeMix")->getValue()), 42.0f);
    }
}
