#include "SongTestSupport.h"

#include "ai/tools/TrackStateJson.h"

#include <regex>

using namespace velmora::test::songstate;

namespace
{
// Four tracks; the active second tab shows Lead, Bass and Keys, in that order.
class DawTrackOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto bass = makeTrack ("t-bass", "Bass", "bass");
        bass.clips.push_back (makeClip ("c-1", 0, 1920, { makeNote ("n-1", 40, 0, 480), makeNote ("n-2", 43, 480, 480) }));
        bass.clips.push_back (makeClip ("c-2", 1920, 1920, { makeNote ("n-3", 45, 0, 960) }));
        AudioClip audio;
        audio.id = "a-1";
        audio.filePath = "/tmp/loop.wav";
        bass.audioClips.push_back (audio);
        VideoClip video;
        video.id = "v-1";
        bass.videoClips.push_back (video);
        bass.hasDrumPattern = true;
        bass.drumPattern.id = "p-1";
        bass.instrument.state = SharedMemoryBlock ("state", 5);
        bass.fxChain.push_back (FxSlot { "vst3:eq", "EQ", false, {}, {} });
        bass.volume = 0.8f;

        live = songOf ({ makeTrack ("t-lead", "Lead"), bass, makeTrack ("t-keys", "Keys", "chords"), makeTrack ("t-other", "Other") });
        live.tabs = { ProjectTab { "tab-1", "One", { 3 }, {} }, ProjectTab { "tab-2", "Two", { 0, 1, 2 }, {} } };
        live.activeTabIndex = 1;
        liveText = live.toJsonText();
    }

    std::vector<int> activeList() const { return op.working.tabs[1].trackIndices; }
    const Track& workingTrack (int index) const { return std::as_const (op.working).tracks[(size_t) index]; }

    MusicProject live;
    juce::String liveText;
    Operation op;
};

// A track's file form with every id blanked, for comparing a copy with its source.
juce::String contentWithoutIds (Track track)
{
    track.id = {};
    track.name = {};
    for (auto& clip : track.clips)
    {
        clip.id = {};
        for (auto& note : clip.notes)
            note.id = {};
    }
    for (auto& clip : track.audioClips)
        clip.id = {};
    for (auto& clip : track.videoClips)
        clip.id = {};
    track.drumPattern.id = {};
    return juce::JSON::toString (track.toVar());
}

juce::StringArray idsOf (const Track& track)
{
    juce::StringArray ids { track.id, track.drumPattern.id };
    for (const auto& clip : track.clips)
    {
        ids.add (clip.id);
        for (const auto& note : clip.notes)
            ids.add (note.id);
    }
    for (const auto& clip : track.audioClips)
        ids.add (clip.id);
    for (const auto& clip : track.videoClips)
        ids.add (clip.id);
    return ids;
}
} // namespace

