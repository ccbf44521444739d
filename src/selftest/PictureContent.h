#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Checks of what a written picture shows, read back from its PNG file. The places to look at come
// from the component tree (a child's bounds), never from the painter; the picture's background is
// its most common colour, and "ink" is a pixel that differs from it by more than 40 in a channel.

// A named area of the pictured component, in its local coordinates.
struct PictureArea
{
    juce::String name;
    juce::Rectangle<int> area;
};

// The child's box in the ancestor's coordinates (the child's own bounds carried up the tree).
juce::Rectangle<int> boundsWithin (const juce::Component& ancestor, const juce::Component& child);

// Reads the PNG of the pictured component back and requires ink in every area: at least one pixel
// in 200 and never fewer than 12. Empty when all show, else what is missing ("unreadable",
// "heading 'Projects' (0,93 500x45) is blank", "no area to check").
juce::String describeBlankAreas (const juce::File& png, const juce::Component& pictured, const std::vector<PictureArea>& areas);

// The opposite: every area shows less ink than describeBlankAreas asks for. Empty when none shows
// ink, else which do.
juce::String describeInkedAreas (const juce::File& png, const juce::Component& pictured, const std::vector<PictureArea>& areas);

// The areas of the showing controls (buttons, sliders, combo boxes, text editors and labels with
// text) among the component's descendants, each clipped to the component; controls without a box
// are left out, so a layout that placed none gives no area.
std::vector<PictureArea> controlAreas (const juce::Component& pictured);

// The picture shows its controls: at least minimumControls of them have a box, and each shows ink.
juce::String describeBlankControls (const juce::File& png, const juce::Component& pictured, int minimumControls);

// Writes the component's picture at the scale and reads it back with describeBlankControls; what is
// blank is printed on standard output. True when written and every control shows.
bool saveControlsPicture (juce::Component& component, const juce::File& file, float scale, int minimumControls);
