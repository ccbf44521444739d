#include "SongEditTestSupport.h"

#include <set>

using namespace velmora::test::songedits;

namespace
{
using DawLoopMarkersTabs = SongEditTest;

juce::String markerList (const MusicProject& song)
{
    juce::StringArray parts;
    for (const auto& m : song.getActiveMarkersConst())
        parts.add (juce::String (m.tick) + ":" + m.name);
    return parts.joinIntoString (",");
}

TEST_F (DawLoopMarkersTabs, LoopIsUpdatedPartlyAndCheckedWhole)
{
    ASSERT_GT (live.getContentEndTick(), 1920);
    const struct
    {
        bool enabled;
        int start, end;           // the loop before the call
        const char* args;
        const char* failure;      // nullptr: succeeds
        bool enabledAfter;
        int startAfter, endAfter;
    } cases[] = {
        { false, 0, 0, R"({"enabled": true})", nullptr, true, 0, 0 },
        { false, 0, 0, R"({"startTick": 1920, "endTick": 1920})", "Loop end must follow start.", false, 0, 0 },
        { true, 960, 3840, R"({"endTick": 480})", "Loop end must follow start.", true, 960, 3840 },
        { true, 960, 3840, R"({"startTick": 1920})", nullptr, true, 1920, 3840 },
        { false, 100000, 200000, R"({"endTick": 0})", nullptr, false, 100000, 0 },
        { false, 100000, 0, R"({"enabled": true})", "Loop start is past the song end.", false, 100000, 0 },
        { true, 0, 0, R"({"startTick": 100000, "endTick": 100480})", nullptr, true, 100000, 100480 },
        { true, 0, 0, "{}", "Provide loop fields.", true, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        live.loopEnabled = c.enabled;
        live.loopStartTick = c.start;
        live.loopEndTick = c.end;
        const auto outcome = run ("set_loop", c.args);
        EXPECT_EQ (failureOf (outcome), juce::String (c.failure));
        EXPECT_EQ (live.loopEnabled, c.enabledAfter);
        EXPECT_EQ (live.loopStartTick, c.startAfter);
        EXPECT_EQ (live.loopEndTick, c.endAfter);
        if (outcome.wasOk())
            EXPECT_EQ (compactJson (result), "{\"enabled\": " + juce::String (c.enabledAfter ? "true" : "false")
                                                 + ", \"startTick\": " + juce::String (c.startAfter)
                                                 + ", \"endTick\": " + juce::String (c.endAfter) + "}");
    }
}

TEST_F (DawLoopMarkersTabs, MarkersOfTheActiveTabStaySortedByTick)
{
    live.tabs.push_back (ProjectTab { "other", "Other", {}, { ProjectMarker { 0, "Elsewhere" } } });
    live.tabs[0].markers = { { 0, "A" }, { 960, "B" } };

    const struct
    {
        const char* args;
        const char* failure;
        const char* markers;   // the active tab's markers afterwards
    } steps[] = {
        { R"({"action": "update", "index": 1, "tick": 1920})", nullptr, "960:B,1920:A" },
        { R"({"action": "add", "tick": 960, "name": " Intro "})", nullptr, "960:B,960:Intro,1920:A" },
        { R"({"action": "update", "index": 3, "name": "Outro", "tick": 0})", nullptr, "0:Outro,960:B,960:Intro" },
        { R"({"action": "delete", "index": 2})", nullptr, "0:Outro,960:Intro" },
        { R"({"action": "add", "name": "No tick"})", "add needs tick and name", "0:Outro,960:Intro" },
        { R"({"action": "add", "tick": 5, "name": "   "})", "add needs tick and name", "0:Outro,960:Intro" },
        { R"({"action": "delete"})", "Marker index not found", "0:Outro,960:Intro" },
        { R"({"action": "update", "index": 3, "tick": 5})", "Marker index not found", "0:Outro,960:Intro" },
        { R"({"action": "update", "index": 1})", "Provide tick or name", "0:Outro,960:Intro" },
        { R"({"action": "update", "index": 1, "tick": 4000, "name": " "})", "Empty marker name", "0:Outro,960:Intro" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.args);
        const auto outcome = run ("manage_markers", s.args);
        EXPECT_EQ (failureOf (outcome), juce::String (s.failure));
        EXPECT_EQ (markerList (live), s.markers);
        if (outcome.wasOk())
        {
            juce::StringArray reported;
            for (const auto& m : *result["markers"].getArray())
                reported.add (m["tick"].toString() + ":" + m["name"].toString());
            EXPECT_EQ (reported.joinIntoString (","), s.markers);
        }
    }
    EXPECT_EQ (live.tabs[1].markers.size(), 1u);
    EXPECT_EQ (live.tabs[1].markers[0].name, "Elsewhere");
}

TEST_F (DawLoopMarkersTabs, CreateAndSwitchFindTabsByIdOrUniqueName)
{
    const auto firstId = live.tabs[0].id;
    ASSERT_TRUE (run ("manage_tabs", R"({"action": "create"})").wasOk());
    ASSERT_EQ (live.tabs.size(), 2u);
    EXPECT_EQ (live.tabs[1].name, "New song");
    EXPECT_TRUE (live.tabs[1].trackIndices.empty());
    EXPECT_EQ (live.activeTabIndex, 1);
    EXPECT_EQ (result["activeTabId"].toString(), live.tabs[1].id);
    EXPECT_EQ ((int) result["tabCount"], 2);

    ASSERT_TRUE (run ("manage_tabs", R"({"action": "switch", "tabId": ")" + firstId + "\"}").wasOk());
    EXPECT_EQ (live.activeTabIndex, 0);
    ASSERT_TRUE (run ("manage_tabs", R"({"action": "switch", "tabId": "New song"})").wasOk());
    EXPECT_EQ (live.activeTabIndex, 1);
    EXPECT_EQ (result["activeTabId"].toString(), live.tabs[1].id);

    ASSERT_TRUE (run ("manage_tabs", R"({"action": "rename", "tabId": "New song", "name": "  Verse  "})").wasOk());
    EXPECT_EQ (live.tabs[1].name, "Verse");
    EXPECT_EQ (live.activeTabIndex, 1);

    ASSERT_TRUE (run ("manage_tabs", R"({"action": "create", "name": "Verse"})").wasOk());
    const auto before = live.toJsonText();
    const struct
    {
        const char* args;
        const char* failure;
    } refusals[] = {
        { R"({"action": "switch", "tabId": "Verse"})", "Ambiguous tab name" },
        { R"({"action": "create", "tabId": "Verse"})", "Ambiguous tab name" },
        { R"({"action": "switch", "tabId": "verse"})", "Tab not found; read summary first." },
        { R"({"action": "duplicate"})", "Tab not found; read summary first." },
        { R"({"action": "create", "name": "  "})", "Tab name must not be empty" },
        { R"({"action": "duplicate", "tabId": ")" "%FIRST%" R"(", "name": ""})", "Tab name must not be empty" },
        { R"({"action": "rename", "tabId": ")" "%FIRST%" R"("})", "rename needs name" },
    };
    for (const auto& r : refusals)
    {
        const auto args = juce::String (r.args).replace ("%FIRST%", firstId);
        SCOPED_TRACE (args);
        EXPECT_EQ (failureOf (run ("manage_tabs", args)), r.failure);
        EXPECT_EQ (live.toJsonText(), before);
    }
    // An id is taken before any name.
    live.tabs[2].name = firstId;
    ASSERT_TRUE (run ("manage_tabs", R"({"action": "switch", "tabId": ")" + firstId + "\"}").wasOk());
    EXPECT_EQ (live.activeTabIndex, 0);
}

