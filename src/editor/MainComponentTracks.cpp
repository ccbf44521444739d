// MainComponent: commands for tracks and clips, plug-in hosting and instrument changes.

#include "editor/MainComponentParts.h"

#include "editor/InstrumentAssignment.h"
#include "model/InstrumentNormalise.h"
#include "plugins/PluginIsolationBridge.h"
#include "plugins/PluginLookup.h"

namespace
{
const char* const newTrackBuiltInPreset = "Built-in Synth";

bool bringsStateOrParameters (const MusicInstrument& instrument)
{
    return ! instrument.state.isEmpty() || ! instrument.parameterState.empty();
}
} // namespace

int MainComponent::addClipToTrack (int trackIndex, int startTick, int lengthTicks, const juce::String& name)
{
    if (trackIndex < 0 || (size_t) trackIndex >= song->tracks.size())
        return -1;

    MidiClip clip;
    clip.id = createProjectId();
    clip.name = name.isNotEmpty() ? name : juce::String ("Clip");
    clip.startTick = juce::jmax (0, startTick);
    const auto& track = std::as_const (song->tracks)[(size_t) trackIndex];
    // At least a quarter long, unless only a shorter clip fits where it was asked for.
    clip.lengthTick = juce::jmax (1, lengthTicks);
    if (clip.lengthTick < song->ppq && ! track.hasClipOverlap (clip.startTick, song->ppq))
        clip.lengthTick = song->ppq;
    if (track.hasClipOverlap (clip.startTick, clip.lengthTick))
        clip.startTick = track.findFreeClipStart (clip.startTick, clip.lengthTick);

    song->beginDefaultUndoableEdit();
    auto& clips = song->tracks[(size_t) trackIndex].clips;
    clips.push_back (std::move (clip));
    selectedTrack = trackIndex;
    setSelectedClipIndex ((int) clips.size() - 1);
    const int index = selectedClip;
    projectChanged (true);
    return index;
}

int MainComponent::addClipToSelectedTrack (int startTick, int lengthTicks, const juce::String& name)
{
    if (! juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()))
        addNewTrack ("New Track", "melody", newTrackBuiltInPreset);
    if (! juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()))
        return -1;
    return addClipToTrack (selectedTrack, startTick, lengthTicks, name);
}

//==============================================================================
void MainComponent::storePluginHostingEnabled (bool enabled)
{
    if (enabled == pluginHostingEnabled)
        return;

    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    {
        SettingsFile settings (options);
        if (settings.isValidFile())
        {
            settings.setValue ("plugins.hostingEnabled", enabled);
            settings.save();
        }
    }
    setPluginHostingForRun (enabled);
}

void MainComponent::setPluginHostingForRun (bool enabled)
{
    pluginHostingEnabled = enabled;
    audioEngine->pluginHostingEnabled = enabled;
    if (! enabled)
    {
        pluginHost->closeAllEditors();
        audioEngine->allNotesOffOnStop();
    }
}

void MainComponent::setPluginHostingEnabled (bool enabled)
{
    if (enabled == pluginHostingEnabled)
        return;
    storePluginHostingEnabled (enabled);
    projectChanged (true);
}

//==============================================================================
namespace
{
// Appends the track, adds it to the active tab and selects it: the shared tail of the add commands.
int appendNewTrack (MusicProject& song, Track track)
{
    song.beginDefaultUndoableEdit();
    song.tracks.push_back (std::move (track));
    const int index = (int) song.tracks.size() - 1;
    if (! song.tabs.empty())
    {
        const auto tab = (size_t) juce::jlimit (0, (int) song.tabs.size() - 1, song.activeTabIndex);
        song.tabs[tab].trackIndices.push_back (index);
    }
    return index;
}
} // namespace

