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
} // namespace velmora::test

// Skips the test with a clear message when a reader program is not installed (test.sh installs them).
#define VELMORA_REQUIRE_TOOL(var, name)                                                   \
    const auto var = velmora::test::findTool (name);                                       \
    if (! var.existsAsFile())                                                              \
        GTEST_SKIP() << "'" << name << "' is not installed; this check needs it as reader"
