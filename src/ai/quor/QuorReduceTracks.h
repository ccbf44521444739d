#pragma once

#include <juce_core/juce_core.h>

class MusicProject;
struct Track;

// Thinning out the active song tab: a fixed importance ranking decides which tracks go, so the
// list shown for confirmation is the list applied. Message thread or any thread owning the copy.

// 0 for a track without notes and audio clips; else by role (melody 60, bass 50, chords 40,
// drums 30, counter_melody 20, other 10), 100 less when muted.
int trackImportance (const Track& track);

// Ids of the active tab's tracks to remove so that keepCount remain: the lowest ranked, equal
// ranks later in the tab first. Empty when keepCount is not in 1 .. tracks - 1.
juce::StringArray selectTracksToRemove (const MusicProject& project, int keepCount);

namespace QuorCommands
{
// Removes the listed tracks from the active tab; a track another tab still lists only leaves the
// active tab. False, with nothing changed, for an empty list, a repeated id, an id outside the
// active tab or a list that would leave the tab without tracks.
bool applyReduceTracks (MusicProject& project, const juce::StringArray& trackIds);
} // namespace QuorCommands
