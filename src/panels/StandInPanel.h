#pragma once

namespace juce { class Graphics; class Component; }

// How a panel that this build does not have yet shows itself: its background and the line
// "<member>: not available in this build." centred in small grey text.
void paintStandIn (juce::Graphics& g, juce::Component& component, const char* member);
