#include "ai/service/AIComposeService.h"
#include "ai/service/StandIns.h"

// Stand-ins until conversation history and attachments land. Without history or attachments they
// give exactly what the full forms give; with them the request stops instead of dropping them.
void AIComposeService::appendHistoryMessages (juce::Array<juce::var>&) const
{
    if (! conversationHistory.empty())
        throw MemberNotAvailable ("AIComposeService::appendHistoryMessages");
}

juce::var AIComposeService::buildUserMessageContent (const juce::String& prompt) const
{
    if (! attachments.empty())
        throw MemberNotAvailable ("AIComposeService::buildUserMessageContent");
    return prompt;
}
