#include "CrashChild.h"
#include "LogCapture.h"
#include "TestAppData.h"

#include "core/CrashHandler.h"
#include "core/CrashRecovery.h"
#include "core/SessionMarker.h"

#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace velmora::test;

namespace
{
class SessionMarkerTest : public AppDataTest
{
protected:
    ~SessionMarkerTest() override { endSession(); }

    juce::File marker() const { return appData().getChildFile ("session-running.marker"); }
    juce::File activity() const { return appData().getChildFile ("plugin-activity.log"); }
    juce::String crashLog() const { return appData().getChildFile ("velmora-crash.log").loadFileAsString(); }
};

const juce::String reportHeader = "==== Previous session ended unexpectedly (detected ";
} // namespace

TEST_F (SessionMarkerTest, CleanStartAndShutdown)
{
    ASSERT_TRUE (activity().replaceWithText ("10:00:00.000 create begin: Old\n"));
    EXPECT_FALSE (sessionMarkerActive());

    checkPreviousSession();

    EXPECT_TRUE (sessionMarkerActive());
    EXPECT_FALSE (appData().getChildFile ("velmora-crash.log").exists());
    EXPECT_TRUE (activity().existsAsFile());
    EXPECT_EQ (activity().getSize(), 0);
    const auto started = marker().loadFileAsString();
    EXPECT_TRUE (std::regex_match (started.toStdString(), std::regex (R"(\d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d{2}:\d{2}[ap]m)")))
        << started;

    endSession();
    EXPECT_FALSE (sessionMarkerActive());
    EXPECT_FALSE (marker().exists());

    // A process that did not write the marker (worker, headless) leaves it alone.
    ASSERT_TRUE (marker().replaceWithText ("someone else's session"));
    endSession();
    EXPECT_TRUE (marker().existsAsFile());
}

TEST_F (SessionMarkerTest, LeftoverMarkerIsReportedWithTheLastFortyActivityLines)
{
    ASSERT_TRUE (marker().replaceWithText ("  1 Feb 2026 9:05:07am \n"));
    juce::String lines;
    for (int i = 1; i <= 50; ++i)
    {
        lines << "14:03:07.045 line " << i << (i % 2 == 0 ? "\r\n" : "\n");
        if (i % 10 == 0)
            lines << "   \n\n";
    }
    ASSERT_TRUE (activity().replaceWithText (lines));
    ASSERT_TRUE (appData().getChildFile ("velmora-crash.log").replaceWithText ("earlier content\r\n"));

    checkPreviousSession();

    const auto log = crashLog();
    ASSERT_TRUE (log.startsWith ("earlier content\r\n" + reportHeader)) << log;
    const auto report = log.fromFirstOccurrenceOf ("earlier content\r\n", false, false);
    EXPECT_TRUE (report.contains (") ====\nSession started: 1 Feb 2026 9:05:07am\nLast plug-in activity:\n14:03:07.045 line 11\n"))
        << report;
    EXPECT_FALSE (report.contains ("line 10\n"));
    EXPECT_TRUE (report.endsWith ("14:03:07.045 line 50\n\n"));
    EXPECT_FALSE (report.contains ("\r"));
    EXPECT_EQ (report.length() - report.replace ("14:03:07.045", "").length(), 40 * 12);

    EXPECT_EQ (activity().getSize(), 0);
    EXPECT_NE (marker().loadFileAsString().trim(), "1 Feb 2026 9:05:07am");
}

TEST_F (SessionMarkerTest, MissingActivityLogAndEmptyMarker)
{
    ASSERT_TRUE (marker().create());

    checkPreviousSession();

    const auto log = crashLog();
    EXPECT_TRUE (log.startsWith (reportHeader));
    EXPECT_TRUE (log.endsWith (") ====\nSession started: \nLast plug-in activity:\n\n\n")) << log;
    EXPECT_TRUE (activity().existsAsFile());
}

