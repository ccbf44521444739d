#include "audio/MidiTakeRecorder.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
juce::MidiMessage on (int note, int velocity = 100, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}
juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }

// One track, one clip at clipStart.
MusicProject makeProject (int clipStart, const juce::String& kind = "builtin_synth", int midiChannel = 1)
{
    MusicProject project;
    project.clear();
    project.tracks.clear();
    Track track;
    track.id = "track-1";
    track.instrument.kind = kind;
    track.instrument.midiChannel = midiChannel;
    MidiClip clip;
    clip.id = "clip-1";
    clip.startTick = clipStart;
    clip.lengthTick = 1920;
    track.clips.push_back (clip);
    project.tracks.push_back (track);
    return project;
}

const MidiClip& clipOf (const MusicProject& project) { return project.tracks[0].clips[0]; }

Note existingNote (const juce::String& id, int start, int length, int pitch = 50, int velocity = 90)
{
    Note note;
    note.id = id;
    note.pitch = pitch;
    note.startTick = start;
    note.durationTick = length;
    note.velocity = velocity;
    return note;
}

TEST (MidiTakeRecorder, NoteIsWrittenRelativeToTheClipAtItsRelease)
{
    auto project = makeProject (960);
    MidiTakeRecorder recorder;
    recorder.begin (0, 0, 960, 480);

    EXPECT_FALSE (recorder.addMessage (project, on (60, 200), 1000));
    EXPECT_TRUE (clipOf (project).notes.empty()) << "a held note is not written yet";
    EXPECT_TRUE (recorder.addMessage (project, off (60), 1480));

    ASSERT_EQ (clipOf (project).notes.size(), 1u);
    const auto& note = clipOf (project).notes[0];
    EXPECT_EQ (note.startTick, 40);
    EXPECT_EQ (note.durationTick, 480);
    EXPECT_EQ (note.pitch, 60);
    EXPECT_EQ (note.velocity, 127);
    EXPECT_EQ (note.id.length(), 32);
    EXPECT_TRUE (note.id.containsOnly ("0123456789abcdef"));

    // Nothing happens without a take, and a note ending at or before the clip start is dropped.
    recorder.reset();
    EXPECT_FALSE (recorder.addMessage (project, on (62), 0));
    recorder.begin (0, 0, 0, 480);
    recorder.addMessage (project, on (62), 100);
    EXPECT_FALSE (recorder.addMessage (project, off (62), 900));
    EXPECT_EQ (clipOf (project).notes.size(), 1u);
}

TEST (MidiTakeRecorder, QuantizeSnapsStartsToTheGridWithTiesToEven)
{
    struct Case { int from, to, start, length; };
    const Case cases[] = {
        { 60, 90, 0, 60 },     // tie between 0 and 120 goes to 0
        { 180, 200, 240, 60 }, // tie between 120 and 240 goes to 240
        { 170, 400, 120, 230 },// longer than the minimum: keeps its played length
        { 59, 70, 0, 60 },
        { 61, 70, 120, 60 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << ".." << c.to);
        auto project = makeProject (0);
        MidiTakeRecorder recorder;
        recorder.quantizeEnabled = true;
        recorder.begin (0, 0, 0, 480);
        recorder.addMessage (project, on (64), c.from);
        ASSERT_TRUE (recorder.addMessage (project, off (64), c.to));
        ASSERT_EQ (clipOf (project).notes.size(), 1u);
        EXPECT_EQ (clipOf (project).notes[0].startTick, c.start);
        EXPECT_EQ (clipOf (project).notes[0].durationTick, c.length);
    }
}

TEST (MidiTakeRecorder, RepeatedTriggersAndOtherChannels)
{
    auto project = makeProject (0);
    MidiTakeRecorder recorder;
    recorder.begin (0, 0, 0, 480);

    recorder.addMessage (project, on (60), 100);
    EXPECT_FALSE (recorder.addMessage (project, on (60), 103)) << "3 ticks: a repeated trigger";
    EXPECT_TRUE (recorder.addMessage (project, on (60), 104)) << "4 ticks: ends the first note";
    ASSERT_EQ (clipOf (project).notes.size(), 1u);
    EXPECT_EQ (clipOf (project).notes[0].durationTick, 4);

    // A note-off of the same number on another channel leaves the note held.
    EXPECT_FALSE (recorder.addMessage (project, off (60, 2), 200));
    EXPECT_TRUE (recorder.finish (project, 960));
    ASSERT_EQ (clipOf (project).notes.size(), 2u);
    EXPECT_EQ (clipOf (project).notes[1].startTick, 104);
    EXPECT_EQ (clipOf (project).notes[1].durationTick, 856);
    EXPECT_FALSE (recorder.armed);
    EXPECT_FALSE (recorder.finish (project, 2000)) << "finish without a take changes nothing";
}

TEST (MidiTakeRecorder, FinishWritesHeldNotesFromTheTakeStart)
{
    auto project = makeProject (0);
    MidiTakeRecorder recorder;
    recorder.begin (0, 0, 0, 480);
    recorder.addMessage (project, on (72), 0);
    EXPECT_TRUE (recorder.finish (project, 960));
    ASSERT_EQ (clipOf (project).notes.size(), 1u);
    EXPECT_EQ (clipOf (project).notes[0].durationTick, 960);
}

