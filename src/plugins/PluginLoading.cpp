// PluginHost: creating instances under fault guards or in the isolated worker, the location rule
// for plug-in files, and state restore. The guards themselves live here too.

#include "plugins/PluginHost.h"
#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "core/XmlReader.h"
#include "model/AtomicFile.h"

#include "plugins/PluginActivityLog.h"
#include "plugins/PluginFaultGuards.h"
#include "plugins/PluginIsolationBridge.h"
#include "plugins/SoundSelection.h"
#include "plugins/Vst3ParameterFlags.h"
#include "platform/FaultGuard.h"
#include "platform/SharedLibraries.h"
#include "platform/ForkedTrial.h"

#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <filesystem>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Runs fn inside the fault guard with every exception caught too: true when it ran to the end.
template <typename Fn>
bool runGuarded (Fn&& fn)
{
    bool threw = false;
    const bool completed = FaultGuard::call ([&fn, &threw] {
        try
        {
            fn();
        }
        catch (...)
        {
            threw = true;
        }
    });
    return completed && ! threw;
}

std::unique_ptr<juce::AudioPluginInstance> createHere (juce::AudioPluginFormatManager& formats,
                                                       const juce::PluginDescription& description,
                                                       double sampleRate, int blockSize,
                                                       juce::String& errorMessage, bool& faulted)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    faulted = ! runGuarded ([&] {
        instance = formats.createPluginInstance (description, sampleRate, blockSize, errorMessage);
    });
    if (faulted && instance != nullptr)
    {
        // The half-made instance may fault again while it is destroyed; then it is leaked.
        auto* raw = instance.release();
        runGuarded ([raw] { delete raw; });
    }
    if (faulted)
    {
        // Threads the plug-in started before the fault may still run its code: its library must
        // outlive the host's hold on it (JUCE closes the module at shutdown).
        velmora::platform::keepLibraryLoaded (vst3ModuleFile (description.fileOrIdentifier));
        return nullptr;
    }

    // The read-only test of its parameters; a fault while reading leaves them writable.
    if (instance != nullptr)
        runGuarded ([&] { recordVst3ParameterFlags (*instance, description.fileOrIdentifier); });
    return instance;
}

// Calls that carry data from outside into an in-process plug-in (a saved state, a program choice)
// run first in a forked copy of this process. A fault the guard would contain here may have
// happened inside the allocator, and returning from it would leave the allocator's lock taken for
// good; in the copy it costs only the copy, and the call is then not made here at all. A copy that
// does not finish (it waits for a thread of the plug-in's that the copy does not have, or runs past
// the limit) says nothing about the plug-in here: the call is made here as any host makes it.
// Verdicts are kept per plug-in content, call and data: a call that passed or timed out once is not
// tried again, in this run or (in the window application) in later ones, while the plug-in's files
// are unchanged; one that failed is refused at once for the rest of the run. The verdicts a song's
// load uses are noted in its opening-song record: a start that finds the program ended while
// opening a song drops them (the next open tries each call again), and a call that began here and
// never ended is refused from then on.
constexpr int trialLimitMs = 5000;
const char* const stateRestoreCall = "state restore";

struct TrialItem
{
    juce::AudioProcessor* processor = nullptr;
    juce::String what;
    std::string_view data;
    std::function<void()> call;
};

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
    enum class Verdict { unknown, passed, timedOut, failed, refused };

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
            return Verdict::refused;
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

private:
    static constexpr juce::int64 maxStoreBytes = 4 * 1024 * 1024;
    static constexpr const char* timedOutTag = "timed-out ";
    static constexpr const char* refusedTag = "refused ";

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

    // Lines: a key (passed), "timed-out <key>", "refused <key>". Then the verdicts that loads which
    // did not end used are dropped, and calls that began here and never ended are refused.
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
            }
        }

        const auto ended = linesOfEndedSongOpenings();
        if (ended.isEmpty())
            return;
        std::map<std::string, int> unfinished;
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
        }
        for (const auto& [key, count] : unfinished)
            if (count > 0)
                refused.insert (key);

        juce::String text;
        for (const auto& key : passed)
            text << key << '\n';
        for (const auto& key : timedOut)
            text << timedOutTag << key << '\n';
        for (const auto& key : refused)
            text << refusedTag << key << '\n';
        if (writeTextFileAtomically (file, text))
            forgetEndedSongOpenings();
    }

    std::mutex lock;
    std::set<std::string> passed, timedOut, failed, refused;
    bool storeRead = false;

public:
    // The lines a load adds to its opening-song record: the verdicts it uses, and each call made here
    // before it begins and after it ends.
    static constexpr const char* usedTag = "trial-used ";
    static constexpr const char* beganTag = "call-began ";
    static constexpr const char* endedTag = "call-ended ";
};

