#include "editors/TimelineChrome.h"

#include "panels/StandInPanel.h"

TimelineTabBarComponent::TimelineTabBarComponent (MainComponent& o) : owner (o) { setName ("TimelineTabBarComponent"); }
void TimelineTabBarComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "TimelineTabBarComponent"); }

ToolStripComponent::ToolStripComponent (MainComponent& o) : owner (o) { setName ("ToolStripComponent"); }
void ToolStripComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "ToolStripComponent"); }

RulerComponent::RulerComponent (MainComponent& o) : owner (o) { setName ("RulerComponent"); }
void RulerComponent::paint (juce::Graphics& g) { paintStandIn (g, *this, "RulerComponent"); }
