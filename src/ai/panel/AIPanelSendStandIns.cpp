// Operations the send road calls whose own work (the compose tool, result routing) is not in
// this build. Each says so where the user reaches it and changes nothing.
#include "ai/panel/AIPanelComponent.h"

#include "ai/service/AIComposeService.h"

bool AIPanelComponent::routeComposeResult (int, bool, const juce::String&, const juce::String&, const juce::String&,
                                           const AIComposeResult&, juce::var& applySummary, const ProjectTab&, bool)
{
    const auto message = notAvailableInThisBuild ("AIPanelComponent::routeComposeResult");
    reportNotAvailable ("routeComposeResult");
    appendMessage ("error", message);
    auto* summary = new juce::DynamicObject();
    summary->setProperty ("success", false);
    summary->setProperty ("reason", message);
    applySummary = juce::var (summary);
    return false;
}