// Tries every item not yet judged, all in one copy while they pass (a fork of this process costs
// far more than most restores); records each verdict. A copy that could not be made leaves its
// items unjudged. The verdicts are noted as used by the song being opened first.
void runTrials (const std::vector<TrialItem>& items)
{
    auto& verdicts = TrialVerdicts::instance();
    std::vector<const TrialItem*> pending;
    std::vector<std::string> keys;
    std::set<std::string> queued;
    for (const auto& item : items)
    {
        if (item.processor == nullptr || PluginIsolationBridge::isIsolated (item.processor))
            continue;
        auto key = TrialVerdicts::keyFor (*item.processor, item.what, item.data);
        if (! queued.insert (key).second)
            continue;
        addToSongOpeningRecord (TrialVerdicts::usedTag + key);
        if (verdicts.find (key) != TrialVerdicts::Verdict::unknown)
            continue;
        pending.push_back (&item);
        keys.push_back (std::move (key));
    }
    if (pending.empty())
        return;

    juce::StringArray tried;
    for (const auto* item : pending)
        tried.add (item->what + " of '" + item->processor->getName() + "'");
    appendPluginActivityLog ("trying in a copy first: " + tried.joinIntoString (", "));
    const auto outcomes = velmora::platform::runEachInForkedCopy (pending.size(), [&pending] (size_t i) { pending[i]->call(); },
                                                                  trialLimitMs);
    for (size_t i = 0; i < pending.size(); ++i)
    {
        const auto& item = *pending[i];
        switch (outcomes[i])
        {
            case velmora::platform::TrialOutcome::completed:
                verdicts.record (keys[i], TrialVerdicts::Verdict::passed);
                break;
            case velmora::platform::TrialOutcome::timedOut:
                log ("PluginHost: " + item.what + " of '" + item.processor->getName() + "' timed out in a copy (it waits for a "
                     "thread the copy does not have, or did not end within " + juce::String (trialLimitMs)
                     + " ms); it is made here as usual.");
                verdicts.record (keys[i], TrialVerdicts::Verdict::timedOut);
                break;
            case velmora::platform::TrialOutcome::faulted:
            case velmora::platform::TrialOutcome::died:
                verdicts.record (keys[i], TrialVerdicts::Verdict::failed); // reported by the caller as a fault
                break;
            case velmora::platform::TrialOutcome::notRun:
            default:
                break;
        }
    }
}

// Makes the call here when its trial allows it: under the fault guard, noted in the opening-song
// record while it runs. False when it faulted or was refused; then `refusal` says why when the
// call was refused for a reason other than a fault in a copy.
bool callAfterTrial (juce::AudioProcessor& processor, const juce::String& what, std::string_view data,
                     const std::function<void()>& call, juce::String& refusal)
{
    if (PluginIsolationBridge::isIsolated (&processor))
        return runGuarded (call);

    runTrials ({ TrialItem { &processor, what, data, call } });
    const auto key = TrialVerdicts::keyFor (processor, what, data);
    switch (TrialVerdicts::instance().find (key))
    {
        case TrialVerdicts::Verdict::failed:
            return false;
        case TrialVerdicts::Verdict::refused:
            refusal = "PluginHost: " + what + " of '" + processor.getName() + "' is refused: it began in an earlier session "
                      "that ended while opening a song, and never ended.";
            return false;
        case TrialVerdicts::Verdict::unknown:
            log ("PluginHost: " + what + " of '" + processor.getName() + "' could not be tried in a copy first.");
            break;
        case TrialVerdicts::Verdict::passed:
        case TrialVerdicts::Verdict::timedOut:
        default:
            break;
    }
    addToSongOpeningRecord (TrialVerdicts::beganTag + key);
    const bool completed = runGuarded (call);
    addToSongOpeningRecord (TrialVerdicts::endedTag + key);
    return completed;
}

// Runs fn on the message thread and waits for it. JUCE's VST3 hosting creates instances there and
// the isolated proxy is a message-thread object; a fault guard has to sit on the thread where the
// plug-in's code runs, so the guarded work as a whole moves. False when the message loop has ended.
bool runOnMessageThread (std::function<void()> fn)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        fn();
        return true;
    }

    // fn refers to the caller's locals: once the caller gave up waiting it must never run.
    struct Pending
    {
        std::function<void()> fn;
        std::mutex lock;
        bool abandoned = false, finished = false;
        juce::WaitableEvent done;
    };
    auto pending = std::make_shared<Pending>();
    pending->fn = std::move (fn);

    const bool posted = juce::MessageManager::callAsync ([pending] {
        const std::lock_guard<std::mutex> guard (pending->lock);
        if (pending->abandoned)
            return;
        pending->fn();
        pending->finished = true;
        pending->done.signal();
    });

    while (posted && ! pending->done.wait (50))
    {
        auto* current = juce::MessageManager::getInstanceWithoutCreating();
        if (current == nullptr || current->hasStopMessageBeenSent())
            break;
    }

    const std::lock_guard<std::mutex> guard (pending->lock);
    pending->abandoned = ! pending->finished;
    return pending->finished;
}

