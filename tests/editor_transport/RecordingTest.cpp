#include "TransportTestSupport.h"

namespace velmora::test
{
namespace
{
class RecordingTest : public TransportTest
{
protected:
    // The stamp part of "take_t<n>_<stamp>[_k].wav".
    static juce::String stampOf (const juce::File& file)
    {
        return file.getFileNameWithoutExtension().fromFirstOccurrenceOf ("_", false, false).substring (3, 18);
    }
};

TEST_F (RecordingTest, TakeClipStartsAtTheBarUnderThePlayheadAndOpensOneRecordStep)
{
    editor->selectTrack (0);
    setClips (0, {});
    transport().setPositionTicks (2000);

    editor->setRecording (true);
    ASSERT_TRUE (transport().recording.load());
    EXPECT_EQ (transport().playState.load(), 1);
    ASSERT_EQ (track (0).clips.size(), 1u);
    EXPECT_EQ (track (0).clips[0].name, "Take");
    EXPECT_EQ (track (0).clips[0].startTick, 1920);
    EXPECT_EQ (track (0).clips[0].lengthTick, 1920);
    EXPECT_EQ (editor->getSelectedClip(), 0);
    EXPECT_EQ (steps().indexOf ("Record"), 0);

    editor->setRecording (true);
    EXPECT_EQ (steps().size(), 2) << steps().joinIntoString (",");

    editor->setRecording (false);
    EXPECT_FALSE (transport().recording.load());
    EXPECT_EQ (transport().playState.load(), 0) << "ending a recording pauses";
    EXPECT_EQ (transport().positionTicks.load(), 2000);
    EXPECT_FALSE (editor->getMidiTakeRecorder().armed);

    // Stopping while nothing records changes nothing.
    const auto before = steps();
    editor->setRecording (false);
    EXPECT_EQ (steps(), before);
    EXPECT_FALSE (transport().recording.load());
}

TEST_F (RecordingTest, TargetClipIsTheSelectedOneOrTheLastUnderThePlayhead)
{
    editor->selectTrack (0);
    setClips (0, { clip (0, 3840), clip (960, 1920), clip (4000, 1920) });
    editor->selectClip (-1);
    transport().setPositionTicks (1000);

    ASSERT_TRUE (editor->prepareRecordingTarget());
    EXPECT_EQ (editor->getSelectedClip(), 1);
    EXPECT_EQ (track (0).clips.size(), 3u);

    // A selected clip that starts at or before the playhead stays the target.
    editor->selectClip (0);
    ASSERT_TRUE (editor->prepareRecordingTarget());
    EXPECT_EQ (editor->getSelectedClip(), 0);

    // One that starts later does not.
    editor->selectClip (2);
    ASSERT_TRUE (editor->prepareRecordingTarget());
    EXPECT_EQ (editor->getSelectedClip(), 1);
}

TEST_F (RecordingTest, WithoutASelectedTrackANumberedTrackOfTheShownTabIsAdded)
{
    song().tabs.resize (2);
    song().tabs[0].trackIndices = { 0, 1 };
    song().tabs[1].trackIndices = { 2 };
    song().tabs[1].id = "second";
    song().activeTabIndex = 0;
    editor->selectTrack (-1);

    editor->setRecording (true);
    ASSERT_EQ (song().tracks.size(), 4u);
    EXPECT_EQ (track (3).name, "Track 3");
    EXPECT_EQ (track (3).role, "melody");
    EXPECT_EQ (track (3).instrument.preset, "Built-in Synth");
    EXPECT_EQ (editor->getSelectedTrack(), 3);
    EXPECT_TRUE (editor->isTrackInActiveTab (3));
    EXPECT_EQ (editor->getMidiTakeRecorder().targetTrack, 3);
    EXPECT_EQ (editor->getMidiTakeRecorder().targetClip, editor->getSelectedClip());
    EXPECT_TRUE (transport().recording.load());
}

TEST_F (RecordingTest, TakeFilesAreNumberedWithinOneSecond)
{
    editor->selectTrack (0);
    const auto folder = home.getChildFile ("Documents/Velmora/Recordings/Unsaved");

    juce::File first, second;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        editor->makeAudioTakeFile (first);
        ASSERT_TRUE (first.create());
        editor->makeAudioTakeFile (second);
        if (stampOf (first) == stampOf (second))
            break;
        first.deleteFile(); // the clock passed a second between the two names
    }

