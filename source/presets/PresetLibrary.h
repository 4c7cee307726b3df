#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace heftwerk
{
enum PresetError : int32_t
{
    ok = 0,
    invalidName = 1,
    presetFolderError = 2,
    noWriteAccess = 3,
    temporaryFileError = 4,
    writeError = 5,
    commitError = 6,
    conversionError = 7
};

struct PresetResult
{
    PresetError code = PresetError::ok;
    juce::String message;

    bool wasOk() const noexcept { return code == PresetError::ok; }
    static PresetResult make (PresetError code);
};

/** One shipped factory preset: the embedded file's name and its place below
    the presets root. */
struct ShippedPreset
{
    juce::String fileName, relativePath;
};

/** Looks up embedded bytes; the library's resource table is the default, and
    tests hand in their own. */
struct ResourceProvider
{
    virtual ~ResourceProvider() = default;
    /** Bytes of the resource with this resource name, or nullptr. */
    virtual const char* getNamed (const juce::String& resourceName, int& size) const = 0;
    /** The original file names of all resources, with their resource names. */
    virtual juce::StringPairArray originalFileNames() const = 0;
};

/** The preset folders on disk: the factory presets restored from the
    embedded copies, the user's own presets, saving and loading. */
class PresetLibrary
{
public:
    PresetLibrary (juce::AudioProcessorValueTreeState& state, const juce::String& productFolderName,
                   const ResourceProvider* resources = nullptr);

    const juce::File& getPresetRoot() const noexcept { return presetRoot; }
    const juce::File& getFactoryFolder() const noexcept { return factoryFolder; }
    const juce::File& getUserFolder() const noexcept { return userFolder; }

    juce::StringArray listPresetIds() const;
    juce::File resolvePresetFile (const juce::String& identifier) const;
    bool presetExists (const juce::String& identifier) const;

    static juce::String sanitisePresetName (const juce::String& typedName);
    juce::File userPresetFile (const juce::String& typedName) const;

    PresetResult saveUserPreset (const juce::String& typedName);
    PresetResult saveStateToFile (const juce::File& target);
    void loadPresetFile (const juce::File& file);
    void deleteUserPreset (const juce::String& identifier);

    /** The 21 factory presets this build ships. */
    static const juce::Array<ShippedPreset>& shippedPresets();

    /** Resource name of an embedded file: every character other than a
        letter or digit becomes "_", and a leading digit gets one more "_". */
    static juce::String resourceNameFor (const juce::String& fileName);

    /** Restores and synchronises the shipped presets (construction steps 2
        to 5); exposed so that tests can run it again. */
    struct SyncReport { int missingResources = 0, failedEntries = 0, failedDeletions = 0; };
    SyncReport synchroniseShippedPresets (const juce::Array<ShippedPreset>& shipped);

    static constexpr const char* markerFileName = ".Qorvix-shipped-presets-v1.txt";

    /** Resets the once-per-process restore flag (tests only). */
    static void resetOncePerProcessFlagForTests();

private:
    void restoreFactoryPresetsOncePerProcess();
    void restoreFactoryFile (const juce::String& fileName, bool force);
    void migrateLegacyDefault();
    const char* findResource (const juce::String& fileName, int& size, bool searchOriginalNames) const;
    static bool writeThroughTemporary (const juce::File& target, const void* data, size_t size,
                                       juce::TemporaryFile::OptionFlags options, int bufferSize);

    juce::AudioProcessorValueTreeState& parameterState;
    juce::File presetRoot, factoryFolder, userFolder;
    const ResourceProvider* resources;
};

/** The resources compiled into the plug-in. */
const ResourceProvider& embeddedResources();

/** Bytes of a resource found by its resource name and, when asked, by its
    original file name (case-insensitive); nullptr and size 0 when absent. */
const char* findResourceIn (const ResourceProvider& provider, const juce::String& fileName, int& size,
                            bool searchOriginalNames);
} // namespace heftwerk
