#include "ai/tools/DawAddressing.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
Track addressedTrack (const juce::String& id, const juce::String& name)
{
    Track track;
    track.id = id;
    track.name = name;
    return track;
}

// Five tracks; tabs and the active index are set per case.
MusicProject addressingSong()
{
    MusicProject song;
    song.tracks = std::vector<Track> { addressedTrack ("t0", "Lead"), addressedTrack ("t1", "Bass"), addressedTrack ("t2", "bass"),
                                       addressedTrack ("t3", "2"), addressedTrack ("t4", "Pad") };
    song.tabs.clear();
    song.activeTabIndex = 0;
    return song;
}

TEST (DawAddressing, ActiveTabList)
{
    const struct
    {
        const char* what;
        std::vector<ProjectTab> tabs;
        int active;
        std::vector<int> expected;
    } cases[] = {
        { "no tabs: every track in order", {}, 0, { 0, 1, 2, 3, 4 } },
        { "no tabs ignore the active index", {}, 7, { 0, 1, 2, 3, 4 } },
        { "the tab's own order", { ProjectTab { "a", "A", { 4, 0, 2 }, {} } }, 0, { 4, 0, 2 } },
        { "active index past the tabs", { ProjectTab { "a", "A", { 0 }, {} } }, 1, {} },
        { "negative active index", { ProjectTab { "a", "A", { 0 }, {} } }, -1, {} },
        { "repeats once, invalid never", { ProjectTab { "a", "A", { 3, 3, -1, 5, 1, 3, 99 }, {} } }, 0, { 3, 1 } },
        { "second tab", { ProjectTab { "a", "A", { 0 }, {} }, ProjectTab { "b", "B", { 2, 1 }, {} } }, 1, { 2, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto song = addressingSong();
        song.tabs = c.tabs;
        song.activeTabIndex = c.active;
        EXPECT_EQ (activeTabTrackIndices (song), c.expected);
    }
}

TEST (DawAddressing, TrackReferences)
{
    const struct
    {
        const char* what;
        std::vector<int> tab; // empty: no tabs
        const char* reference;
        int expected;
    } cases[] = {
        { "stable id", { 0, 1, 2, 3, 4 }, "t4", 4 },
        { "id is case-sensitive, then the name rule", { 0, 1, 2, 3, 4 }, "T4", -1 },
        { "position", { 4, 0 }, "2", 0 },
        { "position with leading zeros", { 4, 0 }, "002", 0 },
        { "a track named 2 does not beat the position", { 0, 1, 3 }, "2", 1 },
        { "position past the tab is never a name", { 3 }, "2", -1 },
        { "position 0", { 0, 1 }, "0", -1 },
        { "huge position", { 0, 1 }, "99999999999999999999", -1 },
        { "signed digits are a name", { 0, 1 }, "+1", -1 },
        { "unique name, any case", { 0, 1, 4 }, "pAD", 4 },
        { "Bass and bass make BASS ambiguous", { 0, 1, 2 }, "BASS", -1 },
        { "one of them outside the tab", { 0, 2 }, "BASS", 2 },
        { "ids still work", { 0, 1, 2 }, "t2", 2 },
        { "a track outside the tab", { 0, 1 }, "t4", -1 },
        { "a name outside the tab", { 0, 1 }, "Pad", -1 },
        { "empty reference", { 0, 1, 2, 3, 4 }, "", -1 },
        { "names are not trimmed", { 0, 1, 2, 3, 4 }, " Pad", -1 },
        { "no tabs: position over all tracks", {}, "5", 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto song = addressingSong();
        if (! c.tab.empty())
            song.tabs = { ProjectTab { "a", "A", c.tab, {} } };
        EXPECT_EQ (findActiveTabTrack (song, c.reference), c.expected);
    }

    auto song = addressingSong();
    song.tracks = std::vector<Track> { addressedTrack ("x", "One"), addressedTrack ("2", "Two"), addressedTrack ("y", "Three") };
    song.tabs = { ProjectTab { "a", "A", { 0, 2, 1 }, {} } };
    EXPECT_EQ (findActiveTabTrack (song, "2"), 1) << "a track whose id is 2 wins over position 2";
    song.activeTabIndex = 3;
    EXPECT_EQ (findActiveTabTrack (song, "x"), -1) << "no track is reachable without an active tab";
}

TEST (DawAddressing, MidiClipReferencesCountMidiClipsOnly)
{
    Track track;
    AudioClip audio;
    audio.id = "a1";
    track.audioClips.push_back (audio);
    for (const auto* id : { "m1", "3", "m3" })
    {
        MidiClip clip;
        clip.id = id;
        track.clips.push_back (clip);
    }

    const struct
    {
        const char* reference;
        int expected;
    } cases[] = { { "1", 0 }, { "m3", 2 }, { "3", 1 }, { "2", 1 }, { "4", -1 }, { "0", -1 }, { "a1", -1 }, { "", -1 }, { "M1", -1 }, { "-1", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (DawOperations::findMidiClip (track.clips, c.reference), c.expected) << c.reference;

    Track audioOnly;
    audioOnly.audioClips.push_back (audio);
    EXPECT_EQ (DawOperations::findMidiClip (audioOnly.clips, "1"), -1);
}
} // namespace
