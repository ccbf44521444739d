#pragma once

#include <juce_core/juce_core.h>

struct Track;

// Argument readers of the note timing chat tools quantize_notes and move_notes, and their clip
// lookups. Every key has a camel-case and a snake-case form; the camel-case one wins when both
// are there. Window-free; any thread.

enum class NoteTimingScope
{
    selectedClip, // quantize only
    clip,
    timeRange,
    activeTab
};

struct NoteTimingRequest
{
    NoteTimingScope scope = NoteTimingScope::activeTab;
    juce::String scopeText;      // trimmed, lower-cased, as the reports name it
    juce::String trackText, clipText;
    int startTick = -1, endTick = -1; // -1: not given
    // quantize_notes
    int gridTicks = 120;
    int amount = 100;
    bool quantizeLengths = false;
    int meterNumerator = 0, meterDenominator = 0;
    // move_notes
    int deltaTick = 0;
};

// Grid in ticks of a grid name at ppq (P, taken as 1 below 2): "1/4", "quarter", "beat" give P;
// "1/8", "eighth" P/2; "1/32", "thirtysecond", "thirty-second" P/8; any other name P/4. A result
// below 2 is 1.
int gridTicksForName (const juce::String& name, int ppq);

// quantize_notes: the amount (a number, or a text of digits with an optional trailing "%"),
// clamped to 0..100, is checked first, then the scope and what it needs (scope "clip" needs track
// and clip, "time_range" a start tick before any end tick). Empty on success, else the refusal.
// No object reads as all defaults (the selected clip, P/4, 100 percent).
juce::String readQuantizeNotesArguments (const juce::var& arguments, int ppq, NoteTimingRequest& request);

// move_notes: a non-zero deltaTick first, then scope "clip" needs a track and "time_range" a
// start tick; any other scope text is the active tab.
juce::String readMoveNotesArguments (const juce::var& arguments, NoteTimingRequest& request);

// quantize_notes' clip lookup: the first clip whose id equals the text or whose name equals it
// ignoring case; else a signed whole number n: 1..count selects clip n, 0 the first clip. -1
// when nothing matches (and for an empty text).
int findQuantizeClip (const Track& track, const juce::String& clipText);

// move_notes' clip lookup: the track's only clip for an empty text; else the first clip whose id
// equals the text or whose name equals it ignoring case (so an empty text finds an unnamed clip).
// -1 when nothing matches.
int findMoveClip (const Track& track, const juce::String& clipText);