void MainComponent::addNewTrack (const juce::String& name, const juce::String& role, const juce::String& preset)
{
    Track track;
    track.id = createProjectId();
    track.name = name.isNotEmpty() ? name : uiText ("New Track", "新規トラック");
    track.role = role.isNotEmpty() ? role : juce::String ("melody");

    auto& instrument = track.instrument;
    instrument.kind = "builtin_synth";
    instrument.preset = preset.isNotEmpty() ? preset : juce::String (newTrackBuiltInPreset);
    instrument.pluginProgramName = {};
    instrument.pluginProgramIndex = -1;

    if (track.role == "drums")
    {
        instrument.midiChannel = 10;
        if (preset.isEmpty() || instrument.preset == newTrackBuiltInPreset)
            instrument.preset = "GM Drums";
    }
    else
    {
        instrument.midiChannel = 1;
    }

    // A caller that names the built-in synth means it: "synth" matches most plug-ins by name, so
    // asking for a suggestion would swap in a plug-in nobody chose.
    const bool builtInChosen = preset == newTrackBuiltInPreset;
    if (pluginHostingEnabled && ! builtInChosen && pluginHost->knownPlugins.getNumTypes() > 0)
    {
        const auto suggestion = suggestInstrumentForRole (*pluginHost, track.role, instrument.preset);
        if (suggestion.name.isNotEmpty() && suggestion.isInstrument
            && suggestion.pluginFormatName.trim().equalsIgnoreCase ("VST3"))
        {
            instrument.kind = "vst3";
            instrument.pluginId = suggestion.createIdentifierString();
            if (instrument.preset.isEmpty() || instrument.preset == newTrackBuiltInPreset)
                instrument.preset = suggestion.name;
        }
    }

    if ((int) song->tracks.size() >= ProjectManager::maxTracks)
        return alert (uiText ("Add Track", "トラックを追加"), ProjectManager::tooManyTracksText ((int) song->tracks.size() + 1));

    selectedTrack = appendNewTrack (*song, std::move (track));
    setSelectedClipIndex (-1);
    projectChanged (true);
}

void MainComponent::addTrackWithInstrument (const MusicInstrument& given)
{
    auto instrument = given;
    normaliseInstrument (instrument);

    Track track;
    track.id = createProjectId();
    track.name = instrument.preset.isNotEmpty() ? instrument.preset : uiText ("New Track", "新規トラック");
    track.role = instrument.midiChannel == 10 ? "drums" : "melody";
    track.instrument = instrument;

    if ((int) song->tracks.size() >= ProjectManager::maxTracks)
        return alert (uiText ("Add Track", "トラックを追加"), ProjectManager::tooManyTracksText ((int) song->tracks.size() + 1));

    selectedTrack = appendNewTrack (*song, std::move (track));
    setSelectedClipIndex (-1);

    if (! pluginHostingEnabled && (instrument.kind == "vst3" || instrument.kind == "vst"))
        setPluginHostingEnabled (true);

    recentInstruments->recordUse (instrument);
    recentInstruments->save();
    projectChanged (true);
}

//==============================================================================
void MainComponent::changeTrackInstrument (int trackIndex, const MusicInstrument& given)
{
    if (trackIndex < 0 || trackIndex >= (int) song->tracks.size())
        return;

    const auto& current = std::as_const (song->tracks)[(size_t) trackIndex].instrument;
    const auto oldPreset = current.preset;
    auto instrument = given;
    normaliseInstrument (instrument);
    // The user's own choice tries an instrument that faulted earlier in this run again.
    audioEngine->allowInstrumentAgain (std::as_const (song->tracks)[(size_t) trackIndex].id);

    if (isSameVstProductSelection (current, instrument))
    {
        const auto& trackId = std::as_const (song->tracks)[(size_t) trackIndex].id;
        auto* processor = audioEngine->getTrackProcessor (trackIndex);
        auto* plugin = processor != nullptr ? processor->getInstrumentPlugin() : nullptr;
        if (plugin != nullptr && ! processor->isInstrumentFaulted() && ! PluginIsolationBridge::hasFailed (plugin->identity())
            && processor->trackId == trackId && processor->instrumentPluginId.equalsIgnoreCase (instrument.pluginId))
            return;

        // Reload the same plug-in with the settings the track already has.
        instrument = current;
    }
    else if (current == instrument && ! bringsStateOrParameters (instrument))
    {
        return;
    }

    song->beginPluginReplacingEdit ("change instrument");
    auto& track = song->tracks[(size_t) trackIndex];
    track.instrument = instrument;
    track.instrument.pendingStateRestore = track.instrument.hasStateForCurrentPlugin() || ! track.instrument.parameterState.empty();

    if (instrument.kind == "builtin_synth")
    {
        if (instrument.midiChannel == 10)
            track.role = "drums";
        else if (track.role == "drums")
            track.role = "melody";
    }
    renameTrackAfterInstrument (track, oldPreset);
    const auto trackId = track.id;

    if (! pluginHostingEnabled && instrument.kind == "vst3")
        setPluginHostingEnabled (true);

    const auto generation = ++instrumentChangeGeneration;
    pendingInstrumentChanges[trackId] = generation;

    juce::WeakReference<MainComponent> weak (this);
    rebuildProcessorsAsync ([weak, trackId, instrument, generation]
    {
        if (auto* self = weak.get())
            self->finishInstrumentChange (trackId, instrument, generation);
    }, true);
}

