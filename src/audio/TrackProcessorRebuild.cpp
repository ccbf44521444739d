// AudioEngine: the step-wise rebuild of the track processors, the final swap, partial installs and
// the orphaned-plug-in pool. Message thread only; the audio thread keeps rendering the current list
// until the swap, which holds the write lock only for the exchange of two vectors.

#include "audio/AudioEngine.h"
#include "audio/PluginStateFallback.h"
#include "audio/TrackProcessorRebuild.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "plugins/IsolatedPluginProxy.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginIsolationBridge.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginStateVerdicts.h"
#include "platform/HeapPages.h"

#include <limits>
#include <set>
#include <stdexcept>

namespace
{
class HostedPluginRuntime final : public PluginRuntime
{
public:
    bool hasFailed (PluginIdentity plugin) const noexcept override { return IsolatedPlugin::hasFailed (plugin); }
    juce::String describeFailure (PluginIdentity plugin) const override { return IsolatedPlugin::describeFailure (plugin); }
    bool configureStereoBusLayout (juce::AudioProcessor& plugin) const override { return ::configureStereoBusLayout (plugin); }
};

double nowMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String ms (double value)
{
    return juce::String (value, 3);
}

// The sound the plug-in plays now, asked under its owner's guard.
void currentSound (HostedPlugin& plugin, int& index, juce::String& name)
{
    plugin.call ([&] (auto& instance) { PluginHost::getCurrentSound (instance, index, name); });
}


bool namesSound (const MusicInstrument& instrument)
{
    return instrument.pluginProgramIndex >= 0 || instrument.pluginProgramName.isNotEmpty();
}

juce::String progressLabel (const Track& track)
{
    const auto& instrument = track.instrument;
    return track.name + " / " + (instrument.preset.isNotEmpty() ? instrument.preset : instrument.pluginId);
}

juce::String couldNotStartText()
{
    return uiText ("The instrument could not start, so this track is silent. Choose the instrument again to retry.",
                   "音源を起動できなかったため、このトラックは音が出ません。音源を選び直すと、もう一度読み込みます。");
}

juce::String settingsFailedText()
{
    return uiText ("The instrument loaded, but its saved settings could not be applied, so this track is silent. Choose the instrument again to start from its default sound.",
                   "音源は読み込めましたが、保存されていた音源の設定を戻せなかったため、このトラックは音が出ません。音源を選び直すと、初期の音で使えます。");
}

juce::String differentInstrumentText()
{
    return uiText ("The saved settings belong to a different instrument, so this track is silent. Choose the instrument again to start from its default sound.",
                   "保存されていた設定が別の音源のものだったため、このトラックは音が出ません。音源を選び直すと、初期の音で使えます。");
}

juce::String soundFailedText()
{
    return uiText ("The saved sound could not be selected in the instrument, so this track is silent. Choose the sound again.",
                   "保存されていた音色を音源で選べなかったため、このトラックは音が出ません。音色を選び直してください。");
}

juce::String couldNotLoadText (const juce::String& details)
{
    auto text = uiText ("The instrument could not be loaded, so this track is silent. Choose the instrument again to retry.",
                        "音源を読み込めなかったため、このトラックは音が出ません。音源を選び直すと、もう一度読み込みます。");
    if (details.isNotEmpty())
        text << "\n" << uiText ("Details: ", "詳細: ") << details;
    return text;
}

// An instrument that a new processor takes over from the current one of its track. The move is
// made at the swap (or partial install), under the write lock, so that the audio thread keeps
// rendering the running instrument through the old list until then.
struct Adoption
{
    TrackProcessor* fresh = nullptr;
    TrackProcessor* current = nullptr;
    juce::String pluginId;
    bool inserts = false;      // the whole insert chain rather than the instrument
    std::vector<FxSlot> slots; // the chain's slots, for inserts
};

// Whether insert k of processor runs the plug-in the slot names with the slot's state (and, for a
// plug-in without a state of its own, its parameter values). Under the write lock.
bool insertIsReusable (TrackProcessor& processor, int k, const FxSlot& slot)
{
    juce::MemoryBlock captured;
    if (! processor.captureInsertState (k, slot, captured) || captured != slot.state)
        return false;

    if (! pluginStateAllowsParameterFallback (captured))
        return true;

    std::map<juce::String, float> values;
    const auto result = processor.withPluginForParameters (k, slot.pluginId.trim(), [&values] (HostedPlugin& plugin)
    {
        plugin.call ([&values] (auto& instance) { values = hostedPluginRuntime().captureParameterValues (instance); });
        return juce::Result::ok();
    });
    return result.wasOk() && values == slot.parameterState;
}

juce::String couldNotStartText();

// Under the processor-list write lock: moves each adopted instrument whose new processor is in
// built from its current processor; instruments that are no longer there leave the new processor
// silent with the "could not start" text. Pointer moves only: nothing is prepared or restored.
void completeAdoptions (std::vector<Adoption>& adoptions, const std::vector<std::unique_ptr<TrackProcessor>>& current,
                        const std::vector<std::unique_ptr<TrackProcessor>>& built,
                        std::vector<HostedPlugin>& leftovers)
{
    const auto holds = [] (const std::vector<std::unique_ptr<TrackProcessor>>& list, const TrackProcessor* p)
    {
        return std::any_of (list.begin(), list.end(), [p] (const auto& item) { return item.get() == p; });
    };

    for (auto it = adoptions.begin(); it != adoptions.end();)
    {
        if (! holds (built, it->fresh))
        {
            ++it;
            continue;
        }

        if (it->inserts)
        {
            // A plug-in whose state changed since the step leaves its slot empty until the next rebuild.
            const auto valid = holds (current, it->current);
            std::vector<HostedPlugin> plugins;
            std::vector<bool> bypass, reused;
            std::vector<juce::MemoryBlock> states;
            std::vector<std::map<juce::String, float>> parameters;
            for (size_t k = 0; k < it->slots.size(); ++k)
            {
                const auto& slot = it->slots[k];
                plugins.push_back (valid ? it->current->takeReusableInsert ((int) k, slot) : HostedPlugin());
                bypass.push_back (slot.bypass);
                reused.push_back (true);
                states.push_back (slot.state);
                parameters.push_back (slot.parameterState);
            }
            it->fresh->rebuildInsertEffects (std::move (plugins), bypass, states, reused, parameters);
            it = adoptions.erase (it);
            continue;
        }

        bool adopted = false;
        if (holds (current, it->current) && ! it->current->isInstrumentFaulted() && it->current->instrumentPluginId == it->pluginId
            && it->current->getInstrumentPlugin() != nullptr)
        {
            auto taken = it->current->takeInstrumentPlugin();
            adopted = taken != nullptr && it->fresh->setInstrumentPlugin (taken, false);
            if (taken != nullptr)
                leftovers.push_back (std::move (taken));
        }
        if (! adopted)
            it->fresh->setStatusMessage (couldNotStartText());

        it = adoptions.erase (it);
    }
}

juce::String notInstalledText()
{
    return uiText ("This instrument is not installed on this computer (or has not been scanned), so this track is silent. Install it, run Scan VST in Settings, then choose it again.",
                   "この音源がこのパソコンに入っていない（またはまだスキャンしていない）ため、このトラックは音が出ません。音源をインストールし、設定の「VSTをスキャン」を実行してから、選び直してください。");
}
} // namespace

