#include "presets/PresetLibrary.h"

#include "presets/Snapshot.h"
#include "presets/XmlInput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#if JUCE_WINDOWS
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace heftwerk
{
namespace
{
    std::atomic<bool> factoryRestoredThisProcess { false };

    juce::String normalisePath (juce::String path)
    {
        path = path.replaceCharacter ('\\', '/');
        while (path.startsWithChar ('/'))
            path = path.substring (1);
        while (path.contains ("//"))
            path = path.replace ("//", "/");
        return path;
    }

    bool acceptableShippedPath (const juce::String& path)
    {
        return path.isNotEmpty() && path.containsChar ('/') && ! path.endsWithChar ('/')
            && ! path.contains ("..") && ! path.containsChar (':') && ! path.startsWithIgnoreCase ("User/");
    }

    /** A marker line as the path of a shipped preset that may be swept:
        "Factory/<name>.qor" once empty and "." segments are dropped; empty
        for any other line (another folder, "..", a nested path, a drive, a
        file of another kind). */
    juce::String shippedStalePath (const juce::String& line)
    {
        juce::StringArray segments;
        segments.addTokens (line.trim().replaceCharacter ('\\', '/'), "/", {});
        segments.removeEmptyStrings (false);
        segments.removeString (".");
        if (segments.size() != 2 || segments[0] != "Factory" || segments[1] == ".." || segments[1].containsChar (':')
            || ! segments[1].endsWith (".qor"))
            return {};
        return segments.joinIntoString ("/");
    }

    /** folder/relative. The framework's getChildFile takes a path starting
        with "~" for one in the home folder, so a preset named "~" would
        otherwise land outside the preset folder (in the working directory). */
    juce::File childFile (const juce::File& folder, const juce::String& relative)
    {
        return folder.getChildFile (relative.startsWithChar ('~') ? "./" + relative : relative);
    }

    juce::String cutBeforeLastLowerCaseQor (const juce::String& s)
    {
        const auto index = s.lastIndexOf (".qor");
        return index >= 0 ? s.substring (0, index) : s;
    }

    bool sameBytes (const juce::File& file, const char* data, int size)
    {
        if (! file.existsAsFile() || file.getSize() != (juce::int64) size)
            return false;
        juce::MemoryBlock existing;
        return file.loadFileAsData (existing) && existing.getSize() == (size_t) size
            && std::memcmp (existing.getData(), data, (size_t) size) == 0;
    }

    /** A path that climbs out of its folder: a ".." component. Names may hold
        ".." elsewhere ("Wait.. what" is a valid preset name). */
    bool climbsUp (const juce::String& path)
    {
        return juce::StringArray::fromTokens (path, "/", {}).contains ("..");
    }

    /** Until the name ends in neither: trimming other white space (a
        trailing ideographic space, say) may bare another dot. */
    juce::String trimTrailingSpacesAndDots (juce::String s)
    {
        for (;;)
        {
            while (s.endsWithChar (' ') || s.endsWithChar ('.'))
                s = s.dropLastCharacters (1);
            const auto trimmed = s.trim();
            if (trimmed == s)
                return s;
            s = trimmed;
        }
    }

    juce::int64 processId()
    {
#if JUCE_WINDOWS
        return (juce::int64)::_getpid();
#else
        return (juce::int64)::getpid();
#endif
    }
} // namespace

PresetResult PresetResult::make (PresetError code)
{
    static const char* const messages[] = {
        "",
        "Preset name sanitisation failed.",
        "Failed to create preset parent directory.",
        "Write access denied for preset target.",
        "Failed to open temporary preset file.",
        "Failed while writing temporary preset file.",
        "Failed to replace preset target with temporary file.",
        "Could not serialise preset state."
    };
    return { code, messages[juce::jlimit (0, 7, (int) code)] };
}

const juce::Array<ShippedPreset>& PresetLibrary::shippedPresets()
{
    static const juce::Array<ShippedPreset> list = [] {
        juce::Array<ShippedPreset> l;
        for (auto* name : { "666.qor", "Add Juice To Loops.qor", "Add Life To MIDI Drums.qor", "Bass Bus.qor",
                            "Crunchy.qor", "Default.qor", "Drum Bus.qor", "El Puncho.qor", "HEFT Rooms.qor",
                            "Make It Crunchy.qor", "Make That Kick Slap.qor", "Mix Bus Light Push.qor",
                            "Mix Bus Magic.qor", "Old Radio.qor", "Overheads Shine.qor", "Pump It.qor",
                            "Snare Sample To Organic.qor", "Tape Crunch.qor", "Vox Starting Point.qor",
                            "Warm Vox.qor", "What A Kick.qor" })
            l.add ({ name, juce::String ("Factory/") + name });
        return l;
    }();
    return list;
}

void PresetLibrary::resetOncePerProcessFlagForTests()
{
    factoryRestoredThisProcess.store (false);
}

PresetLibrary::PresetLibrary (juce::AudioProcessorValueTreeState& state, const juce::String& productFolder,
                              const ResourceProvider* resourceProvider)
    : parameterState (state), resources (resourceProvider != nullptr ? resourceProvider : &embeddedResources())
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    if (appData.getFullPathName().isEmpty() || ! juce::File::isAbsolutePath (appData.getFullPathName()))
        return; // nowhere to keep presets: the library stays empty

    presetRoot = appData.getChildFile ("Qorvix").getChildFile (productFolder).getChildFile ("Presets");
    factoryFolder = presetRoot.getChildFile ("Factory");
    userFolder = presetRoot.getChildFile ("User");
    if (! presetRoot.isDirectory())
        presetRoot.createDirectory();
    factoryFolder.createDirectory();
    userFolder.createDirectory();

    restoreFactoryPresetsOncePerProcess();
    synchroniseShippedPresets (shippedPresets());
    if (! factoryFolder.getChildFile ("Default.qor").existsAsFile())
        saveStateToFile (factoryFolder.getChildFile ("Default.qor"));
    migrateLegacyDefault();
}

