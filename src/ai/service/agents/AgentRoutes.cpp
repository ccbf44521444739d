#include "ai/service/AIComposeService.h"

// Stand-ins until the local agent routes land.
ChatCompletionResult AIComposeService::runCodexAppServer (const juce::String&, const juce::String&, const juce::String&,
                                                          AiRequestCallbacks, const juce::String&) const
{
    ChatCompletionResult result;
    result.errorText = notAvailableInThisBuild ("AIComposeService::runCodexAppServer");
    return result;
}

ChatCompletionResult AIComposeService::runClaudeCli (const juce::String&, const juce::String&, const juce::String&,
                                                     AiRequestCallbacks) const
{
    ChatCompletionResult result;
    result.errorText = notAvailableInThisBuild ("AIComposeService::runClaudeCli");
    return result;
}

ChatCompletionResult AIComposeService::runCursorAgentCli (const juce::String&, const juce::String&, const juce::String&,
                                                          AiRequestCallbacks) const
{
    ChatCompletionResult result;
    result.errorText = notAvailableInThisBuild ("AIComposeService::runCursorAgentCli");
    return result;
}
