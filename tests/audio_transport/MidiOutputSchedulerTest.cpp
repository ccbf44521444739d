#include "MidiTestSupport.h"

#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>

using namespace velmora::test;

namespace
{
constexpr double rate48k = 48000.0; // 0.02 ticks per sample at 120 BPM, 480 ppq
constexpr int blockSize = 512;      // 10.24 ticks at 48 kHz

class MidiOutputSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project.tracks.clear();
        project.tabs.clear();
        scheduler.setTransportClock (&transport);
        buffers.reserve (8);
    }

    void publish() { scheduler.publish (std::make_shared<MusicProject> (project)); }

    // One device block as the audio callback runs it: render at the transport position,
    // then advance the transport.
    void runBlock (int numSamples = blockSize, double rate = rate48k)
    {
        scheduler.render (transport.positionTicks.load(), numSamples, rate, buffers);
        transport.advance (numSamples, rate);
    }

    std::vector<Msg> track (size_t index) const
    {
        return index < buffers.size() ? messagesOf (buffers[index]) : std::vector<Msg> {};
    }

    Track& addTrack (Track t, std::vector<Note> notes, int clipStart = 0)
    {
        MidiClip clip;
        clip.startTick = clipStart;
        clip.lengthTick = 1 << 20;
        clip.notes = std::move (notes);
        t.clips.push_back (std::move (clip));
        project.tracks.push_back (std::move (t));
        return project.tracks.back();
    }

    TransportState transport;
    MidiOutputScheduler scheduler;
    std::vector<juce::MidiBuffer> buffers;
    MusicProject project;
};
} // namespace

TEST_F (MidiOutputSchedulerTest, SetupPrecedesNotesInFirstBlock)
{
    Track t = builtInTrack (2);
    t.instrument.gmProgram = 5;
    addTrack (t, { makeNote (60, 0, 480, 90) });
    publish();

    transport.play();
    runBlock();
    EXPECT_EQ (track (0), concat ({ program (0, 2, 5) }, concat (setupOf (2), { noteOn (0, 2, 60, 90) })));

    // Following blocks carry nothing until the note ends at tick 480 = sample 24000.
    for (int i = 1; i < 46; ++i)
    {
        runBlock();
        EXPECT_TRUE (track (0).empty()) << "block " << i;
    }

    runBlock(); // samples 23552..24063
    EXPECT_EQ (track (0), (std::vector<Msg> { noteOff (448, 2, 60, 0) }));
}

TEST_F (MidiOutputSchedulerTest, NotePositionsWithinBlockAt48k)
{
    addTrack (builtInTrack(), { makeNote (62, 1, 9) }, 1000); // ticks 1001..1010
    publish();

    transport.play();
    transport.setPositionTicks (1000);
    runBlock();
    EXPECT_EQ (track (0), concat (setupOf (1), { noteOn (50, 1, 62, 100), noteOff (500, 1, 62, 0) }));
}

TEST_F (MidiOutputSchedulerTest, ReleaseVelocityReleaseAsNoteOnAndByteLimits)
{
    auto a = makeNote (60, 0, 5, 200);
    a.releaseVelocity = 64;
    auto b = makeNote (200, 0, 5, 300); // pitch low seven bits 72, velocity low byte 44
    b.releaseAsNoteOn = true;
    addTrack (builtInTrack (3), { a, b });
    publish();

    transport.play();
    runBlock();
    EXPECT_EQ (track (0), concat (setupOf (3), { noteOn (0, 3, 60, 127), noteOn (0, 3, 72, 44),
                                                 noteOff (250, 3, 60, 64), noteOn (250, 3, 72, 0) }));
}

TEST_F (MidiOutputSchedulerTest, SeekChasesControllersAndResumesSoundingNotes)
{
    Track& t = addTrack (builtInTrack (1), { makeNote (64, 0, 480) });
    t.clips[0].midiEvents = { rawEvent (100, { 0xb0, 1, 33 }), rawEvent (150, { 0x90, 40, 100 }),
                              rawEvent (200, { 0xf0, 1, 2, 0xf7 }), rawEvent (300, { 0xe0, 0, 80 }) };
    publish();

    transport.play();
    while (transport.positionTicks.load() < 250)
        runBlock();

    transport.setPositionTicks (500);
    runBlock();
    // Released, set up again, then only the channel-state events before tick 500 at position 0.
    EXPECT_EQ (track (0), concat ({ cc (0, 1, 64, 0), cc (0, 1, 123, 0), noteOff (0, 1, 64, 0) },
                                  concat (setupOf (1), { cc (0, 1, 1, 33), { 0, { 0xe0, 0, 80 } } })));

    // Seeking back into the note resumes it after the chased events.
    transport.setPositionTicks (120);
    runBlock();
    EXPECT_EQ (track (0), concat ({ cc (0, 1, 64, 0), cc (0, 1, 123, 0) },
                                  concat (setupOf (1), { cc (0, 1, 1, 33), noteOn (0, 1, 64, 100) })));
}

