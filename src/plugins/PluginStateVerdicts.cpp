// The verdict store of calls tried in a forked copy first: keys by plug-in identity, the digests of
// plug-in libraries, and the verdicts, with their use in the opening-song record.

#include "plugins/PluginStateVerdicts.h"
#include "platform/RegularFileOpen.h"
#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "model/AtomicFile.h"
#include "plugins/HostedPlugin.h"
#include "plugins/PluginFileWalk.h"
#include "plugins/Vst3ParameterFlags.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <link.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t digestBytes = 32;

std::string hexOf (const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve (count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// BLAKE2b-256 (libsodium's generic hash), fed in parts.
class Blake2b
{
public:
    Blake2b() { crypto_generichash_init (&state, nullptr, 0, digestBytes); }
    void add (const void* data, size_t size) { crypto_generichash_update (&state, static_cast<const unsigned char*> (data), size); }
    void add (const juce::String& text) { add (text.toRawUTF8(), text.getNumBytesAsUTF8()); }
    std::string hex()
    {
        unsigned char digest[digestBytes];
        crypto_generichash_final (&state, digest, sizeof (digest));
        return hexOf (digest, sizeof (digest));
    }

private:
    crypto_generichash_state state;
};

// What a file is without reading it: size, inode and change time (which no write, rename or
// permission change leaves as it was).
struct Stamp
{
    juce::int64 size = 0;
    juce::uint64 inode = 0;
    juce::int64 changed = 0;
    bool operator== (const Stamp& other) const { return size == other.size && inode == other.inode && changed == other.changed; }
};

bool stampOf (const juce::String& path, Stamp& stamp)
{
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    stamp = { (juce::int64) info.st_size, (juce::uint64) info.st_ino,
              (juce::int64) info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec };
    return true;
}

// Work that may be stopped, with its progress: bytes read so far.
struct Reading
{
    const std::atomic<bool>* stop = nullptr;
    std::function<void (juce::int64)> bytesRead;
    bool stopped() const { return stop != nullptr && stop->load(); }
};

// The digests of plug-in libraries, computed once per change of a file: kept per path with its
// size, inode and change time, in memory and (in the window application) in plugin-file-hashes.txt,
// one entry per library met (no cap: the table is as large as what is installed).
class FileDigests
{
public:
    static FileDigests& instance()
    {
        static FileDigests digests;
        return digests;
    }

    // "b2:<BLAKE2b-256>" of the file (or an older build's SHA-256 kept for the same stamp); empty
    // when it cannot be read or the reading was stopped.
    juce::String digestOf (const juce::File& file, const Reading& reading)
    {
        const auto path = file.getFullPathName();
        Stamp stamp;
        if (! stampOf (path, stamp))
            return {};
        {
            const std::lock_guard<std::mutex> guard (lock);
            load();
            if (const auto known = entries.find (path); known != entries.end() && known->second.stamp == stamp)
                return known->second.digest;
        }

        juce::String refusal;
        const auto stream = velmora::platform::openRegularFileStream (file, refusal);
        if (stream == nullptr)
            return {};
        Blake2b hash;
        std::vector<char> buffer (1 << 20);
        bool complete = true;
        for (;;)
        {
            const auto got = stream->read (buffer.data(), (int) buffer.size());
            if (got < 0 || reading.stopped())
            {
                complete = false;
                break;
            }
            if (got == 0)
                break;
            hash.add (buffer.data(), (size_t) got);
            if (reading.bytesRead)
                reading.bytesRead (got);
        }
        if (! complete)
            return {};

        // Read under the stamp taken before: a file that changed while it was read is read again
        // at its next use.
        const juce::String digest = "b2:" + juce::String (hash.hex());
        Stamp after;
        if (! stampOf (path, after) || ! (after == stamp))
            return digest;
        const std::lock_guard<std::mutex> guard (lock);
        entries[path] = { stamp, digest };
        unsaved = true;
        return digest;
    }

    // Keeps the digests computed since the last call for later runs; entries whose file is gone or
    // changed are left out.
    void saveIfChanged()
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! unsaved || ! sessionMarkerActive())
            return;
        unsaved = false;
        juce::String text;
        for (auto entry = entries.begin(); entry != entries.end();)
        {
            Stamp now;
            if (! stampOf (entry->first, now) || ! (now == entry->second.stamp))
            {
                entry = entries.erase (entry);
                continue;
            }
            text << entry->second.digest << ' ' << entry->second.stamp.size << ' ' << (juce::int64) entry->second.stamp.inode << ' '
                 << entry->second.stamp.changed << ' ' << entry->first << '\n';
            ++entry;
        }
        writeTextFileAtomically (storeFile(), text);
    }

private:
    struct Entry
    {
        Stamp stamp;
        juce::String digest;
    };

    static juce::File storeFile() { return appDataDirectory().getChildFile ("plugin-file-hashes.txt"); }

    static bool isHex (const juce::String& text) { return text.length() == 64 && text.containsOnly ("0123456789abcdef"); }

    // Lines "<digest> <size> <inode> <change time ns> <path>"; the digest is "b2:<hex>", or the
    // bare hex of an older build's SHA-256 (kept as it is: it names the same content).
    void load()
    {
        if (loaded || ! sessionMarkerActive())
            return;
        loaded = true;
        juce::StringArray lines;
        lines.addLines (readRecordFile (storeFile())); // a FIFO, device or folder in its place is skipped
        for (const auto& line : lines)
        {
            const auto parts = juce::StringArray::fromTokens (line.upToFirstOccurrenceOf (" /", false, false), " ", {});
            const auto path = line.fromFirstOccurrenceOf (" /", true, false).substring (1);
            if (parts.size() != 4 || ! juce::File::isAbsolutePath (path))
                continue;
            if (! isHex (parts[0]) && ! (parts[0].startsWith ("b2:") && isHex (parts[0].substring (3))))
                continue;
            entries[path] = { { parts[1].getLargeIntValue(), (juce::uint64) parts[2].getLargeIntValue(), parts[3].getLargeIntValue() },
                              parts[0] };
        }
    }

    std::mutex lock;
    std::map<juce::String, Entry> entries;
    bool loaded = false, unsaved = false;
};

