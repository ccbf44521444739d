#include "../editor/EditorTestSupport.h"

#include "HostileAudioFiles.h"

#include "MidoReader.h"
#include "ExternalTools.h"

#include "core/RememberedFolder.h"
#include "editor/ShortcutBindings.h"
#include "export/ProjectBackupManager.h"
#include "model/MidiFileImport.h"
#include "score/ProjectScore.h"
#include "score/ui/ScoreViewComponent.h"

using namespace velmora::test;

namespace
{
// A one-track SMF: tempo, time signature and one note per entry of pitches, a beat apart.
juce::File writeMidi (const juce::File& file, int ppq, double bpm = 90.0, int numerator = 3, int denominator = 4,
                      std::initializer_list<int> pitches = { 60 })
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / bpm)).withTimeStamp (0));
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator).withTimeStamp (0));
    double tick = 0;
    for (const int pitch : pitches)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) 100).withTimeStamp (tick));
        track.addEvent (juce::MidiMessage::noteOff (1, pitch).withTimeStamp (tick + ppq / 2));
        tick += ppq;
    }
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ppq);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (midi.writeTo (out, 1));
    return file;
}

juce::File writeWav (const juce::File& file, int samples, double rate = 44100.0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    stream.release();
    juce::AudioBuffer<float> buffer (1, std::max (samples, 1));
    buffer.clear();
    if (samples > 0)
        writer->writeFromAudioSampleBuffer (buffer, 0, samples);
    return file;
}

// A format-0 SMF at 480 ticks per quarter of count note-ons and no note-off: event i is a note-on
// of key i % 128 on channel 1 + (i / 128) % 16, ten ticks after the one before.
juce::File writeUnmatchedNoteOns (const juce::File& file, int count)
{
    juce::MemoryOutputStream track;
    for (int i = 0; i < count; ++i)
    {
        track.writeByte (i == 0 ? 0 : 10);
        track.writeByte ((char) (0x90 | ((i / 128) % 16)));
        track.writeByte ((char) (i % 128));
        track.writeByte (100);
    }
    const char endOfTrack[] = { 0, (char) 0xff, 0x2f, 0 };
    track.write (endOfTrack, 4);

    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    out.writeIntBigEndian (6);
    out.writeShortBigEndian (0);
    out.writeShortBigEndian (1);
    out.writeShortBigEndian (480);
    out.write ("MTrk", 4);
    out.writeIntBigEndian ((int) track.getDataSize());
    out << track.getMemoryBlock();
    file.deleteFile();
    EXPECT_TRUE (file.appendData (out.getData(), out.getDataSize()));
    return file;
}

class ImportTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->askMidiImportChoice = [this] (const juce::String& message)
        {
            questionTexts.add (message);
            return importAnswer;
        };
        editor->chooseImportFile = [this] (const juce::String& title, const juce::File& start, const juce::String& patterns)
        {
            chooserCalls.add (title + "|" + start.getFullPathName() + "|" + patterns);
            return chosenFile;
        };
    }

    juce::File dataFile (const juce::String& name) { return appData.folder().getChildFile (name); }

    // The import reads on a worker (after a running rebuild): waits for its read and its rebuild.
    bool waitForImport()
    {
        return pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }, 30000);
    }

    void importAndWait (const juce::File& file)
    {
        editor->importMidiFromFile (file);
        ASSERT_TRUE (waitForImport());
    }

    juce::StringArray questionTexts, chooserCalls;
    int importAnswer = 1;
    juce::File chosenFile;
};
} // namespace

TEST_F (ImportTest, EmptySongImportsWithoutQuestionAndUndoRestoresIt)
{
    song().clear();
    song().clearUndoHistory();
    importAndWait (writeMidi (dataFile ("waltz.mid"), 480));

    EXPECT_TRUE (questionTexts.isEmpty());
    ASSERT_EQ (song().tracks.size(), 1u);
    EXPECT_EQ (editor->getSelectedTrack(), 0);
    EXPECT_EQ (editor->getSelectedClip(), 0);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "MIDI Imported|Imported 1 track / 1 note\nTempo: 90.0 BPM, Time Signature: 3/4");
    EXPECT_EQ (song().numerator, 3);

    ASSERT_TRUE (song().canUndo());
    song().undo();
    EXPECT_TRUE (song().tracks.empty());
}

