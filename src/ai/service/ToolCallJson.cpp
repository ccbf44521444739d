#include "ai/service/ToolCallJson.h"

bool isToolCallJson (const juce::var& value)
{
    if (const auto* elements = value.getArray())
    {
        if (elements->isEmpty())
            return false;
        for (const auto& element : *elements)
            if (! isToolCallJson (element))
                return false;
        return true;
    }

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto& properties = object->getProperties();
    const auto has = [&properties] (const char* key) { return properties.contains (juce::Identifier (key)); };

    if (properties[juce::Identifier ("tool")].isString() && has ("args"))
        return true;

    if (has ("name") && (has ("args") || has ("arguments")))
        return true;

    if (has ("tool_calls"))
        return isToolCallJson (properties[juce::Identifier ("tool_calls")]);

    if (auto* function = properties[juce::Identifier ("function")].getDynamicObject())
        return function->hasProperty ("name") && function->hasProperty ("arguments");

    return false;
}