// A line of /proc/self/maps: an address range of this process and the file it maps (inode 0: none).
struct Mapping
{
    unsigned long long start = 0, end = 0;
    bool executable = false;
    dev_t device {};
    ino_t inode {};
    std::string path; // as the kernel names it ("<path> (deleted)" for a file replaced since)
};

// Calls `use` with each mapping of this process until it answers false.
void forEachMapping (const std::function<bool (const Mapping&)>& use)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
    {
        unsigned long long offset = 0, node = 0;
        unsigned int major = 0, minor = 0;
        char permissions[8] = {};
        int pathAt = 0;
        Mapping mapping;
        if (std::sscanf (line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &mapping.start, &mapping.end, permissions, &offset, &major,
                         &minor, &node, &pathAt) < 7)
            continue;
        mapping.executable = std::strchr (permissions, 'x') != nullptr;
        mapping.device = makedev (major, minor);
        mapping.inode = (ino_t) node;
        if (pathAt > 0 && (size_t) pathAt <= line.size())
            mapping.path = line.substr ((size_t) pathAt);
        if (! use (mapping))
            return;
    }
}

// The file a library this process loaded was mapped from (device and inode): the library is
// found in the loader's list by the path it was opened by, and its first loaded segment in
// /proc/self/maps. False when no library of that path is loaded.
bool mappedFileOf (const juce::File& library, dev_t& device, ino_t& inode)
{
    struct Search
    {
        std::string path;
        unsigned long long address = 0;
    } search { library.getFullPathName().toStdString() };
    ::dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) -> int
    {
        auto& wanted = *static_cast<Search*> (data);
        if (info->dlpi_name == nullptr || wanted.path != info->dlpi_name)
            return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD)
            {
                wanted.address = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                return 1;
            }
        return 0;
    }, &search);
    if (search.address == 0)
        return false;

    bool found = false;
    forEachMapping ([&] (const Mapping& mapping)
    {
        if (search.address < mapping.start || search.address >= mapping.end)
            return true;
        device = mapping.device;
        inode = mapping.inode;
        found = mapping.inode != 0;
        return false;
    });
    return found;
}

