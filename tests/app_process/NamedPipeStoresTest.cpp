// The real program started with a named pipe that no one writes to at one of the stores it reads
// while it starts (its settings, its recent lists, its instrument stores): the window shows within a
// few seconds, no read waits on the pipe, and the pipe stays where it was.
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "WriterlessPipe.h"

#include "core/SettingsFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace named_pipe_stores
{
using Clock = std::chrono::steady_clock;

// Whether a viewable window of the process is titled after the program.
bool programWindowShown (pid_t program)
{
    return juce::String (velmora::test::commandOutput ("xdotool search --onlyvisible --pid " + juce::String (program) + " --name '^Velmora'"))
        .trim()
        .isNotEmpty();
}

// The named pipes below the folder (the one made, or the same set aside under another name).
juce::StringArray pipesIn (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        struct stat info {};
        if (::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode))
            found.add (entry.getFile().getFullPathName());
    }
    return found;
}

TEST (NamedPipeStores, APipeAtAStoreReadAtTheStartNeitherHoldsTheWindowNorIsWrittenOver)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    if (! velmora::test::runQuietly ("command -v xdotool"))
        GTEST_SKIP() << "xdotool is not installed";

    // Each a file of the application-data folder that the start reads.
    const char* const stores[] = {
        "Velmora.settings", "Velmora.auth", "recent-files.json", "recent-instruments.json", "instrument-templates.json",
        "models.json", "ai-generation-history.json", "chat-sessions.json", "plugin-list.xml",
        "plugin-scan-state.xml", "vst-collections.json", "export-folders.txt", "velmora-crash-recovery.vlmx", "templates.json",
    };
    // A window later than this is a start held up; a reader that waits in the pipe is released
    // after it, so that a broken build fails on its time.
    constexpr int windowWithinMs = 8000;

    velmora::test::ScopedAppData scratch;
    for (const auto* store : stores)
    {
        SCOPED_TRACE (store);
        const auto appData = scratch.folder().getChildFile (juce::String ("appdata-") + store);
        ASSERT_TRUE (appData.createDirectory());
        if (juce::String (store) != "Velmora.settings")
        {
            const velmora::test::ScopedEnv settingsIn ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());
            SettingsFile settings;
            settings.setValue ("ui.language", "English");
            settings.saveIfNeeded();
        }
        velmora::test::WriterlessPipe pipe (appData.getChildFile (store));
        ASSERT_TRUE (pipe.made);
        pipe.arm (windowWithinMs + 2000);

        const auto started = Clock::now();
        const pid_t program = velmora::test::startVelmora ({}, appData);
        ASSERT_GT (program, 0);
        const bool shown = velmora::test::waitFor ([&] { return programWindowShown (program); }, windowWithinMs + 5000);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - started).count();
        // A store read just after the window shows waits there as well: the writer comes at once now.
        if (shown)
        {
            std::this_thread::sleep_for (std::chrono::seconds (2));
            pipe.arm (0);
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        }
        const bool alive = ::waitpid (program, nullptr, WNOHANG) == 0;
        const auto pipes = pipesIn (appData);
        ::kill (program, SIGKILL);
        ::waitpid (program, nullptr, 0);
        std::printf ("[          ] %s: window in %lld ms\n", store, (long long) tookMs);

        const auto log = appData.getChildFile ("velmora.log").loadFileAsString().getLastCharacters (2000);
        EXPECT_TRUE (shown) << "no window";
        EXPECT_LT (tookMs, windowWithinMs) << "the window took " << tookMs << " ms"
                                           << (pipe.waitedOn.load() ? ": the start waited on the named pipe" : "") << "\n" << log;
        EXPECT_FALSE (pipe.waitedOn.load()) << "a read waited on the named pipe";
        EXPECT_TRUE (alive) << "the program ended\n" << log;
        EXPECT_FALSE (pipes.isEmpty()) << "the named pipe was written over";
    }
}
} // namespace named_pipe_stores
