// The verdict store of calls tried in a forked copy first: keys by plug-in identity, the digests of
// plug-in libraries, and the verdicts, with their use in the opening-song record.

#include "plugins/PluginStateVerdicts.h"
#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "model/AtomicFile.h"
#include "plugins/PluginFileWalk.h"
#include "plugins/Vst3ParameterFlags.h"

#include <sodium.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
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

        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        Blake2b hash;
        std::vector<char> buffer (1 << 20);
        bool complete = true;
        for (;;)
        {
            const auto got = ::read (fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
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
        ::close (fd);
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

// The other files of a bundle, by identity: "<relative path> <size> <inode> <modified ns>
// <changed ns>" per regular file (hidden ones and hidden folders left out), in path order. Links
// are followed (a sample folder linked in is part of the plug-in); the walk is PluginFileWalk's,
// which enters each real folder once and is bounded. Only the stop flag ends it early (a walk cut
// short by a thread's exit request would give another key). False when the walk was stopped.
bool bundleFileLines (const juce::File& bundle, const juce::File& module, const std::atomic<bool>* stop, std::vector<std::string>& lines)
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
    return end != PluginFileWalk::End::stopped;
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

    // Empty when the reading was stopped.
    juce::String of (const juce::PluginDescription& description, const Reading& reading = {})
    {
        const auto files = filesOf (description.fileOrIdentifier, reading);
        if (files.isEmpty())
            return {};
        Blake2b hash;
        hash.add (description.createIdentifierString() + '\n' + files);
        return juce::String (hash.hex());
    }

private:
    juce::String filesOf (const juce::String& pluginFile, const Reading& reading)
    {
        juce::uint64 taken = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (held > 0)
                if (const auto known = pinned.find (pluginFile); known != pinned.end())
                    return known->second;
            taken = generation;
        }
        const auto files = compute (pluginFile, reading);
        if (files.isEmpty())
            return {};
        const std::lock_guard<std::mutex> guard (lock);
        if (held > 0 && generation == taken)
            return pinned.emplace (pluginFile, files).first->second;
        return files;
    }

    static juce::String compute (const juce::String& pluginFile, const Reading& reading)
    {
        auto& digests = FileDigests::instance();
        const auto module = vst3ModuleFile (pluginFile);
        const auto moduleDigest = digests.digestOf (module, reading);
        digests.saveIfChanged();
        if (reading.stopped())
            return {};

        Blake2b hash;
        hash.add (moduleDigest + '\n');
        const juce::File bundle (juce::File::isAbsolutePath (pluginFile) ? pluginFile : juce::String());
        if (bundle != juce::File() && bundle.isDirectory())
        {
            std::vector<std::string> lines;
            if (! bundleFileLines (bundle, module, reading.stop, lines) || reading.stopped())
                return {};
            for (const auto& line : lines)
            {
                hash.add (line.data(), line.size());
                hash.add ("\n", 1);
            }
        }
        return juce::String (hash.hex());
    }

    std::mutex lock;
    int held = 0;
    juce::uint64 generation = 0;
    std::map<juce::String, juce::String> pinned; // the files' part, by plug-in file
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

    static std::string keyFor (juce::AudioProcessor& processor, const juce::String& what, std::string_view data)
    {
        juce::String identity = processor.getName();
        if (const auto* plugin = dynamic_cast<const juce::AudioPluginInstance*> (&processor))
            identity = Identities::instance().of (plugin->getPluginDescription());
        Blake2b hash;
        hash.add (identity + '\n' + what + '\n');
        hash.add (data.data(), data.size());
        return hash.hex();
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
                if (passed.insert (key).second)
                    store (key);
                break;
            case Verdict::timedOut:
                if (timedOut.insert (key).second)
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
        for (const auto& key : passed)
            text << key << '\n';
        for (const auto& key : timedOut)
            text << timedOutTag << key << '\n';
        for (const auto& key : refused)
            text << refusedTag << key << '\n';
        for (const auto& key : cut)
            text << cutTag << key << '\n';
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
        if (file.getSize() <= maxStoreBytes)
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
    return TrialVerdicts::keyFor (processor, what, data);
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
    addToSongOpeningRecord (TrialVerdicts::beganTag + key);
    beginCallInSongOpening (what, TrialVerdicts::crashedTag + key);
}

void noteCallEnded (const std::string& key)
{
    endCallInSongOpening();
    addToSongOpeningRecord (TrialVerdicts::endedTag + key);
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