bool sameFileOnDisk (const juce::File& file, dev_t device, ino_t inode)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// The code this process runs for each plug-in library it loaded. A library stays loaded until the
// process ends (the host keeps every module it opened, and opening the same path again gives the
// loaded one), so a file installed over it later (a new inode, as installers do) is other code
// than the one that runs here. The digest of the running code is that of the file on disk at the
// first look after the load while that file is still the mapped one; a first look that already
// finds another file there knows no digest (verdicts for that code then last for this run only).
class LoadedLibraries
{
public:
    struct Code
    {
        bool loaded = false;
        juce::String digest; // empty: not known
        dev_t device {};
        ino_t inode {};
    };

    static LoadedLibraries& instance()
    {
        static LoadedLibraries libraries;
        return libraries;
    }

    // Not loaded here: a Code whose `loaded` is false.
    Code of (const juce::File& module)
    {
        const auto path = module.getFullPathName();
        Code code;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (const auto known = codes.find (path); known != codes.end())
                code = known->second;
        }
        if (! code.loaded)
        {
            if (! mappedFileOf (module, code.device, code.inode))
                return {};
            code.loaded = true;
            if (sameFileOnDisk (module, code.device, code.inode))
            {
                const auto digest = FileDigests::instance().digestOf (module, {});
                // Read while the file was the mapped one: a replacement meanwhile leaves it unknown.
                if (digest.isNotEmpty() && sameFileOnDisk (module, code.device, code.inode))
                    code.digest = digest;
            }
            const std::lock_guard<std::mutex> guard (lock);
            code = codes.emplace (path, code).first->second;
        }
        if (! sameFileOnDisk (module, code.device, code.inode))
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (reported.insert (path).second)
                juce::Logger::writeToLog ("PluginHost: " + path + " on disk is no longer the library this process loaded; "
                                          + (code.digest.isNotEmpty() ? juce::String ("verdicts speak for the loaded code.")
                                                                      : juce::String ("verdicts for its calls last for this run only."))
                                          + " The installed one runs from the next start.");
        }
        return code;
    }

    // A library mapped into this process from a file inside a folder, with the digest of the code
    // mapped (empty: not known).
    struct Mapped
    {
        juce::String relative; // below the folder
        dev_t device {};
        ino_t inode {};
        juce::String digest;
    };

    // Every file this process maps executable code from inside the folder (its real path), in path
    // order. A file's digest is that of the file on disk at the first look that finds it mapped while
    // that file is still the mapped one; a first look that finds another file there (or none) knows
    // none.
    std::vector<Mapped> mappedInside (const juce::File& folder)
    {
        std::vector<Mapped> found;
        char* real = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
        if (real == nullptr)
            return found;
        const std::string prefix = std::string (real) + '/';
        std::free (real);

        // By path, as the file was mapped: the kernel adds " (deleted)" once another file took its name.
        static constexpr std::string_view replacedMark = " (deleted)";
        std::map<std::string, std::pair<dev_t, ino_t>> files;
        forEachMapping ([&] (const Mapping& mapping)
        {
            if (! mapping.executable || mapping.inode == 0 || mapping.path.compare (0, prefix.size(), prefix) != 0)
                return true;
            auto path = mapping.path;
            if (path.size() > replacedMark.size() && path.compare (path.size() - replacedMark.size(), replacedMark.size(), replacedMark) == 0)
                path.resize (path.size() - replacedMark.size());
            files.emplace (path, std::make_pair (mapping.device, mapping.inode));
            return true;
        });

        for (const auto& [path, file] : files)
        {
            Mapped mapped { juce::String (path.substr (prefix.size())), file.first, file.second, {} };
            const auto key = std::make_pair (mapped.device, mapped.inode);
            bool known = false;
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (const auto cached = mappedCodes.find (key); cached != mappedCodes.end())
                {
                    mapped.digest = cached->second;
                    known = true;
                }
            }
            if (! known)
            {
                const juce::File onDisk { juce::String (path) };
                if (sameFileOnDisk (onDisk, mapped.device, mapped.inode))
                {
                    const auto digest = FileDigests::instance().digestOf (onDisk, {});
                    if (digest.isNotEmpty() && sameFileOnDisk (onDisk, mapped.device, mapped.inode))
                        mapped.digest = digest;
                }
                const std::lock_guard<std::mutex> guard (lock);
                mapped.digest = mappedCodes.emplace (key, mapped.digest).first->second;
            }
            if (mapped.digest.isEmpty())
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (reported.insert (juce::String (path)).second)
                    juce::Logger::writeToLog ("PluginHost: " + juce::String (path) + ", which a plug-in runs here, was replaced before "
                                              "its content was read; verdicts for its calls last for this run only.");
            }
            found.push_back (std::move (mapped));
        }
        FileDigests::instance().saveIfChanged();
        return found;
    }

