#include "SongTestSupport.h"

#include "ai/tools/TrackStateJson.h"

using namespace velmora::test::songstate;

namespace
{
juce::var report (const MusicProject& song, const juce::String& args, juce::Result* outcome = nullptr)
{
    juce::var state;
    const auto r = DawOperations::getDawState (song, json (args), state);
    if (outcome != nullptr)
        *outcome = r;
    else
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return state;
}

juce::StringArray trackIdsOf (const juce::var& state)
{
    juce::StringArray ids;
    for (const auto& t : *state["tracks"].getArray())
        ids.add (t["id"].toString());
    return ids;
}

// Three tracks; the tab lists track 0 twice and index 7, which is not a track.
MusicProject threeTrackSong()
{
    auto song = songOf ({ makeTrack ("t-a", "Lead"), makeTrack ("t-b", "Bass", "bass"), makeTrack ("t-c", "Kit", "drums") });
    song.tabs = { ProjectTab { "tab-1", "Verse", { 0, 2, 0, 7, 1 }, { ProjectMarker { 480, "Intro" } } },
                  ProjectTab { "tab-2", "Chorus", { 1 }, { ProjectMarker { 960, "Drop" }, ProjectMarker { 1920, "Out" } } } };
    song.activeTabIndex = 0;
    return song;
}
} // namespace

TEST (SongStateReport, SummaryKeysComeInTheirOrderAfterTheHead)
{
    auto song = threeTrackSong();
    song.masterFxChain.push_back (FxSlot { "vst3:limiter", "Limiter", true, {}, {} });
    const auto state = report (song, "{}");
    EXPECT_EQ (keysOf (state).joinIntoString (","),
               "revision,ppq,tempo,beats,beatType,keyRootNote,scale,snapGridTicks,loopEnabled,loopStartTick,loopEndTick,"
               "masterVolume,masterEq,masterComp,masterLimiter,masterStereo,masterSaturation,tabs,tracks,totalTracks,"
               "nextOffset,markers,masterFx");
    EXPECT_EQ (juce::JSON::toString (state["tabs"], true),
               R"([{"id": "tab-1", "name": "Verse", "active": true}, {"id": "tab-2", "name": "Chorus", "active": false}])");
    EXPECT_EQ (juce::JSON::toString (state["masterFx"], true),
               R"([{"fxSlot": 1, "pluginId": "vst3:limiter", "name": "Limiter", "bypass": true}])");
    EXPECT_EQ (keysOf (state["masterEq"]).joinIntoString (","),
               "eqEnabled,lowEnabled,lowFreq,lowGainDb,lowQ,midEnabled,midFreq,midGainDb,midQ,highEnabled,highFreq,highGainDb,highQ");

    const auto& first = state["tracks"][0];
    auto expected = keysOf (DawOperations::trackStateJson (song.tracks[0]));
    expected.add ("displayedNumber");
    EXPECT_EQ (keysOf (first), expected);
    EXPECT_EQ (keysOf (first).joinIntoString (","),
               "id,name,role,volume,pan,muted,solo,instrument,clips,eq,comp,delay,reverb,midiVolume,midiExpression,midiPan,"
               "automationRead,automationWrite,fx,displayedNumber");
}

TEST (SongStateReport, ProjectWithoutTabsListsEveryTrackAndTheProjectMarkers)
{
    auto song = songOf ({ makeTrack ("t-a", "Lead"), makeTrack ("t-b", "Bass") });
    song.markers = { ProjectMarker { 0, "Start" }, ProjectMarker { 3840, "Bridge" } };
    const auto state = report (song, R"({"scope": "summary", "trackId": "nobody", "clipId": "x"})");
    EXPECT_EQ (state["tabs"].size(), 0);
    EXPECT_TRUE (state["tabs"].isArray());
    EXPECT_EQ (trackIdsOf (state).joinIntoString (","), "t-a,t-b");
    EXPECT_EQ (juce::JSON::toString (state["markers"], true), R"([{"tick": 0, "name": "Start"}, {"tick": 3840, "name": "Bridge"}])");
}

TEST (SongStateReport, ActiveTabIndexOutsideTheListShowsNoTracksButTheNearestTabsMarkers)
{
    for (const int activeIndex : { 2, 9, -1 })
    {
        SCOPED_TRACE (activeIndex);
        auto song = threeTrackSong();
        song.activeTabIndex = activeIndex;
        const auto state = report (song, "{}");
        EXPECT_EQ (state["tracks"].size(), 0);
        EXPECT_EQ ((int) state["totalTracks"], 0);
        EXPECT_EQ ((int) state["nextOffset"], -1);
        EXPECT_EQ (state["markers"][0]["name"].toString(), activeIndex < 0 ? "Intro" : "Drop");
        for (const auto* reference : { "t-a", "1", "Lead", "t-b" })
        {
            juce::Result outcome = juce::Result::ok();
            report (song, juce::String (R"({"scope": "track", "trackId": ")") + reference + "\"}", &outcome);
            EXPECT_EQ (failureOf (outcome), "Provide a unique track in the active tab.") << reference;
        }
    }
}

