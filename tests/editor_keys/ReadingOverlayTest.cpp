// While a file is read the loading overlay covers the window. Drops and keys reach it through the
// X server as a user's do: files dragged in by the drag-and-drop protocol a file manager speaks,
// keys typed with xdotool. This suite owns the display, the pointer and the keyboard while it runs.
#include "../editor/EditorTestSupport.h"
#include "TableTexts.h"

#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "export/AudioExportSettings.h"
#include "export/AudioFileWriters.h"
#include "i18n/tools/UiTextTableFile.h"
#include "platform/DisplayAccess.h"

#include "FileManagerDrag.h"
#include "FourNoteMidi.h"
#include "SamePixels.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace velmora::test;

namespace
{
// The table file's Spanish cell for an English text.
juce::String spanish (const char* english)
{
    return velmora::test::tableText (english, UiLanguage::Spanish);
}

bool typeChord (const juce::String& keys)
{
    const auto command = "xdotool key --clearmodifiers " + keys;
    return std::system (command.toRawUTF8()) == 0;
}

class ReadingOverlay : public EditorTest
{
protected:
    void SetUp() override
    {
        if (std::system ("command -v xdotool > /dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        setLanguage (UiLanguage::Spanish);
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->setSize (1400, 900);
        window = std::make_unique<juce::DocumentWindow> ("main", juce::Colours::black, 0, true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        window->toFront (true);
        editor->getProjectManager().chooseSaveFile = [this] (const juce::File&) { ++choosers; return juce::File(); };
        // A song's read waits at a latch while a test holds it closed (a song without tracks has no
        // clip whose read outlasts a drag).
        auto realReader = editor->readProject;
        editor->readProject = [this, realReader] (const juce::File& file)
        {
            readHeld.wait (60000);
            return realReader (file);
        };
        readHeld.signal(); // open unless a test closes it
        // As the program's start does: without it a drag's messages that Xlib read into its queue
        // during a repaint wait there while the overlay shows a still picture.
        eventPump = startWindowEventPump();
        pump (200);
    }

    void TearDown() override
    {
        readHeld.signal();
        eventPump.reset();
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        editor.reset(); // waits for a read still running, which may wait at the latch
    }

    // A song of audio tracks (two unless told); the first holds a clip of the file when one is given.
    juce::File writeSong (const juce::String& name, const juce::File& clipFile = {}, int trackCount = 2)
    {
        MusicProject project;
        project.tracks.clear();
        for (int i = 0; i < trackCount; ++i)
        {
            Track track;
            track.id = createProjectId();
            track.name = name + " " + juce::String (i + 1);
            track.role = "audio";
            track.instrument.kind = "audio";
            track.instrument.preset = "Audio";
            if (i == 0 && clipFile != juce::File())
            {
                AudioClip clip;
                clip.id = createProjectId();
                clip.name = clipFile.getFileNameWithoutExtension();
                clip.filePath = clipFile.getFullPathName();
                clip.lengthTick = 4 * 1920;
                track.audioClips.push_back (clip);
            }
            project.tracks.push_back (std::move (track));
        }
        project.normaliseTabs();
        auto song = appData.folder().getChildFile (name + ".vlmx");
        song.replaceWithText (project.toJsonText());
        return song;
    }

    // A stereo WAV at 44.1 kHz (read at the device's rate, so converted as well as read): a second
    // of tone, then silence.
    juce::File writeWav (const juce::String& name, int seconds)
    {
        const auto file = appData.folder().getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return file;
        juce::AudioBuffer<float> block (2, 44100);
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.5f * (float) std::sin (i * 2.0 * juce::MathConstants<double>::pi * 220.0 / 44100.0));
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        block.clear();
        for (int s = 1; s < seconds; ++s)
            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        return file;
    }

    // A stereo MP3 at 44.1 kHz of the given length (a second of tone, then silence), by the
    // program's own encoder: its read decodes and converts, as a user's long clip does.
    juce::File writeMp3 (const juce::String& name, int seconds)
    {
        const auto file = appData.folder().getChildFile (name);
        AudioExportSettings settings;
        settings.format = (int) AudioExportFormat::Mp3;
        settings.sampleRate = 44100.0;
        settings.bitrateKbps = 128;
        juce::String error;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (writeAudioStreamAtomically (file, settings, [seconds] (const AudioBlockWrite& write)
        {
            juce::AudioBuffer<float> block (2, 4410);
            for (int b = 0; b < seconds * 10; ++b)
            {
                block.clear();
                if (b < 10)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, 0.5f * (float) std::sin ((b * 4410 + i) * 2.0 * juce::MathConstants<double>::pi * 220.0 / 44100.0));
                if (! write (block.getArrayOfReadPointers(), block.getNumSamples()))
                    return false;
            }
            return true;
        }, &error, nullptr)) << error;
        std::printf ("%s written in %.0f ms\n", name.toRawUTF8(), juce::Time::getMillisecondCounterHiRes() - started);
        return file;
    }

    bool readEnded()
    {
        return pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }, 120000);
    }