private:
    std::mutex lock;
    std::map<juce::String, Code> codes; // by library path
    std::map<std::pair<dev_t, ino_t>, juce::String> mappedCodes; // digests of mapped files, by device and inode
    std::set<juce::String> reported;
};

// The other files of a bundle, by identity: "<relative path> <size> <inode> <modified ns>
// <changed ns>" per regular file (hidden ones and hidden folders left out), in path order. Links
// are followed (a sample folder linked in is part of the plug-in); the walk is PluginFileWalk's,
// which enters each real folder once and is bounded. Only the stop flag ends it early (a walk cut
// short by a thread's exit request would give another key). How the walk ended: a cut one leaves
// files out of the key.
PluginFileWalk::End bundleFileLines (const juce::File& bundle, const juce::File& module, const std::atomic<bool>* stop,
                                     std::vector<std::string>& lines)
{
    const auto skipped = module.getFullPathName().toStdString();
    PluginFileWalk walk;
    walk.skipHidden = true;
    walk.endsWithThread = false;
    if (stop != nullptr)
        walk.shouldStop = [stop] { return stop->load(); };
    const auto end = walk.walk (bundle, [&] (const PluginFileWalk::Entry& entry)
    {
        const auto& info = entry.info;
        if (S_ISREG (info.st_mode) && entry.path != skipped)
            lines.push_back (std::string (entry.relative) + ' ' + std::to_string ((long long) info.st_size) + ' '
                             + std::to_string ((unsigned long long) info.st_ino) + ' '
                             + std::to_string ((long long) info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec) + ' '
                             + std::to_string ((long long) info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec));
        return true;
    });
    std::sort (lines.begin(), lines.end());
    return end;
}

// Each plug-in's identity: its identifier with the identity of its files (the digest of its
// library and the identity of the other files of its bundle, hashed to one digest). The files'
// part is held per plug-in file while a Load is held, so that one taken before the host knew the
// plug-in (by its file alone) serves its instances too.
class Identities
{
public:
    static Identities& instance()
    {
        static Identities identities;
        return identities;
    }

