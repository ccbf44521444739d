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

struct NoteLists
{
    std::vector<FallingNote> visible, sounding;
    int keyCount = 48, lowestPitch = 36;

    // Rebuilds both lists (sorted by start) and, when any note exists, fits the shown keys to
    // their pitch range; without notes the previous fit stays.
    void rebuild (const MusicProject& project, const std::set<int>& visibleTracks);
};
} // namespace practice