juce::String instrumentBlockedInThisRunText()
{
    return uiText ("The instrument crashed earlier in this session, so it is not loaded again and this track is silent. Save your project, then restart Velmora to try it again.",
                   "このセッションで音源が異常終了したため、もう読み込まず、このトラックは音が出ません。プロジェクトを保存してから、Velmoraを起動し直すともう一度試します。");
}

const PluginRuntime& hostedPluginRuntime() noexcept
{
    static const HostedPluginRuntime runtime;
    return runtime;
}

juce::String instrumentSoundKey (const MusicInstrument& instrument)
{
    return juce::String (instrument.pluginProgramIndex) + ":" + instrument.pluginProgramName;
}

bool isPathPluginId (const juce::String& id)
{
    const auto text = id.trim();
    if (text.length() >= 2 && juce::CharacterFunctions::isLetter (text[0]) && text[1] == ':')
        return true;
    return text.startsWithChar ('\\') || text.startsWithChar ('/');
}

// The in-process plug-ins whose saved states the project restores (one description each): those
// the host knows, and plug-in files in the plug-in folders that it has not scanned yet (named by
// their file alone: their libraries' digests are then ready for the identities taken later).
static juce::Array<juce::PluginDescription> pluginsWithSavedStates (const PluginHost& host, const MusicProject& project)
{
    juce::Array<juce::PluginDescription> found;
    std::set<juce::String> seen;
    const auto add = [&] (const juce::String& id)
    {
        juce::PluginDescription description;
        if (! findKnownPlugin (host, id, description))
        {
            if (! isPathPluginId (id) || ! host.isLoadablePluginFile (id.trim()))
                return;
            description.fileOrIdentifier = id.trim();
        }
        else if (PluginIsolationBridge::shouldIsolate (description))
            return;
        if (seen.insert (description.createIdentifierString() + '\n' + description.fileOrIdentifier).second)
            found.add (description);
    };
    for (const auto& track : project.tracks)
    {
        if (track.instrument.kind == "vst3" && ! track.instrument.state.isEmpty())
            add (track.instrument.pluginId);
        for (const auto& slot : track.fxChain)
            if (! slot.state.isEmpty())
                add (slot.pluginId);
    }
    for (const auto& slot : project.masterFxChain)
        if (! slot.state.isEmpty())
            add (slot.pluginId);
    return found;
}

//==============================================================================
struct AudioEngine::RebuildState
{
    // Held for the whole rebuild (and so released last): each plug-in's identity for the verdicts
    // of its trials is taken once, on a worker, before the first step.
    std::unique_ptr<PluginStateVerdicts::Load> verdictLoad;
    std::vector<std::unique_ptr<TrackProcessor>> processors;
    std::function<void (std::vector<std::unique_ptr<TrackProcessor>>&)> onPartialInstall;
    std::function<void()> onFinished;
    std::vector<Adoption> adoptions;
    bool finished = false;
    bool restartPending = false;
    double startMs = 0.0;
    std::vector<bool> shownTracks; // by track position: in the active tab; filled by the first step that needs it
    // Instruments loaded by an earlier step for the tracks after it, so that their saved states were
    // tried in the same forked copy as that step's own (a copy costs far more than a restore); each
    // track's step takes its own. Whatever is left goes with the rebuild's end or restart, to the
    // retired list; left here when the rebuild is dropped, the owner destroys it under the guard.
    struct LoadedAhead
    {
        juce::String trackId, identifier;
        HostedPlugin plugin;
        bool usable = false; // its buses set and prepared
        bool tried = false;  // its state tried with the states of the step that loaded it
    };
    std::vector<LoadedAhead> loadedAhead;
    size_t nextToLoadAhead = 0; // while the identities are taken: the next track whose instrument may be loaded

    // The last owner ends the rebuild: an unfinished one installs what it built so far.
    ~RebuildState()
    {
        try
        {
            if (! finished && onPartialInstall)
                onPartialInstall (processors);
        }
        catch (...)
        {
        }
        if (onFinished)
            onFinished();
        juce::Logger::writeToLog ("Project load processor rebuild / plugin instantiation ms: " + ms (nowMs() - startMs));
    }
};

std::function<bool()> AudioEngine::createTrackProcessorRebuild (MusicProject& project, bool applyProjectStates,
                                                               const RebuildProgress& progress)
{
    if (! applyProjectStates)
    {
        storePluginStatesInProject (project, false);
        storeMasterEffectStates (project);
    }

    {
        // After a load the snapshot indexes the whole song's notes anew, out of many small blocks:
        // huge pages fault far fewer times.
        const Platform::ThreadHeapHugePages hugePages;
        setProject (project);
    }
    juce::Logger::writeToLog ("Project load snapshot build ms: " + ms (lastSnapshotBuildMs));

    auto state = std::make_shared<RebuildState>();
    state->startMs = nowMs();
    std::weak_ptr<int> alive = lifetimeToken;
    ++liveRebuildCount;
    state->onFinished = [this, alive]
    {
        if (alive.lock() != nullptr)
            --liveRebuildCount;
    };
    // The state owns this function, so the raw pointer is valid whenever it runs.
    state->onPartialInstall = [this, alive, raw = state.get()] (std::vector<std::unique_ptr<TrackProcessor>>&)
    {
        if (alive.lock() != nullptr)
            installPartialRebuild (*raw);
    };
    state->processors.reserve (project.tracks.size());
    state->verdictLoad = std::make_unique<PluginStateVerdicts::Load> (
        pluginHostingEnabled && pluginHost != nullptr ? pluginsWithSavedStates (*pluginHost, project)
                                                      : juce::Array<juce::PluginDescription>());

    if (progress && ! project.tracks.empty())
        progress (0, (int) project.tracks.size(), progressLabel (project.tracks.front()));

    return [this, alive, &project, applyProjectStates, state, progress]
    {
        if (alive.lock() == nullptr)
            return true; // the engine is gone: nothing left to build into
        return runRebuildStep (*state, project, applyProjectStates, progress);
    };
}

