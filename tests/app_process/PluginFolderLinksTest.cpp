// Starts of the real program whose plug-in folder (~/.vst3) holds an instrument bundle with a
// directory cycle inside it, a link to /usr and a "bundle" that is a link to /usr: every start
// shows its window, the background scan ends, the instrument list answers and SIGTERM ends the
// program cleanly.
#include "MessageProbeListener.h"
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plugin_folder_links
{
using Clock = std::chrono::steady_clock;
using velmora::test::waitFor;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// The exit status after SIGTERM, when the program ended within limitMs; -1 otherwise (then it is
// killed). The time it took goes to tookMs.
int terminateWithin (pid_t pid, int limitMs, double& tookMs)
{
    const auto asked = Clock::now();
    ::kill (pid, SIGTERM);
    int status = 0;
    const bool ended = waitFor ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, limitMs, 5);
    tookMs = msSince (asked);
    if (! ended)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

bool makeLink (const juce::File& link, const juce::String& target)
{
    return link.getParentDirectory().createDirectory() && ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

// ~/.vst3 holds the fixture instrument with Contents/Resources/sub/a -> .. and sub/b -> .., an entry
// "usr" linking to /usr (whose bin/X11 links back to bin), "Linked.vst3" linking to /usr, and a
// second copy of the instrument whose sample folder is a link to /usr. The first start shows its
// window, its scan ends with both instruments known, and SIGTERM ends it within 2 s with status 0.
// The next start shows its window on the instrument list (Sounds) with them: the message thread
// answers within 250 ms throughout, and SIGTERM ends it within 2 s with status 0. A start ended by
// SIGTERM while its scan walks the links ends as quickly.
TEST (PluginFolderLinks, ACycleInABundleAndLinksToUsrLeaveTheProgramAnsweringAndQuitting)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (! juce::File ("/usr/bin").isDirectory())
        GTEST_SKIP() << "no /usr/bin here";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto home = scratch.folder().getChildFile ("home");
    const auto plugins = home.getChildFile (".vst3");
    ASSERT_TRUE (appData.createDirectory());
    ASSERT_TRUE (plugins.createDirectory());
    const auto fixture = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");
    ASSERT_TRUE (fixture.isDirectory());
    const auto bundle = plugins.getChildFile (fixture.getFileName());
    ASSERT_TRUE (fixture.copyDirectoryTo (bundle));
    const auto resources = bundle.getChildFile ("Contents/Resources");
    ASSERT_TRUE (resources.getChildFile ("presets/init.txt").create());
    ASSERT_TRUE (makeLink (resources.getChildFile ("sub/a"), ".."));
    ASSERT_TRUE (makeLink (resources.getChildFile ("sub/b"), ".."));
    ASSERT_TRUE (makeLink (plugins.getChildFile ("usr"), "/usr"));
    ASSERT_TRUE (makeLink (plugins.getChildFile ("Linked.vst3"), "/usr"));
    // A second instrument whose sample library is a link to /usr: a bundle of some 150,000 files.
    const auto library = plugins.getChildFile ("Velmora Test Synth Library.vst3");
    ASSERT_TRUE (fixture.copyDirectoryTo (library));
    const auto libraryCode = library.getChildFile ("Contents/x86_64-linux");
    ASSERT_TRUE (libraryCode.getChildFile ("Velmora Test Synth.so").moveFileTo (libraryCode.getChildFile ("Velmora Test Synth Library.so")));
    ASSERT_TRUE (makeLink (library.getChildFile ("Contents/Resources/samples"), "/usr"));

    velmora::test::MessageProbeListener probe (scratch.folder().getChildFile ("probe.sock"));
    ASSERT_TRUE (probe.isListening());
    velmora::test::WindowManagerStandIn windows;
    ASSERT_TRUE (windows.isConnected());

    const auto homeText = home.getFullPathName().toStdString();
    // Only a start that is asked through the probe connects to it.
    const auto start = [&] (const std::vector<std::string>& arguments, bool probed = false)
    {
        return velmora::test::startVelmora (arguments, appData, { { "HOME", homeText.c_str() },
                                                                  { "VELMORA_MESSAGE_PROBE", probed ? probe.socketPath().c_str() : nullptr } });
    };
    const auto log = appData.getChildFile ("velmora.log");
    const auto windowShown = [&] (pid_t pid) { return waitFor ([&] { return windows.findShownWindowOf (pid).id != 0; }, 60000); };
    // The scan's records of the instrument (examined, described) and of the linked "bundle".
    const auto scanEnded = [&]
    {
        const auto state = juce::parseXML (appData.getChildFile ("plugin-scan-state.xml"));
        if (state == nullptr)
            return false;
        int instruments = 0;
        bool linked = false;
        for (auto* record : state->getChildWithTagNameIterator ("FILE"))
        {
            const auto path = record->getStringAttribute ("path");
            instruments += (path == bundle.getFullPathName() || path == library.getFullPathName()) && record->getBoolAttribute ("ok") ? 1 : 0;
            linked = linked || path == plugins.getChildFile ("Linked.vst3").getFullPathName();
        }
        return instruments == 2 && linked;
    };
    const auto instrumentKnown = [&]
    {
        const auto list = appData.getChildFile ("plugin-list.xml").loadFileAsString();
        return list.contains (bundle.getFullPathName()) && list.contains (library.getFullPathName());
    };

    // The first start: the scan ends with the instrument known.
    {
        SCOPED_TRACE ("the first start");
        const pid_t program = start ({});
        ASSERT_GT (program, 0);
        EXPECT_TRUE (windowShown (program)) << log.loadFileAsString();
        EXPECT_TRUE (waitFor ([&] { return scanEnded() && instrumentKnown(); }, 90000))
            << appData.getChildFile ("plugin-scan-state.xml").loadFileAsString();
        double tookMs = 0;
        EXPECT_EQ (terminateWithin (program, 2000, tookMs), 0) << log.loadFileAsString();
        std::cout << "first start: ended " << tookMs << " ms after SIGTERM" << std::endl;
        EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
    }

    // The next start, on the instrument list: its message thread answers within 250 ms for 5 s
    // from the moment the list is asked for (0.7 s after the start), through the scan of this start
    // and the list's refreshes.
    {
        SCOPED_TRACE ("the next start, on the instrument list");
        const pid_t program = start ({ "--instruments-tab" }, true);
        ASSERT_GT (program, 0);
        const auto started = Clock::now();
        EXPECT_TRUE (probe.accept (60000));
        EXPECT_TRUE (windowShown (program)) << log.loadFileAsString();
        while (msSince (started) < 700.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        double slowest = 0;
        const auto measuring = Clock::now();
        while (msSince (measuring) < 5000.0)
        {
            const auto answer = probe.ask (2000);
            slowest = answer < 0 ? 2000.0 : std::max (slowest, answer);
            if (answer < 0)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        std::cout << "instrument list: slowest answer " << slowest << " ms" << std::endl;
        EXPECT_LT (slowest, 250.0);
        EXPECT_TRUE (instrumentKnown());
        double tookMs = 0;
        EXPECT_EQ (terminateWithin (program, 2000, tookMs), 0) << log.loadFileAsString();
        std::cout << "next start: ended " << tookMs << " ms after SIGTERM" << std::endl;
        probe.disconnect();
    }

    // A start ended while its scan walks the plug-in folder and the linked /usr.
    {
        SCOPED_TRACE ("a start ended during its scan");
        const auto state = appData.getChildFile ("plugin-scan-state.xml");
        ASSERT_TRUE (state.deleteFile()); // every file is examined again
        const pid_t program = start ({});
        ASSERT_GT (program, 0);
        EXPECT_TRUE (windowShown (program)) << log.loadFileAsString();
        double tookMs = 0;
        EXPECT_EQ (terminateWithin (program, 2000, tookMs), 0) << log.loadFileAsString();
        std::cout << "start during its scan: ended " << tookMs << " ms after SIGTERM" << std::endl;
        EXPECT_FALSE (appData.getChildFile ("velmora-crash.log").exists());
    }
}
} // namespace plugin_folder_links
