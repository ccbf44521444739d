// A model's tool calls: the batch dispatcher with its access and mode policy, the waiting calls'
// continuation and the agent loop after a batch. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelRequestJob.h"

#include "ai/tools/DawToolTable.h"
#include "ai/tools/ToolCallPolicy.h"
#include "ai/tools/ToolTranscript.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "plugins/PluginHost.h"

void AIPanelComponent::executeToolCalls (const std::vector<AiToolCall>& calls, const juce::String& prompt,
                                         const juce::String& modelId)
{
    if (! checkActiveSongUnchanged())
        return;

    const bool inspectMode = requestMode == 2 || requestMode == 5;
    if (! resumingToolBatch)
        agentStepResults.clear();
    resumingToolBatch = false;
    composePending = false;
    agentStepActive = true;
    agentJobPending = false;
    stopAfterTool = false;
    pendingInstrumentLoads.clear();
    assignmentUndoOpened = false;

    juce::WeakReference<juce::Component> self (this);
    for (size_t i = 0; i < calls.size(); ++i)
    {
        const auto& call = calls[i];
        const auto& name = call.name;

        if (composePending || agentJobPending || owner.isRebuildPending()
            || (! pendingInstrumentLoads.empty() && name != "change_vst"))
        {
            deferToolCalls ({ calls.begin() + (std::ptrdiff_t) i, calls.end() }, prompt, modelId, composePending);
            return;
        }

        if (requestAgentAccess == 0 && ! isReadOnlyAgentTool (name))
        {
            agentStepResults.add ("access_denied: tool=" + name + "; actual=read_only");
            appendMessage ("error", uiText ("Inspection access: this action is disabled. Change access before sending a new request.",
                                            "閲覧のみのアクセスでは、この操作は使えません。新しいリクエストを送る前にアクセス範囲を変更してください。"));
            continue;
        }
        if (isWorkspaceToolName (name) && name != "get_plugin_status" && (requestAgentAccess != 2 || inspectMode))
        {
            appendMessage ("error", uiText ("This action requires Full access and an editing mode.",
                                            "この操作にはフルアクセスと編集モードが必要です。"));
            continue;
        }
        if (inspectMode && ! isAllowedInInspectModes (name, call.arguments))
        {
            appendMessage ("system", "'" + name
                                         + uiText ("' is disabled in Analyze/Chat mode. Switch to Auto, Context, or Arrange to change the project.",
                                                   "' は分析/チャットモードでは使えません。プロジェクトを変更するには自動、コンテキスト、編曲のいずれかに切り替えてください。"));
            continue;
        }

        appendMessage ("tool", toolTranscriptLine (name, call.arguments, owner.getProject()));
        dispatchToolCall (call, prompt);
        if (self == nullptr)
            return;

        if (stopAfterTool)
        {
            deferredToolStep = nullptr;
            agentStepActive = false;
            resetGenerationFlags();
            return;
        }
    }

    if (! pendingInstrumentLoads.empty() && flushPendingInstrumentLoads())
        return;
    agentStepActive = false;
    continueAgentLoop();
}

