#include "ToolTestProject.h"

#include "ai/tools/ToolArguments.h"
#include "ai/tools/ToolCallPolicy.h"
#include "ai/tools/ToolTranscript.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x96\xb8 "));
} // namespace

TEST (ToolCallPolicy, ReadOnlyToolsAndSafetyModes)
{
    for (auto* name : { "get_daw_state", "get_vst_parameters", "get_vst_sounds", "recommend_vst", "get_plugin_status" })
        EXPECT_TRUE (isReadOnlyAgentTool (name)) << name;
    for (auto* name : { "delete_track", "set_volume", "Get_Daw_State", "", "agent_files" })
        EXPECT_FALSE (isReadOnlyAgentTool (name)) << name;

    struct Case { const char* text; const char* mode; };
    const Case cases[] = {
        { " DANGER_FULL_ACCESS ", "direct" }, { "direct", "direct" }, { "Danger", "direct" },
        { "danger_fullaccess", "direct" },    { "confirm", "confirm_destructive" }, { "", "confirm_destructive" },
        { "danger full access", "confirm_destructive" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normalizeApplySafetyMode (c.text), c.mode) << c.text;
}

TEST (ToolCallPolicy, InspectModesAllowViewsExportsAndScoreViewing)
{
    EXPECT_TRUE (isAllowedInInspectModes ("get_daw_state", {}));
    EXPECT_TRUE (isAllowedInInspectModes ("transport", parseJson ("{\"action\": \"play\"}")));
    EXPECT_TRUE (isAllowedInInspectModes ("open_score", parseJson ("{\"path\": \"a.xml\"}")));
    EXPECT_TRUE (isAllowedInInspectModes ("open_score", parseJson ("{\"importAsMidi\": false}")));
    EXPECT_FALSE (isAllowedInInspectModes ("open_score", parseJson ("{\"importAsMidi\": true}")));
    EXPECT_FALSE (isAllowedInInspectModes ("set_volume", {}));
    EXPECT_FALSE (isAllowedInInspectModes ("manage_tracks", {}));
    EXPECT_TRUE (isDawOperationToolName ("manage_tracks"));
    EXPECT_TRUE (isWorkspaceToolName ("agent_command"));
    EXPECT_FALSE (isWorkspaceToolName ("set_volume"));
}

TEST (ToolTranscript, LineShowsLabelAndArguments)
{
    const auto project = makeToolTestProject ({ "Lead", "Bass" }, { 0, 1 });
    EXPECT_EQ (toolTranscriptLine ("set_volume", parseJson ("{\"trackId\": \"t1\", \"volume\": 0.5, \"content\": \"x\"}"), project),
               arrow + "Volume / pan / mute  (trackId=Bass, volume=0.5)");
    EXPECT_EQ (toolTranscriptLine ("my_tool", {}, project), arrow + "my tool");
    EXPECT_EQ (toolTranscriptLine ("compose", parseJson ("{\"prompt\": \"p\", \"url\": \"u\", \"pluginId\": \"i\", \"command\": \"c\"}"), project),
               arrow + "Compose music");
    // Arrays count, objects and nulls and empty texts vanish, booleans read 1 and 0, unknown ids stay.
    EXPECT_EQ (toolArgumentSummary (parseJson ("{\"notes\": [1, 2, 3], \"o\": {\"a\": 1}, \"n\": null, \"e\": \"\", "
                                           "\"mute\": false, \"solo\": true, \"trackId\": \"Lead\"}"), project),
               "  (notes=3 items, mute=0, solo=1, trackId=Lead)");
    EXPECT_EQ (toolArgumentSummary (parseJson ("[1]"), project), "");
}

TEST (ToolArguments, SetVolumeReadsPresentValuesClamped)
{
    struct Case { const char* arguments; const char* summary; };
    const Case cases[] = {
        { "{\"mute\": false}", "mute=off" },
        { "{\"volume\": -0.5, \"pan\": 3}", "volume=0.00 pan=1.00" },
        { "{\"volume\": 1.5, \"pan\": -0.25, \"mute\": true, \"solo\": false}", "volume=1.50 pan=-0.25 mute=on solo=off" },
        { "{\"volume\": null, \"mute\": true}", "volume=0.00 mute=on" },
        { "{\"solo\": \"true\", \"volume\": \"0.5\"}", "volume=0.50 solo=on" },
        { "{\"pan\": -0.0}", "pan=0.00" },
    };
    for (const auto& c : cases)
    {
        SetVolumeRequest request;
        ASSERT_EQ (readSetVolumeArguments (parseJson (c.arguments), request), "") << c.arguments;
        Track track;
        EXPECT_EQ (applySetVolumeRequest (track, request), c.summary) << c.arguments;
    }

    Track track;
    SetVolumeRequest request;
    readSetVolumeArguments (parseJson ("{\"volume\": null, \"mute\": true}"), request);
    applySetVolumeRequest (track, request);
    EXPECT_EQ (track.volume, 0.0f);
    EXPECT_TRUE (track.muted);

    for (auto* arguments : { "{}", "{\"trackId\": \"Bass\", \"gain\": 1}", "[]", "\"volume\"" })
        EXPECT_EQ (readSetVolumeArguments (parseJson (arguments), request), "set_volume: provide at least one of volume, pan, mute, or solo.")
            << arguments;
}

TEST (ToolArguments, RenameNeedsOneLineOfOneTo128Characters)
{
    const auto refusal = juce::String ("rename_track: name must be a single line of 1-128 characters.");
    const auto longName = juce::String::repeatedString ("a", 129);
    const auto longestName = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 128);
    struct Case { juce::var arguments; juce::String refusal, name; };
    auto named = [] (const juce::var& name)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", name);
        return juce::var (object);
    };
    const Case cases[] = {
        { named (longName), refusal, {} },
        { named (longestName), {}, longestName },
        { named ("  Bass 2 \n"), {}, "Bass 2" },
        { named ("   "), refusal, {} },
        { named (""), refusal, {} },
        { named ("two\nlines"), refusal, {} },
        { named ("cr\rhere"), refusal, {} },
        { named (42), refusal, {} },
        { juce::var(), refusal, {} },
    };
    for (const auto& c : cases)
    {
        juce::String name;
        EXPECT_EQ (readRenameTrackArguments (c.arguments, name), c.refusal) << juce::JSON::toString (c.arguments);
        EXPECT_EQ (name, c.name);
    }
}
