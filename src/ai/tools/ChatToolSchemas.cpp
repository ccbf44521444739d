#include "ai/tools/AgentToolCatalog.h"

#include "ai/service/AIComposeService.h"
#include "ai/tools/DawToolTable.h"

#include <atomic>

namespace AgentToolCatalog
{
juce::Array<juce::var> buildChatToolSchemas (int)
{
    static std::atomic<bool> reported { false };
    if (! reported.exchange (true))
        juce::Logger::writeToLog ("[AI] " + notAvailableInThisBuild ("AgentToolCatalog::buildChatToolSchemas (workspace and chat tools)"));
    return DawOperations::getToolDefinitions();
}
} // namespace AgentToolCatalog