    bool openAndWait (const juce::File& file) { return editor->openProjectFile (file, false) && readEnded(); }

    // Where on the screen the middle of a track's row is.
    juce::Point<int> rowOnScreen (int track)
    {
        auto& arrangement = editor->getTimeline()->getArrangement();
        const int top = arrangement.rowTop (track), bottom = arrangement.rowTop (track + 1);
        EXPECT_EQ (arrangement.trackIndexAtY ((top + bottom) / 2), track);
        return arrangement.localPointToGlobal (juce::Point<int> (arrangement.getWidth() / 3, (top + bottom) / 2));
    }

    // The tracks whose audio clips play the file.
    std::vector<int> tracksWith (const juce::File& file)
    {
        std::vector<int> found;
        const auto& tracks = std::as_const (song()).tracks;
        for (int t = 0; t < (int) tracks.size(); ++t)
            for (const auto& clip : tracks[(size_t) t].audioClips)
                if (clip.filePath == file.getFullPathName())
                    found.push_back (t);
        return found;
    }

    unsigned long windowHandle() { return (unsigned long) (juce::pointer_sized_int) window->getPeer()->getNativeHandle(); }

    // Drags the files to the point of the screen once the overlay has faded in over the running
    // read (it then shows a picture of the window beneath): the window asks for the files, the
    // status line, read through the overlay, says they wait, and the read is still running. The
    // window as it shows then is saved as the picture.
    void dragWhileReading (juce::Point<int> at, const juce::StringArray& files, const juce::String& picture)
    {
        ASSERT_TRUE (editor->isProjectLoadInProgress());
        auto& overlay = editor->getLoadingOverlay();
        ASSERT_TRUE (pumpUntil ([&] { return overlay.isOpaque(); }, 5000));
        const auto statusLine = editor->getStatusBar()->getBoundsInParent();
        const auto shownBefore = editor->createComponentSnapshot (statusLine);

        FileManagerDrag drag (windowHandle(), at, files);
        ASSERT_TRUE (pumpUntil ([&] { return drag.finished.load(); }, 40000));
        ASSERT_TRUE (drag.failure.empty()) << drag.failure;
        EXPECT_TRUE (drag.dataSent) << "the window never asked for the dragged files";
        ASSERT_TRUE (pumpUntil ([&] { return editor->getStatusText().isNotEmpty(); }, 5000)) << "nothing said of the drop";
        EXPECT_EQ (editor->getStatusText(), spanish ("The dropped files will be added once the current file has been read."));
        ASSERT_TRUE (editor->isProjectLoadInProgress()) << "the read ended before the drop: it tested nothing";
        ASSERT_TRUE (overlay.isShowing());
        pump (50);
        const auto shown = editor->createComponentSnapshot (editor->getLocalBounds());
        savePng (shown, picture);
        EXPECT_FALSE (samePixels (shownBefore, shown.getClippedImage (statusLine))) << "the status line is hidden under the overlay";
    }

    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<juce::Timer> eventPump;
    juce::WaitableEvent readHeld { true };
    int choosers = 0;
};
} // namespace

