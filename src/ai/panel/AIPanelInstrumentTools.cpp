// The chat tools that choose what a track plays (set_instrument, change_vst,
// compose_with_templates) and the check of the VST3 instruments they queued, run after the
// batch's single engine rebuild. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/tools/chat/ArgumentValues.h"
#include "ai/tools/chat/InstrumentToolArguments.h"
#include "audio/AudioEngine.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/InstrumentNormalise.h"
#include "model/InstrumentTemplateStore.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginSounds.h"

#include <algorithm>

namespace
{
// Built-in instruments only: channel 10 plays drums; another channel turns "drums" into "melody".
void synchroniseBuiltinRole (Track& track)
{
    if (track.instrument.kind != "builtin_synth")
        return;
    if (track.instrument.midiChannel == 10)
        track.role = "drums";
    else if (track.role == "drums")
        track.role = "melody";
}

juce::String labelsOrNone (const juce::StringArray& labels)
{
    return labels.isEmpty() ? juce::String ("(none)") : labels.joinIntoString (", ");
}

juce::String instrumentToolText (const juce::var& arguments, const char* key)
{
    return arguments.getProperty (key, {}).toString().trim();
}

bool instrumentToolHasKey (const juce::var& arguments, const char* key)
{
    auto* object = arguments.getDynamicObject();
    return object != nullptr && object->hasProperty (key);
}

const int maxListedSounds = 24;
} // namespace

