// Audio exports of the real program through its export dialog and file chooser, stopped by "Stop
// Export", by SIGTERM, by a close of the window and by SIGKILL: no temporary file of the export's
// writer (".velmora-*.tmp") stays in the export folder once the program has ended, or, after a
// SIGKILL, once the next start has run; an export left to finish is a whole WAV file.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "model/MusicProject.h"
#include "platform/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sys/wait.h>
#include <thread>

namespace export_leftovers
{
using Clock = std::chrono::steady_clock;
using velmora::test::exitStatusWithin;
using velmora::test::logSince;
using velmora::test::waitFor;
const auto run = velmora::test::commandOutput;

// A song of eight built-in synth tracks, each a chord of long notes for 600 s: its render takes
// several seconds.
MusicProject longSong()
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    song.ppq = 480;
    song.tempoBpm = 120.0f;
    for (int t = 0; t < 8; ++t)
    {
        Track track;
        track.name = "Track " + juce::String (t + 1);
        track.instrument = MusicInstrument::builtinSynth (0);
        MidiClip clip;
        clip.lengthTick = 1200 * 480;
        for (int bar = 0; bar < 300; ++bar)
            for (int voice = 0; voice < 4; ++voice)
            {
                Note note;
                note.pitch = 40 + t * 4 + voice * 7;
                note.startTick = bar * 1920;
                note.durationTick = 1900;
                note.velocity = 90;
                clip.notes.push_back (note);
            }
        track.clips.push_back (clip);
        song.tracks.push_back (track);
    }
    return song;
}

juce::StringArray temporaryFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".velmora-*.tmp",
                                                juce::File::FollowSymlinks::no))
        names.add (f.getFileName() + " (" + juce::String (f.getSize()) + " bytes)");
    return names;
}

// One user's home with its Documents folder (the export dialog's folder), an application-data
// folder and the long song.
struct ExportHome
{
    ExportHome()
    {
        home = scratch.folder().getChildFile ("home");
        documents = home.getChildFile ("Documents");
        appData = scratch.folder().getChildFile ("appdata");
        EXPECT_TRUE (documents.createDirectory());
        EXPECT_TRUE (appData.createDirectory());
        song = scratch.folder().getChildFile ("long song.vlmx");
        EXPECT_TRUE (song.replaceWithText (longSong().toJsonText()));
        // The program's temporary folder, where its export workspaces go.
        tmp = scratch.folder().getChildFile ("tmp");
        EXPECT_TRUE (tmp.createDirectory());
        tmpText = tmp.getFullPathName().toStdString();
        homeText = home.getFullPathName().toStdString();
        feedText = scratch.folder().getChildFile ("no-feed.json").getFullPathName().toStdString();
    }

    pid_t start (bool withDialog) const
    {
        std::vector<std::string> arguments;
        if (withDialog)
            arguments.push_back ("--export-dialog-demo");
        arguments.push_back (song.getFullPathName().toStdString());
        return velmora::test::startVelmora (arguments, appData,
                                            { { "HOME", homeText.c_str() }, { "XDG_CONFIG_HOME", nullptr }, { "TMPDIR", tmpText.c_str() },
                                              { "VELMORA_UPDATE_FEED", feedText.c_str() }, { "VELMORA_NO_JACK", "1" } });
    }

    juce::StringArray workspaces() const
    {
        juce::StringArray names;
        for (const auto& folder : tmp.findChildFiles (juce::File::findDirectories, false, "Velmora-export-*", juce::File::FollowSymlinks::no))
            names.add (folder.getFileName());
        return names;
    }

    velmora::test::ScopedAppData scratch;
    juce::File home, documents, appData, song, tmp;
    std::string homeText, feedText, tmpText;
};

// Drives one export through the window: waits for the song's load and the dialog, clicks "Export",
// and confirms the file chooser's suggestion with Return (the chooser's Save). The moment of the
// Save, or an empty optional with the reason in `why`.
std::optional<Clock::time_point> saveThroughTheDialog (const velmora::test::WindowManagerStandIn& windows, pid_t editor,
                                                       const juce::File& log, velmora::test::TopLevelWindow& window,
                                                       std::string& why)
{
    if (window.id == 0 && ! waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms"); }, 60000))
    {
        why = "the song did not open: " + log.loadFileAsString().getLastCharacters (2000).toStdString();
        return {};
    }
    if (window.id == 0)
    {
        waitFor ([&] { return (window = windows.findShownWindowOf (editor)).id != 0; }, 10000);
        if (window.width != 1400 || window.height != 900)
        {
            why = "the window is not at its default size";
            return {};
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1200)); // the dialog shows 0.7 s after the start
    }

    // The dialog lies centred on the window's content (below the 40 px title bar); "Export" sits at
    // the right of its footer.
    // The chooser of an earlier round may still be listed for a moment: this round's is a new window.
    const auto search = "xdotool search --onlyvisible --pid " + juce::String (editor) + " --name '^Export Audio$'";
    const auto earlier = juce::StringArray::fromLines (juce::String (run (search)).trim());
    // On a busy machine the dialog can show later than its 0.7 s (the song's rebuild holds the
    // message thread): a click that found no dialog yet is made again.
    juce::String id;
    for (int attempt = 0; attempt < 5 && id.isEmpty(); ++attempt)
    {
        run ("xdotool mousemove " + juce::String (window.x + 920) + " " + juce::String (window.y + 728) + " click 1");
        waitFor ([&]
        {
            for (const auto& listed : juce::StringArray::fromLines (juce::String (run (search)).trim()))
                if (listed.trim().isNotEmpty() && ! earlier.contains (listed))
                    id = listed.trim();
            return id.isNotEmpty();
        }, 5000);
    }
    if (id.isEmpty())
    {
        why = "no file chooser appeared";
        return {};
    }
    // Return in the chooser's file name box is its Save.
    run ("xdotool windowfocus --sync " + id + " key Return");
    return Clock::now();
}

