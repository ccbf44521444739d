#pragma once

#include <juce_core/juce_core.h>

#include <vector>

struct FxSlot;

// Appends one "  VST target: trackId=<id> target=fx fxSlot=<n> plugin=<name> bypass=<true|false>"
// line per insert slot, in chain order (fxSlot 1-based), for the chat system prompt's snapshot.
void appendVstTargetLines (juce::String& out, const juce::String& trackId, const std::vector<FxSlot>& chain);
