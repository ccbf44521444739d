#pragma once

#include "ai/quor/QuorCommandPlan.h"
#include "ai/quor/QuorControl.h"
#include "ai/quor/QuorTransport.h"
#include "ai/quor/SoundChoice.h"

#include <vector>

// What one routing shares between the router and its argument chains: the two state copies, the
// caller's callables and the plan being built. Lives inside one routeCommand call.
namespace QuorCommands
{
class RouterSession final
{
public:
    RouterSession (const juce::var& state, const std::vector<SoundChoice>& choices, const RequestTransport& requestTransport,
                   const CancelCheck& cancelCheck, const ControlProvider& provider, QuorCommandPlan& planToFill);

    // The state as the caller passed it (a private deep copy that nothing amends).
    const juce::var& callerState() const noexcept { return original; }
    // Sets a key of the router's own copy; later requests carry it.
    void setStateKey (const juce::String& key, const juce::var& value);

    // The router's sender: "Cancelled" without a request once the user stopped, else one request
    // of the router's state copy with these questions. A void reply and the plan's error set on
    // failure; callers stop as soon as failed() is true.
    juce::var askRouterQuestions (const juce::var& questions);
    // readAnswerChoice into the plan's error.
    juce::String read (const juce::var& reply, const juce::var& questions, const juce::String& id, double minimumConfidence = 0.0);
    bool failed() const noexcept { return plan.error.isNotEmpty(); }
    void fail (const juce::String& message) { plan.error = message; }

    const std::vector<SoundChoice>& soundChoices;
    const RequestTransport& transport;
    const CancelCheck& isCancelled;
    const ControlProvider& controlProvider;
    QuorCommandPlan& plan;

private:
    juce::var original;
    juce::var routerState;
};

// A new empty JSON object.
juce::var newJsonObject();
// A questions object holding one choice question.
juce::var oneQuestion (const juce::String& id, const juce::String& instructions, const juce::var& criteria);
// Numbers as choice descriptions show them: at most six significant digits, no trailing zeros.
juce::String formatChoiceNumber (double value);

// The argument chains; each writes only the plan and the session's state copy.
void runTrackChain (RouterSession& session);
void runTempoChain (RouterSession& session);
void runDawControlChain (RouterSession& session);
} // namespace QuorCommands
