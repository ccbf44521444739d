#pragma once

#include "model/MusicProject.h"

#include <vector>

// Split, glue and crop of MIDI clip records, and the raw-event slicing they share. Plain record
// operations: no undo snapshot, no refresh (the caller does both). Ticks of notes and events are
// relative to the clip start; tick sums saturate at the largest int. Any thread, one clip at a time.

// Events in [from, to), moved by -from and sorted by (tick, order). Channel-state events before
// `from` (status 0xA0..0xEF) are carried to tick 0 ahead of everything else there.
std::vector<MidiClipEvent> sliceClipEvents (const std::vector<MidiClipEvent>& events, int from, int to);

// Splits at the absolute tick splitTick, which lies strictly inside the clip (the caller checks).
// `clip` becomes the left part; returns the right part (new id, name + " (R)").
MidiClip splitMidiClip (MidiClip& clip, int splitTick);

// Appends second's content to first (new note ids); second is left unchanged.
void glueMidiClips (MidiClip& first, const MidiClip& second);

// Rebuilds notes and events from the saved copies for the window [offset, offset + newLength)
// of the saved content and sets the length.
void cropMidiClip (MidiClip& clip, const std::vector<Note>& savedNotes, const std::vector<MidiClipEvent>& savedEvents,
                   int offset, int newLength);