TEST_F (SessionMarkerTest, CrashThenNextStartReportsThePreviousSession)
{
    const int status = runChild ([this] {
        checkPreviousSession();
        activity().appendText ("18:00:00.000 create begin: Crashy Synth (/plugins/Crashy.vst3)\n");
        CrashHandler::install();
        causeFault (Fault::nullWrite);
    });
    ASSERT_EQ (deathSignal (status), SIGSEGV);
    ASSERT_TRUE (marker().existsAsFile());
    const auto previousStart = marker().loadFileAsString().trim();

    checkPreviousSession(); // the next start

    const auto log = crashLog();
    EXPECT_EQ (log.indexOf ("==== Crash "), 0) << log;
    const auto report = log.fromFirstOccurrenceOf (reportHeader, true, false);
    ASSERT_TRUE (report.isNotEmpty()) << log;
    EXPECT_TRUE (report.contains ("\nSession started: " + previousStart + "\n"));
    EXPECT_TRUE (report.contains ("\nLast plug-in activity:\n18:00:00.000 create begin: Crashy Synth (/plugins/Crashy.vst3)\n\n"));
    EXPECT_TRUE (activity().existsAsFile());
    EXPECT_EQ (activity().getSize(), 0);

    // The following clean start reports nothing more.
    endSession();
    const auto before = crashLog();
    checkPreviousSession();
    EXPECT_EQ (crashLog(), before);
}

TEST_F (SessionMarkerTest, NewestSystemCrashDumpOfThisProgram)
{
    const auto folder = appData().getChildFile ("coredump");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (findNewestSystemCrashDumpIn (folder), juce::File());

    const auto now = juce::Time::getCurrentTime();
    struct DumpCase
    {
        const char* name;
        int minutesAgo;
    };
    const DumpCase dumps[] = { { "core.Velmora.1000.abc.111.1700000000000000.zst", 30 },
                               { "core.Velmora.1000.abc.222.1700000100000000.zst", 5 },
                               { "core.Other.1000.abc.333.1700000200000000.zst", 1 },
                               { "core.Velmora.1000.abc.444.1700000050000000.zst", 20 } };
    for (const auto& d : dumps)
    {
        const auto f = folder.getChildFile (d.name);
        ASSERT_TRUE (f.replaceWithText ("core"));
        f.setLastModificationTime (now - juce::RelativeTime::minutes (d.minutesAgo));
    }

    EXPECT_EQ (findNewestSystemCrashDumpIn (folder).getFileName(), "core.Velmora.1000.abc.222.1700000100000000.zst");
    EXPECT_EQ (findNewestSystemCrashDumpIn (appData().getChildFile ("missing")), juce::File());
}

