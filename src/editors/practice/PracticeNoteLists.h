#pragma once

#include "model/MusicProject.h"

#include <set>
#include <vector>

// Window-free part of the falling-notes practice view: which tracks it shows and the note
// lists it draws and lights keys from.

struct FallingNote
{
    int trackIndex = 0;
    int pitch = 60;
    int startTick = 0;    // absolute: note start plus clip start
    int durationTick = 1;
    int velocity = 100;
    juce::uint32 colour = 0;
    int clipIndex = 0, noteIndex = 0; // where the note lives in its track
};

// The track, the clip within it and the note within that clip all exist.
bool isValidNoteRef (const MusicProject& project, int track, int clip, int note);

namespace practice
{
// The active tab's valid track indices, or every track when the tab lists none.
std::vector<int> tabTracks (const MusicProject& project);
bool isTrackInActiveTab (const MusicProject& project, int track);
// In the active tab, not muted, and soloed when any track of the tab (of the project, for an
// empty tab list) is soloed.
bool isTrackAudible (const MusicProject& project, int track);
int songEndTick (const MusicProject& project);

// Visible-track bookkeeping: tracks the user hid stay hidden while the same tab stays active;
// tracks that joined the tab since the last sync become visible; another tab shows all.
struct TrackVisibility
{
    std::set<int> visible, known;
    juce::String tabId;

    void sync (const MusicProject& project, bool keepChoices);
};

// Cheap fingerprint of the note layout: a paint that finds the same one can trust lists built
// with it. Edits raise the change counter; the counts and clip starts catch a project swapped in
// without one.
struct ProjectShape
{
    int changeCounter = -1;
    size_t tracks = 0, clips = 0, notes = 0;
    long long clipStarts = 0;

    static ProjectShape of (const MusicProject&);
    bool operator== (const ProjectShape& o) const noexcept
    {
        return changeCounter == o.changeCounter && tracks == o.tracks && clips == o.clips && notes == o.notes
               && clipStarts == o.clipStarts;
    }
    bool operator!= (const ProjectShape& o) const noexcept { return ! (*this == o); }
};

struct NoteLists
{
    std::vector<FallingNote> visible, sounding;
    int keyCount = 48, lowestPitch = 36;
    // Longest duration in each list (at least 0): every note that can reach a tick t starts at or
    // after t - longest, which bounds the binary searches over the start-sorted lists.
    int longestVisible = 0, longestSounding = 0;
    // Per track and clip, MidiClip::getEndTick at the rebuild, and the song end over the tab.
    std::vector<std::vector<int>> clipEnds;
    // Per track and clip, the first start and the last end of its notes, absolute ({INT_MAX,
    // INT_MIN} without notes).
    std::vector<std::vector<std::pair<int, int>>> clipNoteSpans;
    int songEnd = 0;
    ProjectShape shape;

    // Rebuilds both lists (sorted by start) and, when any note exists, fits the shown keys to
    // their pitch range; without notes the previous fit stays.
    void rebuild (const MusicProject& project, const std::set<int>& visibleTracks);
};
} // namespace practice
