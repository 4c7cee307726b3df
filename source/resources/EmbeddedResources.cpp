/*
 * Finds embedded files by name, first through the resource name derived from the file name, then
 * through a scan of the original file names. The lookup works on a provider passed in;
 * findEmbeddedResource binds it to the one compiled-in table.
 */
#include "resources/EmbeddedResources.h"

#include "HeftwerkResources.h"

namespace heftwerk
{
namespace
{
    /** The binary resources compiled into the plug-in. */
    struct CompiledResources final : ResourceProvider
    {
        const char* getNamed (const juce::String& resourceName, int& size) const override
        {
            size = 0;
            return HeftwerkResources::getNamedResource (resourceName.toRawUTF8(), size);
        }

        juce::StringPairArray originalFileNames() const override
        {
            juce::StringPairArray names;
            for (int i = 0; i < HeftwerkResources::namedResourceListSize; ++i)
            {
                const char* name = HeftwerkResources::namedResourceList[i];
                // Keyed by original file name; a repeated key overwrites the earlier entry.
                names.set (HeftwerkResources::getNamedResourceOriginalFilename (name), name);
            }
            return names;
        }
    };
} // namespace

const ResourceProvider& embeddedResources()
{
    // Built on the first call, thread-safely, so the reference stays valid until program exit.
    static const CompiledResources resources;
    return resources;
}

juce::String resourceNameFor (const juce::String& fileName)
{
    juce::String result;
    // The limit of 128 turns accented letters into "_" too: "808 Kit.qor" gives "808_Kit_qor",
    // then "_808_Kit_qor" below.
    for (auto c : fileName)
        result << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : juce::String ("_"));
    if (result.isNotEmpty() && juce::CharacterFunctions::isDigit (result[0]))
        result = "_" + result;
    return result;
}

const char* findResourceIn (const ResourceProvider& provider, const juce::String& fileName, int& size,
                            bool searchOriginalNames)
{
    size = 0;
    if (auto* data = provider.getNamed (resourceNameFor (fileName), size))
        return data;
    if (searchOriginalNames)
    {
        // Slower path: it builds the whole name table on each call.
        const auto names = provider.originalFileNames();
        for (const auto& original : names.getAllKeys())
            if (original.equalsIgnoreCase (fileName))
                return provider.getNamed (names[original], size);
    }
    // Cleared again, since a failed lookup may have written to size.
    size = 0;
    return nullptr;
}

const char* findEmbeddedResource (const juce::String& fileName, int& size)
{
    return findResourceIn (embeddedResources(), fileName, size, true);
}
} // namespace heftwerk