//==============================================================================
void AIPanelComponent::runSetInstrumentTool (const juce::var& arguments)
{
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! checkToolTrackArgument (arguments, "set_instrument", object, trackIndex, false))
        return;

    const auto templateName = instrumentToolText (arguments, "templateName");
    const auto instrumentPreset = instrumentToolText (arguments, "instrumentPreset");
    auto pluginName = instrumentToolText (arguments, "pluginName");
    const auto soundName = instrumentToolText (arguments, "soundName");
    const auto favoriteLabel = instrumentToolText (arguments, "favoriteLabel");
    const bool hasGmProgram = instrumentToolHasKey (arguments, "gmProgram");

    auto& project = owner.getProject();
    const auto& current = std::as_const (project.tracks)[(size_t) trackIndex];
    auto previous = current.instrument;
    const auto trackId = current.id;
    const auto trackLabel = juce::String (trackIndex + 1);

    const auto queueIfVst3 = [this, trackIndex, trackId, &previous]
    {
        const auto& instrument = std::as_const (owner.getProject().tracks)[(size_t) trackIndex].instrument;
        if (instrument.kind != "vst3")
            return;
        pendingInstrumentLoads.push_back ({ trackIndex, instrument.preset, instrument.pluginProgramName, previous, trackId,
                                            agentFinalStep });
    };

    if (favoriteLabel.isNotEmpty())
    {
        juce::StringArray labels;
        const RecentInstrument* chosen = nullptr;
        const auto favourites = owner.getRecentInstruments().getFavorites();
        for (const auto& favourite : favourites)
        {
            labels.add (favouriteSoundLabel (favourite.instrument));
            if (chosen == nullptr && favouriteLabelMatches (favourite.instrument, favoriteLabel))
                chosen = &favourite;
        }
        if (chosen == nullptr)
        {
            appendMessage ("error", uiText ("No favorite sound named '", "お気に入りの音色 '") + favoriteLabel
                                        + uiText ("'. Register one with the star in the instrument browser. Favorites: ",
                                                  "' はありません。楽器ブラウザーの星印で登録してください。お気に入り: ")
                                        + labelsOrNone (labels));
            return;
        }
        applyInstrumentToTrack (trackIndex, chosen->instrument, previous);
        queueIfVst3();
        appendMessage ("system", "Track " + trackLabel + " applying favorite sound: " + instrumentDisplayName (chosen->instrument));
        return;
    }

    const auto collectionLabel = instrumentToolText (arguments, "collectionLabel");
    if (collectionLabel.isNotEmpty())
    {
        juce::StringArray labels;
        const VstCollectionEntry* chosen = nullptr;
        for (const auto& collection : owner.getCollections().collections)
        {
            for (const auto& entry : collection.entries)
            {
                labels.add (entry.label);
                if (chosen == nullptr && entry.label.equalsIgnoreCase (collectionLabel))
                    chosen = &entry;
            }
        }
        if (chosen == nullptr)
        {
            appendMessage ("error", uiText ("No saved instrument preset named '", "保存済みの楽器プリセット '") + collectionLabel
                                        + uiText ("'. Register one first with the track's \"Add Track Instrument to Collection\" action. Available: ",
                                                  "' はありません。先にトラックの「トラックの楽器をコレクションに追加」で登録してください。利用可能: ")
                                        + labelsOrNone (labels));
            return;
        }
        const auto entryLabel = chosen->label;
        const auto instrument = chosen->instrument;
        applyInstrumentToTrack (trackIndex, instrument, previous);
        queueIfVst3();
        appendMessage ("system", "Track " + trackLabel + " applying saved preset: " + entryLabel);
        return;
    }

    if (templateName.isEmpty() && ! hasGmProgram)
    {
        // A sound inside the track's plug-in goes through change_vst.
        if (pluginName.isEmpty() && previous.pluginId.isNotEmpty())
        {
            juce::PluginDescription description;
            if (! findInstrument (owner.getPluginHost(), previous.pluginId, description))
            {
                appendMessage ("error", uiText ("The track's plugin could not be found. Scan plugins in Settings before selecting its sound.",
                                                "トラックのプラグインが見つかりません。音色を選ぶ前に設定でプラグインをスキャンしてください。"));
                return;
            }
            pluginName = description.name;
        }
        if (pluginName.isNotEmpty())
        {
            auto* forwarded = new juce::DynamicObject();
            forwarded->setProperty ("trackId", trackId);
            forwarded->setProperty ("pluginName", pluginName);
            forwarded->setProperty ("soundName", soundName.isNotEmpty() ? soundName : instrumentPreset);
            runChangeVstTool (juce::var (forwarded));
            return;
        }
        if (instrumentPreset.isEmpty())
        {
            appendMessage ("error", uiText ("set_instrument: no templateName or instrumentPreset provided.",
                                            "set_instrument: templateName または instrumentPreset が指定されていません。"));
            return;
        }
    }

    if (templateName.isNotEmpty())
    {
        if (const auto found = owner.getInstrumentTemplates().findByName (templateName))
        {
            writeStepBackup ("ai-tool-set-instrument");
            project.beginPluginReplacingEdit ("chat-set-instrument");
            auto& track = project.tracks[(size_t) trackIndex];
            track.instrument = found->toInstrumentSettings();
            synchroniseBuiltinRole (track);
            track.name = found->name;
            owner.projectChanged (false);
            appendMessage ("system", "Track " + trackLabel + " instrument set to template: " + found->name + " ("
                                         + found->pluginFormat + ")");
            return;
        }
        appendMessage ("system", "Template '" + templateName + "' not found, falling back to preset.");
        if (instrumentPreset.isEmpty() && ! hasGmProgram)
            return;
    }

    const bool drums = instrumentPreset.equalsIgnoreCase ("GM Drums");
    int program = -1;
    if (hasGmProgram)
    {
        const auto number = readArgumentWholeNumber (arguments.getProperty ("gmProgram", {}));
        program = number.has_value() && *number >= 0 && *number <= 127 ? (int) *number : -1;
    }
    else
    {
        program = findGeneralMidiProgram (instrumentPreset);
    }

    if (! drums && (program < 0 || program > 127))
    {
        appendMessage ("error", uiText ("Specify a GM instrument name or gmProgram from 0 to 127 to select a built-in sound.",
                                        "内蔵音源を選ぶには GM 楽器名か 0〜127 の gmProgram を指定してください。"));
        return;
    }

    writeStepBackup ("ai-tool-set-instrument");
    project.beginPluginReplacingEdit ("chat-set-instrument");
    auto& track = project.tracks[(size_t) trackIndex];
    auto instrument = drums ? MusicInstrument::gmDrums() : MusicInstrument::builtinSynth (program);
    if (! drums && track.instrument.midiChannel != 10)
        instrument.midiChannel = juce::jlimit (1, 16, track.instrument.midiChannel);
    track.instrument = instrument;
    synchroniseBuiltinRole (track);
    track.name = instrument.preset;
    owner.projectChanged (false);
    appendMessage ("system", "Track " + trackLabel + " instrument set to: " + instrument.preset);
}

