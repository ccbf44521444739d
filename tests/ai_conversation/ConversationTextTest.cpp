#include "EnglishUiTexts.h"
#include "ai/panel/conversation/AIConversationText.h"
#include "ai/service/AISuggestion.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

class ConversationText : public ::testing::Test
{
protected:
    const velmora::test::ScopedUiLanguage english { UiLanguage::English };
};

TEST_F (ConversationText, RoleLabels)
{
    EXPECT_EQ (transcriptRoleLabel ("error"), utf8 ("\xe2\x9c\x95 "));
    EXPECT_EQ (transcriptRoleLabel ("warning"), utf8 ("\xe2\x9a\xa0 "));
    EXPECT_EQ (transcriptRoleLabel ("note"), "[note]\n");
    EXPECT_EQ (transcriptRoleLabel ("reasoning"), "Internal thinking\n");
    for (auto role : { "user", "assistant", "tool", "system" })
        EXPECT_EQ (transcriptRoleLabel (role), "") << role;
}

TEST_F (ConversationText, LongRunsBreakEvery64NonBlanks)
{
    const auto broken = breakLongRuns (juce::String::repeatedString ("a", 130));
    juce::StringArray lines;
    lines.addTokens (broken, "\r", "");
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0].length(), 64);
    EXPECT_EQ (lines[1].length(), 64);
    EXPECT_EQ (lines[2].length(), 2);

    // White space (a tab and a non-breaking space count as such) restarts the count.
    const auto mixed = juce::String::repeatedString ("b", 63) + "\t" + juce::String::repeatedString ("c", 64);
    EXPECT_EQ (breakLongRuns (mixed), mixed + "\r");
    EXPECT_EQ (breakLongRuns ("short text\n  kept"), "short text\n  kept");
}

TEST_F (ConversationText, TrimmingKeepsTheNewest24000WithMarker)
{
    const auto exact = juce::String::repeatedString ("x", 24000);
    EXPECT_EQ (trimmedTranscriptText (exact), exact);

    const auto longer = "A" + juce::String::repeatedString ("y", 24000);
    const auto trimmed = trimmedTranscriptText (longer);
    EXPECT_EQ (trimmed.length(), 24000);
    EXPECT_TRUE (trimmed.startsWith ("\n\n[older chat trimmed]\n\n"));
    EXPECT_TRUE (trimmed.substring (24) == juce::String::repeatedString ("y", 23976));

    std::vector<juce::Range<int>> ranges { { 100, 900 }, { 500, 1500 }, { 2000, 2100 } };
    shiftTranscriptRanges (ranges, 1000);
    ASSERT_EQ (ranges.size(), 2u);
    EXPECT_EQ (ranges[0], juce::Range<int> (0, 500));
    EXPECT_EQ (ranges[1], juce::Range<int> (1000, 1100));
}

TEST_F (ConversationText, ShownTurnsByCount)
{
    EXPECT_EQ (firstShownTurnIndex (std::vector<int> (100, 10)), 60);   // last 40
    EXPECT_EQ (firstShownTurnIndex ({ 10, 10, 30000 }), 2);               // the big newest turn alone
    EXPECT_EQ (firstShownTurnIndex ({ 5000, 1000, 23000, 10 }), 1);       // the turn that passes 24000 is taken
    EXPECT_EQ (firstShownTurnIndex ({}), 0);
}