const char* const messageLoopEndedError = "Plugin could not be created because the message loop has ended.";

std::filesystem::path canonicalPath (const juce::String& path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical (std::filesystem::path (path.toStdString()), error);
    return error ? std::filesystem::path() : resolved;
}

bool hasParentSteps (const std::filesystem::path& path)
{
    for (const auto& part : path)
        if (part == "..")
            return true;
    return false;
}

// Component-wise: the file lies strictly below the folder.
bool isInsideFolder (const std::filesystem::path& file, std::filesystem::path folder)
{
    folder = folder.lexically_normal();
    if (file.empty() || folder.empty())
        return false;
    auto f = file.begin();
    for (auto part = folder.begin(); part != folder.end(); ++part, ++f)
    {
        if (part->empty() && std::next (part) == folder.end())
            break; // trailing separator
        if (f == file.end() || *f != *part)
            return false;
    }
    return f != file.end() && ! f->empty();
}
} // namespace

// --- Fault guards -------------------------------------------------------------------------------

std::unique_ptr<juce::AudioPluginInstance> createInstanceUnderSehGuard (juce::AudioPluginFormatManager& formats,
                                                                        const juce::PluginDescription& description,
                                                                        double sampleRate, int blockSize,
                                                                        juce::String& errorMessage, bool& faulted)
{
    faulted = false;
    // The caller's references are only used while it waits here.
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error = errorMessage;
    bool fault = false;
    if (! runOnMessageThread ([&] { instance = createHere (formats, description, sampleRate, blockSize, error, fault); }))
    {
        errorMessage = messageLoopEndedError;
        return nullptr;
    }
    faulted = fault;
    errorMessage = error;
    return instance;
}

juce::AudioProcessorEditor* createEditorUnderSehGuard (juce::AudioProcessor& processor, bool& faulted)
{
    juce::AudioProcessorEditor* editor = nullptr;
    faulted = ! runGuarded ([&] { editor = processor.createEditorIfNeeded(); });
    return faulted ? nullptr : editor;
}

void setVisibleUnderSehGuard (juce::Component& window, bool& faulted)
{
    faulted = ! runGuarded ([&] { window.setVisible (true); });
}

bool setStateUnderSehGuard (juce::AudioProcessor& processor, const void* data, int size, bool& faulted, juce::String* refusal)
{
    juce::String refused;
    faulted = ! callAfterTrial (processor, stateRestoreCall, { static_cast<const char*> (data), (size_t) juce::jmax (0, size) },
                                [&] { processor.setStateInformation (data, size); }, refused);
    if (refusal != nullptr)
        *refusal = refused;
    return ! faulted;
}

bool selectProgramUnderSehGuard (juce::AudioProcessor& processor, int requestedIndex, const juce::String& requestedName,
                                 int& selectedIndex, juce::String& selectedName, juce::String& error, bool& faulted)
{
    bool result = false;
    const auto select = [&] {
        result = PluginHost::resolveProgramSelection (processor, requestedIndex, requestedName, selectedIndex,
                                                      selectedName, error);
    };
    const auto choice = std::to_string (requestedIndex) + ':' + requestedName.toStdString();
    juce::String refusal;
    faulted = ! callAfterTrial (processor, "program change", choice, select, refusal);
    if (refusal.isNotEmpty())
        log (refusal);
    return faulted ? false : result;
}

bool scanAndAddFileUnderSehGuard (juce::KnownPluginList& knownList, const juce::String& fileOrIdentifier,
                                  bool dontRescanIfAlreadyInList, juce::OwnedArray<juce::PluginDescription>& typesFound,
                                  juce::AudioPluginFormat& format, bool& faulted)
{
    bool result = false;
    faulted = ! runGuarded ([&] {
        result = knownList.scanAndAddFile (fileOrIdentifier, dontRescanIfAlreadyInList, typesFound, format);
    });
    return faulted ? false : result;
}

// --- Loading ------------------------------------------------------------------------------------

const char* const PluginHost::notInstalledError =
    "This plug-in is not installed in a plug-in folder (or has not been scanned).";

