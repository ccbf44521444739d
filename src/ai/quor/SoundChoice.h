#pragma once

#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

// One sound an AI request may assign to a track, as a ready tool call.
struct SoundChoice
{
    juce::String label;
    juce::String tool;
    juce::var args;                 // the tool's arguments; may hold "soundName"
    juce::String sourceKey;         // "builtin-gm" or a plug-in id
    juce::String group;             // group label
    MusicInstrument instrument;

    // args' "soundName" as text; empty when missing.
    juce::String soundName() const { return args.getProperty ("soundName", {}).toString(); }
};