    EXPECT_EQ (first.getParentDirectory(), folder);
    EXPECT_TRUE (first.getFileName().startsWith ("take_t1_")) << first.getFileName();
    const auto stamp = stampOf (first);
    EXPECT_TRUE (stamp.removeCharacters ("-").containsOnly ("0123456789") && stamp.length() == 15 && stamp[8] == '-') << stamp;
    EXPECT_EQ (second.getFileName(), first.getFileNameWithoutExtension() + "_2.wav");
    EXPECT_FALSE (second.exists());
}

TEST_F (RecordingTest, SavedSongsRecordBesideTheProjectFile)
{
    const auto songFile = home.getChildFile ("Songs/Song.vlmx");
    ASSERT_TRUE (songFile.create());
    editor->getProjectManager().currentFile = songFile;
    editor->selectTrack (2);

    juce::File take;
    editor->makeAudioTakeFile (take);
    EXPECT_EQ (take.getParentDirectory(), home.getChildFile ("Songs/Song_audio"));
    EXPECT_TRUE (take.getParentDirectory().isDirectory());
    EXPECT_TRUE (take.getFileName().startsWith ("take_t3_")) << take.getFileName();

    // A project file that is gone counts as unsaved.
    songFile.deleteFile();
    editor->makeAudioTakeFile (take);
    EXPECT_EQ (take.getParentDirectory(), home.getChildFile ("Documents/Velmora/Recordings/Unsaved"));
}

TEST_F (RecordingTest, AudioInputWithoutARunningDeviceDoesNotStart)
{
    editor->selectTrack (0);
    editor->recordAudioInput = true;

    editor->setRecording (true);
    EXPECT_FALSE (transport().recording.load());
    EXPECT_EQ (transport().playState.load(), 0);
    EXPECT_FALSE (editor->getMidiTakeRecorder().armed);
    EXPECT_EQ (steps().indexOf ("Record"), -1);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Recording Failed|Audio device is not running.");
    EXPECT_TRUE (log.contains ("Audio recording could not start: Audio device is not running."));
}

TEST_F (RecordingTest, SilentAudioTakeEndsWithoutAMessage)
{
    startHeadlessDevice();
    editor->selectTrack (0);
    editor->recordAudioInput = true;

    editor->setRecording (true);
    ASSERT_TRUE (transport().recording.load());
    const auto takeFile = home.getChildFile ("Documents/Velmora/Recordings/Unsaved");
    EXPECT_TRUE (takeFile.isDirectory());

    editor->stopPlayback();
    EXPECT_FALSE (transport().recording.load());
    EXPECT_EQ (transport().positionTicks.load(), 0);
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    EXPECT_FALSE (log.containsStart ("Audio recording:"));
    EXPECT_TRUE (track (0).audioClips.empty());
}

// Audio takes with input: kept as a clip, or reported when their track went away meanwhile.
TEST_F (RecordingTest, AudioTakeWithInputBecomesAClipOrIsReported)
{
    for (const bool removeTarget : { false, true })
    {
        SCOPED_TRACE (removeTarget ? "target removed" : "target kept");
        alerts.clear();
        log.clear();
        if (! deviceStarted)
            startHeadlessDevice();
        const int target = removeTarget ? (int) song().tracks.size() - 1 : 0;
        editor->selectTrack (target);
        editor->recordAudioInput = true;
        const auto tracksBefore = song().tracks.size();
        editor->setRecording (true);
        ASSERT_TRUE (transport().recording.load());

        juce::AudioBuffer<float> in (2, 512), out (2, 512);
        for (int block = 0; block < 20; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    in.setSample (ch, i, 0.5f * std::sin ((float) (block * 512 + i) * 0.05f));
            engine().audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2,
                                                       512, {});
        }

        if (removeTarget)
            song().tracks.pop_back();

        editor->setRecording (false);
        EXPECT_FALSE (transport().recording.load());
        if (! removeTarget)
        {
            EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
            ASSERT_EQ (track (0).audioClips.size(), 1u);
            EXPECT_TRUE (juce::File (track (0).audioClips[0].filePath).existsAsFile());
        }
        else
        {
            EXPECT_EQ (song().tracks.size(), tracksBefore - 1);
            ASSERT_EQ (alerts.size(), 1);
            EXPECT_TRUE (alerts[0].startsWith ("Recording Failed|Audio recording target track no longer exists.")) << alerts[0];
            EXPECT_TRUE (log.containsStart ("Audio recording: Audio recording target track no longer exists."));
        }
        editor->stopPlayback();
    }
}

// Live input at 120 BPM and ppq 480: one millisecond is 0.96 ticks.
TEST_F (RecordingTest, LiveInputLagIsTakenOffThePosition)
{
    struct Case { int position; double lagMs; int expected; };
    const Case cases[] = {
        { 1000, 100.0, 904 }, { 1000, 300.0, 760 }, { 1000, 250.0, 760 }, { 50, 100.0, 0 },
        { 1000, 0.0, 1000 }, { 1000, -20.0, 1000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::liveInputTick (c.position, 5000.0, 5000.0 + c.lagMs, 120.0, 480), c.expected)
            << c.position << " " << c.lagMs;
    // Messages without a time stamp are placed at the position.
    EXPECT_EQ (MainComponent::liveInputTick (1000, 0.0, 5000.0, 120.0, 480), 1000);

    // The MIDI input's road: a note played 100 ms before it arrives is recorded 96 ticks early.
    editor->selectTrack (0);
    setClips (0, {});
    transport().setPositionTicks (1000);
    editor->setRecording (true);
    ASSERT_TRUE (transport().recording.load());

    auto on = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100);
    on.setTimeStamp ((juce::Time::getMillisecondCounterHiRes() - 100.0) / 1000.0);
    editor->getMidiEngine().onMessage (on);
    transport().setPositionTicks (1500);
    editor->getMidiEngine().onMessage (juce::MidiMessage::noteOff (1, 64));

    ASSERT_EQ (track (0).clips.size(), 1u);
    const auto& notes = track (0).clips[0].notes;
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].pitch, 64);
    // The lag is read from the wall clock when the message arrives: 100 ms and whatever the test
    // itself took since the stamp (a few ticks at most on a loaded machine).
    const int start = track (0).clips[0].startTick + notes[0].startTick;
    EXPECT_LE (start, 904);
    EXPECT_GE (start, 896);
    EXPECT_EQ (notes[0].durationTick, 1500 - start);
}

TEST_F (RecordingTest, LiveInputIsIgnoredUnlessRecordingAndPlaying)
{
    editor->selectTrack (0);
    setClips (0, {});
    editor->getMidiEngine().onMessage (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    EXPECT_TRUE (track (0).clips.empty()) << "no take clip while the transport does not record";
    EXPECT_FALSE (editor->getMidiTakeRecorder().armed);
}
} // namespace
} // namespace velmora::test