void AudioEngine::rebuildTrackProcessors (MusicProject& project, bool applyProjectStates, const RebuildProgress& progress)
{
    auto step = createTrackProcessorRebuild (project, applyProjectStates, progress);
    while (! step())
    {
    }
}

bool AudioEngine::runRebuildStep (RebuildState& state, MusicProject& project, bool applyProjectStates,
                                  const RebuildProgress& progress)
{
    struct BusyScope
    {
        explicit BusyScope (std::atomic<int>& c) : count (c) { ++count; }
        ~BusyScope() { --count; }
        std::atomic<int>& count;
    } busy (busyCount);

    if (state.finished)
        return true;

    // The plug-ins' identities are taken on a worker (their libraries read): waited for a little
    // at a time, behind the loading overlay with its progress, while the window answers.
    if (state.verdictLoad != nullptr && ! state.verdictLoad->isPrepared (5))
    {
        // Meanwhile the instruments whose states will be tried are loaded (that needs no identity),
        // one per step, for the steps that try and restore their states.
        HostedPlugin* loaded = nullptr;
        while (state.processors.empty() && state.nextToLoadAhead < project.tracks.size()
               && ! loadInstrumentAhead (state, project, state.nextToLoadAhead++, loaded))
        {
        }
        if (progress && ! project.tracks.empty())
            progress (0, (int) project.tracks.size(),
                      uiText ("Checking plug-in files", "プラグインのファイルを確認中") + " "
                          + juce::String (juce::roundToInt (state.verdictLoad->preparedFraction() * 100.0)) + "%");
        return false;
    }

    if (state.restartPending)
    {
        state.restartPending = false;
        state.onPartialInstall (state.processors);
        state.processors.clear();
        state.shownTracks.clear();
        for (auto& ahead : state.loadedAhead)
            retireLoadedAhead (ahead.plugin);
        state.loadedAhead.clear();
        juce::Logger::writeToLog ("Processor rebuild restarted: the project changed during a plug-in call.");
    }

    const auto built = state.processors.size();
    const auto count = project.tracks.size();
    if (built < count)
    {
        buildRebuildTrack (state, project, applyProjectStates, built);

        const auto index = state.processors.size();
        if (progress && index > built && index < project.tracks.size())
            progress ((int) index, (int) project.tracks.size(), progressLabel (project.tracks[index]));
        return false;
    }

    // Final swap: the audio thread sees either the whole old list or the whole new one.
    std::vector<HostedPlugin> leftovers;
    {
        const ScopedProcessorListWrite lock (processorLock);
        completeAdoptions (state.adoptions, trackProcessors, state.processors, leftovers);
        std::swap (trackProcessors, state.processors);
        latencyHoldSamples = 0;
        state.finished = true;
    }

    for (auto& old : state.processors)
        retire (std::move (old));
    state.processors.clear();
    for (auto& plugin : leftovers)
        retiredProcessors.push_back ({ {}, std::move (plugin), nowMs() });
    for (auto& ahead : state.loadedAhead)
        retireLoadedAhead (ahead.plugin);
    state.loadedAhead.clear();

    // Sound keys are kept only for processors that still exist (live or retired, for the orphan pool).
    std::set<juce::String> knownIds;
    for (auto& processor : trackProcessors)
        knownIds.insert (processor->trackId);
    for (auto& entry : retiredProcessors)
        if (entry.processor != nullptr)
            knownIds.insert (entry.processor->trackId);
    for (auto it = processorSoundKeys.begin(); it != processorSoundKeys.end();)
        it = knownIds.count (it->first) != 0 ? std::next (it) : processorSoundKeys.erase (it);

    rebuildMasterEffects (project);
    return true;
}

void AudioEngine::allowInstrumentAgain (const juce::String& trackId)
{
    const auto prefix = trackId + "\n";
    for (auto it = instrumentsBlockedInThisRun.begin(); it != instrumentsBlockedInThisRun.end();)
        it = it->startsWith (prefix) ? instrumentsBlockedInThisRun.erase (it) : std::next (it);
}

void AudioEngine::retireLoadedAhead (HostedPlugin& plugin)
{
    // A faulted instance stays with its owner, which keeps it.
    if (plugin != nullptr && ! plugin.isFaulted())
        retiredProcessors.push_back ({ {}, std::move (plugin), nowMs() });
}

