#pragma once

#include "score/ScoreNoteSpan.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class MusicProject;
struct Track;

namespace Score
{
// How buildProjectScore notates the song.
struct ProjectScoreOptions
{
    int rhythm = 0;              // RhythmGrid value; unknown values mean sixteenths
    bool closeGaps = false;      // close small legato gaps of pitched parts before quantising
    bool activeTabOnly = false;  // only the tracks of the active song tab
    juce::String title;          // "Untitled" when empty
};

// What the score window, the AI panel and the command line are handed to build a score:
// fills the document and returns ok, or fails with a message.
using ProjectScoreBuilder = std::function<juce::Result (const ProjectScoreOptions&, Document&)>;

// One track's notes and pedal changes in score ticks, in capture order.
struct TrackCapture
{
    const Track* track = nullptr;
    std::vector<ScoreNoteSpan> notes;
    std::vector<PedalChange> pedals;
};

// The notes and pedal changes of the track's unmuted clips, scaled from the song's ppq to
// 480 per quarter (64-bit arithmetic, results clamped into the int range).
TrackCapture captureTrack (const Track& track, int ppq);
} // namespace Score

// Notates the song's MIDI content into document: parts and staves per track, quantised rhythm,
// chords and two voices per staff, key, spelled pitches, dynamics and pedal marks; the result
// is normalised. Reads the project only; synchronous on the caller's thread. With nothing to
// notate it fails with "The current song has no MIDI notes to notate." and leaves the document
// as it was.
juce::Result buildProjectScore (const MusicProject& project, const Score::ProjectScoreOptions& options,
                                Score::Document& document);

// The same as a value: the notated score, or an empty document when there is nothing to notate.
Score::Document buildProjectScore (const MusicProject& project, const Score::ProjectScoreOptions& options);

// "Drum Set" for percussion, else the notation name of the General MIDI program (clamped to 0..127).
juce::String gmProgramName (int program, bool percussion);
