#pragma once

#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The material a Quor composition chooses from: chord progressions of a key, the harmony of an
// existing song and candidate phrases per track and two-bar window. Pure functions of their
// arguments (only note ids are new); any thread.
namespace QuorCommands
{
// Supplies a new 32-digit lower-case hexadecimal id for each call.
using UuidSource = std::function<juce::String()>;

// Semitones above the key root of a scale id; unknown ids read as "major".
std::vector<int> scaleIntervals (const juce::String& scale);

// MIDI pitch (0..127) of a scale degree counted from the key root; degrees beyond the scale
// length and below 0 move by octaves. Octave 4 starts at pitch 48.
int degreePitch (const std::vector<int>& intervals, int keyRoot, int degree, int octave);

// {"h0": chords, ..., "h5": chords}: four triads (arrays of MIDI pitches) per option.
juce::var buildHarmonyOptions (const std::vector<int>& intervals, int keyRoot);

// Note tuples [trackId, start, duration, pitch, velocity] of a song state's "notes" overlapping
// [fromTick, toTick), rescaled from the state's "ppq" to 480 ticks per quarter.
juce::var songNotesInRange (const juce::var& songState, int fromTick, int toTick);
// The same rescaled to ticksPerQuarter.
juce::var songNotesInRange (const juce::var& songState, int fromTick, int toTick, int ticksPerQuarter);

// Eight chords, one per bar from sectionStartBar: the three pitch classes held longest in the
// bar (channel-10 tracks left out), in octave 4; the tonic triad for a bar without such notes.
juce::var existingHarmony (const juce::var& songState, int sectionStartBar, int barTicks,
                           const std::vector<int>& intervals, int keyRoot);

// The two-bar span one note question covers.
struct PhraseWindow
{
    int firstBar = 0;        // w, 0-based
    int sectionStartBar = 0; // s
    int barTicks = 1920;
    int windowStart = 0;     // w * barTicks
    int windowEnd = 3840;    // at most two bars later, cut to the end of the song
    int totalBars = 2;
};

// Nine candidate phrases for one track and window: 0..6 from the track's role pattern, 7 the
// theme replayed at the window, 8 the rest. Starts count from the start of the song; every note
// starts before windowEnd, lasts at least one tick and ends by windowEnd. chords is the
// section's chord list. newId defaults to random UUIDs.
std::vector<std::vector<Note>> buildPhraseCandidates (const Track& track, const PhraseWindow& window, const juce::var& chords,
                                                      const std::vector<Note>& theme, int timeSigNumerator,
                                                      const std::vector<int>& intervals, int keyRoot,
                                                      const UuidSource& newId = {});
} // namespace QuorCommands