TEST (MidiTakeRecorder, ReplaceRemovesEarlierMaterialInTheRangeAndOverdubKeepsIt)
{
    for (const bool overdub : { false, true })
    {
        SCOPED_TRACE (overdub ? "overdub" : "replace");
        auto project = makeProject (0);
        auto& clip = project.tracks[0].clips[0];
        clip.notes = { existingNote ("before-into", 400, 200), existingNote ("outside", 0, 100),
                       existingNote ("after", 1200, 100) };
        clip.midiEvents = { makeControllerEvent (100, 1, 10, 1), makeControllerEvent (700, 1, 20, 1) };

        MidiTakeRecorder recorder;
        recorder.overdub = overdub;
        recorder.begin (0, 0, 500, 480);
        recorder.addMessage (project, on (60), 520);
        EXPECT_TRUE (recorder.addMessage (project, off (60), 560));
        // Overdub has nothing left to change at the end; replace removes material.
        EXPECT_EQ (recorder.finish (project, 1000), ! overdub);

        juce::StringArray ids;
        for (const auto& n : clipOf (project).notes)
            ids.add (n.id.length() == 32 ? "recorded" : n.id);
        if (overdub)
        {
            EXPECT_EQ (ids, juce::StringArray ({ "outside", "before-into", "recorded", "after" }));
            EXPECT_EQ (clipOf (project).midiEvents.size(), 2u);
        }
        else
        {
            EXPECT_EQ (ids, juce::StringArray ({ "outside", "recorded", "after" }));
            ASSERT_EQ (clipOf (project).midiEvents.size(), 1u);
            EXPECT_EQ (clipOf (project).midiEvents[0].tick, 100);
        }
    }
}

TEST (MidiTakeRecorder, RawEventsGetTheTracksChannelAndAreWrittenAtFinish)
{
    struct Case { const char* kind; bool sourceMidi; int instrumentChannel; int expectedChannel; };
    const Case cases[] = {
        { "vst3", false, 7, 1 },
        { "vst", false, 7, 1 },
        { "vst3", true, 7, 7 },
        { "builtin_synth", false, 10, 10 },
        { "builtin_synth", false, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        auto project = makeProject (0, c.kind, c.instrumentChannel);
        project.tracks[0].clips[0].sourceMidi = c.sourceMidi;
        project.tracks[0].clips[0].lengthTick = 50;
        MidiTakeRecorder recorder;
        recorder.overdub = true;
        recorder.begin (0, 0, 0, 480);
        EXPECT_FALSE (recorder.addMessage (project, juce::MidiMessage::controllerEvent (5, 64, 127), 100));
        EXPECT_FALSE (recorder.addMessage (project, juce::MidiMessage::pitchWheel (5, 100), 40));
        EXPECT_FALSE (recorder.addMessage (project, juce::MidiMessage::tempoMetaEvent (500000), 60));
        EXPECT_TRUE (clipOf (project).midiEvents.empty());

        EXPECT_TRUE (recorder.finish (project, 960));
        const auto& events = clipOf (project).midiEvents;
        ASSERT_EQ (events.size(), 2u);
        EXPECT_EQ (events[0].tick, 40); // sorted by tick
        EXPECT_EQ (events[1].tick, 100);
        const juce::MidiMessage stored (events[1].data.getData(), (int) events[1].data.getSize());
        EXPECT_TRUE (stored.isControllerOfType (64));
        EXPECT_EQ (stored.getChannel(), c.expectedChannel);
        EXPECT_EQ (clipOf (project).lengthTick, 101);
    }
}

TEST (MidiTakeRecorder, ResetKeepsWrittenNotesAndDropsHeldOnes)
{
    auto project = makeProject (0);
    MidiTakeRecorder recorder;
    recorder.begin (0, 0, 0, 480);
    recorder.addMessage (project, on (60), 0);
    recorder.addMessage (project, off (60), 100);
    recorder.addMessage (project, on (62), 200);
    recorder.reset();
    EXPECT_FALSE (recorder.armed);
    EXPECT_EQ (recorder.targetTrack, -1);
    EXPECT_FALSE (recorder.finish (project, 960));
    ASSERT_EQ (clipOf (project).notes.size(), 1u);
    EXPECT_EQ (clipOf (project).notes[0].pitch, 60);
}

TEST (MidiTakeRecorder, SurvivesTheTargetGoingAway)
{
    auto project = makeProject (0);
    MidiTakeRecorder recorder;
    recorder.begin (0, 0, 0, 480);
    recorder.addMessage (project, on (60), 0);
    recorder.addMessage (project, juce::MidiMessage::controllerEvent (1, 1, 1), 10);
    project.tracks.clear();
    EXPECT_FALSE (recorder.addMessage (project, off (60), 100));
    EXPECT_FALSE (recorder.addMessage (project, juce::MidiMessage::controllerEvent (1, 1, 1), 10));
    EXPECT_FALSE (recorder.finish (project, 960));
    EXPECT_FALSE (recorder.armed);
}

TEST (MidiTakeRecorder, ShortDuplicatesOfEarlierTakesGoButThisTakesNotesStay)
{
    auto project = makeProject (0);
    // An earlier 2-tick note that doubles the note about to be recorded.
    project.tracks[0].clips[0].notes = { existingNote ("old-short", 480, 2, 60, 100) };
    MidiTakeRecorder recorder;
    recorder.overdub = true;
    recorder.begin (0, 0, 0, 480);
    recorder.addMessage (project, on (60, 100), 480);
    recorder.addMessage (project, off (60), 960);
    // A short note of this take that doubles the long one: kept, it was played.
    recorder.addMessage (project, on (60, 100), 960);
    recorder.addMessage (project, off (60), 962);
    EXPECT_TRUE (recorder.finish (project, 1000));

    for (const auto& n : clipOf (project).notes)
        EXPECT_NE (n.id, "old-short");
    EXPECT_EQ (clipOf (project).notes.size(), 2u);
}
} // namespace
