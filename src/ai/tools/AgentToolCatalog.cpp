#include "ai/tools/AgentToolCatalog.h"

namespace AgentToolCatalog
{
juce::var stringProperty (juce::String description)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "string");
    o->setProperty ("description", std::move (description));
    return juce::var (o);
}

juce::var numberProperty (double minimum, double maximum, bool integer)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", integer ? "integer" : "number");
    o->setProperty ("minimum", minimum);
    o->setProperty ("maximum", maximum);
    return juce::var (o);
}

juce::var booleanProperty()
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "boolean");
    return juce::var (o);
}

juce::var enumProperty (juce::StringArray values)
{
    auto schema = stringProperty ({});
    juce::Array<juce::var> list;
    for (const auto& v : values)
        list.add (v);
    schema.getDynamicObject()->setProperty ("enum", list);
    return schema;
}

juce::var arrayProperty (juce::var items, int maxItems)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "array");
    o->setProperty ("items", std::move (items));
    o->setProperty ("maxItems", maxItems);
    return juce::var (o);
}

juce::var objectSchema (std::vector<NamedSchema> properties, juce::StringArray required)
{
    auto* fields = new juce::DynamicObject();
    for (auto& [name, schema] : properties)
        fields->setProperty (name, std::move (schema));
    juce::Array<juce::var> names;
    for (const auto& r : required)
        names.add (r);
    auto* o = new juce::DynamicObject();
    o->setProperty ("type", "object");
    o->setProperty ("properties", juce::var (fields));
    o->setProperty ("additionalProperties", false);
    o->setProperty ("required", names);
    return juce::var (o);
}

juce::var stepCountProperty()
{
    auto schema = numberProperty (16, 32, true);
    schema.getDynamicObject()->setProperty ("enum", juce::Array<juce::var> { 16, 32 });
    return schema;
}

void addFunctionTool (juce::Array<juce::var>& list, juce::String name, juce::String description, juce::var parameters)
{
    auto* function = new juce::DynamicObject();
    function->setProperty ("name", std::move (name));
    function->setProperty ("description", std::move (description));
    function->setProperty ("parameters", std::move (parameters));
    auto* tool = new juce::DynamicObject();
    tool->setProperty ("type", "function");
    tool->setProperty ("function", juce::var (function));
    list.add (juce::var (tool));
}

ToolTable::ToolTable (juce::Array<juce::var> list) : definitions (std::move (list))
{
    // emplace keeps the entry already there: the first definition of a name wins.
    for (const auto& definition : definitions)
        parameters.emplace (definition["function"]["name"].toString(), definition["function"]["parameters"]);
}

const juce::var& ToolTable::findParameters (const juce::String& name) const noexcept
{
    const auto found = parameters.find (name);
    return found != parameters.end() ? found->second : empty;
}
} // namespace AgentToolCatalog