TEST_F (MidiOutputSchedulerTest, ControllerAtTick100ResentAfterSeekTo500)
{
    Track& t = addTrack (builtInTrack (1), {});
    t.clips[0].midiEvents = { rawEvent (100, { 0xb0, 7, 90 }) };
    publish();

    transport.play();
    std::vector<Msg> seen;
    while (transport.positionTicks.load() < 200)
    {
        runBlock();
        for (auto& m : track (0))
            if (m.bytes == std::vector<int> { 0xb0, 7, 90 })
                seen.push_back (m);
    }
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].pos, 392); // tick 100 is sample 5000; its block starts at 4608

    transport.setPositionTicks (500);
    runBlock();
    EXPECT_EQ (track (0), concat ({ cc (0, 1, 64, 0), cc (0, 1, 123, 0) }, concat (setupOf (1), { cc (0, 1, 7, 90) })));
}

TEST_F (MidiOutputSchedulerTest, SourceMidiNotesComeFromEventsAndResumeAfterSeek)
{
    Track t = builtInTrack (5);
    t.instrument.kind = "vst3";
    MidiClip clip;
    clip.sourceMidi = true;
    clip.startTick = 0;
    auto n = makeNote (48, 400, 200, 77); // ticks 400..600
    n.midiOnOrder = 1;
    clip.notes = { n };
    clip.midiEvents = { rawEvent (100, { 0xb4, 10, 20 }) };
    t.clips.push_back (clip);
    project.tracks.push_back (t);
    publish();

    // From the start the note-on comes from the generated events, on the instrument's channel.
    transport.play();
    std::vector<Msg> all;
    while (transport.positionTicks.load() < 700)
    {
        runBlock();
        for (auto& m : track (0))
            all.push_back (m);
    }
    int ons = 0, offs = 0;
    for (auto& m : all)
    {
        ons += m.bytes[0] == 0x94 && m.bytes[2] > 0;
        offs += m.bytes[0] == 0x84;
    }
    EXPECT_EQ (ons, 1);
    EXPECT_EQ (offs, 1);

    // A seek into the note: its raw note-on is not chased, but the note resumes.
    transport.stop();
    runBlock();
    transport.play();
    transport.setPositionTicks (500);
    runBlock();
    EXPECT_EQ (track (0), (std::vector<Msg> { cc (0, 5, 10, 20), noteOn (0, 5, 48, 77) }));
}

TEST_F (MidiOutputSchedulerTest, RawEventsKeepTickAndOrder)
{
    Track& t = addTrack (builtInTrack (1), {});
    t.clips[0].startTick = 1000;
    t.clips[0].midiEvents = { rawEvent (5, { 0xb0, 2, 2 }, 3), rawEvent (5, { 0xb0, 1, 1 }, 1),
                              rawEvent (2, { 0xb0, 3, 3 }, 9), rawEvent (4, {}, 0) };
    publish();

    transport.play();
    transport.setPositionTicks (1000);
    runBlock();
    EXPECT_EQ (track (0), concat (setupOf (1), { cc (100, 1, 3, 3), cc (250, 1, 1, 1), cc (250, 1, 2, 2) }));
}

TEST_F (MidiOutputSchedulerTest, MutedClipsAreSilent)
{
    Track& t = addTrack (builtInTrack (1), { makeNote (60, 0, 100) });
    t.clips[0].clipMuted = true;
    t.clips[0].midiEvents = { rawEvent (0, { 0xb0, 1, 1 }) };
    publish();

    transport.play();
    runBlock();
    EXPECT_EQ (track (0), setupOf (1));
}