// A file dragged onto the second of two tracks, the first selected, once the overlay has faded in
// over the read of a long file (its import, its drop on the first track, the open of a song that
// holds it): the status line says the file waits, and when the read ends the file lands on the
// track it was dropped on, or, when the read replaced the song, on the selected track.
TEST_F (ReadingOverlay, FileDroppedThroughTheWindowDuringAReadLandsWhenTheReadEnds)
{
    const auto dropped = writeWav ("dropped.wav", 2);
    // Half an hour: its read outlasts the overlay's fade-in and the drop on a fast machine too.
    const auto longFile = writeMp3 ("half-hour.mp3", 1800);
    const auto start = writeSong ("two");
    const auto opened = writeSong ("opened", longFile);

    enum class Read { import, drop, open };
    struct Case
    {
        const char* name;
        Read read;
        int longFileOn, droppedOn;
    };
    const Case cases[] = {
        { "an audio import", Read::import, 0, 1 },      // File › Import Audio: onto the selected track
        { "another drop's read", Read::drop, 0, 1 },    // dropped on the first track's row
        { "a song's open", Read::open, 0, 0 },          // the song's own clip; the drop on the selected track
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (openAndWait (start));
        ASSERT_EQ (song().tracks.size(), 2u);
        editor->selectTrack (0);

        const auto reading = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<FileManagerDrag> first;
        switch (c.read)
        {
            case Read::import:
                editor->chooseImportFile = [longFile] (const juce::String&, const juce::File&, const juce::String&) { return longFile; };
                editor->importAudioFile();
                break;
            case Read::drop:
                first = std::make_unique<FileManagerDrag> (windowHandle(), rowOnScreen (0), juce::StringArray { longFile.getFullPathName() });
                ASSERT_TRUE (pumpUntil ([&] { return first->finished.load() && editor->isProjectLoadInProgress(); }, 40000))
                    << first->failure;
                break;
            case Read::open:
                ASSERT_TRUE (editor->openProjectFile (opened, false));
                break;
        }
        ASSERT_NO_FATAL_FAILURE (dragWhileReading (rowOnScreen (1), { dropped.getFullPathName() },
                                                   juce::String ("drop-waits-during-") + juce::String (c.name).replaceCharacters (" '", "--") + ".png"));
        std::printf ("%s: the drop waits %.0f ms into the read\n", c.name, juce::Time::getMillisecondCounterHiRes() - reading);

        ASSERT_TRUE (pumpUntil ([&] { return ! tracksWith (dropped).empty() && ! editor->isProjectLoadInProgress()
                                             && ! editor->isRebuildPending(); }, 120000))
            << "the dropped file was never added; status \"" << editor->getStatusText() << "\"";
        std::printf ("%s: landed %.0f ms after the read began\n", c.name, juce::Time::getMillisecondCounterHiRes() - reading);
        EXPECT_EQ (tracksWith (dropped), std::vector<int> { c.droppedOn });
        for (const auto& clip : std::as_const (song()).tracks[(size_t) c.droppedOn].audioClips)
            if (clip.filePath == dropped.getFullPathName())
            {
                EXPECT_EQ (clip.sourceLengthSamples, 2 * 44100) << "the dropped file was not read whole";
                EXPECT_NEAR ((double) clip.lengthTick, 2.0 * song().tempoBpm / 60.0 * song().ppq, 1.0);
            }
        EXPECT_EQ (tracksWith (longFile), std::vector<int> { c.longFileOn }) << "the read the drop waited for was not applied";
        if (c.read == Read::open)
            EXPECT_EQ (editor->getProjectFile().getFullPathName(), opened.getFullPathName());
        EXPECT_EQ (editor->getSelectedTrack(), c.droppedOn);
        EXPECT_TRUE (editor->getStatusText().isEmpty()) << editor->getStatusText();
        EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString (";");
        alerts.clear();
        if (HasFailure())
            std::printf ("the log of %s:\n%s\n", c.name, log.lines().joinIntoString ("\n").toRawUTF8());
        log.clear();
    }
}

