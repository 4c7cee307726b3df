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
    /** Every preset file below the root, in no particular order: the files
        matching "*.qor" (links to files included), without the temporary
        files of a save. Links to folders are followed unless they lead back
        into the tree or to a folder above it, so a link loop ends. */
    static juce::Array<juce::File> findPresetFiles (const juce::File& root);
    juce::File resolvePresetFile (const juce::String& identifier) const;
    bool presetExists (const juce::String& identifier) const;

    static juce::String sanitisePresetName (const juce::String& typedName);
    /** True for the names a device owns on Windows (CON, PRN, AUX, NUL,
        COM1-COM9, LPT1-LPT9, in any case, with or without an extension). */
    static bool isReservedDeviceName (const juce::String& name);
    /** A name as sanitisePresetName returns it: not empty, trimmed, within 64
        characters, without control or reserved characters, not ending in a
        dot and not a device name. */
    static bool isCleanPresetName (const juce::String& name);
    juce::File userPresetFile (const juce::String& typedName) const;
    /** The user folder's file for a name that is already clean, taken as it
        stands (cleaning is not always idempotent: "a.qor" cleans to "a");
        the empty File when the name is not clean. */
    juce::File userPresetFileForCleanName (const juce::String& cleanName) const;

    PresetResult saveUserPreset (const juce::String& typedName);
    /** Saves under a name that is already clean (see userPresetFileForCleanName). */
    PresetResult saveUserPresetWithCleanName (const juce::String& cleanName);
    PresetResult saveStateToFile (const juce::File& target);
    /** The live parameters as a preset file holds them (empty when they do
        not convert): what saveStateToFile writes. */
    juce::String presetFileText();
    /** Writes text taken earlier with presetFileText to a preset file, with
        the checks and results of saveStateToFile. */
    PresetResult writePresetText (const juce::File& target, const juce::String& text);
    /** Replaces the parameter state with a preset file's, leaving bypassOn
        as it is (a bypass value in the file is never applied); false (and
        nothing changed) when the file is missing, is not a parameter
        snapshot or names none of the parameters. */
    bool loadPresetFile (const juce::File& file);

    enum class DeleteOutcome
    {
        deleted,       // the file is gone
        notUserPreset, // not a file inside the user folder: nothing touched
        missing,       // nothing there any more
        failed         // still there: no permission, or something else stands in its place
    };
    DeleteOutcome deleteUserPreset (const juce::String& identifier);

    /** The file a save writes before it replaces the target: a hidden sibling
        whose name ends in ".tmp", so a save cut short leaves nothing that
        lists or loads as a preset. A fresh name on every call. */
    static juce::File temporaryFileFor (const juce::File& target);
    static bool isTemporaryFile (const juce::File& file);

    /** Creates the file, empty, only if nothing stands under its name. */
    enum class CreateOutcome
    {
        created,
        alreadyThere,
        failed
    };
    static CreateOutcome createExclusively (const juce::File& file);

    /** Creates a fresh temporary file for the target with a name from
        pickName, passing over names that are taken (their files are left
        alone); an empty File when none could be created. */
    static juce::File createTemporaryFileFor (const juce::File& target,
                                              const std::function<juce::File (const juce::File&)>& pickName = temporaryFileFor);
    static constexpr const char* temporarySuffix = ".tmp";

    /** The 21 factory presets this build ships. */
    static const juce::Array<ShippedPreset>& shippedPresets();

    /** Brings the factory folder in line with the presets this build ships
        (restores missing or changed files, deletes the ones an earlier build
        shipped and this one does not, rewrites the marker file); run on
        construction, and exposed so that tests can run it again. */
    struct SyncReport
    {
        int missingResources = 0, failedEntries = 0, failedDeletions = 0;
    };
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
    enum class WriteStep
    {
        done,
        openTemporary,
        writeTemporary,
        replaceTarget
    };
    static WriteStep writeThroughTemporary (const juce::File& target, const void* data, size_t size, int bufferSize);

    juce::AudioProcessorValueTreeState& parameterState;
    juce::File presetRoot, factoryFolder, userFolder;
    const ResourceProvider* resources;
};

} // namespace heftwerk
