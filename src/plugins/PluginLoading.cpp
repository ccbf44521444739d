// PluginHost: creating instances under fault guards or in the isolated worker, the location rule
// for plug-in files, and state restore. The guards themselves live here too.

#include "plugins/PluginHost.h"
#include "core/Localisation.h"
#include "core/XmlReader.h"

#include "plugins/HostedPlugin.h"
#include "plugins/PluginActivityLog.h"
#include "plugins/PluginFaultGuards.h"
#include "plugins/PluginIsolationBridge.h"
#include "plugins/PluginStateVerdicts.h"
#include "plugins/SoundSelection.h"
#include "plugins/Vst3ParameterFlags.h"
#include "platform/FaultGuard.h"
#include "platform/SharedLibraries.h"
#include "platform/ForkedTrial.h"

#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <filesystem>
#include <set>
#include <string_view>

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
    // The format moves the process into the bundle's folder while it loads the module and moves it
    // back in a destructor, which a fault jumps over: the folder is put back here.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    faulted = ! runGuarded ([&] {
        instance = formats.createPluginInstance (description, sampleRate, blockSize, errorMessage);
    });
    if (faulted)
        workingFolder.setAsCurrentWorkingDirectory();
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
// Verdicts are kept per plug-in identity, call and data (PluginStateVerdicts): a call that passed or
// timed out once is not tried again, in this run or (in the window application) in later ones,
// while the plug-in's files are unchanged and, once its library is loaded here, for the code loaded
// here (a copy runs that code, whatever was installed over the file since); one that failed is
// refused at once for the rest of the run. A call is made here only on the verdict of the key its
// trial ran under, and never without one (a copy that could not be made). The verdicts a song's
// load uses are noted in its opening-song record: a start that finds the program ended while
// opening a song drops them (the next open tries each call again). Each call made here is noted
// too, outside a song's open (a retry, an instrument change, an undo or an assistant's edit that
// rebuilds) in a record of its own: a call that began and never ended loses its pass, and is
// refused from then on when the process crashed inside it or it was cut off twice (the program's
// own quit counts for nothing).
constexpr int trialLimitMs = 5000;
const char* const stateRestoreCall = "state restore";

struct TrialItem
{
    juce::AudioProcessor* processor = nullptr;
    juce::String what;
    std::string_view data;
    std::function<void()> call;
};

// Tries every item not yet judged, all in one copy while they pass (a fork of this process costs
// far more than most restores); records each verdict. A copy that could not be made leaves its
// items unjudged. The verdicts are noted as used by the song being opened first. Gives each
// item's key (empty for an isolated processor): the one its verdict is found by.
std::vector<std::string> runTrials (const std::vector<TrialItem>& items)
{
    const PluginStateVerdicts::Load load; // one identity per plug-in for all the items
    std::vector<std::string> itemKeys (items.size());
    std::vector<const TrialItem*> pending;
    std::vector<std::string> keys;
    std::set<std::string> queued;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (item.processor == nullptr || PluginIsolationBridge::isIsolated (PluginIdentity (item.processor)))
            continue;
        auto key = PluginStateVerdicts::keyFor (*item.processor, item.what, item.data);
        itemKeys[i] = key;
        if (! queued.insert (key).second)
            continue;
        PluginStateVerdicts::noteUsed (key);
        if (PluginStateVerdicts::find (key) != PluginStateVerdicts::Verdict::unknown)
            continue;
        pending.push_back (&item);
        keys.push_back (std::move (key));
    }
    if (pending.empty())
        return itemKeys;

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
                PluginStateVerdicts::record (keys[i], PluginStateVerdicts::Verdict::passed);
                break;
            case velmora::platform::TrialOutcome::timedOut:
                log ("PluginHost: " + item.what + " of '" + item.processor->getName() + "' timed out in a copy (it waits for a "
                     "thread the copy does not have, or did not end within " + juce::String (trialLimitMs)
                     + " ms); it is made here as usual.");
                PluginStateVerdicts::record (keys[i], PluginStateVerdicts::Verdict::timedOut);
                break;
            case velmora::platform::TrialOutcome::faulted:
            case velmora::platform::TrialOutcome::died:
                PluginStateVerdicts::record (keys[i], PluginStateVerdicts::Verdict::failed); // reported by the caller as a fault
                break;
            case velmora::platform::TrialOutcome::notRun:
            default:
                break;
        }
    }
    return itemKeys;
}