TEST_F (ImportTest, QuestionAnswersReplaceAddOrCancel)
{
    ASSERT_FALSE (song().tracks.empty());
    const auto tabsBefore = song().tabs.size();
    const auto tracksBefore = song().tracks.size();

    importAnswer = 0;
    importAndWait (writeMidi (dataFile ("fine.mid"), 960));
    ASSERT_EQ (questionTexts.size(), 1);
    EXPECT_TRUE (questionTexts[0].startsWith ("How would you like to import the MIDI file?\n\nCurrent: "
                                              + juce::String ((int) tracksBefore) + (tracksBefore == 1 ? " track, " : " tracks, ")));
    // What the file holds, not a claim that it was imported before the answer.
    EXPECT_TRUE (questionTexts[0].endsWith ("\nIn the file: 1 track, 1 note")) << questionTexts[0];
    EXPECT_FALSE (questionTexts[0].contains ("Imported")) << questionTexts[0];
    EXPECT_EQ (song().tracks.size(), tracksBefore);
    EXPECT_TRUE (alerts.isEmpty());

    // Replace All at 960 ticks per quarter: the tabs stay, the loop and markers keep their bars.
    song().ppq = 480;
    song().loopStartTick = 1920;
    song().loopEndTick = 3840;
    song().getActiveMarkers().push_back ({ 960, "Verse" });
    importAnswer = 1;
    importAndWait (dataFile ("fine.mid"));
    EXPECT_EQ (song().tracks.size(), 1u);
    EXPECT_EQ (song().tabs.size(), tabsBefore);
    EXPECT_EQ (song().ppq, 960);
    EXPECT_EQ (song().loopStartTick, 3840);
    EXPECT_EQ (song().loopEndTick, 7680);
    EXPECT_EQ (song().getActiveMarkersConst().back().tick, 1920);
    EXPECT_EQ (editor->getTransport().positionTicks.load(), 0);

    // Add to New Tab: a tab named after the file, with the file's tracks.
    importAnswer = 2;
    importAndWait (writeMidi (dataFile ("Chorus.mid"), 480, 100.0, 4, 4, { 60, 62 }));
    ASSERT_EQ (song().tabs.size(), tabsBefore + 1);
    EXPECT_EQ (song().tabs.back().name, "Chorus");
    EXPECT_EQ (song().activeTabIndex, (int) song().tabs.size() - 1);
    EXPECT_EQ (song().tracks.size(), 2u);
    EXPECT_EQ (alerts.size(), 2);
    EXPECT_EQ (alerts[1], "MIDI Imported|Imported 1 track / 2 notes\nTempo: 100.0 BPM, Time Signature: 4/4");
}

TEST_F (ImportTest, FailuresShowTheirText)
{
    const auto tracks = song().tracks.size();
    importAndWait (dataFile ("missing.mid"));
    dataFile ("text.mid").replaceWithText ("not midi");
    importAndWait (dataFile ("text.mid"));
    EXPECT_EQ (alerts, juce::StringArray ({ "MIDI Import Failed|File not found.", "MIDI Import Failed|MIDI parse failed." }));
    EXPECT_EQ (song().tracks.size(), tracks);
}

TEST_F (ImportTest, ChooserStartsInTheRememberedFolderOrDocuments)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto folder = dataFile ("midi-folder");
    ASSERT_TRUE (folder.createDirectory());

    chosenFile = writeMidi (folder.getChildFile ("a.mid"), 480);
    song().clear();
    const auto importChosen = [this]
    {
        editor->importMidiFile();
        ASSERT_TRUE (waitForImport());
    };
    importChosen();
    EXPECT_EQ (song().tracks.size(), 1u);
    importChosen();
    ASSERT_TRUE (folder.deleteRecursively());
    chosenFile = juce::File();
    importChosen();

    ASSERT_EQ (chooserCalls.size(), 3);
    EXPECT_EQ (chooserCalls[0], "Import MIDI File|" + documents.getFullPathName() + "|*.mid;*.midi");
    EXPECT_EQ (chooserCalls[1], "Import MIDI File|" + folder.getFullPathName() + "|*.mid;*.midi");
    EXPECT_EQ (chooserCalls[2], "Import MIDI File|" + documents.getFullPathName() + "|*.mid;*.midi");
}

