#pragma once

#include "ai/quor/QuorTransport.h"
#include "ai/service/AiRequestRecords.h"

#include <memory>

class MusicProject;

// Forwarding callbacks of headless AI runs: each holds its own copy of the run's callback record
// (or project), so it stays valid however long the planner or router keeps it. Any thread.
namespace HeadlessForwards
{
// The copied record's isCancelled(); false when it has none.
QuorCommands::CancelCheck makeCancelPoll (const AiRequestCallbacks& callbacks);

// Calls the copied onStatus with each text when it is set.
std::function<void (const juce::String&)> makeStatusForwarder (const AiRequestCallbacks& callbacks);

// The DAW controls of the run's project for a prompt (QuorCommands::collectDawControls).
std::function<juce::var (const juce::String& prompt)> makeControlsProvider (std::shared_ptr<const MusicProject> project,
                                                                            int stepTicks);

// Sends each Quor request with the run's API key and cancel poll to the Quor model API endpoint
// (sendHttpRequest); the HTTP status is discarded.
QuorCommands::RequestTransport makeQuorTransport (const juce::String& apiKey, QuorCommands::CancelCheck isCancelled,
                                                  const juce::String& url = QuorCommands::productionUrl());
} // namespace HeadlessForwards
