#pragma once

#include <juce_core/juce_core.h>

// The agent prompt's spelling of the MIDI file summary used for attached files.
juce::String describeMidiFileForPrompt (const juce::File& file);