// Export cancelled with "Stop Export" 1 s and 3 s after Save, then one left to finish: each
// cancel leaves no temporary file, and the finished file holds the whole song.
TEST (ExportLeftovers, AStoppedExportLeavesNoTemporaryFileAndAFinishedOneIsWhole)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    const velmora::test::WindowManagerStandIn windows;
    ASSERT_TRUE (windows.isConnected());
    const ExportHome home;
    const auto log = home.appData.getChildFile ("velmora.log");
    const pid_t editor = home.start (true);
    ASSERT_GT (editor, 0);
    const auto stop = [editor] (const std::string& why)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        return why;
    };

    velmora::test::TopLevelWindow window;
    for (const int cancelMs : { 1000, 3000 })
    {
        SCOPED_TRACE ("stopped " + std::to_string (cancelMs) + " ms after Save");
        std::string why;
        const auto before = log.getSize();
        const auto saved = saveThroughTheDialog (windows, editor, log, window, why);
        if (! saved)
            FAIL() << stop (why);
        std::this_thread::sleep_for (*saved + std::chrono::milliseconds (cancelMs) - Clock::now());
        const auto during = temporaryFilesIn (home.documents);
        EXPECT_EQ (during.size(), 1) << "the export is not writing: " << during.joinIntoString (", ");
        run ("xdotool mousemove " + juce::String (window.x + 810) + " " + juce::String (window.y + 728) + " click 1");
        EXPECT_TRUE (waitFor ([&] { return logSince (log, before).contains ("Export: removed the export worker's temporary file"); }, 10000));
        EXPECT_TRUE (waitFor ([&] { return temporaryFilesIn (home.documents).isEmpty(); }, 10000))
            << temporaryFilesIn (home.documents).joinIntoString (", ");
        // The dialog stays open ("Export cancelled."); the next round clicks Export again.
    }

    std::string why;
    const auto before = log.getSize();
    const auto saved = saveThroughTheDialog (windows, editor, log, window, why);
    if (! saved)
        FAIL() << stop (why);
    const auto wav = home.documents.getChildFile ("Tab 1.wav"); // the dialog offers the tab's name
    ASSERT_TRUE (waitFor ([&] { return wav.existsAsFile() && temporaryFilesIn (home.documents).isEmpty(); }, 120000))
        << stop ("the export did not finish: ") << temporaryFilesIn (home.documents).joinIntoString (", ") << "\n"
        << logSince (log, before);
    std::cout << "[          ] the export took "
              << std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - *saved).count() << " ms" << std::endl;
    ::kill (editor, SIGTERM);
    EXPECT_EQ (exitStatusWithin (editor, 10000), 0);

    // 300 bars of 4/4 at 120 BPM: 600 s, and the release of the last notes.
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const auto rate = (juce::int64) reader->sampleRate;
    EXPECT_GE (reader->lengthInSamples, 600 * rate);
    EXPECT_LE (reader->lengthInSamples, 610 * rate);
    const auto dataBytes = reader->lengthInSamples * reader->numChannels * reader->bitsPerSample / 8;
    EXPECT_GE (wav.getSize(), dataBytes + 44);
    EXPECT_LT (wav.getSize(), dataBytes + 4096);
    EXPECT_TRUE (temporaryFilesIn (home.documents).isEmpty());
}

