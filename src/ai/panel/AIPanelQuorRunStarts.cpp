// The starts a Quor run hands on to: the next command run of a compound request and the
// composition run of a "compose" plan; tests replace them through the hooks.
#include "ai/panel/AIPanelComponent.h"


void AIPanelComponent::beginQuorCommandRun (const juce::String& prompt, const juce::String& apiKey, const juce::StringArray& queuedOperations)
{
    if (quorCommandStartHook)
    {
        quorCommandStartHook (prompt, apiKey, queuedOperations);
        return;
    }
    startQuorCommand (prompt, apiKey, queuedOperations);
}

void AIPanelComponent::beginQuorCompositionRun (const juce::String& prompt, bool scorePreview, const juce::String& apiKey, int mode)
{
    if (quorComposeStartHook)
    {
        quorComposeStartHook (prompt, scorePreview, apiKey, mode);
        return;
    }
    startQuorCompose (prompt, scorePreview, apiKey, mode);
}
