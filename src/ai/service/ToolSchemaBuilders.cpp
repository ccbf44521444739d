#include "ai/service/ToolSchemaBuilders.h"

#include "ai/tools/AgentToolCatalog.h"

juce::var booleanProperty (const juce::String& description)
{
    auto property = AgentToolCatalog::booleanProperty();
    property.getDynamicObject()->setProperty ("description", description);
    return property;
}

juce::var numberProperty (const juce::String& description)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "number");
    object->setProperty ("description", description);
    return juce::var (object);
}

juce::var stringProperty (const juce::String& description) { return AgentToolCatalog::stringProperty (description); }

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

    juce::Array<juce::var> wrapped;
    AgentToolCatalog::addFunctionTool (wrapped, name, description, parameters);
    return wrapped.getReference (0);
}
