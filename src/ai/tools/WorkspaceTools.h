#pragma once

#include <juce_core/juce_core.h>

namespace AgentToolCatalog
{
class ToolTable;
}

// The workspace tools offered to models in Full access: local files, commands, the web and VST3
// installation, plus get_plugin_status, which the AI panel answers itself. Five definitions in a
// fixed order, built once on first use (thread-safe) and never changed; any thread.
namespace WorkspaceTools
{
const AgentToolCatalog::ToolTable& toolTable();
// Whether the table holds the name (get_plugin_status included; exact, case-sensitive).
bool isWorkspaceTool (const juce::String& name);
// Deep copies: all five definitions in table order, or only get_plugin_status.
juce::Array<juce::var> getToolDefinitions (bool includeAll);
} // namespace WorkspaceTools
