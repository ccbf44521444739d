#include "TestAppData.h"

#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/ToolCallPolicy.h"
#include "ai/tools/WorkspaceTools.h"

#include <gtest/gtest.h>

namespace
{
juce::File chatCatalogGolden (int level)
{
    return velmora::test::testDataDir().getSiblingFile ("ai").getChildFile ("golden").getChildFile (
        "chat-tools-level" + juce::String (level) + ".json");
}

juce::String catalogText (const juce::Array<juce::var>& tools)
{
    return juce::JSON::toString (juce::var (tools), false).replace ("\r\n", "\n") + "\n";
}

juce::StringArray toolNames (const juce::Array<juce::var>& tools)
{
    juce::StringArray names;
    for (const auto& tool : tools)
        names.add (tool["function"]["name"].toString());
    return names;
}

juce::var findTool (const juce::Array<juce::var>& tools, const juce::String& name)
{
    for (const auto& tool : tools)
        if (tool["function"]["name"].toString() == name)
            return tool;
    return {};
}

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

juce::Array<juce::var> readOnlyFilter (const juce::Array<juce::var>& tools)
{
    juce::Array<juce::var> kept;
    for (const auto& tool : tools)
        if (isReadOnlyAgentTool (tool["function"]["name"].toString()))
            kept.add (tool);
    return kept;
}

// The whole wire format per level; the level-0 golden holds what a read-only request is offered.
TEST (ChatCatalog, CatalogueEqualsTheReviewedGoldenPerLevel)
{
    for (int level : { 0, 2 })
    {
        const auto built = AgentToolCatalog::buildChatToolSchemas (level);
        const auto text = catalogText (level == 0 ? readOnlyFilter (built) : built);
        const auto golden = chatCatalogGolden (level);
        if (juce::SystemStats::getEnvironmentVariable ("VELMORA_UPDATE_GOLDEN", {}) == "1")
            ASSERT_TRUE (golden.replaceWithText (text));
        ASSERT_TRUE (golden.existsAsFile()) << golden.getFullPathName();
        EXPECT_EQ (text, golden.loadFileAsString().replace ("\r\n", "\n")) << level;
    }
}

TEST (ChatCatalog, SizeAndOrderPerAccessLevel)
{
    const struct { int level; int count; } cases[] = { { 2, 53 }, { 1, 49 }, { 0, 49 }, { 7, 49 }, { -1, 49 } };
    for (const auto& c : cases)
    {
        const auto names = toolNames (AgentToolCatalog::buildChatToolSchemas (c.level));
        EXPECT_EQ (names.size(), c.count) << c.level;
        EXPECT_EQ (names[0], "get_daw_state") << c.level;
        EXPECT_EQ (names[16], "get_plugin_status") << c.level;
        EXPECT_EQ (names[c.level == 2 ? 21 : 17], "create_score") << c.level;
        EXPECT_EQ (names[names.size() - 1], "save_project") << c.level;
        // Names are unique across the three tables.
        auto unique = names;
        unique.removeDuplicates (false);
        EXPECT_EQ (unique.size(), names.size()) << c.level;
    }

    const auto full = toolNames (AgentToolCatalog::buildChatToolSchemas (2));
    EXPECT_EQ (full.joinIntoString (",").fromFirstOccurrenceOf ("get_plugin_status", true, false).upToFirstOccurrenceOf (",create_score", false, false),
               "get_plugin_status,agent_files,agent_command,agent_web,install_vst3");
    EXPECT_EQ (full[22], "rename_track");

    EXPECT_EQ (toolNames (readOnlyFilter (AgentToolCatalog::buildChatToolSchemas (0))).joinIntoString (","),
               "get_daw_state,get_plugin_status,get_vst_sounds,get_vst_parameters,recommend_vst");
}

TEST (ChatCatalog, ChatToolSchemaShapes)
{
    const auto tools = AgentToolCatalog::buildChatToolSchemas (1);

    for (auto* name : { "rescan_plugins", "close_vst_editors", "save_project" })
    {
        const auto parameters = findTool (tools, name)["function"]["parameters"];
        EXPECT_EQ (keysOf (parameters).joinIntoString (","), "type,properties,additionalProperties") << name;
        EXPECT_EQ (keysOf (parameters["properties"]).size(), 0) << name;
        EXPECT_TRUE (parameters["additionalProperties"].isBool() && ! (bool) parameters["additionalProperties"]) << name;
    }
    for (auto* name : { "recommend_vst", "export_midi", "export_audio", "show_score", "open_score" })
        EXPECT_FALSE (findTool (tools, name)["function"]["parameters"].hasProperty ("required")) << name;

    const auto setParameters = findTool (tools, "set_vst_parameters")["function"]["parameters"];
    EXPECT_EQ (keysOf (setParameters["properties"]).joinIntoString (","), "trackId,target,fxSlot,pluginId,changes");
    EXPECT_EQ (juce::JSON::toString (setParameters["required"], true), "[\"trackId\", \"pluginId\", \"changes\"]");
    const auto changes = setParameters["properties"]["changes"];
    EXPECT_EQ (keysOf (changes).joinIntoString (","), "type,minItems,items");
    EXPECT_TRUE (changes["minItems"].isInt());
    EXPECT_EQ (keysOf (changes["items"]).joinIntoString (","), "type,additionalProperties,properties,required");
    const auto value = changes["items"]["properties"]["value"];
    EXPECT_TRUE (value["minimum"].isInt() && value["maximum"].isInt());
    EXPECT_EQ ((int) value["minimum"], 0);
    EXPECT_EQ ((int) value["maximum"], 1);

    // An integer entry keeps the number entry's key order; the DAW table's bounds stay doubles.
    const auto limit = findTool (tools, "get_vst_parameters")["function"]["parameters"]["properties"]["limit"];
    EXPECT_EQ (keysOf (limit).joinIntoString (","), "type,description,minimum,maximum");
    EXPECT_EQ (limit["type"].toString(), "integer");
    EXPECT_TRUE (limit["minimum"].isInt() && limit["maximum"].isInt());
    EXPECT_EQ (keysOf (findTool (tools, "open_vst_editor")["function"]["parameters"]["properties"]["fxSlot"]).joinIntoString (","),
               "type,description");
    EXPECT_TRUE (findTool (tools, "get_plugin_status")["function"]["parameters"]["properties"]["limit"]["minimum"].isDouble());

    // Only get_vst_parameters' limit and the change value carry bounds among the chat tools.
    juce::StringArray bounded;
    for (int i = 18; i < tools.size(); ++i)
    {
        const auto& tool = tools.getReference (i);
        for (const auto& p : tool["function"]["parameters"]["properties"].getDynamicObject()->getProperties())
            if (p.value.hasProperty ("minimum") || p.value.hasProperty ("enum"))
                bounded.add (tool["function"]["name"].toString() + "." + p.name.toString());
    }
    EXPECT_EQ (bounded.joinIntoString (","), "get_vst_parameters.limit");
}

TEST (ChatCatalog, DescriptionsAndCreateScore)
{
    const auto tools = AgentToolCatalog::buildChatToolSchemas (2);
    EXPECT_EQ (findTool (tools, "edit_controller")["function"]["description"].toString().length(), 1000);
    EXPECT_TRUE (findTool (tools, "edit_controller")["function"]["description"].toString().contains (
        juce::String::fromUTF8 ("(\xe3\x83\x9a\xe3\x83\x80\xe3\x83\xab, ")));
    EXPECT_TRUE (findTool (tools, "change_vst")["function"]["description"].toString().contains (
        juce::String::fromUTF8 ("role \xe2\x80\x94 never stop")));

    const auto score = findTool (tools, "create_score");
    EXPECT_EQ (keysOf (score).joinIntoString (","), "type,function");
    EXPECT_EQ (score["function"]["description"].toString().length(), 831);
    const auto parameters = score["function"]["parameters"];
    EXPECT_FALSE (parameters.hasProperty ("additionalProperties"));
    EXPECT_EQ (juce::JSON::toString (parameters["required"], true), "[\"title\", \"tempo\", \"beats\", \"beatType\", \"fifths\", \"parts\"]");
    const auto event = parameters["properties"]["parts"]["items"]["properties"]["measures"]["items"]["properties"]["right"]["items"];
    EXPECT_EQ ((int) event["properties"]["pitches"]["maxItems"], 12);
    EXPECT_EQ (event["properties"]["duration"]["enum"].size(), 13);
    const auto left = parameters["properties"]["parts"]["items"]["properties"]["measures"]["items"]["properties"]["left"]["items"];
    EXPECT_EQ ((int) left["properties"]["pitches"]["items"]["minimum"], 21);
    EXPECT_FALSE (left["properties"]["tie"].hasProperty ("description"));

    // Each call parses anew: a caller's change never reaches the next catalogue.
    auto first = AgentToolCatalog::buildChatToolSchemas (2);
    findTool (first, "create_score")["function"].getDynamicObject()->setProperty ("name", "changed");
    findTool (first, "rename_track")["function"].getDynamicObject()->setProperty ("name", "changed2");
    const auto again = toolNames (AgentToolCatalog::buildChatToolSchemas (2));
    EXPECT_TRUE (again.contains ("create_score"));
    EXPECT_TRUE (again.contains ("rename_track"));
}

TEST (ChatCatalog, WorkspaceTable)
{
    EXPECT_EQ (toolNames (WorkspaceTools::getToolDefinitions (false)).joinIntoString (","), "get_plugin_status");
    EXPECT_EQ (WorkspaceTools::getToolDefinitions (true).size(), 5);
    for (auto* name : { "get_plugin_status", "agent_files", "agent_command", "agent_web", "install_vst3" })
        EXPECT_TRUE (WorkspaceTools::isWorkspaceTool (name)) << name;
    for (auto* name : { "", "Agent_files", "get_daw_state", "save_project" })
        EXPECT_FALSE (WorkspaceTools::isWorkspaceTool (name)) << name;

    const auto files = WorkspaceTools::getToolDefinitions (true)[1]["function"]["parameters"];
    EXPECT_EQ (keysOf (files).joinIntoString (","), "type,properties,additionalProperties,required");
    EXPECT_EQ (keysOf (files["properties"]).joinIntoString (","), "action,path,content,overwrite,offset,limit");
    EXPECT_EQ (juce::JSON::toString (files["properties"]["action"], true),
               "{\"type\": \"string\", \"description\": \"\", \"enum\": [\"list\", \"read\", \"write\", \"mkdir\", \"stat\"]}");
    EXPECT_EQ (juce::JSON::toString (files["required"], true), "[\"action\", \"path\"]");
    EXPECT_EQ (WorkspaceTools::getToolDefinitions (false)[0]["function"]["parameters"]["required"].size(), 0);
}
} // namespace
