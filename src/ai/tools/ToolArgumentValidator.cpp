#include "ai/tools/ToolArgumentValidator.h"

#include <cmath>

namespace
{
// Pooled once: a lookup by a literal would pool the text again on every call.
namespace schemaKey
{
const juce::Identifier type { "type" }, required { "required" }, properties { "properties" }, enumChoices { "enum" },
    maxItems { "maxItems" }, items { "items" }, minimum { "minimum" }, maximum { "maximum" };
} // namespace schemaKey

juce::Result schemaFailure (const juce::String& path, const juce::String& problem)
{
    return juce::Result::fail (path + ": " + problem);
}

bool isSchemaNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }
bool isSchemaObject (const juce::var& v) { return ! v.isArray() && v.getDynamicObject() != nullptr; }

// Type-aware equality for the enum check: texts exactly, numbers by value whatever their width,
// never a text against a number (juce::var's own == takes "2" for 2).
bool sameArgumentValue (const juce::var& a, const juce::var& b)
{
    if (isSchemaNumber (a) && isSchemaNumber (b))
    {
        if (a.isDouble() || b.isDouble())
            return (double) a == (double) b;
        return (juce::int64) a == (juce::int64) b;
    }
    return a.equalsWithSameType (b);
}

const juce::var* findSchemaField (const juce::NamedValueSet& fields, const juce::String& name)
{
    for (const auto& field : fields)
        if (field.name.toString() == name)
            return &field.value;
    return nullptr;
}

juce::Result validateEnumChoice (const juce::var& value, const juce::var& schema, const juce::String& path)
{
    const auto& choices = schema[schemaKey::enumChoices];
    if (! choices.isArray())
        return juce::Result::ok();
    for (const auto& choice : *choices.getArray())
        if (sameArgumentValue (value, choice))
            return juce::Result::ok();
    return schemaFailure (path, "unsupported choice");
}

juce::Result validateObjectValue (const juce::var& value, const juce::var& schema, const juce::String& path)
{
    auto* object = isSchemaObject (value) ? value.getDynamicObject() : nullptr;
    if (object == nullptr)
        return schemaFailure (path, "expected object");

    if (const auto& required = schema[schemaKey::required]; required.isArray())
        for (const auto& name : *required.getArray())
            if (name.isString() && findSchemaField (object->getProperties(), name.toString()) == nullptr)
                return schemaFailure (path, "missing " + name.toString());

    const auto& properties = schema[schemaKey::properties];
    auto* known = isSchemaObject (properties) ? properties.getDynamicObject() : nullptr;
    for (const auto& field : object->getProperties())
    {
        const auto* fieldSchema = known != nullptr ? known->getProperties().getVarPointer (field.name) : nullptr;
        if (fieldSchema == nullptr)
            return schemaFailure (path, "unknown field " + field.name.toString());
        if (auto inner = validateToolArguments (field.value, *fieldSchema, path + "." + field.name.toString()); inner.failed())
            return inner;
    }
    return juce::Result::ok();
}

juce::Result validateArrayValue (const juce::var& value, const juce::var& schema, const juce::String& path)
{
    if (! value.isArray())
        return schemaFailure (path, "expected array");

    const auto* items = value.getArray();
    if (const auto& maxItems = schema[schemaKey::maxItems]; isSchemaNumber (maxItems))
    {
        const double limit = maxItems;
        if (std::isfinite (limit) && (double) items->size() > std::trunc (limit))
            return schemaFailure (path, "too many items; use smaller batches");
    }

    const auto& itemSchema = schema[schemaKey::items];
    for (int i = 0; i < items->size(); ++i)
        if (auto inner = validateToolArguments (items->getReference (i), itemSchema, path + "[" + juce::String (i) + "]"); inner.failed())
            return inner;
    return juce::Result::ok();
}

juce::Result validateNumberValue (const juce::var& value, const juce::var& schema, const juce::String& path, const juce::String& type)
{
    if (! isSchemaNumber (value))
        return schemaFailure (path, "expected number");

    const double number = value;
    if (! std::isfinite (number) || (type == "integer" && number != std::floor (number)))
        return schemaFailure (path, "expected finite " + type);

    const auto& minimum = schema[schemaKey::minimum];
    const auto& maximum = schema[schemaKey::maximum];
    if ((isSchemaNumber (minimum) && number < (double) minimum) || (isSchemaNumber (maximum) && number > (double) maximum))
        return schemaFailure (path, "outside supported range");
    return juce::Result::ok();
}

juce::Result validateStringValue (const juce::var& value, const juce::String& path)
{
    if (! value.isString())
        return schemaFailure (path, "expected string");
    const auto text = value.toString();
    if (text.length() > 256 || text.containsAnyOf ("\r\n"))
        return schemaFailure (path, "expected a single line of at most 256 characters");
    return juce::Result::ok();
}

juce::Result validateTypedValue (const juce::var& value, const juce::var& schema, const juce::String& path)
{
    const auto& typeValue = schema[schemaKey::type];
    const auto type = typeValue.isString() ? typeValue.toString() : juce::String();

    if (type == "object")
        return validateObjectValue (value, schema, path);
    if (type == "array")
        return validateArrayValue (value, schema, path);
    if (type == "number" || type == "integer")
        return validateNumberValue (value, schema, path, type);
    if (type == "boolean")
        return value.isBool() ? juce::Result::ok() : schemaFailure (path, "expected boolean");
    if (type == "string")
        return validateStringValue (value, path);
    return juce::Result::ok();
}
} // namespace

juce::Result validateToolArguments (const juce::var& value, const juce::var& schema, const juce::String& path)
{
    if (auto typed = validateTypedValue (value, schema, path); typed.failed())
        return typed;
    return validateEnumChoice (value, schema, path);
}
