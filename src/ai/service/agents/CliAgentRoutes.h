#pragma once

#include "ai/service/AiRequestRecords.h"

#include <string>
#include <vector>

class StreamingProcess;

// Pieces of the Claude Code and Cursor Agent routes, open to tests.

struct CliRunResult
{
    juce::String text;
    bool cancelled = false;
    bool timedOut = false;
};

// Claude Code's line-delimited stream-json events.
struct CliStreamJsonParser
{
    juce::String pending;
    juce::String answerText;
    juce::String resultText;
    bool hasResult = false;

    void feed (const juce::String& text, const AiRequestCallbacks& callbacks);
};

// The agent's argument list: executable, base switches, "--trust" (Cursor Agent while the
// workspace is trusted), "--model" m and "--effort" e when they pass their checks. A model part
// or effort that fails is left out, never passed on.
juce::StringArray buildCliAgentArguments (const juce::String& executable, const juce::String& model,
                                          const juce::String& effort, bool fullAccess);

// Starts the agent under the process keeper with the work folder as its working folder, the
// prompt file on standard input, standard error into stderrFd and cliAgentEnvironment.
bool buildCliAgentCommandLine (StreamingProcess& process, const juce::File& workFolder, const juce::String& executable,
                               const juce::String& model, const juce::File& promptFile, const juce::String& effort,
                               int stderrFd, bool fullAccess, const juce::StringArray& loginVariables);

// The variables a local agent ("claude", "cursor-agent", "codex") reads for its own sign-in; its
// runs, its sign-in status and its model list all get them and the allow-list, nothing else.
juce::StringArray cliAgentLoginVariables (const juce::String& executableName);

// An agent run's environment: the keeper's allow-list plus the variables that agent reads for
// its own sign-in (its provider's key variable and config folder, from its route's table).
std::vector<std::string> cliAgentEnvironment (const juce::StringArray& loginVariables);

CliRunResult runCliAgentStream (StreamingProcess& process, const AiRequestCallbacks& callbacks, int limitMs, bool streamJson);

// The run limits of the local agents (240 s for the Claude Code and Cursor Agent CLIs, 10 minutes
// for Codex) in milliseconds, multiplied by a process-wide time scale that tests set (default 1),
// so that a limit is checked in milliseconds without changing its value. Any thread.
void setLocalAgentTimeScale (double scale) noexcept;
int scaledLocalAgentLimitMs (int limitMs) noexcept;

// <appdata>/ai-cli-workspace/full (agentAccess 2) or .../restricted.
juce::File cliWorkFolder (juce::int32 agentAccess);

// True for a model part the agents may receive as an argument: at most 128 characters of
// letters, digits and "._:/@-" (allowAt false: no "@"), not starting with "-".
bool isSafeCliModelArgument (const juce::String& model, bool allowAt = true);