// exit() while the session is open (a library giving up, Xlib after a lost display) raises no
// signal: it still leaves a crash record naming the road, a crash log entry and the emergency
// save. An exit after the session ended leaves nothing.
TEST_F (SessionMarkerTest, ExitWithTheSessionOpenLeavesARecord)
{
    struct Case { const char* name; bool endSessionFirst; int exitCode; bool recorded; };
    const Case cases[] { { "library exit with the session open", false, 1, true },
                         { "normal end after the session ended", true, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        appData().getChildFile ("crash-dumps").deleteRecursively();
        appData().getChildFile ("velmora-crash.log").deleteFile();
        appData().getChildFile ("velmora-crash-recovery.vlmx").deleteFile();

        const int status = runChild ([&] {
            checkPreviousSession();
            if (! CrashHandler::install())
                ::_exit (3);
            CrashRecovery::publishRecoverySnapshot ("{\"unsaved\":true}");
            if (c.endSessionFirst)
                endSession();
            std::exit (c.exitCode);
        });
        ASSERT_TRUE (WIFEXITED (status)) << status;
        EXPECT_EQ (WEXITSTATUS (status), c.exitCode);

        const auto records = appData().getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp");
        ASSERT_EQ (records.size(), c.recorded ? 1 : 0);
        if (! c.recorded)
        {
            EXPECT_FALSE (crashLog().contains ("==== Crash ")) << crashLog();
            continue;
        }
        const auto record = records[0].loadFileAsString();
        EXPECT_TRUE (record.contains ("\nEnd without a signal: exit() while the session was open\n")) << record;
        EXPECT_FALSE (record.contains ("Signal: ")) << record;
        EXPECT_TRUE (crashLog().startsWith ("==== Crash ")) << crashLog();
        EXPECT_TRUE (crashLog().contains ("End without a signal: exit() while the session was open")) << crashLog();
        EXPECT_TRUE (appData().getChildFile ("velmora-crash-recovery.vlmx").loadFileAsString().contains ("unsaved"));
    }
}

namespace
{
// The start tick of a running process, as the kernel states it (field 22 of /proc/<pid>/stat).
juce::String startTicksOf (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (stat, text);
    const auto fields = juce::StringArray::fromTokens (juce::String (text).fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    return fields.size() > 19 ? fields[19] : juce::String();
}
} // namespace

// Every process has an opening-song record of its own. A start takes in the records of processes
// that no longer run (and an older build's single record): the song, and the lines its load added,
// kept until forgotten. The record of a process that still runs (a second instance on the same
// application data, still loading) is left to it.
TEST_F (SessionMarkerTest, OpeningSongRecordsOfEndedProcessesAreTakenAndThoseOfRunningOnesLeft)
{
    const pid_t running = ::fork();
    ASSERT_GE (running, 0);
    if (running == 0)
    {
        ::pause();
        ::_exit (0);
    }
    const pid_t ended = ::fork();
    ASSERT_GE (ended, 0);
    if (ended == 0)
        ::_exit (0);
    ASSERT_EQ (::waitpid (ended, nullptr, 0), ended);
    const auto runningTicks = startTicksOf (running);
    ASSERT_TRUE (runningTicks.isNotEmpty());

    struct Case
    {
        const char* what;
        juce::String fileName, processLine;
        bool taken;
    };
    const Case cases[] = {
        { "a process that still runs", "opening-song-" + juce::String (running) + ".marker",
          "process " + juce::String (running) + " " + runningTicks, false },
        { "a process that ended", "opening-song-" + juce::String (ended) + ".marker", "process " + juce::String (ended) + " 5", true },
        { "a reused process id", "opening-song-" + juce::String (running) + ".marker",
          "process " + juce::String (running) + " " + juce::String (runningTicks.getLargeIntValue() + 1), true },
        { "an older build's record", "opening-song.marker", {}, true },
    };
    const auto song = appData().getChildFile ("songs/Song.vlmx");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto record = appData().getChildFile (c.fileName);
        juce::String text = song.getFullPathName() + "\n";
        if (c.processLine.isNotEmpty())
            text << c.processLine << "\n";
        text << "trial-used 0123\n";
        ASSERT_TRUE (record.replaceWithText (text));

        checkPreviousSession();
        EXPECT_EQ (takeSongWhoseOpeningEnded(), c.taken ? song : juce::File());
        EXPECT_EQ (record.existsAsFile(), ! c.taken);
        EXPECT_EQ (linesOfEndedSongOpenings(), c.taken ? juce::StringArray ("trial-used 0123") : juce::StringArray());

        endSession();
        forgetEndedSongOpenings();
        EXPECT_TRUE (linesOfEndedSongOpenings().isEmpty());
        record.deleteFile();
    }
    ::kill (running, SIGKILL);
    ::waitpid (running, nullptr, 0);
}

// This process's own record: the song, the process, the lines the load adds; gone when the opening
// ends, and nothing is added after that. A folder at an older build's record name is left alone; a
// record that cannot be written is reported in the log.
TEST_F (SessionMarkerTest, TheOpeningSongRecordOfThisProcess)
{
    const auto legacyFolder = appData().getChildFile ("opening-song.marker");
    ASSERT_TRUE (legacyFolder.getChildFile ("kept.txt").create());
    const auto song = appData().getChildFile ("Song.vlmx");

    checkPreviousSession();
    LogCapture log;
    markSongOpening (song);
    addToSongOpeningRecord ("trial-used 42");
    const auto record = songOpeningMarkerFile();
    EXPECT_EQ (record.loadFileAsString(), song.getFullPathName() + "\nprocess " + juce::String (::getpid()) + " "
                                              + startTicksOf (::getpid()) + "\ntrial-used 42\n");
    clearSongOpening();
    addToSongOpeningRecord ("trial-used 43");
    EXPECT_FALSE (record.exists());
    EXPECT_TRUE (legacyFolder.getChildFile ("kept.txt").existsAsFile());
    EXPECT_TRUE (log.lines().isEmpty()) << log.lines().joinIntoString ("\n");

    ASSERT_TRUE (record.getChildFile ("inside").create());
    markSongOpening (song);
    addToSongOpeningRecord ("trial-used 44");
    EXPECT_TRUE (record.getChildFile ("inside").existsAsFile());
    ASSERT_EQ (log.lines().size(), 1);
    EXPECT_TRUE (log.lines()[0].startsWith ("Session: the opening-song record cannot be written at " + record.getFullPathName()))
        << log.lines()[0];
    clearSongOpening();
    endSession();
    EXPECT_TRUE (record.getChildFile ("inside").existsAsFile());
}

namespace
{
// Runs body in a child process with the log going to a file; the child's exit status (-1 when it
// had not ended within 60 s: it hung, and is killed) and its log lines.
struct ChildRun
{
    int exitStatus = -1;
    juce::StringArray log;
};

ChildRun runLoggedChild (const juce::File& logFile, const std::function<void()>& body)
{
    logFile.deleteFile();
    const pid_t child = startChild ([&] {
        {
            LogCapture log;
            body();
            logFile.replaceWithText (log.lines().joinIntoString ("\n"));
        }
        ::_exit (0);
    });
    ChildRun run;
    int status = 0;
    for (int waited = 0; waited < 60000; waited += 10)
    {
        if (::waitpid (child, &status, WNOHANG) == child)
        {
            run.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            run.log.addLines (logFile.loadFileAsString());
            run.log.removeEmptyStrings();
            return run;
        }
        ::usleep (10 * 1000);
    }
    ::kill (child, SIGKILL);
    waitForChild (child);
    return run;
}
} // namespace

// A FIFO, a device node or a folder named as an opening-song record (or as the session marker) is
// skipped without ever being opened for a blocking read: start-up goes on, takes a real record of an
// ended process beside it, and the log says what it skipped.
TEST_F (SessionMarkerTest, RecordsThatAreNoRegularFilesAreSkippedAndStartUpGoesOn)
{
    const auto song = appData().getChildFile ("songs/Song.vlmx");
    const auto realRecord = appData().getChildFile ("opening-song-4000000.marker");
    struct Case
    {
        const char* what;
        juce::String name;
        std::function<bool (const juce::File&)> make;
        const char* kind;
        bool leftAlone; // a record is left where it is; the marker is replaced by this start's own
    };
    const auto makeFifo = [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; };
    // A character device like /dev/zero (never ends when read); a link to it where no device may be made.
    const auto makeDevice = [] (const juce::File& f)
    {
        struct stat zero {};
        if (::stat ("/dev/zero", &zero) != 0)
            return false;
        return ::mknod (f.getFullPathName().toRawUTF8(), S_IFCHR | 0600, zero.st_rdev) == 0
               || ::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()) == 0;
    };
    const auto makeFolder = [] (const juce::File& f) { return f.getChildFile ("inside").create().wasOk(); };
    const Case cases[] = {
        { "a FIFO record", "opening-song-4000001.marker", makeFifo, "a FIFO", true },
        { "a device node record", "opening-song-4000002.marker", makeDevice, "a device node", true },
        { "a folder record", "opening-song-4000003.marker", makeFolder, "a folder", true },
        { "a FIFO session marker", "session-running.marker", makeFifo, "a FIFO", false },
        { "a FIFO held-session record", "session-held.marker", makeFifo, "a FIFO", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto odd = appData().getChildFile (c.name);
        ASSERT_TRUE (c.make (odd));
        ASSERT_TRUE (realRecord.replaceWithText (song.getFullPathName() + "\nprocess 4000000 5\ncall-began 01\n"));

        const auto run = runLoggedChild (appData().getChildFile ("child.log"), [&] {
            checkPreviousSession();
            if (takeSongWhoseOpeningEnded() != song)
                ::_exit (4);
            endSession();
        });
        EXPECT_EQ (run.exitStatus, 0) << "start-up did not go on (-1: it hung)";
        const juce::String skipped = "Session: skipped " + odd.getFullPathName() + ": it is " + c.kind;
        int said = 0;
        for (const auto& line : run.log)
            said += line.startsWith (skipped) ? 1 : 0;
        EXPECT_EQ (said, 1) << run.log.joinIntoString ("\n");
        if (c.leftAlone)
            EXPECT_TRUE (odd.exists() || odd.isSymbolicLink());
        EXPECT_FALSE (realRecord.exists());
        EXPECT_EQ (linesOfEndedSongOpenings().joinIntoString ("\n"), "call-began 01");

        forgetEndedSongOpenings();
        if (odd.isDirectory())
            odd.deleteRecursively();
        else if (c.leftAlone)
            ::unlink (odd.getFullPathName().toRawUTF8());
    }
}

// A second instance on the same application data, started while the first runs (and opens a song):
// the first one's session is running, not ended, so nothing is reported, and its marker and plug-in
// activity log stay. Once the first is killed, the next start reports it.
TEST_F (SessionMarkerTest, ARunningSessionIsNotReportedAsEndedByASecondInstance)
{
    int ready[2], release[2];
    ASSERT_EQ (::pipe (ready), 0);
    ASSERT_EQ (::pipe (release), 0);
    const pid_t first = startChild ([&] {
        checkPreviousSession();
        markSongOpening (appData().getChildFile ("Song.vlmx"));
        activity().appendText ("18:00:00.000 create begin: Slow Sampler\n");
        char byte = 1;
        [[maybe_unused]] auto w = ::write (ready[1], &byte, 1);
        [[maybe_unused]] auto r = ::read (release[0], &byte, 1);
        ::_exit (0);
    });
    ASSERT_GT (first, 0);
    char byte = 0;
    ASSERT_EQ (::read (ready[0], &byte, 1), 1);
    const auto firstStart = marker().loadFileAsString();

    {
        LogCapture log;
        checkPreviousSession(); // the second instance
        EXPECT_FALSE (appData().getChildFile ("velmora-crash.log").exists()) << crashLog();
        EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("Previous session ended unexpectedly"));
        EXPECT_EQ (marker().loadFileAsString(), firstStart);
        EXPECT_TRUE (activity().loadFileAsString().contains ("Slow Sampler"));
        EXPECT_EQ (takeSongWhoseOpeningEnded(), juce::File()); // its song opening is its own
        endSession();
        EXPECT_EQ (marker().loadFileAsString(), firstStart); // the second one's end leaves it
    }

    ::kill (first, SIGKILL);
    waitForChild (first);
    checkPreviousSession();
    EXPECT_TRUE (crashLog().startsWith (reportHeader)) << crashLog();
    EXPECT_TRUE (crashLog().contains ("Slow Sampler")) << crashLog();
    EXPECT_EQ (takeSongWhoseOpeningEnded(), appData().getChildFile ("Song.vlmx"));
    for (const int fd : { ready[0], ready[1], release[0], release[1] })
        ::close (fd);
}