TEST_F (ImportTest, AudioImportAddsANamedTrackInOneUndoStep)
{
    editor->selectTrack (-1);
    const auto before = song().tracks.size();
    chosenFile = writeWav (dataFile ("Drum Loop.wav"), 44100);
    editor->importAudioFile();
    ASSERT_TRUE (waitForImport());

    ASSERT_EQ (song().tracks.size(), before + 1);
    const auto& track = song().tracks[before];
    EXPECT_EQ (track.name, "Drum Loop");
    EXPECT_EQ (track.role, "audio");
    EXPECT_EQ (track.instrument.kind, "audio");
    EXPECT_EQ (track.colour, trackPaletteColour ((int) before));
    ASSERT_EQ (track.audioClips.size(), 1u);
    EXPECT_EQ (track.audioClips[0].lengthTick, 960); // 1 s at 120 BPM, 480 ppq
    EXPECT_EQ (track.audioClips[0].sourceLengthSamples, 44100);
    EXPECT_EQ (editor->getSelectedTrack(), (int) before);
    EXPECT_EQ (editor->getSelectedClip(), -1);
    EXPECT_TRUE (chooserCalls[0].startsWith ("Import Audio File|"));

    song().undo();
    EXPECT_EQ (song().tracks.size(), before);

    chosenFile = writeWav (dataFile ("empty.wav"), 0);
    editor->importAudioFile();
    ASSERT_TRUE (waitForImport());
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Audio Import Failed|This file could not be opened as a supported audio file."));
    EXPECT_EQ (song().tracks.size(), before);
}

// File › Import Audio of files whose metadata chunks crashed or hung JUCE's WAV reader, of a field
// recorder's file, and of files written to a pipe (one of them an AIFF named .mp3): each becomes a
// track whose clip has the file's sound length, within 2 s and without an alert.
TEST_F (ImportTest, AudioImportReadsFilesByTheirContentWithoutTheirMetadata)
{
    auto forms = hostileMetadataForms();
    forms.push_back ({ "field recorder's shallow iXML", "field.wav", fieldRecorderWav (1000), 1000 });
    forms.push_back ({ "WAV written to a pipe", "piped.wav", pipedWav (44100), 44100 });
    forms.push_back ({ "AIFF written to a pipe, named .mp3", "piped-aiff.mp3", pipedAiff (22050), 22050 });

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        editor->selectTrack (-1);
        const auto before = song().tracks.size();
        chosenFile = dataFile (form.fileName);
        ASSERT_TRUE (chosenFile.replaceWithData (form.bytes.getData(), form.bytes.getSize()));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        editor->importAudioFile();
        ASSERT_TRUE (waitForImport());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);

        EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
        ASSERT_EQ (song().tracks.size(), before + 1);
        const auto& clips = song().tracks[before].audioClips;
        ASSERT_EQ (clips.size(), 1u);
        EXPECT_EQ (clips[0].sourceLengthSamples, form.frames);
        EXPECT_EQ (clips[0].sourceSampleRate, 44100.0);
        // 120 BPM at 480 ticks per quarter: 960 ticks a second, rounded up.
        EXPECT_EQ (clips[0].lengthTick, (form.frames * 960 + 44099) / 44100);
        alerts.clear();
        song().undo();
    }
}

TEST_F (ImportTest, VideoImportIsEightBarsAtThePlayhead)
{
    editor->selectTrack (-1);
    editor->importVideoFile();
    EXPECT_EQ (alerts, juce::StringArray ({ "Video Import|Please select a track first." }));

    editor->selectTrack (0);
    song().numerator = 3;
    song().ppq = 480;
    editor->getTransport().setPositionTicks (1000);
    chosenFile = dataFile ("clip.mp4");
    chosenFile.replaceWithText ("video");
    editor->importVideoFile();
    ASSERT_EQ (song().tracks[0].videoClips.size(), 1u);
    EXPECT_EQ (song().tracks[0].videoClips[0].startTick, 1000);
    EXPECT_EQ (song().tracks[0].videoClips[0].lengthTick, 11520);
}