void AIPanelComponent::dispatchToolCall (const AiToolCall& call, const juce::String& prompt)
{
    const auto& name = call.name;
    if (scriptedToolHandler && scriptedToolHandler (call, prompt))
        return;

    if (WorkspaceTools::isWorkspaceTool (name))
        runWorkspaceTool (name, call.arguments);
    else if (name == "compose")
        runComposeTool (call.arguments, prompt);
    else if (name == "set_volume")
        runSetVolumeTool (call.arguments);
    else if (name == "rename_track")
        runRenameTrackTool (call.arguments);
    else if (name == "get_vst_parameters" || name == "set_vst_parameters")
        runVstParameterTool (call.arguments, name == "set_vst_parameters");
    else if (name == "delete_track")
        runDeleteTrackTool (call.arguments);
    else if (name == "set_tempo")
        runSetTempoTool (call.arguments);
    else if (name == "set_time_signature")
        runSetTimeSignatureTool (call.arguments);
    else if (name == "set_key")
        runSetKeyTool (call.arguments);
    else if (name == "quantize_notes")
        runQuantizeNotesTool (call.arguments);
    else if (name == "move_notes")
        runMoveNotesTool (call.arguments);
    else if (name == "set_track_eq")
        runSetTrackEqTool (call.arguments);
    else if (name == "set_track_compressor")
        runSetTrackCompressorTool (call.arguments);
    else if (name == "set_instrument")
        runSetInstrumentTool (call.arguments);
    else if (name == "change_vst")
        runChangeVstTool (call.arguments);
    else if (name == "compose_with_templates")
        runComposeWithTemplatesTool (call.arguments, prompt);
    else if (name == "get_vst_sounds")
        runGetVstSoundsTool (call.arguments);
    else if (name == "open_vst_editor")
        runOpenVstEditorTool (call.arguments);
    else if (name == "manage_vst_fx")
        runManageVstFxTool (call.arguments);
    else if (name == "rescan_plugins")
        runRescanPluginsTool();
    else if (name == "edit_controller")
        runEditControllerTool (call.arguments);
    else if (name == "export_midi" || name == "export_audio")
        runExportTool (call.arguments, name == "export_audio");
    else if (name == "create_score")
        runCreateScoreTool (call.arguments);
    else if (name == "show_score" || name == "export_score" || name == "open_score")
        runScoreWindowTool (name, call.arguments);
    else if (name == "transport")
        runTransportTool (call.arguments);
    else if (name == "undo_redo")
        runUndoRedoTool (call.arguments);
    else if (name == "save_project")
        runSaveProjectTool();
    else if (name == "recommend_vst")
        agentStepResults.add ("recommend_vst: no live catalogue lookup is available. Use the installed instrument context and "
                              "explain your recommendation in the next reply; do not claim availability, current pricing, or a "
                              "completed web search.");
    else if (name == "close_vst_editors")
    {
        owner.getPluginHost().closeAllEditors();
        agentStepResults.add ("close_vst_editors: all plugin windows closed.");
    }
    else if (DawOperations::isDawOperationTool (name))
        executeDawOperationTool (name, call.arguments);
    else
        appendMessage ("system", uiText ("Unknown tool: ", "不明なツール: ") + name);
}

void AIPanelComponent::deferToolCalls (std::vector<AiToolCall> waiting, const juce::String& prompt,
                                       const juce::String& modelId, bool compositionWait)
{
    juce::WeakReference<juce::Component> weak (this);
    deferredToolStep = [weak, waiting = std::move (waiting), prompt, modelId, serial = requestSerial.load()]
    {
        resumeDeferredToolCalls (weak, waiting, prompt, modelId, serial);
    };

    if (compositionWait)
    {
        // The composition's apply step continues the panel.
        agentStepActive = false;
        appendMessage ("system", uiText ("Composition is pending. Remaining dependent tools must wait for the generated music to be applied.",
                                         "作曲の反映待ちです。残りの関連ツールは生成された音楽が反映されるまで待機します。"));
        return;
    }

    if (! pendingInstrumentLoads.empty())
    {
        flushPendingInstrumentLoads();
        return;
    }
    if (! agentJobPending && owner.isRebuildPending())
    {
        owner.rebuildProcessorsAsync ([weak]
        {
            if (auto* panel = panelFromWeakReference (weak))
                panel->continueAfterTool();
        }, true);
    }
    // Otherwise the running step's completion continues the panel.
}

void AIPanelComponent::resumeDeferredToolCalls (const juce::WeakReference<juce::Component>& weak, std::vector<AiToolCall> calls,
                                                const juce::String& prompt, const juce::String& modelId, int serial)
{
    auto* panel = panelFromWeakReference (weak);
    if (panel == nullptr || panel->requestSerial.load() != serial || panel->completeStopRequest())
        return;
    panel->resumingToolBatch = true;
    panel->executeToolCalls (calls, prompt, modelId);
}

void AIPanelComponent::continueAfterTool()
{
    agentStepActive = false;
    if (completeStopRequest())
    {
        deferredToolStep = nullptr;
        return;
    }
    // Taken out first: the batch it resumes may store a new continuation.
    if (auto step = std::exchange (deferredToolStep, nullptr))
    {
        step();
        return;
    }
    agentJobPending = false;
    continueAgentLoop();
}