// New, New Track, record, the loop keys and Save typed half a second into the open of a song with a
// ten-minute clip: the overlay keeps them all from the song, so the open is applied and shown,
// nothing is recorded and no chooser asks for a file name.
TEST_F (ReadingOverlay, KeysTypedDuringASongsOpenLeaveTheOpen)
{
    const auto long10 = writeMp3 ("ten-minutes.mp3", 600);
    const auto opened = writeSong ("opened", long10);
    // The song's instruments are built after its clip is read, behind the same overlay (a few
    // hundred milliseconds, as for a plug-in or two).
    script.count = 4;
    script.stepMs = 150;
    const auto before = song().tracks.size();
    ASSERT_NE (before, 2u) << "the song shown first must differ from the one opened";

    const auto centre = editor->getScreenBounds().getCentre();
    std::system (("xdotool mousemove " + juce::String (centre.x) + " " + juce::String (centre.y)).toRawUTF8());
    pump (100);
    editor->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([this] { return editor->hasKeyboardFocus (true); }, 2000));
    ASSERT_TRUE (typeChord ("4"));
    ASSERT_TRUE (pumpUntil ([this] { return editor->getEditTool() == 3; }, 2000)) << "keys do not reach the window";
    ASSERT_TRUE (typeChord ("1"));
    ASSERT_TRUE (pumpUntil ([this] { return editor->getEditTool() == 0; }, 2000));

    // Notes, as each key reaches the window, whether the open was still running then.
    struct Arrivals final : juce::KeyListener
    {
        explicit Arrivals (MainComponent& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            (editor.isProjectLoadInProgress() ? duringTheOpen : afterTheOpen)++;
            return false;
        }
        MainComponent& editor;
        int duringTheOpen = 0, afterTheOpen = 0;
    } arrivals (*editor);
    editor->addKeyListener (&arrivals);

    const char* const keys[] = { "ctrl+n", "r", "ctrl+s", "ctrl+shift+n", "bracketleft", "l", "ctrl+shift+s" };
    const auto opening = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (editor->openProjectFile (opened, false));
    pump (500);
    ASSERT_TRUE (typeChord (juce::StringArray (keys, (int) std::size (keys)).joinIntoString (" ")));
    ASSERT_TRUE (readEnded());
    std::printf ("the open took %.0f ms\n", juce::Time::getMillisecondCounterHiRes() - opening);
    editor->removeKeyListener (&arrivals);
    EXPECT_EQ (arrivals.afterTheOpen, 0) << "keys came after the open: they tested nothing";
    EXPECT_EQ (arrivals.duringTheOpen, (int) std::size (keys)) << "not every key reached the window";
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString (";");
    EXPECT_TRUE (log.containsStart ("Project load total ms: ")) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("(failed: ")) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (editor->getProjectFile().getFullPathName(), opened.getFullPathName());
    EXPECT_FALSE (editor->isProjectHomeVisible()) << "the song is not shown";
    ASSERT_EQ (song().tracks.size(), 2u);
    EXPECT_EQ (tracksWith (long10), std::vector<int> { 0 });
    EXPECT_FALSE (editor->getTransport().recording.load()) << "recording started";
    EXPECT_FALSE (editor->getTransport().loopEnabled.load());
    EXPECT_EQ (choosers, 0) << "a chooser asked for a file name";
    EXPECT_EQ (questions, 0) << "the unsaved-changes question was asked";
    EXPECT_EQ (editor->getModalDialog(), nullptr);
}

