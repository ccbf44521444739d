#include "ai/quor/QuorReduceTracks.h"
#include "QuorProjectFixtures.h"
#include "../ai_quor_catalogue/StringArrayPrinter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace quorcommands;

Track withNotes (const juce::String& id, const juce::String& role, bool muted = false)
{
    auto track = makeTrack (id, role, { { 60, 0, 480 } });
    track.muted = muted;
    return track;
}

Track empty (const juce::String& id, const juce::String& role) { return makeTrack (id, role, {}); }

TEST (QuorReduce, TrackImportance)
{
    auto audioOnly = empty ("audio", "bass");
    AudioClip take;
    take.id = "take";
    audioOnly.audioClips.push_back (take);
    auto videoOnly = empty ("video", "melody");
    VideoClip film;
    film.id = "film";
    videoOnly.videoClips.push_back (film);
    auto mutedEmpty = empty ("muted-empty", "melody");
    mutedEmpty.muted = true;

    struct Case { Track track; int score; };
    for (const auto& c : { Case { withNotes ("m", "melody"), 60 }, Case { withNotes ("b", "bass"), 50 }, Case { withNotes ("c", "chords"), 40 },
                           Case { withNotes ("d", "drums"), 30 }, Case { withNotes ("cm", "counter_melody"), 20 },
                           Case { withNotes ("p", "pad"), 10 }, Case { withNotes ("x", "Melody"), 10 },
                           Case { withNotes ("mm", "melody", true), -40 }, Case { empty ("e", "melody"), 0 }, Case { mutedEmpty, 0 },
                           Case { audioOnly, 50 }, Case { videoOnly, 0 } })
    {
        SCOPED_TRACE (c.track.id);
        EXPECT_EQ (trackImportance (c.track), c.score);
    }
}

TEST (QuorReduce, SelectsTheLowestRankedStably)
{
    struct Case { const char* name; std::vector<Track> tracks; int keep; juce::StringArray removed; };
    const std::vector<Case> cases {
        { "four roles keep 2", { withNotes ("melody", "melody"), withNotes ("bass", "bass"), withNotes ("chords", "chords"), withNotes ("drums", "drums") },
          2, { "chords", "drums" } },
        { "muted melody below empty, keep 2", { withNotes ("counter", "counter_melody"), empty ("empty", "pad"), withNotes ("muted", "melody", true) },
          2, { "muted" } },
        { "muted melody below empty, keep 1", { withNotes ("counter", "counter_melody"), empty ("empty", "pad"), withNotes ("muted", "melody", true) },
          1, { "empty", "muted" } },
        { "equal ranks: the later goes", { withNotes ("first", "other"), withNotes ("second", "other") }, 1, { "second" } },
        { "empty melody before a counter melody", { empty ("lead", "melody"), withNotes ("counter", "counter_melody") }, 1, { "lead" } },
        { "keep all", { withNotes ("a", "melody"), withNotes ("b", "bass") }, 2, {} },
        { "keep none", { withNotes ("a", "melody"), withNotes ("b", "bass") }, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (selectTracksToRemove (makeSong (c.tracks), c.keep), c.removed);
    }

    // Only the active tab's tracks count.
    auto song = makeSong ({ withNotes ("a", "melody"), withNotes ("b", "bass"), withNotes ("c", "chords") });
    song.tabs[0].trackIndices = { 2, 0 };
    EXPECT_EQ (selectTracksToRemove (song, 1), juce::StringArray ("c"));
}

TEST (QuorReduce, RemovesTracksOrOnlyTakesSharedOnesOutOfTheTab)
{
    auto song = makeSong ({ withNotes ("melody", "melody"), withNotes ("bass", "bass"), withNotes ("chords", "chords"), withNotes ("drums", "drums") });
    ProjectTab other;
    other.id = "tab-b";
    other.name = "B";
    other.trackIndices = { 3, 1 };
    song.tabs.push_back (other);

    ASSERT_TRUE (QuorCommands::applyReduceTracks (song, { "chords", "drums" }));
    ASSERT_EQ (song.tracks.size(), 3u);
    EXPECT_EQ (song.tracks[0].id, "melody");
    EXPECT_EQ (song.tracks[1].id, "bass");
    EXPECT_EQ (song.tracks[2].id, "drums");
    EXPECT_EQ (song.tabs[0].trackIndices, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (song.tabs[1].trackIndices, (std::vector<int> { 2, 1 }));
    EXPECT_EQ (song.tracks[2].clips[0].notes.size(), 1u);

    auto noTabs = makeSong ({ withNotes ("a", "melody"), withNotes ("b", "bass"), withNotes ("c", "chords") });
    noTabs.tabs.clear();
    ASSERT_TRUE (QuorCommands::applyReduceTracks (noTabs, { "a", "c" }));
    ASSERT_EQ (noTabs.tracks.size(), 1u);
    EXPECT_EQ (noTabs.tracks[0].id, "b");
}

TEST (QuorReduce, RefusesBadListsWithoutChanges)
{
    auto song = makeSong ({ withNotes ("a", "melody"), withNotes ("b", "bass"), withNotes ("c", "chords"), withNotes ("d", "drums") });
    ProjectTab other;
    other.id = "tab-b";
    other.name = "B";
    other.trackIndices = { 3 };
    song.tabs.push_back (other);
    song.tabs[0].trackIndices = { 0, 1, 2 };
    const auto before = song.toJsonText();

    struct Case { const char* name; juce::StringArray ids; };
    for (const auto& c : { Case { "empty", {} }, Case { "duplicate", { "b", "b" } }, Case { "other tab only", { "d" } },
                           Case { "unknown", { "zz" } }, Case { "every track", { "a", "b", "c" } } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (QuorCommands::applyReduceTracks (song, c.ids));
        EXPECT_EQ (song.toJsonText(), before);
    }
    EXPECT_TRUE (QuorCommands::applyReduceTracks (song, selectTracksToRemove (song, 2)));
    EXPECT_EQ (song.tracks.size(), 3u);
}
} // namespace