// Makes the call here when its trial allows it: under the fault guard, noted in the opening-song
// record while it runs. False when it faulted or was refused; then `refusal` says why when the
// call was refused for a reason other than a fault in a copy.
bool callAfterTrial (juce::AudioProcessor& processor, const juce::String& what, std::string_view data,
                     const std::function<void()>& call, juce::String& refusal, bool* faultedHere = nullptr)
{
    if (faultedHere != nullptr)
        *faultedHere = false;
    // A faulted instance is never called again: nothing is tried or made.
    if (HostedPlugin::isFaulted (PluginIdentity (&processor)))
    {
        if (faultedHere != nullptr)
            *faultedHere = true;
        return false;
    }
    if (PluginIsolationBridge::isIsolated (PluginIdentity (&processor)))
        return runGuarded (call);

    // The key the trial ran under, not one taken again: the plug-in's files may change meanwhile.
    const auto key = runTrials ({ TrialItem { &processor, what, data, call } }).front();
    switch (PluginStateVerdicts::find (key))
    {
        case PluginStateVerdicts::Verdict::failed:
            return false;
        case PluginStateVerdicts::Verdict::refused:
            refusal = "PluginHost: " + what + " of '" + processor.getName() + "' is refused: it began in an earlier session "
                      "that ended while opening a song, and never ended.";
            return false;
        case PluginStateVerdicts::Verdict::unknown:
            refusal = "PluginHost: " + what + " of '" + processor.getName() + "' could not be tried in a copy first; it is "
                      "not made here.";
            return false;
        case PluginStateVerdicts::Verdict::passed:
        case PluginStateVerdicts::Verdict::timedOut:
        default:
            break;
    }
    PluginStateVerdicts::noteCallBegan (key, what + " of '" + processor.getName() + "'");
    const bool completed = runGuarded (call);
    PluginStateVerdicts::noteCallEnded (key);
    if (! completed)
    {
        HostedPlugin::markFaulted (PluginIdentity (&processor));
        if (faultedHere != nullptr)
            *faultedHere = true;
    }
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

bool callPluginUnderSehGuard (const std::function<void()>& call)
{
    return runGuarded (call);
}

bool destroyPluginUnderSehGuard (std::unique_ptr<juce::AudioProcessor> plugin)
{
    return HostedPlugin::destroy (std::move (plugin));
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
const char* const PluginHost::missingFileError = "The plug-in's file is missing: ";
const char* const PluginHost::crashedWhileLoadingError = "Plugin crashed during instantiation and was blocked.";

juce::String PluginHost::findMissingPluginFile (const juce::PluginDescription& description)
{
    const auto path = description.fileOrIdentifier.trim();
    if (description.pluginFormatName != "VST3" || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File bundle (path);
    if (! bundle.exists())
        return bundle.getFullPathName();
    const auto module = vst3ModuleFile (path);
    if (bundle.isDirectory() && module != juce::File() && ! module.existsAsFile())
        return module.getFullPathName();
    return {};
}

juce::String PluginHost::describeLoadError (const juce::String& error)
{
    if (error.startsWith (missingFileError))
        return uiText ("The plug-in's file is missing:", "プラグインのファイルがありません:") + "\n"
               + error.substring ((int) std::strlen (missingFileError));
    if (error == notInstalledError)
        return uiText ("This plug-in is not installed in a plug-in folder (or has not been scanned).",
                       "このプラグインはプラグインフォルダーにインストールされていません (またはスキャンされていません)。");
    return error;
}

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

HostedPlugin PluginHost::loadPlugin (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                   juce::String& errorMessage)
{
    // A project file or an AI tool may name any path: only installed, scanned plug-ins load.
    if (! isLoadablePluginFile (description.fileOrIdentifier))
    {
        errorMessage = notInstalledError;
        log ("PluginHost::loadPlugin: refused a plug-in file outside the plug-in folders: " + description.fileOrIdentifier);
        return {};
    }

    // A bundle deleted since the scan: the format would only say that no format fits it.
    if (const auto missing = findMissingPluginFile (description); missing.isNotEmpty())
    {
        errorMessage = missingFileError + missing;
        log ("PluginHost::loadPlugin: " + errorMessage);
        return {};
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
            HostedPlugin proxy;
            juce::String error = errorMessage;
            if (! runOnMessageThread ([&] { proxy = PluginIsolationBridge::createIsolatedPlugin (description, sampleRate, blockSize, error); }))
                error = messageLoopEndedError;
            errorMessage = error;
            if (proxy == nullptr && errorMessage.isEmpty())
                errorMessage = "The isolated plugin process could not load this plug-in.";
            return proxy;
        }

        bool faulted = false;
        auto instance = createInstanceUnderSehGuard (formatManager, description, sampleRate, blockSize, errorMessage, faulted);
        if (faulted)
        {
            errorMessage = crashedWhileLoadingError;
            log ("PluginHost::loadPlugin: " + errorMessage);
            return {};
        }
        if (instance == nullptr && errorMessage.isEmpty())
            errorMessage = "Plugin returned null without error message";
        return HostedPlugin (std::move (instance));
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
    return {};
}

// --- State restore ------------------------------------------------------------------------------

bool PluginHost::restorePluginStateSafely (juce::AudioProcessor& processor, const juce::MemoryBlock& state)
{
    return restorePluginStateSafely (processor, state, nullptr);
}

bool PluginHost::hasRefusedStatesToRetry()
{
    return PluginStateVerdicts::refusalsFoundInThisRun() > 0;
}

int PluginHost::allowRefusedStatesAgain()
{
    const auto lifted = PluginStateVerdicts::liftRefusalsFoundInThisRun();
    log ("PluginHost: the user asked to try refused saved settings again; " + juce::String (lifted) + " restore(s) will be tried again.");
    return lifted;
}

bool PluginHost::restorePluginStateSafely (juce::AudioProcessor& processor, const juce::MemoryBlock& state, juce::String* refusalOut)
{
    return restorePluginState (processor, state, refusalOut) == HostedPlugin::Restore::applied;
}

HostedPlugin::Restore PluginHost::restorePluginState (juce::AudioProcessor& processor, const juce::MemoryBlock& state,
                                                      juce::String* refusalOut)
{
    using Restore = HostedPlugin::Restore;
    if (state.isEmpty())
        return Restore::refused;
    if (HostedPlugin::isFaulted (PluginIdentity (&processor)))
    {
        log ("PluginHost::restorePluginStateSafely: '" + processor.getName() + "' faulted before; it is not called again.");
        return Restore::faulted;
    }

    // A state in JUCE's binary XML form would reach a JUCE host's own parser: read and rewritten first.
    auto hostState = state;
    if (juce::String reason; ! XmlReader::rewriteBinaryState (hostState, &reason))
    {
        log ("PluginHost::restorePluginStateSafely: the saved state cannot be read (" + reason + ").");
        return Restore::refused;
    }

    try
    {
        juce::String refusal;
        bool faultedHere = false;
        const auto completed = callAfterTrial (processor, stateRestoreCall,
                                               { static_cast<const char*> (hostState.getData()), hostState.getSize() },
                                               [&] { processor.setStateInformation (hostState.getData(), (int) hostState.getSize()); },
                                               refusal, &faultedHere);
        if (completed && ! PluginIsolationBridge::hasFailed (PluginIdentity (&processor)))
        {
            if (! PluginIsolationBridge::refusedLastState (PluginIdentity (&processor)))
                return Restore::applied;
            log ("PluginHost::restorePluginStateSafely: the isolated process of '" + processor.getName() + "' did not apply the state "
                 "(it faulted in a copy there, or could not be read or tried).");
            return Restore::refused;
        }

        log (refusal.isNotEmpty() ? refusal : juce::String ("PluginHost::restorePluginStateSafely: state restoration faulted."));
        if (refusalOut != nullptr)
            *refusalOut = refusal;
        // A fault here leaves the instance as the fault left it; a refusal (the copy faulted, or
        // the worker died and the proxy, host code, stays) leaves it unharmed.
        return faultedHere && ! PluginIsolationBridge::isIsolated (PluginIdentity (&processor)) ? Restore::faulted : Restore::refused;
    }
    catch (const std::exception& e)
    {
        log ("PluginHost::restorePluginStateSafely threw: " + juce::String (e.what()));
    }
    catch (...)
    {
    }
    return Restore::refused;
}

void PluginHost::tryPluginStatesFirst (const std::vector<StateRestore>& restores)
{
    // Within the caller's Load (a song's load holds one) its restores find these trials' keys.
    // The same rewrite as the restore's, so that the verdicts are found there.
    std::vector<juce::MemoryBlock> hostStates;
    hostStates.reserve (restores.size());
    std::vector<TrialItem> trials;
    for (const auto& restore : restores)
    {
        auto* processor = restore.processor != nullptr ? restore.processor
                          : restore.plugin != nullptr  ? restore.plugin->processorForTrials()
                                                       : nullptr;
        if (processor == nullptr || restore.state == nullptr || restore.state->isEmpty())
            continue;
        auto& hostState = hostStates.emplace_back (*restore.state);
        if (! XmlReader::rewriteBinaryState (hostState))
            continue;
        const auto* data = hostState.getData();
        const auto size = (int) hostState.getSize();
        trials.push_back ({ processor, stateRestoreCall, { static_cast<const char*> (data), (size_t) size },
                            [processor, data, size] { processor->setStateInformation (data, size); } });
    }
    runTrials (trials);
}
