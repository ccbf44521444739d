#pragma once

#include <juce_core/juce_core.h>

// Builders of the chat tools' schemas. Unlike the closed forms of AgentToolCatalog (which the
// DAW-operation and workspace tables use), every property here carries a description, numbers
// have no bounds and "required" appears only when something is required; the string property and
// the function wrapper are AgentToolCatalog's own. Members keep the order in which they are set.
juce::var booleanProperty (const juce::String& description);
juce::var numberProperty (const juce::String& description);
juce::var stringProperty (const juce::String& description);
// {"type": "object", "properties": properties}; the properties object is shared, not copied.
juce::var objectSchema (const juce::var& properties);
// Sets "required" (when the list is not empty) and "additionalProperties": false on parameters
// (modified and referenced, not copied) and wraps it as {"type": "function", "function": {...}}.
juce::var functionTool (const juce::String& name, const juce::String& description, const juce::var& parameters,
                        const juce::StringArray& required);