// SIGTERM, a close of the window and SIGKILL 0.3, 1 and 2 s after Save: after SIGTERM and the close
// the program ends with 0 and the folder holds no temporary file; after SIGKILL the next start
// removes the one left behind, and leaves alone files of the pattern that are not its to take. The
// same for the export's workspace in the temporary folder (a copy of the whole song): none stays
// after SIGTERM or the close, the next start removes that of the killed editor and keeps one whose
// editor still runs.
TEST (ExportLeftovers, AnExportEndedWithItsProgramLeavesNoTemporaryFileAfterTheNextStartAtLatest)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    enum class End { terminate, close, kill };
    const char* const names[] = { "SIGTERM", "window close", "SIGKILL" };
    for (const auto end : { End::terminate, End::close, End::kill })
        for (const int afterMs : { 300, 1000, 2000 })
        {
            SCOPED_TRACE (std::string (names[(int) end]) + " " + std::to_string (afterMs) + " ms after Save");
            const velmora::test::WindowManagerStandIn windows;
            ASSERT_TRUE (windows.isConnected());
            const ExportHome home;
            const auto log = home.appData.getChildFile ("velmora.log");
            const pid_t editor = home.start (true);
            ASSERT_GT (editor, 0);
            velmora::test::TopLevelWindow window;
            std::string why;
            const auto saved = saveThroughTheDialog (windows, editor, log, window, why);
            if (! saved)
            {
                ::kill (editor, SIGKILL);
                ::waitpid (editor, nullptr, 0);
                FAIL() << why;
            }
            std::this_thread::sleep_for (*saved + std::chrono::milliseconds (afterMs) - Clock::now());
            if (end == End::terminate)
                ::kill (editor, SIGTERM);
            else if (end == End::close)
                ASSERT_TRUE (windows.requestClose (window.id));
            else
                ::kill (editor, SIGKILL);

            if (end != End::kill)
            {
                EXPECT_EQ (exitStatusWithin (editor, 10000), 0) << log.loadFileAsString().getLastCharacters (2000);
                EXPECT_TRUE (temporaryFilesIn (home.documents).isEmpty()) << temporaryFilesIn (home.documents).joinIntoString (", ");
                EXPECT_TRUE (home.workspaces().isEmpty()) << home.workspaces().joinIntoString (", ");
                continue;
            }

            ::waitpid (editor, nullptr, 0);
            // The killed editor's workspace, with the song in it.
            const auto killedWorkspaces = home.workspaces();
            EXPECT_EQ (killedWorkspaces.size(), 1) << killedWorkspaces.joinIntoString (", ");
            for (const auto& name : killedWorkspaces)
                EXPECT_TRUE (home.tmp.getChildFile (name).getChildFile ("song.json").existsAsFile()) << name;
            // The export child dies with its program (and is reaped by whoever adopted it); its file,
            // when it had begun one, stays until a start.
            for (const auto& name : temporaryFilesIn (home.documents))
            {
                const pid_t child = name.fromFirstOccurrenceOf (".velmora-", false, false).getIntValue();
                EXPECT_TRUE (waitFor ([child] { return ::kill (child, 0) != 0; }, 10000)) << "the export child " << child << " still runs";
            }
            // Files of the same pattern that are not left behind by an ended process stay: one of a
            // running process (this test's), one that is a link, one named almost like them.
            const auto own = home.documents.getChildFile (".velmora-" + juce::String (::getpid()) + "-0123456789abcdef.tmp");
            const auto link = home.documents.getChildFile (".velmora-999999999-0123456789abcdef.tmp");
            const auto near = home.documents.getChildFile (".velmora-999999999-0123456789abcdef.tmp.keep");
            const auto target = home.scratch.folder().getChildFile ("kept.txt");
            ASSERT_TRUE (own.replaceWithText ("live"));
            ASSERT_TRUE (target.replaceWithText ("kept"));
            ASSERT_TRUE (target.createSymbolicLink (link, true));
            ASSERT_TRUE (near.replaceWithText ("kept"));
            // A workspace whose editor still runs (this test's process, as its owner record says).
            const auto live = home.tmp.getChildFile ("Velmora-export-0123456789abcdef0123456789abcdef");
            ASSERT_TRUE (live.createDirectory());
            ASSERT_TRUE (live.getChildFile ("owner").replaceWithText (velmora::platform::currentProcessIdentity()));
            ASSERT_TRUE (live.getChildFile ("song.json").replaceWithText ("{}"));

            log.deleteFile();
            const pid_t next = home.start (false);
            ASSERT_GT (next, 0);
            EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms"); }, 60000));
            ::kill (next, SIGTERM);
            EXPECT_EQ (exitStatusWithin (next, 10000), 0);
            EXPECT_EQ (temporaryFilesIn (home.documents).size(), 2) << temporaryFilesIn (home.documents).joinIntoString (", ");
            EXPECT_TRUE (own.existsAsFile());
            EXPECT_TRUE (link.isSymbolicLink());
            EXPECT_TRUE (near.existsAsFile());
            EXPECT_EQ (target.loadFileAsString(), "kept");
            EXPECT_EQ (home.workspaces().joinIntoString (", "), live.getFileName()) << "the next start kept the killed editor's workspace";
            EXPECT_TRUE (live.getChildFile ("song.json").existsAsFile());
        }
}
} // namespace export_leftovers
