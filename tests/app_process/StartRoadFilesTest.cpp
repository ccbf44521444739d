// Starts of the real program whose command line or start-up data names what is no readable regular
// file: --ai-file=, the assistant's templates.json in the application-data folder, and the song to
// open. The window shows, the answer names the kind (or "too large"), no thread waits on a pipe,
// memory stays bounded and SIGTERM ends the program with status 0.
#include "SpecialFiles.h"
#include "WriterlessPipe.h"
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace start_road_files
{
using Clock = std::chrono::steady_clock;

using Kind = velmora::test::SpecialFileKind;

struct KindCase
{
    Kind kind;
    const char* name;
    const char* reason; // what the opener says of it
};

int make (Kind kind, const juce::File& file) { return velmora::test::makeSpecialFile (kind, file); }

// VmHWM of a running process in MB, or -1.
double peakMb (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.isEmpty() ? -1.0 : line.trim().getDoubleValue() / 1024.0;
}

// A start road: where the thing goes, the command line, and the answer once it is there (empty
// while there is none).
struct Road
{
    const char* name;
    std::function<juce::File (const juce::File& scratch, const juce::File& appData)> place;
    std::function<std::vector<std::string> (const juce::File& thing, const juce::File& scratch)> arguments;
    std::function<juce::String (const juce::File& thing, const juce::File& scratch, const juce::File& appData)> answer;
    std::vector<Kind> kinds;
};

const KindCase kindCases[] = {
    { Kind::pipe, "named pipe", "not a regular file (a named pipe)" },
    { Kind::socket, "socket", "not a regular file (a socket)" },
    { Kind::deviceLink, "link to /dev/zero", "not a regular file (a character device)" },
    { Kind::sparse, "sparse 1 TiB file", "it is too large (more than " },
    { Kind::folder, "folder", "not a regular file (a folder)" },
    { Kind::linkLoop, "link loop", "it cannot be opened (Too many levels of symbolic links)" },
};

juce::String logText (const juce::File& appData) { return appData.getChildFile ("velmora.log").loadFileAsString(); }

std::vector<Road> roads()
{
    return {
        { "--ai-file", [] (const juce::File& scratch, const juce::File&) { return scratch.getChildFile ("prompt.txt"); },
          [] (const juce::File& thing, const juce::File& scratch)
          {
              // The result file first: parsing stops at the refused option.
              return std::vector<std::string> { "--ai-result=" + scratch.getChildFile ("result.json").getFullPathName().toStdString(),
                                                "--ai-file=" + thing.getFullPathName().toStdString() };
          },
          [] (const juce::File& thing, const juce::File& scratch, const juce::File&)
          {
              const auto result = juce::JSON::parse (scratch.getChildFile ("result.json").loadFileAsString());
              if (result["status"].toString() != "error")
                  return juce::String();
              return result["note"].toString().replace ("--ai-file cannot be read: " + thing.getFullPathName() + " (", "(");
          },
          { Kind::pipe, Kind::socket, Kind::deviceLink, Kind::sparse } },
        { "templates.json", [] (const juce::File&, const juce::File& appData) { return appData.getChildFile ("templates.json"); },
          [] (const juce::File&, const juce::File&) { return std::vector<std::string>(); },
          [] (const juce::File& thing, const juce::File&, const juce::File& appData)
          {
              const auto prefix = "AI templates not read from " + thing.getFullPathName() + ": ";
              const auto log = logText (appData);
              return log.contains (prefix) ? "(" + log.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf ("\n", false, false)
                                           : juce::String();
          },
          { Kind::pipe, Kind::socket, Kind::deviceLink, Kind::sparse } },
        { "song on the command line", [] (const juce::File& scratch, const juce::File&) { return scratch.getChildFile ("song.vlmx"); },
          [] (const juce::File& thing, const juce::File&) { return std::vector<std::string> { thing.getFullPathName().toStdString() }; },
          [] (const juce::File& thing, const juce::File&, const juce::File& appData)
          {
              // What File > Open says of the same path.
              const auto said = "(failed: Project file could not be read:\n" + thing.getFullPathName() + "\n";
              const auto log = logText (appData);
              return log.contains (said) ? log.fromFirstOccurrenceOf (said, false, false).upToFirstOccurrenceOf (")\n", true, false)
                                         : juce::String();
          },
          { Kind::folder, Kind::socket, Kind::linkLoop } },
    };
}
} // namespace start_road_files

using namespace start_road_files;

TEST (StartRoadFiles, EachStartRoadAnswersWithTheKindAndShowsTheWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    for (const auto& road : roads())
    {
        for (const auto kind : road.kinds)
        {
            const auto& kindCase = *std::find_if (std::begin (kindCases), std::end (kindCases), [kind] (const auto& k) { return k.kind == kind; });
            SCOPED_TRACE (juce::String (road.name) + " as a " + kindCase.name);

            velmora::test::ScopedAppData scratch;
            const auto appData = scratch.folder().getChildFile ("appdata");
            ASSERT_TRUE (appData.createDirectory().wasOk());
            const auto thing = road.place (scratch.folder(), appData);
            const int made = make (kind, thing);
            ASSERT_GE (made, 0);
            std::unique_ptr<velmora::test::PipeReleaser> writer;
            if (kind == Kind::pipe)
                writer = std::make_unique<velmora::test::PipeReleaser> (thing, 20000);

            const velmora::test::WindowManagerStandIn windows;
            ASSERT_TRUE (windows.isConnected());
            const pid_t pid = velmora::test::startVelmora (road.arguments (thing, scratch.folder()), appData);
            ASSERT_GT (pid, 0);

            velmora::test::TopLevelWindow window;
            EXPECT_TRUE (velmora::test::waitFor ([&] { return (window = windows.findShownWindowOf (pid)).id != 0; }, 20000))
                << "no window shown";
            // The answer is given before the window shows; a second is its margin.
            juce::String answer;
            const bool answered = velmora::test::waitFor ([&] { return (answer = road.answer (thing, scratch.folder(), appData)).isNotEmpty(); }, 1000);
            EXPECT_TRUE (answered) << "log: " << logText (appData).getLastCharacters (2000);
            EXPECT_TRUE (answer.startsWith (juce::String ("(") + kindCase.reason)) << "answer: " << answer;
            EXPECT_LT (peakMb (pid), 1500.0);
            if (writer != nullptr)
                EXPECT_FALSE (writer->waitedOn.load()) << "a thread waited on the pipe";

            ::kill (pid, SIGTERM);
            EXPECT_EQ (velmora::test::exitStatusWithin (pid, 15000), 0);
            writer.reset();
            if (made > 0)
                ::close (made);
        }
    }
}