TEST_F (MidiOutputSchedulerTest, RemovedOrMutedSoundingNoteIsSilencedAtNextBlock)
{
    addTrack (builtInTrack (1), { makeNote (60, 0, 4800, 100, "a"), makeNote (67, 0, 4800, 100, "b") });
    publish();
    transport.play();
    runBlock();
    runBlock();
    ASSERT_TRUE (track (0).empty());

    project.tracks[0].clips[0].notes.erase (project.tracks[0].clips[0].notes.begin());
    scheduler.releaseInactiveSnapshot();
    publish();
    runBlock();
    EXPECT_EQ (track (0), (std::vector<Msg> { noteOff (0, 1, 60, 0) }));
    runBlock();
    EXPECT_TRUE (track (0).empty());

    project.tracks[0].clips[0].clipMuted = true;
    publish();
    runBlock();
    EXPECT_EQ (track (0), (std::vector<Msg> { noteOff (0, 1, 67, 0) }));
}

TEST_F (MidiOutputSchedulerTest, NoteWithoutIdThatChangesPlaceIsRestartedNotHung)
{
    // Without an id a note is known by its place in the clip: removing the note before it
    // silences the old key and starts the note again under its new one.
    addTrack (builtInTrack (1), { makeNote (60, 0, 4800), makeNote (67, 0, 4800) });
    publish();
    transport.play();
    runBlock();

    project.tracks[0].clips[0].notes.erase (project.tracks[0].clips[0].notes.begin());
    publish();
    runBlock();
    EXPECT_EQ (track (0), (std::vector<Msg> { noteOff (0, 1, 60, 0), noteOff (0, 1, 67, 0), noteOn (0, 1, 67, 100) }));
}

TEST_F (MidiOutputSchedulerTest, NotesWithIdsSurviveEditsThatMoveThem)
{
    // A note keyed by its id keeps sounding when another note is inserted before it.
    addTrack (builtInTrack (1), { makeNote (60, 0, 4800, 100, "n1") });
    publish();
    transport.play();
    runBlock();

    auto& notes = project.tracks[0].clips[0].notes;
    notes.insert (notes.begin(), makeNote (40, 9000, 10, 100, "n0"));
    publish();
    runBlock();
    EXPECT_TRUE (track (0).empty());
}

// A publish reuses what it built for lists an edit left alone. After each kind of edit, a
// scheduler that saw the old song first must render exactly what one that never saw it renders.
TEST_F (MidiOutputSchedulerTest, RepublishAfterAnEditRendersAsAFreshPublish)
{
    const std::vector<std::pair<const char*, std::function<void (MusicProject&)>>> edits {
        { "clip moved, notes untouched", [] (MusicProject& p) { p.tracks[0].clips[0].startTick += 30; } },
        { "one note's pitch", [] (MusicProject& p) { p.tracks[0].clips[0].notes[1].pitch = 72; } },
        { "velocity of a note out of start order", [] (MusicProject& p) { p.tracks[0].clips[0].notes[4].velocity = 20; } },
        { "pitch of a zero-length note", [] (MusicProject& p) { p.tracks[0].clips[0].notes[3].pitch = 70; } },
        { "a note's id and release", [] (MusicProject& p) {
              auto& n = p.tracks[0].clips[0].notes[0];
              n.id = "renamed";
              n.releaseVelocity = 64;
              n.releaseAsNoteOn = true;
          } },
        { "an id note's velocity", [] (MusicProject& p) { p.tracks[1].clips[0].notes[0].velocity = 33; } },
        { "a note moved", [] (MusicProject& p) { p.tracks[0].clips[0].notes[2].startTick += 10; } },
        { "a note lengthened", [] (MusicProject& p) { p.tracks[0].clips[0].notes[1].durationTick += 400; } },
        { "clip muted", [] (MusicProject& p) { p.tracks[0].clips[1].clipMuted = true; } },
        { "clips swapped (notes without ids)", [] (MusicProject& p) { std::swap (p.tracks[0].clips[0], p.tracks[0].clips[1]); } },
        { "channel of a source-MIDI track", [] (MusicProject& p) { p.tracks[1].instrument.midiChannel = 5; } },
        { "raw event added", [] (MusicProject& p) { p.tracks[1].clips[0].midiEvents.push_back (rawEvent (40, { 0xb0, 7, 99 })); } },
        { "nothing", [] (MusicProject&) {} },
    };

    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE (name);
        project.tracks.clear();
        // The last two: a note that is not indexed (no length) and one out of start order.
        addTrack (builtInTrack (1), { makeNote (60, 0, 100), makeNote (64, 50, 200), makeNote (67, 400, 60), makeNote (62, 20, 0),
                                      makeNote (59, 5, 80) });
        project.tracks[0].clips.push_back (project.tracks[0].clips[0]);
        project.tracks[0].clips[1].startTick = 600;
        project.tracks[0].clips[1].notes[0].pitch = 48;
        addTrack (builtInTrack (2), { makeNote (50, 10, 300, 90, "s1"), makeNote (55, 200, 100, 80, "s2") }, 100);
        project.tracks[1].clips[0].sourceMidi = true;
        project.tracks[1].clips[0].midiEvents = { rawEvent (0, { 0xb0, 1, 5 }) };

        MidiOutputScheduler seenBefore, fresh;
        seenBefore.setTransportClock (&transport);
        fresh.setTransportClock (&transport);
        seenBefore.publish (std::make_shared<MusicProject> (project));
        edit (project);
        seenBefore.publish (std::make_shared<MusicProject> (project));
        fresh.publish (std::make_shared<MusicProject> (project));

        transport.stop();
        transport.setPositionTicks (0);
        transport.play();
        std::vector<juce::MidiBuffer> freshBuffers;
        freshBuffers.reserve (8);
        for (int block = 0; block < 100; ++block)
        {
            const auto position = transport.positionTicks.load();
            seenBefore.render (position, blockSize, rate48k, buffers);
            fresh.render (position, blockSize, rate48k, freshBuffers);
            transport.advance (blockSize, rate48k);
            ASSERT_EQ (buffers.size(), freshBuffers.size());
            for (size_t t = 0; t < buffers.size(); ++t)
                ASSERT_EQ (messagesOf (buffers[t]), messagesOf (freshBuffers[t])) << "track " << t << ", block " << block;
        }
    }
}

