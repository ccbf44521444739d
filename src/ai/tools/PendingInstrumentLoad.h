#pragma once

#include "model/MusicProject.h"

// One VST3 instrument assignment that a tool queued on the AI panel; the batch's single engine
// rebuild loads it and the load check reports it.
struct PendingInstrumentLoad
{
    int trackIndex = -1;          // project track index when queued
    juce::String displayName;     // the chosen instrument's name, for messages
    juce::String requestedSound;  // program name the model asked for; empty when none
    MusicInstrument previousInstrument;
    juce::String trackId;
    bool restoreOnFailure = false; // queued during a Quor tool run
};
