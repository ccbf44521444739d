#pragma once

// A small MIDI file for the checks of what a MIDI file brings into a song.

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmora::test
{
// One track, channel 1: a quarter note on each beat from C4 up the octave (and round again), each
// held for length of its 480 ticks, 480 ticks a quarter. False when the file could not be written.
inline bool writeQuarterNotesMidi (const juce::File& file, int count, int length, int velocity)
{
    juce::MidiMessageSequence notes;
    for (int i = 0; i < count; ++i)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) velocity), i * 480);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60 + i % 12), i * 480 + length);
    }
    notes.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (notes);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out) && out.getStatus().wasOk();
}

// Four quarter notes from C4 up, each 400 of its 480 ticks.
inline bool writeFourNoteMidi (const juce::File& file) { return writeQuarterNotesMidi (file, 4, 400, 100); }
} // namespace velmora::test