TEST_F (ImportTest, ScriptedImportsFailWithoutTouchingTheSong)
{
    const auto wav = writeWav (dataFile ("long.wav"), 44100);
    ASSERT_TRUE (dataFile ("clip.mp4").replaceWithText ("video"));
    const auto midi = writeMidi (dataFile ("tune.mid"), 480);
    const auto before = song().toJsonText();

    auto result = editor->importMediaFile (wav, "audio", -1, 536870000, 0.0, false);
    EXPECT_EQ (result.getErrorMessage(), "Media exceeds the timeline range.");
    result = editor->importMediaFile (dataFile ("clip.mp4"), "video", -1, -10, 1000.0, false);
    EXPECT_EQ (result.getErrorMessage(), "Media exceeds the timeline range.");
    result = editor->importMediaFile (wav, "Audio", -1, 0, 1000.0, false);
    EXPECT_EQ (result.getErrorMessage(), "Video duration must come from an actual file probe.");
    result = editor->importMediaFile (dataFile ("none.wav"), "audio", -1, 0, 0.0, false);
    EXPECT_EQ (result.getErrorMessage(), "Import file does not exist.");

    const auto backupsBefore = editor->getBackupManager().listBackups().size();
    result = editor->importMediaFile (midi, "midi", -1, 0, 0.0, false);
    EXPECT_EQ (result.getErrorMessage(), "Current tab is not empty; use newTab=true to preserve it.");
    EXPECT_EQ (editor->getBackupManager().listBackups().size(), backupsBefore + 1);

    editor->rebuildPending = true;
    result = editor->importMediaFile (wav, "audio", -1, 0, 0.0, false);
    EXPECT_EQ (result.getErrorMessage(), "Processor loading is pending.");
    editor->rebuildPending = false;

    EXPECT_EQ (song().toJsonText(), before);
    EXPECT_TRUE (alerts.isEmpty());
}

TEST_F (ImportTest, ScriptedAudioImportIsOneUndoStep)
{
    const auto before = song().tracks.size();
    const auto result = editor->importMediaFile (writeWav (dataFile ("Pad.wav"), 22050), "audio", -1, 480, 0.0, false);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (song().tracks.size(), before + 1);
    EXPECT_TRUE (song().isTrackInActiveTab ((int) before));
    EXPECT_EQ (song().tracks[before].audioClips[0].startTick, 480);
    EXPECT_EQ (song().tracks[before].audioClips[0].lengthTick, 480);
    song().undo();
    EXPECT_EQ (song().tracks.size(), before);

    ASSERT_TRUE (waitForIdle()); // the import's own rebuild
    const auto added = editor->importMediaFile (writeMidi (dataFile ("Bridge.mid"), 480), "midi", -1, 0, 0.0, true);
    ASSERT_TRUE (added.wasOk()) << added.getErrorMessage();
    EXPECT_EQ (song().tabs[(size_t) song().activeTabIndex].name, "Bridge");
}

TEST_F (ImportTest, ScoreWindowIsShownOnceAndDrivesTheTransport)
{
    auto* view = editor->showScoreWindow();
    ASSERT_NE (view, nullptr);
    auto* window = editor->getScoreWindow();
    EXPECT_EQ (editor->showScoreWindow(), view);
    EXPECT_EQ (editor->getScoreWindow(), window);
    EXPECT_TRUE (window->isAlwaysOnTop());

    // Space toggles playback; another key is left to the view.
    EXPECT_EQ (editor->getTransport().playState.load(), 0);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (editor->getTransport().playState.load(), 1);
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('a')));

    // A seek while playing asks the engine for a hard reset and moves the position.
    const auto callbacks = editor->makeScoreViewCallbacks();
    callbacks.seekToQuarters (2.5);
    EXPECT_EQ (editor->getAudioEngine().getPendingNoteRelease(), 2);
    EXPECT_EQ (editor->getTransport().positionTicks.load(), 1200);
    EXPECT_DOUBLE_EQ (callbacks.playheadQuarters(), 2.5);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (editor->getTransport().playState.load(), 0);
}

