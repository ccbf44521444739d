#pragma once

// The copies a panel request's worker runs on, and the worker's start. Included by the panel's
// send and worker sources only.

#include "ai/service/AiRequestRecords.h"
#include "ai/service/ConversationRecords.h"
#include "ai/service/models/CredentialRoutes.h"
#include "model/InstrumentTemplateStore.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class AIPanelComponent;
class MusicProject;
class PluginHost;

// The common start of a request's result handlers (the send road's and the compose tool's): the
// panel when the result is still its current one and no stop was pending, with the request marked
// as ended; null otherwise. Message thread.
AIPanelComponent* beginRequestResultHandler (const juce::WeakReference<juce::Component>& weak, int serial);

// The names of the known instrument plug-ins, the list read first when it is empty; what a request
// that is not composing tells the model is installed. Message thread.
juce::StringArray requestInstrumentNames (PluginHost& host);

struct PanelRequestJob
{
    juce::WeakReference<juce::Component> panel;
    juce::String prompt;
    std::shared_ptr<const MusicProject> project;
    juce::String modelId;
    AutoRouteContext autoRoute;
    int composeFormat = 1;
    juce::String systemPrompt;
    int kind = 3;                      // 1 compose, 3 tool-calling chat
    juce::String key;
    int serial = 0;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    AiRequestCallbacks callbacks;
    std::shared_ptr<InstrumentTemplateStore> instrumentTemplates;
    std::shared_ptr<VstCollectionStore> vstCollections;
    std::vector<RecentInstrument> recentInstruments;
    juce::StringArray installedInstrumentNames;
    juce::String serverUrl, baseUrl;
    juce::String userInstructions;
    juce::String reasoningEffort;
    std::vector<ConversationTurn> history;
    std::vector<ChatAttachment> attachments;
    juce::String sessionId;
    std::function<void()> testHook;    // runs first on the worker (tests make it throw)
};

// Runs the worker body on a new detached thread, counted as a live request worker; a thread that
// cannot start is reported like a crashed worker.
void startPanelRequestWorker (PanelRequestJob job);

// The worker body (on the worker thread): never touches the panel, posts every outcome.
void runPanelRequestWorker (PanelRequestJob& job);
