#pragma once

#include <juce_events/juce_events.h>

// Signalled on the message thread after every change of the AI access level
// (AIPanelComponent::setAgentAccess). Process-wide, created on first use.
juce::ChangeBroadcaster& agentAccessChangeBroadcaster();