TEST_F (ImportTest, ScoreWithoutTitleImportsThroughScoreMid)
{
    Score::Document document;
    ASSERT_TRUE (buildProjectScore (song(), Score::ProjectScoreOptions(), document).wasOk());
    ASSERT_FALSE (document.parts.empty());
    document.title = "";

    importAnswer = 0;
    editor->importScoreAsMidi (document);
    ASSERT_TRUE (waitForImport());
    const auto file = appData.folder().getChildFile ("score-import").getChildFile ("Score.mid");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (questionTexts.size(), 1);

    document.title = "A/B: C?";
    editor->importScoreAsMidi (document);
    ASSERT_TRUE (waitForImport());
    EXPECT_EQ (questionTexts.size(), 2);

    const juce::File python3 ("/usr/bin/python3");
    if (! python3.existsAsFile() || runTool (python3, { "-c", "import mido" }).exitCode != 0)
        GTEST_SKIP() << "python3 with the mido module is not installed";
    const auto json = readMidiFileWithMido (file, python3);
    EXPECT_EQ ((int) json["ticks_per_beat"], 480);
    int notes = 0;
    for (const auto& track : *json["tracks"].getArray())
        for (const auto& m : *track.getArray())
            notes += m["type"].toString() == "note_on" && (int) m["velocity"] > 0 ? 1 : 0;
    EXPECT_GT (notes, 0);
}

TEST_F (ImportTest, MusicXmlOpenRemembersTheFolderUnlessCancelled)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    editor->openMusicXmlScore();
    EXPECT_EQ (editor->getScoreWindow(), nullptr);
    EXPECT_EQ (loadRememberedFolder ("score.lastOpenDir", documents), documents);

    const auto folder = dataFile ("scores");
    ASSERT_TRUE (folder.createDirectory());
    chosenFile = folder.getChildFile ("broken.musicxml");
    ASSERT_TRUE (chosenFile.replaceWithText ("<not-a-score/>"));
    editor->openMusicXmlScore();
    ASSERT_NE (editor->getScoreWindow(), nullptr);
    EXPECT_EQ (loadRememberedFolder ("score.lastOpenDir", documents), folder);
    EXPECT_TRUE (editor->getScoreView()->getStatusText().contains ("Could not open")) << editor->getScoreView()->getStatusText();
    ASSERT_EQ (chooserCalls.size(), 2);
    EXPECT_EQ (chooserCalls[1], "Open MusicXML score|" + documents.getFullPathName() + "|*.musicxml;*.xml;*.mxl");

    // The close button hides the window and deletes it from the message loop; the next show
    // builds a new one.
    editor->getScoreWindow()->closeButtonPressed();
    EXPECT_FALSE (editor->getScoreWindow()->isVisible());
    ASSERT_TRUE (pumpUntil ([this] { return editor->getScoreWindow() == nullptr; }));
    EXPECT_EQ (editor->getScoreView(), nullptr);
    EXPECT_NE (editor->showScoreWindow(), nullptr);
}

TEST_F (ImportTest, ShownDocumentIsImportedFromTheViewLater)
{
    Score::Document document;
    ASSERT_TRUE (buildProjectScore (song(), Score::ProjectScoreOptions(), document).wasOk());
    document.title = "Etude";

    importAnswer = 0;
    editor->showScoreDocument (std::move (document), "Etude", true);
    ASSERT_NE (editor->getScoreView(), nullptr);
    EXPECT_TRUE (questionTexts.isEmpty()) << "the import is posted, not run at once";
    ASSERT_TRUE (pumpUntil ([this] { return ! questionTexts.isEmpty(); }));
    EXPECT_TRUE (appData.folder().getChildFile ("score-import").getChildFile ("Etude.mid").existsAsFile());
    EXPECT_TRUE (pumpUntil ([this] { return editor->getScoreWindow()->getName() == "Score - Etude"; }))
        << editor->getScoreWindow()->getName();
}

namespace
{
// A two-part MusicXML score: eight notes, one of them in a chord, and a rest.
const char* const twoPartScore = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <work><work-title>Canon</work-title></work>
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name></score-part>
    <score-part id="P2"><part-name>Cello</part-name></score-part>
  </part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><chord/><pitch><step>G</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><rest/><duration>1</duration><type>quarter</type></note>
    </measure>
  </part>
  <part id="P2">
    <measure number="1">
      <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time><clef><sign>F</sign><line>4</line></clef></attributes>
      <note><pitch><step>C</step><octave>3</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>G</step><octave>2</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>A</step><octave>2</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>F</step><octave>2</octave></pitch><duration>1</duration><type>quarter</type></note>
    </measure>
  </part>
</score-partwise>
)";

int songNoteCount (const MusicProject& song)
{
    int notes = 0;
    for (const auto& track : song.tracks)
        for (const auto& clip : track.clips)
            notes += (int) clip.notes.size();
    return notes;
}

