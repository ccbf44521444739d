#include "ai/service/AIComposeService.h"

// Stand-in until the reply readers land.
AIComposeResult AIComposeService::recoverPartialReply (const juce::String&, ComposeFormat, int) const
{
    AIComposeResult result;
    result.error = notAvailableInThisBuild ("AIComposeService::recoverPartialReply");
    return result;
}