TEST_F (MidiOutputSchedulerTest, JumpIntoLongNoteReleasesAndResumes)
{
    addTrack (builtInTrack (1), { makeNote (60, 0, 9600) });
    publish();
    transport.play();
    runBlock();
    runBlock();

    transport.setPositionTicks (3000);
    runBlock();
    EXPECT_EQ (track (0), concat ({ cc (0, 1, 64, 0), cc (0, 1, 123, 0), noteOff (0, 1, 60, 0) },
                                  concat (setupOf (1), { noteOn (0, 1, 60, 100) })));
    runBlock();
    EXPECT_TRUE (track (0).empty());
}

TEST_F (MidiOutputSchedulerTest, LoopWrapIsAJump)
{
    addTrack (builtInTrack (1), { makeNote (60, 0, 20) });
    publish();
    transport.setLoopRange (0, 40);
    transport.loopEnabled = true;
    transport.play();

    int noteOns = 0;
    for (int i = 0; i < 10; ++i) // 102 ticks: the note plays three times
    {
        runBlock();
        for (auto& m : track (0))
            noteOns += m.bytes[0] == 0x90 && m.bytes[2] > 0;
    }
    EXPECT_EQ (noteOns, 3);
}

TEST_F (MidiOutputSchedulerTest, StopReleasesOnceThenStaysSilent)
{
    addTrack (builtInTrack (6), { makeNote (60, 0, 9600) });
    addTrack (builtInTrack (7), {});
    publish();
    transport.play();
    runBlock();

    transport.stop();
    runBlock();
    EXPECT_EQ (track (0), (std::vector<Msg> { cc (0, 6, 64, 0), cc (0, 6, 123, 0), noteOff (0, 6, 60, 0) }));
    EXPECT_EQ (track (1), (std::vector<Msg> { cc (0, 7, 64, 0), cc (0, 7, 123, 0) }));

    for (int i = 0; i < 3; ++i)
    {
        runBlock();
        EXPECT_TRUE (track (0).empty());
        EXPECT_TRUE (track (1).empty());
    }

    // Playing again is a fresh start, not a jump: set-up and the note at position 0.
    transport.play();
    transport.setPositionTicks (100);
    runBlock();
    EXPECT_EQ (track (0), concat (setupOf (6), { noteOn (0, 6, 60, 100) }));
}

TEST_F (MidiOutputSchedulerTest, ScrubbingCountsAsNotRolling)
{
    addTrack (builtInTrack (1), { makeNote (60, 0, 9600) });
    publish();
    transport.play();
    runBlock();
    transport.scrubbing = true;
    runBlock();
    EXPECT_EQ (track (0), (std::vector<Msg> { cc (0, 1, 64, 0), cc (0, 1, 123, 0), noteOff (0, 1, 60, 0) }));
}