TEST (SongStateReport, TracksAndNotesArePagedUntilNextOffsetIsMinusOne)
{
    auto song = threeTrackSong();
    song.tabs[0].trackIndices = { 0, 1, 2 };
    const struct { const char* args; const char* ids; int nextOffset; } pages[] = {
        { R"({"limit": 1})", "t-a", 1 },
        { R"({"limit": 1, "offset": 1})", "t-b", 2 },
        { R"({"limit": 1, "offset": 2})", "t-c", -1 },
        { R"({"offset": 3})", "", -1 },
        { R"({"offset": 1000000, "limit": 128})", "", -1 },
        { R"({"offset": 1, "limit": 2})", "t-b,t-c", -1 },
        { "{}", "t-a,t-b,t-c", -1 },
    };
    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.args);
        const auto state = report (song, p.args);
        EXPECT_EQ (trackIdsOf (state).joinIntoString (","), p.ids);
        EXPECT_EQ ((int) state["nextOffset"], p.nextOffset);
        EXPECT_EQ ((int) state["totalTracks"], 3);
    }

    std::vector<Note> notes;
    for (int i = 0; i < 130; ++i)
        notes.push_back (makeNote ("", 60, i * 10, 10));
    for (int i = 0; i < 130; ++i)
        notes[(size_t) i].id = "n" + juce::String (i);
    song.tracks[1].clips.push_back (makeClip ("c-1", 0, 1920, notes));

    const struct { const char* args; int count; const char* firstId; int nextOffset; } notePages[] = {
        { R"({"scope": "notes", "trackId": "2", "clipId": "1"})", 64, "n0", 64 },
        { R"({"scope": "notes", "trackId": "2", "clipId": "c-1", "offset": 64, "limit": 128})", 66, "n64", -1 },
        { R"({"scope": "notes", "trackId": "Bass", "clipId": "1", "offset": 129, "limit": 1})", 1, "n129", -1 },
        { R"({"scope": "notes", "trackId": "t-b", "clipId": "1", "offset": 130})", 0, "", -1 },
    };
    for (const auto& p : notePages)
    {
        SCOPED_TRACE (p.args);
        const auto state = report (song, p.args);
        EXPECT_EQ (keysOf (state).joinIntoString (","), "revision,ppq,trackId,clipId,clipStartTick,clipMuted,notes,totalNotes,nextOffset");
        ASSERT_EQ (state["notes"].size(), p.count);
        if (p.count > 0)
            EXPECT_EQ (state["notes"][0]["id"].toString(), juce::String (p.firstId));
        EXPECT_EQ ((int) state["totalNotes"], 130);
        EXPECT_EQ ((int) state["nextOffset"], p.nextOffset);
    }
}

TEST (SongStateReport, DisplayedNumberCountsOnlyTheKeptTracks)
{
    const auto state = report (threeTrackSong(), "{}");
    EXPECT_EQ (trackIdsOf (state).joinIntoString (","), "t-a,t-c,t-b");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((int) state["tracks"][i]["displayedNumber"], i + 1);
    EXPECT_EQ ((int) state["totalTracks"], 3);
}

