// Stateful libFuzzer target: each input is a list of lines, and each line one
// operation on the preset library and the host state (the first byte picks the
// operation, the rest of the line is its argument):
//   s<name>   save a user preset under a typed name (saving twice overwrites)
//   l<id>     load a preset by identifier          d<id>  delete a user preset
//   L         list, and load every listed preset   n<name> sanitise a name
//   r         restore the factory presets          S      save and restore the session
//   a / b     switch to slot A / B                 c<x>   copy a slot to the other
//   y<x> / p<x> copy a slot's state / paste it     z<x>   reset a slot to defaults
//   v<i><n>   set parameter i to the normalised value n/255
//   xf<i><bytes> / xm<bytes> / xu<name>\t<bytes>   overwrite a factory preset,
//             the marker file or a user preset with other bytes
//   k<name>   put a folder where that user preset would be saved, so saves fail
// (<x>: an odd byte is slot B.) After every step the invariants hold: no file
// outside the preset folder is touched, a failed save leaves the previous file
// as it was, a successful one is listed and loads back to the values it saved,
// identifiers resolve inside the preset folder, the live parameters are finite
// and inside their ranges, and the marker file lists the shipped presets.
#include "FuzzSupport.h"

#include <map>
#include <set>

namespace
{
using namespace heftwerk;
using Slot = QorHeftwerkAudioProcessor::Slot;
using fuzz::require;
using Values = std::array<float, numParameters>;

juce::String expectedMarkerText()
{
    juce::StringArray paths;
    for (const auto& entry : PresetLibrary::shippedPresets())
        paths.add (entry.relativePath);
    paths.sortNatural();
    return paths.joinIntoString ("\n") + "\n";
}

juce::MemoryBlock embeddedBytes (const juce::String& fileName)
{
    int size = 0;
    const auto* data = findEmbeddedResource (fileName, size);
    return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** Well-formed UTF-8 without a NUL: every lead byte followed by as many
    continuation bytes as it announces. (juce::CharPointer_UTF8::isValidString
    does not look at the continuation bytes, and a juce::String holding a
    broken sequence reads past its end when it is walked.) */
bool isWellFormedUtf8 (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto b = (uint8_t) bytes[i];
        const int extra = b == 0 ? -1 : b < 0x80 ? 0
            : (b >= 0xc2 && b < 0xe0)            ? 1
            : (b >= 0xe0 && b < 0xf0)            ? 2
            : (b >= 0xf0 && b < 0xf5)            ? 3
                                                 : -1;
        if (extra < 0)
            return false;
        for (int k = 1; k <= extra; ++k)
            if (i + (size_t) k >= bytes.size() || ((uint8_t) bytes[i + (size_t) k] & 0xc0) != 0x80)
                return false;
        i += 1 + (size_t) extra;
    }
    return juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()); // overlong forms, surrogates
}

/** Text as a preset name field would hand it over: the bytes as UTF-8 when
    they are well-formed, otherwise one character per byte (NULs left out). */
