#include "ApplyTestSupport.h"

#include "TestAppData.h"
#include "ai/service/formats/ReplyFormats.h"
#include "model/ProjectManager.h"

using namespace velmora::test::apply;

namespace
{
// The compose prompt's one-note MIDICSV example.
const char* oneNoteSong = "0, 0, Header, 1, 2, 480\n"
                          "1, 0, Start_track\n"
                          "1, 0, Tempo, 500000\n"
                          "1, 0, Time_signature, 4, 2, 24, 8\n"
                          "1, 0, End_track\n"
                          "2, 0, Start_track\n"
                          "2, 0, Title_t, \"Piano\"\n"
                          "2, 0, Program_c, 0, 0\n"
                          "2, 0, Note_on_c, 0, 60, 90\n"
                          "2, 480, Note_off_c, 0, 60, 0\n"
                          "2, 480, End_track\n"
                          "0, 0, End_of_file\n";

class ApplyRoundTrip : public velmora::test::AppDataTest {};
} // namespace

TEST_F (ApplyRoundTrip, MidiCsvSongSurvivesSaveAndLoad)
{
    MusicProject project;
    project.clear();
    project.tempoBpm = 90.0f;

    const auto suggestions = parseMidiCsv (oneNoteSong, project.ppq);
    ASSERT_EQ (suggestions.size(), 5u);

    const auto result = SuggestionApplier::applySuggestions ({}, project, suggestions);
    EXPECT_EQ (result.applied, 5);
    EXPECT_EQ (result.skipped, 0);

    const auto file = appData().getChildFile ("round-trip.vlmx");
    ProjectManager manager;
    manager.chooseSaveFile = [file] (const juce::File&) { return file; };
    ASSERT_TRUE (manager.saveAs (project)) << manager.lastError;

    const auto loaded = ProjectManager::loadProjectFile (file);
    ASSERT_NE (loaded, nullptr);
    ASSERT_TRUE (loaded->error.isEmpty()) << loaded->error;
    const auto& song = loaded->project;

    EXPECT_EQ (song.tempoBpm, 120.0f);
    EXPECT_EQ (song.numerator, 4);
    EXPECT_EQ (song.denominator, 4);
    ASSERT_EQ (song.tracks.size(), 1u);
    const auto& piano = song.tracks[0];
    EXPECT_EQ (piano.name, "Piano");
    EXPECT_EQ (piano.role, "other");
    EXPECT_EQ (piano.instrument.kind, "builtin_synth");
    EXPECT_EQ (piano.instrument.gmProgram, 0);
    EXPECT_EQ (piano.instrument.midiChannel, 1);
    ASSERT_EQ (piano.clips.size(), 1u);
    EXPECT_EQ (piano.clips[0].startTick, 0);
    EXPECT_EQ (piano.clips[0].lengthTick, 480);
    ASSERT_EQ (piano.clips[0].notes.size(), 1u);
    const auto& n = piano.clips[0].notes[0];
    EXPECT_EQ (n.pitch, 60);
    EXPECT_EQ (n.velocity, 90);
    EXPECT_EQ (n.startTick, 0);
    EXPECT_EQ (n.durationTick, 480);
}

TEST_F (ApplyRoundTrip, OneUndoBringsTheSongBack)
{
    MusicProject project; // the template song
    const auto before = project.toJsonText();

    project.beginUndoableEdit ("AI compose");
    const auto result = SuggestionApplier::applySuggestions ({}, project, parseMidiCsv (oneNoteSong, project.ppq));
    EXPECT_EQ (result.applied + result.skipped, 5);
    EXPECT_NE (project.toJsonText(), before);

    project.undo();
    EXPECT_EQ (project.toJsonText(), before);
}
