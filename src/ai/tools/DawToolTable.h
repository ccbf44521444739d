#pragma once

#include <juce_core/juce_core.h>

namespace AgentToolCatalog
{
class ToolTable;
}

// The DAW-operation tool definitions offered to models: sixteen tools {"type": "function",
// "function": {name, description, parameters}} in a fixed order. Built once on first use
// (thread-safe) and never changed; any thread.
namespace DawOperations
{
// The table, built from buildToolSchemas on first use.
const AgentToolCatalog::ToolTable& toolTable();
// The sixteen definitions, freshly built (the table's source).
juce::Array<juce::var> buildToolSchemas();
// A deep copy of every definition, in table order; callers may change their copy.
juce::Array<juce::var> getToolDefinitions();
// The tool's "parameters" schema (shared, read only), or void for a name not in the table.
juce::var findToolParameters (const juce::String& name);
// Whether the table holds the name (exact, case-sensitive).
bool isDawOperationTool (const juce::String& name);
} // namespace DawOperations