bool AudioEngine::loadInstrumentAhead (RebuildState& state, MusicProject& project, size_t m, HostedPlugin*& usable)
{
    usable = nullptr;
    const auto trackCount = project.tracks.size();
    if (m >= trackCount)
        return false;
    if (! project.tabs.empty() && state.shownTracks.size() != trackCount)
    {
        state.shownTracks.assign (trackCount, false);
        for (const auto index : project.getActiveTabTrackIndices())
            if (index >= 0 && (size_t) index < trackCount)
                state.shownTracks[(size_t) index] = true;
    }
    const auto& track = project.tracks[m];
    const auto& instrument = track.instrument;
    const auto shownThere = project.tabs.empty() || state.shownTracks[m];
    if (instrument.kind != "vst3" || instrument.pluginId.trim().isEmpty() || ! instrument.hasStateForCurrentPlugin() || ! shownThere)
        return false;
    if (std::any_of (state.loadedAhead.begin(), state.loadedAhead.end(), [&] (const auto& ahead) { return ahead.trackId == track.id; }))
        return false;
    if (instrumentsBlockedInThisRun.count (track.id + "\n" + instrument.pluginId.trim()) != 0)
        return false;

    // A track whose processor runs an instrument already may keep it: nothing to load for it.
    bool running = false;
    {
        const ScopedProcessorListRead lock (processorLock);
        for (auto& current : trackProcessors)
            running = running || (current->trackId == track.id && current->getInstrumentPlugin() != nullptr);
    }
    juce::PluginDescription description;
    if (running || ! findInstrument (*pluginHost, instrument.pluginId.trim(), description, "VST3"))
        return false;
    // A song may name the instrument by its file; the block names it as the track's step does.
    if (instrumentsBlockedInThisRun.count (track.id + "\n" + description.createIdentifierString().trim()) != 0)
        return false;
    const auto aheadTrackId = track.id; // the call below may pump the message loop
    juce::String error;
    auto plugin = pluginHost->loadPlugin (description, sampleRate, blockSize, error);
    if (error == PluginHost::crashedWhileLoadingError)
        instrumentsBlockedInThisRun.insert (aheadTrackId + "\n" + description.createIdentifierString().trim());
    if (plugin == nullptr)
        return true;
    bool prepared = false;
    const auto prepare = [&] (auto& instance)
    {
        prepared = hostedPluginRuntime().configureStereoBusLayout (instance);
        if (prepared)
            instance.prepareToPlay (sampleRate, blockSize);
    };
    if (! plugin.call (prepare))
    {
        // The owner keeps it when it goes out of scope here.
        juce::Logger::writeToLog ("[AudioEngine] " + plugin.getName() + " faulted while preparing ahead; it is kept and never called again.");
        return true;
    }
    state.loadedAhead.push_back ({ aheadTrackId, description.createIdentifierString(), std::move (plugin), prepared });
    if (prepared)
        usable = &state.loadedAhead.back().plugin;
    return true;
}

