#include "../ai_panel/PanelTestSupport.h"
#include "ai/panel/TrackTabListModel.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"
#include "selftest/AiPanelSelfTests.h"

namespace velmora::test
{
namespace
{
Track tabTestTrack (const juce::String& name, int clipEnd)
{
    Track track;
    track.id = name.toLowerCase();
    track.name = name;
    if (clipEnd > 0)
    {
        MidiClip clip;
        clip.id = name + "-clip";
        clip.startTick = 0;
        clip.lengthTick = clipEnd;
        track.clips.push_back (clip);
    }
    return track;
}

ProjectTab tabOf (const juce::String& name, std::vector<int> indices)
{
    ProjectTab tab;
    tab.id = juce::Uuid().toString();
    tab.name = name;
    tab.trackIndices = std::move (indices);
    return tab;
}
} // namespace

TEST (TabSummary, LengthTempoMeterAndTrackCount)
{
    MusicProject song;
    song.tracks.clear();
    song.tracks.push_back (tabTestTrack ("Piano", 38400));
    song.ppq = 480;
    song.tempoBpm = 120.0f;
    song.numerator = 4;
    song.denominator = 4;

    EXPECT_EQ (tabSummaryText (song, tabOf ("A", { 0 })), "4/4  |  120 BPM  |  00:40  |  1 tracks");
    EXPECT_EQ (tabSummaryText (song, tabOf ("B", {})), "4/4  |  120 BPM  |  00:02  |  0 tracks") << "four beats at least";
    EXPECT_EQ (tabSummaryText (song, tabOf ("C", { 0, 7 })), "4/4  |  120 BPM  |  00:40  |  2 tracks") << "invalid indices count, add no length";

    song.tempoBpm = 0.0f;
    song.numerator = 3;
    song.denominator = 8;
    EXPECT_EQ (tabSummaryText (song, tabOf ("D", {})), "3/8  |  0 BPM  |  04:00  |  0 tracks") << "timed at 1 BPM";

    EXPECT_EQ (tabDisplayName (tabOf ("Song 2", {}), 1), "Tab 2");
    EXPECT_EQ (tabDisplayName (tabOf ("Song 2", {}), 0), "Song 2");
    EXPECT_EQ (tabDisplayName (tabOf ("", {}), 4), "Tab 5");
}

class SongTabsPageTest : public PanelTest
{
protected:
    MusicProject& song() { return editor->getProject(); }