void AIPanelComponent::applyInstrumentToTrack (int trackIndex, const MusicInstrument& instrument, MusicInstrument& previous)
{
    auto& project = owner.getProject();
    if (! juce::isPositiveAndBelow (trackIndex, (int) project.tracks.size()))
        return;

    if (! agentFinalStep)
    {
        writeStepBackup ("ai-tool-set-instrument");
        owner.changeTrackInstrument (trackIndex, instrument);
        return;
    }

    // A Quor tool run: one undo step for the run's assignments; the load check rebuilds.
    if (! assignmentUndoOpened)
    {
        writeStepBackup ("ai-tool-set-instrument");
        project.beginPluginReplacingEdit ("quor-assign-sounds");
        assignmentUndoOpened = true;
    }
    previous = std::as_const (project.tracks)[(size_t) trackIndex].instrument;

    auto copy = instrument;
    copy.normalise();
    copy.pendingStateRestore = copy.hasStateForCurrentPlugin() || ! copy.parameterState.empty();
    project.tracks[(size_t) trackIndex].instrument = copy;
    giveDrumChannelTheDrumsRole (project.tracks[(size_t) trackIndex]);

    if (! owner.isPluginHostingEnabled() && copy.kind == "vst3")
        owner.storePluginHostingEnabled (true);
}

//==============================================================================
void AIPanelComponent::runChangeVstTool (const juce::var& arguments)
{
    const auto args = readChangeVstArguments (arguments);
    if (! args.isObject)
    {
        appendMessage ("error", uiText ("change_vst: invalid arguments.", "change_vst: 引数が正しくありません。"));
        return;
    }
    if (args.trackId.isEmpty())
    {
        appendMessage ("error", uiText ("change_vst: trackId is required.", "change_vst: trackId が必要です。"));
        return;
    }
    if (args.pluginName.isEmpty())
    {
        appendMessage ("error", uiText ("change_vst: pluginName is required.", "change_vst: pluginName が必要です。"));
        return;
    }

    auto& project = owner.getProject();
    std::vector<int> targets;
    if (args.trackId.equalsIgnoreCase ("all") || args.trackId.equalsIgnoreCase ("active_tab") || args.trackId == "*")
    {
        targets = project.getActiveTabTrackIndices();
        if (targets.empty())
        {
            appendMessage ("error", uiText ("change_vst: no tracks in the active tab.", "change_vst: 表示中のタブにトラックがありません。"));
            return;
        }
    }
    else
    {
        const int index = resolveTrackReference (args.trackId);
        if (index < 0)
        {
            appendMessage ("error", uiText ("change_vst: track not found: ", "change_vst: トラックが見つかりません: ") + args.trackId);
            return;
        }
        if (! project.isTrackInActiveTab (index))
        {
            appendMessage ("error", uiText ("change_vst: refusing to edit a track outside the active tab in alpha.",
                                            "change_vst: 表示中のタブ以外のトラックは編集できません（アルファ版）。"));
            return;
        }
        targets.push_back (index);
    }

    auto& host = owner.getPluginHost();
    juce::PluginDescription description;
    if (const auto lookup = findInstrumentByName (host, args.pluginName, description); lookup.failed())
    {
        const auto failure = lookup.getErrorMessage();
        if (failure.startsWith ("Ambiguous"))
        {
            appendMessage ("error", uiText ("Several VSTs match. Specify the exact instrument name or ID.",
                                            "複数の VST が一致します。正確な楽器名か ID を指定してください。"));
        }
        else
        {
            juce::StringArray available;
            for (const auto& known : getInstrumentDescriptions (host))
                if (! isVst2FormatName (known.pluginFormatName))
                    available.add (known.name + " (" + known.pluginFormatName + ")");
            appendMessage ("error", uiText ("change_vst: plugin not found matching ", "change_vst: 一致するプラグインがありません ")
                                        + "\"" + args.pluginName + "\". "
                                        + (available.isEmpty() ? uiText ("No plugins scanned yet. Please scan plugins in Settings.",
                                                                         "まだプラグインがスキャンされていません。設定でスキャンしてください。")
                                                               : uiText ("Available: ", "利用可能: ") + available.joinIntoString (", ")));
        }
        agentStepResults.add ("change_vst: " + failure);
        return;
    }
    if (! description.pluginFormatName.trim().equalsIgnoreCase ("VST3"))
    {
        appendMessage ("error", uiText ("That instrument is a VST2 plug-in, which is not supported. Use the VST3 version.",
                                        "その楽器は VST2 プラグインのため使えません。VST3 版を使ってください。"));
        return;
    }

    auto pluginId = description.createIdentifierString();
    if (pluginId.isEmpty())
        pluginId = description.fileOrIdentifier;

    // Tracks that already play this plug-in (and the requested sound) stay as they are.
    std::vector<int> changing;
    for (const int index : targets)
    {
        const auto& instrument = std::as_const (project.tracks)[(size_t) index].instrument;
        if (instrument.kind == "vst3" && instrument.pluginId == pluginId && instrument.preset == description.name)
        {
            juce::String currentSound;
            const auto error = owner.getAudioEngine().withLoadedPlugin (project, index, -1, [&currentSound] (HostedPlugin& plugin)
            {
                int programIndex = -1;
                plugin.call ([&] (auto& instance) { PluginHost::getCurrentSound (instance, programIndex, currentSound); });
                return juce::Result::ok();
            });
            if (error.isEmpty() && (args.soundName.isEmpty() || currentSound.equalsIgnoreCase (args.soundName)))
            {
                appendMessage ("system", "Track " + juce::String (index + 1) + " already uses " + description.name + ".");
                continue;
            }
        }
        changing.push_back (index);
    }
    if (changing.empty())
        return;

    if (! assignmentUndoOpened)
    {
        writeStepBackup ("ai-tool-change-vst");
        project.beginPluginReplacingEdit ("chat-change-vst");
        assignmentUndoOpened = true;
    }

    juce::StringArray numbers;
    for (const int index : changing)
    {
        auto previous = std::as_const (project.tracks)[(size_t) index].instrument;
        for (const auto& queued : pendingInstrumentLoads)
            if (queued.trackIndex == index && queued.restoreOnFailure)
                previous = queued.previousInstrument;

        auto& track = project.tracks[(size_t) index];
        auto& instrument = track.instrument;
        instrument.kind = "vst3";
        instrument.pluginId = pluginId;
        instrument.preset = description.name;
        instrument.pluginProgramName = args.soundName;
        instrument.pluginProgramIndex = -1;
        if (instrument.midiChannel < 1 || instrument.midiChannel > 16)
            instrument.midiChannel = (track.role == "drums" || track.role == "percussion") ? 10 : 1;
        instrument.clearPluginState();

        pendingInstrumentLoads.erase (std::remove_if (pendingInstrumentLoads.begin(), pendingInstrumentLoads.end(),
                                                      [index] (const PendingInstrumentLoad& queued) { return queued.trackIndex == index; }),
                                      pendingInstrumentLoads.end());
        pendingInstrumentLoads.push_back ({ index, description.name, args.soundName, previous, track.id, agentFinalStep });
        numbers.add (juce::String (index + 1));
    }

    host.knownPlugins.addType (description);
    host.savePluginList();
    if (! owner.isPluginHostingEnabled())
        owner.storePluginHostingEnabled (true);

    appendMessage ("system", "Assigning " + description.name + " (" + description.pluginFormatName
                                 + (args.soundName.isNotEmpty() ? ", program: " + args.soundName : juce::String())
                                 + ") to track " + numbers.joinIntoString (", ") + ".");
}

