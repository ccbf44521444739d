#pragma once

#include <juce_core/juce_core.h>

// What the opener of regular files (platform/RegularFileOpen) and the readers built on it give as
// the reason a file was not read, in the interface language, for messages the user reads; the
// English reason stays what logs keep. A reason of another form comes back as it is. Any thread.
juce::String shownFileRefusal (const juce::String& reason);

// A read failure of the form "<what>:\n<path>\n(<reason>)" (a song, a MIDI file) with its known
// first line and its reason in the interface language; any other text comes back as it is.
juce::String shownFileReadFailure (const juce::String& failure);
