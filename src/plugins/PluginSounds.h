#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <mutex>

class PluginHost;

// The sound (program) names of one plug-in with where they came from.
struct PluginSoundList
{
    juce::StringArray names;
    bool available = false;      // obtained (live instance, cache or worker), even when empty
    bool fromParameter = false;  // steps of the program-like parameter rather than programs
    juce::String sourceLabel;    // that parameter's name; empty for program lists
    juce::String fileFingerprint; // set when the list came from the cache
};

// Taken by the two writers of plugin-sounds.json inside this process; writers in other processes
// are kept out by a lock file beside the cache (see writeSoundCacheEntry).
extern std::mutex soundCacheMutex;

// "v2:" + hash of the file's (or bundle's every file's) relative path, modification time and size.
// Independent of directory listing order; a missing file hashes the single line ".:0:0". A bundle
// is read by the bounded walk of PluginFileWalk (links followed, each real folder once): a bundle
// larger than its limits is fingerprinted by the fixed part it covers. Any thread; empty when the
// calling thread was asked to end (or shouldStop said so) during the walk.
juce::String computeFileFingerprint (const juce::File& file);
juce::String computeFileFingerprint (const juce::String& path);
juce::String computeFileFingerprint (const juce::String& path, const std::function<bool()>& shouldStop);
// The same from a walk of at most `entries` entries, lowered by those it took: empty when they
// were not enough. For the message thread, which must not wait on a large bundle.
juce::String computeFileFingerprintWithin (const juce::String& path, size_t& entries);

// Equal after every backslash has become a slash, byte for byte: names that differ only in letter
// case are two files here.
bool isSamePluginPath (const juce::String& a, const juce::String& b);

// Version + ":" + last file modification time (ms since 1970).
juce::String descriptionFingerprint (const juce::PluginDescription& description);

// The identifier string of a description, or its fileOrIdentifier when that is empty.
juce::String soundCacheIdentifier (const juce::PluginDescription& description);

// Programs 0 .. min(P, 16384) - 1, or the steps of the program-like parameter when the processor
// has at most one program. The caller guards the call against plug-in faults.
PluginSoundList listSounds (juce::AudioProcessor& processor);

bool readSoundCacheEntry (const juce::var& parsedCache, const juce::String& identifier, PluginSoundList& list,
                          const juce::String& descriptionFingerprint, const juce::String& fileFingerprint);

// Read-merge-write of one entry; false (nothing written) when the plug-in changed on disk since
// expectedFileFingerprint was taken, and false when the file could not be written (logged).
bool writeSoundCacheEntry (const juce::File& cacheFile, const juce::PluginDescription& description,
                           const PluginSoundList& list, const juce::String& expectedFileFingerprint);

// Drops the entries of these identifiers that were recorded with another file fingerprint.
void removeStaleSoundEntries (const juce::StringArray& identifiers, const juce::String& currentFileFingerprint);

// plugin-sounds.json in the application-data folder (the folder is created).
juce::File getSoundCacheFile();
// What a read of the cache takes at most: far above the sound names of every installed plug-in.
constexpr juce::int64 maxSoundCacheFileBytes = 64 << 20;

// Cache look-ups (no plug-in code runs). Any thread.
PluginSoundList readCachedSounds (const juce::var& parsedCache, const juce::PluginDescription& description);
// The same with the plug-in file's fingerprint (computeFileFingerprint) taken before: a bundle of many
// files takes a while to walk, so a caller on the message thread takes it on a worker.
PluginSoundList readCachedSounds (const juce::var& parsedCache, const juce::PluginDescription& description,
                                  const juce::String& fileFingerprint);
PluginSoundList getCachedSounds (const juce::PluginDescription& description);
PluginSoundList findCachedSounds (const PluginHost& host, const juce::String& text);

// The cached list, or a fresh one from the scan worker that is then cached. Blocks while the
// worker runs (up to its time limit): call it from a worker thread.
PluginSoundList querySoundNames (const juce::PluginDescription& description,
                                 const std::function<bool()>& shouldCancel, bool forceRefresh);

// Loads the plug-in with PluginHost::loadPlugin at 44100 Hz / 512 samples, lists its sounds and
// deletes it. Used by the scan worker child, the process that may crash. Not available when
// loading fails.
PluginSoundList listSoundsForDescription (PluginHost& host, const juce::PluginDescription& description);
