#pragma once

#include <juce_core/juce_core.h>

// The create_score tool's score description as MusicXML 4.0 partwise text. Window-free; any
// thread; shared with the headless command line.
struct CreateScoreMusicXml
{
    juce::String text;
    // "Some chords span more than an octave. Check playability before practising." when one does.
    juce::String warning;
};

// title, tempo, beats, beatType, fifths and 1..64 parts (name, program 0-127, staff treble, bass,
// alto or piano; measures of right and, for piano, left events of pitches and a duration in ticks
// of 480 per quarter, with optional tie and dynamic). A piano part becomes two braced parts,
// " / Right hand" and " / Left hand". Fails with "Score: " and the reason, out unchanged.
juce::Result buildCreateScoreMusicXml (const juce::var& arguments, CreateScoreMusicXml& out);
