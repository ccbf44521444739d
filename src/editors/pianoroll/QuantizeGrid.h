#pragma once

namespace juce
{
class ComboBox;
}

// The seven quantize grid choices (ids 1..7; 3, the 1/16 note, is the default everywhere).

// Length of a grid choice in ticks: any id outside 1..7 counts as 3; rounded half away from
// zero, at least 1.
int quantizeGridTicks (int ppq, int gridId);

// Adds the seven choices in display order (1/4, 1/4 triplet, 1/8, ...) with their ids.
void fillQuantizeGridChoices (juce::ComboBox& box);
