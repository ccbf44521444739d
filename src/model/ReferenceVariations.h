#pragma once

#include "model/MusicProject.h"

#include <array>
#include <vector>

// Variations of a reference song by fixed rules: each reference track's notes are looped to a
// target length of at least 30 seconds and reshaped by one of four styles (transpose, timing,
// length, velocity, thinning, echoes). Nothing is random but the new ids. Message thread or any
// one thread at a time; no state.

struct VariationStyle
{
    const char* name;
    const char* description;
    int transpose;
    int oddPassTranspose;
    int melodyShift;
    int bassShift;
    int timingOffset;   // ticks
    float lengthFactor;
    float velocityFactor;
    bool thin;
    bool echo;
};

// The four styles, used in this order: variation n has style n modulo 4.
const std::array<VariationStyle, 4>& variationStyles();

struct VariationCandidate
{
    juce::String id;
    juce::String name;        // "Var " + number + " - " + style name
    juce::String description; // style description + " Target length " + seconds + "s."
    juce::String summary;     // see variationSummary
    MusicProject project;
    bool imported = false;
};

// One note of a track in absolute ticks, as the variations read them.
struct CollectedNote
{
    int start = 0;
    int length = 0;
    int pitch = 0;
    int velocity = 0;
};

// Every note of every MIDI clip, sorted by start, then pitch, then velocity.
std::vector<CollectedNote> collectTrackNotes (const Track& track);

// Notes of all MIDI clips of all tracks.
int countProjectNotes (const MusicProject& project);

// The most frequent pitch class of the non-drum tracks' notes ("C" .. "B", ties to the lowest),
// or "Unknown" without such notes.
juce::String estimateKeyCentreName (const MusicProject& project);

// The seven lines shown after a reference is loaded (not localised).
juce::String buildReferenceAnalysisText (const MusicProject& project);

// Seconds of a tick count: one decimal below 100, none from 100 on; "0.0" without a valid
// ticks-per-quarter or tempo.
juce::String variationSecondsText (long long ticks, int ppq, double tempoBpm);

// "N tracks | M notes | S.Ss | T.T BPM" of a candidate song.
juce::String variationSummary (const MusicProject& project);

// The candidate song of variation `index` (counting from 0), with its name and description.
MusicProject makeVariationProject (const MusicProject& reference, int index, juce::String& name, juce::String& description);

// One variation track: a copy of source without MIDI clips plus one "Generated Variation" clip.
Track makeVariationTrack (const Track& source, int targetLength, int sourceLength, int ppq, const VariationStyle& style);

// The fixed pattern by role for a reference track without notes.
void fillDefaultRolePattern (MidiClip& clip, const Track& track, int clipLength, int ppq, const VariationStyle& style);

// Adds one note when 0 <= start < clipLength (pitch, length and velocity limited to the clip).
void addPatternNote (MidiClip& clip, int pitch, int start, int length, int velocity, int clipLength);

// New ids for the track, its MIDI clips and their notes.
void renewTrackIds (Track& track);

// A new candidate of variation `index`: fresh id, project with normalised tabs, not imported.
VariationCandidate makeVariationCandidate (const MusicProject& reference, int index);
