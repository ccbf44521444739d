// The send road: from a prompt to a started request (busy check, session, gate, the request's
// settings, mode rerouting, attachments, the user's turn and the job that runs it), and Stop.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/panel/AIPanelRequestJob.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/context/AgentSystemPrompt.h"
#include "ai/service/context/AgentPromptContext.h"
#include "ai/service/models/CredentialRoutes.h"
#include "ai/service/models/PanelSettingValues.h"
#include "ai/service/models/SendGateRules.h"
#include "ai/service/prompts/RequestIntent.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"

namespace
{
bool isMediaAttachment (const AiAttachment& attachment)
{
    return attachment.mimeType.isNotEmpty();
}

} // namespace

void AIPanelComponent::sendPromptFromEditor()
{
    submitPrompt (promptEditor.getText().trim(), true);
}

void AIPanelComponent::submitPrompt (const juce::String& prompt, bool newRequest)
{
    // 1. Parallel hand-off: a send from the session list while a request runs opens a further
    //    panel with a new session that sends the prompt itself.
    if (newRequest && generating.load() && ! conversationShown)
    {
        const auto trimmed = prompt.trim();
        if (trimmed.isEmpty())
            return;
        AIPanelComponent* further = nullptr;
        further = parallelPanelFactory ? parallelPanelFactory ({}, trimmed) : owner.createAiPanel ({}, trimmed);
        if (further != nullptr)
        {
            // The attachments stay with this panel's request, not with the handed-off prompt.
            promptEditor.clear();
            pendingAttachments.clear();
            refreshChatHeader();
            updatePromptEditorHeight();
        }
        return;
    }

    // 2. Busy refusal, once per run.
    if (generating.load())
    {
        if (activePage != 0)
            switchToPage (0);
        if (! busyNoticeShown)
        {
            appendMessage ("system", uiText ("AI generation is already running. Wait for it to finish, or press Stop.",
                                             "AI の生成はすでに実行中です。終わるまで待つか、停止を押してください。"));
            busyNoticeShown = true;
        }
        return;
    }

    // 3.
    busyNoticeShown = false;
    if (prompt.isEmpty())
        return;

    // 4. A new prompt starts a run; a continuation only goes on in the song it began in.
    if (newRequest)
    {
        startNewChatSession();
        resized();
        afterAgentRunCallback = nullptr;
        deferredToolStep = nullptr;
        agentStepCount = 0;
        agentStepSummaries.clear();
        agentOriginalRequest = prompt;
        requestAgentAccess = configuredAgentAccess;
    }
    else if (! checkActiveSongUnchanged())
    {
        return;
    }

    // 5. The gate.
    AiCredentials credentials;
    if (! checkReadyToSend (prompt, credentials))
        return;

    // 6. The request's settings, frozen at submit.
    int composeFormat = (int) ComposeFormat::midiCsv;
    {
        SettingsFile settings;
        if (settings.isValidFile())
        {
            applySafetyMode = normalizeApplySafetyMode (settings.getValue ("ai.applySafetyMode", "confirm_destructive"));
            confirmDestructive = ! isDirectApplySafetyMode (applySafetyMode);
            customPrompt = settings.getValue ("ai.customPrompt").trim();
            responseLanguage = settings.getValue ("ai.responseLanguage", "Auto").trim();
            composeFormat = composeFormatFromName (readComposeFormatSetting (settings));
            configuredAgentAccess = parseAgentAccess (settings.getValue ("ai.agentAccess", "project"));
            if (newRequest)
                requestAgentAccess = configuredAgentAccess;
        }
    }

    // 7. The panel's own settings; the run's mode, song tab and access.
    saveSettings();
    const int boxMode = modeBox.getSelectedId();
    if (newRequest)
    {
        if (boxMode == 2 || boxMode == 5)
            requestAgentAccess = 0;
        requestSongTabId = owner.getProject().getActiveTabId();
        requestMode = boxMode;
    }
    else if (requestMode == 0)
    {
        requestMode = boxMode;
    }

    // 8. Sheet music asked for in Compose goes through Auto's score tool.
    if (newRequest && requestMode == 1 && isSheetMusicRequest (prompt))
    {
        requestMode = 3;
        appendMessage ("system", uiText ("Sheet-music request: using the score tool (Auto routing).",
                                         "楽譜のリクエスト: 楽譜ツールを使います（自動ルーティング）。"));
    }

    // 9. Kind and conversation.
    const bool composing = requestMode == 1;
    const int kind = composing ? 1 : 3;
    lastSubmittedPrompt = prompt;
    std::vector<ConversationTurn> history;
    if (! composing)
        for (const auto& turn : conversationTurnsForRequest (prompt))
            history.push_back ({ turn.role, turn.text });

    // 10, 11. Attachments; Compose uses only the text ones.
    if (newRequest)
        requestAttachments = collectAttachments();
    auto attachments = requestAttachments;
    const bool hadMedia = std::any_of (attachments.begin(), attachments.end(), isMediaAttachment);
    if (requestMode == 1 && hadMedia)
    {
        attachments.erase (std::remove_if (attachments.begin(), attachments.end(), isMediaAttachment), attachments.end());
        appendMessage ("system", uiText ("Image/audio attachments are not used in Compose mode (text/MIDI references are).",
                                         "作曲モードでは画像・音声の添付は使われません（テキスト・MIDI の参照は使われます）。"));
    }

    // 12. The user's turn.
    if (newRequest)
    {
        auto turn = prompt;
        if (! requestAttachments.empty())
        {
            juce::StringArray names;
            for (const auto& attachment : requestAttachments)
                names.add (attachment.fileName);
            turn << "\n[Attached: " << names.joinIntoString (", ") << "]";
        }
        appendMessage ("user", turn);
        promptEditor.clear();
        updatePromptEditorHeight();
    }

    // 13. Quor models run as Quor commands.
    const auto resolvedId = resolveModelId();
    if (isQuorModelId (resolvedId))
    {
        startQuorCommand();
        return;
    }

    // 14. A brand-new song asked for in Auto or Arrange goes straight to the compose tool.
    if (newRequest && (requestMode == 3 || requestMode == 4) && ! isSheetMusicRequest (prompt) && ! hadMedia
        && isNewSongRequest (prompt))
    {
        auto* arguments = new juce::DynamicObject();
        arguments->setProperty ("prompt", prompt);
        arguments->setProperty ("edit_existing", false);
        runComposeTool (juce::var (arguments), prompt);
        return;
    }

    // 15. The request's song: a new song for Compose, else a copy of the project.
    std::shared_ptr<MusicProject> snapshot;
    if (composing)
        snapshot = prepareComposeSource (false);
    else
        snapshot = std::make_shared<MusicProject> (owner.getProject());
    updateSendButton();
    beginStreamingTurn (composing);

    // 16.
    handleStreamStatus (firstRequestStatusText (resolvedId, credentials));

    // 17. The format and the system prompt.
    const int requestFormat = composing ? composeFormat : (int) ComposeFormat::markdownKv;
    const AgentPromptContext promptContext { owner.getProject(), owner.getPluginHost(), owner.getInstrumentTemplates(),
                                             owner.getCollections(), owner.getSelectedTrack(), owner.getSelectedClip(),
                                             lastSubmittedPrompt, requestMode != 0 ? requestMode : boxMode, requestMode,
                                             requestAgentAccess, applySafetyMode };
    auto systemPrompt = ::buildAgentSystemPrompt (promptContext);

    // 18. Start bookkeeping.
    const int serial = ++requestSerial;
    requestCancelFlag = std::make_shared<std::atomic<bool>> (false);
    stopping = false;
    generating = true;
    updateSendButton();
    startActivityTimer();

    // 19. The worker's copies.
    PanelRequestJob job;
    job.panel = juce::WeakReference<juce::Component> (this);
    job.prompt = prompt;
    job.project = std::move (snapshot);
    job.modelId = resolvedId;
    job.composeFormat = requestFormat;
    job.userInstructions = buildUserInstructions();
    if (job.userInstructions.isNotEmpty())
        systemPrompt << "\n\n# User Instructions\n" << job.userInstructions << "\n";
    job.systemPrompt = systemPrompt;
    job.kind = kind;
    job.key = credentials.key;
    job.serial = serial;
    job.cancelFlag = requestCancelFlag;
    job.callbacks = makeRequestCallbacks (serial, requestCancelFlag);
    job.instrumentTemplates = std::make_shared<InstrumentTemplateStore> (owner.getInstrumentTemplates());
    job.vstCollections = std::make_shared<VstCollectionStore> (owner.getCollections());
    job.recentInstruments = owner.getRecentInstruments().entries;
    if (! composing)
        job.installedInstrumentNames = requestInstrumentNames (owner.getPluginHost());
    job.serverUrl = credentials.serverUrl;
    job.baseUrl = credentials.baseUrl;
    job.reasoningEffort = reasoningEffort;
    job.history = std::move (history);
    job.attachments = std::move (attachments);
    job.sessionId = activeSessionId;
    job.testHook = requestWorkerHook;
    {
        SettingsFile settings;
        job.autoRoute = buildAutoRouteContext (modelId, &owner.getAuthManager(),
                                               settings.isValidFile() ? static_cast<juce::PropertiesFile*> (&settings) : nullptr);
    }

    // 20.
    startPanelRequestWorker (std::move (job));
}

//==============================================================================
void AIPanelComponent::requestStop()
{
    if (! generating.load() || stopping.load())
        return;
    stopping = true;
    if (requestCancelFlag != nullptr)
        requestCancelFlag->store (true);
    handleStreamStatus ("Stopping generation");
    updateSendButton();
    updateModeButton();
}
