#include "ai/quor/QuorHarmony.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

using namespace QuorCommands;

namespace
{
juce::var chordsOf (std::initializer_list<std::vector<int>> chords)
{
    juce::Array<juce::var> list;
    for (const auto& chord : chords)
    {
        juce::Array<juce::var> pitches;
        for (const int p : chord)
            pitches.add (p);
        list.add (pitches);
    }
    return list;
}

juce::String jsonOf (const juce::var& v) { return juce::JSON::toString (v, true); }

Track roleTrack (const juce::String& role)
{
    Track track;
    track.id = "quor-track-1";
    track.role = role;
    return track;
}

PhraseWindow windowAt (int firstBar, int barTicks, int totalBars, int sectionStart = 0, int totalTicks = -1)
{
    PhraseWindow w;
    w.firstBar = firstBar;
    w.sectionStartBar = sectionStart;
    w.barTicks = barTicks;
    w.windowStart = firstBar * barTicks;
    const int end = totalTicks < 0 ? totalBars * barTicks : totalTicks;
    w.windowEnd = std::min ((firstBar + 2) * barTicks, end);
    w.totalBars = totalBars;
    return w;
}

struct NoteFacts
{
    int pitch, start, duration, velocity;
    bool operator== (const NoteFacts& o) const
    {
        return pitch == o.pitch && start == o.start && duration == o.duration && velocity == o.velocity;
    }
};

std::vector<NoteFacts> factsOf (const std::vector<Note>& notes)
{
    std::vector<NoteFacts> facts;
    for (const auto& n : notes)
        facts.push_back ({ n.pitch, n.startTick, n.durationTick, n.velocity });
    return facts;
}

std::vector<NoteFacts> inBar (const std::vector<Note>& notes, int from, int to)
{
    std::vector<NoteFacts> facts;
    for (const auto& n : notes)
        if (n.startTick >= from && n.startTick < to)
            facts.push_back ({ n.pitch, n.startTick, n.durationTick, n.velocity });
    return facts;
}
} // namespace

TEST (QuorPhrases, HarmonyOptionsInMajorAndPentatonic)
{
    const auto major = buildHarmonyOptions (scaleIntervals ("major"), 0);
    EXPECT_EQ (jsonOf (major["h0"]), jsonOf (chordsOf ({ { 48, 52, 55 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } })));
    EXPECT_EQ (jsonOf (major["h3"]), jsonOf (chordsOf ({ { 50, 53, 57 }, { 55, 59, 62 }, { 48, 52, 55 }, { 57, 60, 64 } })));
    juce::StringArray keys;
    for (const auto& p : major.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "h0,h1,h2,h3,h4,h5");

    const auto pentatonic = buildHarmonyOptions (scaleIntervals ("pentatonic"), 9);
    EXPECT_EQ (jsonOf (pentatonic["h0"]), jsonOf (chordsOf ({ { 57, 61, 66 }, { 69, 73, 78 }, { 64, 69, 73 }, { 66, 71, 76 } })));
}

