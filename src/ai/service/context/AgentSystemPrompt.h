#pragma once

#include "ai/service/context/AgentPromptContext.h"

// The system prompt of every tool-calling chat request: role, tools, access, request categories,
// tool rules, apply-safety mode and the two data sections of the live song. English whatever the
// UI language. Built on the message thread at the moment a request starts; nothing is cached.
juce::String buildAgentSystemPrompt (const AgentPromptContext& context);

// "Use <language> for natural-language responses, ..."; empty for a blank or "auto" language.
juce::String buildResponseLanguageInstruction (const juce::String& language);

// The language sentence (when any) and the trimmed custom prompt (when any), joined by "\n".
juce::String buildUserInstructions (const juce::String& responseLanguage, const juce::String& customPrompt);

// "- name: description" per function tool of an OpenAI-style definition list, in list order.
juce::String toolDefinitionLines (const juce::var& definitions);
