#pragma once

#include "ai/service/AISuggestion.h"

class AIComposeService;
class MusicProject;

// The system and user prompts of a compose request in the requested reply format.
juce::String buildComposeSystemPrompt (const AIComposeService& service, const MusicProject& project,
                                       ComposeFormat format, const juce::String& requestText);
juce::String buildComposeUserPrompt (const AIComposeService& service, const juce::String& requestText,
                                     const MusicProject& project, ComposeFormat format);
