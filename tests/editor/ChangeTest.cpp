#include "EditorTestSupport.h"

using namespace velmora::test;

namespace
{
Track plainTrack (juce::uint32 colour, int clips = 0)
{
    Track track;
    track.id = createProjectId();
    track.name = "T";
    track.colour = colour;
    for (int c = 0; c < clips; ++c)
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.startTick = c * 1920;
        clip.lengthTick = 1920;
        track.clips.edit().push_back (clip);
    }
    return track;
}

// A song of `tracks` built-in synth tracks, one clip of 16 notes each; every other track also
// holds an audio clip whose source details are known.
void makeNoteSong (MusicProject& project, int tracks)
{
    project.tracks.clear();
    project.tabs.clear();
    for (int t = 0; t < tracks; ++t)
    {
        auto track = plainTrack (0xff4a90d9u, 1);
        track.instrument = MusicInstrument::builtinSynth (t % 128);
        auto& notes = track.clips.edit()[0].notes.edit();
        for (int n = 0; n < 16; ++n)
        {
            Note note;
            note.id = createProjectId();
            note.pitch = 48 + (t + n) % 36;
            note.startTick = n * 120;
            note.durationTick = 100;
            notes.push_back (note);
        }
        if (t % 2 == 0)
        {
            AudioClip audio;
            audio.id = createProjectId();
            audio.filePath = "/nonexistent/take.wav";
            audio.sourceSampleRate = 48000.0;
            audio.sourceLengthSamples = 48000;
            audio.lengthTick = 1920;
            track.audioClips.edit().push_back (audio);
        }
        project.tracks.push_back (std::move (track));
    }
    project.normaliseTabs();
}

void editOneNote (MusicProject& project, int track, int pitch)
{
    project.beginUndoableEdit ("edit");
    project.tracks[(size_t) track].clips.edit()[0].notes.edit()[3].pitch = pitch;
}
} // namespace

TEST (TrackColours, PaletteWrapsAndOnlyFixedColoursAreAutomatic)
{
    EXPECT_EQ (trackPaletteColour (0), 0xffd99a5bu);
    EXPECT_EQ (trackPaletteColour (13), 0xffa583d9u);
    EXPECT_EQ (trackPaletteColour (-1), 0xff8fae72u);
    EXPECT_TRUE (isAutoTrackColour (0xff4a90d9));
    EXPECT_TRUE (isAutoTrackColour (0xff36a39c));
    EXPECT_TRUE (isAutoTrackColour (0xffe8996b));
    EXPECT_FALSE (isAutoTrackColour (0x804a90d9)) << "alpha counts";
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE (isAutoTrackColour (trackPaletteColour (i))) << i;
}

TEST_F (EditorTest, ChangeRecoloursAutomaticTracksByPositionInTheSong)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    auto& project = song();
    project.tracks.clear();
    for (int i = 0; i < 14; ++i)
        project.tracks.push_back (plainTrack (i == 5 ? 0xff123456u : 0xff4a90d9u));
    // The second tab shows track 13 alone; the index still counts every track of the song.
    project.tabs.clear();
    project.normaliseTabs();
    ProjectTab second;
    second.id = createProjectId();
    second.name = "B";
    second.trackIndices = { 13 };
    project.tabs[0].trackIndices.pop_back();
    project.tabs.push_back (second);
    project.activeTabIndex = 1;

    editor->projectChanged (true);

    EXPECT_EQ (project.tracks[13].colour, 0xffa583d9u);
    EXPECT_EQ (project.tracks[0].colour, 0xffd99a5bu);
    EXPECT_EQ (project.tracks[5].colour, 0xff123456u) << "a user colour stays";
    EXPECT_EQ (editor->getSelectedTrack(), 13) << "the selection moves into the shown tab";
}

TEST_F (EditorTest, SelectionIsClampedToTheSong)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    auto& project = song();
    project.tracks.clear();
    project.tracks.push_back (plainTrack (0xff4a90d9u, 3));
    for (int i = 0; i < 3; ++i)
        project.tracks.push_back (plainTrack (0xff4a90d9u, 0));
    project.tracks.push_back (plainTrack (0xff4a90d9u, 2));
    project.tabs.clear();
    project.normaliseTabs();

    const struct { int track, clip, expectedTrack, expectedClip; } cases[] = {
        { 99, 7, 4, 1 },  // selectTrack clamps and picks clip 0; selectClip clamps to the last
        { 0, 7, 0, 2 },
        { 1, 0, 1, -1 },  // no clips
        { -3, 0, -1, -1 },
    };
    for (const auto& c : cases)
    {
        editor->selectTrack (c.track);
        EXPECT_EQ (editor->getSelectedClip(), c.expectedTrack >= 0 && project.tracks[(size_t) c.expectedTrack].clips.size() > 0 ? 0 : -1);
        editor->selectClip (c.clip);
        EXPECT_EQ (editor->getSelectedTrack(), c.expectedTrack) << c.track;
        EXPECT_EQ (editor->getSelectedClip(), c.expectedClip) << c.track;
    }

    project.tracks.clear();
    editor->selectTrack (2);
    EXPECT_EQ (editor->getSelectedTrack(), -1);
    EXPECT_EQ (editor->getSelectedClip(), -1);
}

