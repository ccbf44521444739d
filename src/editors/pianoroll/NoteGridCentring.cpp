#include "editors/pianoroll/NoteGridComponent.h"

#include "editor/MainComponent.h"
#include "model/MusicProject.h"

#include <algorithm>

int NoteGridComponent::allNotesCentredScrollY (int gridHeight) const
{
    int lowest = 127, highest = 0;
    bool any = false;
    for (const auto& track : project().tracks)
        for (const auto& clip : track.clips)
            for (const auto& note : clip.notes)
            {
                lowest = std::min (lowest, note.pitch);
                highest = std::max (highest, note.pitch);
                any = true;
            }

    const int centre = std::clamp (any ? (lowest + highest) / 2 : 60, 0, 127);
    return std::max (0, (127 - centre) * pianoRollKeyHeight - std::max (gridHeight, 1) / 2);
}
