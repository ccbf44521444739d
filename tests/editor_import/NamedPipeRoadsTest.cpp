// Every road by which the editor reads a file that a user, a song or its own data names, given a
// named pipe that no one writes to: the editor answers within a second with a message naming the
// file, the song stays as it was (or opens with the clip shown as unreadable), the pipe is left as
// it was, and a regular file of the same name then opens by the same road.
#include "../editor/EditorTestSupport.h"
#include "TableTexts.h"

#include "FourNoteMidi.h"
#include "WithoutAnXServer.h"
#include "WriterlessPipe.h"

#include "audio/AudioClipPlayback.h"

#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "editor/async/TransientToast.h"
#include "i18n/tools/UiTextTableFile.h"
#include "model/InstrumentTemplateStore.h"
#include "score/ui/ScoreViewComponent.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velmora::test;

namespace named_pipe_roads
{
using Clock = std::chrono::steady_clock;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock textBytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// Half a second of a stereo 440 Hz tone at 44.1 kHz.
juce::MemoryBlock wavBytes()
{
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> block (2, 22050);
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.25f * (float) std::sin (i * 2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0));
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    }
    return bytes;
}

const char* const oneNoteScore = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>
        <clef><sign>G</sign><line>2</line></clef></attributes>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>
    </measure>
  </part>
</score-partwise>)";

// A one-track song whose single audio clip plays the file at path.
juce::String songWithClip (const juce::String& path)
{
    MusicProject song;
    song.tracks.clear();
    Track track;
    track.id = "audio";
    track.name = "Audio 1";
    track.role = "audio";
    track.instrument.kind = "audio";
    track.instrument.preset = "Audio";
    AudioClip clip;
    clip.id = "clip";
    clip.name = "clip";
    clip.filePath = path;
    clip.lengthTick = 8 * 1920;
    track.audioClips.push_back (clip);
    song.tracks.push_back (std::move (track));
    song.normaliseTabs();
    return song.toJsonText();
}

bool hasAudioClipOf (const MusicProject& song, const juce::File& file)
{
    for (const auto& track : song.tracks)
        for (const auto& clip : track.audioClips)
            if (clip.filePath == file.getFullPathName())
                return true;
    return false;
}

class NamedPipeRoads : public EditorTest
{
public:
    // The roads of the table reach the editor, its data and what it showed.
    using EditorTest::alerts;
    using EditorTest::appData;
    using EditorTest::editor;
    using EditorTest::song;

    void startEditor()
    {
        makeEditor();
        editor->setSize (1400, 900);
        editor->askMidiImportChoice = [] (const juce::String&) { return 1; };
        editor->chooseImportFile = [this] (const juce::String&, const juce::File&, const juce::String&) { return chosen; };
        editor->selectTrack (0);
    }

    bool idle() const { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }

    juce::String toastText() const { return editor->getToast() != nullptr ? editor->getToast()->getText() : juce::String(); }

    juce::String scoreStatus() const { return editor->getScoreView() != nullptr ? editor->getScoreView()->getStatusText() : juce::String(); }

    void dropOnArrangement (const juce::File& file)
    {
        auto& arrangement = editor->getTimeline()->getArrangement();
        arrangement.filesDropped ({ file.getFullPathName() }, 0, arrangement.getHeight() - 1); // the Add Track band: the selected track
    }

    // The arrangement painted, so that the clips' waveforms (or their messages) are taken.
    void paintArrangement()
    {
        pump (50);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        savePng (image, "named-pipe-clip-at-open.png");
    }

    juce::File chosen;
};

// Each road's message for a named pipe at path, as the user sees it.
juce::String refusedAs (const juce::String& path) { return "This file is not a regular file and was not read:\n" + path + "\n(not a regular file (a named pipe))"; }
} // namespace named_pipe_roads

using namespace named_pipe_roads;