TEST_F (MidiOutputSchedulerTest, HiddenTrackIsReleasedOnceAndSetUpOnReturn)
{
    addTrack (builtInTrack (1), { makeNote (60, 0, 9600) });
    addTrack (builtInTrack (2), { makeNote (62, 0, 9600) });
    publish();
    transport.play();
    runBlock();
    // Before any active set every track renders.
    EXPECT_EQ (track (1), concat (setupOf (2), { noteOn (0, 2, 62, 100) }));

    scheduler.setActiveTrackIndices ({ 0, -4, 17 });
    runBlock();
    EXPECT_TRUE (track (0).empty());
    EXPECT_EQ (track (1), (std::vector<Msg> { cc (0, 2, 64, 0), cc (0, 2, 123, 0), noteOff (0, 2, 62, 0) }));
    runBlock();
    EXPECT_TRUE (track (1).empty());

    scheduler.setActiveTrackIndices ({ 1, 0 });
    runBlock();
    EXPECT_TRUE (track (0).empty());
    EXPECT_EQ (track (1), concat (setupOf (2), { noteOn (0, 2, 62, 100) }));
}

TEST_F (MidiOutputSchedulerTest, TooFewBuffersRenderNothing)
{
    addTrack (builtInTrack (1), { makeNote (60, 0, 100) });
    addTrack (builtInTrack (2), { makeNote (60, 0, 100) });
    publish();
    transport.play();

    std::vector<juce::MidiBuffer> small;
    small.reserve (1);
    small.emplace_back();
    scheduler.render (0, blockSize, rate48k, small);
    EXPECT_TRUE (small.empty());

    // Nothing was started, so a list with room plays the set-up first.
    scheduler.render (0, blockSize, rate48k, buffers);
    ASSERT_EQ (buffers.size(), 2u);
    EXPECT_EQ (track (1), concat (setupOf (2), { noteOn (0, 2, 60, 100) }));
}

TEST_F (MidiOutputSchedulerTest, NothingWithoutSnapshotOrTransport)
{
    scheduler.render (0, blockSize, rate48k, buffers);
    EXPECT_TRUE (buffers.empty());

    MidiOutputScheduler detached;
    addTrack (builtInTrack (1), { makeNote (60, 0, 100) });
    detached.setProject (project);
    transport.play();
    detached.render (0, blockSize, rate48k, buffers);
    ASSERT_EQ (buffers.size(), 1u);
    EXPECT_TRUE (track (0).empty());

    detached.setTransportClock (&transport);
    detached.render (0, blockSize, rate48k, buffers);
    EXPECT_EQ (track (0), concat (setupOf (1), { noteOn (0, 1, 60, 100) }));
}

