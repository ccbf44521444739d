#include "ai/service/AIComposeService.h"

ChatCompletionResult AIComposeService::runCodexAppServer (const juce::String&, const juce::String&, const juce::String&,
                                                          AiRequestCallbacks, const juce::String&) const
{
    ChatCompletionResult result;
    result.errorText = notAvailableInThisBuild ("AIComposeService::runCodexAppServer");
    return result;
}