    void hold()
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (held++ == 0)
        {
            ++generation;
            pinned.clear();
        }
    }

    void release()
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (--held == 0)
            pinned.clear();
    }

    // By the plug-in's files on disk. Empty when the reading was stopped.
    juce::String of (const juce::PluginDescription& description, const Reading& reading = {})
    {
        return identityOf (description, filesOf (description.fileOrIdentifier, reading, nullptr).text);
    }

    // By the code this process runs for it when its library is loaded here (the rest of its bundle
    // as on disk). `lasting` is cleared when that code's digest is not known: the identity is then
    // one of this run alone, which no other run shares.
    // The other libraries the process maps from inside the bundle (an engine its main library
    // loads) are keyed by the content it runs, whether or not the walk reached them. A walk cut
    // short leaves files out, and what the plug-in maps cannot stand in for them (a link beyond the
    // cut may lead to an engine anywhere, shared with another plug-in or loaded only by a later
    // call), so a cut walk's identity is one of this run alone, loaded here or not; so is one with a
    // mapped library whose content is not known.
    juce::String ofRunningCode (const juce::PluginDescription& description, bool& lasting)
    {
        lasting = true;
        const auto code = LoadedLibraries::instance().of (vst3ModuleFile (description.fileOrIdentifier));
        if (! code.loaded)
        {
            const auto files = filesOf (description.fileOrIdentifier, {}, nullptr);
            if (! files.cut)
                return identityOf (description, files.text);
            lasting = false;
            return thisRunOnly (description, files.text);
        }
        if (code.digest.isEmpty())
        {
            lasting = false;
            return thisRunOnly (description, "loaded here only " + juce::String ((juce::uint64) code.device) + ' '
                                                  + juce::String ((juce::uint64) code.inode));
        }
        const auto taken = filesOf (description.fileOrIdentifier, {}, &code.digest);
        auto files = taken.text;
        if (files.isEmpty())
            return {};
        if (taken.cut)
            lasting = false;
        const juce::File bundle (juce::File::isAbsolutePath (description.fileOrIdentifier) ? description.fileOrIdentifier : juce::String());
        if (bundle != juce::File() && bundle.isDirectory())
            for (const auto& library : LoadedLibraries::instance().mappedInside (bundle))
            {
                if (library.device == code.device && library.inode == code.inode)
                    continue; // the main library, in the key already
                if (library.digest.isEmpty())
                    lasting = false;
                files << "\nmapped " << library.relative << ' ' << library.digest;
            }
        return lasting ? identityOf (description, files) : thisRunOnly (description, files);
    }

private:
    struct Files
    {
        juce::String moduleDigest, text;
        bool cut = false; // the walk of the bundle was cut: files beyond its bounds are not in text
    };

    static juce::String identityOf (const juce::PluginDescription& description, const juce::String& files)
    {
        if (files.isEmpty())
            return {};
        Blake2b hash;
        hash.add (description.createIdentifierString() + '\n' + files);
        return juce::String (hash.hex());
    }

    // An identity no other run shares.
    static juce::String thisRunOnly (const juce::PluginDescription& description, const juce::String& files)
    {
        Blake2b hash;
        hash.add (description.createIdentifierString() + "\nthis run only " + runSalt() + '\n' + files);
        return juce::String (hash.hex());
    }

    static const juce::String& runSalt()
    {
        static const juce::String salt = []
        {
            unsigned char bytes[16];
            randombytes_buf (bytes, sizeof (bytes));
            return juce::String (hexOf (bytes, sizeof (bytes)));
        }();
        return salt;
    }

    // The files' part with the library's digest on disk, or with `runningDigest` in its place.
    Files filesOf (const juce::String& pluginFile, const Reading& reading, const juce::String* runningDigest)
    {
        const auto pin = runningDigest == nullptr ? pluginFile : pluginFile + '\n' + *runningDigest;
        juce::uint64 taken = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (held > 0)
            {
                // What a Load took from disk serves the running code when that is the same library.
                if (const auto known = pinned.find (pluginFile);
                    known != pinned.end() && (runningDigest == nullptr || known->second.moduleDigest == *runningDigest))
                    return known->second;
                if (const auto known = pinned.find (pin); known != pinned.end())
                    return known->second;
            }
            taken = generation;
        }
        const auto files = compute (pluginFile, reading, runningDigest);
        if (files.text.isEmpty())
            return {};
        const std::lock_guard<std::mutex> guard (lock);
        if (held > 0 && generation == taken)
            return pinned.emplace (pin, files).first->second;
        return files;
    }

    static Files compute (const juce::String& pluginFile, const Reading& reading, const juce::String* runningDigest)
    {
        auto& digests = FileDigests::instance();
        const auto module = vst3ModuleFile (pluginFile);
        const auto moduleDigest = runningDigest != nullptr ? *runningDigest : digests.digestOf (module, reading);
        digests.saveIfChanged();
        if (reading.stopped())
            return {};

        Blake2b hash;
        hash.add (moduleDigest + '\n');
        bool cut = false;
        const juce::File bundle (juce::File::isAbsolutePath (pluginFile) ? pluginFile : juce::String());
        if (bundle != juce::File() && bundle.isDirectory())
        {
            std::vector<std::string> lines;
            const auto end = bundleFileLines (bundle, module, reading.stop, lines);
            if (end == PluginFileWalk::End::stopped || reading.stopped())
                return {};
            cut = end == PluginFileWalk::End::cut;
            for (const auto& line : lines)
            {
                hash.add (line.data(), line.size());
                hash.add ("\n", 1);
            }
        }
        return { moduleDigest, juce::String (hash.hex()), cut };
    }

    std::mutex lock;
    int held = 0;
    juce::uint64 generation = 0;
    // The files' part, by plug-in file (taken from disk), or by plug-in file and the digest of the
    // running code that stood in for the library's.
    std::map<juce::String, Files> pinned;
};