TEST_F (MidiOutputSchedulerTest, LongRunTimingMatchesExactSamplePositions)
{
    // Many short and overlapping notes over several clips at 44.1 kHz: every note plays
    // exactly once, at the sample its tick falls on, across block borders and the carry.
    std::mt19937 rng (7);
    std::vector<Note> notes;
    for (int i = 0; i < 400; ++i)
    {
        auto start = (int) (rng() % 20000);
        auto length = 1 + (int) (rng() % 700);
        notes.push_back (makeNote (36 + (int) (rng() % 48), start, length, 1 + (int) (rng() % 127), "id" + juce::String (i)));
    }
    addTrack (builtInTrack (1), std::vector<Note> (notes.begin(), notes.begin() + 200), 0);
    addTrack (builtInTrack (2), std::vector<Note> (notes.begin() + 200, notes.end()), 1000);

    publish();
    transport.play();
    const double rate = 44100.0;
    // 45.9375 samples per tick: a tick lands exactly halfway between two samples when its
    // fraction is .5, and only there may rounding go either way.
    auto checkTimes = [] (std::vector<std::pair<long, int>> actual, std::vector<std::pair<long, int>> expectedTicks, const char* what) {
        ASSERT_EQ (actual.size(), expectedTicks.size()) << what;
        auto byPitch = [] (auto& a, auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; };
        std::sort (actual.begin(), actual.end(), byPitch);
        std::sort (expectedTicks.begin(), expectedTicks.end(), byPitch);
        for (size_t i = 0; i < actual.size(); ++i)
        {
            const double exact = (double) expectedTicks[i].first * 45.9375;
            const bool tie = exact - std::floor (exact) == 0.5;
            EXPECT_EQ (actual[i].second, expectedTicks[i].second) << what;
            if (tie)
            {
                const long below = (long) std::floor (exact);
                EXPECT_TRUE (actual[i].first == below || actual[i].first == below + 1) << what << " tick " << expectedTicks[i].first;
            }
            else
            {
                // A tick in the last half sample of a block stays in that block's last sample.
                auto expected = std::lround (exact);
                if (expected % blockSize == 0 && exact < (double) expected)
                    --expected;
                EXPECT_EQ (actual[i].first, expected) << what << " tick " << expectedTicks[i].first;
            }
        }
    };

    std::map<int, std::vector<std::pair<long, int>>> onsByTrack, offsByTrack; // track → (sample, pitch)
    long blockStartSample = 0;
    while (transport.positionTicks.load() < 22000)
    {
        runBlock (blockSize, rate);
        for (int tr = 0; tr < 2; ++tr)
            for (auto& m : track ((size_t) tr))
            {
                if ((m.bytes[0] & 0xf0) == 0x90 && m.bytes[2] > 0)
                    onsByTrack[tr].push_back ({ blockStartSample + m.pos, m.bytes[1] });
                else if ((m.bytes[0] & 0xf0) == 0x80)
                    offsByTrack[tr].push_back ({ blockStartSample + m.pos, m.bytes[1] });
            }
        blockStartSample += blockSize;
    }

    for (int tr = 0; tr < 2; ++tr)
    {
        std::vector<std::pair<long, int>> expectedOns, expectedOffs;
        for (int i = 0; i < 200; ++i)
        {
            const auto& n = notes[(size_t) (tr * 200 + i)];
            const int clipStart = tr == 0 ? 0 : 1000;
            expectedOns.push_back ({ clipStart + n.startTick, n.pitch });
            expectedOffs.push_back ({ clipStart + n.startTick + n.durationTick, n.pitch });
        }
        checkTimes (onsByTrack[tr], expectedOns, "note-on");
        checkTimes (offsByTrack[tr], expectedOffs, "note-off");
    }
}

TEST_F (MidiOutputSchedulerTest, MoreTracksThanInitialStateGrowOnPublish)
{
    const int count = MidiOutputScheduler::initialTrackCapacity + 4;
    for (int i = 0; i < count; ++i)
        addTrack (builtInTrack (1 + i % 16), { makeNote (60, 0, 100) });

    buffers.reserve ((size_t) count);
    publish();
    transport.play();
    runBlock();
    ASSERT_EQ (buffers.size(), (size_t) count);
    EXPECT_EQ (track ((size_t) count - 1), concat (setupOf (1 + (count - 1) % 16), { noteOn (0, 1 + (count - 1) % 16, 60, 100) }));

    // Shrinking the song forgets the removed tracks' state without touching other buffers.
    project.tracks.resize (2);
    publish();
    runBlock();
    EXPECT_EQ (buffers.size(), 2u);
}

TEST_F (MidiOutputSchedulerTest, ChannelChangeReleasesOnTheOldChannel)
{
    addTrack (builtInTrack (3), { makeNote (60, 0, 9600, 100, "x") });
    publish();
    transport.play();
    runBlock();

    project.tracks[0].instrument.midiChannel = 4;
    publish();
    runBlock();
    EXPECT_EQ (track (0), concat ({ cc (0, 3, 64, 0), cc (0, 3, 123, 0), noteOff (0, 3, 60, 0) },
                                  concat (setupOf (4), { noteOn (0, 4, 60, 100) })));

    transport.stop();
    runBlock();
    EXPECT_EQ (track (0), (std::vector<Msg> { cc (0, 4, 64, 0), cc (0, 4, 123, 0), noteOff (0, 4, 60, 0) }));
}

namespace
{
// What a General MIDI synth would hold down after the messages it was sent.
struct SynthModel
{
    std::map<std::pair<int, int>, int> held; // (channel, pitch) → note-ons not yet released

    void apply (const Msg& m)
    {
        const int status = m.bytes[0] & 0xf0, channel = m.bytes[0] & 0x0f;
        if (status == 0x90 && m.bytes[2] > 0)
            ++held[{ channel, m.bytes[1] }];
        else if (status == 0x80 || status == 0x90)
        {
            auto it = held.find ({ channel, m.bytes[1] });
            if (it != held.end() && --it->second == 0)
                held.erase (it);
        }
        else if (status == 0xb0 && m.bytes[1] == 123)
            std::erase_if (held, [channel] (auto& entry) { return entry.first.first == channel; });
    }
};
} // namespace

