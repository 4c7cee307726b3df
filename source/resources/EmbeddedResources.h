#pragma once

#include <juce_core/juce_core.h>

/** The files compiled into the plug-in (factory presets, skin images,
    typefaces) and how to find them. */
namespace heftwerk
{
/** Looks up embedded bytes; the compiled-in table is the default, and tests
    hand in their own. */
struct ResourceProvider
{
    virtual ~ResourceProvider() = default;
    /** Bytes of the resource with this resource name, or nullptr. */
    virtual const char* getNamed (const juce::String& resourceName, int& size) const = 0;
    /** The original file names of all resources, with their resource names. */
    virtual juce::StringPairArray originalFileNames() const = 0;
};

/** The resources compiled into the plug-in. */
const ResourceProvider& embeddedResources();

/** Resource name of an embedded file: every character other than a letter
    or digit becomes "_", and a leading digit gets one more "_". */
juce::String resourceNameFor (const juce::String& fileName);

/** Bytes of a resource found by its resource name and, when asked, by its
    original file name (case-insensitive); nullptr and size 0 when absent. */
const char* findResourceIn (const ResourceProvider& provider, const juce::String& fileName, int& size,
                            bool searchOriginalNames);

/** The same in the compiled-in resources, by resource name and then by
    original file name. */
const char* findEmbeddedResource (const juce::String& fileName, int& size);
} // namespace heftwerk
