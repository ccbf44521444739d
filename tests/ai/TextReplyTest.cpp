#include "ReplyTestSupport.h"

#include "ai/service/AIComposeService.h"

using namespace velmora::test::ai;

TEST (ReplyText, FenceAndLineEndings)
{
    EXPECT_EQ (stripCodeFence ("  ```json\n{\"a\": 1}\n```  "), "{\"a\": 1}");
    EXPECT_EQ (stripCodeFence ("```\nx\n"), "x");
    EXPECT_EQ (stripCodeFence ("text\n```json\n{}\n```"), "text\n```json\n{}\n```");
    EXPECT_EQ (normalizeLineEndings ("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}

TEST (ReplyText, DeclaredIntent)
{
    const std::pair<const char*, const char*> cases[] {
        { "**Intent**: Edit-In-Place", "edit_in_place" },
        { "## `INTENT=append`", "append_continuation" },
        { "intent=accompany", "add_accompaniment" },
        { "Intent: maybe\nintent: new", "new_song" },
        { "intent : new_song", "" },
        { "intent: add some drums\r\nnothing else", "" },
        { "We keep the intent: new", "" },
        { "", "" },
    };
    for (const auto& [reply, intent] : cases)
    {
        SCOPED_TRACE (reply);
        EXPECT_EQ (readDeclaredIntent (reply), intent);
    }
}

TEST (ReplyText, PlayableNotes)
{
    juce::String error ("stale");
    EXPECT_FALSE (suggestionsContainPlayableNotes ({}, error));
    EXPECT_EQ (error, "The output contained no applicable actions at all.");

    const auto track = parseJsonSuggestions (R"({"suggestions": [{"action": "ADD_TRACK", "details": {"name": "x"}}]})");
    EXPECT_FALSE (suggestionsContainPlayableNotes (track, error));
    EXPECT_EQ (error, "The generated result contains no playable note events.");

    const auto notes = parseJsonSuggestions (R"([{"action": "ADD_TRACK"}, {"action": "ADD_NOTES", "details": {"notes": ["anything"]}}])");
    EXPECT_TRUE (suggestionsContainPlayableNotes (notes, error));
    EXPECT_EQ (error, "");
}

TEST (JsonReply, EveryWrappingGivesTheSameList)
{
    const juce::String bare (R"({"suggestions": [{"action": "SET_TEMPO", "details": {"bpm": 96}}, )"
                             R"({"action": "ADD_NOTES", "trackId": 7, "clipId": "c1", "details": {"notes": [{"pitch": 60}]}}, 5]})");
    const std::vector<std::string> expected {
        "SET_TEMPO {\"bpm\": 96}",
        "ADD_NOTES@7#c1 {\"notes\": [{\"pitch\": 60}]}",
    };
    EXPECT_EQ (describeAll (parseJsonSuggestions (bare)), expected);
    EXPECT_EQ (describeAll (parseJsonSuggestions ("```json\n" + bare + "\n```")), expected);
    EXPECT_EQ (describeAll (parseJsonSuggestions ("Here you go:\n" + bare + "\nHope it helps {smile}")), expected);

    // Cut after the last whole element: read through the brackets.
    const auto cut = bare.upToLastOccurrenceOf ("]", true, false);
    EXPECT_EQ (describeAll (parseJsonSuggestions (cut)), expected);

    // An array is the list itself; an object without "suggestions" is nothing.
    EXPECT_EQ (describeAll (parseJsonSuggestions (R"([{"action": true, "details": 3}])")), std::vector<std::string> { "true 3" });
    EXPECT_TRUE (parseJsonSuggestions (R"({"action": "SET_TEMPO", "details": {"bpm": 96}})").empty());
    EXPECT_TRUE (parseJsonSuggestions ("not json at all").empty());
}

TEST (MarkdownReply, BlocksTablesAndTypedValues)
{
    const auto reply = lines ({
        "INTENT: edit_in_place",
        "# VLMX_SUGGESTIONS v1",
        "",
        "## Suggestion 1",
        "action: SET_TEMPO",
        "details.bpm: 96",
        "",
        "## Suggestion 2",
        "action: ADD_NOTES",
        "trackId: t1",
        "clipId: c1",
        "",
        "### Notes",
        "| :---: | --- | - | -: |",
        "| pitch | startTick | durationTick | velocity |",
        "|---|---|---|---|",
        "| 60 | 0 | 480 | 100 |",
        "| 62 | 480 |",
        "",
        "## Meta",
        "summary: two things",
        "## Suggestion 3",
        "action: transpose",
        "details.noteIds: 3, 5, , 7",
        "details.semitones: -2",
        "details.mute: true",
        "details.solo: True",
        "details.gain: .5",
        "details.label: 'quoted'",
        "details.big: 3000000000",
        "## Suggestion 4",
        "details.bpm: 100",
        "SET_TEMPO bpm=120",
        "add_track name=\"Grand Piano\" role=chords trackId=\"t2\"",
        "### Notes",
        "| pitch |",
        "| 1 |",
        "SET_KEY key=C: not a one-line form",
    });
    const std::vector<std::string> expected {
        "SET_TEMPO {\"bpm\": 96}",
        "ADD_NOTES@t1#c1 {\"notes\": [{\"pitch\": 60, \"startTick\": 0, \"durationTick\": 480, \"velocity\": 100}, "
            "{\"pitch\": 62, \"startTick\": 480, \"durationTick\": null, \"velocity\": null}]}",
        "transpose {\"noteIds\": [\"3\", \"5\", \"7\"], \"semitones\": -2, \"mute\": true, \"solo\": \"True\", \"gain\": 0.5, "
            "\"label\": \"quoted\", \"big\": 3000000000}",
        "SET_TEMPO {\"bpm\": 120}",
        "ADD_TRACK@\"t2\" {\"name\": \"Grand Piano\", \"role\": \"chords\"}",
    };
    const auto list = parseMarkdownSuggestions (reply);
    EXPECT_EQ (describeAll (list), expected);
    ASSERT_EQ (list.size(), expected.size());
    EXPECT_TRUE (list[0].details["bpm"].isInt());
    EXPECT_TRUE (list[2].details["gain"].isDouble());
    EXPECT_TRUE (list[2].details["big"].isInt64());

    // json falls back to Markdown; markdownBlueprint falls back to JSON.
    EXPECT_EQ (describeAll (parseComposeReply (reply, ComposeFormat::json, 480, {})), expected);
    EXPECT_EQ (describeAll (parseComposeReply (R"({"suggestions": [{"action": "SET_TEMPO"}]})", ComposeFormat::markdownBlueprint, 480, {})),
               std::vector<std::string> { "SET_TEMPO null" });
}

TEST (MarkdownReply, FindsTheDocument)
{
    // The blocks after a blueprint's suggestions heading; a second fence that holds the document.
    const auto blueprint = lines ({ "# VLMX_BLUEPRINT v1", "## Plan", "action: NOT_THIS", "", "## VLMX_SUGGESTIONS",
                                    "## Suggestion 1", "action: SET_TEMPO", "details.bpm: 90" });
    EXPECT_EQ (describeAll (parseMarkdownSuggestions (blueprint)), std::vector<std::string> { "SET_TEMPO {\"bpm\": 90}" });

    const auto fences = lines ({ "```text", "action: NOT_THIS", "```", "then", "```markdown", "# VLMX_SUGGESTIONS v1",
                                 "## Suggestion 1", "action: SET_TEMPO", "details.bpm: 91", "```", "action: NOR_THIS" });
    EXPECT_EQ (describeAll (parseMarkdownSuggestions (fences)), std::vector<std::string> { "SET_TEMPO {\"bpm\": 91}" });

    EXPECT_EQ (describeAll (parseMarkdownSuggestions ("## Suggestion\naction: X_Y\n\n## Suggestion\ntrackId: 2")),
               std::vector<std::string> { "X_Y {}" });

    EXPECT_EQ (splitMarkdownTableRow (" | a || b |"), juce::StringArray ({ "a", "", "b" }));
    EXPECT_TRUE (parseScalarValue ("null").isVoid());
    EXPECT_EQ ((int) parseScalarValue ("+"), 0);
    EXPECT_EQ (parseScalarValue ("1e3").toString(), "1e3");
    EXPECT_EQ (parseScalarValue ("\"a b\"").toString(), "a b");
}
