#pragma once

// Internal to the note grid's implementation files.

#include "editors/pianoroll/NoteGridComponent.h"
#include "model/MusicProject.h"

#include <map>
#include <utility>
#include <vector>

inline bool lookupInRange (int index, size_t size) { return index >= 0 && (size_t) index < size; }

// Membership of selected notes, built once per pass: one flag per note of every clip that holds
// a selected note, so asking about a note costs a lookup instead of a search of the selection.
class NoteGridComponent::SelectionLookup
{
public:
    SelectionLookup (const MusicProject& p, const std::vector<NoteRef>& refs) : project (p)
    {
        for (const auto& ref : refs)
            add (ref);
    }

    const std::vector<char>* forClip (int track, int clip) const
    {
        auto it = flags.find ({ track, clip });
        return it != flags.end() ? &it->second : nullptr;
    }

    bool contains (const NoteRef& ref) const
    {
        auto* clipFlags = forClip (ref.trackIndex, ref.clipIndex);
        return clipFlags != nullptr && lookupInRange (ref.noteIndex, clipFlags->size()) && (*clipFlags)[(size_t) ref.noteIndex] != 0;
    }

    // Marks the note; false when it was marked already or is not a note of the project.
    bool add (const NoteRef& ref)
    {
        // Selections come in runs of one clip: the clip of the previous call is kept at hand.
        if (lastFlags == nullptr || ref.trackIndex != lastTrack || ref.clipIndex != lastClip)
        {
            if (! lookupInRange (ref.trackIndex, project.tracks.size()))
                return false;
            const auto& clips = project.tracks[(size_t) ref.trackIndex].clips;
            if (! lookupInRange (ref.clipIndex, clips.size()))
                return false;
            const auto noteCount = clips[(size_t) ref.clipIndex].notes.size();
            lastFlags = &flags[{ ref.trackIndex, ref.clipIndex }];
            lastFlags->resize (noteCount, 0);
            lastTrack = ref.trackIndex;
            lastClip = ref.clipIndex;
        }
        if (! lookupInRange (ref.noteIndex, lastFlags->size()))
            return false;
        auto& flag = (*lastFlags)[(size_t) ref.noteIndex];
        if (flag != 0)
            return false;
        flag = 1;
        return true;
    }

private:
    const MusicProject& project;
    std::map<std::pair<int, int>, std::vector<char>> flags; // node addresses stay put
    std::vector<char>* lastFlags = nullptr;
    int lastTrack = -1, lastClip = -1;
};