const char* PresetLibrary::findResource (const juce::String& fileName, int& size, bool searchOriginalNames) const
{
    return findResourceIn (*resources, fileName, size, searchOriginalNames);
}

juce::File PresetLibrary::temporaryFileFor (const juce::File& target)
{
    // A generator of its own on every call (the shared system one is not
    // safe to use from two threads), seeded from the clock, a per-process
    // count and the process id, which also go into the name: two saves in
    // this process, or in two processes, never pick the same name.
    static std::atomic<juce::uint32> calls { 0 };
    const auto call = calls.fetch_add (1, std::memory_order_relaxed);
    const auto process = (juce::int64) processId();
    // The call count is spread over the seed's bits by Fibonacci hashing: the
    // multiplier is 2^64 divided by the golden ratio (D. E. Knuth, "The Art of
    // Computer Programming", Vol. 3, section 6.4).
    const auto seed = (juce::uint64) juce::Time::getHighResolutionTicks() ^ ((juce::uint64) process << 32)
        ^ ((juce::uint64) call * 0x9e3779b97f4a7c15ULL);
    juce::Random random ((juce::int64) seed);
    const auto folder = target.getParentDirectory();
    for (;;)
    {
        const auto candidate = folder.getChildFile ("." + target.getFileName() + "." + juce::String::toHexString (process) + "-"
                                                    + juce::String::toHexString ((juce::int64) call) + "-"
                                                    + juce::String::toHexString (random.nextInt()) + temporarySuffix);
        if (! candidate.exists() && ! candidate.isSymbolicLink())
            return candidate;
    }
}

PresetLibrary::CreateOutcome PresetLibrary::createExclusively (const juce::File& file)
{
    // Fails when anything stands under the name, a link included, so a file
    // created here is one nobody else has.
#if JUCE_WINDOWS
    const int fd = ::_wopen (file.getFullPathName().toWideCharPointer(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
#endif
    if (fd < 0)
        return errno == EEXIST ? CreateOutcome::alreadyThere : CreateOutcome::failed;
#if JUCE_WINDOWS
    ::_close (fd);
#else
    ::close (fd);
#endif
    return CreateOutcome::created;
}

juce::File PresetLibrary::createTemporaryFileFor (const juce::File& target, const std::function<juce::File (const juce::File&)>& pickName)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = pickName (target);
        switch (createExclusively (candidate))
        {
            case CreateOutcome::created: return candidate;
            case CreateOutcome::alreadyThere: continue; // someone else's: left alone, another name
            case CreateOutcome::failed: return {};
        }
    }
    return {};
}

