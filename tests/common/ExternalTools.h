#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace velmora::test
{
// An installed program by name along PATH; a non-existent file when it is missing.
inline juce::File findTool (const juce::String& name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (dir) ? juce::File (dir).getChildFile (name) : juce::File();
        if (candidate.existsAsFile())
            return candidate;
    }
    return {};
}

// The system's python3 (the one its packages are installed for), else the first along PATH. A
// version manager's shim along PATH can take seconds to start on a loaded machine.
inline juce::String systemPython3()
{
    const juce::File system ("/usr/bin/python3");
    if (system.existsAsFile())
        return system.getFullPathName();
    const auto found = findTool ("python3");
    return found.existsAsFile() ? found.getFullPathName() : juce::String ("python3");
}

// Waits until a helper program has written file (a port file, a ready mark): true once it exists.
// The ceiling is generous; the wait ends as soon as the file is there.
inline bool waitForFile (const juce::File& file, int timeoutMs = 30000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! file.existsAsFile())
    {
        if ((juce::int32) (juce::Time::getMillisecondCounter() - deadline) >= 0)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

struct ToolResult
{
    bool started = false;
    int exitCode = -1;
    juce::String output; // standard output and error together
};

// Runs a command (program name or path first) to its end, at most 60 s.
inline ToolResult runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    ToolResult result;
    result.started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (! result.started)
        return result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

inline ToolResult runTool (const juce::File& tool, const juce::StringArray& arguments)
{
    juce::StringArray command { tool.getFullPathName() };
    command.addArray (arguments);
    return runCommand (command);
}

// Converts a file with MuseScore 3 (mscore3, without a window), the output's format taken from its
// extension. The result's output keeps only MuseScore's complaints about the file ("... is not a
// valid MusicXML file", errors, warnings), not its progress and debugging lines (which name
// chords, notes and instrument lists even for files MuseScore wrote itself).
inline ToolResult convertWithMuseScore (const juce::File& mscore, const juce::File& in, const juce::File& out)
{
    auto result = runCommand ({ "env", "QT_QPA_PLATFORM=offscreen", mscore.getFullPathName(), "-o",
                                out.getFullPathName(), in.getFullPathName() });
    juce::StringArray complaints;
    for (const auto& line : juce::StringArray::fromLines (result.output))
        if (line.containsIgnoreCase ("valid") || line.containsIgnoreCase ("error") || line.containsIgnoreCase ("warning"))
            complaints.add (line);
    result.output = complaints.joinIntoString ("\n");
    return result;
}
} // namespace velmora::test

// Skips the test with a clear message when a reader program is not installed (test.sh installs them).
#define VELMORA_REQUIRE_TOOL(var, name)                                                   \
    const auto var = velmora::test::findTool (name);                                       \
    if (! var.existsAsFile())                                                              \
        GTEST_SKIP() << "'" << name << "' is not installed; this check needs it as reader"
