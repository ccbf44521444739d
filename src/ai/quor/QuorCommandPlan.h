#pragma once

#include "ai/quor/QuorControl.h"

#include <juce_core/juce_core.h>

#include <vector>

// What the Quor command router decided: the operation and everything needed to carry it out
// locally, or the message that ended routing. A plan whose error is set is never carried out.
struct QuorCommandPlan
{
    juce::String operation;                           // operation id; empty when routing failed before it was read
    juce::String error;                               // the message that ended routing
    juce::String progression;                         // edit_music: the first section's palette
    juce::String reply;                               // a direct answer shown instead of carrying anything out
    juce::String note;                                // shown before the calls run (a freely chosen tempo)
    juce::StringArray progressions;                   // edit_music: one palette id per eight-bar section
    std::vector<QuorCommands::ControlCall> calls;     // tool calls, run in order
    juce::StringArray targets;                        // target track ids, in the song's track order
    juce::StringArray plannedOperations;              // operations still to run after this one
    int keepCount = 0;                                // reduce_tracks: how many tracks remain
    bool orchestral = false;                          // edit_music: re-orchestrate
    bool harmony = false;                             // edit_music: richer chord progression
};
