#pragma once

// What the panel's Quor workers receive: copies of everything they need, so that they never touch
// the panel or the live song. Included by the panel's Quor sources and their tests.

#include "ai/quor/QuorControl.h"
#include "ai/quor/QuorTransport.h"
#include "ai/quor/SoundChoice.h"
#include "ai/service/AiRequestRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

struct QuorCommandJob
{
    juce::WeakReference<juce::Component> panel;
    juce::String prompt;
    juce::String apiKey;
    juce::var state;                           // the command state (a deep copy)
    std::vector<SoundChoice> soundChoices;
    juce::String projectJsonAtStart;
    int generation = 0;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    juce::String requestSongTabId;
    juce::StringArray queuedOperations;        // the first runs now, the rest wait
};

// The worker's ways out: the HTTP transport, the cancel poll and the DAW-control candidates (which
// block the calling worker thread while the message thread computes them).
struct QuorCommandCallbacks
{
    QuorCommands::RequestTransport transport;
    QuorCommands::CancelCheck isCancelled;
    QuorCommands::ControlProvider controls;
};

struct QuorComposeJob
{
    juce::WeakReference<juce::Component> panel;
    juce::String prompt;
    juce::String apiKey;
    AiRequestCallbacks callbacks;
    int generation = 0;
    juce::String requestSongTabId;
    int candidateCount = 1;                    // 1 to 4
    int mode = 0;
    juce::var state;                           // the reduced song, notes included
    bool scoreRequested = false;
    juce::String projectJsonAtStart;
    std::vector<SoundChoice> soundChoices;
    juce::var recentConversation;
    juce::String endpoint;
};

// Runs body on a detached thread counted by AIPanelComponent::getLiveMultiStepWorkerCount; throws
// std::runtime_error when the thread cannot start. (AIPanelComposeTool.cpp)
void launchMultiStepWorker (std::function<void()> body);

// The DAW-control wait of a command worker: posts the collection to the message thread and waits
// for it in sliceMs slices, returning an empty list as soon as the cancel flag is set or the panel
// is gone. Any worker thread.
QuorCommands::ControlProvider makeQuorControlProvider (const juce::WeakReference<juce::Component>& panel, const juce::String& prompt,
                                                       std::shared_ptr<std::atomic<bool>> cancelFlag, int sliceMs = 100);

// The command worker and its result handler, and the composition worker. Their bodies arrive with
// the Quor runs; until then each ends the run with "<member>: not available in this build.".
void runQuorCommandWorker (QuorCommandJob job, QuorCommandCallbacks callbacks);
void handleQuorCommandResult (const juce::WeakReference<juce::Component>& panel, int generation, const juce::String& error);
void runQuorComposeWorker (QuorComposeJob job);
