#include "ai/service/AIComposeService.h"

// Stand-in until tool-calling requests land.
ToolCompletionResult AIComposeService::requestToolCompletion (const juce::String&, const juce::String&, const juce::String&,
                                                              const juce::String&, const juce::var&, AiRequestCallbacks) const
{
    ToolCompletionResult result;
    result.errorText = notAvailableInThisBuild ("AIComposeService::requestToolCompletion");
    return result;
}
