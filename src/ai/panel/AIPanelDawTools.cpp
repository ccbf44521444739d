// The panel's handler of DAW-operation tool calls: the live fields of the song-state report, the
// four tools that act on the editor and on user workflows, and every other operation as one
// backed-up undo step on a working copy. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/DawAddressing.h"
#include "ai/tools/DawOperations.h"
#include "ai/tools/DawToolTable.h"
#include "ai/tools/ToolArgumentValidator.h"
#include "ai/tools/ToolCallPolicy.h"
#include "audio/MidiTakeRecorder.h"
#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editor/midi/StepInput.h"
#include "model/MusicProject.h"

namespace
{
bool hasArgument (const juce::var& args, const char* name)
{
    auto* object = args.getDynamicObject();
    return object != nullptr && object->hasProperty (name);
}

juce::String singleLineJson (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

const char* yesNo (bool value)
{
    return value ? "yes" : "no";
}

const char* accessName (int level)
{
    return level == 2 ? "full" : (level == 0 ? "read_only" : "project");
}

// -1 when the text names no MIDI clip: the exact id first, then a 1-based index for digits only.
int findMidiClip (const Track& track, const juce::String& clipId)
{
    for (size_t i = 0; i < track.clips.size(); ++i)
        if (track.clips[i].id == clipId)
            return (int) i;
    if (clipId.isNotEmpty() && clipId.containsOnly ("0123456789"))
    {
        const auto position = clipId.getLargeIntValue();
        if (position >= 1 && position <= (juce::int64) track.clips.size())
            return (int) position - 1;
    }
    return -1;
}

int editToolNumber (const juce::String& name)
{
    static const char* const tools[] = { "select", "split", "draw", "erase", "mute", "glue", "range" };
    for (int i = 0; i < (int) std::size (tools); ++i)
        if (name == tools[i])
            return i;
    return -1;
}

bool isAbsoluteLocalPath (const juce::String& path)
{
    return path.startsWithChar ('/');
}
} // namespace

void AIPanelComponent::executeDawOperationTool (const juce::String& toolName, const juce::var& args)
{
    const auto fail = [this, &toolName] (const juce::String& text) { appendMessage ("error", toolName + ": " + text); };

    const auto schema = DawOperations::findToolParameters (toolName);
    if (schema.isVoid())
    {
        fail ("Unknown DAW operation");
        return;
    }
    if (const auto valid = validateToolArguments (args, schema, "args"); valid.failed())
    {
        fail (valid.getErrorMessage());
        return;
    }

    if (toolName == "get_daw_state")
    {
        runGetDawStateTool (args);
        return;
    }

    if (owner.isRebuildPending() || ! pendingInstrumentLoads.empty())
    {
        fail ("processor loading is pending; retry after it finishes.");
        return;
    }

    if (toolName == "configure_editor")
        runConfigureEditorTool (args);
    else if (toolName == "import_media")
        runImportMediaTool (args);
    else if (toolName == "configure_recording")
        runConfigureRecordingTool (args);
    else if (toolName == "project_file")
        runProjectFileTool (args);
    else
        applyDawOperation (toolName, args);
}

void AIPanelComponent::runGetDawStateTool (const juce::var& args)
{
    juce::var state;
    if (args["scope"].toString() == "capabilities")
    {
        juce::Array<juce::var> tools;
        for (const auto& tool : AgentToolCatalog::buildChatToolSchemas (requestAgentAccess))
            if (requestAgentAccess != 0 || isReadOnlyAgentTool (tool["function"]["name"].toString()))
                tools.add (tool);
        state = tools;
    }
    else
    {
        if (const auto built = DawOperations::getDawState (owner.getProject(), args, state); built.failed())
        {
            appendMessage ("error", "get_daw_state: " + built.getErrorMessage());
            return;
        }
        if (auto* report = state.getDynamicObject())
        {
            auto& transport = owner.getTransport();
            report->setProperty ("selectedTrackIndex", owner.getSelectedTrack());
            report->setProperty ("selectedClipIndex", owner.getSelectedClip());
            report->setProperty ("currentTick", transport.positionTicks.load());
            report->setProperty ("playing", transport.playState.load() == 1);
            report->setProperty ("recording", transport.recording.load());
            report->setProperty ("processorLoading", owner.isRebuildPending());
            report->setProperty ("pluginHostingEnabled", owner.isPluginHostingEnabled());
            report->setProperty ("agentAccess", accessName (requestAgentAccess));
        }
    }
    agentStepResults.add ("get_daw_state confirmed " + singleLineJson (state));
    appendMessage ("system", uiText ("Current DAW state retrieved.", "現在のDAWの状態を取得しました。"));
}

void AIPanelComponent::runConfigureEditorTool (const juce::var& args)
{
    const auto fail = [this] (const char* text) { appendMessage ("error", juce::String ("configure_editor: ") + text); };
    auto& project = owner.getProject();

    // Every check comes before the first change.
    const bool trackGiven = hasArgument (args, "trackId");
    int trackIndex = owner.getSelectedTrack();
    if (trackGiven)
    {
        trackIndex = findActiveTabTrack (project, args["trackId"].toString());
        if (trackIndex < 0)
        {
            fail ("track not found in active tab.");
            return;
        }
    }
    const bool trackUsable = trackIndex >= 0 && trackIndex < (int) project.tracks.size() && project.isTrackInActiveTab (trackIndex);

    int clipIndex = -1;
    if (hasArgument (args, "clipId"))
    {
        if (! trackUsable)
        {
            fail ("select an active-tab track first.");
            return;
        }
        clipIndex = findMidiClip (std::as_const (project.tracks)[(size_t) trackIndex], args["clipId"].toString());
        if (clipIndex < 0)
        {
            fail ("MIDI clip not found.");
            return;
        }
    }

    const bool clearRange = hasArgument (args, "clearRange") && (bool) args["clearRange"];
    const bool rangeGiven = hasArgument (args, "rangeStartTick") || hasArgument (args, "rangeEndTick");
    const int rangeStart = (int) args["rangeStartTick"];
    const int rangeEnd = (int) args["rangeEndTick"];
    if (rangeGiven && (! hasArgument (args, "rangeStartTick") || ! hasArgument (args, "rangeEndTick") || rangeStart >= rangeEnd || clearRange))
    {
        fail ("provide a valid start/end range or clearRange, not both.");
        return;
    }

    const auto panel = args["panel"].toString();
    if (panel == "video" && (! trackUsable || std::as_const (project.tracks)[(size_t) trackIndex].videoClips.empty()))
    {
        fail ("select a track with video first.");
        return;
    }

    if (trackGiven)
    {
        owner.selectTrack (trackIndex);
        owner.selectClip (-1);
    }
    if (clipIndex >= 0)
        owner.selectClip (clipIndex);
    if (rangeGiven)
        owner.setRangeSelection (rangeStart, rangeEnd);
    if (clearRange)
        owner.setRangeSelection (-1, -1);
    if (hasArgument (args, "snapGridTicks"))
    {
        project.beginUndoableEdit ("chat-snap-grid");
        project.snapGridTicks = (int) args["snapGridTicks"];
        owner.projectChanged (false);
    }
    if (hasArgument (args, "stepInput"))
        owner.setStepInputEnabled ((bool) args["stepInput"]);
    if (hasArgument (args, "stepTicks"))
        owner.getStepInput().stepLength = std::max (1, (int) args["stepTicks"]);
    if (const int tool = editToolNumber (args["editTool"].toString()); tool >= 0)
        owner.setEditTool (tool);

    if (panel == "timeline" || panel == "mixer" || panel == "effects" || panel == "midi")
        owner.showWorkspace (panel == "timeline" ? 0 : panel == "mixer" ? 1 : panel == "effects" ? 2 : 3);
    else if (panel == "instruments")
        showInstrumentsPage();
    else if (panel == "score")
        owner.showScoreWindow();
    else if (panel == "video")
        owner.showVideoPreview (std::as_const (project.tracks)[(size_t) trackIndex].videoClips[0].filePath);

    agentStepResults.add ("configure_editor confirmed; selectedTrackIndex=" + juce::String (owner.getSelectedTrack())
                          + "; selectedClipIndex=" + juce::String (owner.getSelectedClip())
                          + "; snap=" + juce::String (owner.getProject().snapGridTicks)
                          + "; range=" + juce::String (owner.rangeSelectionStartTick) + ":" + juce::String (owner.rangeSelectionEndTick));
}

void AIPanelComponent::runImportMediaTool (const juce::var& args)
{
    if (requestAgentAccess != 2)
    {
        appendMessage ("error", "import_media: Full access is required for a model-selected local file.");
        return;
    }
    const auto path = args["path"].toString();
    if (! isAbsoluteLocalPath (path))
    {
        appendMessage ("error", "import_media: use an absolute file path.");
        return;
    }
    int trackIndex = -1;
    if (hasArgument (args, "trackId"))
    {
        trackIndex = findActiveTabTrack (owner.getProject(), args["trackId"].toString());
        if (trackIndex < 0)
        {
            appendMessage ("error", "import_media: target track not found.");
            return;
        }
    }

    const auto imported = owner.importMediaFile (juce::File (path), args["kind"].toString(), trackIndex,
                                                 hasArgument (args, "startTick") ? (int) args["startTick"] : 0,
                                                 hasArgument (args, "durationMs") ? (double) args["durationMs"] : 0.0,
                                                 hasArgument (args, "newTab") ? (bool) args["newTab"] : true);
    if (imported.failed() && imported.getErrorMessage().isNotEmpty())
    {
        appendMessage ("error", "import_media: " + imported.getErrorMessage());
        return;
    }

    // A MIDI import may have opened a new tab: the rest of the request works there.
    requestSongTabId = owner.getProject().getActiveTabId();
    juce::var summary;
    DawOperations::getDawState (owner.getProject(), juce::var (new juce::DynamicObject()), summary);
    agentStepResults.add ("import_media confirmed " + singleLineJson (summary));
}

void AIPanelComponent::runConfigureRecordingTool (const juce::var& args)
{
    auto* object = args.getDynamicObject();
    if (object == nullptr || object->getProperties().isEmpty())
    {
        appendMessage ("error", "configure_recording: provide recording fields.");
        return;
    }
    if (hasArgument (args, "overdub"))
        owner.setRecordOverdub ((bool) args["overdub"]);
    if (hasArgument (args, "audioInput"))
        owner.setAudioInputRecording ((bool) args["audioInput"]);
    if (hasArgument (args, "enabled"))
        owner.setRecording ((bool) args["enabled"]);

    agentStepResults.add (juce::String ("configure_recording confirmed; recording=") + yesNo (owner.getTransport().recording.load())
                          + "; overdub=" + yesNo (owner.getMidiTakeRecorder().overdub)
                          + "; audioInput=" + yesNo (owner.isAudioInputRecording()));
}

void AIPanelComponent::runProjectFileTool (const juce::var& args)
{
    const auto action = args["action"].toString();
    // Posted: the commands open choosers and dialogs that must not run inside the tool batch.
    juce::Component::SafePointer<MainComponent> main (&owner);
    juce::MessageManager::callAsync ([main, action]
    {
        if (main == nullptr)
            return;
        if (action == "new")
            main->newProject();
        else if (action == "open")
            main->openProjectDialog();
        else if (action == "save_as")
            main->saveProjectAs();
        else if (action == "import_midi")
            main->importMidiFile();
        else if (action == "import_audio")
            main->importAudioFile();
        else if (action == "import_video")
            main->importVideoFile();
        else if (action == "export_video")
            main->showVideoExportNotice();
        else if (action == "backups")
            main->showBackupBrowser();
        else if (action == "settings")
            main->showSettingsDialog (0, nullptr);
    });

    agentStepResults.add ("project_file pending_user_input: " + action
                          + " workflow requested. Do not claim completion or continue dependent edits.");
    stopAfterTool = true;
}

void AIPanelComponent::applyDawOperation (const juce::String& toolName, const juce::var& args)
{
    auto& live = owner.getProject();
    MusicProject working;
    juce::var result;
    if (const auto done = DawOperations::execute (live, toolName, args, working, result); done.failed())
    {
        appendMessage ("error", toolName + ": " + done.getErrorMessage());
        return;
    }

    writeStepBackup ("ai-tool-" + toolName);
    live.beginPluginReplacingEdit ("chat-" + toolName);

    const bool tabChanged = working.activeTabIndex != live.activeTabIndex
                            || (! live.tabs.empty() && ! working.tabs.empty() && working.getActiveTabId() != live.getActiveTabId());
    if (tabChanged)
        owner.stopPlayback();
    swapMusicProjects (live, working);
    if (tabChanged && ! live.tabs.empty())
        requestSongTabId = live.getActiveTabId();

    owner.projectChanged (false);
    agentStepResults.add (toolName + " confirmed " + singleLineJson (result));
    appendMessage ("system", uiText ("Applied: ", "適用しました: ") + toolName);
}
