#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The built-in check that a Standard MIDI File with controller, program, pitch-bend and pressure
// events survives import, a copy through the save format and MIDI export unchanged. Writes
// "fidelity-source.mid" and "fidelity-roundtrip.mid" into folder (kept for inspection). Never
// throws or shows anything; false on any failed step. Calling thread.
bool checkMidiExportFidelity (const juce::File& folder);

// The name the export self-test uses.
inline bool runMidiFidelityCheck (const juce::File& folder) { return checkMidiExportFidelity (folder); }

// The check's source sequence (channel 3, 480 ticks per quarter note).
juce::MidiMessageSequence makeMidiFidelitySource();

// The final comparison: the non-meta events of source, in order, against the non-meta events of
// every track of exported, track by track: same count, same ticks, same bytes.
bool midiChannelEventsMatch (const juce::MidiMessageSequence& source, const juce::MidiFile& exported);
