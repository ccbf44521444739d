// The user's desktop files (the program's desktop entry and its URL scheme in mimeapps.list) are
// written by the window application only: a self-test, worker or probe run without VELMORA_APPDATA
// leaves them alone. The user's home, data, config and runtime folders are temporary folders of the test.
#include "ProgramRuns.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

#include "core/ProcessRoles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace desktop_files
{
class DesktopFiles : public ::testing::Test
{
protected:
    void SetUp() override { root = scratch.folder().getChildFile ("user"); }

    // The program started without VELMORA_APPDATA, its user's home, data, config and runtime
    // folders those below root.
    static pid_t start (const juce::File& root, const std::vector<std::string>& arguments)
    {
        for (const auto* name : { "home", "data", "config", "runtime", "tmp" })
            if (! root.getChildFile (name).createDirectory())
                return -1;
        ::chmod (root.getChildFile ("runtime").getFullPathName().toRawUTF8(), 0700);
        const auto home = root.getChildFile ("home").getFullPathName().toStdString();
        const auto data = root.getChildFile ("data").getFullPathName().toStdString();
        const auto config = root.getChildFile ("config").getFullPathName().toStdString();
        const auto runtime = root.getChildFile ("runtime").getFullPathName().toStdString();
        // A temporary folder of its own too: a self-test without VELMORA_APPDATA logs there.
        const auto tmp = root.getChildFile ("tmp").getFullPathName().toStdString();
        // The folder of the run is its working folder, as each self-test line has its own.
        return velmora::test::startVelmora (arguments, {}, { { "VELMORA_APPDATA", nullptr }, { "HOME", home.c_str() },
                                              { "XDG_DATA_HOME", data.c_str() }, { "XDG_CONFIG_HOME", config.c_str() },
                                              { "XDG_RUNTIME_DIR", runtime.c_str() }, { "TMPDIR", tmp.c_str() } },
                                            root.getChildFile ("home"));
    }

    // The desktop files the program would write below root: the applications folder, its entries
    // and mimeapps.list.
    static juce::StringArray desktopFilesIn (const juce::File& root)
    {
        juce::StringArray found;
        const auto applications = root.getChildFile ("data").getChildFile ("applications");
        if (applications.exists())
            found.add (applications.getFullPathName());
        for (const auto& file : applications.findChildFiles (juce::File::findFiles, false))
            found.add (file.getFullPathName());
        if (const auto list = root.getChildFile ("config").getChildFile ("mimeapps.list"); list.exists())
            found.add (list.getFullPathName());
        return found;
    }

    velmora::test::ScopedAppData scratch;
    juce::File root;
};

// One flag of every branch the start takes before the window: each role of the program's own role
// table, each self-test line of scripts/selftests.txt and the probes and self-tests that run in the
// window application's process, each on an argument that names nothing installed. Run without
// VELMORA_APPDATA, each in folders of its own, each ends by itself within 30 s and none writes the
// user's desktop files.
TEST_F (DesktopFiles, EveryStartUpBranchBeforeTheWindowLeavesTheUsersDesktopFilesAlone)
{
    juce::StringArray flags;
    const ProcessRoleTable table;
    for (const auto& role : table.roles())
        flags.addIfNotAlreadyThere (role.id);
    juce::StringArray lines;
    lines.addLines (juce::File (VELMORA_SOURCE_DIR "/scripts/selftests.txt").loadFileAsString());
    for (const auto& line : lines)
        for (const auto& word : juce::StringArray::fromTokens (line, " ", "\""))
            if (word.startsWith ("#"))
                break;
            else if (word.startsWith ("--"))
            {
                flags.addIfNotAlreadyThere (word.upToFirstOccurrenceOf ("=", true, false));
                break;
            }
    ASSERT_TRUE (flags.contains ("--export-smoke-test=")) << "scripts/selftests.txt was not read: " << flags.joinIntoString (" ");
    for (const char* probe : { "--inspect-plugin=", "--inspect-plugin-ui=", "--vst-switch-smoke=" })
        flags.addIfNotAlreadyThere (probe);

    // The argument of each flag: a flag that takes one names nothing installed.
    const auto argumentsOf = [] (const juce::String& flag) -> std::vector<std::string>
    {
        if (flag == "--isolated-audio-export")
            return { flag.toStdString(), "/nonexistent/velmora-export-job.xml" };
        if (flag == "--plugin-scan-worker")
            return { flag.toStdString(), "VST3", "/nonexistent/No Such Instrument.vst3", "scan.xml" };
        if (flag == "--vst-switch-smoke=")
            return { "--vst-switch-smoke=No Such Instrument|Nor This One" };
        if (flag == "--export-smoke-test=")
            return { "--export-smoke-test=export-smoke" };
        if (flag.endsWith ("="))
            return { (flag + "No Such Instrument").toStdString() };
        return { flag.toStdString() };
    };

    // A few at a time, each with a home and folders of its own.
    struct Run
    {
        juce::String flag;
        juce::File root;
        pid_t pid = -1;
        int status = -1;
        bool stillRunning = false; // killed after 30 s
    };
    std::vector<Run> runs;
    for (const auto& flag : flags)
        runs.push_back ({ flag, scratch.folder().getChildFile ("run-" + juce::String ((int) runs.size())) });
    const size_t atOnce = 6;
    for (size_t first = 0; first < runs.size(); first += atOnce)
    {
        for (size_t i = first; i < std::min (runs.size(), first + atOnce); ++i)
            runs[i].pid = start (runs[i].root, argumentsOf (runs[i].flag));
        for (size_t i = first; i < std::min (runs.size(), first + atOnce); ++i)
            if (runs[i].pid > 0)
            {
                // Every branch ends on its own: a self-test, probe or worker on an argument that
                // names nothing installed has nothing to wait for.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
                int status = 0;
                while (::waitpid (runs[i].pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                if (std::chrono::steady_clock::now() >= deadline)
                {
                    runs[i].stillRunning = true;
                    ::kill (runs[i].pid, SIGKILL);
                    ::waitpid (runs[i].pid, &status, 0);
                }
                runs[i].status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
    }
    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.flag);
        std::printf ("[          ] %s: status %d\n", run.flag.toRawUTF8(), run.status);
        EXPECT_GT (run.pid, 0);
        EXPECT_FALSE (run.stillRunning) << run.flag << " was still running 30 s after its start (killed)";
        EXPECT_TRUE (run.stillRunning || run.status < 128) << run.flag << " ended by signal " << run.status - 128;
        const auto written = desktopFilesIn (run.root);
        EXPECT_TRUE (written.isEmpty()) << run.flag << " wrote " << written.joinIntoString (", ");
    }
}

TEST_F (DesktopFiles, TheWindowApplicationRegistersItsUrlScheme)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";
    const auto pid = start (root, {});
    ASSERT_GT (pid, 0);
    const bool registered = velmora::test::waitFor ([this] { return desktopFilesIn (root).size() >= 3; }, 30000);
    ::kill (pid, SIGTERM);
    EXPECT_NE (velmora::test::exitStatusWithin (pid, 20000), -1);
    ASSERT_TRUE (registered) << "no desktop entry and scheme; found: " << desktopFilesIn (root).joinIntoString (", ");
    EXPECT_TRUE (root.getChildFile ("config").getChildFile ("mimeapps.list").loadFileAsString().contains ("x-scheme-handler/velmora"));
}
} // namespace desktop_files
