#pragma once

// What the panel's Quor workers receive: copies of everything they need, so that they never touch
// the panel or the live song. Included by the panel's Quor sources and their tests.

#include "ai/quor/QuorCommandPlan.h"
#include "ai/quor/QuorComposition.h"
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

// Command run (AIPanelQuorCommandRun.cpp). The worker plans with routeCommand on the job's copies
// and posts the plan; the handler checks it against the live panel and song and carries it out.
void runQuorCommandWorker (QuorCommandJob job, QuorCommandCallbacks callbacks);
void handleQuorCommandResult (const QuorCommandJob& job, const QuorCommandPlan& plan);
// A confirmed reduce_tracks or edit_music: refused unless serial, tab and song are as at submit.
void applyConfirmedQuorEdit (const QuorCommandJob& job, const QuorCommandPlan& plan, const juce::StringArray& removeIds);

// Composition run (AIPanelQuorCompositionRun.cpp). runQuorComposeWorker sends through the job's
// endpoint (the production one when empty); the transport is given directly in tests.
void runQuorComposeWorker (QuorComposeJob job);
void runQuorCompositionWorker (QuorComposeJob job, QuorCommands::QuestionTransport transport);
void handleQuorCompositionResult (const QuorComposeJob& job, std::vector<QuorComposition> compositions);
