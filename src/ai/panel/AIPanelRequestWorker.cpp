// A panel request's worker and its results: the callbacks that stream into the panel, the worker
// body on its own thread, and the message-thread handlers that show, record and apply what it
// brought back, or drop it when the panel is gone, a newer request started or Stop was pressed.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelRequestJob.h"
#include "ai/panel/conversation/AIConversationText.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/formats/ReplyFormats.h"
#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/ToolCallPolicy.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"

#include <thread>

namespace
{
std::atomic<int> liveRequestWorkers { 0 };

struct LiveWorkerCount
{
    LiveWorkerCount() { ++liveRequestWorkers; }
    ~LiveWorkerCount() { --liveRequestWorkers; }
    JUCE_DECLARE_NON_COPYABLE (LiveWorkerCount)
};

struct ComposeOutcome
{
    juce::WeakReference<juce::Component> panel;
    AIComposeResult result;
    juce::String prompt, modelId;
    int composeFormat = 1;
    int serial = 0;
    juce::String incompleteReason, originTabId;
};

struct ToolChatOutcome
{
    juce::WeakReference<juce::Component> panel;
    ToolCompletionResult result;
    juce::String prompt, modelId;
    int composeFormat = 1;
    int serial = 0;
};


void deliverComposeResult (const ComposeOutcome& outcome)
{
    auto* panel = beginRequestResultHandler (outcome.panel, outcome.serial);
    if (panel == nullptr)
        return;
    const auto& result = outcome.result;
    panel->finishStreamingTurn();
    panel->noteCliRunOutcome (outcome.modelId, result.error, outcome.prompt);

    if (result.error.isNotEmpty())
    {
        const bool hasReply = result.assistantContent.isNotEmpty();
        if (hasReply)
            panel->recordHistoryEntry (outcome.prompt, outcome.modelId, outcome.composeFormat, result, juce::var());
        panel->appendMessage ("error", uiText ("Error: ", "エラー: ") + result.error);
        if (hasReply)
            panel->appendMessage ("system", uiText ("The reply is retained in AI history. Re-import uses the saved text without another model request.",
                                                    "応答は AI 履歴に保存されています。再取り込みでは、モデルに再度リクエストせずに保存済みのテキストを使います。"));
        return;
    }

    try
    {
        juce::var applySummary (new juce::DynamicObject());
        ProjectTab origin;
        origin.id = outcome.originTabId;
        panel->routeComposeResult (1, false, outcome.prompt, outcome.prompt, outcome.modelId, result, applySummary, origin, true);
        panel->recordHistoryEntry (outcome.prompt, outcome.modelId, outcome.composeFormat, result, applySummary);
        if (outcome.incompleteReason.isNotEmpty())
            panel->appendMessage ("warning", uiText ("The result may still be incomplete: ", "結果はまだ不完全な可能性があります: ")
                                                 + outcome.incompleteReason);
    }
    catch (const std::exception& e)
    {
        panel->appendMessage ("error", uiText ("AI apply failed: ", "AI の適用に失敗しました: ") + juce::String::fromUTF8 (e.what()));
    }
    catch (...)
    {
        panel->appendMessage ("error", uiText ("AI apply failed due to an unexpected internal error.",
                                               "予期しない内部エラーのため、AI の適用に失敗しました。"));
    }
}

void deliverToolChatResult (const ToolChatOutcome& outcome)
{
    auto* panel = beginRequestResultHandler (outcome.panel, outcome.serial);
    if (panel == nullptr)
        return;
    const auto& result = outcome.result;

    // Only the prose is shown: tool-call JSON goes to the dispatcher, never into the transcript.
    auto answer = panel->streamedAnswer.trim().isNotEmpty() ? panel->streamedAnswer : result.answer;
    if (! result.toolCalls.empty())
        answer = stripToolCallJson (answer, false);
    panel->streamedAnswer = answer.trim();
    panel->finishStreamingTurn();
    panel->noteCliRunOutcome (outcome.modelId, result.errorText, outcome.prompt);

    if (result.errorText.isNotEmpty())
    {
        panel->appendMessage ("error", uiText ("Error: ", "エラー: ") + result.errorText);
        return;
    }

    if (! result.toolCalls.empty())
        panel->executeToolCalls (result.toolCalls, outcome.prompt, outcome.modelId);

    // The tools may have ended with the panel gone.
    panel = panelFromWeakReference (outcome.panel);
    if (panel == nullptr)
        return;
    AIComposeResult record;
    record.rawResponse = result.rawResponse;
    record.assistantContent = result.answer;
    record.promptTokens = result.promptTokens;
    record.completionTokens = result.completionTokens;
    record.totalTokens = result.totalTokens;
    record.usage = result.usage;
    panel->recordHistoryEntry (outcome.prompt, outcome.modelId, outcome.composeFormat, record, juce::var());
}

void deliverWorkerFailure (const juce::WeakReference<juce::Component>& weak, int serial, const juce::String& text)
{
    auto* panel = beginRequestResultHandler (weak, serial);
    if (panel == nullptr)
        return;
    panel->finishStreamingTurn();
    panel->appendMessage ("error", text);
}

void deliverWorkerException (const juce::WeakReference<juce::Component>& weak, int serial, const juce::String& message)
{
    deliverWorkerFailure (weak, serial, uiText ("AI generation crashed: ", "AI の生成がクラッシュしました: ") + message);
}

void deliverWorkerCrash (const juce::WeakReference<juce::Component>& weak, int serial)
{
    deliverWorkerFailure (weak, serial, uiText ("AI generation crashed due to an unexpected internal error.",
                                                "予期しない内部エラーのため、AI の生成がクラッシュしました。"));
}

bool isUsableSessionId (const juce::String& id)
{
    return id.isNotEmpty() && ! id.containsChar ('\r') && ! id.containsChar ('\n');
}

juce::var chatToolsForAccess (int access)
{
    juce::Array<juce::var> tools;
    for (const auto& tool : AgentToolCatalog::buildChatToolSchemas (access))
        if (access != 0 || isReadOnlyAgentTool (tool["function"]["name"].toString()))
            tools.add (tool);
    return juce::var (tools);
}
} // namespace