TEST (SongStateReport, TrackScopeFailuresKeepTheHeadWrittenSoFar)
{
    auto song = threeTrackSong();
    AudioClip audio;
    audio.id = "aud-1";
    song.tracks[0].audioClips.push_back (audio);
    song.tracks[0].clips.push_back (makeClip ("midi-1", 0, 960));
    song.changeCounter = 7;

    const struct { const char* args; const char* failure; const char* keys; } cases[] = {
        { R"({"scope": "notes", "trackId": "t-a", "clipId": "aud-1"})", "Provide an existing MIDI clipId.", "revision,ppq,trackId" },
        { R"({"scope": "notes", "trackId": "t-a", "clipId": "2"})", "Provide an existing MIDI clipId.", "revision,ppq,trackId" },
        { R"({"scope": "capabilities", "trackId": "t-a"})", "Provide an existing MIDI clipId.", "revision,ppq,trackId" },
        { R"({"scope": "track"})", "Provide a unique track in the active tab.", "revision,ppq" },
        { R"({"scope": "drums", "trackId": "4"})", "Provide a unique track in the active tab.", "revision,ppq" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        juce::Result outcome = juce::Result::ok();
        const auto state = report (song, c.args, &outcome);
        EXPECT_EQ (failureOf (outcome), c.failure);
        EXPECT_EQ (keysOf (state).joinIntoString (","), c.keys);
        EXPECT_EQ ((int) state["revision"], 7);
        EXPECT_EQ ((int) state["ppq"], 480);
    }
}

TEST (SongStateReport, InvalidArgumentsLeaveTheStateUntouched)
{
    const auto song = threeTrackSong();
    for (const auto* args : { R"({"scope": "everything"})", R"({"limit": 0})", R"({"limit": 129})", R"({"offset": -1})",
                              R"({"trackId": 3})", R"({"bogus": true})", "[]" })
    {
        SCOPED_TRACE (args);
        juce::var state ("untouched");
        const auto outcome = DawOperations::getDawState (song, json (args), state);
        EXPECT_TRUE (outcome.failed());
        EXPECT_TRUE (outcome.getErrorMessage().startsWith ("args"));
        EXPECT_EQ (state, juce::var ("untouched"));
    }
}

TEST (SongStateReport, TrackAutomationAndDrumScopes)
{
    auto song = threeTrackSong();
    auto& kit = song.tracks[2];
    AutomationLane lane;
    lane.param = "volume";
    lane.points = { AutomationPoint { 0, 0.25f }, AutomationPoint { 960, 1.0f } };
    kit.automationLanes.push_back (lane);

    auto state = report (song, R"({"scope": "drums", "trackId": "Kit"})");
    EXPECT_EQ (juce::JSON::toString (state, true), R"({"revision": 0, "ppq": 480, "trackId": "t-c", "hasDrumPattern": false})");

    kit.hasDrumPattern = true;
    kit.drumPattern.id = "pat-1";
    kit.drumPattern.rows.push_back (DrumRow {});
    kit.drumPattern.rows[0].steps[3] = DrumStep { true, 90 };
    state = report (song, R"({"scope": "drums", "trackId": "Kit"})");
    EXPECT_EQ (keysOf (state).joinIntoString (","), "revision,ppq,trackId,hasDrumPattern,pattern");
    EXPECT_EQ (state["pattern"]["id"].toString(), "pat-1");
    EXPECT_EQ (state["pattern"]["rows"][0]["steps"].size(), 16);
    EXPECT_EQ ((int) state["pattern"]["rows"][0]["steps"][3]["velocity"], 90);

    state = report (song, R"({"scope": "automation", "trackId": "t-c"})");
    EXPECT_EQ (juce::JSON::toString (state["lanes"], true),
               R"([{"param": "volume", "points": [{"tick": 0, "value": 0.25}, {"tick": 960, "value": 1.0}]}])");

    state = report (song, R"({"scope": "track", "trackId": "t-c"})");
    EXPECT_EQ (keysOf (state).joinIntoString (","), "revision,ppq,trackId,track");
    EXPECT_EQ (juce::JSON::toString (state["track"]), juce::JSON::toString (DawOperations::trackStateJson (kit)));
    EXPECT_FALSE (state["track"].hasProperty ("displayedNumber"));
}

TEST (SongStateReport, SinglePrecisionFieldsAreWidenedNotRounded)
{
    auto song = threeTrackSong();
    song.tracks[0].volume = 0.8f;
    song.tracks[0].pan = -0.3f;
    song.tempoBpm = 123.4f;
    const auto text = juce::JSON::toString (report (song, "{}"), true, 15);
    EXPECT_TRUE (text.contains (R"("volume": 0.800000011920929)")) << text;
    EXPECT_TRUE (text.contains (R"("pan": -0.300000011920929)")) << text;
    EXPECT_TRUE (text.contains (R"("tempo": 123.4000015258789)")) << text;
}

TEST (SongStateReport, InstrumentCarriesNoPluginState)
{
    auto song = threeTrackSong();
    auto& instrument = song.tracks[0].instrument;
    instrument.kind = "vst3";
    instrument.pluginId = "vst3:synth";
    instrument.state = SharedMemoryBlock (juce::MemoryBlock ("abc", 3));
    instrument.statePluginId = "vst3:synth";
    instrument.parameterState = { { "cutoff", 0.5f } };
    const auto state = report (song, R"({"scope": "track", "trackId": "1"})");
    EXPECT_EQ (keysOf (state["track"]["instrument"]).joinIntoString (","), "kind,preset,pluginId,midiChannel");
}

TEST (SongStateReport, RevisionFollowsEditsAndUndosButNeverGoesBack)
{
    auto song = threeTrackSong();
    song.clearUndoHistory();
    const auto revision = [&song] { return (int) report (song, "{}")["revision"]; };
    const int start = revision();

    song.beginUndoableEdit ("rename");
    song.tracks[0].name = "Lead 2";
    EXPECT_EQ (revision(), start + 1);
    song.undo();
    EXPECT_EQ (revision(), start + 2);
    EXPECT_EQ (report (song, "{}")["tracks"][0]["name"].toString(), "Lead");
    song.redo();
    EXPECT_EQ (revision(), start + 3);
    song.undo();
    const int afterUndo = revision();
    ASSERT_FALSE (song.canUndo());
    song.undo();
    EXPECT_EQ (revision(), afterUndo);
}