void MainComponent::finishInstrumentChange (const juce::String& trackId, const MusicInstrument& requested, juce::uint64 generation)
{
    const auto pending = pendingInstrumentChanges.find (trackId);
    if (pending == pendingInstrumentChanges.end() || pending->second != generation)
        return;
    pendingInstrumentChanges.erase (pending);

    int index = -1;
    for (size_t i = 0; i < song->tracks.size() && index < 0; ++i)
        if (std::as_const (song->tracks)[i].id == trackId)
            index = (int) i;
    if (index < 0)
        return;
    selectTrack (index);

    const auto instrument = std::as_const (song->tracks)[(size_t) index].instrument;
    if (instrument.kind == "vst3")
    {
        const auto error = audioEngine->withLoadedPlugin (*song, index, -1, [] (HostedPlugin&) { return juce::Result::ok(); });
        if (error.isNotEmpty())
        {
            setStatusText (uiText ("Could not load VST: ", "VSTを読み込めませんでした: ") + instrument.preset);
            return;
        }
    }

    if (requested.pluginProgramName.isEmpty() || requested.pluginProgramName.equalsIgnoreCase (instrument.pluginProgramName))
    {
        auto text = uiText ("Instrument applied: ", "音源を適用しました: ") + instrument.preset;
        if (instrument.pluginProgramName.isNotEmpty())
            text << " / " << instrument.pluginProgramName;
        setStatusText (text);
    }
    else
    {
        setStatusText (uiText ("Could not select sound: ", "音色を適用できませんでした: ") + requested.pluginProgramName);
    }

    recentInstruments->recordUse (instrument);
    recentInstruments->save();
    if (inspector != nullptr)
        inspector->refreshFromSelection();
}

void MainComponent::applyBrowserInstrument (const MusicInstrument& instrument, bool openEditor)
{
    const auto generation = ++browserChoiceGeneration;

    if (! juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()))
    {
        addTrackWithInstrument (instrument);
    }
    else
    {
        const auto& selected = std::as_const (song->tracks)[(size_t) selectedTrack].instrument;
        if (! (openEditor && selected.pluginId == instrument.pluginId && selected.kind == instrument.kind))
            changeTrackInstrument (selectedTrack, instrument);
    }

    if (! openEditor || ! juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()))
        return;

    const auto trackId = std::as_const (song->tracks)[(size_t) selectedTrack].id;
    if (projectLoadInProgress)
    {
        juce::WeakReference<MainComponent> weak (this);
        rebuildProcessorsAsync ([weak, trackId, pluginId = instrument.pluginId, generation]
        {
            if (auto* self = weak.get())
                self->openAssignedPluginEditor (trackId, pluginId, generation, false);
        }, false);
    }
    else
    {
        openAssignedPluginEditor (trackId, instrument.pluginId, generation, true);
    }
}

void MainComponent::openAssignedPluginEditor (const juce::String& trackId, const juce::String& pluginId,
                                              juce::uint64 generation, bool retryAfterLoad)
{
    if (browserChoiceGeneration != generation)
        return;
    const auto& tracks = std::as_const (song->tracks);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
        {
            if (tracks[i].instrument.pluginId == pluginId)
                openPluginEditorForTrack ((int) i, true, retryAfterLoad);
            return;
        }
}

void MainComponent::finishInstrumentDialogAssignment (int trackIndex)
{
    // The change-instrument dialog has already marked itself applied and closed.
    selectTrack (trackIndex);
    juce::WeakReference<MainComponent> weak (this);
    juce::Timer::callAfterDelay (600, [weak, trackIndex]
    {
        if (auto* self = weak.get())
            self->openPluginEditorForTrack (trackIndex, true, true);
    });
    if (juce::isPositiveAndBelow (trackIndex, (int) song->tracks.size()))
    {
        recentInstruments->recordUse (std::as_const (song->tracks)[(size_t) trackIndex].instrument);
        recentInstruments->save();
    }
}