// How a session that ended inside a noted plug-in call is taken at the next start, for a call made
// while a song opens and for one made outside a song's open (in a record of its own): the program's
// own quit (the watchdog's mark) leaves no song to hold back and no line against its calls; a crash
// inside a noted call names the call in the crash record and in the record's lines; a crash after
// the call ended, or on another thread while it ran, names none. A call outside an open holds back
// no song, and its record is gone once the call ended.
TEST_F (SessionMarkerTest, AQuitIsNoEndOfTheSongAndACrashInsideACallNamesIt)
{
    const auto song = appData().getChildFile ("Song.vlmx");
    enum class End { quit, heldQuit, crashInCall, crashAfterCall, crashOnAnotherThread };
    struct Case
    {
        const char* what;
        End end;
        juce::StringArray lines;
        bool named;
    };
    const Case cases[] = {
        { "quit while the call runs", End::quit, {}, false },
        // The quit watchdog's end of a session held in the call: the call counts as cut, as a kill's.
        { "quit of a session held in the call", End::heldQuit, juce::StringArray ("call-began 0a"), false },
        { "crash inside the call", End::crashInCall, juce::StringArray ("call-began 0a", "call-crashed 0a"), true },
        { "crash after the call", End::crashAfterCall, juce::StringArray ("call-began 0a", "call-ended 0a"), false },
        { "crash on another thread during the call", End::crashOnAnotherThread, juce::StringArray ("call-began 0a"), false },
    };
    for (const bool inOpen : { true, false })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + (inOpen ? ", while a song opens" : ", outside a song's open"));
        appData().getChildFile ("crash-dumps").deleteRecursively();
        const int status = runChild ([&] {
            checkPreviousSession();
            CrashHandler::install();
            if (inOpen)
                markSongOpening (song);
            beginNotedPluginCall ("state restore of 'Slow Sampler'", juce::StringArray ("call-began 0a"), "call-crashed 0a");
            if (c.end == End::quit)
            {
                markSongOpeningQuit();
                ::_exit (0);
            }
            if (c.end == End::heldQuit)
            {
                markSessionEndedHeld();
                endSessionMarkerNow();
                ::_exit (0);
            }
            if (c.end == End::crashOnAnotherThread)
                std::thread ([] { causeFault (Fault::nullWrite); }).join();
            if (c.end == End::crashAfterCall)
                endNotedPluginCall (juce::StringArray ("call-ended 0a"));
            causeFault (Fault::nullWrite);
        });
        const bool quit = c.end == End::quit || c.end == End::heldQuit;
        EXPECT_EQ (deathSignal (status), quit ? 0 : SIGSEGV);

        LogCapture log;
        checkPreviousSession();
        EXPECT_EQ (takeSongWhoseOpeningEnded(), inOpen && c.end != End::quit ? song : juce::File());
        EXPECT_EQ (takeLastSessionEndedHeld(), c.end == End::heldQuit);
        EXPECT_FALSE (takeLastSessionEndedHeld()) << "told twice";
        EXPECT_FALSE (appData().getChildFile ("session-held.marker").exists());
        const auto expected = ! inOpen && c.end == End::crashAfterCall ? juce::StringArray() : c.lines;
        EXPECT_EQ (linesOfEndedSongOpenings().joinIntoString ("\n"), expected.joinIntoString ("\n"));
        EXPECT_TRUE (appData().findChildFiles (juce::File::findFiles, false, "opening-song*.marker").isEmpty());
        EXPECT_TRUE (appData().findChildFiles (juce::File::findFiles, false, "plugin-call-*.marker").isEmpty());
        const auto records = appData().getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp");
        ASSERT_EQ (records.size(), quit ? 0 : 1);
        if (c.end == End::quit && inOpen)
            EXPECT_TRUE (log.lines().contains ("Session: the last session quit while opening " + song.getFullPathName()
                                               + "; it opens as usual."))
                << log.lines().joinIntoString ("\n");
        else if (! quit)
            EXPECT_EQ (records[0].loadFileAsString().contains ("\nDuring: state restore of 'Slow Sampler'\n"), c.named);
        endSession();
        forgetEndedSongOpenings();
    }
}

