/*
 * Turns the parameter state into wrapped binary XML and back, and cleans a tree before it goes
 * live. Capturing copies the state, optionally puts in defaults, marks the sentinels as current,
 * strips instance entries and wraps. Applying unwraps, migrates, strips, repairs non-finite values
 * and hands the tree to replaceLiveState. Stripping has to come before that last step, because it
 * fills every missing PARAM from the live state, which is how bypass and quality survive a load.
 */
#include "presets/Snapshot.h"

#include "presets/XmlInput.h"

#include <algorithm>

namespace heftwerk::snapshot
{
namespace
{
    // A lowCutFreq of 10 becomes 0 and a highCutFreq of 20000 becomes 20001, at any depth of the
    // tree. Near 10 the tolerance absorbs rounding, so 10.00005 also matches; near 20000
    // neighbouring floats lie about 0.002 apart, so only 20000 itself does.
    void migrateRecursively (juce::ValueTree& node)
    {
        if (node.hasType ("PARAM"))
        {
            const auto id = node.getProperty ("id").toString();
            const auto value = (float) node.getProperty ("value");
            if ((id == "lowCutFreq" || id == "outputHpf") && std::abs (value - 10.0f) <= 0.0001f)
                node.setProperty ("value", 0.0, nullptr);
            else if ((id == "highCutFreq" || id == "outputLpf") && std::abs (value - 20000.0f) <= 0.0001f)
                node.setProperty ("value", 20001.0, nullptr);
        }
        for (auto child : node)
            migrateRecursively (child);
    }

    void replaceWithDefaults (juce::ValueTree& node, juce::AudioProcessorValueTreeState& state)
    {
        if (node.hasType ("PARAM"))
        {
            if (auto* p = state.getParameter (node.getProperty ("id").toString()))
            {
                const auto& range = p->getNormalisableRange();
                // The default is normalised while the tree stores real units, so it is converted
                // through the range: on a linear range of 0 to 200, a default of 0.25 is stored as
                // 50.
                const auto value = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getDefaultValue())));
                node.setProperty ("value", value, nullptr);
            }
        }
        for (auto child : node)
            replaceWithDefaults (child, state);
    }
} // namespace

juce::ValueTree unwrap (const juce::MemoryBlock& data)
{
    if (data.isEmpty() || data.getSize() > (size_t) std::numeric_limits<int>::max())
        return {};
    auto xml = parseWrappedXml (data.getData(), data.getSize());
    if (xml == nullptr || ! xml->hasTagName (rootTag))
        return {};
    return juce::ValueTree::fromXml (*xml);
}

// An invalid tree gives no XML and so an empty block, which unwrap turns back into an invalid
// tree.
juce::MemoryBlock wrap (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void replaceNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
{
    // Runs from the last child down, since a removal shifts the later indices: after child 1 of 3
    // goes, the old child 2 sits at index 1 and has already been handled.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (child.hasType ("PARAM") && child.hasProperty ("value")
            && ! std::isfinite ((double) child.getProperty ("value")))
        {
            if (auto* value = state.getRawParameterValue (child.getProperty ("id").toString()))
                child.setProperty ("value", (double) value->load(), nullptr);
            else
                tree.removeChild (i, nullptr);
        }
        else
        {
            replaceNonFiniteValues (child, state);
        }
    }
}

bool isValidSnapshot (const juce::MemoryBlock& data)
{
    return unwrap (data).isValid();
}

void migrateFilterSentinels (juce::ValueTree& tree)
{
    // The marker makes this a one-time step. Without it, a cutoff really set to 10 Hz would turn
    // into "off" on the next load.
    if (! tree.isValid() || tree.hasProperty (sentinelMarker))
        return;
    migrateRecursively (tree);
    tree.setProperty (sentinelMarker, 1, nullptr);
}

void stripTransientEntries (juce::ValueTree& tree)
{
    tree.removeProperty ("isStateA", nullptr);
    tree.removeProperty ("presetName", nullptr);
    removeInstanceEntries (tree);
}

void removeInstanceEntries (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto id = tree.getChild (i).getProperty ("id").toString();
        if (std::any_of (std::begin (instanceEntryIds), std::end (instanceEntryIds), [&] (const char* entry) { return id == entry; }))
            tree.removeChild (i, nullptr);
    }
}

juce::MemoryBlock captureSnapshot (juce::AudioProcessorValueTreeState& state, bool useDefaults)
{
    auto tree = state.copyState();
    if (useDefaults)
        replaceWithDefaults (tree, state);
    // Live values already use the sentinels, so the marker keeps a later load from migrating them.
    tree.setProperty (sentinelMarker, 1, nullptr);
    stripTransientEntries (tree);
    return wrap (tree);
}

bool applySnapshot (juce::AudioProcessorValueTreeState& state, const juce::MemoryBlock& data)
{
    auto tree = unwrap (data);
    // (The live tree is only touched through the state's own locked calls: a
    // host thread may apply a snapshot while the editor loads a preset.)
    if (! tree.isValid() || ! tree.hasType (rootTag))
        return false;

    migrateFilterSentinels (tree);
    stripTransientEntries (tree);
    replaceNonFiniteValues (tree, state);

    // The bypass and the quality setting are never carried by a snapshot, so
    // the live ones stay.
    replaceLiveState (state, std::move (tree));
    return true;
}

void replaceLiveState (juce::AudioProcessorValueTreeState& state, juce::ValueTree tree)
{
    const auto live = state.copyState();
    for (const auto& child : live)
    {
        if (! child.hasType ("PARAM"))
            continue;
        const auto id = child.getProperty ("id").toString();
        bool present = false;
        for (const auto& incoming : tree)
            if (incoming.hasType ("PARAM") && incoming.getProperty ("id").toString() == id)
                present = true;
        // A copy is appended because a node has one parent, and the tree being iterated must keep
        // its own child.
        if (! present)
            tree.appendChild (child.createCopy(), nullptr);
    }
    // Read before replaceState overwrites them. Parameters without a raw value are left out, so
    // the loop after the replacement can dereference that pointer unchecked.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> before;
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* raw = state.getRawParameterValue (ranged->paramID))
                before.emplace_back (ranged, raw->load());
    state.replaceState (tree);
    // A value that still arrives non-finite (a document shaped so that the
    // framework reads another element than the checks above) keeps the live one.
    for (const auto& [parameter, old] : before)
        if (! std::isfinite (state.getRawParameterValue (parameter->paramID)->load()))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (old));
}
} // namespace heftwerk::snapshot
