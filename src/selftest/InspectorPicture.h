#pragma once

#include "selftest/PictureContent.h"

class InspectorComponent;

// Checks of an inspector picture against the controls its layout must show. The list comes from
// the layout rules at the inspector's size, not from what the component tree happens to hold:
// - stacked (narrower than 380 or than tall): track name, Change Instrument, the MIDI-input and
//   audio-output buttons, "M", "S", "I", the faders and Delete Track; from a height of 720 also the
//   four effect cards and "+ Add Effect";
// - side by side: the "TRACK" heading, track name, role (when the track has one), "M", "S", the
//   faders, Change Instrument, the four effect cards and "+ Add Effect".
// A collapsed inspector shows none of them. The rows need room: a stacked inspector below about 520
// high gets empty rows by its rules, and fails here.

struct ShownControl
{
    juce::String name;
    const juce::Component* control = nullptr;
};

std::vector<ShownControl> inspectorControlsToShow (const InspectorComponent& inspector);

// Every listed control is showing, has a box wholly inside the inspector, overlaps no other listed
// control (the faders may run over Delete Track in a stacked layout below 720, as its minimum
// height allows) and shows ink in the PNG; every other laid-out control shows ink as well. Empty
// when all holds, else what does not ("'Delete Track' is not placed (0,0 0x0)").
juce::String describeInspectorPicture (const juce::File& png, const InspectorComponent& inspector);

// Writes the inspector's picture at the scale and checks it with describeInspectorPicture; what
// fails is printed on standard output. True when written and every check holds.
bool saveInspectorPicture (InspectorComponent& inspector, const juce::File& file, float scale);