TEST_F (DawLoopMarkersTabs, DuplicateCopiesTracksWithFreshIdsAndDeleteTakesThemBack)
{
    live.tabs[0].markers = { { 480, "Hook" } };
    ASSERT_EQ (live.tabs.size(), 1u);
    ASSERT_EQ (live.tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));
    ASSERT_EQ (live.activeTabIndex, 0);
    editTrack ("kit").hasDrumPattern = true;
    editTrack ("kit").drumPattern.id = "kit-pattern";
    const auto before = live.toJsonText();
    const auto sourceName = live.tabs[0].name;

    ASSERT_TRUE (run ("manage_tabs", R"({"action": "duplicate", "tabId": ")" + live.tabs[0].id + "\"}").wasOk());
    ASSERT_EQ (live.tabs.size(), 2u);
    ASSERT_EQ (live.tracks.size(), 6u);
    const auto& copy = live.tabs[1];
    EXPECT_EQ (copy.name, sourceName + " copy");
    EXPECT_EQ (copy.trackIndices, (std::vector<int> { 3, 4, 5 }));
    EXPECT_EQ (copy.markers.size(), 1u);
    EXPECT_EQ (live.activeTabIndex, 1);
    EXPECT_EQ (result["activeTabId"].toString(), copy.id);

    std::set<juce::String> ids;
    size_t records = 0;
    for (const auto& t : live.tracks)
    {
        ids.insert (t.id);
        ++records;
        for (const auto& clip : t.clips)
        {
            ids.insert (clip.id);
            ++records;
            for (const auto& n : clip.notes)
            {
                ids.insert (n.id);
                ++records;
            }
        }
    }
    EXPECT_EQ (ids.size(), records);
    EXPECT_NE (live.tracks[5].drumPattern.id, "kit-pattern");
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (live.tracks[(size_t) i + 3].name, live.tracks[(size_t) i].name);
        EXPECT_EQ (live.tracks[(size_t) i + 3].clips.size(), live.tracks[(size_t) i].clips.size());
    }

    ASSERT_TRUE (run ("manage_tabs", R"({"action": "delete", "tabId": ")" + juce::String (copy.id) + "\"}").wasOk());
    EXPECT_EQ ((int) result["tabCount"], 1);
    EXPECT_EQ (live.toJsonText(), before);
}

