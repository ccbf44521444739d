// A quit of the real program by SIGTERM while it imports a large MIDI file through its window (Ctrl+I,
// the file chooser, "Replace All"): whatever step the import is in (the read, the question, the apply,
// the rebuild after), the program ends with 0 within 2 s.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/wait.h>
#include <thread>

namespace midi_import_quit
{
using Clock = std::chrono::steady_clock;
using velmora::test::waitFor;
const auto run = velmora::test::commandOutput;

// 16 tracks of 20,000 notes each (320,000 notes), on their own channels, a sixteenth apart.
bool writeLargeMidiFile (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    for (int t = 0; t < 16; ++t)
    {
        juce::MidiMessageSequence track;
        for (int n = 0; n < 20000; ++n)
        {
            const double at = n * 120.0;
            const int key = 36 + (n * 7 + t) % 60;
            track.addEvent (juce::MidiMessage::noteOn (t + 1, key, (juce::uint8) 90), at);
            track.addEvent (juce::MidiMessage::noteOff (t + 1, key), at + 100.0);
        }
        track.updateMatchedPairs();
        midi.addTrack (track);
    }
    juce::FileOutputStream out (file);
    return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && midi.writeTo (out, 1);
}

// SIGTERM 0, 0.5, 1, 2 and 4 s after the chooser's Open of a 320,000-note file, the song's question
// answered "Replace All" as soon as it shows: exit status 0 within 2 s every time.
TEST (MidiImportQuit, SigtermDuringALargeImportEndsTheProgramWithinTwoSeconds)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    velmora::test::ScopedAppData scratch;
    const auto documents = scratch.folder().getChildFile ("home").getChildFile ("Documents");
    ASSERT_TRUE (documents.createDirectory());
    ASSERT_TRUE (writeLargeMidiFile (documents.getChildFile ("large.mid")));
    MusicProject small;
    small.tracks.resize (1);
    small.tracks[0].name = "Small";
    small.tracks[0].clips.resize (1);
    small.tracks[0].clips[0].lengthTick = 1920;
    Note note;
    note.pitch = 60;
    note.durationTick = 480;
    small.tracks[0].clips[0].notes.push_back (note);
    const auto song = scratch.folder().getChildFile ("small.vlmx");
    ASSERT_TRUE (song.replaceWithText (small.toJsonText()));
    const auto homeText = scratch.folder().getChildFile ("home").getFullPathName().toStdString();
    const auto feedText = scratch.folder().getChildFile ("no-feed.json").getFullPathName().toStdString();

    for (const int afterMs : { 0, 500, 1000, 2000, 4000 })
    {
        SCOPED_TRACE ("SIGTERM " + std::to_string (afterMs) + " ms into the import");
        const velmora::test::WindowManagerStandIn windows;
        ASSERT_TRUE (windows.isConnected());
        const auto appData = scratch.folder().getChildFile ("appdata-" + juce::String (afterMs));
        ASSERT_TRUE (appData.createDirectory());
        const auto log = appData.getChildFile ("velmora.log");
        const pid_t editor = velmora::test::startVelmora ({ song.getFullPathName().toStdString() }, appData,
                                                          { { "HOME", homeText.c_str() }, { "XDG_CONFIG_HOME", nullptr },
                                                            { "VELMORA_UPDATE_FEED", feedText.c_str() } });
        ASSERT_GT (editor, 0);
        const auto stop = [editor] (const std::string& why)
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
            return why;
        };
        if (! waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms"); }, 60000))
            FAIL() << stop ("the song did not open");
        velmora::test::TopLevelWindow window;
        waitFor ([&] { return (window = windows.findShownWindowOf (editor)).id != 0; }, 10000);
        if (window.id == 0)
            FAIL() << stop ("no window");
        std::this_thread::sleep_for (std::chrono::milliseconds (500));

        const auto search = [editor] (const char* title)
        {
            return juce::String (run ("xdotool search --onlyvisible --pid " + juce::String (editor) + " --name '^" + title + "$'"))
                .upToFirstOccurrenceOf ("\n", false, false).trim();
        };
        run ("xdotool windowfocus --sync " + juce::String (window.id) + " key ctrl+i");
        juce::String chooser;
        if (! waitFor ([&] { return (chooser = search ("Import MIDI File")).isNotEmpty(); }, 10000))
            FAIL() << stop ("no file chooser appeared");
        // The chooser lies centred over the window and opens on the Documents folder, whose only file
        // is the first row of its list: a double click opens it.
        const auto openFile = [&]
        {
            run ("xdotool mousemove " + juce::String (window.x + 480) + " " + juce::String (window.y + 294) + " click --repeat 2 --delay 80 1");
            return Clock::now();
        };
        auto opened = openFile();

        // The question about the song shown, centred over the window: "Replace All" as soon as it shows.
        std::atomic<bool> done { false }, answered { false }, shown { false };
        std::thread answer ([&]
        {
            while (! done && ! answered)
            {
                const bool showing = ! run ("xdotool search --onlyvisible --name '^Import MIDI$'").empty();
                if (showing)
                    run ("xdotool mousemove " + juce::String (window.x + 837) + " " + juce::String (window.y + 516) + " click 1");
                answered = shown && ! showing;
                shown = shown || showing;
                std::this_thread::sleep_for (std::chrono::milliseconds (showing ? 100 : 20));
            }
        });
        // A quit from 2 s on is meant to come after the question: on a busy machine the chooser's list
        // can still be filling when the double click comes, so one that brought no question within
        // 3 s while the chooser is still up is made again, and the import counts from it.
        if (afterMs >= 2000)
            for (int attempt = 0; attempt < 3 && ! waitFor ([&] { return shown.load(); }, 3000, 10)
                                  && search ("Import MIDI File").isNotEmpty(); ++attempt)
                opened = openFile();

        std::this_thread::sleep_until (opened + std::chrono::milliseconds (afterMs));
        const auto signalled = Clock::now();
        ::kill (editor, SIGTERM);
        int status = 0;
        const bool ended = waitFor ([&] { return ::waitpid (editor, &status, WNOHANG) == editor; }, 10000, 5);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - signalled).count();
        done = true;
        answer.join();
        if (! ended)
            FAIL() << stop ("the program did not end within 10 s");
        // The question shows within a second of the Open: from 2 s on the import is past it.
        if (afterMs >= 2000)
            EXPECT_TRUE (answered) << "the question was not answered before the quit";
        std::cout << "[          ] SIGTERM " << afterMs << " ms into the import: ended after " << took << " ms" << std::endl;
        EXPECT_LT (took, 2000) << log.loadFileAsString().getLastCharacters (3000);
        ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
        EXPECT_EQ (WEXITSTATUS (status), 0);
    }
}
} // namespace midi_import_quit