void AudioEngine::buildRebuildTrack (RebuildState& state, MusicProject& project, bool applyProjectStates, size_t n)
{
    const auto startMs = nowMs();
    double loadMs = 0.0, prepareMs = 0.0;
    bool reused = false;

    // A plug-in call may pump the message loop, and a dialog may then edit the project: references
    // into project.tracks are only used while its storage is the one seen here.
    const auto* const tracksData = project.tracks.data();
    const auto trackCount = project.tracks.size();
    const auto projectChanged = [&] { return project.tracks.data() != tracksData || project.tracks.size() != trackCount; };
    const auto instrumentOf = [&]() -> MusicInstrument& { return project.tracks[n].instrument; };

    const auto trackName = project.tracks[n].name;
    const auto trackId = project.tracks[n].id;

    auto processor = std::make_unique<TrackProcessor> (hostedPluginRuntime());
    processor->prepareToPlay (sampleRate, blockSize);
    {
        const auto& track = project.tracks[n];
        processor->instrumentPluginId = {};
        processor->trackId = trackId;
        processor->usesBuiltInSynth = track.instrument.kind == "builtin_synth";
        processor->muted = track.muted;
        processor->soloed = track.solo;
        processor->volume = track.volume;
        processor->pan = track.pan;
        processor->setEqSettings (track.eq);
        processor->setCompressorSettings (track.comp);
        processor->setDelaySettings (track.delay);
        processor->setReverbSettings (track.reverb);
    }

    // Hidden tracks load no plug-in, unless their current processor already runs some (taken over).
    bool hidden = false, shown = true;
    if (! project.tabs.empty())
    {
        if (state.shownTracks.size() != trackCount)
        {
            state.shownTracks.assign (trackCount, false);
            for (const auto index : project.getActiveTabTrackIndices())
                if (index >= 0 && (size_t) index < trackCount)
                    state.shownTracks[(size_t) index] = true;
        }
        hidden = ! state.shownTracks[n];
    }
    if (! hidden && (! project.tracks[n].clips.empty() || ! project.tracks[n].audioClips.empty()))
        processor->prefaultSoundRings();
    if (hidden)
    {
        bool holdsPlugins = false;
        {
            const ScopedProcessorListRead lock (processorLock);
            for (auto& current : trackProcessors)
            {
                if (current->trackId != trackId)
                    continue;
                holdsPlugins = current->getInstrumentPlugin() != nullptr || current->hasInsertPlugins();
                break;
            }
        }

        if (! holdsPlugins)
        {
            shown = false;
            const auto& track = project.tracks[n];
            processor->pluginsDeferred = (track.instrument.kind == "vst3" && track.instrument.pluginId.trim().isNotEmpty())
                                         || ! track.fxChain.empty();
        }
    }

    {
        const auto& track = project.tracks[n];
        if (track.instrument.kind == "builtin_synth" && (track.role == "drums" || track.instrument.midiChannel == 10))
            processor->setBuiltInProgram (128);
        else if (track.instrument.gmProgram >= 0)
            processor->setBuiltInProgram (track.instrument.gmProgram);
    }

    // Discards the new processor and asks the next step to start over.
    const auto restart = [&] (HostedPlugin loaded)
    {
        HostedPlugin none;
        processor->setInstrumentPlugin (none, false);
        const auto now = nowMs();
        if (loaded != nullptr)
            retiredProcessors.push_back ({ {}, std::move (loaded), now });
        for (auto& plugin : processor->takeReleasedPlugins())
            retiredProcessors.push_back ({ {}, std::move (plugin), now });
        state.adoptions.erase (std::remove_if (state.adoptions.begin(), state.adoptions.end(),
                                               [&] (const Adoption& a) { return a.fresh == processor.get(); }),
                               state.adoptions.end());
        state.restartPending = true;
    };

    const auto dropInstrument = [&]
    {
        HostedPlugin none;
        processor->setInstrumentPlugin (none, false);
    };

    // The instrument's saved state: false when it was not applied. A refused restore leaves the
    // instance unharmed (released and destroyed with the drop); one that faulted here marks it
    // faulted first, so the drop keeps it, never called again.
    const auto restoreInstrumentState = [&] (HostedPlugin* plugin, const juce::MemoryBlock& saved)
    {
        if (plugin == nullptr)
            return false;
        const auto answer = plugin->restoreState (saved);
        if (answer == HostedPlugin::Restore::faulted)
        {
            processor->markInstrumentFaulted();
            instrumentsBlockedInThisRun.insert (trackId + "\n" + project.tracks[n].instrument.pluginId.trim());
        }
        return answer == HostedPlugin::Restore::applied;
    };

    // Before this track's instrument gets its saved state: loads (and prepares, as their steps will)
    // the instruments of the next tracks that will load one with a state of their own, and tries all
    // those states with this one in forked copies, so that each restore finds its verdict.
    const auto tryStatesAhead = [&] (HostedPlugin& own, const juce::MemoryBlock& ownState)
    {
        constexpr size_t batch = 16;
        // This track's own, then the instruments loaded ahead by their place in the list (which
        // grows while the batch is gathered, so no pointer into it is kept).
        constexpr auto ownPlace = std::numeric_limits<size_t>::max();
        std::vector<size_t> plugins { ownPlace };
        std::vector<juce::MemoryBlock> states { ownState };
        states.reserve (batch);
        for (size_t m = n + 1; m < trackCount && plugins.size() < batch && ! projectChanged(); ++m)
        {
            const auto& track = project.tracks[m];
            const auto& instrument = track.instrument;
            const auto shownThere = project.tabs.empty() || (state.shownTracks.size() == trackCount && state.shownTracks[m]);
            if (instrument.kind != "vst3" || instrument.pluginId.trim().isEmpty() || ! instrument.hasStateForCurrentPlugin() || ! shownThere)
                continue;

            const auto held = std::find_if (state.loadedAhead.begin(), state.loadedAhead.end(),
                                            [&] (const auto& ahead) { return ahead.trackId == track.id; });
            if (held != state.loadedAhead.end())
            {
                if (held->plugin && ! held->plugin.isFaulted() && held->usable)
                {
                    plugins.push_back ((size_t) (held - state.loadedAhead.begin()));
                    states.push_back (instrument.state);
                    held->tried = true;
                }
                continue;
            }

            const auto aheadState = instrument.state.get();
            HostedPlugin* usable = nullptr;
            if (loadInstrumentAhead (state, project, m, usable) && ! state.loadedAhead.empty())
                state.loadedAhead.back().tried = true;
            if (usable != nullptr && ! usable->isFaulted() && ! projectChanged())
            {
                plugins.push_back (state.loadedAhead.size() - 1);
                states.push_back (aheadState);
            }
        }
        if (projectChanged())
            return;

        std::vector<PluginHost::StateRestore> restores;
        for (size_t i = 0; i < plugins.size(); ++i)
            restores.push_back ({ nullptr, &states[i], plugins[i] == ownPlace ? &own : &state.loadedAhead[plugins[i]].plugin });
        PluginHost::tryPluginStatesFirst (restores);
    };

    // The instrument an earlier step loaded for this track, when it is the one described.
    const auto takeLoadedAhead = [&] (const juce::PluginDescription& description, bool& tried) -> HostedPlugin
    {
        tried = false;
        const auto held = std::find_if (state.loadedAhead.begin(), state.loadedAhead.end(),
                                        [&] (const auto& ahead) { return ahead.trackId == trackId; });
        if (held == state.loadedAhead.end())
            return {};
        auto plugin = std::move (held->plugin);
        const auto matches = held->identifier == description.createIdentifierString();
        const auto triedThere = held->tried;
        state.loadedAhead.erase (held);
        if (matches)
        {
            // A faulted one stays with its owner, which keeps it.
            if (plugin.isFaulted())
                return {};
            tried = triedThere;
            return plugin;
        }
        retireLoadedAhead (plugin);
        return {};
    };

    juce::String statusText;
    bool applyStates = false;
    HostedPlugin* adoptedPlugin = nullptr; // still run by the current processor until the swap
    auto id = project.tracks[n].instrument.pluginId.trim();

    // Selects the sound the instrument names; false (with the status text set) when the selection
    // crashed inside the plug-in.
    const auto selectSound = [&] (HostedPlugin& plugin, bool dropOnAnyFailure)
    {
        auto& instrument = instrumentOf();
        int selectedIndex = -1;
        juce::String selectedName, error;
        bool faulted = false, selected = false;
        plugin.call ([&] (auto& instance)
        {
            selected = PluginHost::applyProgramSelectionSafely (instance, instrument.pluginProgramIndex, instrument.pluginProgramName,
                                                                selectedIndex, selectedName, error, &faulted);
        });
        faulted = faulted || plugin.isFaulted();
        if (selected && ! faulted)
        {
            instrument.state.reset();
            instrument.parameterState.clear();
            instrument.statePluginId.clear();
        }
        else
        {
            juce::Logger::writeToLog ("Sound selection failed: " + error);
            if (faulted || dropOnAnyFailure)
            {
                dropInstrument();
                statusText = soundFailedText();
                return;
            }
            currentSound (plugin, selectedIndex, selectedName);
        }
        instrument.pluginProgramIndex = selectedIndex;
        instrument.pluginProgramName = selectedName;
    };

    if (project.tracks[n].instrument.kind == "vst3" && pluginHostingEnabled && pluginHost != nullptr && id.isNotEmpty() && shown)
    {
        try
        {
            bool needsSound = true, fromPool = false;

            const auto normalisePathId = [&] (const juce::PluginDescription& description)
            {
                auto& instrument = instrumentOf();
                const auto keep = instrument.hasStateForCurrentPlugin()
                                  || (! instrument.parameterState.empty() && instrument.statePluginId == id);
                const auto identifier = description.createIdentifierString().trim();
                if (identifier.isNotEmpty())
                    id = identifier;
                instrument.pluginId = id;
                if (keep)
                    instrument.statePluginId = id;
            };

            if (isPathPluginId (id))
            {
                juce::PluginDescription description;
                const auto found = findInstrument (*pluginHost, id, description, "VST3");
                if (projectChanged())
                {
                    restart ({});
                    return;
                }
                if (found)
                    normalisePathId (description);
            }

            // An instrument that faulted on this track while its state was read or restored is not
            // loaded for it again in this run.
            if (instrumentsBlockedInThisRun.count (trackId + "\n" + id) != 0)
            {
                juce::Logger::writeToLog ("Instrument of track '" + trackName + "' faulted earlier in this run; not loaded again: " + id);
                processor->instrumentPluginId = id;
                statusText = instrumentBlockedInThisRunText();
            }

            // Take over the instrument this track already runs.
            if (statusText.isEmpty())
            {
                HostedPlugin leftOver;
                const ScopedProcessorListWrite lock (processorLock);
                for (auto& current : trackProcessors)
                {
                    if (current->isInstrumentFaulted() || current->trackId != trackId || current->instrumentPluginId != id)
                        continue;
                    auto* running = current->getInstrumentPlugin();
                    if (running == nullptr || IsolatedPlugin::hasFailed (running->identity()))
                        continue;

                    const auto key = processorSoundKeys.find (trackId);
                    needsSound = key == processorSoundKeys.end() || key->second != instrumentSoundKey (instrumentOf());

                    // No stored state to restore and no sound to select in the running plug-in:
                    // it moves at the swap, so the old list keeps playing it until then.
                    auto& instrument = instrumentOf();
                    bool soundMatches = ! needsSound || ! namesSound (instrument);
                    if (! soundMatches)
                    {
                        int currentIndex = -1;
                        juce::String currentName;
                        currentSound (*running, currentIndex, currentName);
                        soundMatches = ! ((instrument.pluginProgramName.isEmpty()
                                           && (instrument.pluginProgramIndex < 0 || instrument.pluginProgramIndex != currentIndex))
                                          || instrument.pluginProgramName != currentName);
                    }
                    const auto statesToApply = (applyProjectStates || instrument.pendingStateRestore)
                                               && (instrument.hasStateForCurrentPlugin() || ! instrument.state.isEmpty());
                    if (! statesToApply && soundMatches)
                    {
                        state.adoptions.push_back ({ processor.get(), current.get(), id });
                        adoptedPlugin = running;
                        processor->instrumentPluginId = id;
                        needsSound = false;
                        reused = true;
                        break;
                    }

                    leftOver = current->takeInstrumentPlugin();
                    if (leftOver != nullptr && processor->setInstrumentPlugin (leftOver, false))
                    {
                        processor->instrumentPluginId = id;
                        processor->trackId = trackId;
                        reused = true;
                    }
                    else
                    {
                        statusText = couldNotStartText();
                    }
                    break;
                }
                if (leftOver != nullptr)
                    retiredProcessors.push_back ({ {}, std::move (leftOver), nowMs() });
            }

            if (! reused && statusText.isEmpty())
            {
                if (auto orphan = takeOrphanedPlugin (project, id, instrumentOf(), trackId))
                {
                    if (processor->setInstrumentPlugin (orphan, false))
                    {
                        processor->instrumentPluginId = id;
                        processor->trackId = trackId;
                        reused = fromPool = true;
                        needsSound = false;
                    }
                }
            }

            applyStates = applyProjectStates || instrumentOf().pendingStateRestore || fromPool;

            if (reused)
            {
                bool skipSound = false;
                if (applyStates)
                {
                    auto& instrument = instrumentOf();
                    if (instrument.hasStateForCurrentPlugin())
                    {
                        skipSound = true;
                        auto* plugin = processor->getInstrumentPlugin();
                        if (! restoreInstrumentState (plugin, instrument.state))
                        {
                            dropInstrument();
                            statusText = settingsFailedText();
                        }
                    }
                    else if (! instrument.state.isEmpty())
                    {
                        skipSound = true;
                        dropInstrument();
                        statusText = differentInstrumentText();
                    }
                }

                if (needsSound && ! skipSound && namesSound (instrumentOf()))
                {
                    if (auto* plugin = processor->getInstrumentPlugin())
                    {
                        auto& instrument = instrumentOf();
                        int currentIndex = -1;
                        juce::String currentName;
                        currentSound (*plugin, currentIndex, currentName);
                        const auto differs = (instrument.pluginProgramName.isEmpty()
                                              && (instrument.pluginProgramIndex < 0 || instrument.pluginProgramIndex != currentIndex))
                                             || instrument.pluginProgramName != currentName;
                        if (differs)
                            selectSound (*plugin, false);
                    }
                }
            }
            else if (statusText.isEmpty())
            {
                juce::PluginDescription description;
                bool found = false;
                try
                {
                    found = findInstrument (*pluginHost, id, description, "VST3");
                }
                catch (...)
                {
                    juce::Logger::writeToLog ("Failed to resolve instrument for track '" + trackName + "': " + id);
                }
                if (projectChanged())
                {
                    restart ({});
                    return;
                }

                if (found)
                {
                    if (isPathPluginId (id))
                        normalisePathId (description);

                    if (pluginLoadNotice)
                        pluginLoadNotice (description.name);

                    juce::String error;
                    const auto loadStart = nowMs();
                    bool triedAlready = false; // with the states of the step that loaded it
                    auto plugin = takeLoadedAhead (description, triedAlready);
                    if (plugin == nullptr)
                        plugin = pluginHost->loadPlugin (description, sampleRate, blockSize, error);
                    loadMs = nowMs() - loadStart;
                    if (error == PluginHost::crashedWhileLoadingError)
                        instrumentsBlockedInThisRun.insert (trackId + "\n" + id);

                    if (projectChanged())
                    {
                        restart (std::move (plugin));
                        return;
                    }

                    bool installed = false;
                    if (plugin != nullptr)
                    {
                        const auto prepareStart = nowMs();
                        installed = processor->setInstrumentPlugin (plugin, true);
                        prepareMs = nowMs() - prepareStart;
                    }

                    if (installed)
                    {
                        auto* loaded = processor->getInstrumentPlugin();
                        if (loaded != nullptr && ! triedAlready && instrumentOf().hasStateForCurrentPlugin())
                        {
                            tryStatesAhead (*loaded, instrumentOf().state);
                            if (projectChanged())
                            {
                                restart ({});
                                return;
                            }
                        }
                        auto& instrument = instrumentOf();
                        if (instrument.hasStateForCurrentPlugin())
                        {
                            if (! restoreInstrumentState (loaded, instrument.state))
                            {
                                juce::Logger::writeToLog ("Failed to restore plugin state for track '" + trackName + "'.");
                                dropInstrument();
                                statusText = settingsFailedText();
                            }
                        }
                        else if (! instrument.state.isEmpty())
                        {
                            juce::Logger::writeToLog ("Preserving incompatible plugin state for recovery on track '" + trackName + "'.");
                            dropInstrument();
                            statusText = differentInstrumentText();
                        }
                        else if (namesSound (instrument))
                        {
                            if (loaded != nullptr)
                                selectSound (*loaded, true);
                        }
                        else if (int programs = 0; loaded != nullptr && loaded->getNumPrograms (programs) && programs > 0)
                        {
                            currentSound (*loaded, instrument.pluginProgramIndex, instrument.pluginProgramName);
                        }

                        processor->instrumentPluginId = instrumentOf().pluginId.trim();
                        processor->trackId = trackId;
                    }
                    else if (error == PluginHost::notInstalledError)
                    {
                        juce::Logger::writeToLog (juce::String::fromUTF8 ("Plugin not found for track '") + trackName + "' (pluginId: " + id
                                                  + juce::String::fromUTF8 (") \xe2\x80\x94 keeping assignment and muting track."));
                        statusText = notInstalledText();
                    }
                    else
                    {
                        juce::Logger::writeToLog ("Failed to load plugin for track '" + trackName + "': " + error);
                        statusText = couldNotLoadText (PluginHost::describeLoadError (error));
                    }
                }
                else
                {
                    juce::Logger::writeToLog (juce::String::fromUTF8 ("Plugin not found for track '") + trackName + "' (pluginId: " + id
                                              + juce::String::fromUTF8 (") \xe2\x80\x94 keeping assignment and muting track."));
                    statusText = notInstalledText();
                }
            }
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("Exception while loading plugin for track '" + trackName + "': " + juce::String (e.what()));
            statusText = couldNotLoadText (juce::String (e.what()));
        }
        catch (...)
        {
            juce::Logger::writeToLog ("Unknown exception while loading plugin for track '" + trackName + "'.");
            statusText = couldNotLoadText ({});
        }

        if (projectChanged())
        {
            restart ({});
            return;
        }
    }

    // Instrument bookkeeping: the project follows what the running plug-in really is.
    if (! processor->isInstrumentFaulted())
    {
        auto* plugin = processor->getInstrumentPlugin();
        if (plugin == nullptr)
            plugin = adoptedPlugin;
        if (plugin != nullptr)
        {
            try
            {
                auto& instrument = instrumentOf();
                bool faulted = false;
                if ((! reused || applyStates) && ! instrument.parameterState.empty()
                    && pluginStateAllowsParameterFallback (instrument.state) && instrument.statePluginId == instrument.pluginId.trim()
                    && ! plugin->call ([&instrument] (auto& instance) { applyPluginParameterValues (instance, instrument.parameterState); }))
                {
                    juce::Logger::writeToLog ("[AudioEngine] " + plugin->getName() + " faulted while its parameter values were applied.");
                    faulted = true;
                    if (plugin == processor->getInstrumentPlugin())
                    {
                        processor->markInstrumentFaulted();
                        statusText = couldNotStartText();
                    }
                }

                if (! faulted)
                {
                    instrument.preset = plugin->getName();
                    currentSound (*plugin, instrument.pluginProgramIndex, instrument.pluginProgramName);
                    instrument.pendingStateRestore = false;
                    processorSoundKeys[trackId] = instrumentSoundKey (instrument);
                }
            }
            catch (...)
            {
                juce::Logger::writeToLog ("Failed to capture plugin state for track '" + trackName + "'.");
            }
        }
    }

    // Insert effects. A chain whose every slot runs unchanged in the current processor moves as a
    // whole at the swap; otherwise each slot is taken over or loaded now.
    bool insertsAdopted = false;
    if (! project.tracks[n].fxChain.empty() && pluginHostingEnabled && pluginHost != nullptr && shown)
    {
        const auto& slots = project.tracks[n].fxChain;
        juce::StringArray names;
        TrackProcessor* owner = nullptr;
        {
            const ScopedProcessorListWrite lock (processorLock);
            for (auto& current : trackProcessors)
            {
                if (current->trackId != trackId)
                    continue;
                if (current->getNumInsertEffects() == (int) slots.size())
                {
                    owner = current.get();
                    for (size_t k = 0; k < slots.size() && owner != nullptr; ++k)
                    {
                        if (insertIsReusable (*current, (int) k, slots[k]))
                            names.add (current->getInsertEffectPlugin ((int) k)->getName());
                        else
                            owner = nullptr;
                    }
                }
                break;
            }
        }

        if (owner != nullptr)
        {
            insertsAdopted = true;
            Adoption adoption;
            adoption.fresh = processor.get();
            adoption.current = owner;
            adoption.inserts = true;
            adoption.slots = slots;
            state.adoptions.push_back (std::move (adoption));
            for (const auto& pluginName : names)
                juce::Logger::writeToLog ("Project load FX ms: track=" + trackName + " plugin=" + pluginName
                                          + " reused=yes loadPlugin=0 prepareToPlay=0");
        }
    }

    if (! insertsAdopted && ! project.tracks[n].fxChain.empty() && pluginHostingEnabled && pluginHost != nullptr && shown)
    {
        std::vector<HostedPlugin> plugins;
        std::vector<bool> bypass, reusedFlags;
        std::vector<juce::MemoryBlock> states;
        std::vector<std::map<juce::String, float>> parameters;

        const auto slotCount = project.tracks[n].fxChain.size();
        for (size_t k = 0; k < slotCount; ++k)
        {
            const auto slotStart = nowMs();
            HostedPlugin plugin;
            bool slotReused = false;

            try
            {
                const auto slot = project.tracks[n].fxChain[k];
                {
                    const ScopedProcessorListWrite lock (processorLock);
                    for (auto& current : trackProcessors)
                    {
                        if (current->trackId != trackId)
                            continue;
                        plugin = current->takeReusableInsert ((int) k, slot);
                        break;
                    }
                }

                if (plugin != nullptr)
                {
                    slotReused = true;
                    juce::Logger::writeToLog ("Project load FX ms: track=" + trackName + " plugin=" + plugin.getName()
                                              + " reused=yes loadPlugin=0 prepareToPlay=0");
                }
                else
                {
                    juce::PluginDescription description;
                    const auto found = findPlugin (*pluginHost, slot.pluginId, description) && ! description.isInstrument;
                    if (projectChanged())
                    {
                        for (auto& loaded : plugins)
                            if (loaded != nullptr)
                                retiredProcessors.push_back ({ {}, std::move (loaded), nowMs() });
                        restart ({});
                        return;
                    }

                    if (found)
                    {
                        const auto identifier = description.createIdentifierString().trim();
                        if (identifier.isNotEmpty())
                            project.tracks[n].fxChain[k].pluginId = identifier;

                        juce::String error;
                        plugin = pluginHost->loadPlugin (description, sampleRate, blockSize, error);
                        if (projectChanged())
                        {
                            for (auto& loaded : plugins)
                                if (loaded != nullptr)
                                    retiredProcessors.push_back ({ {}, std::move (loaded), nowMs() });
                            restart (std::move (plugin));
                            return;
                        }
                    }
                    else
                    {
                        description = {};
                        juce::Logger::writeToLog ("FX plugin not found for track '" + trackName + "' (pluginId: " + slot.pluginId + ").");
                    }

                    juce::Logger::writeToLog ("Project load FX ms: track=" + trackName + " plugin=" + description.name
                                              + " id=" + project.tracks[n].fxChain[k].pluginId
                                              + " reused=no loadPlugin/resolve=" + ms (nowMs() - slotStart));
                }
            }
            catch (...)
            {
                juce::Logger::writeToLog ("Failed to load FX plugin for track '" + trackName + "' slot " + juce::String ((int) k) + ".");
            }

            const auto& slot = project.tracks[n].fxChain[k];
            plugins.push_back (std::move (plugin));
            bypass.push_back (slot.bypass);
            states.push_back (slot.state);
            reusedFlags.push_back (slotReused);
            parameters.push_back (slot.parameterState);
        }

        processor->rebuildInsertEffects (std::move (plugins), bypass, states, reusedFlags, parameters);
    }

    std::weak_ptr<int> alive = lifetimeToken;
    const auto index = (int) n;
    processor->onStatusMessage = [this, alive, index, id = processor->trackId] (const juce::String& message)
    {
        if (alive.lock() != nullptr && onTrackProcessorMessage)
            onTrackProcessorMessage (id, index, message);
    };

    // An insert whose saved settings failed left its text before anyone listened.
    if (statusText.isEmpty())
        statusText = processor->getStatusMessage();
    if (statusText.isNotEmpty())
        processor->setStatusMessage (statusText);

    state.processors.push_back (std::move (processor));

    const auto& instrument = project.tracks[n].instrument;
    juce::Logger::writeToLog ("Project load plugin ms: track=" + trackName + " plugin=" + instrument.preset + " id="
                              + instrument.pluginId + " reused=" + (reused ? "yes" : "no")
                              + (hidden ? " deferred=hidden-tab" : "") + " loadPlugin=" + ms (loadMs)
                              + " prepareToPlay=" + ms (prepareMs) + " trackTotal=" + ms (nowMs() - startMs));
}

