#pragma once

#include "selftest/quor/ScriptedQuorTransports.h"

#include <juce_core/juce_core.h>

#include <functional>

// Scripted Quor model answers for the built-in Quor checks: each reads the questions of a request
// and answers every one with a fixed choice; some also record what the client sent, into flags
// owned by the calling case (copies of a responder share them). Nothing here blocks.
namespace QuorChecks
{
// A command responder: the request object in, the answer out (void after setting the error).
using CommandResponder = std::function<juce::var (juce::DynamicObject* request, juce::String& error)>;

// The router's transport over a command responder (the request's object is handed on).
QuorCommands::RequestTransport asTransport (CommandResponder responder);

// Every question of the request answered by id from c (see the .cpp for the table), each with
// probability 0.98, as {"answers": {...}}. The error text is never set.
juce::var scriptedChoiceResponder (const ScriptedQuorChoices& c, juce::DynamicObject* request, juce::String& error);
// scriptedChoiceResponder over a copy of c.
CommandResponder makeScriptedResponderFunction (const ScriptedQuorChoices& c);

// Specialised command responders: the generic answer of their own choices, with single answers
// changed. A flag pointer may be null.
// assign_sounds / all / half / b137 / exact; "action" probabilities {"assign_sounds": 0.4};
// sawSounds when state.availableSounds is an array, askedIntent when "instrumentIntent" was asked.
CommandResponder lowConfidenceAssignmentResponder (bool* sawSounds, bool* askedIntent);
// multiple / all / ...; "compoundMeaning" answered "compose".
CommandResponder compoundAsCompositionResponder();
// assign_sounds / all / ...; "sound" answered "none".
CommandResponder missingSoundResponder();
// reduce_tracks / all / ...; "action" probabilities {"reduce_tracks": 0.4}.
CommandResponder uncertainReductionResponder();
// reduce_tracks / all / ...; "action" probabilities {"reduce_tracks": "0.1"} (a text, not a number).
CommandResponder malformedProbabilityResponder();
// assign_sounds / matching / ...; "include<i>" for i < trackCount answered "yes" for 0 and 2, else "no".
CommandResponder matchingTargetsResponder (int trackCount);
// controller / t0 / ...; "lane" cc64, "controllerAction" none (clear) or auto_pedal, "controllerValue" "v<value>".
CommandResponder sustainPedalResponder (int value, bool clear);
// daw_control / all / ...; criteriaLimit cleared by a question of 256 or more choices;
// "controlCategory": sawPlanned when state.alreadyPlannedControls has entries, answer "g0" when it
// has none, else "none"; "group" / "control": sawCategory when state.requestedControlCategory is
// "configure_track", answers "g99" / "c299".
CommandResponder dawControlHierarchyResponder (bool* criteriaLimit, bool* sawPlanned, bool* sawCategory);
// daw_control / all / ...; "controlCategory" answered "g0"; a request with a "group" question sets
// the error "Quor request timed out." and gets void.
CommandResponder groupTimeoutResponder();

// What compositionBriefResponder saw over all its uses in a run.
struct CompositionBriefFlags
{
    bool previousNotes = false;   // some state carried a non-empty "previousNotes" array
    bool criteriaLimit = true;    // no question offered 256 or more choices
    bool candidateNotes = false;  // a voice question offered "v0" with a non-empty "notes" array
    bool theme = false;           // a voice question's instructions held an "originalTheme" array
};

// The composition brief: new song, 137.5 BPM, 3/4, D dorian, one solo track; voice questions get
// "v0" at the start of the song and "v7" later; unknown questions "90". flags must outlive it.
QuorCommands::AskFunction compositionBriefResponder (CompositionBriefFlags& flags);

// "sound" answered "s599", every other question "g0"; criteriaLimit cleared by a question of 256
// or more choices. criteriaLimit must outlive it.
QuorCommands::AskFunction soundCatalogueResponder (bool& criteriaLimit);

// A cancel check that answers true at once.
QuorCommands::CancelCheck alwaysCancelled();
} // namespace QuorChecks
