// The promotional stills' pedal piano: its notes and its sustain performance at 480 and 96 ticks
// per quarter.
#include "selftest/PromoCapture.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// (tick, value) of every sustain event of the clip, in order; other messages fail the test.
std::vector<std::pair<int, int>> sustainEvents (const MidiClip& clip)
{
    std::vector<std::pair<int, int>> events;
    for (const auto& event : clip.midiEvents)
    {
        const juce::MidiMessage message (event.data.getData(), (int) event.data.getSize());
        EXPECT_TRUE (message.isControllerOfType (64) && message.getChannel() == 1);
        events.emplace_back (event.tick, message.getControllerValue());
    }
    return events;
}
} // namespace

TEST (PromoPedalTrack, EightBarsOfChordsWithAFadingPedalEachBar)
{
    const auto track = makePromoPedalPianoTrack (480);
    EXPECT_EQ (track.id, "promo-piano");
    ASSERT_EQ (track.clips.size(), 1u);
    const auto& clip = track.clips[0];
    EXPECT_EQ (clip.startTick, 0);
    EXPECT_EQ (clip.lengthTick, 32 * 480);
    ASSERT_EQ (clip.notes.size(), 64u);

    // Bar 1 is A minor: the four tones, then an octave up, eighth notes.
    const int pitches[] = { 45, 52, 57, 60, 57, 64, 69, 72 };
    const int velocities[] = { 86, 67, 72, 77, 65, 70, 75, 63 };
    for (int j = 0; j < 8; ++j)
    {
        const auto& note = clip.notes[(size_t) (8 + j)];
        EXPECT_EQ (note.pitch, pitches[j]) << j;
        EXPECT_EQ (note.startTick, 1920 + j * 240) << j;
        EXPECT_EQ (note.durationTick, 240) << j;
        EXPECT_EQ (note.velocity, velocities[j]) << j;
    }
    EXPECT_EQ (clip.notes[56].pitch, 43);   // bar 7 is G again

    const auto events = sustainEvents (clip);
    ASSERT_EQ (events.size(), 112u);
    std::vector<std::pair<int, int>> barZero { { 0, 0 }, { 60, 127 } };
    for (int k = 1; k <= 12; ++k)
        barZero.emplace_back (60 + 150 * k, 127 - 5 * k);
    const std::vector<std::pair<int, int>> firstBar (events.begin(), events.begin() + 14);
    EXPECT_EQ (firstBar, barZero);
    const std::pair<int, int> lastFade { 1860, 67 }, nextBar { 1920, 0 };
    EXPECT_EQ (barZero.back(), lastFade);   // 60 ticks before the bar's end
    EXPECT_EQ (events[14], nextBar);
}

TEST (PromoPedalTrack, OtherResolutionsUseIntegerSteps)
{
    const auto track = makePromoPedalPianoTrack (96);
    const auto& clip = track.clips[0];
    EXPECT_EQ (clip.notes[1].startTick, 48);
    EXPECT_EQ (clip.notes[1].durationTick, 48);
    const auto events = sustainEvents (clip);
    ASSERT_EQ (events.size(), 112u);
    EXPECT_EQ (events[1].first, 12);
    EXPECT_EQ (events[2].first, 12 + 360 / 12);
    EXPECT_EQ (events[13].first, 12 + 360);
}

namespace
{
// The ids of each tab's tracks, in display order.
std::vector<std::vector<juce::String>> tabTrackIds (const MusicProject& project)
{
    std::vector<std::vector<juce::String>> ids;
    for (const auto& tab : project.tabs)
    {
        auto& row = ids.emplace_back();
        for (int index : tab.trackIndices)
            row.push_back (index >= 0 && index < (int) project.tracks.size() ? project.tracks[(size_t) index].id
                                                                             : "out of range " + juce::String (index));
    }
    return ids;
}
} // namespace

TEST (PromoPedalTrack, InsertedFirstInTheFirstTabWhileEveryTrackKeepsItsTabs)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> tabs;               // over tracks "a", "b", "c"
        std::vector<std::vector<juce::String>> expected;  // track ids per tab afterwards
    };
    const Case cases[] = {
        { "two tabs sharing a track", { { 0, 1, 2 }, { 2, 0 } }, { { "new", "a", "b", "c" }, { "c", "a" } } },
        // "c" is in no tab: the repair shows it in the first tab, which must not point past the end.
        { "a track in no tab", { { 1 }, { 0 } }, { { "new", "b", "c" }, { "a" } } },
        { "no tab at all", {}, { { "new", "a", "b", "c" } } },
        { "an empty first tab", { {}, { 1, 0 } }, { { "new", "c" }, { "b", "a" } } },
    };
    for (const auto& c : cases)
    {
        MusicProject project;
        project.tracks.clear();
        project.tabs.clear();
        for (const char* id : { "a", "b", "c" })
        {
            Track track;
            track.id = id;
            project.tracks.push_back (track);
        }
        for (const auto& indices : c.tabs)
        {
            ProjectTab tab;
            tab.trackIndices = indices;
            project.tabs.push_back (tab);
        }
        Track added;
        added.id = "new";
        insertTrackFirstInFirstTab (project, added);

        ASSERT_EQ (project.tracks.size(), 4u) << c.name;
        EXPECT_EQ (project.tracks[0].id, "new") << c.name;
        EXPECT_EQ (tabTrackIds (project), c.expected) << c.name;
    }
}
