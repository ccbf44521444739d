#include "ai/service/ToolSchemaBuilders.h"

namespace
{
juce::var typedProperty (const char* type, const juce::String& description)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", juce::String (type));
    object->setProperty ("description", description);
    return juce::var (object);
}
} // namespace

juce::var booleanProperty (const juce::String& description) { return typedProperty ("boolean", description); }
juce::var numberProperty (const juce::String& description)  { return typedProperty ("number", description); }
juce::var stringProperty (const juce::String& description)  { return typedProperty ("string", description); }

juce::var objectSchema (const juce::var& properties)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "object");
    object->setProperty ("properties", properties);
    return juce::var (object);
}

juce::var functionTool (const juce::String& name, const juce::String& description, const juce::var& parameters,
                        const juce::StringArray& required)
{
    if (auto* schema = parameters.getDynamicObject())
    {
        if (! required.isEmpty())
        {
            juce::Array<juce::var> names;
            for (const auto& r : required)
                names.add (r);
            schema->setProperty ("required", names);
        }
        schema->setProperty ("additionalProperties", false);
    }

    auto* function = new juce::DynamicObject();
    function->setProperty ("name", name);
    function->setProperty ("description", description);
    function->setProperty ("parameters", parameters);
    auto* tool = new juce::DynamicObject();
    tool->setProperty ("type", "function");
    tool->setProperty ("function", juce::var (function));
    return juce::var (tool);
}
