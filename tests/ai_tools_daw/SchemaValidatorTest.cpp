#include "DawTestSupport.h"

#include "ai/tools/ToolArgumentValidator.h"

#include <gtest/gtest.h>

using velmora::test::daw::failureOf;
using velmora::test::daw::jsonValue;

namespace
{
struct ValidationCase
{
    const char* what;
    const char* schema;
    const char* value;
    const char* failure; // "" = passes
};

const char* const noteSchema = R"({"type": "object", "properties": {
    "notes": {"type": "array", "maxItems": 3, "items": {"type": "object", "required": ["pitch"],
              "properties": {"pitch": {"type": "integer", "minimum": 0, "maximum": 127}}}}}})";

TEST (SchemaValidator, TypeRulesInOrder)
{
    const ValidationCase cases[] = {
        // objects
        { "empty object, nothing required", R"({"type": "object", "properties": {}, "required": []})", "{}", "" },
        { "required name present with null", R"({"type": "object", "properties": {"a": {"type": "string"}}, "required": ["a"]})",
          R"({"a": null})", "args.a: expected string" },
        { "required name with null, no type below", R"({"type": "object", "properties": {"a": {}}, "required": ["a"]})",
          R"({"a": null})", "" },
        { "required name missing", R"({"type": "object", "properties": {"a": {}}, "required": ["a"]})", "{}", "args: missing a" },
        { "required before unknown fields", R"({"type": "object", "required": ["a"]})", R"({"x": 1})", "args: missing a" },
        { "unknown field without properties", R"({"type": "object"})", R"({"x": 1})", "args: unknown field x" },
        { "unknown field despite additionalProperties", R"({"type": "object", "properties": {}, "additionalProperties": true})",
          R"({"x": 1})", "args: unknown field x" },
        { "array is no object", R"({"type": "object"})", "[]", "args: expected object" },
        { "first bad property in value order", R"({"type": "object", "properties": {"a": {"type": "integer"}, "b": {"type": "boolean"}}})",
          R"({"b": 1, "a": "x"})", "args.b: expected boolean" },
        // arrays
        { "maxItems exceeded before elements", noteSchema, R"({"notes": [{"pitch": 200}, {"pitch": 1}, {"pitch": 2}, {"pitch": 3}]})",
          "args.notes: too many items; use smaller batches" },
        { "exactly maxItems", noteSchema, R"({"notes": [{"pitch": 0}, {"pitch": 1}, {"pitch": 127}]})", "" },
        { "element path", noteSchema, R"({"notes": [{"pitch": 0}, {"pitch": 1}, {"pitch": 128}]})",
          "args.notes[2].pitch: outside supported range" },
        { "element missing a required name", noteSchema, R"({"notes": [{}]})", "args.notes[0]: missing pitch" },
        { "minItems is not enforced", R"({"type": "array", "minItems": 1, "items": {"type": "string"}})", "[]", "" },
        { "object is no array", R"({"type": "array"})", "{}", "args: expected array" },
        { "missing items accepts every element", R"({"type": "array"})", R"([1, "a", null, {}])", "" },
        // numbers
        { "3.0 is an integer", R"({"type": "integer"})", "3.0", "" },
        { "3.5 is no integer", R"({"type": "integer"})", "3.5", "args: expected finite integer" },
        { "inclusive minimum", R"({"type": "integer", "minimum": -1.0, "maximum": 5.0})", "-1", "" },
        { "inclusive maximum", R"({"type": "number", "minimum": 0.0, "maximum": 0.95})", "0.95", "" },
        { "below minimum", R"({"type": "number", "minimum": 0.0, "maximum": 0.95})", "-0.0001", "args: outside supported range" },
        { "64-bit integer above maximum", R"({"type": "integer", "minimum": 0, "maximum": 536870911})", "9007199254740993",
          "args: outside supported range" },
        { "numeric text is no number", R"({"type": "integer"})", R"("4")", "args: expected number" },
        { "boolean is no number", R"({"type": "number"})", "true", "args: expected number" },
        { "null is no number", R"({"type": "number"})", "null", "args: expected number" },
        { "bounds of the wrong kind are no bounds", R"({"type": "integer", "minimum": "5", "maximum": [1]})", "-3", "" },
        // booleans
        { "0 is no boolean", R"({"type": "boolean"})", "0", "args: expected boolean" },
        { "false is a boolean", R"({"type": "boolean"})", "false", "" },
        // strings
        { "256 characters", R"({"type": "string"})", nullptr, "" },
        { "lone line feed", R"({"type": "string"})", R"("\n")", "args: expected a single line of at most 256 characters" },
        { "carriage return", R"({"type": "string"})", R"("a\rb")", "args: expected a single line of at most 256 characters" },
        { "number is no string", R"({"type": "string"})", "1", "args: expected string" },
        // enum
        { "enum text matches exactly", R"({"type": "string", "enum": ["1", "2"]})", R"("2")", "" },
        { "enum text is case-sensitive", R"({"type": "string", "enum": ["add"]})", R"("Add")", "args: unsupported choice" },
        { "number against text enum stops at the type", R"({"type": "string", "enum": ["1", "2"]})", "2", "args: expected string" },
        { "untyped text against number enum", R"({"enum": [1, 2]})", R"("2")", "args: unsupported choice" },
        { "untyped number against text enum", R"({"enum": ["1", "2"]})", "2", "args: unsupported choice" },
        { "numbers compare by value", R"({"type": "integer", "enum": [16, 32]})", "32.0", "" },
        { "between the choices", R"({"type": "integer", "minimum": 16, "maximum": 32, "enum": [16, 32]})", "24",
          "args: unsupported choice" },
        { "true is no 1", R"({"enum": [1]})", "true", "args: unsupported choice" },
        { "empty enum refuses everything", R"({"type": "string", "enum": []})", R"("a")", "args: unsupported choice" },
        { "enum of the wrong kind is skipped", R"({"type": "string", "enum": "a"})", R"("b")", "" },
        // no or unknown type
        { "no schema at all", "null", R"({"anything": [1, 2]})", "" },
        { "unknown type", R"({"type": "text"})", "5", "" },
        { "type of the wrong kind", R"({"type": ["string"]})", "5", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto value = c.value != nullptr ? jsonValue (c.value) : juce::var (juce::String::repeatedString ("é", 256));
        EXPECT_EQ (failureOf (validateToolArguments (value, jsonValue (c.schema), "args")), juce::String (c.failure));
    }
}

TEST (SchemaValidator, StringLengthCountsCharactersNotBytes)
{
    const auto schema = jsonValue (R"({"type": "string"})");
    EXPECT_TRUE (validateToolArguments (juce::String::repeatedString ("é", 256), schema, "p").wasOk());
    EXPECT_EQ (failureOf (validateToolArguments (juce::String::repeatedString ("a", 257), schema, "p")),
               "p: expected a single line of at most 256 characters");
}

TEST (SchemaValidator, NonFiniteNumbersAndTheCallersPath)
{
    const auto schema = jsonValue (R"({"type": "object", "properties": {"v": {"type": "number"}, "n": {"type": "integer"}}})");
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("v", std::numeric_limits<double>::infinity());
    EXPECT_EQ (failureOf (validateToolArguments (juce::var (object.get()), schema, "volume")), "volume.v: expected finite number");
    object->setProperty ("v", 1.0);
    object->setProperty ("n", std::nan (""));
    EXPECT_EQ (failureOf (validateToolArguments (juce::var (object.get()), schema, "")), ".n: expected finite integer");
}
} // namespace