// Two instances started at the same moment on the same application data, twenty times, each pair
// in either order of ending: neither reports the other as ended, and the marker stays while either
// runs and goes with the last.
TEST_F (SessionMarkerTest, TwoInstancesStartedTogetherNeverMissEachOther)
{
    for (int pair = 0; pair < 20; ++pair)
    {
        SCOPED_TRACE ("pair " + std::to_string (pair));
        int go[2], ready[2], release[2][2];
        ASSERT_EQ (::pipe (go), 0);
        ASSERT_EQ (::pipe (ready), 0);
        ASSERT_EQ (::pipe (release[0]), 0);
        ASSERT_EQ (::pipe (release[1]), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i)
        {
            children[i] = startChild ([&, i] {
                char byte = 0;
                [[maybe_unused]] auto r = ::read (go[0], &byte, 1);
                checkPreviousSession();
                [[maybe_unused]] auto w = ::write (ready[1], &byte, 1);
                r = ::read (release[i][0], &byte, 1);
                endSession();
            });
            ASSERT_GT (children[i], 0);
        }
        const char both[2] = { 1, 1 };
        ASSERT_EQ (::write (go[1], both, 2), 2);
        char byte = 0;
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ (::read (ready[0], &byte, 1), 1);

        EXPECT_EQ (crashLog(), juce::String());
        EXPECT_TRUE (marker().existsAsFile());
        const int firstToEnd = pair % 2;
        ASSERT_EQ (::write (release[firstToEnd][1], &byte, 1), 1);
        EXPECT_EQ (waitForChild (children[firstToEnd]), 0);
        EXPECT_TRUE (marker().existsAsFile()) << "the first to end removed the marker the other still runs under";
        ASSERT_EQ (::write (release[1 - firstToEnd][1], &byte, 1), 1);
        EXPECT_EQ (waitForChild (children[1 - firstToEnd]), 0);
        EXPECT_FALSE (marker().exists());
        for (const int fd : { go[0], go[1], ready[0], ready[1], release[0][0], release[0][1], release[1][0], release[1][1] })
            ::close (fd);
        if (HasFailure())
            break;
    }
}

// A marker that is a symbolic link is never followed: the linked file's text stays out of the crash
// log and the file itself is untouched; the start replaces the link with its own marker.
TEST_F (SessionMarkerTest, AMarkerThatIsALinkIsNotFollowed)
{
    const auto secret = appData().getParentDirectory().getChildFile ("velmora-marker-target-" + juce::String (::getpid()));
    ASSERT_TRUE (secret.replaceWithText ("private notes of someone else\n"));
    ASSERT_EQ (::symlink (secret.getFullPathName().toRawUTF8(), marker().getFullPathName().toRawUTF8()), 0);

    LogCapture log;
    checkPreviousSession();
    EXPECT_FALSE (crashLog().contains ("private notes")) << crashLog();
    EXPECT_TRUE (log.lines().contains ("Session: skipped " + marker().getFullPathName()
                                       + ": it is a symbolic link, not a record this program reads."))
        << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (marker().isSymbolicLink());
    EXPECT_TRUE (marker().existsAsFile());
    EXPECT_EQ (secret.loadFileAsString().trimEnd(), juce::String ("private notes of someone else"));
    endSession();
    EXPECT_FALSE (marker().exists());
    EXPECT_TRUE (secret.existsAsFile());
    secret.deleteFile();
}
