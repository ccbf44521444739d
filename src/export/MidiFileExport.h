#pragma once

#include <juce_core/juce_core.h>

class MusicProject;

// Writes the song as a Standard MIDI File of type 1 at the song's ticks per quarter note: a
// conductor track (tempo, time signature), then one track per exported song track (not muted;
// when any track is soloed, only the soloed ones) with its channel set-up, the events of its
// unmuted clips and its name. The file is written beside output and renamed over it only when
// complete, so on failure an existing file stays as it was. error may be null; it is set only on
// failure. Calling thread; touches only its own copy of the song.
bool exportProjectMidiFile (const MusicProject& project, const juce::File& output, juce::String* error);
