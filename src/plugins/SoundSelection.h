#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Many instruments expose their sounds not as programs but as one stepped "preset" parameter.
// These helpers find it and select its steps by name or index; PluginHost's sound members
// (getCurrentSound, resolveProgramSelection) use them when a processor has at most one program.

// The index of the processor's program-like parameter, or -1: a discrete, non-boolean parameter
// with 2 to 4096 steps whose lower-cased name (at most 128 characters) contains "preset",
// "program" or "patch", or equals "sound" or "音色". The most steps win; ties go to the first.
int findProgramLikeParameter (juce::AudioProcessor& processor);

// The selection request and the caller's result fields.
struct selectionContext
{
    juce::AudioProcessor& processor;
    int requestedIndex;
    int& selectedIndex;
    juce::String& selectedName;
    juce::String& error;
};

// Selects a step of the program-like parameter by name (exact, ignoring case, before a unique
// partial match of at least 3 characters) or, without a name, by the requested index. False when
// nothing was selected; `error` is set only for an ambiguous name or a refused value.
bool selectSoundByParameter (selectionContext& context, const juce::String& requestedName);
