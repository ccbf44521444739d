#include "ModelTestSupport.h"

using namespace velmora::test;

namespace
{
ProjectTab tab (const juce::String& name, std::vector<int> indices, const juce::String& id = "id")
{
    ProjectTab t;
    t.id = id;
    t.name = name;
    t.trackIndices = std::move (indices);
    return t;
}

// A project of n tracks whose tabs are exactly the given ones (not normalised yet).
MusicProject withTabs (int n, std::vector<ProjectTab> tabs)
{
    auto p = projectWithTracks (n);
    p.tabs = std::move (tabs);
    return p;
}
} // namespace

class ProjectTabs : public EnglishModelTest {};

TEST_F (ProjectTabs, MissingTabsGiveOneTabWithAllTracksAndMarkers)
{
    auto p = projectWithTracks (3);
    p.tabs.clear();
    p.markers = { { 0, "Intro" }, { 960, "Verse" } };
    p.activeTabIndex = 4;
    p.normaliseTabs();

    ASSERT_EQ (p.tabs.size(), 1u);
    EXPECT_EQ (p.tabs[0].name, "Tab 1");
    EXPECT_TRUE (isHexId (p.tabs[0].id));
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));
    ASSERT_EQ (p.tabs[0].markers.size(), 2u);
    EXPECT_EQ (p.tabs[0].markers[1].name, "Verse");
    EXPECT_TRUE (p.markers.empty());
    EXPECT_EQ (p.activeTabIndex, 0);
}

TEST_F (ProjectTabs, JapaneseDefaultName)
{
    setCurrentUiLanguage (UiLanguage::Japanese);
    auto p = projectWithTracks (1);
    EXPECT_EQ (p.tabs[0].name, juce::String (juce::CharPointer_UTF8 ("\xe3\x82\xbf\xe3\x83\x96 1")));
}

TEST_F (ProjectTabs, TabNamesAreRepaired)
{
    struct Case { const char* first; const char* second; const char* firstAfter; const char* secondAfter; };
    const Case cases[] {
        { "Tracks", "Song 2", "Tab 1", "Tab 2" },
        { "", "Song 5", "Tab 1", "Song 5" },
        { "\xe3\x83\xa1\xe3\x82\xa4\xe3\x83\xb3\xe6\x9b\xb2", "", "Tab 1", "Tab 2" },   // メイン曲
        { "Song 1", "Chorus", "Tab 1", "Chorus" },
        { "Verse", "please write a ballad...", "Verse", "Tab 2" },
        { "Verse", "please write a ballad", "Verse", "please write a ballad" },
        { "Verse", "   Make it louder?  ", "Verse", "Tab 2" },
        { "Verse", "\xe6\x98\x8e\xe3\x82\x8b\xe3\x81\x8f\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82", "Verse", "Tab 2" }, // 明るくしてください。
        { "Verse", "0123456789012345678901234567890123456789012", "Verse", "Tab 2" }, // 43 characters
        { "Verse", "  012345678901234567890123456789012345678901  ", "Verse", "  012345678901234567890123456789012345678901  " }, // 42 after trimming
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (juce::CharPointer_UTF8 (c.second)));
        auto p = withTabs (2, { tab (juce::CharPointer_UTF8 (c.first), { 0 }), tab (juce::CharPointer_UTF8 (c.second), { 1 }) });
        p.normaliseTabs();
        ASSERT_EQ (p.tabs.size(), 2u);
        EXPECT_EQ (p.tabs[0].name, juce::String (juce::CharPointer_UTF8 (c.firstAfter)));
        EXPECT_EQ (p.tabs[1].name, juce::String (juce::CharPointer_UTF8 (c.secondAfter)));
    }
}

TEST_F (ProjectTabs, PromptLikeText)
{
    struct Case { const char* text; bool expected; };
    const Case cases[] {
        { "please make it...", true },
        { "Please add drums?", true },
        { "compose a song!", false },    // ASCII ! is not one of the marks
        { "make it", false },
        { "remake it?", false },
        { "Intro?", false },
        { "\xe6\x9b\xb2\xe3\x82\x92\xe4\xbd\x9c\xe3\x81\xa3\xe3\x81\xa6\xef\xbc\x81", true }, // 曲を作って！
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (looksLikePromptText (juce::CharPointer_UTF8 (c.text)), c.expected) << c.text;
}

TEST_F (ProjectTabs, IndicesAreFilteredAndUnshownTracksGoToFirstTab)
{
    auto p = withTabs (3, { tab ("A", { 0, 2, 2, 7 }, "") });
    p.activeTabIndex = -3;
    p.normaliseTabs();
    ASSERT_EQ (p.tabs.size(), 1u);
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 0, 2, 1 }));
    EXPECT_TRUE (isHexId (p.tabs[0].id));
    EXPECT_EQ (p.activeTabIndex, 0);

    auto q = withTabs (4, { tab ("A", { 3 }), tab ("B", { -1, 2, 0, 2 }) });
    q.activeTabIndex = 9;
    q.normaliseTabs();
    EXPECT_EQ (q.tabs[0].trackIndices, (std::vector<int> { 3, 1 }));
    EXPECT_EQ (q.tabs[1].trackIndices, (std::vector<int> { 2, 0 }));
    EXPECT_EQ (q.activeTabIndex, 1);
    EXPECT_EQ (q.tabs[0].id, "id");
}