class TrialVerdicts
{
public:
    using Verdict = PluginStateVerdicts::Verdict;

    static TrialVerdicts& instance()
    {
        static TrialVerdicts verdicts;
        return verdicts;
    }

    // A verdict speaks for the code it tried: the plug-in's identity is that of the code this
    // process runs for it.
    std::string keyFor (juce::AudioProcessor& processor, const juce::String& what, std::string_view data)
    {
        juce::String identity = processor.getName();
        bool lasting = true;
        if (juce::PluginDescription description; HostedPlugin::describe (PluginIdentity (&processor), description))
            identity = Identities::instance().ofRunningCode (description, lasting);
        Blake2b hash;
        hash.add (identity + '\n' + what + '\n');
        hash.add (data.data(), data.size());
        auto key = hash.hex();
        if (! lasting)
        {
            const std::lock_guard<std::mutex> guard (lock);
            thisRunOnly.insert (key);
        }
        return key;
    }
    Verdict find (const std::string& key)
    {
        const std::lock_guard<std::mutex> guard (lock);
        loadStore();
        if (refused.count (key) != 0)
        {
            refusedInThisRun.insert (key);
            return Verdict::refused;
        }
        if (failed.count (key) != 0)
            return Verdict::failed;
        if (timedOut.count (key) != 0)
            return Verdict::timedOut;
        return passed.count (key) != 0 ? Verdict::passed : Verdict::unknown;
    }

    void record (const std::string& key, Verdict verdict)
    {
        const std::lock_guard<std::mutex> guard (lock);
        loadStore();
        switch (verdict)
        {
            case Verdict::passed:
                if (passed.insert (key).second && thisRunOnly.count (key) == 0)
                    store (key);
                break;
            case Verdict::timedOut:
                if (timedOut.insert (key).second && thisRunOnly.count (key) == 0)
                    store (timedOutTag + key);
                break;
            case Verdict::failed:
                failed.insert (key);
                break;
            case Verdict::refused:
            case Verdict::unknown:
            default:
                break;
        }
    }

    // A call that ended here after it was cut off once before: the count starts again (a refusal
    // needs two cuts in a row).
    void callEnded (const std::string& key)
    {
        const std::lock_guard<std::mutex> guard (lock);
        loadStore();
        if (cut.erase (key) != 0)
            rewriteStore();
    }

    int refusalsFoundInThisRun()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int) refusedInThisRun.size();
    }

    // Lifts the refusals found in this run (the user asked to try those saved settings again): the
    // calls are tried in a copy again, and counted afresh should a session end inside them.
    int liftRefusalsFoundInThisRun()
    {
        const std::lock_guard<std::mutex> guard (lock);
        loadStore();
        int lifted = 0;
        for (const auto& key : refusedInThisRun)
        {
            lifted += (int) refused.erase (key);
            cut.erase (key);
        }
        refusedInThisRun.clear();
        if (lifted > 0)
            rewriteStore();
        return lifted;
    }