bool PresetLibrary::isTemporaryFile (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (temporarySuffix);
}

PresetLibrary::WriteStep PresetLibrary::writeThroughTemporary (const juce::File& target, const void* data, size_t size, int bufferSize)
{
    // Only the file this call created is ever deleted: a name that is taken
    // is passed over, never opened.
    const auto temp = createTemporaryFileFor (target);
    if (temp == juce::File())
        return WriteStep::openTemporary;
    const auto fail = [&temp] (WriteStep step) {
        temp.deleteFile();
        return step;
    };
    {
        juce::FileOutputStream out (temp, (size_t) bufferSize);
        if (out.failedToOpen() || out.getPosition() != 0)
            return fail (WriteStep::openTemporary);
        if (! out.write (data, size))
            return fail (WriteStep::writeTemporary);
        out.flush();
        if (out.getStatus().failed())
            return fail (WriteStep::writeTemporary);
    }
    // (A scanner or a virus checker may hold the target for a moment.)
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (temp.replaceFileIn (target))
            return WriteStep::done;
        juce::Thread::sleep (100);
    }
    return fail (WriteStep::replaceTarget);
}

void PresetLibrary::restoreFactoryPresetsOncePerProcess()
{
    bool expected = false;
    if (! factoryRestoredThisProcess.compare_exchange_strong (expected, true))
        return;
    restoreFactoryFile ("Default.qor", true);
    for (const auto& entry : shippedPresets())
        if (! entry.fileName.equalsIgnoreCase ("Default.qor"))
            restoreFactoryFile (entry.fileName, false);
}

void PresetLibrary::restoreFactoryFile (const juce::String& fileName, bool force)
{
    const auto target = factoryFolder.getChildFile (fileName);
    if (! force && target.existsAsFile())
        return;

    int size = 0;
    if (auto* data = resources->getNamed (resourceNameFor (fileName), size); data != nullptr && size > 0)
    {
        const auto parent = target.getParentDirectory();
        if (! parent.createDirectory())
            return;
        if (! (target.existsAsFile() ? target.hasWriteAccess() : parent.hasWriteAccess()))
            return;
        writeThroughTemporary (target, data, (size_t) size, 8192);
        return;
    }
    if (fileName.equalsIgnoreCase ("Default.qor"))
        saveStateToFile (target);
}