TEST_F (DawTrackOps, AddSetsChannelByRoleAndProgramZeroByDefault)
{
    const struct { const char* args; const char* role; int channel; int program; } cases[] = {
        { R"({"action": "add", "role": "drums"})", "drums", 10, 0 },
        { R"({"action": "add", "role": "bass", "gmProgram": 33})", "bass", 1, 33 },
        { R"({"action": "add"})", "melody", 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        ASSERT_TRUE (op.run (live, "manage_tracks", c.args).wasOk());
        const auto& added = workingTrack (4);
        EXPECT_EQ (added.role, c.role);
        EXPECT_EQ (added.name, "New Track");
        EXPECT_EQ (added.instrument.kind, "builtin_synth");
        EXPECT_EQ (added.instrument.midiChannel, c.channel);
        EXPECT_EQ (added.instrument.gmProgram, c.program);
        EXPECT_TRUE (isFreshId (added.id));
        EXPECT_EQ (juce::JSON::toString (op.result, true), "{\"trackId\": \"" + added.id + "\"}");
    }
}

TEST_F (DawTrackOps, AddPlacesTheNewIndexAtItsTabPosition)
{
    const struct { const char* args; std::vector<int> list; const char* failure; } cases[] = {
        { R"({"action": "add", "position": 1})", { 4, 0, 1, 2 }, "" },
        { R"({"action": "add", "position": 3})", { 0, 1, 4, 2 }, "" },
        { R"({"action": "add", "position": 4})", { 0, 1, 2, 4 }, "" },
        { R"({"action": "add"})", { 0, 1, 2, 4 }, "" },
        { R"({"action": "add", "position": 5})", {}, "position past tab end" },
        { R"({"action": "add", "name": "  \t "})", {}, "Empty track name" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (failureOf (op.run (live, "manage_tracks", c.args)), c.failure);
        if (*c.failure != 0)
            continue;
        EXPECT_EQ (activeList(), c.list);
        EXPECT_EQ (op.working.tracks.size(), 5u);
        EXPECT_EQ (workingTrack (3).id, "t-other");
        EXPECT_EQ (op.working.tabs[0].trackIndices, std::vector<int> { 3 });
    }
    EXPECT_EQ (live.toJsonText(), liveText);

    ASSERT_TRUE (op.run (live, "manage_tracks", R"({"action": "add", "name": "  Pad  "})").wasOk());
    EXPECT_EQ (workingTrack (4).name, "Pad");
}

TEST_F (DawTrackOps, DuplicateCopiesEverythingUnderFreshIdsAtTheTabEnd)
{
    ASSERT_TRUE (op.run (live, "manage_tracks", R"({"action": "duplicate", "trackId": "Bass", "position": 1})").wasOk());
    const auto& source = workingTrack (1);
    const auto& copy = workingTrack (4);
    EXPECT_EQ (copy.name, "Bass copy");
    EXPECT_EQ (activeList(), (std::vector<int> { 0, 1, 2, 4 }));
    EXPECT_EQ (juce::JSON::toString (op.result, true), "{\"trackId\": \"" + copy.id + "\"}");

    const auto sourceIds = idsOf (source), copyIds = idsOf (copy);
    ASSERT_EQ (copyIds.size(), 9);
    const std::regex idForm ("^[0-9a-f]{32}$");
    for (int i = 0; i < copyIds.size(); ++i)
    {
        EXPECT_TRUE (std::regex_match (copyIds[i].toStdString(), idForm)) << copyIds[i];
        EXPECT_EQ (copyIds[i][12], '4') << copyIds[i];
        EXPECT_FALSE (sourceIds.contains (copyIds[i]));
        EXPECT_EQ (copyIds.indexOf (copyIds[i]), i);
    }
    EXPECT_EQ (contentWithoutIds (copy), contentWithoutIds (source));
    EXPECT_EQ (copy.instrument.state.getSize(), 5u);
    EXPECT_EQ (source.toVar()["clips"][0]["id"].toString(), "c-1");
    EXPECT_EQ (live.toJsonText(), liveText);

    ASSERT_TRUE (op.run (live, "manage_tracks", R"({"action": "duplicate", "trackId": "t-keys", "name": ""})").wasOk());
    EXPECT_EQ (workingTrack (4).name, "");
    EXPECT_FALSE (workingTrack (4).hasDrumPattern);
    EXPECT_EQ (workingTrack (4).drumPattern.id, workingTrack (2).drumPattern.id);
}

TEST_F (DawTrackOps, ReorderChangesOnlyTheTabList)
{
    const struct { const char* args; std::vector<int> list; const char* failure; } cases[] = {
        { R"({"action": "reorder", "trackId": "1", "position": 3})", { 1, 2, 0 }, "" },
        { R"({"action": "reorder", "trackId": "t-keys", "position": 1})", { 2, 0, 1 }, "" },
        { R"({"action": "reorder", "trackId": "Bass", "position": 2})", { 0, 1, 2 }, "" },
        { R"({"action": "reorder", "trackId": "1", "position": 4})", {}, "position past tab end" },
        { R"({"action": "reorder", "trackId": "1"})", {}, "reorder needs position" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (failureOf (op.run (live, "manage_tracks", c.args)), c.failure);
        if (*c.failure != 0)
            continue;
        EXPECT_EQ (activeList(), c.list);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (workingTrack (i).id, live.tracks[(size_t) i].id);
        EXPECT_EQ (keysOf (op.result).joinIntoString (","), "trackId");
        EXPECT_EQ (juce::JSON::toString (workingTrack (1).toVar()), juce::JSON::toString (live.tracks[1].toVar()));
    }
}

TEST_F (DawTrackOps, ConfigureAssignsTheGivenFieldsOnly)
{
    const struct { const char* args; const char* failure; } refusals[] = {
        { R"({"trackId": "Bass"})", "Provide track settings" },
        { R"({"trackId": "Bass", "midiVolume": 90, "gmProgram": 5})", "VST sounds require set_instrument/change_vst, not GM program." },
    };
    live.tracks[1].instrument.kind = "vst3";
    liveText = live.toJsonText();
    for (const auto& c : refusals)
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (failureOf (op.run (live, "configure_track", c.args)), c.failure);
        EXPECT_EQ (juce::JSON::toString (op.result, true), R"({"trackId": "t-bass"})");
        EXPECT_EQ (op.working.toJsonText(), liveText);
    }

    ASSERT_TRUE (op.run (live, "configure_track", R"({"trackId": "Bass", "role": "drums"})").wasOk());
    EXPECT_EQ (workingTrack (1).role, "drums");
    EXPECT_EQ (workingTrack (1).instrument.midiChannel, 1);

    ASSERT_TRUE (op.run (live, "configure_track", R"({"trackId": "t-lead", "role": "pad", "midiChannel": 3, "gmProgram": 89,
        "gmBankMsb": 121, "gmBankLsb": 2, "midiVolume": 100, "midiExpression": 90, "midiPan": 10, "automationRead": false,
        "automationWrite": true})").wasOk());
    const auto& lead = workingTrack (0);
    EXPECT_EQ (lead.role, "pad");
    EXPECT_EQ (lead.instrument.midiChannel, 3);
    EXPECT_EQ (lead.instrument.gmProgram, 89);
    EXPECT_EQ (lead.instrument.gmBankMsb, 121);
    EXPECT_EQ (lead.instrument.gmBankLsb, 2);
    EXPECT_EQ (lead.midiVolume, 100);
    EXPECT_EQ (lead.midiExpression, 90);
    EXPECT_EQ (lead.midiPan, 10);
    EXPECT_FALSE (lead.automationRead);
    EXPECT_TRUE (lead.automationWrite);
    EXPECT_EQ (keysOf (op.result).joinIntoString (","), "trackId,track");
    EXPECT_EQ (juce::JSON::toString (op.result["track"], true), juce::JSON::toString (DawOperations::trackStateJson (lead), true));
}
