// The verdict store of calls tried in a forked copy first: keys by plug-in content, the digests of
// plug-in files, and the verdicts, with their use in the opening-song record.

#include "plugins/PluginStateVerdicts.h"
#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "model/AtomicFile.h"
#include "plugins/Vst3ParameterFlags.h"

#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace
{
// The SHA-256 of files' contents, computed once per change of a file: kept per path with its size,
// inode and change time, in memory and (in the window application) in plugin-file-hashes.txt.
class FileDigests
{
public:
    static FileDigests& instance()
    {
        static FileDigests digests;
        return digests;
    }

    // The file's digest, or its size, inode and change time for a file too large to read
    // (maxBytes); empty when it cannot be read.
    juce::String digestOf (const juce::File& file, juce::int64 maxBytes)
    {
        struct stat info {};
        const auto path = file.getFullPathName();
        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return {};
        const Stamp stamp { (juce::int64) info.st_size, (juce::uint64) info.st_ino,
                            (juce::int64) info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec };
        if (stamp.size > maxBytes)
            return "stat " + juce::String (stamp.size) + ' ' + juce::String (stamp.inode) + ' ' + juce::String (stamp.changed);

        const std::lock_guard<std::mutex> guard (lock);
        load();
        if (const auto known = entries.find (path); known != entries.end() && known->second.stamp == stamp)
            return known->second.digest;

        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};
        const auto digest = juce::SHA256 (in).toHexString();
        if (entries.size() >= maxEntries)
            entries.clear();
        entries[path] = { stamp, digest };
        unsaved = true;
        return digest;
    }

    // Keeps the digests computed since the last call for later runs.
    void saveIfChanged()
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! unsaved || ! sessionMarkerActive())
            return;
        unsaved = false;
        juce::String text;
        for (const auto& [path, entry] : entries)
            text << entry.digest << ' ' << entry.stamp.size << ' ' << (juce::int64) entry.stamp.inode << ' ' << entry.stamp.changed
                 << ' ' << path << '\n';
        writeTextFileAtomically (storeFile(), text);
    }

private:
    struct Stamp
    {
        juce::int64 size = 0;
        juce::uint64 inode = 0;
        juce::int64 changed = 0;
        bool operator== (const Stamp& other) const { return size == other.size && inode == other.inode && changed == other.changed; }
    };
    struct Entry
    {
        Stamp stamp;
        juce::String digest;
    };
    static constexpr size_t maxEntries = 4096;

    static juce::File storeFile() { return appDataDirectory().getChildFile ("plugin-file-hashes.txt"); }

    // Lines "<digest> <size> <inode> <change time ns> <path>".
    void load()
    {
        if (loaded || ! sessionMarkerActive())
            return;
        loaded = true;
        juce::StringArray lines;
        storeFile().readLines (lines);
        for (const auto& line : lines)
        {
            const auto parts = juce::StringArray::fromTokens (line.upToFirstOccurrenceOf (" /", false, false), " ", {});
            const auto path = line.fromFirstOccurrenceOf (" /", true, false).substring (1);
            if (parts.size() != 4 || parts[0].length() != 64 || ! juce::File::isAbsolutePath (path) || entries.size() >= maxEntries)
                continue;
            entries[path] = { { parts[1].getLargeIntValue(), (juce::uint64) parts[2].getLargeIntValue(), parts[3].getLargeIntValue() },
                              parts[0] };
        }
    }

    std::mutex lock;
    std::map<juce::String, Entry> entries;
    bool loaded = false, unsaved = false;
};

// What a plug-in is, for the verdicts: its identity, the content of its library, and for a bundle
// the content of the files beside the library (samples, presets, licence data a restore may read;
// those too large to read in passing by size, inode and change time).
juce::String pluginContentIdentity (const juce::PluginDescription& description)
{
    constexpr juce::int64 besideBytesRead = 8 * 1024 * 1024;
    constexpr int besideFilesCounted = 4096;
    auto& digests = FileDigests::instance();
    const auto module = vst3ModuleFile (description.fileOrIdentifier);
    juce::String identity = description.createIdentifierString() + '\n'
                            + digests.digestOf (module, std::numeric_limits<juce::int64>::max());

    const juce::File bundle (juce::File::isAbsolutePath (description.fileOrIdentifier) ? description.fileOrIdentifier : juce::String());
    if (bundle == juce::File() || ! bundle.isDirectory())
    {
        digests.saveIfChanged();
        return identity;
    }
    juce::Array<juce::File> beside;
    for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
    {
        if (entry.getFile() != module && ! entry.isHidden())
            beside.add (entry.getFile());
        if (beside.size() >= besideFilesCounted)
            break;
    }
    beside.sort();
    for (const auto& file : beside)
        identity << '\n' << file.getRelativePathFrom (bundle) << ' ' << digests.digestOf (file, besideBytesRead);
    digests.saveIfChanged();
    return identity;
}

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
            identity = pluginContentIdentity (plugin->getPluginDescription());
        juce::MemoryOutputStream bytes;
        bytes << identity << '\n' << what << '\n';
        bytes.write (data.data(), data.size());
        return juce::SHA256 (bytes.getData(), bytes.getDataSize()).toHexString().toStdString();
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
            file.readLines (lines);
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
} // namespace PluginStateVerdicts
