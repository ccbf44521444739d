// A named pipe with no writer given to the real program as its song, on the command line or as the
// last song of the recent list: the read is refused at once with the message naming the file and
// what it is, the program answers the keyboard, the pipe stays; the regular song of the same name opens.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/SettingsFile.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace named_pipe_song
{
using velmora::test::runQuietly;
using velmora::test::waitFor;

// The id of the viewable window of the program whose title is the text; empty when there is none.
juce::String windowTitled (pid_t program, const juce::String& title)
{
    return juce::String (velmora::test::commandOutput ("xdotool search --onlyvisible --pid " + juce::String (program) + " --name '^" + title + "$'"))
        .upToFirstOccurrenceOf ("\n", false, false)
        .trim();
}

bool isPipe (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

// The program's own measure of the open that ended, from its log line
// "Project load total ms: <ms> (applied)" or "(failed: ...)"; -1 when there is none.
double loadMs (const juce::String& log)
{
    if (! log.contains ("Project load total ms: "))
        return -1.0;
    return log.fromLastOccurrenceOf ("Project load total ms: ", false, false).getDoubleValue();
}

TEST (NamedPipeSong, APipeAsTheSongIsRefusedAtOnceAndTheRegularSongOpens)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    if (! runQuietly ("command -v xdotool"))
        GTEST_SKIP() << "xdotool is not installed";

    velmora::test::ScopedAppData scratch;
    MusicProject regular;
    regular.tracks.resize (3);
    regular.tracks[0].name = "From the file";
    regular.normaliseTabs();

    for (const bool onCommandLine : { true, false })
    {
        SCOPED_TRACE (onCommandLine ? "command line" : "resumed from the recent list");
        const auto name = juce::String (onCommandLine ? "argument" : "recent");
        const auto song = scratch.folder().getChildFile ("song-" + name + ".vlmx");
        ASSERT_EQ (::mkfifo (song.getFullPathName().toRawUTF8(), 0600), 0);

        for (const bool pipe : { true, false })
        {
            SCOPED_TRACE (pipe ? "named pipe" : "regular file");
            if (! pipe)
                ASSERT_TRUE (song.deleteFile() && song.replaceWithText (regular.toJsonText()));
            const auto appData = scratch.folder().getChildFile ("appdata-" + name + (pipe ? "-pipe" : "-file"));
            ASSERT_TRUE (appData.createDirectory());
            {
                const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
                SettingsFile settings;
                settings.setValue ("ui.language", "English");
                settings.setValue ("project.autoResumeExplicit", ! onCommandLine);
                settings.saveIfNeeded();
            }
            if (! onCommandLine)
                ASSERT_TRUE (appData.getChildFile ("recent-files.json")
                                 .replaceWithText (juce::JSON::toString (juce::Array<juce::var> { song.getFullPathName() })));

            std::vector<std::string> args;
            if (onCommandLine)
                args = { song.getFullPathName().toStdString() };
            const pid_t program = velmora::test::startVelmora (args, appData);
            ASSERT_GT (program, 0);
            const auto log = appData.getChildFile ("velmora.log");
            const auto stop = [program]
            {
                ::kill (program, SIGKILL);
                ::waitpid (program, nullptr, 0);
            };

            const bool ended = waitFor ([&] { return loadMs (log.loadFileAsString()) >= 0.0; }, 60000);
            const auto text = log.loadFileAsString();
            if (! ended)
            {
                stop();
                FAIL() << "the song's open did not end within 60 s\n" << text.getLastCharacters (2000);
            }
            EXPECT_LT (loadMs (text), 1000.0) << text.fromLastOccurrenceOf ("Project load total ms: ", true, false);
            if (pipe)
            {
                EXPECT_TRUE (text.fromLastOccurrenceOf ("Project load total ms: ", false, false)
                                    .contains (" (failed: Project file could not be read:\n" + song.getFullPathName()
                                               + "\n(not a regular file (a named pipe)))"))
                    << text.getLastCharacters (2000);
                // The message is shown over the window (whose title names it), and the program
                // answers: Return, its OK button's key, typed through the X server, takes the box away.
                juce::String window;
                const bool shown = waitFor ([&] { return (window = windowTitled (program, "Project Open Failed")).isNotEmpty(); }, 10000);
                EXPECT_TRUE (shown) << "no message window";
                if (shown)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the box painted
                    velmora::test::saveScreen ("named-pipe-song-" + name + ".png");
                    const auto centre = velmora::test::screenBoundsOf (window.toStdString()).getCentre();
                    const auto box = [&] { return velmora::test::screenPixels (centre.x - 200, centre.y - 100, 400, 200); };
                    const auto withBox = box();
                    runQuietly ("xdotool key Return");
                    EXPECT_TRUE (waitFor ([&] { return box() != withBox; }, 5000)) << "the message stayed";
                }
                EXPECT_TRUE (isPipe (song)) << "the pipe was written over";
            }
            else
            {
                EXPECT_TRUE (text.fromLastOccurrenceOf ("Project load total ms: ", false, false).contains (" (applied)"))
                    << text.getLastCharacters (2000);
            }
            const bool alive = ::waitpid (program, nullptr, WNOHANG) == 0;
            stop();
            EXPECT_TRUE (alive) << "the program ended\n" << log.loadFileAsString().getLastCharacters (2000);
        }
        song.deleteFile();
    }
}
} // namespace named_pipe_song
