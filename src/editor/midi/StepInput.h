#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

class MusicProject;
struct MidiClip;
struct Track;

// One step written by step input: where, into which track, and the notes it wrote.
struct StepInputRecord
{
    int position = 0;
    juce::String trackId;
    juce::StringArray noteIds;
};

// Step input from a MIDI keyboard: keys held together form a chord at one position; releasing the
// last one moves on by a step. Owned by the main window; message thread only.
struct StepInputState
{
    int stepLength = 240;  // ticks per step, also the base of the note length
    int gatePercent = 100; // note length as a percentage of the step
    int inputPosition = -1; // tick of the open step, -1 when none is open
    std::set<int> heldKeys;
    std::vector<StepInputRecord> history; // oldest first

    // Switching step input on or off starts from a clean state.
    void reset()
    {
        heldKeys.clear();
        history.clear();
        inputPosition = -1;
    }

    int noteLength() const noexcept { return juce::jmax (1, stepLength * gatePercent / 100); }
};

// Writes one key into the open step (or opens one at position when no key is held) of the track;
// false for an invalid track index.
bool addStepNote (StepInputState& state, MusicProject& project, int trackIndex, int position, int key, int velocity);

// The MIDI clip of the track that takes a note from startTick to endTick: one that covers the
// start, else the preceding clip lengthened when the gap is at most a bar, else a new "Step
// Input" clip. A clip never runs past the start of the next clip of the track.
MidiClip& findOrCreateStepClip (MusicProject& project, Track& track, int startTick, int endTick);

// Removes the newest step that still has notes; returns its position, or -1 when none is left.
int stepBack (StepInputState& state, MusicProject& project);

// The position rounded to the nearest multiple of the step length, halves to the even multiple,
// never below 0.
int roundToStep (int position, int stepLength);
