#include "DawTestSupport.h"
#include "TestAppData.h"

#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/DawToolTable.h"
#include "ai/tools/ToolArgumentValidator.h"

#include <gtest/gtest.h>

using velmora::test::daw::failureOf;
using velmora::test::daw::jsonValue;

namespace
{
juce::File dawToolsGolden()
{
    return velmora::test::testDataDir().getSiblingFile ("ai").getChildFile ("golden").getChildFile ("daw-tools.json");
}

juce::String definitionsText()
{
    return juce::JSON::toString (juce::var (DawOperations::getToolDefinitions()), false).replace ("\r\n", "\n") + "\n";
}

// The whole wire format at once: names, descriptions, fields, bounds, choices and limits.
TEST (DawToolTable, DefinitionsEqualTheReviewedGolden)
{
    const auto golden = dawToolsGolden();
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_UPDATE_GOLDEN", {}) == "1")
        ASSERT_TRUE (golden.replaceWithText (definitionsText()));
    ASSERT_TRUE (golden.existsAsFile()) << golden.getFullPathName();
    EXPECT_EQ (definitionsText(), golden.loadFileAsString().replace ("\r\n", "\n"));

    // The golden reads back into the same shapes the validator sees.
    const auto tools = jsonValue (golden.loadFileAsString());
    ASSERT_EQ (tools.size(), 16);
    juce::StringArray emptyRequired;
    for (const auto& tool : *tools.getArray())
        if (tool["function"]["parameters"]["required"].isArray() && tool["function"]["parameters"]["required"].size() == 0)
            emptyRequired.add (tool["function"]["name"].toString());
    EXPECT_EQ (emptyRequired.joinIntoString (","), "get_daw_state,set_master_effects,set_loop,configure_editor,configure_recording");
}

TEST (DawToolTable, ReturnedCopiesAreDeep)
{
    auto first = DawOperations::getToolDefinitions();
    auto& notes = first.getReference (4);
    ASSERT_EQ (notes["function"]["name"].toString(), "edit_notes");
    notes["function"]["parameters"]["properties"]["changes"]["items"]["properties"].getDynamicObject()->removeProperty ("pitch");
    notes["function"].getDynamicObject()->setProperty ("name", "changed");
    first.getReference (0)["function"]["parameters"]["required"].getArray()->add ("scope");

    EXPECT_EQ (definitionsText(), dawToolsGolden().loadFileAsString().replace ("\r\n", "\n"));
    EXPECT_TRUE (DawOperations::isDawOperationTool ("edit_notes"));
    EXPECT_FALSE (DawOperations::isDawOperationTool ("changed"));
    EXPECT_EQ (DawOperations::findToolParameters ("get_daw_state")["required"].size(), 0);
}

TEST (DawToolTable, CatalogBuildersAndTheFirstDefinitionOfANameWins)
{
    EXPECT_EQ (juce::JSON::toString (AgentToolCatalog::objectSchema ({}), true),
               R"({"type": "object", "properties": {}, "additionalProperties": false, "required": []})");
    EXPECT_EQ (juce::JSON::toString (AgentToolCatalog::numberProperty (1, 16, true), true),
               R"({"type": "integer", "minimum": 1.0, "maximum": 16.0})");

    juce::Array<juce::var> list;
    AgentToolCatalog::addFunctionTool (list, "same", "first", AgentToolCatalog::objectSchema ({ { "a", AgentToolCatalog::booleanProperty() } }));
    AgentToolCatalog::addFunctionTool (list, "same", "second", AgentToolCatalog::objectSchema ({}, { "b" }));
    const AgentToolCatalog::ToolTable table (list);
    EXPECT_EQ (table.getDefinitions().size(), 2);
    EXPECT_EQ (table.getDefinitions()[1]["function"]["description"].toString(), "second");
    EXPECT_TRUE (table.findParameters ("same")["properties"].hasProperty ("a"));
    EXPECT_TRUE (table.contains ("same"));
    EXPECT_TRUE (table.findParameters ("other").isVoid());
    EXPECT_FALSE (table.contains ("Same"));
}

TEST (DawToolTable, CallsAreValidatedAgainstTheTableSchemas)
{
    const auto changes = [] (int count, const char* change)
    {
        juce::StringArray entries;
        for (int i = 0; i < count; ++i)
            entries.add (change);
        return R"({"trackId": "1", "clipId": "1", "changes": [)" + entries.joinIntoString (",") + "]}";
    };
    const struct
    {
        const char* tool;
        juce::String args;
        const char* failure;
    } cases[] = {
        { "set_master_effects", R"({"volume": 2.5})", "args.volume: outside supported range" },
        { "set_master_effects", R"({"volume": 2})", "" },
        { "set_master_effects", R"({"eq": {"lowQ": 0.1}, "limiter": {"targetLufs": -6}})", "" },
        { "edit_notes", changes (2049, R"({"action": "delete"})"), "args.changes: too many items; use smaller batches" },
        { "edit_notes", changes (2048, R"({"action": "delete"})"), "" },
        { "edit_notes", R"({"trackId": "1", "clipId": "1", "changes": [{"action": "add"}, {"action": "add"}, {"action": "add"},
                            {"action": "add", "pitch": 200}]})", "args.changes[3].pitch: outside supported range" },
        { "edit_notes", R"({"trackId": "1"})", "args: missing clipId" },
        { "edit_drums", R"({"trackId": "1", "rows": [], "numSteps": 24})", "args.numSteps: unsupported choice" },
        { "edit_drums", R"({"trackId": "1", "rows": [], "numSteps": 32})", "" },
        { "edit_drums", R"({"trackId": "1", "rows": [{"pitch": 36, "steps": [{"step": 33}]}]})",
          "args.rows[0].steps[0].step: outside supported range" },
        { "set_track_effects", R"({"trackId": "1", "delay": {"preset": "slap"}})", "args.delay: unknown field preset" },
        { "configure_editor", R"({"snapGridTicks": -1})", "" },
        { "configure_editor", R"({"rangeStartTick": -1})", "args.rangeStartTick: outside supported range" },
        { "manage_tracks", R"({"action": "Add"})", "args.action: unsupported choice" },
        { "set_loop", R"({"endTick": 536870912})", "args.endTick: outside supported range" },
        { "project_file", R"({"action": "open", "trackId": "1"})", "args: unknown field trackId" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tool) + " " + c.args.substring (0, 120));
        const auto parameters = DawOperations::findToolParameters (c.tool);
        ASSERT_TRUE (parameters.isObject());
        EXPECT_EQ (failureOf (validateToolArguments (jsonValue (c.args), parameters, "args")), juce::String (c.failure));
    }
}
} // namespace
