#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "resources/EmbeddedResources.h"

namespace heftwerk
{
/** The folder below "Qorvix" that holds this product's presets. */
inline constexpr const char* productFolderName = "HEFT";

/** The preset a slot falls back to, and the one a fresh instance starts from. */
inline constexpr const char* defaultPresetId = "Factory/Default";

enum class PresetError : int32_t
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

/** The preset folders on disk: the factory presets restored from the
    embedded copies, the user's own presets, saving and loading. */
class PresetLibrary
{
public:
    PresetLibrary (juce::AudioProcessorValueTreeState& state, const juce::String& productFolder,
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
    /** The live parameters as a preset file holds them (empty when they do
        not convert): what saveStateToFile writes. */
    juce::String presetFileText();
    /** Writes text taken earlier with presetFileText to a preset file, with
        the checks and results of saveStateToFile. */
    PresetResult writePresetText (const juce::File& target, const juce::String& text);
    /** Replaces the parameter state with a preset file's; false (and nothing
        changed) when the file is missing or is not a parameter snapshot. */
    bool loadPresetFile (const juce::File& file);
    void deleteUserPreset (const juce::String& identifier);

    /** The 21 factory presets this build ships. */
    static const juce::Array<ShippedPreset>& shippedPresets();

    /** Brings the factory folder in line with the presets this build ships
        (restores missing or changed files, deletes the ones an earlier build
        shipped and this one does not, rewrites the marker file); run on
        construction, and exposed so that tests can run it again. */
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
    /** Writes the bytes to a temporary file next to the target and then
        replaces the target with it, so a failed write leaves the old file as
        it was. Says which step failed. */
    enum class WriteStep { done, openTemporary, writeTemporary, replaceTarget };
    static WriteStep writeThroughTemporary (const juce::File& target, const void* data, size_t size,
                                            juce::TemporaryFile::OptionFlags options, int bufferSize);

    juce::AudioProcessorValueTreeState& parameterState;
    juce::File presetRoot, factoryFolder, userFolder;
    const ResourceProvider* resources;
};

} // namespace heftwerk
