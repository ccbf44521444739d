// An operation the send road calls whose own work (the compose tool) is not in this build. It
// says so where the user reaches it and changes nothing.
#include "ai/panel/AIPanelComponent.h"

#include "ai/service/AIComposeService.h"

void AIPanelComponent::runComposeTool (const juce::var&, const juce::String&)
{
    reportNotAvailable ("runComposeTool");
    appendMessage ("error", notAvailableInThisBuild ("AIPanelComponent::runComposeTool"));
}
