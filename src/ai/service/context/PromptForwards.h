#pragma once

#include <juce_core/juce_core.h>

// The agent prompt's spelling of the MIDI file summary used for attached files.
juce::String describeMidiFileForPrompt (const juce::File& file);
// The same of the file's bytes, read once by the caller.
juce::String describeMidiFileForPrompt (const juce::String& fileName, const juce::MemoryBlock& bytes);
