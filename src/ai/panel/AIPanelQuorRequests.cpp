// Quor requests from the panel: the command request's state, its start with the transport, cancel
// poll and DAW-control wait, the composition start and the re-run of queued operations.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/panel/AIPanelQuorJobs.h"
#include "ai/panel/AIPanelRequestJob.h"
#include "ai/panel/AIPanelSuggestions.h"
#include "ai/panel/conversation/AIConversationText.h"
#include "ai/quor/QuorComposition.h"
#include "ai/quor/QuorSongState.h"
#include "ai/quor/QuorTransport.h"
#include "ai/service/AIComposeService.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

#include <mutex>

namespace
{
juce::var quorActiveTabSong (const MusicProject& live)
{
    return QuorCommands::encodeCurrentSong (*makeSingleTabProject (live, validActiveTabTrackIndices (live)));
}

// The message-thread side of a DAW-control wait, shared by the waiting worker and the posted task.
struct QuorControlWait
{
    juce::WaitableEvent done;
    std::mutex lock;
    juce::var candidates;   // guarded by lock
};

// Ends a Quor run that could not start its worker, as a result handler would end it.
void endQuorRunWithError (const juce::WeakReference<juce::Component>& weak, int generation, const juce::String& error)
{
    if (auto* panel = beginRequestResultHandler (weak, generation))
    {
        panel->finishStreamingTurn();
        panel->appendMessage ("error", error);
    }
}
} // namespace

