#pragma once

#include "ai/service/AISuggestion.h"

#include <juce_core/juce_core.h>

#include <vector>

// countProjectNotes (notes of all MIDI clips) comes with these rules.
#include "model/ReferenceVariations.h"

class MusicProject;

// Window-free rules of the road from a model's suggestion list to the song: validation, the
// post-apply check, writing a single-tab copy back, and the candidate helpers. Pure functions
// of their arguments, any thread.

// Checks a suggestion list before anything is staged or applied; error gets the refusal text.
bool validateComposeSuggestions (const std::vector<AISuggestion>& suggestions, juce::String& error);
// One entry of details.notes: an object with pitch 0..127, velocity 1..127 (100 when absent),
// startTick >= 0, durationTick >= 1 and an end that fits in 32 bits.
bool validateSuggestedNote (const juce::var& note, juce::String& error);
// The applied single-tab copy against the reference copy; tracks from firstNewTrack on are new.
bool checkAppliedProject (const MusicProject& reference, const MusicProject& applied, int firstNewTrack, juce::String& error);
// Writes an edited single-tab copy back into target: song-wide settings, active markers, and the
// tracks of the active tab (matched by id among the tab's indices; others appended).
void mergeSingleTabProject (MusicProject& target, const MusicProject& edited, const std::vector<int>& tabTrackIndices);
// The project with every track removed and every tab's track list emptied.
MusicProject makeTracklessProject (MusicProject project);

// Counts over a list as passed in.
struct SuggestionListCounts
{
    int addedTracks = 0;   // ADD_TRACK
    int addedClips = 0;    // ADD_CLIP
    int addedNotes = 0;    // entries of details.notes in ADD_NOTES and REPLACE_NOTES
    int deletions = 0;     // DELETE_TRACK
    int clears = 0;        // CLEAR_TRACK
};
SuggestionListCounts countSuggestionList (const std::vector<AISuggestion>& suggestions);
// The list without DELETE_TRACK and CLEAR_TRACK, order kept.
std::vector<AISuggestion> withoutDestructiveSuggestions (const std::vector<AISuggestion>& suggestions);

// "Generated Song " + n (1 when n is below 2).
juce::String generatedSongTitle (int n);
// 54 note-density bins in 0..1 over the notes of ADD_NOTES and REPLACE_NOTES.
std::vector<float> candidateWaveAmps (const std::vector<AISuggestion>& suggestions);
// SHA-256 of the song's UTF-8 JSON text as 64 lowercase hex digits.
juce::String projectDigest (const MusicProject& project);
