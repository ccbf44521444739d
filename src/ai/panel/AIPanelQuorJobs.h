#pragma once

// What the panel's Quor workers receive: copies of everything they need, so that they never touch
// the panel or the live song. Included by the panel's Quor sources and their tests.

#include "ai/quor/QuorControl.h"
#include "ai/quor/QuorRunJobs.h"
#include "ai/quor/QuorTransport.h"
#include "ai/quor/SoundChoice.h"
#include "ai/service/AiRequestRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// Runs body on a detached thread counted by AIPanelComponent::getLiveMultiStepWorkerCount; throws
// std::runtime_error when the thread cannot start. (AIPanelComposeTool.cpp)
void launchMultiStepWorker (std::function<void()> body);

// The DAW-control wait of a command worker: posts the collection to the message thread and waits
// for it in sliceMs slices, returning an empty list as soon as the cancel flag is set or the panel
// is gone. Any worker thread.
QuorCommands::ControlProvider makeQuorControlProvider (const juce::WeakReference<juce::Component>& panel, const juce::String& prompt,
                                                       std::shared_ptr<std::atomic<bool>> cancelFlag, int sliceMs = 100);