// The common start of every result handler: the panel when the result is still its current one
// and no stop was pending, with the request marked as ended; null otherwise.
AIPanelComponent* beginRequestResultHandler (const juce::WeakReference<juce::Component>& weak, int serial)
{
    auto* panel = panelFromWeakReference (weak);
    if (panel == nullptr || panel->requestSerial.load() != serial)
        return nullptr;
    if (panel->completeStopRequest())
        return nullptr;
    panel->resetGenerationFlags();
    return panel;
}

juce::StringArray requestInstrumentNames (PluginHost& host)
{
    if (host.knownPlugins.getNumTypes() == 0)
        host.loadPluginList();
    juce::StringArray names;
    for (const auto& type : host.knownPlugins.getTypes())
        if (type.isInstrument)
            names.add (type.name);
    return names;
}

//==============================================================================
AiRequestCallbacks AIPanelComponent::makeRequestCallbacks (int serial, const std::shared_ptr<std::atomic<bool>>& cancelFlag)
{
    AiRequestCallbacks callbacks;
    callbacks.agentAccess = requestAgentAccess;
    const juce::WeakReference<juce::Component> weak (this);
    callbacks.onAnswerDelta = [weak, serial] (const juce::String& text)
    {
        postTextToMessageThread (weak, serial, &AIPanelComponent::appendStreamedAnswer, text);
    };
    callbacks.onReasoningDelta = [weak, serial] (const juce::String& text)
    {
        postTextToMessageThread (weak, serial, &AIPanelComponent::appendStreamedReasoning, text);
    };
    callbacks.onStatus = [weak, serial] (const juce::String& text)
    {
        postTextToMessageThread (weak, serial, &AIPanelComponent::handleStreamStatus, text);
    };
    callbacks.isCancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    return callbacks;
}