bool AIPanelComponent::flushPendingInstrumentLoads()
{
    if (pendingInstrumentLoads.empty())
        return false;
    auto loads = std::exchange (pendingInstrumentLoads, {});
    // Instantiating the plug-ins may take the process down: the song is saved for recovery first.
    owner.writeCrashRecoveryFileNow();
    juce::WeakReference<juce::Component> weak (this);
    owner.rebuildProcessorsAsync ([weak, loads = std::move (loads)]() mutable
    {
        if (auto* panel = panelFromWeakReference (weak))
            panel->reportPendingInstrumentLoads (std::move (loads));
    }, false);
    return true;
}

//==============================================================================
bool AIPanelComponent::checkActiveSongUnchanged()
{
    if (requestSongTabId.isEmpty() || requestSongTabId == owner.getProject().getActiveTabId())
        return true;
    appendMessage ("warning", uiText ("The active song changed while the AI was responding, so its actions were not applied. "
                                      "Return to the original tab to send another request.",
                                      "AI の応答中に対象の曲が切り替わったため、操作は反映されませんでした。元のタブに戻ってから、もう一度リクエストを送ってください。"));
    return false;
}

bool AIPanelComponent::completeStopRequest()
{
    if (! stopping.load())
        return false;
    resetGenerationFlags();
    finishStreamingTurn();
    appendMessage ("system", uiText ("Generation stopped.", "生成を停止しました。"));
    return true;
}

void AIPanelComponent::resetGenerationFlags()
{
    // The request ended: nothing waits on its sound assignments any more.
    soundAssignmentContinuation = nullptr;
    stopping = false;
    generating = false;
    lastOutputMs = 0;
    updateSendButton();
    updateModeButton();
}

void AIPanelComponent::continueAgentLoop()
{
    if (agentFinalStep)
    {
        agentFinalStep = false;
        agentStepActive = false;
        const auto joined = agentStepResults.joinIntoString ("\n");
        if (agentStepResults.size() > 0)
        {
            sessionStore.appendTurn (activeSessionId, "assistant", joined);
            refreshChatHeader();
            refreshSessionList();
        }
        resetGenerationFlags();

        const bool failed = joined.containsIgnoreCase ("[error]") || joined.containsIgnoreCase ("access_denied");
        auto followUp = std::exchange (afterAgentRunCallback, nullptr);
        if (failed && followUp)
            appendMessage ("system", uiText ("Later operations were stopped because the previous operation failed.",
                                             "前の操作が失敗したため、後続の操作を中止しました。"));
        else if (! failed && followUp)
            followUp();
        return;
    }

    if (agentJobPending || agentStepResults.isEmpty())
        return;

    ++agentStepCount;
    agentStepSummaries.add ("STEP " + juce::String (agentStepCount) + ":\n- " + agentStepResults.joinIntoString ("\n- "));
    const auto continuation = "TOOL RESULTS SO FAR (steps 1-" + juce::String (agentStepCount)
                              + ", oldest first; everything already learned is here, do not ask for it again unless the project changed since):\n"
                              + agentStepSummaries.joinIntoString ("\n\n") + "\n\nOriginal request: " + agentOriginalRequest
                              + "\n\nIf more steps are needed to finish the original request, call the next tools now. If the request "
                                "is complete (or a result above shows it cannot proceed), reply with a short final summary in the "
                                "user's language and call no tools.";
    generating = true;
    beginStreamingTurn (false);
    handleStreamStatus (uiText ("Checking the next step", "次のステップを確認中"));
    updateSendButton();
    startActivityTimer();

    juce::WeakReference<juce::Component> weak (this);
    const int serial = requestSerial.load();
    juce::MessageManager::callAsync ([weak, continuation, serial] { resumeAgentStep (weak, continuation, serial); });
}

void AIPanelComponent::resumeAgentStep (const juce::WeakReference<juce::Component>& weak, const juce::String& prompt, int serial)
{
    auto* panel = beginRequestResultHandler (weak, serial);
    if (panel == nullptr)
        return;
    panel->finishStreamingTurn();
    panel->submitPrompt (prompt, false);
}
