#include "PluginSounds.h"

#include "core/AppData.h"
#include "core/JsonReader.h"
#include "model/AtomicFile.h"
#include "plugins/PluginFileWalk.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginScanWorker.h"
#include "plugins/SoundSelection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::mutex soundCacheMutex;

namespace
{
constexpr int maxListedPrograms = 16384;
constexpr int cacheSchemaVersion = 3;

juce::String fingerprintLine (const juce::String& relative, const juce::File& f, bool isFolder)
{
    return relative + ":" + juce::String (f.getLastModificationTime().toMilliseconds()) + ":"
         + juce::String (isFolder ? (juce::int64) 0 : f.getSize());
}

// Holds an exclusive flock on "<cache>.lock" so that two processes (the program and a scan worker
// or a second program instance) cannot interleave their read-merge-write cycles. Waits at most a
// few seconds; a lock that cannot be taken leaves the writer unprotected rather than stuck.
class CacheFileLock
{
public:
    explicit CacheFileLock (const juce::File& cacheFile)
    {
        const auto lockFile = cacheFile.getSiblingFile (cacheFile.getFileName() + ".lock");
        fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                locked = true;
                return;
            }
            juce::Thread::sleep (10);
        }
    }

    ~CacheFileLock()
    {
        if (fd >= 0)
        {
            if (locked)
                ::flock (fd, LOCK_UN);
            ::close (fd);
        }
    }

    bool isLocked() const noexcept { return locked; }

private:
    int fd = -1;
    bool locked = false;
    JUCE_DECLARE_NON_COPYABLE (CacheFileLock)
};

juce::var parseCache (const juce::File& file)
{
    // Whatever stands there is read or set aside (existsAsFile denies a socket).
    if (! file.exists() && ! file.isSymbolicLink())
        return {};
    return JsonReader::parseStoreFile (file, maxSoundCacheFileBytes, "[PluginSounds]").value;
}

// Pretty-printed, CR LF line ends kept as they are.
bool writeCacheText (const juce::File& file, const juce::var& cache)
{
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    auto text = juce::JSON::toString (cache, false, 15);
    text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");

    juce::String reason;
    return writeBytesFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), reason);
}

juce::String paramName (juce::AudioProcessorParameter& p)
{
    return p.getName (128);
}
} // namespace

// --- Fingerprints -------------------------------------------------------------------------------