int scoreNoteCount (const Score::Document& document)
{
    int notes = 0;
    for (const auto& part : document.parts)
        for (const auto& measure : part.measures)
            for (const auto& event : measure.events)
                if (! event.rest)
                    notes += (int) event.pitches.size();
    return notes;
}
} // namespace

TEST_F (ImportTest, OpenedScoreIsAddedToTheSongFromTheExportMenu)
{
    struct MenuItem
    {
        juce::String text;
        bool enabled;
        int id;
    };
    std::vector<MenuItem> shown;
    const auto answer = [&shown] (const juce::PopupMenu& menu)
    {
        shown.clear();
        int addId = 0;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
            {
                shown.push_back ({ it.getItem().text, it.getItem().isEnabled, it.getItem().itemID });
                if (it.getItem().text == "Add to Song as MIDI")
                    addId = it.getItem().itemID;
            }
        return addId;
    };

    // An empty view offers the item disabled; choosing it anyway imports nothing.
    auto* view = editor->showScoreWindow();
    ASSERT_NE (view, nullptr);
    view->exportMenuAnswer = answer;
    view->showExportMenu();
    ASSERT_EQ (shown.size(), 4u);
    EXPECT_EQ (shown.back().text, "Add to Song as MIDI");
    EXPECT_FALSE (shown.back().enabled);
    EXPECT_FALSE (view->addToSong());
    EXPECT_TRUE (questionTexts.isEmpty());

    // File > Open Score, then Add to Song as MIDI: the MIDI import's question, then the notes.
    chosenFile = dataFile ("Canon.musicxml");
    ASSERT_TRUE (chosenFile.replaceWithText (twoPartScore));
    editor->openMusicXmlScore();
    ASSERT_EQ (editor->getScoreView(), view);
    ASSERT_EQ (view->getDocument().parts.size(), 2u);
    const int scoreNotes = scoreNoteCount (view->getDocument());
    EXPECT_EQ (scoreNotes, 8);

    const int notesBefore = songNoteCount (song());
    ASSERT_NE (notesBefore, scoreNotes);
    ASSERT_FALSE (song().tracks.empty()) << "the song has tracks, so the import asks";
    importAnswer = 1; // Replace All
    view->showExportMenu();
    ASSERT_TRUE (waitForImport());
    ASSERT_EQ (shown.size(), 4u);
    EXPECT_TRUE (shown.back().enabled);
    ASSERT_EQ (questionTexts.size(), 1);
    EXPECT_TRUE (questionTexts[0].startsWith ("How would you like to import the MIDI file?")) << questionTexts[0];
    EXPECT_TRUE (questionTexts[0].contains ("In the file: 2 tracks, 8 notes")) << questionTexts[0];
    EXPECT_EQ (songNoteCount (song()), scoreNotes);
    EXPECT_EQ (song().tracks.size(), 2u);
    EXPECT_TRUE (appData.folder().getChildFile ("score-import").getChildFile ("Canon.mid").existsAsFile());

    // Cancel at the question leaves the song as it is.
    importAnswer = 0;
    ASSERT_TRUE (view->addToSong());
    ASSERT_TRUE (waitForImport());
    EXPECT_EQ (questionTexts.size(), 2);
    EXPECT_EQ (songNoteCount (song()), scoreNotes);
}