PresetLibrary::SyncReport PresetLibrary::synchroniseShippedPresets (const juce::Array<ShippedPreset>& shipped)
{
    SyncReport report;
    if (presetRoot == juce::File())
    {
        ++report.failedEntries;
        return report;
    }
    if (! presetRoot.isDirectory())
        presetRoot.createDirectory();
    if (! presetRoot.hasWriteAccess())
    {
        ++report.failedEntries;
        return report;
    }

    const auto marker = presetRoot.getChildFile (markerFileName);
    juce::StringArray previous;
    if (marker.existsAsFile())
        previous.addTokens (marker.loadFileAsString().replace ("\r\n", "\n").replaceCharacter ('\r', '\n'), "\n", {});

    juce::StringArray shippedNow;
    for (const auto& entry : shipped)
    {
        const auto path = normalisePath (entry.relativePath);
        if (! acceptableShippedPath (path))
        {
            ++report.failedEntries;
            continue;
        }
        shippedNow.addIfNotAlreadyThere (path);

        int size = 0;
        const char* data = findResource (entry.fileName, size, true);
        if (data == nullptr || size <= 0)
        {
            ++report.missingResources;
            continue;
        }

        const auto destination = presetRoot.getChildFile (path);
        if (! destination.isAChildOf (presetRoot))
        {
            ++report.failedEntries;
            continue;
        }
        if (sameBytes (destination, data, size))
            continue;

        const auto parent = destination.getParentDirectory();
        if (! parent.createDirectory() || ! parent.hasWriteAccess()
            || writeThroughTemporary (destination, data, (size_t) size, 32768) != WriteStep::done
            || ! sameBytes (destination, data, size))
            ++report.failedEntries;
    }

    if (report.missingResources > 0 || report.failedEntries > 0)
        return report;

    // Only what was provably shipped goes: a preset file directly inside the
    // factory folder, named by a line that reads as such once "." segments
    // and doubled slashes are gone ("./User/Mine.qor" is a user's preset and
    // stays), and that is really there, not reached through a link.
    for (const auto& line : previous)
    {
        const auto path = shippedStalePath (line);
        if (path.isEmpty() || shippedNow.contains (path))
            continue;
        const auto stale = presetRoot.getChildFile (path);
        if (! stale.existsAsFile() || stale.isSymbolicLink() || factoryFolder.isSymbolicLink() || stale.getParentDirectory() != factoryFolder)
            continue;
        if (! stale.deleteFile())
            ++report.failedDeletions;
    }
    if (report.failedDeletions > 0)
        return report;

    shippedNow.sortNatural();
    auto text = shippedNow.joinIntoString ("\n");
    if (text.isNotEmpty())
        text << "\n";
    const auto bytes = text.toStdString();
    if (bytes.empty() || ! marker.getParentDirectory().createDirectory() || ! marker.getParentDirectory().hasWriteAccess()
        || writeThroughTemporary (marker, bytes.data(), bytes.size(), 32768) != WriteStep::done
        || marker.getSize() != (juce::int64) bytes.size())
        ++report.failedEntries;
    return report;
}

void PresetLibrary::migrateLegacyDefault()
{
    const auto legacy = presetRoot.getChildFile ("Default.qor");
    if (! legacy.existsAsFile() || ! factoryFolder.getChildFile ("Default.qor").existsAsFile())
        return;

    auto destination = userFolder.getChildFile ("User Default (Legacy).qor");
    for (int n = 2; destination.exists(); ++n)
        destination = userFolder.getChildFile ("User Default (Legacy) " + juce::String (n) + ".qor");

    if (! legacy.moveFileTo (destination))
        if (legacy.copyFileTo (destination))
            legacy.deleteFile();
}

namespace
{
    std::filesystem::path canonicalPath (const juce::File& f)
    {
        std::error_code error;
#if JUCE_WINDOWS
        const std::filesystem::path given (f.getFullPathName().toWideCharPointer());
#else
        const std::filesystem::path given (f.getFullPathName().toStdString());
#endif
        auto path = std::filesystem::canonical (given, error);
        return error ? std::filesystem::path() : path;
    }

    /** `inner` is `outer` or lies below it (both canonical). */
    bool isWithin (const std::filesystem::path& inner, const std::filesystem::path& outer)
    {
        return std::mismatch (outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    }

    struct PresetScan
    {
        std::filesystem::path root;              // canonical
        std::set<std::filesystem::path> visited; // canonical folders scanned
        juce::Array<juce::File> found;

        static constexpr int maxDepth = 32; // a last guard (against bind-mount loops, say)

        void scan (const juce::File& folder, int depth = 0)
        {
            const auto real = canonicalPath (folder);
            if (depth > maxDepth || real.empty() || ! visited.insert (real).second)
                return;
            const bool caseless = ! juce::File::areFileNamesCaseSensitive();
            juce::Array<juce::File> folders;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                    juce::File::FollowSymlinks::no))
            {
                const auto& file = entry.getFile();
                if (entry.isDirectory())
                    folders.add (file);
                else if (file.getFileName().matchesWildcard ("*.qor", caseless) && ! PresetLibrary::isTemporaryFile (file)
                         && file.existsAsFile())
                    found.add (file);
            }
            for (const auto& sub : folders)
            {
                if (sub.isSymbolicLink())
                {
                    // Only a link out of the tree, and not to a folder above
                    // it: everything inside is reached by its own path, and
                    // a folder above would bring the tree back into itself.
                    const auto target = canonicalPath (sub);
                    if (target.empty() || isWithin (target, root) || isWithin (root, target))
                        continue;
                }
                scan (sub, depth + 1);
            }
        }
    };
} // namespace

