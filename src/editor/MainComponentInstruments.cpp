// MainComponent: program changes from MIDI input, track plug-in editors and the forwards to the
// inspector's insert effects and the timeline.

#include "editor/MainComponentParts.h"

#include "editor/InstrumentAssignment.h"
#include "model/InstrumentNormalise.h"
#include "plugins/PluginFaultGuards.h"

namespace
{
bool trackHasPluginInstrument (const Track& track)
{
    return (track.instrument.kind == "vst3" || track.instrument.kind == "vst") && track.instrument.pluginId.isNotEmpty();
}
} // namespace

void MainComponent::handleMidiInputProgramChange (int channel, int program)
{
    if (! juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()))
        return;
    const int index = selectedTrack;
    const auto& current = std::as_const (song->tracks)[(size_t) index].instrument;
    if (channel != effectiveMidiChannel (current))
        return;

    if (current.kind == "builtin_synth")
    {
        auto instrument = current;
        const auto bank = juce::isPositiveAndBelow (channel - 1, 16) ? (*midiInputBanks)[(size_t) channel - 1]
                                                                      : std::pair<int, int> { -1, -1 };
        if (applyProgramSelection (instrument, program, bank.first, bank.second, nullptr).wasOk())
        {
            song->tracks[(size_t) index].instrument = instrument;
            projectChanged (true);
        }
    }
    else if (current.kind == "vst3")
    {
        auto instrument = current;
        const auto error = audioEngine->withLoadedPlugin (*song, index, -1, [&] (HostedPlugin& plugin)
        {
            auto result = juce::Result::fail ("Plugin failed while reading or changing its settings.");
            plugin.call ([&] (auto& instance) { result = applyProgramSelection (instrument, program, -1, -1, &instance); });
            return result;
        });
        if (error.isEmpty())
        {
            song->tracks[(size_t) index].instrument = instrument;
            projectChanged (true);
        }
    }
}

//==============================================================================
bool MainComponent::tryOpenTrackPluginEditor (int trackIndex, bool reportProblems, bool* loaded)
{
    if (loaded != nullptr)
        *loaded = false;
    if (rebuildPending.load())
        return false;

    HostedPlugin* plugin = nullptr;
    int programIndex = -1;
    juce::String programName;
    const auto error = audioEngine->withLoadedPlugin (*song, trackIndex, -1, [&] (HostedPlugin& hosted)
    {
        plugin = &hosted;
        hosted.call ([&] (auto& instance) { PluginHost::getCurrentSound (instance, programIndex, programName); });
        return juce::Result::ok();
    });
    if (error.isNotEmpty() || plugin == nullptr)
        return false;
    if (loaded != nullptr)
        *loaded = true;

    {
        auto& instrument = song->tracks[(size_t) trackIndex].instrument;
        instrument.pluginProgramIndex = programIndex;
        instrument.pluginProgramName = programName;
    }

    const auto& track = std::as_const (song->tracks)[(size_t) trackIndex];
    const auto preset = track.instrument.preset;
    const auto title = track.name + " - " + preset;
    bool shown = false;
    if (showTrackPluginEditor)
    {
        shown = showTrackPluginEditor (*plugin, title);
    }
    else
    {
        const auto* window = getTopLevelComponent();
        shown = pluginHost->showPluginEditor (*plugin, title, window != nullptr ? window->getScreenBounds() : getScreenBounds(), preset);
    }

    // A plug-in that faulted while its editor opened is kept and never called again: the track is
    // muted with the message of a crashed instrument.
    const auto faulted = ! shown && plugin->isFaulted();
    if (faulted)
    {
        // The answer below tells of the mute: the track's own report sets its status line only.
        if (reportProblems)
            pluginFailuresToldAlready.addIfNotAlreadyThere (trackIndex);
        for (int i = 0; i < audioEngine->getNumTrackProcessors(); ++i)
            if (auto* processor = audioEngine->getTrackProcessor (i); processor != nullptr && processor->trackId == track.id)
                processor->markInstrumentFaulted (true);
    }

    if (faulted && reportProblems)
        alert (uiText ("Plugin UI Unavailable", "プラグインUIが利用できません"),
               uiText ("The plugin crashed while opening its editor, so this track is muted. Your song and its undo history are kept.\n\n",
                       "プラグインがエディタを開く途中で異常終了したため、このトラックをミュートしました。曲と元に戻す履歴はそのままです。\n\n")
                   + uiText ("Plugin: ", "プラグイン: ") + preset);
    else if (! shown && reportProblems)
        alert (uiText ("Plugin UI Unavailable", "プラグインUIが利用できません"),
               uiText ("The plugin loaded, but it did not provide an editor window.\n\n",
                       "プラグインは読み込まれましたが、エディタウィンドウが提供されませんでした。\n\n")
                   + uiText ("Plugin: ", "プラグイン: ") + preset);
    return shown;
}

