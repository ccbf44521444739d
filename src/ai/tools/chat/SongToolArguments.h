#pragma once

#include <juce_core/juce_core.h>

// Argument readers of the song-wide chat tools set_tempo, set_time_signature and set_key. Each
// takes the call's arguments and gives the checked values, or the refusal text the handler
// shows (empty on success). Window-free; any thread.

// bpm as a 32-bit float within 20..300; else "set_tempo: BPM must be between 20 and 300. Got: "
// and the value received (a number with up to six significant digits, anything else as JSON).
juce::String readSetTempoArguments (const juce::var& arguments, float& bpm);

// numerator and denominator, whole numbers within 1..32 each (any denominator, not only powers
// of two).
juce::String readSetTimeSignatureArguments (const juce::var& arguments, int& numerator, int& denominator);

// root: C..B with one # or b (any case; Cb, E#, B# and the like are refused), as a pitch class
// 0..11; scale: one of major, minor, dorian, mixolydian, lydian, phrygian, locrian (any case),
// lower-cased.
juce::String readSetKeyArguments (const juce::var& arguments, int& pitchClass, juce::String& scale);

// The sharp name of a pitch class 0..11 ("A#" for 10).
juce::String sharpRootName (int pitchClass);

// The number the way set_tempo reports it: up to six significant digits, no point for whole
// numbers ("19.99", "300.01", "20").
juce::String formatSignificantNumber (double value);