//==============================================================================
void AIPanelComponent::runComposeWithTemplatesTool (const juce::var& arguments, const juce::String& userMessage)
{
    const auto prompt = instrumentToolText (arguments, "prompt");
    const auto templateNames = instrumentToolText (arguments, "templateNames");
    if (prompt.isEmpty())
    {
        appendMessage ("error", uiText ("compose_with_templates: no prompt provided.", "compose_with_templates: プロンプトがありません。"));
        return;
    }

    appendMessage ("system", "Starting template-based composition...");
    auto* composeArguments = new juce::DynamicObject();
    composeArguments->setProperty ("prompt", promptWithTemplates (prompt, templateNames));
    runComposeTool (juce::var (composeArguments), userMessage);
}

//==============================================================================
void AIPanelComponent::reportPendingInstrumentLoads (std::vector<PendingInstrumentLoad> loads)
{
    auto& project = owner.getProject();
    const bool quorRun = agentFinalStep;
    const bool japanese = currentUiLanguage() == UiLanguage::Japanese;

    juce::StringArray loaded, notes;
    std::vector<int> toSelect;
    std::vector<const PendingInstrumentLoad*> failed;

    for (const auto& entry : loads)
    {
        if (! juce::isPositiveAndBelow (entry.trackIndex, (int) project.tracks.size()))
            continue;
        const auto label = juce::String (entry.trackIndex + 1);
        const auto error = owner.getAudioEngine().withLoadedPlugin (project, entry.trackIndex, -1,
                                                                    [] (HostedPlugin&) { return juce::Result::ok(); });
        if (error.isNotEmpty())
        {
            failed.push_back (&entry);
            notes.add (japanese ? "トラック " + label + ": " + entry.displayName + " を読み込めませんでした。楽器を選び直すか、プラグインを再スキャンしてください。"
                                : "Track " + label + ": " + entry.displayName + " could not be loaded. Reselect the instrument or rescan plugins.");
            continue;
        }

        const auto& instrument = std::as_const (project.tracks)[(size_t) entry.trackIndex].instrument;
        auto shownName = entry.displayName;
        if (instrument.pluginProgramIndex >= 0 && instrument.pluginProgramName.isNotEmpty())
            shownName << ": " << instrument.pluginProgramName;

        if (quorRun && entry.requestedSound.isEmpty() && instrument.pluginProgramName.trim().isEmpty())
            notes.add (japanese ? "トラック " + label + ": VST は読み込まれましたが、内部の音色を確認できませんでした。音が出ない場合は音色を選んでコレクションに保存してください。"
                                : "Track " + label + ": the VST is loaded, but its internal patch could not be verified. If silent, select a sound and save it to a collection.");

        if (entry.requestedSound.isNotEmpty())
        {
            const bool matches = quorRun ? entry.requestedSound.equalsIgnoreCase (instrument.pluginProgramName)
                                         : soundNameMatches (entry.requestedSound, instrument.pluginProgramName);
            if (! matches)
            {
                failed.push_back (&entry);
                toSelect.push_back (entry.trackIndex);
                auto note = japanese ? "トラック " + label + ": 音色 '" + entry.requestedSound + "' は " + entry.displayName + " にありません。"
                                     : "Track " + label + ": program '" + entry.requestedSound + "' was not found in " + entry.displayName + ".";
                if (instrument.pluginId.isNotEmpty())
                {
                    auto names = findCachedSounds (owner.getPluginHost(), instrument.pluginId).names;
                    names.removeRange (maxListedSounds, names.size());
                    if (! names.isEmpty())
                        note << (japanese ? " 利用可能な音色: " : " Available sounds: ") << names.joinIntoString (", ");
                }
                notes.add (note);
                continue;
            }
        }
        loaded.add (label + " (" + shownName + ")");
    }

    if (! loaded.isEmpty())
        appendMessage ("system", (japanese ? "VST を読み込んだトラック: " : "VST loaded on track ") + loaded.joinIntoString (", "));
    for (const auto& note : notes)
        appendMessage (failed.empty() ? "system" : "error", note);

    if (! toSelect.empty())
    {
        const int first = toSelect.front();
        if (juce::isPositiveAndBelow (first, (int) project.tracks.size()) && project.isTrackInActiveTab (first))
        {
            owner.selectTrack (first);
            const auto label = juce::String (first + 1);
            auto message = japanese ? "トラック " + label + " を選択しました。楽器エディターで音色を選んでください。"
                                    : "Selected track " + label + ". Choose its sound from the instrument editor.";
            if (toSelect.size() > 1)
                message << (japanese ? " 続けて残りの " + juce::String ((int) toSelect.size() - 1) + " トラックも各トラックの楽器エディターで設定してください。"
                                     : " Then set the remaining " + juce::String ((int) toSelect.size() - 1)
                                           + " track(s) from each track's instrument editor.");
            appendMessage ("system", message);
        }
    }

    // A step waiting on the assignment runs only on instruments that really loaded.
    if (auto dependent = std::exchange (soundAssignmentContinuation, nullptr); dependent && failed.empty())
    {
        juce::WeakReference<juce::Component> self (this);
        dependent();
        if (self == nullptr)
            return;
    }

    // Quor tool runs put the instrument from before the run back on a failed track, as long as
    // the track at that position is still the one the load was queued for.
    bool restored = false;
    for (const auto* entry : failed)
    {
        if (! entry->restoreOnFailure || ! juce::isPositiveAndBelow (entry->trackIndex, (int) project.tracks.size()))
            continue;
        if (std::as_const (project.tracks)[(size_t) entry->trackIndex].id != entry->trackId)
            continue;
        project.tracks[(size_t) entry->trackIndex].instrument = entry->previousInstrument;
        restored = true;
    }

    if (restored)
    {
        appendMessage ("error", uiText ("Failed sound assignments were restored to their previous instruments.",
                                        "割り当てに失敗した音色を元の楽器に戻しました。"));
        juce::WeakReference<juce::Component> weak (this);
        owner.rebuildProcessorsAsync ([weak]
        {
            if (auto* panel = panelFromWeakReference (weak))
                panel->continueAfterTool();
        }, false);
        return;
    }
    continueAfterTool();
}
