// The compose tool: one background compose request on a copy of the song, its result routed to a
// candidate, and the agent run held until that candidate is applied.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelRequestJob.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/panel/AIPanelQuorJobs.h"
#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/models/CredentialRoutes.h"
#include "ai/service/models/PanelSettingValues.h"
#include "ai/service/models/SendGateRules.h"
#include "ai/service/prompts/RequestIntent.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "model/InstrumentTemplateStore.h"
#include "model/MusicProject.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"

#include <utility>

namespace
{
std::atomic<int> liveMultiStepWorkers { 0 };

struct ComposeToolJob
{
    juce::WeakReference<juce::Component> panel;
    juce::String prompt;
    juce::String userMessage;
    std::shared_ptr<const MusicProject> source;
    juce::String modelId;
    AutoRouteContext autoRoute;
    int composeFormat = (int) ComposeFormat::midiCsv;
    juce::String apiKey;
    int generation = 0;
    AiRequestCallbacks callbacks;
    std::shared_ptr<InstrumentTemplateStore> instrumentTemplates;
    std::shared_ptr<VstCollectionStore> vstCollections;
    juce::StringArray installedInstruments;
    std::vector<RecentInstrument> recentInstruments;
    juce::String serverUrl;
    juce::String externalBaseUrl;
    juce::String userInstructions;
    juce::String reasoningEffort;
    bool replaceInPlace = false;
    bool useExistingSong = false;
    int mode = 0;
    juce::String chatSessionId;
};

struct ComposeToolOutcome
{
    juce::WeakReference<juce::Component> panel;
    AIComposeResult result;
    juce::String prompt, userMessage, modelId;
    int composeFormat = 0;
    int generation = 0;
    juce::String warning;
    ProjectTab originTab;   // the source's first tab (its name is empty when it has none)
    bool replaceInPlace = false;
    bool useExistingSong = false;
    int mode = 0;
};

bool isComposeToolLocalModel (const juce::String& id)
{
    return isCodexAppServerModelId (id) || isClaudeCliModelId (id) || isCursorCliModelId (id);
}

bool isUsableComposeSessionId (const juce::String& id)
{
    return id.isNotEmpty() && ! id.containsChar ('\r') && ! id.containsChar ('\n');
}

// The common start of both handlers: the request's, with the streamed turn closed.
AIPanelComponent* beginComposeToolHandler (const juce::WeakReference<juce::Component>& weak, int generation)
{
    auto* panel = beginRequestResultHandler (weak, generation);
    if (panel != nullptr)
        panel->finishStreamingTurn();
    return panel;
}

// Runs when the user applies the candidate: the agent run goes on with the step that waited.
void continueAfterComposeApplied (const juce::WeakReference<juce::Component>& weak, int generation,
                                  std::function<void()> parkedStep)
{
    auto* panel = panelFromWeakReference (weak);
    if (panel == nullptr || panel->requestSerial.load() != generation)
        return;
    // The song guard of the next step accepts the tab the candidate went into.
    panel->requestSongTabId = panel->owner.getProject().getActiveTabId();
    panel->agentStepResults.add ("compose confirmed: generated music applied to the active tab.");
    panel->composePending = false;
    panel->deferredToolStep = std::move (parkedStep);

    if (panel->owner.isRebuildPending())
    {
        panel->owner.rebuildProcessorsAsync ([weak]
        {
            if (auto* p = panelFromWeakReference (weak))
                p->continueAfterTool();
        }, true);
        return;
    }
    panel->continueAfterTool();
}

void deliverComposeToolResult (ComposeToolOutcome outcome)
{
    auto* panel = beginComposeToolHandler (outcome.panel, outcome.generation);
    if (panel == nullptr)
        return;
    const auto& result = outcome.result;
    panel->noteCliRunOutcome (outcome.modelId, result.error, outcome.userMessage);

    if (result.error.isNotEmpty())
    {
        if (result.assistantContent.isNotEmpty())
            panel->recordHistoryEntry (outcome.prompt, outcome.modelId, outcome.composeFormat, result, juce::var());
        panel->appendMessage ("error", uiText ("Compose tool error: ", "作曲ツールのエラー: ") + result.error);
        return;
    }

    try
    {
        juce::var details (new juce::DynamicObject());
        const bool staged = panel->routeComposeResult (outcome.mode, outcome.replaceInPlace, outcome.prompt, outcome.userMessage,
                                                       outcome.modelId, result, details, outcome.originTab,
                                                       ! outcome.useExistingSong);
        if (staged && ! panel->candidates.empty())
        {
            auto parked = std::exchange (panel->deferredToolStep, nullptr);
            panel->candidates.back().onApplied = panel->makeComposeAppliedCallback (outcome.generation, std::move (parked));
        }
        panel->recordHistoryEntry (outcome.prompt, outcome.modelId, outcome.composeFormat, result, details);
        if (outcome.warning.isNotEmpty())
            panel->appendMessage ("warning", uiText ("The result may still be incomplete: ", "結果はまだ不完全な可能性があります: ")
                                                 + outcome.warning);
    }
    catch (const std::exception& e)
    {
        if (auto* still = panelFromWeakReference (outcome.panel))
            still->appendMessage ("error", uiText ("Compose tool staging failed: ", "作曲結果の準備に失敗しました: ")
                                               + juce::String::fromUTF8 (e.what()));
    }
    catch (...)
    {
        if (auto* still = panelFromWeakReference (outcome.panel))
            still->appendMessage ("error", uiText ("Compose tool staging failed: ", "作曲結果の準備に失敗しました: ")
                                               + "unexpected internal error");
    }
}

void deliverComposeToolCrash (const juce::WeakReference<juce::Component>& weak, int generation, const juce::String& message)
{
    if (auto* panel = beginComposeToolHandler (weak, generation))
        panel->appendMessage ("error", uiText ("Compose tool crashed: ", "作曲ツールがクラッシュしました: ") + message);
}

void runComposeToolWorker (ComposeToolJob& job)
{
    const auto weak = job.panel;
    const int generation = job.generation;
    try
    {
        ComposeToolOutcome outcome;
        outcome.panel = weak;
        outcome.prompt = job.prompt;
        outcome.userMessage = job.userMessage;
        outcome.modelId = job.autoRoute.chooseModel (job.userMessage.isNotEmpty() ? job.userMessage : job.prompt, job.modelId);
        outcome.composeFormat = job.composeFormat;
        outcome.generation = generation;
        outcome.replaceInPlace = job.replaceInPlace;
        outcome.useExistingSong = job.useExistingSong;
        outcome.mode = job.mode;
        if (! job.source->tabs.empty())
            outcome.originTab = job.source->tabs.front();

        // The job's own service: it lives exactly as long as the job.
        AIComposeService service;
        service.setServerUrl (job.serverUrl);
        if (job.externalBaseUrl.isNotEmpty())
            service.apiBaseUrl = job.externalBaseUrl;
        if (isUsableComposeSessionId (job.chatSessionId))
            service.sessionId = job.chatSessionId;
        service.customInstructions = job.userInstructions.trim();
        service.installedVstInstruments = job.installedInstruments;
        service.recentInstruments = job.recentInstruments;
        service.setInstrumentTemplates (job.instrumentTemplates.get());
        service.setVstCollections (job.vstCollections.get());
        service.reasoningEffort = job.reasoningEffort.trim();
        service.editModeLocked = job.replaceInPlace;

        outcome.result = service.composeMusic (job.apiKey, outcome.modelId, job.prompt, *job.source,
                                               static_cast<ComposeFormat> (job.composeFormat), job.callbacks);
        if (outcome.result.error.isEmpty())
        {
            juce::String warning;
            if (! suggestionsContainPlayableNotes (outcome.result.suggestions, warning))
                outcome.warning = warning;
        }
        juce::MessageManager::callAsync ([outcome = std::move (outcome)]() mutable { deliverComposeToolResult (std::move (outcome)); });
    }
    catch (const std::exception& e)
    {
        const auto message = juce::String::fromUTF8 (e.what());
        juce::MessageManager::callAsync ([weak, generation, message] { deliverComposeToolCrash (weak, generation, message); });
    }
    catch (...)
    {
        juce::MessageManager::callAsync ([weak, generation] { deliverComposeToolCrash (weak, generation, "unexpected internal error"); });
    }
}
} // namespace