TEST_F (DawLoopMarkersTabs, DeleteKeepsSharedTracksAndRestoresTheActiveTab)
{
    // Tab 1 shows lead, keys, kit; "B" shows kit (shared) and a fourth track of its own; "C" shows keys.
    Track extra;
    extra.id = "extra";
    live.tracks.push_back (extra);
    live.tabs[0].trackIndices = { 0, 1, 2 };
    live.tabs.push_back (ProjectTab { "tab-b", "B", { 3, 2 }, {} });
    live.tabs.push_back (ProjectTab { "tab-c", "C", { 1 }, {} });
    live.activeTabIndex = 2;

    ASSERT_TRUE (run ("manage_tabs", R"({"action": "delete", "tabId": "B"})").wasOk());
    ASSERT_EQ (live.tracks.size(), 3u);
    EXPECT_EQ (live.tracks[2].id, "kit");
    ASSERT_EQ (live.tabs.size(), 2u);
    EXPECT_EQ (live.activeTabIndex, 1);
    EXPECT_EQ (result["activeTabId"].toString(), "tab-c");
    EXPECT_EQ (live.tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));

    // The active tab goes: the first becomes active; its only track is shared.
    ASSERT_TRUE (run ("manage_tabs", R"({"action": "delete", "tabId": "tab-c"})").wasOk());
    EXPECT_EQ (live.activeTabIndex, 0);
    EXPECT_EQ (result["activeTabId"].toString(), live.tabs[0].id);
    EXPECT_EQ (live.tracks.size(), 3u);

    const auto before = live.toJsonText();
    EXPECT_EQ (failureOf (run ("manage_tabs", R"({"action": "delete", "tabId": ")" + live.tabs[0].id + "\"}")), "Keep at least one tab.");
    EXPECT_EQ (live.toJsonText(), before);
}

TEST_F (DawLoopMarkersTabs, DeletingAnEarlierTabRenumbersTheOthers)
{
    // Tab "A" owns tracks 0 and 1 alone; once they go, the other tab's indices move down.
    Track a, b;
    a.id = "only-a1";
    b.id = "only-a2";
    live.tracks = std::vector<Track> { a, b, live.tracks[0], live.tracks[1], live.tracks[2] };
    live.tabs[0].trackIndices = { 2, 3, 4 };
    live.tabs.insert (live.tabs.begin(), ProjectTab { "tab-a", "A", { 1, 0 }, {} });
    live.activeTabIndex = 1;

    ASSERT_TRUE (run ("manage_tabs", R"({"action": "delete", "tabId": "tab-a"})").wasOk());
    EXPECT_EQ (live.tracks.size(), 3u);
    ASSERT_EQ (live.tabs.size(), 1u);
    EXPECT_EQ (live.tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (live.activeTabIndex, 0);
    EXPECT_EQ (track ("kit").name, "Drums");
}
} // namespace