TEST (QuorPhrases, DegreePitchWrapsOctavesAndClamps)
{
    const auto major = scaleIntervals ("major");
    struct Case { std::vector<int> intervals; int key, degree, octave, pitch; };
    const Case cases[] = {
        { major, 0, 0, 4, 48 },  { major, 0, 7, 4, 60 },   { major, 0, -1, 5, 59 },  { major, 2, -8, 5, 49 },
        { scaleIntervals ("pentatonic"), 9, 5, 4, 69 },    { scaleIntervals ("no-such-scale"), 0, 6, 4, 59 },
        { major, 0, 0, 11, 127 }, { major, 0, 0, -2, 0 },  { scaleIntervals ("minor"), 0, 2, 4, 51 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (degreePitch (c.intervals, c.key, c.degree, c.octave), c.pitch) << c.degree << " in octave " << c.octave;
}

TEST (QuorPhrases, MelodyAndBassFollowTheWorkedExample)
{
    const auto intervals = scaleIntervals ("major");
    const auto chords = buildHarmonyOptions (intervals, 0)["h0"];
    const auto window = windowAt (0, 1920, 8);

    const auto melody = buildPhraseCandidates (roleTrack ("melody"), window, chords, {}, 4, intervals, 0);
    ASSERT_EQ (melody.size(), 9u);
    std::vector<NoteFacts> expected;
    const int pitches[] = { 60, 62, 64, 67, 64, 64, 62, 60 };
    for (int k = 0; k < 8; ++k)
        expected.push_back ({ pitches[k], 240 * k, 228, (k % 2) == 0 ? 83 : 73 });
    EXPECT_EQ (inBar (melody[0], 0, 1920), expected);
    // The second bar reads the contour rotated by four over the chord of bar 2 (A minor).
    const auto second = inBar (melody[0], 1920, 3840);
    ASSERT_EQ (second.size(), 8u);
    EXPECT_EQ (second[0].pitch, 69);
    EXPECT_EQ (second[1].pitch, 64);
    EXPECT_EQ (second[4].pitch, 72);

    const auto bass = buildPhraseCandidates (roleTrack ("bass"), window, chords, {}, 4, intervals, 0);
    EXPECT_EQ (inBar (bass[1], 0, 1920), (std::vector<NoteFacts> { { 24, 0, 948, 85 }, { 31, 960, 948, 85 } }));
    EXPECT_EQ (inBar (bass[2], 0, 1920).size(), 3u);
    EXPECT_EQ (inBar (bass[3], 0, 1920).size(), 1u);

    // Candidate 6: four line notes per bar, chord tones on steps 0 and 2 and contour entries 1 and 3.
    const auto sparse = inBar (melody[6], 0, 1920);
    ASSERT_EQ (sparse.size(), 4u);
    EXPECT_EQ (sparse[0].pitch, 60);
    EXPECT_EQ (sparse[1].pitch, 62);
    EXPECT_EQ (sparse[2].pitch, 64);
    EXPECT_EQ (sparse[3].pitch, 67);
    EXPECT_EQ (sparse[1].start, 480);
    EXPECT_EQ (sparse[1].duration, 468);
}

TEST (QuorPhrases, RolePatternsPerCandidate)
{
    const auto intervals = scaleIntervals ("major");
    const auto chords = buildHarmonyOptions (intervals, 0)["h0"];
    const auto window = windowAt (0, 1920, 8);
    struct Case { const char* role; size_t notesInBar; int firstPitch; int firstVelocity; };
    const Case cases[] = {
        { "pad", 3, 48, 65 },    { "chords", 3, 48, 65 },      { "solo", 11, 48, 52 },
        { "arpeggio", 8, 60, 83 }, { "counter_melody", 8, 48, 83 }, { "someone_else", 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto candidates = buildPhraseCandidates (roleTrack (c.role), window, chords, {}, 4, intervals, 0);
        const auto bar = inBar (candidates[0], 0, 1920);
        ASSERT_EQ (bar.size(), c.notesInBar) << c.role;
        if (! bar.empty())
        {
            EXPECT_EQ (bar[0].pitch, c.firstPitch) << c.role;
            EXPECT_EQ (bar[0].velocity, c.firstVelocity) << c.role;
        }
        EXPECT_TRUE (candidates[7].empty()) << c.role;
        EXPECT_TRUE (candidates[8].empty()) << c.role;
    }

    // Pads and chords: the same block chord in candidates 0 to 6.
    const auto pad = buildPhraseCandidates (roleTrack ("pad"), window, chords, {}, 4, intervals, 0);
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ (factsOf (pad[(size_t) c]), factsOf (pad[0]));
    // Arpeggio: the chord tones in turn, an octave up.
    const auto arp = inBar (buildPhraseCandidates (roleTrack ("arpeggio"), window, chords, {}, 4, intervals, 0)[0], 0, 1920);
    EXPECT_EQ (arp[1].pitch, 64);
    EXPECT_EQ (arp[2].pitch, 67);
    EXPECT_EQ (arp[3].pitch, 60);
}

TEST (QuorPhrases, DrumStepsInSixEight)
{
    const auto intervals = scaleIntervals ("major");
    const auto chords = buildHarmonyOptions (intervals, 0)["h0"];
    const auto window = windowAt (0, 1440, 8);
    for (const auto* role : { "drums", "percussion" })
    {
        const int hat = juce::String (role) == "drums" ? 42 : 54;
        const auto candidates = buildPhraseCandidates (roleTrack (role), window, chords, {}, 6, intervals, 0);
        for (int c = 0; c <= 6; ++c)
        {
            const int steps = (c % 2) == 0 ? 6 : 12;
            const int stepTicks = 1440 / steps;
            std::vector<int> hats, kicks, snares;
            for (const auto& n : inBar (candidates[(size_t) c], 0, 1440))
            {
                EXPECT_EQ (n.start % stepTicks, 0);
                (n.pitch == hat ? hats : n.pitch == 36 ? kicks : snares).push_back (n.start / stepTicks);
            }
            EXPECT_EQ ((int) hats.size(), steps) << role << " candidate " << c;
            EXPECT_EQ (snares, std::vector<int> { steps / 2 }) << role << " candidate " << c;
            std::vector<int> expectedKicks { 0 };
            if (c >= 3)
                for (int i = 2; i < steps; i += 2)
                    expectedKicks.push_back (i);
            EXPECT_EQ (kicks, expectedKicks) << role << " candidate " << c;
        }
    }
}

TEST (QuorPhrases, ShortChordsRepeatTheirPitches)
{
    const auto intervals = scaleIntervals ("major");
    const auto window = windowAt (0, 1920, 8);
    const auto pad = buildPhraseCandidates (roleTrack ("pad"), window, chordsOf ({ { 60, 64 } }), {}, 4, intervals, 0);
    const auto bar = inBar (pad[0], 0, 1920);
    ASSERT_EQ (bar.size(), 3u);
    EXPECT_EQ (bar[0].pitch, 60);
    EXPECT_EQ (bar[1].pitch, 64);
    EXPECT_EQ (bar[2].pitch, 60);

    const auto bass = buildPhraseCandidates (roleTrack ("bass"), window, chordsOf ({ { 55 } }), {}, 4, intervals, 0);
    for (const auto& n : bass[2])
        EXPECT_EQ (n.pitch, 31);
}

TEST (QuorPhrases, WindowEndsCutNotesAndTinyBarsKeepOneTick)
{
    const auto intervals = scaleIntervals ("major");
    const auto chords = buildHarmonyOptions (intervals, 0)["h0"];
    struct Case { int barTicks, numerator, firstBar, totalBars, totalTicks; };
    const Case cases[] = {
        { 60, 1, 0, 4, -1 },          // 1/32: line and bass steps would be negative
        { 1440, 3, 68, 69, 99000 },   // the shortened last bar of a length in seconds
        { 1920, 4, 2, 3, -1 },        // second bar past the end of the song
    };
    for (const auto& c : cases)
    {
        const auto window = windowAt (c.firstBar, c.barTicks, c.totalBars, 64 * (c.firstBar / 64), c.totalTicks);
        for (const auto* role : { "melody", "bass", "drums", "pad", "solo", "arpeggio" })
        {
            const auto candidates = buildPhraseCandidates (roleTrack (role), window, chords, {}, c.numerator, intervals, 0);
            for (int i = 0; i <= 6; ++i)
            {
                EXPECT_FALSE (candidates[(size_t) i].empty()) << role;
                for (const auto& n : candidates[(size_t) i])
                {
                    EXPECT_GE (n.durationTick, 1) << role << " " << i;
                    EXPECT_GE (n.startTick, window.windowStart) << role;
                    EXPECT_LE (n.startTick + n.durationTick, window.windowEnd) << role << " " << i;
                    EXPECT_EQ (n.id.length(), 32) << role;
                }
            }
        }
    }
}

TEST (QuorPhrases, RepriseReplaysTheThemeAtTheWindow)
{
    const auto intervals = scaleIntervals ("major");
    const auto chords = buildHarmonyOptions (intervals, 0)["h0"];
    std::vector<Note> theme (2);
    theme[0].pitch = 64; theme[0].startTick = 0; theme[0].durationTick = 480; theme[0].velocity = 90;
    theme[1].pitch = 67; theme[1].startTick = 3000; theme[1].durationTick = 2000; theme[1].velocity = 70;

    int counter = 0;
    const UuidSource ids = [&counter] { return juce::String::toHexString (++counter).paddedLeft ('0', 32); };
    const auto candidates = buildPhraseCandidates (roleTrack ("melody"), windowAt (4, 1920, 16, 0), chords, theme, 4, intervals, 0, ids);
    EXPECT_EQ (factsOf (candidates[7]), (std::vector<NoteFacts> { { 64, 7680, 480, 90 }, { 67, 10680, 840, 70 } }));
    EXPECT_EQ (candidates[7].back().id, juce::String::toHexString (counter).paddedLeft ('0', 32));
    // Window at bar 4 of a section starting at 0: chords 0 and 1 of the list again.
    EXPECT_EQ (candidates[0].front().pitch, 60);
}

TEST (QuorPhrases, SongNotesAreRescaledAndFilteredByOverlap)
{
    auto song = juce::JSON::parse (R"({"ppq": 960, "notes": [["a", 0, 480, 60, 100], ["a", 480, 480, 62, 100],
                                       ["b", 1921, 3, 64, 90], ["c", 1, 1, 65, 80], "bad", ["short", 1]]})");
    EXPECT_EQ (jsonOf (songNotesInRange (song, 0, 240)), jsonOf (juce::JSON::parse (R"([["a",0,240,60,100]])")));
    // "c" rounds to a note of no length and overlaps nothing.
    EXPECT_EQ (jsonOf (songNotesInRange (song, 240, 480)), jsonOf (juce::JSON::parse (R"([["a",240,240,62,100]])")));
    // 1921 * 0.5 = 960.5 -> 960; 3 * 0.5 = 1.5 -> 2 (halves to even).
    EXPECT_EQ (jsonOf (songNotesInRange (song, 960, 961)), jsonOf (juce::JSON::parse (R"([["b",960,2,64,90]])")));

    auto plain = juce::JSON::parse (R"({"notes": [["a", 100, 50, 60, 100]]})");
    EXPECT_EQ (songNotesInRange (plain, 0, 1000).size(), 1);
    EXPECT_EQ (songNotesInRange (plain, 150, 1000).size(), 0);
    auto tiny = juce::JSON::parse (R"({"ppq": 0, "notes": [["a", 1, 1, 60, 100]]})");
    EXPECT_EQ (jsonOf (songNotesInRange (tiny, 0, 1000)), jsonOf (juce::JSON::parse (R"([["a",480,480,60,100]])")));
}

TEST (QuorPhrases, ExistingHarmonyRanksPitchClassesAndSkipsDrums)
{
    const auto song = juce::JSON::parse (R"({"ppq": 480,
        "tracks": [{"id": "keys", "midiChannel": 1}, {"id": "kit", "midiChannel": 10}],
        "notes": [["keys", 1920, 960, 62, 90], ["keys", 1920, 960, 69, 90], ["keys", 2880, 4000, 65, 90], ["keys", 2880, 100, 74, 90],
                  ["kit", 0, 1920, 36, 100], ["kit", 1920, 9000, 40, 100]]})");
    const auto chords = existingHarmony (song, 0, 1920, scaleIntervals ("minor"), 9);
    ASSERT_EQ (chords.size(), 8);
    // Bar 0 holds only drums: the tonic of A minor. Bar 1: F (whole 4000 ticks), D (960 + 100), A.
    EXPECT_EQ (jsonOf (chords[0]), jsonOf (chordsOf ({ { 57, 60, 64 } })[0]));
    EXPECT_EQ (jsonOf (chords[1]), jsonOf (chordsOf ({ { 53, 50, 57 } })[0]));
    EXPECT_EQ (jsonOf (chords[2]), jsonOf (chordsOf ({ { 53 } })[0]));
    EXPECT_EQ (jsonOf (chords[7]), jsonOf (chords[0]));

    // Equal totals keep ascending pitch-class order; the section start moves the bars.
    const auto tie = juce::JSON::parse (R"({"notes": [["x", 1920, 100, 67, 90], ["x", 1920, 100, 64, 90], ["x", 1920, 100, 60, 90], ["x", 1920, 100, 71, 90]]})");
    EXPECT_EQ (jsonOf (existingHarmony (tie, 1, 1920, scaleIntervals ("major"), 0)[0]), jsonOf (chordsOf ({ { 48, 52, 55 } })[0]));
}