TEST_F (ConversationText, ReplyFilterTable)
{
    const juce::String call = R"({"tool":"set_tempo","args":{"bpm":90}})";
    struct Case { juce::String input; bool streaming; juce::String expected; };
    const Case cases[] = {
        { "A\n```json\n" + call + "\n```\nB", false, "A\n\nB" },
        { R"({"name":"x","arguments":{}})", false, "" },
        { R"({"tool_calls":[]})", false, R"({"tool_calls":[]})" },
        { "Ideas:\n```json\n{\"ideas\":[{\"title\":\"Rain\"}]}\n```\n", false, "Ideas:\n```json\n{\"ideas\":[{\"title\":\"Rain\"}]}\n```\n" },
        { "```js", true, "" },
        { R"(Done. {"tool":"set_te)", true, "Done." },
        { R"(Done. {"tool":"set_te)", false, R"(Done. {"tool":"set_te)" },
        { "Intro\n```json\n{\"tool\":\"set_te", true, "Intro" },
        { "  plain ] } text, no blocks \n\n", false, "  plain ] } text, no blocks \n\n" },
        { "a {] b", false, "a {] b" },
        { "Before " + call + " after [" + call + "]", false, "Before  after" },
        { "X\n```\n" + call + "\n``", true, "X" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stripToolCallJson (c.input, c.streaming), c.expected) << c.input << " streaming " << c.streaming;
}

TEST_F (ConversationText, StatusClassificationTable)
{
    struct Case { juce::String status; bool composing; StreamStatusClass::Kind kind; juce::String text; };
    const Case cases[] = {
        { R"({"type":"item.completed","item":"reasoning"})", false, StreamStatusClass::stage, "Thinking about the request" },
        { R"({"type":"tool.preparing","item":"set_tempo"})", false, StreamStatusClass::stage, "Preparing: Change tempo" },
        { R"({"type":"tool.preparing","item":"make_coffee"})", false, StreamStatusClass::stage, "Preparing: make coffee" },
        { R"({"type":"codex.working","elapsedMs":42000})", false, StreamStatusClass::detail, "Codex is still working  (42s)" },
        { R"({"type":"codex.working"})", false, StreamStatusClass::detail, "Codex is still working" },
        { R"({"type":"Turn.Failed"})", false, StreamStatusClass::stage, "The AI request encountered an error" },
        { R"({"type":"item.completed"})", true, StreamStatusClass::stage, "Checking the generated result" },
        { R"({"type":"item.completed"})", false, StreamStatusClass::stage, "Finishing the response" },
        { R"({"type":"thread.started"})", false, StreamStatusClass::stage, "Starting the AI" },
        { "[1,2]", true, StreamStatusClass::stage, "Building the composition" },
        { "[1,2]", false, StreamStatusClass::stage, "Generating a response" },
        { "Parsing the reply", false, StreamStatusClass::stage, "Checking the generated arrangement" },
        { "thinking hard\nsecond line", false, StreamStatusClass::stage, "Reading the brief and planning" },
        { "Cancelling the job", false, StreamStatusClass::stage, "Stopping generation" },
        { "  ", false, StreamStatusClass::none, "" },
        { juce::String::repeatedString ("z", 72), false, StreamStatusClass::stage, juce::String::repeatedString ("z", 72) },
        { juce::String::repeatedString ("z", 73), false, StreamStatusClass::stage, "Working on the composition" },
        { "a <tag> here", false, StreamStatusClass::stage, "Working on the composition" },
        { "42", false, StreamStatusClass::stage, "42" },
    };
    for (const auto& c : cases)
    {
        const auto result = classifyStreamStatus (c.status, c.composing);
        EXPECT_EQ (result.kind, c.kind) << c.status;
        EXPECT_EQ (result.text, c.text) << c.status;
    }
}

TEST_F (ConversationText, RotatingPhrasesAndToolNames)
{
    EXPECT_EQ (rotatingStatusPhrase ("Thinking about the request", 0), "Thinking about the request");
    EXPECT_EQ (rotatingStatusPhrase ("Thinking", 5), "Working out an approach");
    EXPECT_EQ (rotatingStatusPhrase ("Thinking", 6), "Mulling it over");
    EXPECT_EQ (rotatingStatusPhrase ("Mulling it over", 0), "Thinking");
    EXPECT_EQ (rotatingStatusPhrase ("Sending the request", 5), "Passing it to the AI");
    EXPECT_EQ (rotatingStatusPhrase ("Sending the request", -3), "Sending the request");
    EXPECT_EQ (rotatingStatusPhrase ("Something else", 7), "Something else");
    EXPECT_EQ (toolDisplayName ("undo_redo"), "Undo / redo");
    EXPECT_EQ (toolDisplayName ("Set_Tempo"), "Set Tempo");
}

TEST_F (ConversationText, SuggestionReaders)
{
    AISuggestion s;
    s.details = juce::JSON::parse (R"({"trackName":"  Bass ","track":"x"})");
    EXPECT_EQ (suggestionTrackReference (s), "Bass");
    s.details = juce::JSON::parse (R"({"track":"Lead","trackName":"Bass","trackId":"t7"})");
    EXPECT_EQ (suggestionTrackReference (s), "t7");
    s.trackId = " t1 ";
    EXPECT_EQ (suggestionTrackReference (s), "t1");
    EXPECT_EQ (suggestionTrackReference (AISuggestion {}), "");

    EXPECT_EQ (countDrumPatternSteps (juce::JSON::parse (R"({"steps":[true,0,2,false,1]})")), 3);
    EXPECT_EQ (countDrumPatternSteps (juce::JSON::parse (R"({"steps":[-1]})")), 1);
    EXPECT_EQ (countDrumPatternSteps (juce::JSON::parse (R"({"pattern":"x.X.1."})")), 3);
    EXPECT_EQ (countDrumPatternSteps (juce::JSON::parse (R"({"steps":[false],"pattern":"xxx"})")), 0);
    EXPECT_EQ (countDrumPatternSteps (juce::JSON::parse (R"({"other":1})")), 0);
}

TEST_F (ConversationText, SingleTabProjects)
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    for (auto name : { "Drums", "Bass", "Keys" })
        song.tracks.emplace_back().name = name;
    song.markers.push_back ({});
    song.markers.back().name = "Verse";
    song.activeTabIndex = -1;

    auto copy = makeSingleTabProject (song, { 2, 9, 0, 2, -1 });
    ASSERT_EQ (copy->tracks.size(), 3u);
    EXPECT_EQ (copy->tracks[0].name, "Keys");
    EXPECT_EQ (copy->tracks[1].name, "Drums");
    EXPECT_EQ (copy->tracks[2].name, "Keys");
    ASSERT_EQ (copy->tabs.size(), 1u);
    EXPECT_EQ (copy->tabs[0].name, "Tab 1");
    EXPECT_EQ (copy->tabs[0].id.length(), 32);
    EXPECT_TRUE (copy->tabs[0].id.containsOnly ("0123456789abcdef"));
    ASSERT_EQ (copy->tabs[0].markers.size(), 1u);
    EXPECT_EQ (copy->tabs[0].markers[0].name, "Verse");
    EXPECT_EQ (copy->tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE (copy->markers.empty());
    EXPECT_EQ (copy->activeTabIndex, 0);
    EXPECT_EQ (song.tracks.size(), 3u);

    ProjectTab active;
    active.id = "abc";
    active.name = "Chorus";
    song.tabs.push_back (active);
    song.activeTabIndex = 0;
    auto fromTab = makeSingleTabProject (song, {});
    EXPECT_TRUE (fromTab->tracks.empty());
    ASSERT_EQ (fromTab->tabs.size(), 1u);
    EXPECT_EQ (fromTab->tabs[0].id, "abc");
    EXPECT_EQ (fromTab->tabs[0].name, "Chorus");
    EXPECT_TRUE (fromTab->tabs[0].markers.empty());
}
} // namespace

namespace
{
TEST_F (ConversationText, StepDurations)
{
    EXPECT_EQ (progressDurationText (9500.0), "9.5s");
    EXPECT_EQ (progressDurationText (10700.0), "10s");
    EXPECT_EQ (progressDurationText (3200.0), "3.2s");
}

TEST_F (ConversationText, MidiCsvCounters)
{
    MidiCsvCounters c;
    c.consume (juce::String::repeatedString ("a", 1536));
    EXPECT_EQ (c.progressText (false), "receiving data (1.5KB)");

    MidiCsvCounters song;
    // Lines split across chunks are joined; a velocity of 0 is no note.
    song.consume ("0, 0, Header, 1, 2, 12\n1, 0, Start_track\n1, 0, Title_t, \"" + juce::String::repeatedString ("T", 60) + "\"\n1, 47, Note_o");
    song.consume ("n_c, 0, 60, 90\n1, 200, Note_on_c, 0, 60, 0\n");
    EXPECT_EQ (song.csvTicksPerQuarter, 24);
    EXPECT_EQ (song.csvTrackTitle, juce::String::repeatedString ("T", 40));
    EXPECT_EQ (song.csvNoteCount, 1);
    EXPECT_EQ (song.csvLastNoteTick, 47);
    EXPECT_EQ (song.bars(), 1);
    EXPECT_EQ (song.progressText (false), "track 1 \"" + juce::String::repeatedString ("T", 40) + "\", up to bar 1");

    MidiCsvCounters big;
    big.consume ("x\n" + juce::String::repeatedString ("b", 4100));
    EXPECT_EQ (big.csvLineBuffer.length(), 400);
    big.consume ("\nbad line\n1, zz, Note_on_c, 0, 60, 90\n");
    EXPECT_EQ (big.csvNoteCount, 1);
    EXPECT_EQ (big.csvLastNoteTick, 0);
}

TEST_F (ConversationText, HostileTicksPerQuarterDoesNotOverflow)
{
    MidiCsvCounters c;
    c.consume ("0, 0, Header, 1, 1, 2147483647\n1, 0, Start_track\n1, 99999999999, Note_on_c, 0, 60, 90\n");
    EXPECT_EQ (c.csvTicksPerQuarter, 2147483647);
    EXPECT_EQ (c.csvLastNoteTick, 2147483647);
    EXPECT_EQ (c.bars(), 1);
    EXPECT_EQ (streamCompletionLine (c, 3, false), utf8 ("\xe2\x9c\x93 Composed 1 tracks, 1 bars (3s)"));
}

TEST_F (ConversationText, CompletionLinesAndGeneratedScores)
{
    MidiCsvCounters none;
    EXPECT_EQ (streamCompletionLine (none, 2, false), "");
    EXPECT_EQ (streamCompletionLine (none, 5, false), utf8 ("\xe2\x9c\x93 5s"));
    MidiCsvCounters song;
    song.consume ("0, 0, Header, 1, 2, 480\n1, 0, Start_track\n2, 0, Start_track\n2, 7679, Note_on_c, 0, 60, 90\n");
    EXPECT_EQ (streamCompletionLine (song, 12, false), utf8 ("\xe2\x9c\x93 Composed 2 tracks, 4 bars (12s)"));

    EXPECT_EQ (replaceGeneratedScoreAnswer ("VLMX_" + juce::String::repeatedString ("a", 895)), "(generated score: 900 chars)");
    EXPECT_EQ (replaceGeneratedScoreAnswer ("vlmx_ lower case"), "vlmx_ lower case");
}

TEST_F (ConversationText, QuorCancelCheckReadsTheStopFlag)
{
    auto flag = std::make_shared<std::atomic<bool>> (false);
    const auto check = makeQuorCancelCheck (flag);
    EXPECT_FALSE (check());
    flag->store (true);
    EXPECT_TRUE (check());
    EXPECT_FALSE (makeQuorCancelCheck (nullptr)());
}
} // namespace