//==============================================================================
QuorCommands::ControlProvider makeQuorControlProvider (const juce::WeakReference<juce::Component>& panel, const juce::String& prompt,
                                                       std::shared_ptr<std::atomic<bool>> cancelFlag, int sliceMs)
{
    return [panel, prompt, cancelFlag = std::move (cancelFlag), sliceMs]
    {
        std::vector<QuorCommands::Control> controls;
        const auto cancelled = [&cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
        auto wait = std::make_shared<QuorControlWait>();

        juce::MessageManager::callAsync ([panel, prompt, cancelFlag, wait]
        {
            juce::var found;
            if (auto* p = panelFromWeakReference (panel))
                if (cancelFlag == nullptr || ! cancelFlag->load())
                    found = collectDawControlCandidates (*p, prompt);
            {
                const std::lock_guard<std::mutex> guard (wait->lock);
                wait->candidates = found;
            }
            wait->done.signal();
        });

        // Stop and the panel's deletion (which sets the flag) are noticed within one slice. The
        // weak reference itself is read on the message thread only.
        while (! wait->done.wait (sliceMs))
            if (cancelled())
                return controls;
        if (cancelled())
            return controls;

        juce::var candidates;
        {
            const std::lock_guard<std::mutex> guard (wait->lock);
            candidates = wait->candidates;
        }
        if (const auto* list = candidates.getArray())
            for (const auto& item : *list)
                controls.push_back ({ item["label"].toString(), { { item["tool"].toString(), item["args"] } } });
        return controls;
    };
}

//==============================================================================
juce::var AIPanelComponent::buildQuorCommandState (const juce::String& prompt) const
{
    const auto& live = owner.getProject();
    auto currentSong = quorActiveTabSong (live);
    if (auto* song = currentSong.getDynamicObject())
        song->removeProperty ("notes");
    if (const auto* tracks = currentSong["tracks"].getArray())
    {
        for (const auto& track : *tracks)
        {
            auto* object = track.getDynamicObject();
            if (object == nullptr)
                continue;
            const auto id = object->getProperty ("id").toString();
            for (size_t i = 0; i < live.tracks.size(); ++i)
            {
                if (live.tracks[i].id == id)
                {
                    object->setProperty ("displayedNumber", (int) i + 1);
                    break;
                }
            }
        }
    }

    auto* state = new juce::DynamicObject();
    state->setProperty ("latestPrompt", prompt);
    state->setProperty ("currentSong", currentSong);
    const int selected = owner.getSelectedTrack();
    if (selected >= 0 && selected < (int) live.tracks.size())
        state->setProperty ("selectedTrackId", live.tracks[(size_t) selected].id);
    state->setProperty ("recentConversation", turnsToJsonArray (conversationTurnsForRequest (prompt)));
    return juce::var (state);
}

void AIPanelComponent::startQuorCommand (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& queuedOperations)
{
    // 1.
    if (apiKey.isEmpty() || apiKey.containsChar ('\r') || apiKey.containsChar ('\n'))
    {
        appendMessage ("error", uiText ("Configure a valid Quor API key in Settings.", "設定で有効な Quor API キーを設定してください。"));
        return;
    }

    // 2, 3.
    QuorCommandJob job;
    job.panel = juce::WeakReference<juce::Component> (this);
    job.prompt = prompt;
    job.apiKey = apiKey;
    job.projectJsonAtStart = owner.getProject().toJsonText();
    job.state = buildQuorCommandState (prompt);
    job.soundChoices = collectSoundChoices();

    // 4.
    beginStreamingTurn (true);
    handleStreamStatus (uiText ("Quor is selecting the requested operation...", "Quor が実行する操作を選んでいます..."));

    // 5.
    job.generation = ++requestSerial;
    requestCancelFlag = std::make_shared<std::atomic<bool>> (false);
    stopping = false;
    generating = true;
    updateSendButton();
    startActivityTimer();
    job.cancelFlag = requestCancelFlag;
    job.requestSongTabId = requestSongTabId;
    job.queuedOperations = queuedOperations;

    // 6.
    const auto flag = requestCancelFlag;
    QuorCommandCallbacks callbacks;
    callbacks.isCancelled = [flag] { return flag->load(); };
    callbacks.transport = QuorCommands::commandTransport (apiKey, callbacks.isCancelled,
                                                          quorEndpoint.isNotEmpty() ? quorEndpoint : QuorCommands::productionUrl());
    callbacks.controls = makeQuorControlProvider (job.panel, prompt, flag);

    if (quorCommandJobHook)
    {
        quorCommandJobHook (job, callbacks);
        return;
    }
    const int generation = job.generation;
    try
    {
        launchMultiStepWorker ([job = std::move (job), callbacks = std::move (callbacks)]
        {
            runQuorCommandWorker (job, callbacks);
        });
    }
    catch (const std::exception& e)
    {
        endQuorRunWithError (juce::WeakReference<juce::Component> (this), generation, juce::String::fromUTF8 (e.what()));
    }
}

void AIPanelComponent::startQuorCompose (const juce::String& prompt, bool scoreRequested, const juce::String& apiKey, int mode)
{
    // 1.
    beginStreamingTurn (true);
    handleStreamStatus (uiText ("Connecting to Quor...", "Quor に接続しています..."));

    // 2.
    QuorComposeJob job;
    job.generation = ++requestSerial;
    requestCancelFlag = std::make_shared<std::atomic<bool>> (false);
    stopping = false;
    generating = true;
    updateSendButton();
    startActivityTimer();
    job.callbacks = makeRequestCallbacks (job.generation, requestCancelFlag);

    // 3, 4.
    const auto& live = owner.getProject();
    job.panel = juce::WeakReference<juce::Component> (this);
    job.prompt = prompt;
    job.apiKey = apiKey;
    job.requestSongTabId = requestSongTabId;
    job.candidateCount = juce::jlimit (1, 4, QuorCommands::requestedSongCount (prompt));
    job.mode = mode;
    job.state = quorActiveTabSong (live);
    job.scoreRequested = scoreRequested;
    job.projectJsonAtStart = live.toJsonText();
    job.soundChoices = collectSoundChoices();
    job.recentConversation = turnsToJsonArray (conversationTurnsForRequest (prompt));
    job.endpoint = quorEndpoint.isNotEmpty() ? quorEndpoint : QuorCommands::productionUrl();

    if (quorComposeJobHook)
    {
        quorComposeJobHook (job);
        return;
    }
    const int generation = job.generation;
    try
    {
        launchMultiStepWorker ([job = std::move (job)] { runQuorComposeWorker (job); });
    }
    catch (const std::exception& e)
    {
        endQuorRunWithError (juce::WeakReference<juce::Component> (this), generation, juce::String::fromUTF8 (e.what()));
    }
}

// The send road's form: the latest prompt, the configured key and no queued operations.
void AIPanelComponent::startQuorCommand()
{
    juce::String apiKey;
    {
        SettingsFile settings;
        apiKey = QuorCommands::readApiKey (settings.isValidFile() ? static_cast<juce::PropertiesFile*> (&settings) : nullptr);
    }
    startQuorCommand (lastSubmittedPrompt, apiKey, {});
}