juce::Array<juce::File> PresetLibrary::findPresetFiles (const juce::File& root)
{
    if (! root.isDirectory())
        return {};
    PresetScan scan;
    scan.root = canonicalPath (root);
    if (scan.root.empty())
        return {};
    scan.scan (root);
    return scan.found;
}

juce::StringArray PresetLibrary::listPresetIds() const
{
    juce::StringArray ids;
    if (! presetRoot.isDirectory())
        return ids;
    for (const auto& file : findPresetFiles (presetRoot))
        ids.add (cutBeforeLastLowerCaseQor (file.getRelativePathFrom (presetRoot).replaceCharacter ('\\', '/')));
    ids.sort (true);
    return ids;
}

juce::File PresetLibrary::resolvePresetFile (const juce::String& identifier) const
{
    auto s = identifier.replaceCharacter ('\\', '/');
    if (s.endsWithIgnoreCase (".qor"))
    {
        // A preset saved as "name.qor" is the file "name.qor.qor", listed as
        // "User/name.qor": that file, when it exists, before "name.qor".
        const auto literal = normalisePath (s);
        if (literal.isNotEmpty() && ! climbsUp (literal) && ! literal.containsChar (':') && presetRoot != juce::File())
        {
            const auto file = childFile (presetRoot, literal + ".qor");
            if (file.isAChildOf (presetRoot) && file.existsAsFile())
                return file;
        }
        s = cutBeforeLastLowerCaseQor (s);
    }
    s = normalisePath (s);
    if (s.isEmpty() || climbsUp (s) || s.containsChar (':') || presetRoot == juce::File())
        return {};

    if (! s.containsChar ('/'))
    {
        const auto user = childFile (userFolder, s + ".qor");
        if (user.existsAsFile())
            return user;
    }
    const auto file = childFile (presetRoot, s + ".qor");
    return file.isAChildOf (presetRoot) ? file : juce::File();
}

bool PresetLibrary::presetExists (const juce::String& identifier) const
{
    const auto file = resolvePresetFile (identifier);
    return file != juce::File() && file.existsAsFile();
}

juce::String PresetLibrary::sanitisePresetName (const juce::String& typedName)
{
    auto s = typedName.trim();
    if (s.endsWithIgnoreCase (".qor"))
        s = s.dropLastCharacters (4).trim();

    juce::String cleaned;
    for (auto c : s)
        cleaned << ((c < 32 || juce::String ("\"*/:<>?\\|").containsChar (c)) ? juce::juce_wchar (' ') : c);
    s = cleaned.trim();
    while (s.contains ("  "))
        s = s.replace ("  ", " ");
    s = trimTrailingSpacesAndDots (s);
    if (s.isEmpty() || s == "." || s == "..")
        return {};

    if (s.length() > 64)
        s = trimTrailingSpacesAndDots (s.substring (0, 64).trim());
    if (s.isEmpty())
        return {};

    if (isReservedDeviceName (s))
        return {};
    return s.trim();
}