void AudioEngine::installPartialRebuild (RebuildState& state)
{
    auto& processors = state.processors;
    std::vector<HostedPlugin> leftovers;
    {
        const ScopedProcessorListWrite lock (processorLock);
        completeAdoptions (state.adoptions, trackProcessors, processors, leftovers);
        for (auto& built : processors)
        {
            for (auto& current : trackProcessors)
            {
                if (current != nullptr && built != nullptr && current->trackId == built->trackId)
                {
                    std::swap (current, built);
                    break;
                }
            }
        }
    }

    for (auto& left : processors)
        retire (std::move (left));
    processors.clear();
    state.adoptions.clear();
    for (auto& plugin : leftovers)
        retiredProcessors.push_back ({ {}, std::move (plugin), nowMs() });
}

HostedPlugin AudioEngine::takeOrphanedPlugin (const MusicProject& project, const juce::String& pluginId, const MusicInstrument& instrument,
                                              const juce::String& trackId)
{
    const auto checkSound = namesSound (instrument);
    const auto wanted = instrumentSoundKey (instrument);

    std::set<juce::String> projectTrackIds;
    for (const auto& track : project.tracks)
        projectTrackIds.insert (track.id);

    // A retired processor whose track is in the song but has no running processor belongs to a
    // track that came back (the undo of its delete, the redo of its add): its instance serves again.
    // A retired processor of the track being built whose track runs on (another instrument now)
    // holds the instance the track's instrument change retired: the undo of that change takes it
    // back. The track's sound key then names the other instrument's sound, so the instance serves
    // only where the song's state for it (which the road that takes it restores) brings its sound.
    std::set<juce::String> runningTrackIds;
    const auto isOrphan = [&] (TrackProcessor& candidate, bool retired)
    {
        const auto replacedHere = retired && trackId.isNotEmpty() && candidate.trackId == trackId;
        if (candidate.isInstrumentFaulted() || candidate.instrumentPluginId != pluginId
            || (! replacedHere && projectTrackIds.count (candidate.trackId) != 0
                && (! retired || runningTrackIds.count (candidate.trackId) != 0)))
            return false;

        auto* plugin = candidate.getInstrumentPlugin();
        if (plugin == nullptr || IsolatedPlugin::hasFailed (plugin->identity()))
            return false;

        if (replacedHere && runningTrackIds.count (candidate.trackId) != 0)
            return ! checkSound || instrument.hasStateForCurrentPlugin();

        if (checkSound)
        {
            const auto key = processorSoundKeys.find (candidate.trackId);
            if (key == processorSoundKeys.end() || key->second != wanted)
                return false;
        }
        return true;
    };

    {
        const ScopedProcessorListWrite lock (processorLock);
        for (auto& current : trackProcessors)
            runningTrackIds.insert (current->trackId);
        for (auto& current : trackProcessors)
        {
            if (! isOrphan (*current, false))
                continue;
            if (auto taken = current->takeInstrumentPlugin())
                return taken;
        }
    }

    for (auto& entry : retiredProcessors)
    {
        if (entry.processor == nullptr || ! isOrphan (*entry.processor, true))
            continue;

        if (auto taken = entry.processor->takeInstrumentPlugin())
        {
            if (taken.prepare (sampleRate, blockSize))
                return taken;

            // Whatever the fault left held (the format's own locks among it) stays so: the instance
            // is never called again, not even to be destroyed, and the track loads a new one.
            juce::Logger::writeToLog ("[AudioEngine] a retired plug-in (" + taken.getName()
                                      + ") faulted while preparing again; it is kept and never called again.");
            TrackProcessor::keepFaultedPlugin (std::move (taken));
            return {};
        }
    }

    return {};
}