    void makeTwoTabs()
    {
        auto& s = song();
        s.tracks.clear();
        s.tracks.push_back (tabTestTrack ("Piano", 38400));
        s.tracks.push_back (tabTestTrack ("Bass Guitar", 1920));
        s.tabs = { tabOf ("Song 1", { 0 }), tabOf ("Verse ideas", { 1 }) };
        s.activeTabIndex = 0;
    }
};

TEST_F (SongTabsPageTest, RowsRepairAndFilterByTabOrTrackName)
{
    auto& model = *panel->trackTabListModel;
    song().tabs.clear();
    model.rebuildRows();
    EXPECT_EQ (model.getNumRows(), 1) << "a song without tabs gets one";
    EXPECT_EQ (song().tabs.size(), 1u);

    makeTwoTabs();
    const struct { const char* search; std::vector<int> rows; } cases[] = {
        { "bass guitar", { 1 } }, { "BASS", { 1 } }, { "tab 1", { 0 } }, { "verse", { 1 } }, { "drums", {} }, { "", { 0, 1 } },
    };
    for (const auto& c : cases)
    {
        panel->tabSearchEditor.setText (juce::String (c.search).toUpperCase(), true);
        pump (20);
        EXPECT_EQ (model.rowTabIndices, c.rows) << c.search;
    }
}

TEST_F (SongTabsPageTest, PlayZoneIsTheRightmost64Pixels)
{
    makeTwoTabs();
    auto& model = *panel->trackTabListModel;
    panel->tabSearchEditor.setText ({}, true);
    panel->refreshTrackTabPage();
    ASSERT_EQ (model.getNumRows(), 2);

    juce::Image image (juce::Image::ARGB, 300, 78, true);
    juce::Graphics g (image);
    model.paintListBoxItem (1, g, 300, 78, false);
    EXPECT_EQ (model.lastRowWidth, 300);

    std::vector<juce::String> calls;
    model.onSelectTab = [&] (int t) { calls.push_back ("select " + juce::String (t)); };
    model.onPlayTab = [&] (int t) { calls.push_back ("play " + juce::String (t)); };
    model.clickRow (1, 235);
    model.clickRow (1, 236);
    model.clickRow (1, 290);
    model.clickRow (5, 10);
    EXPECT_EQ (calls, (std::vector<juce::String> { "select 1", "play 1", "play 1" }));
}

TEST_F (SongTabsPageTest, SelectAndPlayChangeTheActiveTab)
{
    makeTwoTabs();
    auto& transport = editor->getTransport();
    transport.setPositionTicks (960);

    panel->selectTrackTab (1);
    EXPECT_EQ (song().activeTabIndex, 1);
    EXPECT_EQ (transport.playState.load(), 0);
    panel->selectTrackTab (7);
    EXPECT_EQ (song().activeTabIndex, 1) << "out of range is ignored";

    panel->playTrackTab (0);
    EXPECT_EQ (song().activeTabIndex, 0);
    EXPECT_EQ (transport.playState.load(), 1);
    EXPECT_LT (transport.positionTicks.load(), 480) << "played from the tab's start";
    editor->stopPlayback();
    panel->playTrackTab (-1);
    EXPECT_EQ (transport.playState.load(), 0);
}

TEST_F (SongTabsPageTest, PageSnapshot)
{
    makeTwoTabs();
    panel->setActivePage (3);
    relayout();
    EXPECT_TRUE (panel->trackTabList.isVisible());
    snapshot ("ai-panel-song-tabs-en.png");
    setLanguage (UiLanguage::Japanese);
    panel->setActivePage (3);
    relayout();
    snapshot ("ai-panel-song-tabs-ja.png");
    setLanguage (UiLanguage::English);
}

TEST (DemoComposition, TwelveSuggestionsOfFourTracks)
{
    const auto result = AIPanelComponent::makeDemoComposition();
    ASSERT_EQ (result.suggestions.size(), 12u);
    const char* const names[] = { "Drums", "Bass", "Keys", "Lead" };
    int lastStart = 0;
    for (int k = 0; k < 4; ++k)
    {
        const auto& add = result.suggestions[(size_t) (3 * k)];
        const auto& clip = result.suggestions[(size_t) (3 * k + 1)];
        const auto& notes = result.suggestions[(size_t) (3 * k + 2)];
        const auto trackId = "demo-track-" + juce::String (k + 1);
        EXPECT_EQ (add.action, "ADD_TRACK");
        EXPECT_EQ (add.trackId, trackId);
        EXPECT_EQ (add.details["name"].toString(), names[k]);
        EXPECT_EQ (add.details["instrumentKind"].toString(), "builtin_synth");
        EXPECT_EQ (clip.action, "ADD_CLIP");
        EXPECT_EQ (clip.clipId, trackId + "-clip-1");
        EXPECT_EQ ((int) clip.details["lengthTick"], 7680);
        EXPECT_EQ (notes.action, "ADD_NOTES");
        const auto* list = notes.details["notes"].getArray();
        ASSERT_NE (list, nullptr);
        ASSERT_EQ (list->size(), 16);
        int low = 127, high = 0;
        for (int n = 0; n < 16; ++n)
        {
            const auto& note = list->getReference (n);
            const int pitch = note["pitch"];
            low = std::min (low, pitch);
            high = std::max (high, pitch);
            if (k == 0)
                EXPECT_EQ (pitch, 36 + 2 * (n % 4));
            EXPECT_EQ ((int) note["durationTick"], k == 2 ? 900 : 360);
            lastStart = std::max (lastStart, (int) note["startTick"]);
            EXPECT_GE ((int) note["velocity"], 72);
            EXPECT_LT ((int) note["velocity"], 114);
        }
        if (k == 3)
        {
            EXPECT_EQ (low, 69);
            EXPECT_EQ (high, 75);
        }
    }
    EXPECT_EQ (lastStart, 7200);
}

TEST_F (SongTabsPageTest, CardDemoStoresNoTurnsAndRemovesEarlierDemoSessions)
{
    auto& store = panel->sessionStore;
    const auto stale = store.createSession ("short happy melody");
    store.appendTurn (stale, "user", "short happy melody");
    const auto keep = store.createSession ("short happy melody");
    const auto before = song().toJsonText();

    panel->runDemoComposition();
    panel->runDemoComposition();
    pump (30);

    juce::StringArray titles;
    for (const auto& s : store.getSessions())
    {
        EXPECT_NE (s.id, stale);
        titles.add (s.id);
    }
    EXPECT_TRUE (titles.contains (keep)) << "a demo-titled session without turns stays";
    for (const auto& s : store.getSessions())
        for (const auto& turn : s.turns)
            EXPECT_NE (turn.text, "short happy melody");
    EXPECT_TRUE (panel->isConversationShown());
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("Composed a bright 8-bar melody."));
    EXPECT_EQ (song().toJsonText(), before) << "the song is not changed";
    snapshot ("ai-panel-card-demo.png");
}