bool MainComponent::openPluginEditorForTrack (int trackIndex, bool interactive, bool rebuildIfNeeded)
{
    if (! juce::isPositiveAndBelow (trackIndex, (int) song->tracks.size()))
        return false;

    // A fault while opening: hosting stays off until the user turns it on again (not stored).
    auto recover = [this]
    {
        pluginHostingEnabled = false;
        audioEngine->pluginHostingEnabled = false;
        pluginHost->closeAllEditors();
        audioEngine->allNotesOffOnStop();
    };

    try
    {
        const auto track = std::as_const (song->tracks)[(size_t) trackIndex];
        if (! trackHasPluginInstrument (track))
        {
            if (interactive)
                informationAlert (uiText ("No Plugin Instrument", "プラグイン音源がありません"),
                                  uiText ("The selected track is not assigned to a plugin instrument.",
                                          "選択したトラックにはプラグイン音源が割り当てられていません。"));
            return false;
        }

        if (pluginHost->knownPlugins.getNumTypes() == 0)
            pluginHost->loadPluginList();
        if (! pluginHostingEnabled)
            setPluginHostingEnabled (true);

        bool loaded = false;
        if (tryOpenTrackPluginEditor (trackIndex, interactive, &loaded))
            return true;

        // Its instrument faulted while the editor opened: muted and kept, it is not loaded again.
        for (int i = 0; loaded && i < audioEngine->getNumTrackProcessors(); ++i)
            if (auto* processor = audioEngine->getTrackProcessor (i); processor != nullptr && processor->trackId == track.id
                                                                      && processor->isInstrumentFaulted())
                return false;

        if (rebuildIfNeeded)
        {
            juce::WeakReference<MainComponent> weak (this);
            rebuildProcessorsAsync ([weak, trackId = track.id, pluginId = track.instrument.pluginId, interactive]
            {
                auto* self = weak.get();
                if (self == nullptr)
                    return;
                const auto& tracks = std::as_const (self->song->tracks);
                for (size_t i = 0; i < tracks.size(); ++i)
                    if (tracks[i].id == trackId)
                    {
                        if (tracks[i].instrument.pluginId == pluginId)
                            self->openPluginEditorForTrack ((int) i, interactive, false);
                        return;
                    }
            }, true);
            return true;
        }

        // A loaded plug-in without an editor window has been reported as such already; saying it
        // could not be loaded would be wrong.
        if (! interactive || loaded)
            return false;

        const int known = pluginHost->knownPlugins.getNumTypes();
        juce::String details;
        details << uiText ("Track: ", "トラック: ") << track.name << "\n"
                << uiText ("Instrument: ", "音源: ") << track.instrument.preset << "\n"
                << "pluginId: " << track.instrument.pluginId << "\n"
                << uiText ("Known plugins: ", "登録済みプラグイン: ") << juce::String (known) << "\n\n"
                << (known > 0 ? uiText ("Plugin could not be loaded from current assignment.\n",
                                        "現在の割り当てからプラグインを読み込めませんでした。\n")
                              : uiText ("No scanned plugins found. Run plugin scan first.\n",
                                        "スキャン済みのプラグインがありません。先にプラグインのスキャンを実行してください。\n"));
        alert (uiText ("Plugin Not Loaded", "プラグインが読み込まれていません"),
               uiText ("Could not open the plugin UI for this track.\n\n", "このトラックのプラグインUIを開けませんでした。\n\n")
                   + details + uiText ("\nTry re-assigning the instrument.", "\n音源を割り当て直してください。"));
        return false;
    }
    catch (const std::exception& e)
    {
        const auto message = juce::String (e.what());
        juce::Logger::writeToLog ("openPluginEditorForTrack failed: " + message);
        recover();
        if (interactive)
            alert (uiText ("Plugin Error", "プラグインエラー"),
                   uiText ("Plugin UI could not be opened safely. Plugin hosting was disabled.\n\n",
                           "プラグインUIを安全に開けませんでした。プラグインのホストを無効にしました。\n\n")
                       + message);
        return false;
    }
    catch (...)
    {
        juce::Logger::writeToLog ("openPluginEditorForTrack failed with unknown error.");
        recover();
        if (interactive)
            alert (uiText ("Plugin Error", "プラグインエラー"),
                   uiText ("Plugin UI could not be opened safely. Plugin hosting was disabled.",
                           "プラグインUIを安全に開けませんでした。プラグインのホストを無効にしました。"));
        return false;
    }
}