//==============================================================================
int AIPanelComponent::getLiveMultiStepWorkerCount() noexcept
{
    return liveMultiStepWorkers.load();
}

void launchMultiStepWorker (std::function<void()> body)
{
    ++liveMultiStepWorkers;
    auto shared = std::make_shared<std::function<void()>> (std::move (body));
    const bool started = juce::Thread::launch ([shared]() mutable
    {
        (*shared)();
        // The copies go before the count does: shutdown waits for the count.
        shared.reset();
        --liveMultiStepWorkers;
    });
    if (! started)
    {
        --liveMultiStepWorkers;
        throw std::runtime_error ("the worker thread could not be started");
    }
}

std::function<void()> AIPanelComponent::makeComposeAppliedCallback (int generation, std::function<void()> parkedStep)
{
    const juce::WeakReference<juce::Component> weak (this);
    return [weak, generation, parked = std::move (parkedStep)] { continueAfterComposeApplied (weak, generation, parked); };
}

void AIPanelComponent::runComposeTool (const juce::var& arguments, const juce::String& userMessage)
{
    // 1. Only the music-making modes compose.
    const int mode = requestMode != 0 ? requestMode : modeBox.getSelectedId();
    if (mode == 2 || mode == 5)
    {
        appendMessage ("system", uiText ("Analyze and Chat modes do not generate or change music. Use Compose, Arrange or Auto to create music.",
                                         "分析モードとチャットモードでは曲を生成・変更しません。音楽を作るには作曲、編曲、自動のいずれかを使ってください。"));
        return;
    }

    // 2. The arguments; "edit_existing" wins over its camel-case spelling.
    juce::String prompt, activity;
    bool editExisting = false;
    if (auto* object = arguments.getDynamicObject())
    {
        prompt = object->getProperty ("prompt").toString().trim();
        activity = object->getProperty ("activity").toString().trim();
        if (object->hasProperty ("edit_existing"))
            editExisting = (bool) object->getProperty ("edit_existing");
        else if (object->hasProperty ("editExisting"))
            editExisting = (bool) object->getProperty ("editExisting");
    }

    // 3. Arrange always edits; otherwise the user's words may ask for an edit of a song with tracks.
    bool edit = editExisting;
    if (mode == 4)
        edit = true;
    else if (! editExisting && ! validActiveTabTrackIndices (owner.getProject()).empty())
        edit = isEditInPlaceRequest (userMessage);

    // 4, 5. The compose service gets the user's own words when there are any.
    if (userMessage.trim().isNotEmpty())
        prompt = userMessage.trim();
    if (prompt.isEmpty())
    {
        appendMessage ("error", uiText ("compose tool: no prompt provided.", "作曲ツール: プロンプトがありません。"));
        return;
    }

    // 6. Settings saved elsewhere take effect now.
    const auto resolvedId = resolveModelId();
    int composeFormat = (int) ComposeFormat::midiCsv;
    AiCredentials credentials;
    AutoRouteContext autoRoute;
    {
        SettingsFile settings;
        auto* file = settings.isValidFile() ? static_cast<juce::PropertiesFile*> (&settings) : nullptr;
        if (file != nullptr)
        {
            composeFormat = composeFormatFromName (readComposeFormatSetting (settings));
            customPrompt = settings.getValue ("ai.customPrompt").trim();
            responseLanguage = settings.getValue ("ai.responseLanguage", "Auto").trim();
        }
        // 7.
        credentials = resolveAiCredentials (&owner.getAuthManager(), file);
        autoRoute = buildAutoRouteContext (modelId, &owner.getAuthManager(), file);
    }
    if (! hasUsableCredentials (credentials) && ! isComposeToolLocalModel (modelId) && ! isQuorModelId (resolvedId))
    {
        appendMessage ("error", "Login or an API key configured in Settings is required.");
        return;
    }

    // 8.
    const int generation = ++requestSerial;
    requestCancelFlag = std::make_shared<std::atomic<bool>> (false);
    stopping = false;

    // 9, 10. Accompaniment and continuation build on the song but never replace it.
    const bool accompaniment = isAddAccompanimentRequest (prompt);
    const bool append = isAppendContinuationRequest (prompt);
    const bool useExistingSong = edit || accompaniment || append;
    const bool replaceInPlace = edit && ! accompaniment && ! append;
    std::shared_ptr<const MusicProject> source = prepareComposeSource (useExistingSong);

    // 11.
    beginStreamingTurn (true);
    handleStreamStatus (activity.isNotEmpty() ? activity : uiText ("Reading the brief and planning", "依頼内容を読み、構成を考えています"));

    // 12.
    generating = true;
    updateSendButton();
    startActivityTimer();
    agentJobPending = true;
    composePending = true;

    auto job = std::make_shared<ComposeToolJob>();
    job->panel = juce::WeakReference<juce::Component> (this);
    job->prompt = prompt;
    job->userMessage = userMessage;
    job->source = std::move (source);
    job->modelId = resolvedId;
    job->autoRoute = std::move (autoRoute);
    job->composeFormat = composeFormat;
    job->apiKey = credentials.key;
    job->generation = generation;
    job->callbacks = makeRequestCallbacks (generation, requestCancelFlag);
    job->instrumentTemplates = std::make_shared<InstrumentTemplateStore> (owner.getInstrumentTemplates());
    job->vstCollections = std::make_shared<VstCollectionStore> (owner.getCollections());
    job->installedInstruments = requestInstrumentNames (owner.getPluginHost());
    job->recentInstruments = owner.getRecentInstruments().entries;
    job->serverUrl = credentials.serverUrl;
    job->externalBaseUrl = credentials.baseUrl;
    job->userInstructions = buildUserInstructions();
    job->reasoningEffort = reasoningEffort;
    job->replaceInPlace = replaceInPlace;
    job->useExistingSong = useExistingSong;
    job->mode = mode;
    job->chatSessionId = activeSessionId;

    try
    {
        launchMultiStepWorker ([job] { runComposeToolWorker (*job); });
    }
    catch (const std::exception& e)
    {
        const juce::WeakReference<juce::Component> weak (this);
        const auto message = juce::String::fromUTF8 (e.what());
        juce::MessageManager::callAsync ([weak, generation, message] { deliverComposeToolCrash (weak, generation, message); });
    }
}