int AIPanelComponent::getLiveRequestWorkerCount() noexcept
{
    return liveRequestWorkers.load();
}

bool AIPanelComponent::waitForRequestWorkers (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // The compose-tool and Quor workers are counted apart from the request workers.
    while (liveRequestWorkers.load() > 0 || getLiveMultiStepWorkerCount() > 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

//==============================================================================
void runPanelRequestWorker (PanelRequestJob& job)
{
    const auto weak = job.panel;
    const int serial = job.serial;
    try
    {
        if (job.testHook)
            job.testHook();

        const auto modelId = job.autoRoute.chooseModel (job.prompt, job.modelId);

        AIComposeService service;
        service.setInstrumentTemplates (job.instrumentTemplates.get());
        service.setVstCollections (job.vstCollections.get());
        service.installedVstInstruments = job.installedInstrumentNames;
        service.recentInstruments = job.recentInstruments;
        service.conversationHistory = job.history;
        service.attachments = job.attachments;
        service.setServerUrl (job.serverUrl);
        if (job.baseUrl.isNotEmpty())
            service.apiBaseUrl = job.baseUrl;
        if (isUsableSessionId (job.sessionId))
            service.sessionId = job.sessionId;
        service.customInstructions = job.userInstructions.trim();
        service.reasoningEffort = job.reasoningEffort.trim();

        if (job.kind == 1)
        {
            ComposeOutcome outcome { weak, {}, job.prompt, modelId, job.composeFormat, serial, {}, {} };
            outcome.result = service.composeMusic (job.key, modelId, job.prompt, *job.project,
                                                   static_cast<ComposeFormat> (job.composeFormat), job.callbacks);
            if (outcome.result.error.isEmpty())
            {
                juce::String reason;
                if (! suggestionsContainPlayableNotes (outcome.result.suggestions, reason))
                    outcome.incompleteReason = reason;
            }
            if (! job.project->tabs.empty())
                outcome.originTabId = job.project->tabs.front().id;
            juce::MessageManager::callAsync ([outcome = std::move (outcome)] { deliverComposeResult (outcome); });
            return;
        }

        ToolChatOutcome outcome { weak, {}, job.prompt, modelId, job.composeFormat, serial };
        outcome.result = service.sendChatWithTools (job.key, modelId, job.systemPrompt, job.prompt,
                                                    chatToolsForAccess (job.callbacks.agentAccess), job.callbacks);
        juce::MessageManager::callAsync ([outcome = std::move (outcome)] { deliverToolChatResult (outcome); });
    }
    catch (const std::exception& e)
    {
        const auto message = juce::String::fromUTF8 (e.what());
        if (message.isNotEmpty())
            juce::MessageManager::callAsync ([weak, serial, message] { deliverWorkerException (weak, serial, message); });
        else
            juce::MessageManager::callAsync ([weak, serial] { deliverWorkerCrash (weak, serial); });
    }
    catch (...)
    {
        juce::MessageManager::callAsync ([weak, serial] { deliverWorkerCrash (weak, serial); });
    }
}

void startPanelRequestWorker (PanelRequestJob job)
{
    auto shared = std::make_shared<PanelRequestJob> (std::move (job));
    auto counted = std::make_shared<LiveWorkerCount>();
    const bool started = juce::Thread::launch ([shared, counted]() mutable
    {
        runPanelRequestWorker (*shared);
        // The copies go before the count does: shutdown waits for the count.
        shared.reset();
        counted.reset();
    });
    if (! started)
    {
        const auto weak = shared->panel;
        const int serial = shared->serial;
        juce::MessageManager::callAsync ([weak, serial] { deliverWorkerCrash (weak, serial); });
    }
}