// 2,000,000 note-ons that are never released: the read and conversion run on a worker behind the
// overlay while the message loop keeps answering; the song that lands is the file's, in one step.
TEST_F (ImportTest, LargeImportRunsOffTheMessageThreadBehindTheOverlay)
{
    const auto file = writeUnmatchedNoteOns (dataFile ("unmatched.mid"), 2000000);
    song().clear();
    song().clearUndoHistory();
    ASSERT_TRUE (waitForIdle());

    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    const auto started = now();
    editor->importMidiFromFile (file);
    EXPECT_LT (now() - started, 100.0) << "the import call held the message thread";
    EXPECT_TRUE (editor->isProjectLoadInProgress());
    EXPECT_TRUE (editor->getLoadingOverlay().isVisible());
    EXPECT_EQ (editor->getLoadingOverlay().getText(), "Reading MIDI file");

    // Callbacks posted while the worker reads: each runs within 100 ms. Only those that ran before
    // the result was applied count (the apply itself is one message-thread step).
    double worstMs = 0.0;
    int answered = 0;
    while (editor->isProjectLoadInProgress() && now() - started < 60000.0)
    {
        auto ranAt = std::make_shared<double> (0.0);
        auto duringRead = std::make_shared<bool> (false);
        const auto posted = now();
        juce::MessageManager::callAsync ([this, ranAt, duringRead, now]
        {
            *ranAt = now();
            *duringRead = editor->isProjectLoadInProgress();
        });
        ASSERT_TRUE (pumpUntil ([ranAt] { return *ranAt > 0.0; }, 60000));
        if (*duringRead)
        {
            worstMs = std::max (worstMs, *ranAt - posted);
            ++answered;
        }
        pump (20);
    }
    const auto importMs = now() - started;
    ASSERT_FALSE (editor->isProjectLoadInProgress());
    EXPECT_GE (answered, 10) << "the read ended after " << importMs << " ms";
    EXPECT_LT (worstMs, 100.0);

    // The file's song: one track per channel, every note ended by the next note-on of its key on its
    // channel (2,048 events later: 20,480 ticks).
    ASSERT_EQ (song().tracks.size(), 16u);
    size_t notes = 0;
    for (const auto& track : song().tracks)
        for (const auto& clip : track.clips)
            notes += clip.notes.size();
    EXPECT_EQ (notes, 2000000u);
    const auto& second = song().tracks[1].clips.at (0);
    EXPECT_EQ (second.startTick, 1280);
    ASSERT_FALSE (second.notes.empty());
    EXPECT_EQ (second.notes[0].pitch, 0);
    EXPECT_EQ (second.notes[0].startTick, 0);
    EXPECT_EQ (second.notes[0].durationTick, 20480);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("MIDI Imported|Imported 16 tracks / 2000000 notes")) << alerts[0];
    EXPECT_FALSE (editor->getLoadingOverlay().isVisible() && ! editor->isRebuildPending());

    ASSERT_TRUE (song().canUndo());
    song().undo();
    EXPECT_TRUE (song().tracks.empty());
    EXPECT_FALSE (song().canUndo());
}

// An import asked for during a processor rebuild starts once the rebuild has ended.
TEST_F (ImportTest, ImportDuringARebuildWaitsForIt)
{
    song().clear();
    song().clearUndoHistory();
    script.stepMs = 20;
    editor->projectChanged (true);
    ASSERT_TRUE (editor->isRebuildPending());

    editor->importMidiFromFile (writeMidi (dataFile ("waltz.mid"), 480));
    EXPECT_FALSE (editor->isProjectLoadInProgress()) << "the read started during the rebuild";
    EXPECT_TRUE (song().tracks.empty());
    ASSERT_TRUE (waitForImport());
    ASSERT_EQ (song().tracks.size(), 1u);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("MIDI Imported|Imported 1 track / 1 note")) << alerts[0];
}

// A file past the event limit is refused with the limit's text, read on the worker like any other.
TEST_F (ImportTest, FilePastTheEventLimitIsRefused)
{
    const auto file = writeUnmatchedNoteOns (dataFile ("too-many.mid"), (int) maxMidiImportEvents + 1);
    const auto tracks = song().tracks.size();
    importAndWait (file);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "MIDI Import Failed|This MIDI file has 10000002 events; Velmora imports files of up to 10000000 events.");
    EXPECT_EQ (song().tracks.size(), tracks);
    EXPECT_FALSE (editor->getLoadingOverlay().isVisible());
}

// Closing the editor during a long import does not wait for the worker, and the worker's result
// reaches nothing once the editor is gone.
TEST_F (ImportTest, EditorClosedDuringAnImportEndsAtOnce)
{
    const auto file = writeUnmatchedNoteOns (dataFile ("unmatched.mid"), 2000000);
    auto readDone = std::make_shared<juce::WaitableEvent> (true);
    editor->readMidiForImport = [readDone] (const juce::File& f, MusicProject& result, juce::String& summary, juce::String& error)
    {
        const bool ok = parseMidiFileAt (f, result, summary, error);
        readDone->signal();
        return ok;
    };
    ASSERT_TRUE (waitForIdle());
    editor->importMidiFromFile (file);
    pump (200);
    ASSERT_TRUE (editor->isProjectLoadInProgress()) << "the quit road ends the process within 1 s while this holds";

    const auto before = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 2000.0);

    ASSERT_TRUE (readDone->wait (60000));
    pump (200);
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString (";");
}
