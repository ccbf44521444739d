#pragma once

#include <juce_core/juce_core.h>

// The tool catalogue offered to a model in a tool-calling chat request, built anew on each call
// for an agent access level (0 read_only, 1 project, 2 full). Any thread.
namespace AgentToolCatalog
{
// {"type": "function", "function": {name, description, parameters}} entries in catalogue order:
// the DAW-operation tools first. The workspace tools, create_score and the chat tools join the
// catalogue with their own tables; until then only the DAW-operation table is offered (and the
// missing part is logged once per process).
juce::Array<juce::var> buildChatToolSchemas (int agentAccess);
} // namespace AgentToolCatalog
