#pragma once

#include <juce_core/juce_core.h>

// One edit of the project proposed by a model. trackId and clipId are the reply's references
// (an existing id, or a label that an earlier ADD_TRACK of the same list introduced), resolved
// by the suggestion applier; empty means "the one the previous suggestion worked on".
// details is a shared reference: clone it before changing it while other copies exist.
struct AISuggestion
{
    juce::String action;   // upper case, e.g. "ADD_NOTES"
    juce::var details;     // object of the action's parameters, or void
    juce::String trackId;
    juce::String clipId;
};

// The reply format a compose request asks for.
enum class ComposeFormat : int
{
    json = 0,
    markdownKv = 1,
    markdownBlueprint = 2,
    laneScore = 3,
    compactPitch = 4,
    midiCsv = 5
};