namespace
{
// Sorts ascending by code unit: runs sorted in turn, then merged in pairs, with the walk's stop
// asked between steps. The lines of a walk of 200,000 entries take a second or more to sort on a
// loaded machine, longer than a quit may wait for the thread. False when it was asked to stop.
bool sortUnlessStopped (std::vector<juce::String>& lines, const PluginFileWalk& walk)
{
    const auto less = [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; };
    constexpr size_t run = 2048;
    const auto size = lines.size();
    const auto at = [&lines, size] (size_t index) { return lines.begin() + (std::ptrdiff_t) std::min (index, size); };
    for (size_t begin = 0; begin < size; begin += run)
    {
        if (walk.isAskedToStop())
            return false;
        std::sort (at (begin), at (begin + run), less);
    }
    for (size_t width = run; width < size; width *= 2)
        for (size_t begin = 0; begin + width < size; begin += 2 * width)
        {
            if (walk.isAskedToStop())
                return false;
            std::inplace_merge (at (begin), at (begin + width), at (begin + 2 * width), less);
        }
    return ! walk.isAskedToStop();
}

// The fingerprint of a file or bundle from the given walk (see computeFileFingerprint); empty when
// the walk (or the work after it) was stopped, or the walk was cut and `cutIsEnough` is false.
juce::String fingerprintFrom (const juce::File& file, const PluginFileWalk& walk, bool cutIsEnough)
{
    std::vector<juce::String> lines;
    if (! file.exists())
    {
        lines.push_back (".:0:0");
    }
    else if (file.isDirectory())
    {
        lines.push_back (fingerprintLine (".", file, true));
        const auto end = walk.walk (file, [&lines] (const PluginFileWalk::Entry& entry)
        {
            // Folders get no line; a dangling link is a file of time and size 0 (its stat is zeroed).
            if (! entry.isFolder())
                lines.push_back (juce::String::fromUTF8 (entry.relative.data(), (int) entry.relative.size()).toLowerCase() + ":"
                                 + juce::String ((juce::int64) entry.info.st_mtime * 1000) + ":"
                                 + juce::String ((juce::int64) entry.info.st_size));
            return true;
        });
        if (end == PluginFileWalk::End::stopped || (end == PluginFileWalk::End::cut && ! cutIsEnough))
            return {};
    }
    else
    {
        lines.push_back (fingerprintLine (".", file, false));
    }

    // Ascending by code unit: the order must not depend on how the file system lists the files.
    if (! sortUnlessStopped (lines, walk))
        return {};

    std::uint64_t h = 0;
    bool first = true;
    for (const auto& line : lines)
    {
        if (! first)
            h = h * 101u + (std::uint64_t) '\n';
        first = false;
        for (auto p = line.getCharPointer(); ! p.isEmpty();)
            h = h * 101u + (std::uint64_t) (std::uint32_t) p.getAndAdvance();
    }
    return "v2:" + juce::String::toHexString ((juce::int64) h);
}

juce::File pluginFileOf (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

juce::String computeFileFingerprint (const juce::File& file)
{
    return fingerprintFrom (file, PluginFileWalk(), true);
}

juce::String computeFileFingerprint (const juce::String& path)
{
    return computeFileFingerprint (pluginFileOf (path));
}

juce::String computeFileFingerprint (const juce::String& path, const std::function<bool()>& shouldStop)
{
    PluginFileWalk walk;
    walk.shouldStop = shouldStop;
    return fingerprintFrom (pluginFileOf (path), walk, true);
}

juce::String computeFileFingerprintWithin (const juce::String& path, size_t& entries)
{
    PluginFileWalk walk;
    walk.maxEntries = entries;
    const auto fingerprint = fingerprintFrom (pluginFileOf (path), walk, false);
    entries -= std::min (entries, walk.visitedEntries());
    return fingerprint;
}

bool isSamePluginPath (const juce::String& a, const juce::String& b)
{
    return a.replaceCharacter ('\\', '/') == b.replaceCharacter ('\\', '/');
}

juce::String descriptionFingerprint (const juce::PluginDescription& description)
{
    return description.version + ":" + juce::String (description.lastFileModTime.toMilliseconds());
}

juce::String soundCacheIdentifier (const juce::PluginDescription& description)
{
    const auto id = description.createIdentifierString();
    return id.isNotEmpty() ? id : description.fileOrIdentifier;
}

// --- Live lists ---------------------------------------------------------------------------------

PluginSoundList listSounds (juce::AudioProcessor& processor)
{
    PluginSoundList list;
    list.available = true;

    const int programs = juce::jmin (processor.getNumPrograms(), maxListedPrograms);
    if (programs < 2)
    {
        const int index = findProgramLikeParameter (processor);
        if (index < 0)
            return list;
        auto* p = processor.getParameters()[index];
        const int n = p->getNumSteps();
        list.fromParameter = true;
        list.sourceLabel = paramName (*p);
        for (int k = 0; k < n; ++k)
            list.names.add (p->getText ((float) k / (float) (n - 1), 128));
        return list;
    }

    list.names.ensureStorageAllocated (programs);
    for (int i = 0; i < programs; ++i)
        list.names.add (processor.getProgramName (i));
    return list;
}

PluginSoundList listSoundsForDescription (PluginHost& host, const juce::PluginDescription& description)
{
    juce::String error;
    auto plugin = host.loadPlugin (description, 44100.0, 512, error);
    if (plugin == nullptr)
    {
        juce::Logger::writeToLog ("listSoundsForDescription: " + description.name + ": "
                                  + (error.isNotEmpty() ? error : juce::String ("Failed to create plugin instance")));
        return {};
    }
    PluginSoundList list;
    if (! plugin.call ([&] (auto& instance) { list = listSounds (instance); }))
        return {};
    return list;
}

// --- The cache file -----------------------------------------------------------------------------

juce::File getSoundCacheFile()
{
    const auto folder = appDataDirectory();
    folder.createDirectory();
    return folder.getChildFile ("plugin-sounds.json");
}

bool readSoundCacheEntry (const juce::var& parsedCache, const juce::String& identifier, PluginSoundList& list,
                          const juce::String& descFingerprint, const juce::String& fileFingerprint)
{
    auto* cache = parsedCache.getDynamicObject();
    if (cache == nullptr || identifier.isEmpty() || ! cache->hasProperty (identifier))
        return false;

    const auto entry = cache->getProperty (identifier);
    if (! entry.isObject())
        return false;

    const auto schema = entry.getProperty ("schemaVersion", 0);
    if (! (schema.isInt() || schema.isInt64() || schema.isDouble()) || (double) schema != (double) cacheSchemaVersion)
        return false;
    if (entry.getProperty ("descriptionFingerprint", {}).toString() != descFingerprint)
        return false;
    if (fileFingerprint.isNotEmpty() && entry.getProperty ("fileFingerprint", {}).toString() != fileFingerprint)
        return false;

    list.fromParameter = (bool) entry.getProperty ("fromParameter", false);
    list.available = true;
    list.sourceLabel = entry.getProperty ("sourceLabel", {}).toString();
    list.fileFingerprint = entry.getProperty ("fileFingerprint", {}).toString();
    if (const auto* names = entry.getProperty ("names", {}).getArray())
        for (const auto& name : *names)
            list.names.add (name.toString());
    return true;
}

bool writeSoundCacheEntry (const juce::File& cacheFile, const juce::PluginDescription& description,
                           const PluginSoundList& list, const juce::String& expectedFileFingerprint)
{
    const std::lock_guard<std::mutex> guard (soundCacheMutex);

    if (expectedFileFingerprint.isEmpty() || computeFileFingerprint (description.fileOrIdentifier) != expectedFileFingerprint)
        return false;

    cacheFile.getParentDirectory().createDirectory();
    const CacheFileLock fileLock (cacheFile);

    // Re-read under both locks: another writer may have added entries since the caller looked.
    auto cache = parseCache (cacheFile);
    if (cache.getDynamicObject() == nullptr)
        cache = juce::var (new juce::DynamicObject());

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("schemaVersion", cacheSchemaVersion);
    entry->setProperty ("descriptionFingerprint", descriptionFingerprint (description));
    entry->setProperty ("fileFingerprint", expectedFileFingerprint);
    entry->setProperty ("fromParameter", list.fromParameter);
    entry->setProperty ("sourceLabel", list.sourceLabel);
    juce::Array<juce::var> names;
    names.ensureStorageAllocated (list.names.size());
    for (const auto& name : list.names)
        names.add (name);
    entry->setProperty ("names", names);

    cache.getDynamicObject()->setProperty (soundCacheIdentifier (description), juce::var (entry));

    if (! writeCacheText (cacheFile, cache))
    {
        // Reported as a failure: callers must not treat the names as cached.
        juce::Logger::writeToLog ("writeSoundCacheEntry: could not write " + cacheFile.getFullPathName());
        return false;
    }
    return true;
}

void removeStaleSoundEntries (const juce::StringArray& identifiers, const juce::String& currentFileFingerprint)
{
    const std::lock_guard<std::mutex> guard (soundCacheMutex);

    const auto cacheFile = getSoundCacheFile();
    const CacheFileLock fileLock (cacheFile);
    auto cache = parseCache (cacheFile);
    auto* object = cache.getDynamicObject();
    if (object == nullptr)
        return;

    bool removed = false;
    for (const auto& id : identifiers)
    {
        if (! object->hasProperty (id))
            continue;
        if (object->getProperty (id).getProperty ("fileFingerprint", {}).toString() != currentFileFingerprint)
        {
            object->removeProperty (id);
            removed = true;
        }
    }

    if (removed && ! writeCacheText (cacheFile, cache))
        juce::Logger::writeToLog ("removeStaleSoundEntries: could not write " + cacheFile.getFullPathName());
}

PluginSoundList readCachedSounds (const juce::var& parsedCache, const juce::PluginDescription& description)
{
    return readCachedSounds (parsedCache, description, computeFileFingerprint (description.fileOrIdentifier));
}

PluginSoundList readCachedSounds (const juce::var& parsedCache, const juce::PluginDescription& description,
                                  const juce::String& fileFingerprint)
{
    PluginSoundList list;
    readSoundCacheEntry (parsedCache, soundCacheIdentifier (description), list, descriptionFingerprint (description),
                         fileFingerprint);
    return list;
}

PluginSoundList getCachedSounds (const juce::PluginDescription& description)
{
    return readCachedSounds (parseCache (getSoundCacheFile()), description);
}

PluginSoundList findCachedSounds (const PluginHost& host, const juce::String& text)
{
    juce::PluginDescription description;
    if (! findKnownPlugin (host, text, description))
        return {};
    return getCachedSounds (description);
}

PluginSoundList querySoundNames (const juce::PluginDescription& description,
                                 const std::function<bool()>& shouldCancel, bool forceRefresh)
{
    const auto cancelled = [&shouldCancel] { return shouldCancel != nullptr && shouldCancel(); };
    if (cancelled())
        return {};

    const auto cacheFile = getSoundCacheFile();
    const auto fileFingerprint = computeFileFingerprint (description.fileOrIdentifier, cancelled);
    if (fileFingerprint.isEmpty())
        return {};

    if (! forceRefresh)
    {
        PluginSoundList cached;
        if (readSoundCacheEntry (parseCache (cacheFile), description.createIdentifierString(), cached,
                                 descriptionFingerprint (description), fileFingerprint))
            return cached;
    }

    const auto result = runScanWorkerProcess (description.pluginFormatName, description.fileOrIdentifier,
                                              description.createIdentifierString(), shouldCancel);
    const auto* sounds = result != nullptr ? result->getChildByName ("SOUNDS") : nullptr;
    if (sounds == nullptr)
        return {};

    PluginSoundList list;
    list.available = true;
    list.fromParameter = sounds->getBoolAttribute ("parameter", false);
    list.sourceLabel = sounds->getStringAttribute ("label");
    for (const auto* sound : sounds->getChildIterator())
        list.names.add (sound->getStringAttribute ("name"));

    if (cancelled())
        return {};
    // A plug-in that changed while its names were read gives nothing; a cache file that could not
    // be written (logged by the writer) still leaves the names just read usable.
    if (! writeSoundCacheEntry (cacheFile, description, list, fileFingerprint)
        && computeFileFingerprint (description.fileOrIdentifier) != fileFingerprint)
        return {};
    return list;
}
