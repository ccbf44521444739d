#pragma once

// Runs the real editor on a song and reads its own report of the open: for benchmarks that time
// a window open. Velmora is looked up beside the benchmark (../bin/Velmora) or taken from
// VELMORA_BINARY; run under a display (xvfb-run).

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::bench
{
inline juce::File velmoraBinary (const char* argv0)
{
    if (const char* given = std::getenv ("VELMORA_BINARY"); given != nullptr && *given != 0)
        return juce::File (given);
    return juce::File::getCurrentWorkingDirectory().getChildFile (argv0).getParentDirectory().getSiblingFile ("bin").getChildFile ("Velmora");
}

// A fresh editor with its own empty application data (appData is emptied first), opening song.
inline pid_t startEditor (const juce::File& binary, const juce::File& appData, const juce::File& song)
{
    appData.deleteRecursively();
    appData.createDirectory();
    std::fflush (stdout); // the child must not print this program's buffered lines again
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        const auto path = binary.getFullPathName().toStdString();
        const auto songPath = song.getFullPathName().toStdString();
        std::freopen ("/dev/null", "w", stdout);
        std::freopen ("/dev/null", "w", stderr);
        ::execl (path.c_str(), path.c_str(), songPath.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    return pid;
}

// The editor's report of one open of song, from its log's "Project load total ms: " line.
struct EditorOpen
{
    double ms = -1.0;     // -1 when the limit passed before the report
    bool applied = false; // false: the open failed (outcome says why)
    juce::String outcome; // the text after the time, e.g. "(applied)"
    double peakBytes = -1.0; // the editor's peak resident memory (VmHWM) when it reported, -1 unread
};

// A process's peak resident memory in bytes (VmHWM of /proc/<pid>/status), -1 when unreadable.
inline double peakResidentBytes (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String ((int) pid) + "/status").loadFileAsString();
    if (! status.contains ("VmHWM:"))
        return -1.0;
    return status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getLargeIntValue() * 1024.0;
}

// Opens song in a fresh editor and waits up to limitSeconds for its report; the editor is ended after.
inline EditorOpen openInEditor (const juce::File& binary, const juce::File& appData, const juce::File& song, double limitSeconds)
{
    const pid_t editor = startEditor (binary, appData, song);
    const auto log = appData.getChildFile ("velmora.log");
    const auto started = std::chrono::steady_clock::now();
    EditorOpen result;
    while (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() < limitSeconds)
    {
        const auto text = log.loadFileAsString();
        if (text.contains ("Project load total ms: "))
        {
            const auto line = text.fromFirstOccurrenceOf ("Project load total ms: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            result.ms = line.getDoubleValue();
            result.outcome = line.fromFirstOccurrenceOf (" ", false, false).trim();
            result.applied = result.outcome == "(applied)";
            result.peakBytes = peakResidentBytes (editor);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    ::kill (editor, SIGKILL);
    ::waitpid (editor, nullptr, 0);
    return result;
}
} // namespace velmora::bench
