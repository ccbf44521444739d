#pragma once

#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

#include <vector>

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

// Appends {label, tool, args, source key, group, instrument} unless a choice with the same tool and
// the same args (compared as JSON text) is already in the list; the source key is "builtin-gm" for
// a built-in synth instrument, else the instrument's plug-in id. (QuorSoundCatalogue.cpp)
void addSoundChoice (std::vector<SoundChoice>& choices, const juce::String& label, const juce::String& tool,
                     const juce::var& args, const MusicInstrument& instrument, const juce::String& group);