TEST_F (ProjectTabs, ProjectMarkersMoveOrAreDropped)
{
    // A tab already has markers: the project-wide ones are discarded.
    auto p = withTabs (2, { tab ("A", { 0 }), tab ("B", { 1 }) });
    p.tabs[1].markers = { { 10, "tab marker" } };
    p.markers = { { 20, "project marker" } };
    p.normaliseTabs();
    EXPECT_TRUE (p.markers.empty());
    EXPECT_TRUE (p.tabs[0].markers.empty());
    ASSERT_EQ (p.tabs[1].markers.size(), 1u);
    EXPECT_EQ (p.tabs[1].markers[0].name, "tab marker");

    // No tab markers and an empty first tab: the first tab that shows tracks takes them.
    auto q = withTabs (1, { tab ("A", {}), tab ("B", { 0 }) });
    q.markers = { { 20, "m1" }, { 40, "m2" } };
    q.moveProjectMarkersToTabs();
    EXPECT_TRUE (q.markers.empty());
    EXPECT_TRUE (q.tabs[0].markers.empty());
    ASSERT_EQ (q.tabs[1].markers.size(), 2u);
    EXPECT_EQ (q.tabs[1].markers[1].name, "m2");

    // No tab shows a track: the first tab.
    auto r = withTabs (0, { tab ("A", {}), tab ("B", {}) });
    r.markers = { { 20, "m1" } };
    r.moveProjectMarkersToTabs();
    EXPECT_EQ (r.tabs[0].markers.size(), 1u);
}

TEST_F (ProjectTabs, ActiveTabQueries)
{
    auto p = withTabs (4, { tab ("A", { 0, 1 }, "a"), tab ("B", { 3, 9, 3, -1, 2 }, "b") });

    struct Case { int active; std::vector<int> indices; const char* id; };
    const Case cases[] {
        { 0, { 0, 1 }, "a" },
        { 1, { 3, 2 }, "b" },
        { -5, { 0, 1 }, "" },
        { 7, { 3, 2 }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.active);
        p.activeTabIndex = c.active;
        EXPECT_EQ (p.getActiveTabTrackIndices(), c.indices);
        EXPECT_EQ (validActiveTabTrackIndices (p), c.indices);
        EXPECT_EQ (p.getActiveTabId(), c.id);
        for (int i = -1; i < 5; ++i)
            EXPECT_EQ (p.isTrackInActiveTab (i), std::find (c.indices.begin(), c.indices.end(), i) != c.indices.end());
    }

    p.activeTabIndex = 9;
    p.tabs[1].markers = { { 5, "b marker" } };
    EXPECT_EQ (p.getActiveMarkers().size(), 1u);
    EXPECT_EQ (p.getActiveMarkersConst()[0].name, "b marker");

    p.tabs.clear();
    p.markers = { { 1, "x" }, { 2, "y" } };
    EXPECT_EQ (p.getActiveTabTrackIndices(), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (p.getActiveMarkers().size(), 2u);
    EXPECT_EQ (p.getActiveTabId(), "");
}

TEST_F (ProjectTabs, RemoveTrackRenumbersTabs)
{
    auto p = withTabs (3, { tab ("A", { 0, 1, 2 }), tab ("B", { 2 }) });
    p.activeTabIndex = 1;
    const auto removedId = p.tracks[1].id;

    ASSERT_TRUE (p.removeTrack (1));
    ASSERT_EQ (p.tracks.size(), 2u);
    EXPECT_NE (p.tracks[1].id, removedId);
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (p.tabs[1].trackIndices, (std::vector<int> { 1 }));
    EXPECT_EQ (p.activeTabIndex, 1);

    // A tab that showed only the removed track stays, empty, until normalised.
    ASSERT_TRUE (p.removeTrack (1));
    EXPECT_EQ (p.tabs[1].trackIndices, std::vector<int>());
    EXPECT_EQ (p.tabs.size(), 2u);

    auto q = projectWithTracks (3);
    const auto before = q.tabs[0].trackIndices;
    EXPECT_FALSE (q.removeTrack (5));
    EXPECT_FALSE (q.removeTrack (-1));
    EXPECT_EQ (q.tracks.size(), 3u);
    EXPECT_EQ (q.tabs[0].trackIndices, before);

    auto r = withTabs (2, {});
    r.activeTabIndex = -2;
    ASSERT_TRUE (r.removeTrack (0));
    EXPECT_EQ (r.activeTabIndex, 0);
}
