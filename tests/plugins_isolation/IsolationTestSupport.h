#pragma once

#include <JuceHeader.h>

#include "platform/ChildProcess.h"

#include <csignal>
#include <sys/types.h>

// Helpers of the isolation tests. The test program doubles as the worker (it re-executes itself
// with "--plugin-audio-worker", like the application) and as a small parent process that a test
// can kill ("--isolation-test-parent <file>", see IsolationTestMain.cpp).
namespace velmora::test
{
struct RunResult
{
    velmora::platform::ChildProcess::ExitStatus status;
    juce::String output; // standard output and standard error together
};

// Runs a program to its end (killed after timeoutMs) with its output in a file.
inline RunResult runToEnd (const juce::StringArray& arguments, int timeoutMs = 60000)
{
    const auto outputFile = juce::File::createTempFile (".out");
    // exec keeps the program's own exit status; the shell only sets up the redirection.
    juce::StringArray shell { "/bin/sh", "-c", "exec \"$@\" > \"$0\" 2>&1", outputFile.getFullPathName() };
    shell.addArray (arguments);

    RunResult result;
    velmora::platform::ChildProcess child;
    juce::String error;
    if (child.start (shell, {}, error) != velmora::platform::ChildProcess::StartResult::started)
    {
        result.output = "could not start: " + error;
        result.status.kind = velmora::platform::ChildProcess::ExitStatus::Kind::unknown;
        return result;
    }
    if (! child.waitForExit (timeoutMs))
    {
        child.terminate (-1);
        child.waitForExit (3000);
    }
    result.status = child.exitStatus();
    result.output = outputFile.loadFileAsString();
    outputFile.deleteFile();
    return result;
}

inline juce::String selfPath()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

// Gone: no such process any more, or a zombie waiting for whoever reaps it.
inline bool processIsGone (pid_t pid)
{
    if (::kill (pid, 0) != 0)
        return true;
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart().substring (0, 1);
    return state == "Z" || state == "X" || stat.isEmpty();
}

inline bool waitUntilGone (pid_t pid, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        if (processIsGone (pid))
            return true;
        juce::Thread::sleep (5);
    }
    return processIsGone (pid);
}

// Names of /dev/shm objects of plug-in workers.
inline juce::StringArray workerSharedMemoryNames()
{
    juce::StringArray names;
    for (const auto& f : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "VelmoraPlugin-*"))
        names.add (f.getFileName());
    return names;
}

// Worker shared-memory objects that appeared since `before` and stay. Other tests running at the
// same time hold a name only while their worker starts, so a name still there later was left.
inline juce::StringArray leftSharedMemoryNames (const juce::StringArray& before)
{
    auto fresh = [&before]
    {
        juce::StringArray names;
        for (const auto& n : workerSharedMemoryNames())
            if (! before.contains (n))
                names.add (n);
        return names;
    };
    auto left = fresh();
    if (left.isEmpty())
        return left;
    juce::Thread::sleep (1000);
    juce::StringArray still;
    for (const auto& n : fresh())
        if (left.contains (n))
            still.add (n);
    return still;
}
} // namespace velmora::test
