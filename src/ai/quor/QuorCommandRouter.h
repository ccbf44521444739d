#pragma once

#include "ai/quor/QuorCommandPlan.h"
#include "ai/quor/QuorControl.h"
#include "ai/quor/QuorTransport.h"
#include "ai/quor/SoundChoice.h"

#include <vector>

// The Quor command router: asks which operation a request means, checks how sure the model was,
// splits compound requests, then asks the operation's argument questions. It reads only its own
// deep copy of the state and never changes a project. Blocks while asking: worker thread only.
// Several routings may run at once, each with its own state, transport and cancel check.
namespace QuorCommands
{
// The operation ids offered to the "action" question, in catalogue order.
const juce::StringArray& commandOperationIds();

// Operations accepted at any probability of the "action" answer.
bool isSafeOperation (const juce::String& operation);

// state: "latestPrompt", "currentSong" (without notes), "selectedTrackId", "recentConversation".
// forcedOperation: empty for a new prompt, else the operation of a later compound step, which
// skips the operation question and its confidence rule. The cancel check is read before every
// request; the transport must not be empty (std::invalid_argument).
QuorCommandPlan routeCommand (const juce::var& state, const std::vector<SoundChoice>& soundChoices,
                              const RequestTransport& transport, const CancelCheck& isCancelled,
                              const ControlProvider& controlProvider, const juce::String& forcedOperation = {});
} // namespace QuorCommands