private:
    static constexpr juce::int64 maxStoreBytes = 4 * 1024 * 1024;
    static constexpr const char* timedOutTag = "timed-out ";
    static constexpr const char* refusedTag = "refused ";
    static constexpr const char* cutTag = "cut ";

    static juce::File storeFile() { return appDataDirectory().getChildFile ("plugin-state-trials.txt"); }

    static bool isKey (const juce::String& text) { return text.length() == 64 && text.containsOnly ("0123456789abcdef"); }

    void store (const std::string& line)
    {
        if (! sessionMarkerActive())
            return;
        auto file = storeFile();
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            return; // something else in its place is never written into (a FIFO would block)
        if (file.getSize() > maxStoreBytes)
            file.deleteFile(); // started afresh rather than grown without end
        file.appendText (juce::String (line) + "\n", false, false, "\n");
    }

    bool rewriteStore()
    {
        if (! sessionMarkerActive())
            return false;
        juce::String text;
        const auto add = [&] (const std::set<std::string>& keys, const char* tag)
        {
            for (const auto& key : keys)
                if (thisRunOnly.count (key) == 0)
                    text << tag << key << '\n';
        };
        add (passed, "");
        add (timedOut, timedOutTag);
        add (refused, refusedTag);
        add (cut, cutTag);
        return writeTextFileAtomically (storeFile(), text);
    }

    // Lines: a key (passed), "timed-out <key>", "refused <key>", "cut <key>". Then the loads that did
    // not end (the program's own quits are no such end: their records never get here): the verdicts
    // they used are dropped, and a call that began here and never ended is refused when the crash
    // record named it (the process crashed inside it), or when it was cut off before (the second
    // time); the first cut without a crash is only counted, and the call is tried again.
    void loadStore()
    {
        if (storeRead || ! sessionMarkerActive())
            return;
        storeRead = true;
        const auto file = storeFile();
        if (file.getSize() > maxStoreBytes)
            juce::Logger::writeToLog ("PluginHost: " + file.getFullPathName() + " not read: it is too large (more than "
                                      + juce::String (maxStoreBytes) + " bytes); the verdicts start afresh");
        else
        {
            juce::StringArray lines;
            lines.addLines (readRecordFile (file)); // a FIFO, device or folder in its place is skipped
            for (const auto& line : lines)
            {
                if (isKey (line))
                    passed.insert (line.toStdString());
                else if (line.startsWith (timedOutTag) && isKey (line.substring (10)))
                    timedOut.insert (line.substring (10).toStdString());
                else if (line.startsWith (refusedTag) && isKey (line.substring (8)))
                    refused.insert (line.substring (8).toStdString());
                else if (line.startsWith (cutTag) && isKey (line.substring (4)))
                    cut.insert (line.substring (4).toStdString());
            }
        }

        const auto ended = linesOfEndedSongOpenings();
        if (ended.isEmpty())
            return;
        std::map<std::string, int> unfinished;
        std::set<std::string> crashedInside;
        for (const auto& line : ended)
        {
            const auto key = line.fromFirstOccurrenceOf (" ", false, false).toStdString();
            if (line.startsWith (usedTag))
            {
                passed.erase (key);
                timedOut.erase (key);
            }
            else if (line.startsWith (beganTag))
                ++unfinished[key];
            else if (line.startsWith (endedTag))
                --unfinished[key];
            else if (line.startsWith (crashedTag))
                crashedInside.insert (key);
        }
        for (const auto& [key, count] : unfinished)
        {
            if (count <= 0)
                continue;
            if (crashedInside.count (key) != 0 || cut.count (key) != 0)
            {
                refused.insert (key);
                cut.erase (key);
            }
            else
            {
                cut.insert (key);
            }
        }

        if (rewriteStore())
            forgetEndedSongOpenings();
    }

    std::mutex lock;
    std::set<std::string> passed, timedOut, failed, refused, cut;
    std::set<std::string> refusedInThisRun;
    std::set<std::string> thisRunOnly; // keys of code whose digest is not known: never stored
    bool storeRead = false;