juce::String textOf (const std::string& bytes)
{
    if (isWellFormedUtf8 (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    juce::String s;
    for (auto byte : bytes)
        if (byte != 0)
            s += juce::String::charToString ((juce::juce_wchar) (uint8_t) byte);
    return s;
}

Slot slotOf (const std::string& arg) { return ! arg.empty() && (arg[0] & 1) != 0 ? Slot::B : Slot::A; }

struct Fixture
{
    fuzz::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<QorHeftwerkAudioProcessor> processor;
    juce::MemoryBlock initialSession;
    juce::File presetRoot, factoryFolder, userFolder, marker;
    const juce::String markerText = expectedMarkerText();
    std::map<juce::String, juce::MemoryBlock> outsideFiles; // full path -> bytes
    std::map<juce::String, juce::MemoryBlock> shippedBytes; // file name -> embedded bytes

    Fixture()
    {
        processor = std::make_unique<QorHeftwerkAudioProcessor>();
        auto& lib = *processor->getPresetLibrary();
        presetRoot = lib.getPresetRoot();
        factoryFolder = lib.getFactoryFolder();
        userFolder = lib.getUserFolder();
        marker = presetRoot.getChildFile (PresetLibrary::markerFileName);
        require (presetRoot.isAChildOf (home.folder), "the preset folder is outside the temporary home");
        processor->getStateInformation (initialSession);
        for (const auto& entry : PresetLibrary::shippedPresets())
            shippedBytes[entry.fileName] = embeddedBytes (entry.fileName);

        // Files next to, above and beside the preset folder that no operation may touch.
        const auto heft = presetRoot.getParentDirectory();
        for (const auto& file : { home.folder.getChildFile ("keep.txt"),
                                  heft.getParentDirectory().getChildFile ("keep.txt"),
                                  heft.getChildFile ("keep.qor"),
                                  heft.getChildFile ("User/keep.qor"),
                                  heft.getChildFile ("Presets-Backup/User/keep.qor") })
        {
            require (file.getParentDirectory().createDirectory() && file.replaceWithText (file.getFullPathName()),
                     "cannot write " + file.getFullPathName());
        }
        for (const auto& file : home.folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            if (! file.isAChildOf (presetRoot))
                outsideFiles[file.getFullPathName()] = bytesOf (file);
    }
};

/** One input's run: what it saved, damaged and blocked, and the checks. */
struct Run
{
    Fixture& f;
    QorHeftwerkAudioProcessor& p;
    PresetLibrary& lib;
    HostState& state;
    std::map<juce::String, Values> saved; // preset id -> values it was saved with
    std::set<juce::String> damaged;       // preset ids whose files hold other bytes
    std::set<juce::String> blockers;      // folders standing where presets would be saved
    bool factoryDamaged = false, markerDamaged = false;

    explicit Run (Fixture& fixture)
        : f (fixture), p (*fixture.processor), lib (*fixture.processor->getPresetLibrary()), state (fixture.processor->hostState())
    {
    }

    juce::String idOf (const juce::File& file) const
    {
        auto id = file.getRelativePathFrom (f.presetRoot).replaceCharacter ('\\', '/');
        return id.substring (0, id.lastIndexOf (".qor"));
    }

    void checkOutsideFiles()
    {
        for (const auto& file : f.home.folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        {
            if (file.isAChildOf (f.presetRoot))
                continue;
            const auto it = f.outsideFiles.find (file.getFullPathName());
            require (it != f.outsideFiles.end(), "a file appeared outside the preset folder: " + file.getFullPathName());
            require (bytesOf (file) == it->second, "a file outside the preset folder changed: " + file.getFullPathName());
        }
        for (const auto& [path, bytes] : f.outsideFiles)
            require (juce::File (path).existsAsFile(), "a file outside the preset folder went: " + path);
    }

    void checkStep()
    {
        fuzz::requireParametersInRange (p);
        checkOutsideFiles();
        if (! markerDamaged)
            require (f.marker.loadFileAsString() == f.markerText, "the marker file does not list the shipped presets");
        require (state.getSlotPath (state.liveSlot()).isNotEmpty(), "the live slot has no preset path");
    }

    /** Every listed preset resolves to its file and is a parameter snapshot;
        with `load`, each one also loads (and the session is put back after). */
    void checkLibrary (bool load)
    {
        juce::MemoryBlock session;
        if (load)
            p.getStateInformation (session);
        for (const auto& id : lib.listPresetIds())
        {
            const auto file = lib.resolvePresetFile (id);
            require (file.existsAsFile() && file.isAChildOf (f.presetRoot), "listed preset " + id + " does not resolve to its file");
            const bool intact = damaged.count (id) == 0;
            if (intact)
            {
                const auto xml = juce::XmlDocument::parse (file);
                require (xml != nullptr && xml->hasTagName (parameterTreeType), "listed preset " + id + " is not a parameter snapshot");
            }
            if (! load)
                continue;
            lib.loadPresetFile (file);
            fuzz::requireParametersInRange (p);
            if (const auto it = saved.find (id); intact && it != saved.end())
                require (fuzz::liveValues (p) == it->second, "preset " + id + " does not load the values it was saved with");
        }
        if (! factoryDamaged)
            for (const auto& [fileName, bytes] : f.shippedBytes)
                require (bytesOf (f.factoryFolder.getChildFile (fileName)) == bytes, "factory preset " + fileName + " differs from the shipped one");
        if (load)
            p.setStateInformation (session.getData(), (int) session.getSize());
    }

    void save (const juce::String& name)
    {
        const auto file = lib.userPresetFile (name);
        const bool existed = file.existsAsFile();
        const auto before = existed ? bytesOf (file) : juce::MemoryBlock();
        const auto result = lib.saveUserPreset (name);
        if (result.wasOk())
        {
            require (file.existsAsFile() && file.isAChildOf (f.userFolder), "a saved preset is not in the user folder");
            const auto id = idOf (file);
            require (lib.listPresetIds().contains (id), "saved preset " + id + " is not listed");
            require (lib.resolvePresetFile (id) == file, "saved preset " + id + " does not resolve to its file");
            saved[id] = fuzz::liveValues (p);
            damaged.erase (id);
            state.presetApplied (id);
        }
        else
        {
            require (result.message.isNotEmpty(), "a failed save gives no message");
            if (existed)
                require (file.existsAsFile() && bytesOf (file) == before, "a failed save changed the previous file");
            else if (file != juce::File() && blockers.count (file.getFullPathName()) == 0)
                require (! file.exists(), "a failed save left a file");
        }
        for (const auto& path : blockers)
            require (juce::File (path).isDirectory() && juce::File (path).getChildFile ("keep").existsAsFile(),
                     "a save replaced a folder that stood in its way");
        for (const auto& left : f.userFolder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            require (! PresetLibrary::isTemporaryFile (left), "a save left its temporary file: " + left.getFileName());
    }

    void load (const juce::String& identifier)
    {
        const auto file = lib.resolvePresetFile (identifier);
        require (file == juce::File() || file.isAChildOf (f.presetRoot), "identifier resolves outside the preset folder: " + identifier);
        if (! file.existsAsFile())
            return;
        const auto id = idOf (file);
        lib.loadPresetFile (file);
        if (damaged.count (id) != 0)
            return;
        if (const auto it = saved.find (id); it != saved.end())
            require (fuzz::liveValues (p) == it->second, "preset " + id + " does not load the values it was saved with");
        state.presetApplied (id);
    }

    void remove (const juce::String& identifier)
    {
        const auto file = lib.resolvePresetFile (identifier);
        const bool userFile = file.existsAsFile() && file.isAChildOf (f.userFolder);
        const bool otherFile = file.existsAsFile() && ! userFile;
        const auto outcome = lib.deleteUserPreset (identifier);
        require ((outcome == PresetLibrary::DeleteOutcome::deleted) == userFile, "a delete reports another outcome than it had");
        if (userFile)
        {
            require (! file.exists(), "a user preset was not deleted");
            saved.erase (idOf (file));
            damaged.erase (idOf (file));
        }
        if (otherFile)
            require (file.existsAsFile(), "a preset outside the user folder was deleted");
    }

    void sanitise (const juce::String& typed)
    {
        const auto clean = PresetLibrary::sanitisePresetName (typed);
        require (clean.length() <= 64, "a sanitised name is longer than 64 characters");
        // Cleaning a clean name changes nothing, except that a name the
        // cleaning left ending in ".qor" loses that (as any typed name does).
        const auto again = PresetLibrary::sanitisePresetName (clean);
        require (again == clean || (clean.endsWithIgnoreCase (".qor") && clean.startsWith (again)),
                 "sanitising a sanitised name changes it: " + clean + " -> " + again);
        for (auto c : clean)
            require (c >= 32 && ! juce::String ("\"*/:<>?\\|").containsChar (c), "a sanitised name keeps a forbidden character");
        require (clean.isEmpty() || PresetLibrary::isCleanPresetName (clean), "a sanitised name does not pass as clean: " + clean);
        require (clean.isEmpty() || lib.userPresetFileForCleanName (clean) == lib.userPresetFile (typed),
                 "a typed name and its cleaned name lead to different files: " + clean);
        const auto file = lib.userPresetFile (typed);
        require (clean.isEmpty() ? file == juce::File() : file.getParentDirectory() == f.userFolder,
                 "a typed name leads outside the user folder: \"" + typed + "\" -> " + file.getFullPathName());
    }

    void restoreFactory()
    {
        const auto report = lib.synchroniseShippedPresets (PresetLibrary::shippedPresets());
        require (report.missingResources == 0 && report.failedEntries == 0 && report.failedDeletions == 0,
                 "restoring the factory presets failed");
        factoryDamaged = markerDamaged = false;
        for (auto it = damaged.begin(); it != damaged.end();)
            it = it->startsWith ("Factory/") ? damaged.erase (it) : std::next (it);
        checkLibrary (false);
    }

    void damage (const std::string& arg)
    {
        if (arg.empty())
            return;
        const auto rest = arg.substr (1);
        juce::File target;
        std::string bytes;
        if (arg[0] == 'f' && ! rest.empty())
        {
            const auto& shipped = PresetLibrary::shippedPresets();
            target = f.factoryFolder.getChildFile (shipped[(uint8_t) rest[0] % shipped.size()].fileName);
            bytes = rest.substr (1);
            factoryDamaged = true;
        }
        else if (arg[0] == 'm')
        {
            target = f.marker;
            bytes = rest;
            markerDamaged = true;
        }
        else
        {
            const auto tab = rest.find ('\t');
            target = lib.userPresetFile (textOf (rest.substr (0, tab)));
            bytes = tab == std::string::npos ? std::string() : rest.substr (tab + 1);
            if (target == juce::File() || target.isDirectory())
                return;
        }
        require (target.replaceWithData (bytes.data(), bytes.size()), "cannot write " + target.getFullPathName());
        if (target != f.marker)
            damaged.insert (idOf (target));
    }

    void block (const juce::String& name)
    {
        const auto file = lib.userPresetFile (name);
        if (file == juce::File() || file.exists())
            return;
        require (file.createDirectory() && file.getChildFile ("keep").replaceWithText ("keep"), "cannot make a folder");
        blockers.insert (file.getFullPathName());
    }

    void setParameter (const std::string& arg)
    {
        if (arg.size() < 2)
            return;
        const auto& row = parameterTable[(uint8_t) arg[0] % parameterTable.size()];
        auto* param = p.parameters.getParameter (row.id);
        param->beginChangeGesture();
        param->setValueNotifyingHost ((float) (uint8_t) arg[1] / 255.0f);
        param->endChangeGesture();
    }

    void step (char op, const std::string& arg)
    {
        const auto text = textOf (arg);
        switch (op)
        {
            case 's': save (text); break;
            case 'l': load (text); break;
            case 'd': remove (text); break;
            case 'L': checkLibrary (true); break;
            case 'n': sanitise (text); break;
            case 'r': restoreFactory(); break;
            case 'S': fuzz::requireSessionRoundTrip (p); break;
            case 'a': state.switchToSlot (Slot::A); break;
            case 'b': state.switchToSlot (Slot::B); break;
            case 'c': state.copySlot (slotOf (arg), slotOf (arg) == Slot::A ? Slot::B : Slot::A); break;
            case 'y': state.copyStateToClipboard (slotOf (arg)); break;
            case 'p': state.pasteStateFromClipboard (slotOf (arg)); break;
            case 'z': state.resetSlotToDefaults (slotOf (arg)); break;
            case 'v': setParameter (arg); break;
            case 'x': damage (arg); break;
            case 'k': block (text); break;
            default: return;
        }
        checkStep();
    }
};

/** Puts the preset folder and the host state back to how the fixture made them. */
void resetForInput (Fixture& f, bool factoryWasDamaged)
{
    for (const auto& child : f.presetRoot.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        if (child != f.factoryFolder && child != f.marker)
            child.deleteRecursively (false);
    f.userFolder.createDirectory();
    auto& lib = *f.processor->getPresetLibrary();
    if (factoryWasDamaged)
        lib.synchroniseShippedPresets (PresetLibrary::shippedPresets());
    f.processor->setStateInformation (f.initialSession.getData(), (int) f.initialSession.getSize());
    f.processor->hostState().copyStateToClipboard (Slot::A);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;
    static bool lastRunDamagedFactory = false;
    resetForInput (fixture, lastRunDamagedFactory);

    Run run (fixture);
    run.checkStep();
    const std::string input ((const char*) data, size);
    size_t start = 0;
    for (int steps = 0; start < input.size() && steps < 64; ++steps)
    {
        auto end = input.find ('\n', start);
        if (end == std::string::npos)
            end = input.size();
        if (end > start)
            run.step (input[start], input.substr (start + 1, end - start - 1));
        start = end + 1;
    }
    run.checkLibrary (false);
    lastRunDamagedFactory = run.factoryDamaged || run.markerDamaged;
    return 0;
}
