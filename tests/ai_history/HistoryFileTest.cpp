#include "ai/service/sessions/GenerationHistory.h"

#include "TestAppData.h"
#include "core/JsonReader.h"

#include <regex>

namespace velmora::test
{
namespace
{
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

juce::var suggestionList (std::initializer_list<const char*> actions)
{
    juce::Array<juce::var> list;
    for (auto* a : actions)
        list.add (makeObject ({ { "action", a }, { "details", makeObject ({}) } }));
    return list;
}
} // namespace

TEST (HistoryAges, SessionAndHistoryTexts)
{
    const juce::int64 now = 1'800'000'000'000;
    const struct { juce::int64 seconds; const char* text; } sessionCases[] = {
        { 0, "Just now" }, { 59, "Just now" }, { 60, "1 min ago" }, { 3599, "59 min ago" }, { 3600, "1 hr ago" },
        { 86399, "23 hr ago" }, { 86400, "Yesterday" }, { 172799, "Yesterday" }, { 172800, "2 days ago" }, { -30, "Just now" },
    };
    for (const auto& c : sessionCases)
        EXPECT_EQ (formatSessionAge (now - c.seconds * 1000, now), c.text) << c.seconds;

    const auto iso = [] (juce::int64 seconds) { return juce::Time (now - seconds * 1000).toISO8601 (true); };
    const struct { juce::int64 seconds; const char* text; } historyCases[] = {
        { 59, "59 sec ago" }, { 60, "1 min ago" }, { 3600, "1 hours ago" }, { 86400 * 29, "29 days ago" },
    };
    for (const auto& c : historyCases)
        EXPECT_EQ (formatHistoryAge (iso (c.seconds), now), c.text) << c.seconds;

    // Thirty days and more: the local date and time without seconds.
    const juce::Time old (now - 2592000LL * 1000);
    EXPECT_EQ (formatHistoryAge (iso (2592000), now), old.toString (true, true, false, true));
    EXPECT_EQ (formatHistoryAge ("not a time", now), "not a time");
}

TEST (HistoryTexts, TruncationAndTimestamp)
{
    using namespace GenerationHistory;
    const auto a500 = juce::String::repeatedString ("a", 500);
    EXPECT_EQ (truncateWithMarker (a500, 500), a500);
    EXPECT_EQ (truncateWithMarker (a500 + "b", 500), a500 + "\n...[truncated]...");

    const std::regex form (R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)");
    for (juce::int64 ms : { juce::int64 (0), juce::int64 (1'700'000'000'123), juce::Time::currentTimeMillis() })
        EXPECT_TRUE (std::regex_match (timestampText (ms).toStdString(), form)) << timestampText (ms);
}

class HistoryFiles : public AppDataTest {};

TEST_F (HistoryFiles, SideFileNamesStayInTheirFolders)
{
    using namespace GenerationHistory;
    EXPECT_EQ (resolveResponseFile ("0123abcdef-ABCDEF.txt"), responsesFolder().getChildFile ("0123abcdef-ABCDEF.txt"));
    for (const char* bad : { "../a.txt", "a/b.txt", "reply.txt", "abc.json", "", "abc.txt.bak" })
        EXPECT_EQ (resolveResponseFile (bad), juce::File()) << bad;
    EXPECT_EQ (resolveResponseFile (juce::String::repeatedString ("a", 77) + ".txt"), juce::File());

    // An entry naming a file outside the folder counts as having no edits: nothing is read.
    const auto outside = appData().getChildFile ("x.json");
    outside.replaceWithText (juce::JSON::toString (suggestionList ({ "ADD_TRACK" })));
    suggestionsFolder().createDirectory();
    EXPECT_TRUE (loadHistorySuggestions (makeObject ({ { "suggestionsFile", "../x.json" } })).empty());
    EXPECT_TRUE (outside.existsAsFile());

    // Inline edits move to suggestions.json, then suggestions2.json; blank actions are dropped.
    juce::var first = makeObject ({ { "id", "1" }, { "suggestions", suggestionList ({ "ADD_TRACK", "  " }) } });
    juce::var second = makeObject ({ { "id", "2" }, { "suggestions", suggestionList ({ "ADD_NOTES" }) } });
    EXPECT_TRUE (moveInlineSuggestionsToFile (first));
    EXPECT_TRUE (moveInlineSuggestionsToFile (second));
    EXPECT_FALSE (moveInlineSuggestionsToFile (second));
    EXPECT_EQ (first["suggestionsFile"].toString(), "suggestions.json");
    EXPECT_EQ (second["suggestionsFile"].toString(), "suggestions2.json");
    EXPECT_FALSE (first.hasProperty ("suggestions"));
    const auto loaded = loadHistorySuggestions (first);
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0].action, "ADD_TRACK");
    EXPECT_TRUE (loaded[0].details.isObject());
}

