#pragma once

#include <juce_core/juce_core.h>

#include <map>

// What the MusicXML reader hands to its direction reader: the running state of one part and bar.
namespace Score
{
struct Document;
struct MeasureInfo;
struct Measure;

namespace XmlRead
{
struct PedalSoundValue
{
    bool present = false;
    bool down = false;
    int value = 127;
};

struct DirectionState
{
    int position = 0;                      // current position in the bar, ticks
    int divisions = 1;
    int& velocity;                         // the part's current velocity
    std::map<int, juce::String>& pendingDynamics;  // staff → mark waiting for its next note
    bool (&pedalDown)[3];                  // running damper, sostenuto, soft state
    MeasureInfo& bar;
    Measure& measure;
};

// round(value × 480 / divisions), halves to even; divisions below 2 count as 1.
int durationToTicks (const juce::String& value, int divisions);

// One direction, or a sound standing directly in a measure. Never fails.
void readDirection (const juce::XmlElement& element, DirectionState& state);
void readPedalMarks (const juce::XmlElement& element, int position, int staff, bool (&pedalDown)[3], Measure& measure);
void readJumpWords (const juce::String& text, MeasureInfo& bar);
PedalSoundValue readPedalSoundValue (const juce::String& attribute);

// Hairpins become gradual velocity changes; runs after normalisation.
void applyHairpinVelocities (Document& document);
} // namespace XmlRead
} // namespace Score
