#include "CrashChild.h"
#include "TestAppData.h"

#include "core/CrashHandler.h"
#include "core/CrashRecovery.h"
#include "core/SessionMarker.h"

#include <regex>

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