TEST_F (HistoryFiles, StoreLoadsTrimsAndSaves)
{
    using namespace GenerationHistory;
    auto& store = GenerationHistoryStore::instance();

    // A bare array root loads; elements that are not objects are skipped.
    historyFile().replaceWithText (R"([{"id":"a"}, 3, "x", {"id":"b","suggestions":[{"action":"ADD_TRACK"}]}])");
    ASSERT_TRUE (store.load());
    ASSERT_EQ (store.getEntries().size(), 2);
    store.migrateInlineSuggestions (1'700'000'000'000);
    EXPECT_EQ (store.getEntries()[1]["suggestionsFile"].toString(), "suggestions.json");
    const auto saved = JsonReader::parseFile (historyFile(), GenerationHistory::maxHistoryFileBytes).value;
    EXPECT_EQ ((int) saved["version"], 1);
    EXPECT_EQ (saved["entries"][1]["suggestionsFile"].toString(), "suggestions.json");
    EXPECT_FALSE (historyFile().loadFileAsString().containsChar ('\n'));

    // A file that cannot be read is set aside, so the next save cannot overwrite what it held.
    for (const char* text : { "{\"entries\": [", "{\"entries\": 5}", "{\"entries\": [{\"id\": \"x\"}]}" })
    {
        historyFile().replaceWithText (text);
        store.load();
        store.save (1'700'000'000'000);
    }
    EXPECT_EQ (historyFile().getSiblingFile ("ai-generation-history.json.unreadable").loadFileAsString(), "{\"entries\": [");
    EXPECT_EQ (historyFile().getSiblingFile ("ai-generation-history.json.unreadable.2").loadFileAsString(), "{\"entries\": 5}");
    EXPECT_EQ (store.getEntries().size(), 1);

    // 101 entries: the oldest goes with its suggestions file; its reply file stays.
    store.getEntries().clear();
    suggestionsFolder().deleteRecursively();
    responsesFolder().createDirectory();
    const auto reply = responsesFolder().getChildFile ("0000000000000000000000000000000a.txt");
    reply.replaceWithText ("reply");
    for (int i = 0; i < 101; ++i)
    {
        juce::var entry = makeObject ({ { "id", juce::String (i) }, { "responseFile", reply.getFileName() },
                                        { "suggestions", suggestionList ({ "ADD_TRACK" }) } });
        ASSERT_TRUE (moveInlineSuggestionsToFile (entry));
        store.insertFront (entry);
    }
    ASSERT_EQ (store.getEntries().size(), maxEntries);
    EXPECT_EQ (store.getEntries().getLast()["id"].toString(), "1");
    EXPECT_FALSE (suggestionsFolder().getChildFile ("suggestions.json").exists()) << "entry 0's file";
    EXPECT_TRUE (suggestionsFolder().getChildFile ("suggestions2.json").exists());
    EXPECT_TRUE (reply.existsAsFile());

    // A removed entry naming a file outside the folder deletes nothing.
    const auto outside = appData().getChildFile ("keep.json");
    outside.replaceWithText ("[]");
    store.getEntries().clear();
    for (int i = 0; i < maxEntries; ++i)
        store.insertFront (makeObject ({ { "suggestionsFile", i == 0 ? juce::String ("../keep.json") : juce::String() } }));
    store.insertFront (makeObject ({}));
    EXPECT_TRUE (outside.existsAsFile());
    store.getEntries().clear();
}
} // namespace velmora::test
