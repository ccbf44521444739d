#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

// The JSON-schema builders of the DAW-operation and workspace tool sets, and the table that holds
// one tool set. Each builder returns a new object whose keys come in the order documented; the
// caller owns it. Window-free; any thread.
namespace AgentToolCatalog
{
// {"type": "string", "description": description}
juce::var stringProperty (juce::String description);
// {"type": "integer" or "number", "minimum": minimum, "maximum": maximum}; bounds stay doubles,
// so the JSON text shows them as floating-point numbers.
juce::var numberProperty (double minimum, double maximum, bool integer);
// {"type": "boolean"}
juce::var booleanProperty();
// A string property with an empty description, then "enum": the texts in order.
juce::var enumProperty (juce::StringArray values);
// {"type": "array", "items": items, "maxItems": maxItems}
juce::var arrayProperty (juce::var items, int maxItems);

using NamedSchema = std::pair<juce::String, juce::var>;
// {"type": "object", "properties": {...in order}, "additionalProperties": false, "required": [...]};
// "required" is written even when empty.
juce::var objectSchema (std::vector<NamedSchema> properties, juce::StringArray required = {});
// The integer property 16..32 plus "enum": [16, 32].
juce::var stepCountProperty();
// Appends {"type": "function", "function": {"name", "description", "parameters"}} to the list.
void addFunctionTool (juce::Array<juce::var>& list, juce::String name, juce::String description, juce::var parameters);

// One tool set: its definitions in order and a map from function.name to function.parameters in
// which the first definition of a repeated name wins. Never changed after construction, so a
// table built as a function-local static may be read from any thread.
class ToolTable final
{
public:
    explicit ToolTable (juce::Array<juce::var> definitions);

    const juce::Array<juce::var>& getDefinitions() const noexcept { return definitions; }
    // The tool's parameters (shared, read only), or the table's empty (void) value.
    const juce::var& findParameters (const juce::String& name) const noexcept;
    bool contains (const juce::String& name) const noexcept { return parameters.count (name) > 0; }

private:
    juce::Array<juce::var> definitions;
    std::map<juce::String, juce::var> parameters;
    const juce::var empty;

    JUCE_DECLARE_NON_COPYABLE (ToolTable)
};

// The tool catalogue offered to a model in a tool-calling chat request, built anew on each call
// for an agent access level (0 read_only, 1 project, 2 full; any other value counts as 1), in
// catalogue order: the DAW-operation tools, the workspace tools (all of them at level 2, else
// get_plugin_status alone), create_score, then the 31 chat tools. Read-only filtering is the
// caller's. ChatToolSchemas.cpp.
juce::Array<juce::var> buildChatToolSchemas (int agentAccess);
} // namespace AgentToolCatalog