TEST_F (SongTabsPageTest, BusyDemoLooksBusy)
{
    const auto sessions = panel->sessionStore.getSessions().size();
    panel->runBusyDemo();
    pump (120);
    EXPECT_TRUE (panel->generating.load());
    EXPECT_TRUE (panel->streamingTurnOpen);
    EXPECT_EQ (panel->sendButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xa0")));
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("Align the timing"));
    EXPECT_EQ (panel->sessionStore.getSessions().size(), sessions);
    snapshot ("ai-panel-busy-demo.png");
}
TEST_F (SongTabsPageTest, SessionRowSmokeGivesWayToTheListAndPaintsTheRowStates)
{
    panel->candidates.push_back (MusicCandidate { "kept" });
    testing::internal::CaptureStdout();
    EXPECT_TRUE (runSessionRowStatesSmoke (*editor, appData.folder()));
    EXPECT_EQ (juce::String (testing::internal::GetCapturedStdout()), "") << "the smoke prints nothing";
    ASSERT_EQ (panel->candidates.size(), 1u);
    EXPECT_EQ (panel->candidates[0].id, "kept");
    EXPECT_FALSE (panel->isConversationShown());
    EXPECT_EQ (panel->getActivePage(), 0);
    EXPECT_TRUE (panel->sessionList.isVisible());
    EXPECT_FALSE (panel->transcriptEditor.isVisible());

    // A larger old picture leaves no bytes behind.
    const auto picture = appData.folder().getChildFile ("session-row-states.png");
    const auto size = picture.getSize();
    ASSERT_GT (size, 0);
    juce::MemoryBlock padding ((size_t) size * 2, true);
    picture.replaceWithData (padding.getData(), padding.getSize());
    EXPECT_TRUE (runSessionRowStatesSmoke (*editor, appData.folder()));
    EXPECT_EQ (picture.getSize(), size);
    const auto image = juce::ImageFileFormat::loadFrom (picture);
    EXPECT_EQ (image.getWidth(), 720);
    EXPECT_EQ (image.getHeight(), 288);
    juce::File (VELMORA_BINARY_DIR).getChildFile ("ui-snapshots").createDirectory();
    picture.copyFileTo (juce::File (VELMORA_BINARY_DIR).getChildFile ("ui-snapshots/session-row-states.png"));
}
} // namespace velmora::test