TEST_F (MidiOutputSchedulerTest, RandomEditsSeeksAndStopsNeverLeaveNotesHanging)
{
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        auto random = [&rng] (int n) { return (int) (rng() % (unsigned) n); };

        project.tracks.clear();
        for (int t = 0; t < 4; ++t)
        {
            std::vector<Note> notes;
            for (int i = 0; i < 60; ++i)
            {
                const int start = random (7000);
                notes.push_back (makeNote (40 + random (30), start, 1 + random (8000 - start), 100,
                                           random (2) ? juce::String ("s") + juce::String (seed) + "-" + juce::String (t * 100 + i) : juce::String()));
            }
            Track tr = builtInTrack (1 + t);
            tr.instrument.kind = t == 3 ? "vst3" : "builtin_synth";
            addTrack (tr, std::move (notes));
            project.tracks.back().clips.push_back (project.tracks.back().clips[0]); // a second clip, same notes
            project.tracks.back().clips[1].startTick = 500;
        }

        MidiOutputScheduler s;
        s.setTransportClock (&transport);
        s.publish (std::make_shared<MusicProject> (project));
        SynthModel synth;
        transport.stop();
        transport.scrubbing = false;
        transport.play();

        auto blocks = [&] (int count) {
            for (int i = 0; i < count; ++i)
            {
                s.render (transport.positionTicks.load(), blockSize, rate48k, buffers);
                transport.advance (blockSize, rate48k);
                for (auto& b : buffers)
                    for (auto& m : messagesOf (b))
                        synth.apply (m);
            }
        };

        for (int op = 0; op < 250; ++op)
        {
            auto& tr = project.tracks[(size_t) random (4)];
            auto& clip = tr.clips[(size_t) random (2)];
            switch (random (9))
            {
                case 0: transport.setPositionTicks (random (7500)); break;
                case 1: if (! clip.notes.empty()) clip.notes.erase (clip.notes.begin() + random ((int) clip.notes.size())); break;
                case 2: clip.clipMuted = ! clip.clipMuted; break;
                case 3: tr.instrument.midiChannel = 1 + random (16); break;
                case 4: if (! clip.notes.empty()) clip.notes[(size_t) random ((int) clip.notes.size())].startTick += random (200) - 100; break;
                case 5:
                {
                    std::vector<int> shown;
                    for (int t = 0; t < 4; ++t)
                        if (random (3) != 0)
                            shown.push_back (t);
                    s.setActiveTrackIndices (shown);
                    break;
                }
                case 6: if (random (4) == 0) transport.stop(); else transport.play(); break;
                case 7: transport.scrubbing = random (3) == 0; break;
                default: break;
            }

            if (op % 3 == 0)
            {
                s.releaseInactiveSnapshot();
                s.publish (std::make_shared<MusicProject> (project));
            }

            blocks (1 + random (6));
        }

        // Play on without jumps past every note end: nothing may still be held.
        s.setActiveTrackIndices ({ 0, 1, 2, 3 });
        for (auto& tr : project.tracks)
            for (auto& clip : tr.clips)
                std::erase_if (clip.notes.edit(), [] (const Note& n) { return n.startTick + n.durationTick > 8000 || n.startTick < 0; });
        s.publish (std::make_shared<MusicProject> (project));
        transport.scrubbing = false;
        transport.play();
        blocks (1);
        while (transport.positionTicks.load() < 9000)
            blocks (1);

        EXPECT_TRUE (synth.held.empty()) << synth.held.size() << " notes hanging";
    }
}

TEST_F (MidiOutputSchedulerTest, ManySoundingNotesResumeAndReleaseInClipOrder)
{
    // 300 overlapping notes, more than the lists' least room, listed in the opposite order of
    // their starts: resumed notes and releases still follow the clip's note order.
    std::vector<Note> notes;
    for (int i = 0; i < 300; ++i)
        notes.push_back (makeNote (i % 128, 2000 - i * 5, 20000));
    addTrack (builtInTrack (1), notes);
    publish();
    transport.play();
    transport.setPositionTicks (5000);
    runBlock();

    auto expected = setupOf (1);
    for (int i = 0; i < 300; ++i)
        expected.push_back (noteOn (0, 1, i % 128, 100));
    EXPECT_EQ (track (0), expected);
    runBlock();
    EXPECT_TRUE (track (0).empty());

    transport.setPositionTicks (1000);
    runBlock();
    expected = { cc (0, 1, 64, 0), cc (0, 1, 123, 0) };
    for (int i = 0; i < 300; ++i)
        expected.push_back (noteOff (0, 1, i % 128, 0));
    expected = concat (expected, setupOf (1));
    for (int i = 200; i < 300; ++i) // the note starting at 1000 starts; the earlier ones resume
        expected.push_back (noteOn (0, 1, i % 128, 100));
    expected.push_back (noteOn (250, 1, 199 % 128, 100)); // later starts of the block (10.24 ticks)
    expected.push_back (noteOn (500, 1, 198 % 128, 100));
    EXPECT_EQ (track (0), expected);
}

