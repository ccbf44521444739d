#pragma once

// A small MIDI file for the checks of what a MIDI file brings into a song.

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmora::test
{
// One track, channel 1: four quarter notes from C4 up (each 400 of its 480 ticks), 480 ticks a
// quarter. False when the file could not be written.
inline bool writeFourNoteMidi (const juce::File& file)
{
    juce::MidiMessageSequence notes;
    for (int i = 0; i < 4; ++i)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), i * 480);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60 + i), i * 480 + 400);
    }
    notes.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (notes);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out) && out.getStatus().wasOk();
}
} // namespace velmora::test
