// The starts a Quor run hands on to: the next command run of a compound request and the
// composition run of a "compose" plan. The starts themselves are not in this build.
#include "ai/panel/AIPanelComponent.h"

#include "ai/service/AIComposeService.h"

void AIPanelComponent::beginQuorCommandRun (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& queuedOperations)
{
    if (quorCommandStartHook)
    {
        quorCommandStartHook (prompt, apiKey, queuedOperations);
        return;
    }
    appendMessage ("error", notAvailableInThisBuild ("AIPanelComponent::startQuorCommand"));
}

void AIPanelComponent::beginQuorCompositionRun (const juce::String& prompt, bool scorePreview, const juce::String& apiKey, int mode)
{
    if (quorComposeStartHook)
    {
        quorComposeStartHook (prompt, scorePreview, apiKey, mode);
        return;
    }
    appendMessage ("error", notAvailableInThisBuild ("AIPanelComponent::startQuorCompose"));
}
