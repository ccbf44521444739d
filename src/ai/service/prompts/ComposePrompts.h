#pragma once

#include "ai/service/AISuggestion.h"

#include <functional>
#include <vector>

class AIComposeService;
class MusicProject;
struct RecentInstrument;

// The system and user prompts of a compose request in the requested reply format. Pure builders:
// they read the service's members and the project, which the caller leaves unchanged meanwhile.
juce::String buildComposeSystemPrompt (const AIComposeService& service, const MusicProject& project,
                                       ComposeFormat format, const juce::String& requestText);
juce::String buildComposeUserPrompt (const AIComposeService& service, const juce::String& requestText,
                                     const MusicProject& project, ComposeFormat format);

// The format texts with their additions, without the leading priority paragraph.
juce::String buildSuggestionsMarkdownPrompt (const AIComposeService& service, const MusicProject& project,
                                             const juce::String& requestText);
juce::String buildLaneScorePrompt (const AIComposeService& service, const MusicProject& project,
                                   const juce::String& requestText);
juce::String buildCompactPitchPrompt (const AIComposeService& service, const MusicProject& project,
                                      const juce::String& requestText);

// The paragraph that opens every compose prompt and the agent prompt (one line).
juce::String instrumentSelectionPriorityBlock();

// The favourite entries of the service's recent instruments, in list order.
std::vector<std::reference_wrapper<const RecentInstrument>> favoriteRecentInstruments (const AIComposeService& service);

// The two Markdown documents describing the song ("# VLMX_CONTEXT v1" and the blueprint).
juce::String buildProjectContext (const AIComposeService& service, const MusicProject& project);
juce::String buildProjectBlueprintContext (const AIComposeService& service, const MusicProject& project);

// Pieces of the user prompt.
juce::String sampleLibraryPitchContext (const MusicProject& project, const juce::StringArray& installedVstInstruments);
void existingNotesSummary (juce::String& out, const MusicProject& project);
bool projectHasMusicalContent (const MusicProject& project);

// The first maxChars code points followed by "…[truncated]" when the text is longer and maxChars is
// positive; otherwise the text unchanged.
juce::String truncateForPrompt (const juce::String& text, int maxChars);