//==============================================================================
void MainComponent::requestAddTrack()
{
    showAddTrackDialog();
}

// Insert effects are the inspector's; without one the forwards do nothing.
void MainComponent::openTrackInsertEffectEditor (int slot)
{
    if (auto* panel = getInspector())
        panel->openTrackInsertEffectEditor (slot);
}

void MainComponent::openMasterInsertEffectEditor (int slot)
{
    if (auto* panel = getInspector())
        panel->openMasterInsertEffectEditor (slot);
}

void MainComponent::removeTrackInsertEffect (int slot, bool ownUndoStep)
{
    if (auto* panel = getInspector())
        panel->removeTrackInsertEffect (slot, ownUndoStep);
    repaintEffectsWorkspace();
}

void MainComponent::toggleTrackInsertBypass (int slot)
{
    if (auto* panel = getInspector())
        panel->toggleTrackInsertEffectBypass (slot);
    repaintEffectsWorkspace();
}

void MainComponent::removeMasterInsertEffect (int slot, bool ownUndoStep)
{
    if (auto* panel = getInspector())
        panel->removeMasterInsertEffect (slot, ownUndoStep);
    repaintEffectsWorkspace();
}

void MainComponent::toggleMasterInsertBypass (int slot)
{
    if (auto* panel = getInspector())
        panel->toggleMasterInsertEffectBypass (slot);
    repaintEffectsWorkspace();
}

bool MainComponent::addInsertEffect (juce::String& error, int trackIndex, bool master, const juce::String& pluginName)
{
    auto* panel = getInspector();
    const auto result = panel != nullptr ? panel->insertEffectByName (trackIndex, master, pluginName)
                                         : juce::Result::fail ("The effects panel is not available.");
    error = result.getErrorMessage();
    return result.wasOk();
}

bool MainComponent::moveInsertEffect (juce::String& error, int trackIndex, bool master, int fromSlot, int toSlot)
{
    auto* panel = getInspector();
    const auto result = panel != nullptr ? panel->moveInsertEffect (trackIndex, master, fromSlot, toSlot)
                                         : juce::Result::fail ("The effects panel is not available.");
    error = result.getErrorMessage();
    return result.wasOk();
}

void MainComponent::repaintEffectsWorkspace()
{
    if (effects != nullptr)
        effects->repaint();
    if (lowerPanel != nullptr)
        lowerPanel->getPageComponent (2).repaint();
    if (auto* window = getWorkspaceWindow (2))
        if (auto* content = window->getContentComponent())
            content->repaint();
}

void MainComponent::revealInsertEffectCard (bool master, int trackIndex, int slot)
{
    std::vector<EffectsWorkspaceComponent*> shown { effects.get() };
    if (lowerPanel != nullptr)
        shown.push_back (&lowerPanel->getEffects());
    if (auto* window = getWorkspaceWindow (2))
        shown.push_back (dynamic_cast<EffectsWorkspaceComponent*> (window->getContentComponent()));
    for (auto* workspace : shown)
        if (workspace != nullptr)
            workspace->revealInsertCard (master, trackIndex, slot);
}