bool PresetLibrary::isReservedDeviceName (const juce::String& name)
{
    // Windows takes the part before the first dot, without trailing spaces,
    // as the device ("con .txt" is CON too); the superscript digits count
    // like 1, 2 and 3 after COM and LPT.
    const auto device = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    if (device == "CON" || device == "PRN" || device == "AUX" || device == "NUL")
        return true;
    if (device.length() != 4 || ! (device.startsWith ("COM") || device.startsWith ("LPT")))
        return false;
    const auto digit = device[3];
    return (digit >= '1' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
}

bool PresetLibrary::isCleanPresetName (const juce::String& name)
{
    if (name.isEmpty() || name != name.trim() || name.length() > 64 || name.endsWithChar ('.') || name == "." || name == ".."
        || name.contains ("  ") || isReservedDeviceName (name))
        return false;
    for (auto c : name)
        if (c < 32 || juce::String ("\"*/:<>?\\|").containsChar (c))
            return false;
    return true;
}

juce::File PresetLibrary::userPresetFile (const juce::String& typedName) const
{
    return userPresetFileForCleanName (sanitisePresetName (typedName));
}

juce::File PresetLibrary::userPresetFileForCleanName (const juce::String& cleanName) const
{
    return ! isCleanPresetName (cleanName) || userFolder == juce::File() ? juce::File() : childFile (userFolder, cleanName + ".qor");
}

PresetResult PresetLibrary::saveUserPreset (const juce::String& typedName)
{
    return saveUserPresetWithCleanName (sanitisePresetName (typedName));
}

PresetResult PresetLibrary::saveUserPresetWithCleanName (const juce::String& cleanName)
{
    const auto file = userPresetFileForCleanName (cleanName);
    if (file == juce::File())
        return PresetResult::make (PresetError::invalidName);
    return saveStateToFile (file);
}

PresetResult PresetLibrary::saveStateToFile (const juce::File& target)
{
    return writePresetText (target, presetFileText());
}

juce::String PresetLibrary::presetFileText()
{
    auto tree = parameterState.copyState();
    tree.removeProperty ("isStateA", nullptr);
    const auto xml = tree.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

PresetResult PresetLibrary::writePresetText (const juce::File& target, const juce::String& presetText)
{
    if (target == juce::File())
        return PresetResult::make (PresetError::presetFolderError);
    const auto parent = target.getParentDirectory();
    if (! parent.isDirectory() && ! parent.createDirectory())
        return PresetResult::make (PresetError::presetFolderError);
    if (! (target.existsAsFile() ? target.hasWriteAccess() : parent.hasWriteAccess()))
        return PresetResult::make (PresetError::noWriteAccess);

    if (presetText.isEmpty())
        return PresetResult::make (PresetError::conversionError);

    const auto text = presetText.toStdString();
    switch (writeThroughTemporary (target, text.data(), text.size(), 32768))
    {
        case WriteStep::openTemporary: return PresetResult::make (PresetError::temporaryFileError);
        case WriteStep::writeTemporary: return PresetResult::make (PresetError::writeError);
        case WriteStep::replaceTarget: return PresetResult::make (PresetError::commitError);
        case WriteStep::done: break;
    }
    if (! target.existsAsFile() || target.getSize() <= 0)
        return PresetResult::make (PresetError::commitError);
    return PresetResult::make (PresetError::ok);
}

bool PresetLibrary::loadPresetFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return false;
    auto xml = parseXmlFile (file);
    if (xml == nullptr)
        return false;
    auto tree = juce::ValueTree::fromXml (*xml);
    // A document of another kind would replace the parameter tree's type and
    // break every later snapshot of it, so only parameter snapshots load.
    if (! tree.isValid() || ! tree.hasType (snapshot::rootTag))
        return false;
    tree.removeProperty ("isStateA", nullptr);
    // The bypass and the quality setting belong to the session, not to the
    // sound: without an entry the live value is kept, and the host never
    // hears the file's.
    snapshot::removeInstanceEntries (tree);
    // A snapshot that names none of the parameters (an empty file, or one cut
    // off after its root tag) would load as a preset that changes nothing.
    const auto namesAParameter = std::any_of (tree.begin(), tree.end(), [this] (const juce::ValueTree& child) { return parameterState.getParameter (child.getProperty ("id").toString()) != nullptr; });
    if (! namesAParameter)
        return false;
    snapshot::replaceNonFiniteValues (tree, parameterState);
    snapshot::replaceLiveState (parameterState, std::move (tree));
    return true;
}

PresetLibrary::DeleteOutcome PresetLibrary::deleteUserPreset (const juce::String& identifier)
{
    const auto file = resolvePresetFile (identifier);
    if (file == juce::File() || file.isAChildOf (factoryFolder) || ! file.isAChildOf (userFolder))
        return DeleteOutcome::notUserPreset;
    if (! file.exists())
        return DeleteOutcome::missing;
    if (! file.existsAsFile()) // a folder in its place is not deleted
        return DeleteOutcome::failed;
    return file.deleteFile() && ! file.exists() ? DeleteOutcome::deleted : DeleteOutcome::failed;
}
} // namespace heftwerk
