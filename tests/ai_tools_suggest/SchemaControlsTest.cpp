#include "ai/quor/ToolActionEntries.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String::fromUTF8 (json));
}

struct Walk
{
    juce::Array<juce::var> out;

    Walk (const char* schemaJson, const juce::var& current, juce::Array<double> numbers = {},
          const juce::var& base = juce::var (new juce::DynamicObject()))
    {
        collectSchemaControls (numbers, out, "tool", "lbl", base, parse (schemaJson), current, {});
    }

    juce::StringArray labels() const
    {
        juce::StringArray result;
        for (const auto& entry : out)
            result.add (entry["label"].toString());
        return result;
    }

    juce::String argsText (int i) const { return juce::JSON::toString (out[i]["args"], true); }
};

juce::var object (const char* json) { return parse (json); }

TEST (SchemaControls, LeafCandidatesFollowTheSchemaType)
{
    struct Case
    {
        const char* schema;
        const char* current;
        juce::Array<double> numbers;
        juce::StringArray labels;
    };
    const Case cases[] = {
        // A boolean leaf always yields 1 then 0, whatever its current value.
        { R"({"type":"object","properties":{"on":{"type":"boolean"}}})", R"({"on":false})", { 1.0, 0.0 },
          { "tool / lbl / on = 1", "tool / lbl / on = 0" } },
        // Enum entries as they stand, never prompt numbers.
        { R"({"type":"object","properties":{"role":{"type":"string","enum":["bass","drums"]}}})", "{}", { 3.0 },
          { "tool / lbl / role = bass", "tool / lbl / role = drums" } },
        // No bounds: both count as 0, so only a prompt 0 and nudges to 0.
        { R"({"type":"object","properties":{"x":{"type":"number"}}})", R"({"x":7.5})", { 5.0, 0.0 },
          { "tool / lbl / x = " + juce::var (0.0).toString() } },
        // Integer 0..127 at 100: nudges of 6.35 round half away from zero to 94 and 106.
        { R"({"type":"object","properties":{"v":{"type":"integer","minimum":0,"maximum":127}}})", R"({"v":100})", {},
          { "tool / lbl / v = 94", "tool / lbl / v = 106" } },
        // At 127 the upper nudge clamps to 127.
        { R"({"type":"object","properties":{"v":{"type":"integer","minimum":0,"maximum":127}}})", R"({"v":127})", {},
          { "tool / lbl / v = 121", "tool / lbl / v = 127" } },
        // 3.5 is no integer candidate; 3.0 is, as 3; a repeat of a candidate is dropped.
        { R"({"type":"object","properties":{"v":{"type":"integer","minimum":0,"maximum":10}}})", "{}", { 3.5, 3.0, 3.0 },
          { "tool / lbl / v = 3" } },
        // A prompt number within 20..300 is proposed; one outside is not.
        { R"({"type":"object","properties":{"bpm":{"type":"number","minimum":20,"maximum":300}}})", "{}", { 120.0, 400.0 },
          { "tool / lbl / bpm = " + juce::var (120.0).toString() } },
        // Plain strings and arrays add nothing.
        { R"({"type":"object","properties":{"s":{"type":"string"},"a":{"type":"array"}}})", R"({"s":"x"})", { 1.0 }, {} },
    };
    for (const auto& c : cases)
    {
        Walk walk (c.schema, object (c.current), c.numbers);
        EXPECT_EQ (walk.labels(), c.labels) << c.schema;
    }
}

TEST (SchemaControls, IntegerCandidatesAreStoredAsInts)
{
    Walk walk (R"({"type":"object","properties":{"v":{"type":"integer","minimum":0,"maximum":127}}})", object (R"({"v":100})"),
               { 3.0 });
    ASSERT_EQ (walk.out.size(), 3);
    for (const auto& entry : walk.out)
        EXPECT_TRUE (entry["args"]["v"].isInt()) << entry["label"].toString();
    EXPECT_EQ ((int) walk.out[0]["args"]["v"], 3);

    Walk number (R"({"type":"object","properties":{"x":{"type":"number","minimum":0,"maximum":1}}})", object (R"({"x":0.5})"));
    ASSERT_EQ (number.out.size(), 2);
    EXPECT_TRUE (number.out[0]["args"]["x"].isDouble());
    EXPECT_NEAR ((double) number.out[0]["args"]["x"], 0.45, 1e-12);
}

TEST (SchemaControls, NestedPathsBuildFreshObjectsOverTheBaseArguments)
{
    auto base = object (R"({"trackId":"t1","a":{"old":1}})");
    Walk walk (R"({"type":"object","properties":{"a":{"type":"object","properties":{"b":{"type":"boolean"}}}}})",
               object ("{}"), {}, base);
    EXPECT_EQ (walk.labels(), juce::StringArray ({ "tool / lbl / a.b = 1", "tool / lbl / a.b = 0" }));
    EXPECT_EQ (walk.argsText (0), R"({"trackId": "t1", "a": {"b": true}})");
    EXPECT_EQ (walk.argsText (1), R"({"trackId": "t1", "a": {"b": false}})");
    EXPECT_EQ (walk.out[0]["tool"].toString(), "tool");

    // The base arguments and the earlier entries are never shared or changed.
    EXPECT_EQ (juce::JSON::toString (base, true), R"({"trackId": "t1", "a": {"old": 1}})");
    EXPECT_NE (walk.out[0]["args"].getDynamicObject(), walk.out[1]["args"].getDynamicObject());
}

TEST (SchemaControls, ObjectPropertiesAreWalkedInOrderWithTheirCurrentValues)
{
    Walk walk (R"({"type":"object","properties":{
                   "z":{"type":"boolean"},
                   "m":{"type":"object","properties":{"level":{"type":"number","minimum":0,"maximum":2}}},
                   "a":{"type":"string","enum":["x"]}}})",
               object (R"({"m":{"level":1.0}})"));
    EXPECT_EQ (walk.labels(), juce::StringArray ({ "tool / lbl / z = 1", "tool / lbl / z = 0", "tool / lbl / m.level = 0.9",
                                                   "tool / lbl / m.level = 1.1", "tool / lbl / a = x" }));
}
} // namespace