TEST_F (MidiOutputSchedulerTest, ContinuingBlocksRenderWhatAVisitOfEveryNoteRenders)
{
    // A scheduler left to play on renders each block from the notes starting or ending in it;
    // one that gets the same snapshot again before every block visits every note. Overlapping
    // clips, notes out of start order, shared and missing ids, touching and one-tick notes, odd
    // block sizes and tempos (fractional ticks), seeks, a stop, a muted clip and a source-MIDI
    // clip: both must render the same messages, block by block.
    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        auto random = [&rng] (int n) { return (int) (rng() % (unsigned) n); };

        project.tracks.clear();
        for (int t = 0; t < 3; ++t)
        {
            std::vector<Note> notes;
            for (int i = 0; i < 150; ++i)
            {
                const int start = random (4000);
                const int duration = random (4) == 0 ? 1 : 1 + random (900);
                auto note = makeNote (30 + random (60), start, duration, 1 + random (127),
                                      random (3) == 0 ? juce::String() : "n" + juce::String (random (140)));
                note.releaseVelocity = random (2) * random (128);
                note.releaseAsNoteOn = random (5) == 0;
                notes.push_back (note);
                if (random (6) == 0) // a note that starts where this one ends
                    notes.push_back (makeNote (30 + random (60), start + duration, 1 + random (300)));
                if (random (6) == 0) // a chord
                    notes.push_back (makeNote (30 + random (60), start, 1 + random (300)));
            }
            if (t == 0) // in start order, so that note order and start order agree
                std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.startTick < b.startTick; });
            addTrack (builtInTrack (1 + t), std::move (notes), 20 * t);
            auto& clips = project.tracks.back().clips;
            clips.push_back (clips[0]);
            clips[1].startTick = 1500 + random (1000); // overlaps the first clip
        }
        project.tracks[1].clips[1].clipMuted = true;
        project.tracks[2].clips[0].sourceMidi = true;
        project.tracks[2].clips[0].midiEvents = { rawEvent (0, { 0xb0, 1, 5 }), rawEvent (700, { 0x92, 61, 90 }), rawEvent (900, { 0x82, 61, 0 }) };

        const auto snapshot = std::make_shared<const MusicProject> (project);
        MidiOutputScheduler continuing, visiting;
        continuing.setTransportClock (&transport);
        visiting.setTransportClock (&transport);
        continuing.publish (snapshot);

        transport.stop();
        transport.setPositionTicks (0);
        // At 120 BPM and 48 kHz a block of a multiple of 50 samples ends on a whole tick.
        const bool wholeTicks = seed % 2 == 0;
        const double rate = wholeTicks ? 48000.0 : 44100.0;
        transport.setTempoBpm (wholeTicks ? 120.0f : (float) (97 + random (60)));
        transport.play();
        std::vector<juce::MidiBuffer> visitingBuffers;
        visitingBuffers.reserve (8);

        for (int block = 0; block < 1500; ++block)
        {
            if (random (200) == 0)
                transport.setPositionTicks (random (6000));
            if (random (300) == 0)
                transport.stop();
            else if (! transport.isRolling())
                transport.play();

            visiting.publish (snapshot);
            const int samples = wholeTicks && random (2) == 0 ? 50 * (1 + random (12)) : 1 + random (900);
            const auto position = transport.positionTicks.load();
            continuing.render (position, samples, rate, buffers);
            visiting.render (position, samples, rate, visitingBuffers);
            transport.advance (samples, rate);

            ASSERT_EQ (buffers.size(), visitingBuffers.size());
            for (size_t t = 0; t < buffers.size(); ++t)
                ASSERT_EQ (messagesOf (buffers[t]), messagesOf (visitingBuffers[t])) << "track " << t << ", block " << block;
        }
    }
}
