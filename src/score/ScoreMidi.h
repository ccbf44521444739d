#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace juce { class MidiFile; }

namespace Score
{
struct Document;
struct Pitch;

// Bar indices in the order they sound: repeats (with their pass counts), volta endings, da capo,
// dal segno, to coda and fine. Never longer than (bars + 4) × 16 entries.
std::vector<int> measurePlaybackOrder (const Document& document);

// The same order under the name the playback side uses.
inline std::vector<int> playbackMeasureOrder (const Document& document) { return measurePlaybackOrder (document); }

// MIDI number (0..127) of the diatonic neighbour of a written pitch. accidental is -2..2, or 99 to
// take the alteration from the key signature; correction (semitones) is added unchanged.
int neighbourMidiPitch (const Pitch& pitch, bool above, int keyFifths, int accidental, int correction);

// Velocity of a dynamic mark ("ppp" 30 ... "fff" 122, "sf" 100, "sfz" 104, "fp" 96); -1 when the
// text is no known mark. Exact and case-sensitive.
int dynamicMarkVelocity (const juce::String& mark);
} // namespace Score

// Plays a normalised score into a Standard MIDI File at 480 ticks per quarter: a conductor track
// (title, tempos, time and key signatures) and one track per part. Follows the playback order,
// joins ties, applies articulations, grace notes, arpeggios, tremolos, ornaments and pedals.
// Pure function of the document; any thread.
juce::MidiFile scoreToMidiFile (const Score::Document& document);