TEST_F (NamedPipeRoads, APipeIsRefusedAtOnceByEveryRoadAndARegularFileOfTheNameOpens)
{
    const auto folder = appData.folder().getChildFile ("files");
    ASSERT_TRUE (folder.createDirectory());
    const auto midi = folder.getChildFile ("tune-source.mid");
    ASSERT_TRUE (writeFourNoteMidi (midi));
    const auto mxlSource = testDataDir().getChildFile ("scores").getChildFile ("canon-quartet.mxl");
    ASSERT_TRUE (mxlSource.existsAsFile());

    enum class Shown { alert, toast, clipMessage, scoreStatus };
    struct Road
    {
        const char* name;
        const char* fileName;
        bool readAtStart;                                              // the editor reads it while it starts
        std::function<void (NamedPipeRoads&, const juce::File&)> take; // takes the road to the file
        Shown shown;
        std::function<juce::String (const juce::String& path)> message;
        juce::MemoryBlock regular;                                     // the regular file of the same name
        std::function<bool (NamedPipeRoads&, const juce::File&)> opened;
    };

    MusicProject fileSong;
    fileSong.tracks.resize (2);
    fileSong.tracks[0].name = "From the file";
    fileSong.normaliseTabs();
    const auto clipFile = folder.getChildFile ("clip.wav");

    const Road roads[] = {
        { "song, File > Open", "song.vlmx", false,
          [] (NamedPipeRoads& t, const juce::File& f) { t.editor->openProjectFile (f, false); }, Shown::alert,
          [] (const juce::String& p) { return "Project Open Failed|Project file could not be read:\n" + p + "\n(not a regular file (a named pipe))"; },
          textBytes (fileSong.toJsonText()),
          [] (NamedPipeRoads& t, const juce::File& f)
          { return t.editor->getProjectFile() == f && ! t.song().tracks.empty() && t.song().tracks[0].name == "From the file"; } },
        { "instrument templates", "instrument-templates.json", true, {}, Shown::toast, refusedAs,
          textBytes (R"({"version": 2, "templates": [{"name": "Pipe Organ", "category": "keys", "pluginFormat": "builtin_synth",)"
                     R"( "pluginProgramName": "Built-in Synth", "pluginProgramIndex": 19}]})"),
          [] (NamedPipeRoads& t, const juce::File&)
          {
              const auto& list = t.editor->getInstrumentTemplates().templates;
              return list.size() == 1 && list[0].name == "Pipe Organ";
          } },
        { "audio clip at open", "clip.wav", false,
          [clipFile] (NamedPipeRoads& t, const juce::File&)
          {
              const auto song = t.appData.folder().getChildFile ("with-clip.vlmx");
              song.replaceWithText (songWithClip (clipFile.getFullPathName()));
              t.editor->openProjectFile (song, false);
          },
          Shown::clipMessage, [] (const juce::String&) { return juce::String ("Cannot read audio file clip.wav: not a regular file (a named pipe)"); },
          wavBytes(),
          [] (NamedPipeRoads& t, const juce::File& f)
          {
              const auto entry = t.editor->getAudioEngine().getCachedAudioFile (f.getFullPathName());
              return entry != nullptr && entry->error.isEmpty() && entry->resampled.getNumSamples() > 20000;
          } },
        { "File > Import Audio", "take.wav", false,
          [] (NamedPipeRoads& t, const juce::File& f) { t.chosen = f; t.editor->importAudioFile(); }, Shown::alert,
          [] (const juce::String& p) { return "Audio Import Failed|" + refusedAs (p); }, wavBytes(),
          [] (NamedPipeRoads& t, const juce::File& f) { return hasAudioClipOf (t.song(), f); } },
        { "audio file dropped on the arrangement", "dropped.wav", false,
          [] (NamedPipeRoads& t, const juce::File& f) { t.dropOnArrangement (f); }, Shown::toast, refusedAs, wavBytes(),
          [] (NamedPipeRoads& t, const juce::File& f) { return hasAudioClipOf (t.song(), f); } },
        { "File > Import MIDI", "tune.mid", false,
          [] (NamedPipeRoads& t, const juce::File& f) { t.chosen = f; t.editor->importMidiFile(); }, Shown::alert,
          [] (const juce::String& p) { return "MIDI Import Failed|Could not open MIDI file:\n" + p + "\n(not a regular file (a named pipe))"; },
          bytesOf (midi), [] (NamedPipeRoads& t, const juce::File&) { return t.alerts.size() == 1 && t.alerts[0].startsWith ("MIDI Imported|"); } },
        { "MIDI file dropped on the arrangement", "dropped.mid", false,
          [] (NamedPipeRoads& t, const juce::File& f) { t.dropOnArrangement (f); }, Shown::alert,
          [] (const juce::String& p) { return "MIDI Import Failed|Could not open MIDI file:\n" + p + "\n(not a regular file (a named pipe))"; },
          bytesOf (midi), [] (NamedPipeRoads& t, const juce::File&) { return t.alerts.size() == 1 && t.alerts[0].startsWith ("MIDI Imported|"); } },
        { "MusicXML score", "score.musicxml", false,
          [] (NamedPipeRoads& t, const juce::File& f) { t.chosen = f; t.editor->openMusicXmlScore(); }, Shown::scoreStatus,
          [] (const juce::String& p) { return "Could not open: The file " + p + " could not be read: not a regular file (a named pipe)."; },
          textBytes (oneNoteScore),
          [] (NamedPipeRoads& t, const juce::File&) { return t.editor->getScoreView() != nullptr && t.editor->getScoreView()->getDocument().parts.size() == 1; } },
        { "compressed MusicXML score", "score.mxl", false,
          [] (NamedPipeRoads& t, const juce::File& f) { t.chosen = f; t.editor->openMusicXmlScore(); }, Shown::scoreStatus,
          [] (const juce::String& p) { return "Could not open: The file " + p + " could not be read: not a regular file (a named pipe)."; },
          bytesOf (mxlSource),
          [] (NamedPipeRoads& t, const juce::File&) { return t.editor->getScoreView() != nullptr && ! t.editor->getScoreView()->getDocument().parts.empty(); } },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        const auto file = road.readAtStart ? appData.folder().getChildFile (road.fileName) : folder.getChildFile (road.fileName);
        editor.reset();
        alerts.clear();
        log.clear();
        chosen = juce::File();

        WriterlessPipe pipe (file);
        ASSERT_TRUE (pipe.made);
        const auto shownMessage = [&]() -> juce::String
        {
            switch (road.shown)
            {
                case Shown::alert: return alerts.joinIntoString (";");
                case Shown::toast: return toastText();
                case Shown::scoreStatus: return scoreStatus();
                case Shown::clipMessage: break;
            }
            if (! idle())
                return {};
            paintArrangement();
            return getWaveformError (file);
        };

        // Timed from the road's first step: a read on the message thread blocks that step itself.
        auto from = Clock::now();
        juce::String before;
        if (road.readAtStart)
        {
            pipe.arm (3000);
            startEditor();
        }
        else
        {
            startEditor();
            ASSERT_TRUE (waitForIdle());
            before = song().toJsonText();
            pipe.arm (3000);
            from = Clock::now();
            road.take (*this, file);
        }
        const bool answered = pumpUntil ([&] { return shownMessage().isNotEmpty() && idle(); }, 10000);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - from).count();

        std::cout << "[          ] " << road.name << ": answered in " << tookMs << " ms" << std::endl;
        EXPECT_TRUE (answered) << "no message";
        EXPECT_LT (tookMs, 1000) << "the answer took " << tookMs << " ms";
        EXPECT_FALSE (pipe.waitedOn.load()) << "a reader waited on the pipe";
        EXPECT_EQ (shownMessage(), road.message (file.getFullPathName()));
        EXPECT_TRUE (pipe.stillAPipe()) << "the pipe was written over";
        if (road.shown == Shown::clipMessage)
        {
            // The song opened with its clip, which plays nothing.
            ASSERT_EQ (song().tracks.size(), 1u);
            ASSERT_EQ (song().tracks[0].audioClips.size(), 1u);
            EXPECT_EQ (song().tracks[0].audioClips[0].filePath, file.getFullPathName());
            const auto entry = editor->getAudioEngine().getCachedAudioFile (file.getFullPathName());
            EXPECT_TRUE (entry == nullptr || entry->resampled.getNumSamples() == 0);
        }
        else if (! road.readAtStart)
        {
            EXPECT_EQ (song().toJsonText(), before) << "the song changed";
        }

        // The regular file of the same name, by the same road.
        ASSERT_TRUE (pipe.replaceWith (road.regular));
        editor.reset();
        alerts.clear();
        startEditor();
        ASSERT_TRUE (waitForIdle());
        if (road.take)
            road.take (*this, file);
        EXPECT_TRUE (pumpUntil ([&] { return road.opened (*this, file) && idle(); }, 30000))
            << "the regular file did not open; alerts: " << alerts.joinIntoString (";") << "; toast: " << toastText()
            << "; score: " << scoreStatus();
        file.deleteFile();
    }
}