public:
    // The lines a load adds to its opening-song record: the verdicts it uses, and each call made here
    // before it begins and after it ends.
    static constexpr const char* usedTag = "trial-used ";
    static constexpr const char* beganTag = "call-began ";
    static constexpr const char* endedTag = "call-ended ";
    // Added by the crash handler when the process crashed inside the call (the crash record names it).
    static constexpr const char* crashedTag = "call-crashed ";
};

} // namespace

namespace PluginStateVerdicts
{
std::string keyFor (juce::AudioProcessor& processor, const juce::String& what, std::string_view data)
{
    return TrialVerdicts::instance().keyFor (processor, what, data);
}

Verdict find (const std::string& key)
{
    return TrialVerdicts::instance().find (key);
}

void record (const std::string& key, Verdict verdict)
{
    TrialVerdicts::instance().record (key, verdict);
}

void noteUsed (const std::string& key)
{
    addToSongOpeningRecord (TrialVerdicts::usedTag + key);
}

void noteCallBegan (const std::string& key, const juce::String& what)
{
    // The call uses its verdict: a session that ends inside it drops its pass too.
    beginNotedPluginCall (what, juce::StringArray (juce::String (TrialVerdicts::usedTag + key), juce::String (TrialVerdicts::beganTag + key)),
                          TrialVerdicts::crashedTag + key);
}

void noteCallEnded (const std::string& key)
{
    endNotedPluginCall (juce::StringArray (juce::String (TrialVerdicts::endedTag + key)));
    TrialVerdicts::instance().callEnded (key);
}

int liftRefusalsFoundInThisRun()
{
    return TrialVerdicts::instance().liftRefusalsFoundInThisRun();
}

int refusalsFoundInThisRun()
{
    return TrialVerdicts::instance().refusalsFoundInThisRun();
}
struct Load::Preparation
{
    juce::Array<juce::PluginDescription> plugins;
    std::atomic<bool> stop { false }, done { false };
    std::atomic<juce::int64> bytesRead { 0 }, bytesToRead { 0 };
    std::atomic<int> pluginsTaken { 0 };
    juce::WaitableEvent finished { true };
    std::thread worker;

    void run()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 total = 0;
        for (const auto& plugin : plugins)
            total += juce::jmax ((juce::int64) 0, vst3ModuleFile (plugin.fileOrIdentifier).getSize());
        bytesToRead = total;
        Reading reading { &stop, [this] (juce::int64 bytes) { bytesRead += bytes; } };
        for (const auto& plugin : plugins)
        {
            if (stop)
                break;
            Identities::instance().of (plugin, reading);
            ++pluginsTaken;
        }
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        if (! stop)
            juce::Logger::writeToLog ("PluginHost: identities of " + juce::String (plugins.size()) + " plug-in(s) taken in "
                                      + juce::String (ms, 1) + " ms (" + juce::String ((double) bytesRead / 1.0e6, 1)
                                      + " MB of libraries read).");
        done = true;
        finished.signal();
    }
};

Load::Load()
{
    Identities::instance().hold();
}

Load::Load (const juce::Array<juce::PluginDescription>& prepared) : Load()
{
    if (prepared.isEmpty())
        return;
    preparation = std::make_shared<Preparation>();
    preparation->plugins = prepared;
    preparation->worker = std::thread ([work = preparation.get()] { work->run(); });
}

Load::~Load()
{
    if (preparation != nullptr)
    {
        preparation->stop = true;
        preparation->worker.join();
    }
    Identities::instance().release();
}

bool Load::isPrepared (int waitMs)
{
    if (preparation == nullptr || preparation->done)
        return true;
    return preparation->finished.wait (waitMs) && preparation->done;
}

double Load::preparedFraction() const
{
    if (preparation == nullptr || preparation->done)
        return 1.0;
    const auto total = preparation->bytesToRead.load();
    const auto count = juce::jmax (1, preparation->plugins.size());
    // Mostly the reading of libraries; each plug-in's walk of its bundle counts a little.
    const double read = total > 0 ? (double) preparation->bytesRead / (double) total : 1.0;
    return juce::jlimit (0.0, 1.0, 0.9 * read + 0.1 * preparation->pluginsTaken / (double) count);
}
} // namespace PluginStateVerdicts
