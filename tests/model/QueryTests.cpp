#include "ModelTestSupport.h"

#include <functional>
#include <limits>
#include <set>

using namespace velmora::test;

class ProjectQueries : public EnglishModelTest {};

TEST_F (ProjectQueries, ArrangementLength)
{
    struct Case { const char* what; int ppq, num, den, contentEnd, expectedContent, expectedLength; };
    const Case cases[] {
        { "empty 4/4", 480, 4, 4, 0, 1920, 9600 },
        { "empty 6/8", 480, 6, 8, 0, 1920, 8640 },
        { "one bar plus a tick", 480, 4, 4, 1921, 1921, 1920 * 6 },
        { "exact bars", 480, 4, 4, 3840, 3840, 1920 * 6 },
        { "bar at least a quarter", 480, 1, 32, 0, 1920, 480 * 8 },
        { "ppq limited for the bar", 10, 4, 4, 0, 40, 96 * 5 },
        { "numerator limited", 480, 99, 4, 0, 1920, 480 * 32 * 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MusicProject p;
        p.clear();
        p.ppq = c.ppq;
        p.numerator = c.num;
        p.denominator = c.den;
        if (c.contentEnd > 0)
        {
            Track t;
            MidiClip clip;
            clip.startTick = 0;
            clip.lengthTick = c.contentEnd;
            t.clips.push_back (clip);
            p.tracks.push_back (t);
        }
        EXPECT_EQ (p.getContentEndTick(), c.expectedContent);
        EXPECT_EQ (p.getArrangementLengthTicks(), c.expectedLength);
    }
}

TEST_F (ProjectQueries, ArrangementLengthSaturates)
{
    MusicProject p;
    p.clear();
    Track t;
    MidiClip clip;
    clip.startTick = std::numeric_limits<int>::max() - 10;
    clip.lengthTick = 1000;
    t.clips.push_back (clip);
    p.tracks.push_back (t);
    EXPECT_EQ (p.tracks[0].getContentEndTick(), std::numeric_limits<int>::max());
    EXPECT_EQ (p.getArrangementLengthTicks(), std::numeric_limits<int>::max());
}

TEST_F (ProjectQueries, ClipAndTrackEnds)
{
    MidiClip clip;
    clip.startTick = 960;
    clip.lengthTick = 0;
    EXPECT_EQ (clip.getEndTick(), 961);

    clip.notes.push_back (makeNote (60, 0, 0));
    EXPECT_EQ (clip.getEndTick(), 961);
    MidiClipEvent e;
    e.tick = 2000;
    clip.midiEvents.push_back (e);
    EXPECT_EQ (clip.getEndTick(), 2961);
    clip.notes.push_back (makeNote (60, 2500, 100));
    EXPECT_EQ (clip.getEndTick(), 960 + 2600);

    Track t;
    EXPECT_EQ (t.getContentEndTick(), 0);
    t.videoClips.push_back ({ "v", "", "", 0, 100000, 0.0 });
    EXPECT_EQ (t.getContentEndTick(), 0);
    t.audioClips.push_back ({ "a", "", "", 5000, 0, 44100.0, 1, 0 });
    EXPECT_EQ (t.getContentEndTick(), 5001);
    t.clips.push_back (clip);
    EXPECT_EQ (t.getContentEndTick(), 5001);
}

// The editor asks the song's end after every edit through a cache of its clips' note ends: after
// each kind of edit (in place, through a list shared with an undo snapshot, clips and tracks moved,
// notes removed) the cached end equals a fresh walk.
TEST_F (ProjectQueries, CachedSongEndFollowsEveryEdit)
{
    MusicProject song;
    song.clear();
    for (int t = 0; t < 4; ++t)
    {
        Track track;
        for (int c = 0; c < 3; ++c)
        {
            MidiClip clip;
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            for (int n = 0; n < 70; ++n) // two chunks
                clip.notes.push_back (makeNote (60, n * 20, 10));
            track.clips.push_back (clip);
        }
        song.tracks.push_back (track);
    }

    using Edit = std::function<void (MusicProject&)>;
    const std::pair<const char*, Edit> edits[] {
        { "a note lengthened in place", [] (MusicProject& p) { p.tracks[1].clips.edit()[2].notes[69].durationTick = 9000; } },
        { "the same note shortened again", [] (MusicProject& p) { p.tracks[1].clips.edit()[2].notes[69].durationTick = 10; } },
        { "an edit of a list shared with a copy", [] (MusicProject& p)
          {
              const auto snapshot = std::as_const (p).tracks;
              p.tracks[3].clips.edit()[0].notes[5].startTick = 12000;
          } },
        { "the long note's list replaced", [] (MusicProject& p) { p.tracks[3].clips.edit()[0].notes.edit().resize (3); } },
        { "a track inserted before the others", [] (MusicProject& p)
          {
              auto first = std::as_const (p).tracks[0];
              first.clips.edit()[0].notes.edit()[0].durationTick = 20000;
              p.tracks.insert (p.tracks.begin(), first);
          } },
        { "that track removed", [] (MusicProject& p) { p.tracks.erase (p.tracks.begin()); } },
        { "a clip's notes cleared", [] (MusicProject& p) { p.tracks[2].clips.edit()[1].notes.clear(); } },
        { "a clip moved later", [] (MusicProject& p) { p.tracks[2].clips.edit()[1].startTick = 30000; } },
        { "the notes edited through their vector", [] (MusicProject& p) { p.tracks[0].clips.edit()[1].notes.edit()[40].durationTick = 50000; } },
    };

    NoteEndCache cache;
    EXPECT_EQ (song.getContentEndTick (&cache), song.getContentEndTick());
    for (const auto& [what, edit] : edits)
    {
        SCOPED_TRACE (what);
        edit (song);
        const auto fresh = song.getContentEndTick();
        EXPECT_EQ (song.getContentEndTick (&cache), fresh);
        EXPECT_EQ (song.getContentEndTick (&cache), fresh) << "asked again";
        EXPECT_EQ (song.getArrangementLengthTicks (&cache), song.getArrangementLengthTicks());
    }
}

TEST_F (ProjectQueries, ClipOverlapAndFreeStart)
{
    Track t;
    for (auto [start, length] : { std::pair { 0, 960 }, std::pair { 960, 480 }, std::pair { 2400, 480 } })
    {
        MidiClip c;
        c.startTick = start;
        c.lengthTick = length;
        t.clips.push_back (c);
    }

    struct Case { int start, length, skip; bool overlap; };
    const Case overlaps[] {
        { 0, 10, -1, true },
        { 1440, 960, -1, false },
        { 1440, 961, -1, true },
        { 1000, 10, 1, false },
        { 1000, 10, 0, true },
        { -50, 0, -1, true },     // limited to [0, 1)
        { 2880, 5, -1, false },
    };
    for (const auto& c : overlaps)
        EXPECT_EQ (t.hasClipOverlap (c.start, c.length, c.skip), c.overlap) << c.start << "+" << c.length;

    EXPECT_EQ (t.findFreeClipStart (0, 480), 1440);
    EXPECT_EQ (t.findFreeClipStart (100, 960), 1440);
    EXPECT_EQ (t.findFreeClipStart (100, 961), 2880);
    EXPECT_EQ (t.findFreeClipStart (-100, 10), 1440);
    EXPECT_EQ (t.findFreeClipStart (5000, 10), 5000);
}

TEST_F (ProjectQueries, AutomationValues)
{
    AutomationLane lane;
    EXPECT_EQ (lane.valueAt (100, 0.42f), 0.42f);

    lane.points = { { 100, 0.0f }, { 200, 1.0f } };
    struct Case { int tick; float value; };
    for (auto c : { Case { 50, 0.0f }, Case { 100, 0.0f }, Case { 150, 0.5f }, Case { 175, 0.75f }, Case { 200, 1.0f }, Case { 300, 1.0f } })
        EXPECT_FLOAT_EQ (lane.valueAt (c.tick, 0.9f), c.value) << c.tick;

    lane.points = { { 100, 0.2f }, { 200, 0.4f }, { 200, 0.9f }, { 300, 0.0f } };
    EXPECT_FLOAT_EQ (lane.valueAt (200, 0.0f), 0.4f);
    EXPECT_FLOAT_EQ (lane.valueAt (250, 0.0f), 0.45f);
}

TEST_F (ProjectQueries, AudioClipLengthsFollowTempo)
{
    auto p = projectWithTracks (1);
    p.ppq = 480;
    p.tempoBpm = 120.0f;
    auto& clips = p.tracks[0].audioClips;
    clips.push_back ({ "a", "", "", 0, 7, 48000.0, 2, 48000 });  // one second
    clips.push_back ({ "b", "", "", 0, 7, 44100.0, 2, 0 });      // unknown length: kept
    clips.push_back ({ "c", "", "", 0, 7, 500.0, 1, 48000 });    // bad rate: kept
    clips.push_back ({ "d", "", "", 0, 7, 48000.0, 1, 1 });      // rounds to 0: at least 1

    p.refreshAudioClipLengths();
    EXPECT_EQ (clips[0].lengthTick, 960);
    EXPECT_EQ (clips[1].lengthTick, 7);
    EXPECT_EQ (clips[2].lengthTick, 7);
    EXPECT_EQ (clips[3].lengthTick, 1);

    p.tempoBpm = 1000.0f; // limited to 300
    p.refreshAudioClipLengths();
    EXPECT_EQ (clips[0].lengthTick, 2400);
}

TEST_F (ProjectQueries, DrumPatternRendering)
{
    DrumPattern pattern;
    DrumRow kick;
    kick.pitch = 36;
    DrumRow hat;
    hat.pitch = 42;
    hat.numSteps = 4;
    for (int i : { 0, 1, 4 })
        kick.steps[(size_t) i] = { true, 90 + i };
    for (int i = 0; i < DrumRow::maxSteps; ++i)
        hat.steps[(size_t) i] = { true, 70 };
    pattern.rows = { kick, hat };

    MidiClip clip;
    clip.startTick = 1000;
    clip.name = "Beat";
    clip.notes.push_back (makeNote (1, 1, 1));
    clip.midiEvents.push_back (makeControllerEvent (0, 7, 100, 10));

    struct Case { float swing; int oddOffset; };
    for (auto c : { Case { 0.0f, 0 }, Case { 0.5f, 30 }, Case { -1.0f, 0 } })
    {
        SCOPED_TRACE (c.swing);
        pattern.renderToClip (clip, 480, c.swing);
        EXPECT_EQ (clip.lengthTick, 1920);
        EXPECT_EQ (clip.startTick, 1000);
        EXPECT_EQ (clip.name, "Beat");
        EXPECT_EQ (clip.midiEvents.size(), 1u);
        ASSERT_EQ (clip.notes.size(), 3u + 4u); // the hat row stops at its own step count

        EXPECT_EQ (clip.notes[0].pitch, 36);
        EXPECT_EQ (clip.notes[0].startTick, 0);
        EXPECT_EQ (clip.notes[1].startTick, 120 + c.oddOffset);
        EXPECT_EQ (clip.notes[1].velocity, 91);
        EXPECT_EQ (clip.notes[2].startTick, 480);
        EXPECT_EQ (clip.notes[6].pitch, 42);
        EXPECT_EQ (clip.notes[6].startTick, 360 + c.oddOffset);
        for (const auto& n : clip.notes)
        {
            EXPECT_EQ (n.durationTick, 119);
            EXPECT_TRUE (isHexId (n.id));
            EXPECT_EQ (n.releaseVelocity, 0);
        }
    }

    // Step counts beyond the fixed array never read past it.
    pattern.numSteps = 32;
    pattern.rows[1].numSteps = 40;
    pattern.renderToClip (clip, 480, 0.0f);
    EXPECT_EQ (clip.notes.size(), 3u + 32u);

    // No rows: the clip is emptied and keeps its length.
    DrumPattern empty;
    clip.lengthTick = 777;
    empty.renderToClip (clip, 480, 0.0f);
    EXPECT_TRUE (clip.notes.empty());
    EXPECT_EQ (clip.lengthTick, 777);
}

TEST_F (ProjectQueries, ControllerEvents)
{
    struct Case { int controller, value, channel; std::vector<int> bytes; int order; };
    const Case cases[] {
        { 64, 0, 1, { 0xB0, 64, 0 }, -1 },
        { 64, 127, 1, { 0xB0, 64, 127 }, 0x1000000 },
        { 69, 64, 2, { 0xB1, 69, 64 }, 0x1000000 },
        { 63, 0, 1, { 0xB0, 63, 0 }, 0 },
        { 70, 127, 1, { 0xB0, 70, 127 }, 0 },
        { 7, -5, 16, { 0xBF, 7, 0 }, 0 },
        { 7, 300, 1, { 0xB0, 7, 127 }, 0 },
        { 128, 20000, 1, { 0xE0, 0x7F, 0x7F }, 0 },
        { 128, 8192, 3, { 0xE2, 0x00, 0x40 }, 0 },
        { 128, -1, 1, { 0xE0, 0, 0 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.controller) + "=" + juce::String (c.value));
        const auto e = makeControllerEvent (480, c.controller, c.value, c.channel);
        EXPECT_EQ (e.tick, 480);
        EXPECT_EQ (e.order, c.order);
        ASSERT_EQ (e.data.getSize(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ ((int) static_cast<const juce::uint8*> (e.data.getData())[i], c.bytes[i]);
    }
}

TEST_F (ProjectQueries, RemoveControllerEvents)
{
    MidiClip clip;
    clip.midiEvents = {
        makeControllerEvent (0, 7, 10, 1),
        makeControllerEvent (100, 7, 20, 2),
        makeControllerEvent (100, 10, 30, 1),
        makeControllerEvent (150, 128, 9000, 1),
        makeControllerEvent (200, 7, 40, 1),
    };
    MidiClipEvent programChange;
    programChange.tick = 100;
    programChange.data = juce::MemoryBlock ("\xC0\x07", 2);
    clip.midiEvents.push_back (programChange);

    auto ticksOf = [&]
    {
        std::vector<int> ticks;
        for (const auto& e : clip.midiEvents)
            ticks.push_back (e.tick);
        return ticks;
    };

    clip.removeControllerEvents (7, 0, 200);
    EXPECT_EQ (ticksOf(), (std::vector<int> { 100, 150, 200, 100 }));
    clip.removeControllerEvents (128, 0, 1000);
    EXPECT_EQ (ticksOf(), (std::vector<int> { 100, 200, 100 }));
    EXPECT_EQ (clip.midiEvents.back().data.getSize(), 2u);
}

TEST_F (ProjectQueries, ShortDuplicateNotesSkipSourceMidiClips)
{
    MidiClip clip;
    clip.notes = { makeNote (60, 0, 480), makeNote (60, 0, 2) };

    clip.sourceMidi = true;
    EXPECT_EQ (clip.removeShortDuplicateNotes (480), 0);
    EXPECT_EQ (clip.notes.size(), 2u);

    const std::set<juce::String> others { "not-in-clip" };
    clip.sourceMidi = false;
    EXPECT_EQ (clip.removeShortDuplicateNotes (480, &others), 0);
    EXPECT_EQ (clip.removeShortDuplicateNotes (480), 1);
    ASSERT_EQ (clip.notes.size(), 1u);
    EXPECT_EQ (clip.notes[0].durationTick, 480);
}

// The first free start, checked against rescanning the clip list after every move.
TEST_F (ProjectQueries, FreeClipStartMatchesRescanningTheList)
{
    const auto rescan = [] (const Track& track, int start, int length)
    {
        juce::int64 candidate = juce::jlimit (0, maxProjectTick, start);
        const juce::int64 len = juce::jlimit (1, maxProjectTick, length);
        for (bool moved = true; moved;)
        {
            moved = false;
            for (const auto& clip : track.clips)
                if (candidate < clip.getEndTick() && clip.startTick < candidate + len)
                {
                    candidate = clip.getEndTick();
                    moved = true;
                    break;
                }
        }
        return (int) candidate;
    };

    juce::Random random (64);
    for (int round = 0; round < 300; ++round)
    {
        Track track;
        const int count = random.nextInt (12);
        for (int i = 0; i < count; ++i)
        {
            MidiClip clip;
            clip.startTick = random.nextInt (4000);
            clip.lengthTick = 1 + random.nextInt (900);
            if (random.nextBool())
            {
                Note note;
                note.startTick = random.nextInt (1200);
                note.durationTick = 1 + random.nextInt (400);
                clip.notes.push_back (note);
            }
            track.clips.push_back (clip);
        }

        const int start = random.nextInt (5000) - 100;
        const int length = random.nextInt (1500);
        EXPECT_EQ (track.findFreeClipStart (start, length), rescan (track, start, length)) << "round " << round;
    }
}
