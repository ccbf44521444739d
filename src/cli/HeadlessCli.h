#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The headless command line: "--cli" / "--cli=<command>" with flags, one JSON object on standard
// output (and in the file named by --result=), exit code 0 ok, 1 failed, 2 bad arguments, 3 crashed.
namespace HeadlessCli
{
enum ExitCode
{
    ok = 0,
    failed = 1,
    badArguments = 2,
    crashed = 3
};

// Parsed "--name=value" and "--flag" arguments after the command.
struct Arguments
{
    juce::String command;
    juce::StringPairArray values; // keys without the leading dashes, as written
    juce::StringArray flags;      // bare flags without the leading dashes
    juce::StringArray positional;

    bool has (const juce::String& name) const;
    juce::String get (const juce::String& name, const juce::String& fallback = {}) const;
};

struct Result
{
    int exitCode = ok;
    juce::var json; // a JSON object
};

using CommandHandler = std::function<Result (const Arguments&)>;

struct Command
{
    juce::String name;
    juce::String summary;
    CommandHandler run;
};

// Adds or replaces a command of the table (later features register theirs at start-up).
void registerCommand (Command command);
const std::vector<Command>& commands();

Arguments parseArguments (const juce::String& commandLine);

// Builds {"status":"error","error":message} with the given exit code.
Result errorResult (int exitCode, const juce::String& message);
} // namespace HeadlessCli

// isCliInvocation (the recogniser) lives with the other argument readers.
#include "core/AppArguments.h"

// Headless main: parses, dispatches, prints the JSON result and returns the exit code.
int runHeadlessCli (const juce::String& commandLine);

// The same without printing: for tests and for the printing wrapper.
HeadlessCli::Result runHeadlessCliCommand (const juce::String& commandLine);