// A WAV and a MIDI file dragged together onto the empty song a read replaces, once the overlay has
// faded in: the new song of File > New before File > Open, and the untitled song of the start
// before the song it resumes. The status line says the files wait; when the read ends the WAV
// lands on the opened song's selected track, or on a new track named after it when the song read
// has no tracks either, and the MIDI file is imported (its question asked, "Add to New Tab"
// answered).
TEST_F (ReadingOverlay, FilesDroppedOnAnEmptySongDuringAReadLandWhenTheReadEnds)
{
    const auto dropped = writeWav ("dropped.wav", 2);
    const auto midi = appData.folder().getChildFile ("dropped.mid");
    ASSERT_TRUE (writeFourNoteMidi (midi));
    const auto longFile = writeMp3 ("half-hour.mp3", 1800);
    const auto opened = writeSong ("opened", longFile);
    const auto openedEmpty = writeSong ("opened-empty", {}, 0);
    int midiQuestions = 0;
    editor->askMidiImportChoice = [&midiQuestions] (const juce::String&) { ++midiQuestions; return 2; };

    enum class Read { open, resume };
    struct Case
    {
        const char* name;
        Read read;
        bool songHasTracks;
    };
    const Case cases[] = {
        { "File > Open from a new song", Read::open, true },
        { "a resumed song", Read::resume, true },
        { "File > Open of a song without tracks from a new song", Read::open, false },
        { "a resumed song without tracks", Read::resume, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        midiQuestions = 0;
        editor->newProject();
        ASSERT_TRUE (readEnded());
        ASSERT_TRUE (song().tracks.empty()) << "the new song has tracks: it tests nothing";
        ASSERT_FALSE (editor->isProjectHomeVisible());
        // A song without tracks has no clip to read: its read is held until the drop has waited.
        if (! c.songHasTracks)
            readHeld.reset();
        const auto& file = c.songHasTracks ? opened : openedEmpty;
        if (c.read == Read::open)
        {
            ASSERT_TRUE (editor->openProjectFile (file, false));
        }
        else
        {
            // As at a start: the last song of the recent list, resumed (the setting's default).
            editor->getProjectManager().addRecentFile (file);
            editor->restoreStartupSession ({});
            ASSERT_TRUE (pumpUntil ([&] { return editor->isProjectLoadInProgress(); }, 5000)) << "the song was not resumed";
        }
        auto& arrangement = editor->getTimeline()->getArrangement();
        const auto at = arrangement.localPointToGlobal (juce::Point<int> (arrangement.getWidth() / 2, 60));
        ASSERT_NO_FATAL_FAILURE (dragWhileReading (at, { dropped.getFullPathName(), midi.getFullPathName() },
                                                   juce::String ("drop-on-an-empty-song-waits-during-")
                                                       + juce::String (c.name).replaceCharacters (" >", "--") + ".png"));
        ASSERT_TRUE (song().tracks.empty()) << "the song read was shown before the drop: it tested nothing";
        EXPECT_EQ (editor->getLoadingOverlay().getText(), spanish ("Reading project"));
        readHeld.signal();

        const auto idle = [&] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); };
        const auto landed = [&] { return ! tracksWith (dropped).empty() && midiQuestions > 0 && idle(); };
        // The waiting drop clears the status line when it runs: from then on its files land soon, or never.
        ASSERT_TRUE (pumpUntil ([&] { return landed() || (editor->getStatusText().isEmpty() && idle()); }, 120000))
            << "the read did not end; status \"" << editor->getStatusText() << "\"";
        ASSERT_TRUE (pumpUntil (landed, 10000))
            << "the dropped files were never added after the read (" << midiQuestions << " MIDI questions, " << song().tracks.size()
            << " tracks); status \"" << editor->getStatusText() << "\"";
        EXPECT_EQ (editor->getProjectFile().getFullPathName(), file.getFullPathName());
        if (c.songHasTracks)
        {
            EXPECT_EQ (tracksWith (longFile), std::vector<int> { 0 }) << "the read the drop waited for was not applied";
        }
        else
        {
            // The new track comes first, the MIDI file's after it.
            ASSERT_FALSE (song().tracks.empty());
            EXPECT_EQ (song().tracks[0].name, "dropped");
            EXPECT_EQ (song().tracks[0].instrument.kind, "audio");
        }
        // The opened song's selected track when the files landed, its first; the MIDI file's
        // track comes after the song's own.
        EXPECT_EQ (tracksWith (dropped), std::vector<int> { 0 });
        EXPECT_EQ (midiQuestions, 1);
        // The MIDI file's track in a tab of its own, with its four notes.
        int notes = 0;
        for (const auto& track : std::as_const (song()).tracks)
            for (const auto& clip : track.clips)
                notes += (int) clip.notes.size();
        EXPECT_EQ (notes, 4) << "the MIDI file was not imported";
        EXPECT_EQ (song().tabs.size(), 2u);
        EXPECT_TRUE (editor->getStatusText().isEmpty()) << editor->getStatusText();
        // Only the import's summary.
        EXPECT_EQ (alerts.size(), 1) << alerts.joinIntoString (";");
        EXPECT_TRUE (alerts[0].startsWith (spanish ("MIDI Imported") + "|")) << alerts.joinIntoString (";");
        alerts.clear();
        if (HasFailure())
            std::printf ("the log of %s:\n%s\n", c.name, log.lines().joinIntoString ("\n").toRawUTF8());
        log.clear();
    }
}

// A file dragged onto a track while a message is open in front of the window (a video clip whose
// file is gone): the toolkit drops nothing on a window a modal message blocks, so the window says
// why while the files are over it, and nothing lands, then or once the message is closed.
TEST_F (ReadingOverlay, FileDroppedWhileAMessageIsOpenIsRefusedWithAWord)
{
    const auto dropped = writeWav ("dropped.wav", 1);
    ASSERT_TRUE (openAndWait (writeSong ("two")));
    editor->showAlert = nullptr; // the program's own message window
    editor->showVideoPreview (appData.folder().getChildFile ("gone.mp4").getFullPathName());
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }, 5000))
        << "no message opened";

    FileManagerDrag drag (windowHandle(), rowOnScreen (1), { dropped.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return drag.finished.load(); }, 40000));
    ASSERT_TRUE (drag.failure.empty()) << drag.failure;
    auto* toast = editor->getToast();
    ASSERT_NE (toast, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return toast->isVisible() && toast->getText().isNotEmpty(); }, 5000)) << "nothing said of the drop";
    EXPECT_EQ (toast->getText(), spanish ("Close the open message first, then drop the files again."));
    pump (100);
    savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "drop-refused-while-a-message-is-open.png");

    auto* message = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (message, nullptr);
    message->exitModalState (0);
    pump (1500);
    EXPECT_TRUE (tracksWith (dropped).empty()) << "the refused file landed";
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
