// Routing a finished compose result to its use (new song, edit in place, addition) and staging
// it as a candidate. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/conversation/ResultRouting.h"
#include "model/MusicProject.h"

bool AIPanelComponent::routeComposeResult (int mode, bool forceEditInPlace, const juce::String& prompt,
                                           const juce::String& classifierText, const juce::String& modelId,
                                           const AIComposeResult& result, juce::var& applySummary,
                                           const ProjectTab& originTab, bool preferNewSong)
{
    if (result.warning.isNotEmpty())
        appendMessage ("warning", result.warning);
    const auto& text = classifierText.isNotEmpty() ? classifierText : prompt;
    const auto route = decideComposeRoute (mode, forceEditInPlace, preferNewSong, result.incomplete, result.intent, text);
    return stageComposeResult (prompt, modelId, result, applySummary, originTab, route == ComposeRoute::editInPlace,
                               route == ComposeRoute::newSong, true);
}

bool AIPanelComponent::stageReimportedResult (const juce::String& prompt, const juce::String& modelId,
                                              const AIComposeResult& result, bool incomplete)
{
    const auto route = decideReimportRoute (incomplete, result.intent, prompt);
    juce::var applySummary (new juce::DynamicObject());
    return stageComposeResult (prompt, modelId, result, applySummary, ProjectTab(), route == ComposeRoute::editInPlace,
                               route == ComposeRoute::newSong, true);
}
