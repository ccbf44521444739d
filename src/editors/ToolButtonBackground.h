#pragma once

namespace juce { class Graphics; template <typename> class Rectangle; }

// The rounded body of a tool button in the editors' tool strips: the chosen tool stands out,
// a hovered one brightens.
void drawToolButtonBackground (juce::Graphics& g, juce::Rectangle<float> body, bool chosen, bool hovered);