namespace named_pipe_roads
{
// The table file's German cell for an English text.
juce::String german (const char* english)
{
    return velmora::test::tableText (english, UiLanguage::German);
}
} // namespace named_pipe_roads

// In German, a refused name is reported in German by the song's open, the MIDI drop and the audio
// drop (the reason of the opener too); the drop's note carries no success sign, and after the
// refused open the song is still shown, not the home screen.
TEST_F (NamedPipeRoads, RefusalsSpeakTheUsersLanguageAndKeepTheSongShown)
{
    setLanguage (UiLanguage::German);
    const auto folder = appData.folder().getChildFile ("files");
    ASSERT_TRUE (folder.createDirectory());
    const auto reason = german ("not a regular file") + " (" + german ("a named pipe") + ")";

    startEditor();
    ASSERT_TRUE (waitForIdle());
    ASSERT_FALSE (editor->isProjectHomeVisible());
    const auto before = song().toJsonText();

    struct Road { const char* fileName; bool toast; std::function<juce::String (const juce::String&)> message; };
    const Road roads[] = {
        { "song.vlmx", false, [&] (const juce::String& p)
          { return german ("Project Open Failed") + "|" + german ("Project file could not be read:") + "\n" + p + "\n(" + reason + ")"; } },
        { "dropped.mid", false, [&] (const juce::String& p)
          { return german ("MIDI Import Failed") + "|" + german ("Could not open MIDI file:") + "\n" + p + "\n(" + reason + ")"; } },
        { "dropped.wav", true, [&] (const juce::String& p)
          { return german ("This file is not a regular file and was not read:") + "\n" + p + "\n(" + reason + ")"; } },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.fileName);
        const auto file = folder.getChildFile (road.fileName);
        WriterlessPipe pipe (file);
        ASSERT_TRUE (pipe.made);
        pipe.arm (3000);
        alerts.clear();
        if (juce::String (road.fileName).endsWith (".vlmx"))
            editor->openProjectFile (file, false);
        else
            dropOnArrangement (file);
        const auto shown = [&] { return road.toast ? toastText() : alerts.joinIntoString (";"); };
        ASSERT_TRUE (pumpUntil ([&] { return shown().isNotEmpty() && idle(); }, 10000));
        EXPECT_EQ (shown(), road.message (file.getFullPathName()));
        if (road.toast)
            EXPECT_FALSE (editor->getToast()->isSuccess()) << "a refusal shows no success tick";
        EXPECT_FALSE (editor->isProjectHomeVisible()) << "the song is covered by the home screen";
        EXPECT_EQ (song().toJsonText(), before) << "the song changed";
        file.deleteFile();
    }
    setLanguage (UiLanguage::English);
}

// The same roads in a process without a display (as a build machine without an X server runs the
// suite): the score window that the MusicXML roads open takes its size without a screen to centre
// on, and every road is taken. The suite's own executable, started again without an X server.
TEST (NamedPipeRoadsWithoutADisplay, EveryRoadIsTakenAndTheScoreWindowOpens)
{
    const auto run = runSelfWithoutAnXServer ("NamedPipeRoads.*", 200);
    // The sound system's complaints about a machine without a sequencer device fill the end of the
    // output: left out of the part shown.
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (! line.startsWith ("ALSA lib "))
            lines.add (line);
    const auto tail = lines.joinIntoString ("\n").getLastCharacters (4000);
    ASSERT_TRUE (run.ended) << "the roads did not end within 200 s without a display\n" << tail;
    ASSERT_EQ (run.signal, 0) << "the roads died by signal " << run.signal << " without a display after:\n" << tail;
    EXPECT_EQ (run.exitCode, 0) << tail;
    EXPECT_TRUE (run.output.contains ("compressed MusicXML score: answered in")) << "the last road was not taken\n" << tail;
}