TEST_F (EditorTest, StartupSettingsAreClampedAndTheAutosaveMigrationRunsOnce)
{
    const struct
    {
        const char* key;
        int stored;
        std::function<int (MainComponent&)> read;
        int expected;
    } cases[] = {
        { "midi.recordQuantizeTick", 0, [] (MainComponent& e) { return e.getMidiTakeRecorder().quantizeTick; }, 1 },
        { "midi.recordQuantizeTick", 5000, [] (MainComponent& e) { return e.getMidiTakeRecorder().quantizeTick; }, 1920 },
        { "midi.recordMinDurationTick", -4, [] (MainComponent& e) { return e.getMidiTakeRecorder().minDurationTick; }, 1 },
        { "project.autosaveMinutes", -5, [] (MainComponent& e) { return e.autosaveMinutes; }, 0 },
        { "project.autosaveMinutes", 500, [] (MainComponent& e) { return e.autosaveMinutes; }, 240 },
        { "midi.octaveShift", 9, [] (MainComponent& e) { return e.getMidiEngine().octaveShift.load(); }, 4 },
        { "midi.transpose", -20, [] (MainComponent& e) { return e.getMidiEngine().transpose.load(); }, -12 },
        { "transport.endBehaviour", 0, [] (MainComponent& e) { return e.getTransport().endBehaviour.load(); }, 1 },
        { "transport.endBehaviour", 7, [] (MainComponent& e) { return e.getTransport().endBehaviour.load(); }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + juce::String (c.stored));
        {
            SettingsFile settings;
            settings.clear();
            settings.setValue ("project.unifiedAutosave", true);
            settings.setValue (c.key, c.stored);
            settings.saveIfNeeded();
        }
        makeEditor();
        editor->loadStartupSettings();
        EXPECT_EQ (c.read (*editor), c.expected);
        editor.reset();
    }

    // No "project.unifiedAutosave" yet: 30 minutes, the flag, and the old interval gone, even
    // when another autosave interval was stored.
    {
        SettingsFile settings;
        settings.clear();
        settings.setValue ("project.autosaveMinutes", 10);
        settings.setValue ("backup.autoIntervalSec", 300);
        settings.saveIfNeeded();
    }
    makeEditor();
    editor->loadStartupSettings();
    EXPECT_EQ (editor->autosaveMinutes, 30);
    EXPECT_EQ (editor->getTransport().endBehaviour.load(), 2) << "missing key";
    editor.reset();

    SettingsFile settings;
    EXPECT_EQ (settings.getIntValue ("project.autosaveMinutes"), 30);
    EXPECT_TRUE (settings.getBoolValue ("project.unifiedAutosave"));
    EXPECT_FALSE (settings.containsKey ("backup.autoIntervalSec"));
}

TEST_F (EditorTest, ShutdownKeepsARecoveryFileLeftByAnEarlierRun)
{
    const auto recovery = CrashRecovery::recoveryFile();
    for (const bool writtenThisRun : { false, true })
    {
        SCOPED_TRACE (writtenThisRun ? "written by this run" : "left by an earlier run");
        recovery.replaceWithText ("{\"earlier\": true}");
        makeEditor();
        editor->crashRecoveryEnabled = true; // as in the running application
        editor->fullApplication = true;
        if (writtenThisRun)
            editor->writeCrashRecoveryFileNow();
        editor.reset();
        EXPECT_EQ (recovery.existsAsFile(), ! writtenThisRun);
    }
}

// The change road after a one-note edit reads the other tracks without taking them from the undo
// history: each stays one record shared with the step before, so the edit costs what it touched.
TEST_F (EditorTest, NoteEditRoadCopiesOnlyTheEditedTrack)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    makeNoteSong (song(), 40);
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());

    for (const int edited : { 7, 0, 39 })
    {
        const auto before = std::as_const (song()).tracks;
        editOneNote (song(), edited, 60 + edited);
        editor->projectChanged (true);
        EXPECT_FALSE (editor->isRebuildPending());

        std::vector<int> copied;
        for (size_t t = 0; t < before.size(); ++t)
            if (! song().tracks.sharesRecordWith (t, before, t))
                copied.push_back ((int) t);
        EXPECT_EQ (copied, std::vector<int> { edited }) << "tracks made the song's own by the road after editing track " << edited;
        EXPECT_EQ (std::as_const (song()).tracks[(size_t) edited].clips[0].notes[3].pitch, 60 + edited);
    }
}
