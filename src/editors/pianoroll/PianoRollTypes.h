#pragma once

#include <cstdint>

// Height in pixels of one pitch row of every piano roll (grid rows and keyboard keys alike).
// Written only by the piano-roll container's vertical zoom (8..32); everything else reads it.
inline int pianoRollKeyHeight = 14;

// A note of the live project by position: track, that track's MIDI clip, that clip's note.
// Positional, so erasing a note shifts the references to later notes of the same clip.
struct NoteRef
{
    int trackIndex = -1;
    int clipIndex = -1;
    int noteIndex = -1;

    bool operator== (const NoteRef& other) const noexcept
    {
        return trackIndex == other.trackIndex && clipIndex == other.clipIndex && noteIndex == other.noteIndex;
    }
    bool operator!= (const NoteRef& other) const noexcept { return ! (*this == other); }
};

// Keys 1, 2 and 3.
enum class NoteEditTool : int
{
    Select = 0,
    Pencil = 1,
    Eraser = 2
};