bool PluginHost::isLoadablePluginFile (const juce::String& fileOrIdentifier) const
{
    if (fileOrIdentifier.trim().isEmpty())
        return false;

    const juce::File requested (fileOrIdentifier);
    if (! juce::File::isAbsolutePath (fileOrIdentifier))
        return false;

    for (const auto& known : knownPlugins.getTypes())
        if (known.fileOrIdentifier.isNotEmpty() && juce::File (known.fileOrIdentifier) == requested)
            return true;

    // The path must walk down from a plug-in folder: no ".." steps (a symbolic link that the user
    // put into a plug-in folder is part of the installation and stays allowed).
    const std::filesystem::path file (fileOrIdentifier.toStdString());
    if (hasParentSteps (file))
        return false;
    const auto normal = file.lexically_normal();

    const auto folders = getVst3SearchPath();
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto folder = folders[i].getFullPathName();
        if (isInsideFolder (normal, std::filesystem::path (folder.toStdString()))
            || isInsideFolder (normal, canonicalPath (folder)))
            return true;
    }
    return false;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::loadPlugin (const juce::PluginDescription& description,
                                                                   double sampleRate, int blockSize,
                                                                   juce::String& errorMessage)
{
    // A project file or an AI tool may name any path: only installed, scanned plug-ins load.
    if (! isLoadablePluginFile (description.fileOrIdentifier))
    {
        errorMessage = notInstalledError;
        log ("PluginHost::loadPlugin: refused a plug-in file outside the plug-in folders: " + description.fileOrIdentifier);
        return nullptr;
    }

    appendPluginActivityLog ("create begin: " + description.name + " (" + description.fileOrIdentifier + ")");

    struct EndLine
    {
        juce::String name;
        ~EndLine() { appendPluginActivityLog ("create end: " + name); }
    } endLine { description.name };

    try
    {
        if (PluginIsolationBridge::shouldIsolate (description))
        {
            std::unique_ptr<juce::AudioPluginInstance> instance;
            juce::String error = errorMessage;
            if (! runOnMessageThread ([&] { instance = PluginIsolationBridge::createIsolatedPlugin (description, sampleRate, blockSize, error); }))
                error = messageLoopEndedError;
            errorMessage = error;
            if (instance == nullptr && errorMessage.isEmpty())
                errorMessage = "The isolated plugin process could not load this plug-in.";
            return instance;
        }

        bool faulted = false;
        auto instance = createInstanceUnderSehGuard (formatManager, description, sampleRate, blockSize, errorMessage, faulted);
        if (faulted)
        {
            errorMessage = "Plugin crashed during instantiation and was blocked.";
            log ("PluginHost::loadPlugin: " + errorMessage);
            return nullptr;
        }
        if (instance == nullptr && errorMessage.isEmpty())
            errorMessage = "Plugin returned null without error message";
        return instance;
    }
    catch (const std::exception& e)
    {
        errorMessage = "Plugin threw exception: " + juce::String (e.what());
    }
    catch (...)
    {
        errorMessage = "Plugin threw unknown exception during instantiation";
    }
    log ("PluginHost::loadPlugin: " + errorMessage);
    return nullptr;
}

// --- State restore ------------------------------------------------------------------------------

bool PluginHost::restorePluginStateSafely (juce::AudioProcessor& processor, const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return false;

    // A state in JUCE's binary XML form would reach a JUCE host's own parser: read and rewritten first.
    auto hostState = state;
    if (juce::String reason; ! XmlReader::rewriteBinaryState (hostState, &reason))
    {
        log ("PluginHost::restorePluginStateSafely: the saved state cannot be read (" + reason + ").");
        return false;
    }

    try
    {
        bool faulted = false;
        juce::String refusal;
        setStateUnderSehGuard (processor, hostState.getData(), (int) hostState.getSize(), faulted, &refusal);
        if (! faulted && ! PluginIsolationBridge::hasFailed (&processor))
            return true;

        log (refusal.isNotEmpty() ? refusal : juce::String ("PluginHost::restorePluginStateSafely: state restoration faulted."));
        return false;
    }
    catch (const std::exception& e)
    {
        log ("PluginHost::restorePluginStateSafely threw: " + juce::String (e.what()));
    }
    catch (...)
    {
    }
    return false;
}

void PluginHost::tryPluginStatesFirst (const std::vector<StateRestore>& restores)
{
    // The same rewrite as the restore's, so that the verdicts are found there.
    std::vector<juce::MemoryBlock> hostStates;
    hostStates.reserve (restores.size());
    std::vector<TrialItem> trials;
    for (const auto& restore : restores)
    {
        if (restore.processor == nullptr || restore.state == nullptr || restore.state->isEmpty())
            continue;
        auto& hostState = hostStates.emplace_back (*restore.state);
        if (! XmlReader::rewriteBinaryState (hostState))
            continue;
        auto* processor = restore.processor;
        const auto* data = hostState.getData();
        const auto size = (int) hostState.getSize();
        trials.push_back ({ processor, stateRestoreCall, { static_cast<const char*> (data), (size_t) size },
                            [processor, data, size] { processor->setStateInformation (data, size); } });
    }
    runTrials (trials);
}
