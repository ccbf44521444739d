#pragma once

#include "ai/quor/QuorControl.h"
#include "ai/quor/QuorTransport.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// Scripted stand-ins for the Quor core's callables (transport, ask function, cancel check,
// control provider): they answer without a network, watch what the core sends, or stop a run on
// a timer. Shared by the unit tests and the built-in Quor checks; each lives for one core call.
namespace QuorChecks
{
// Answers every exchange with a new empty object (a reply without "answers"); the error text is
// left as it was. Fills a RequestTransport or an AskFunction slot.
struct EmptyAnswerResponder
{
    juce::var operator() (const juce::var&, juce::String&) const { return juce::var (new juce::DynamicObject()); }
    juce::var operator() (const juce::var&, const juce::var&, juce::String&) const { return juce::var (new juce::DynamicObject()); }
};
inline EmptyAnswerResponder emptyAnswerResponder() { return {}; }

// Returns a copy of controls on every call.
QuorCommands::ControlProvider fixedControlsProvider (std::vector<QuorCommands::Control> controls);

// Reads the 32-bit millisecond counter now; the check answers true once more than 200 ms have
// passed (unsigned 32-bit difference, so a counter wrap in between is harmless). clock replaces
// juce::Time::getMillisecondCounter in tests.
QuorCommands::CancelCheck delayedCancelCheck (std::function<juce::uint32()> clock = {});

// Compares expected with the state's "recentConversation" as JSON text on every exchange and ANDs
// the result into match (which the case sets true first), then returns inner's result unchanged.
// match, expected and inner belong to the case and must outlive the spy.
QuorCommands::AskFunction conversationSpy (bool& match, const juce::var& expected, const QuorCommands::AskFunction& inner);

// Calls inner; when the reply's answers hold an object "intent", its "choice" becomes
// "edit_in_place". inner must outlive the override.
QuorCommands::AskFunction intentOverride (const QuorCommands::AskFunction& inner);
} // namespace QuorChecks

// What the command checks' scripted responder answers, question by question.
struct ScriptedQuorChoices
{
    bool answerInvalid = false;    // answer every question with "invalid-choice"
    juce::String actionChoice;     // for "action"
    juce::String targetChoice;     // for "target"
    juce::String countChoice;      // for "count"
    juce::String bpmChoice;        // for "bpm"
    juce::String tempoModeChoice;  // for "tempoMode"
};

// Arguments in the order action, target, count, flag, bpm, tempo mode.
ScriptedQuorChoices makeScriptedQuorChoices (const juce::String& action, const juce::String& target, const juce::String& count,
                                             bool answerInvalid, const juce::String& bpm, const juce::String& tempoMode);
