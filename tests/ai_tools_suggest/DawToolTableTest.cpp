#include "ai/tools/DawToolTable.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
TEST (DawToolTable, SixteenToolsInOrderWithClosedObjectSchemas)
{
    const auto tools = DawOperations::getToolDefinitions();
    juce::StringArray names;
    for (const auto& tool : tools)
    {
        EXPECT_EQ (tool["type"].toString(), "function");
        names.add (tool["function"]["name"].toString());
        EXPECT_TRUE (tool["function"]["description"].toString().isNotEmpty());
    }
    EXPECT_EQ (names, juce::StringArray ({ "get_daw_state", "manage_tracks", "configure_track", "manage_clips", "edit_notes",
                                           "set_track_effects", "set_master_effects", "set_loop", "manage_markers", "manage_tabs",
                                           "set_automation", "configure_editor", "edit_drums", "import_media",
                                           "configure_recording", "project_file" }));

    for (const auto* name : { "get_daw_state", "set_master_effects", "set_loop", "configure_editor", "configure_recording" })
    {
        const auto parameters = DawOperations::findToolParameters (name);
        ASSERT_TRUE (parameters["required"].isArray()) << name;
        EXPECT_EQ (parameters["required"].size(), 0) << name;
    }
    EXPECT_EQ (juce::JSON::toString (DawOperations::findToolParameters ("set_loop"), true),
               R"({"type": "object", "properties": {"enabled": {"type": "boolean"}, )"
               R"("startTick": {"type": "integer", "minimum": 0.0, "maximum": 5.36870911e8}, )"
               R"("endTick": {"type": "integer", "minimum": 0.0, "maximum": 5.36870911e8}}, "additionalProperties": false, "required": []})");

    // Choices carry an empty description before the enum; nested objects are closed too.
    const auto effects = DawOperations::findToolParameters ("set_track_effects");
    EXPECT_EQ (juce::JSON::toString (DawOperations::findToolParameters ("project_file")["properties"]["action"], true),
               R"({"type": "string", "description": "", "enum": ["new", "open", "save_as", "import_midi", "import_audio", )"
               R"("import_video", "export_video", "backups", "settings"]})");
    EXPECT_FALSE ((bool) effects["properties"]["delay"]["additionalProperties"]);
    EXPECT_EQ (juce::JSON::toString (effects["required"], true), R"(["trackId"])");
    EXPECT_EQ ((double) DawOperations::findToolParameters ("configure_editor")["properties"]["snapGridTicks"]["minimum"], -1.0);
    EXPECT_EQ (juce::JSON::toString (DawOperations::findToolParameters ("edit_drums")["properties"]["numSteps"], true),
               R"({"type": "integer", "minimum": 16.0, "maximum": 32.0, "enum": [16, 32]})");
    EXPECT_EQ ((int) DawOperations::findToolParameters ("edit_notes")["properties"]["changes"]["maxItems"], 2048);
}

TEST (DawToolTable, LookupsAndCopies)
{
    EXPECT_TRUE (DawOperations::findToolParameters ("rename_track").isVoid());
    EXPECT_TRUE (DawOperations::findToolParameters ("Set_Loop").isVoid());
    EXPECT_TRUE (DawOperations::isDawOperationTool ("manage_tabs"));
    EXPECT_FALSE (DawOperations::isDawOperationTool ("get_vst_parameters"));

    // Callers may change their copy; the table stays as built.
    auto copy = DawOperations::getToolDefinitions();
    copy.getReference (7)["function"]["parameters"]["properties"].getDynamicObject()->removeProperty ("enabled");
    EXPECT_TRUE (DawOperations::findToolParameters ("set_loop")["properties"].hasProperty ("enabled"));
}
} // namespace
