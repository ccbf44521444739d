#include "ai/service/AIComposeService.h"
#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/agents/CliAgentRoutes.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/agents/StreamingProcess.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "platform/ContainedCommand.h"
#include "platform/PrivateTempFolder.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int cliAgentRunLimitMs = 240000;
std::atomic<double> localAgentTimeScale { 1.0 };

// A new file (O_EXCL, O_NOFOLLOW, mode 0600) named stem-XXXXXX.txt in folder; -1 on failure.
int createPrivateAgentFile (const juce::File& folder, const juce::String& stem, juce::File& file)
{
    const auto pattern = folder.getChildFile (stem + "-XXXXXX.txt").getFullPathName();
    std::vector<char> buffer ((size_t) pattern.getNumBytesAsUTF8() + 1);
    pattern.copyToUTF8 (buffer.data(), buffer.size());
    const int fd = ::mkostemps (buffer.data(), 4, O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0)
        file = juce::File (juce::String::fromUTF8 (buffer.data()));
    return fd;
}

bool writeAllToAgentFile (int fd, const juce::String& text)
{
    const auto* data = text.toRawUTF8();
    size_t left = text.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto n = ::write (fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= (size_t) n;
    }
    return true;
}

struct CliAgentRouteTexts
{
    const char* statusText;
    const char* promptStem;
    const char* stderrStem;
    const char* promptFailure;
    const char* executableName;
    const char* launchFailure;
    const char* timeoutEnglish;
    const char* timeoutJapanese;
    const char* logPrefix;
    const char* label;
    bool claude;
    const char* loginVariables;  // what the agent reads for its own sign-in, beside the allow-list
};

constexpr const char* claudeLoginVariables = "ANTHROPIC_API_KEY ANTHROPIC_AUTH_TOKEN CLAUDE_CONFIG_DIR XDG_CONFIG_HOME";
constexpr const char* cursorLoginVariables = "CURSOR_API_KEY CURSOR_CONFIG_DIR XDG_CONFIG_HOME";
constexpr const char* codexLoginVariables = "OPENAI_API_KEY CODEX_HOME XDG_CONFIG_HOME";

const CliAgentRouteTexts claudeRouteTexts { "Running Claude Code CLI...", "velmora-claude-prompt", "velmora-claude-stderr",
                               "Failed to write the Claude CLI prompt file.", "claude",
                               "Could not launch the Claude Code CLI. Is `claude` installed and on PATH?",
                               "Claude Code CLI did not finish within 240 seconds, so the request was stopped.",
                               "Claude Code CLI が240秒以内に終わらなかったため、要求を停止しました。",
                               "[AI] claude CLI exit=", "Claude Code CLI", true, claudeLoginVariables };

const CliAgentRouteTexts cursorRouteTexts { "Running Cursor Agent CLI...", "velmora-cursor-prompt", "velmora-cursor-stderr",
                               "Failed to write the Cursor CLI prompt file.", "cursor-agent",
                               "Could not launch the Cursor Agent CLI. Is `cursor-agent` installed and on PATH?",
                               "Cursor Agent CLI did not finish within 240 seconds, so the request was stopped.",
                               "Cursor Agent CLI が240秒以内に終わらなかったため、要求を停止しました。",
                               "[AI] cursor CLI exit=", "Cursor Agent CLI", false, cursorLoginVariables };

ChatCompletionResult runCliAgentRoute (const AIComposeService& service, const CliAgentRouteTexts& route, const juce::String& modelId,
                                    const juce::String& systemPrompt, const juce::String& userPrompt,
                                    const AiRequestCallbacks& callbacks)
{
    ChatCompletionResult result;
    if (callbacks.onStatus)
        callbacks.onStatus (route.statusText);

    const bool fullAccess = callbacks.agentAccess == 2;
    const auto workFolder = cliWorkFolder (callbacks.agentAccess);
    WorkspaceTools::makeAgentWorkspace (workFolder);
    writeCursorCliPermissions (workFolder, fullAccess);
    const auto imagePaths = service.writeCliImageAttachments (workFolder);

    juce::String prompt;
    if (systemPrompt.trim().isNotEmpty())
        prompt << systemPrompt << "\n\n---\n\n";
    const auto prefix = service.buildCliConversationPrompt (imagePaths);
    prompt << (prefix.isNotEmpty() ? prefix + userPrompt : userPrompt);
    prompt = prompt.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");

    // Prompt and standard error live in a folder only we can use, under unpredictable names.
    const auto privateFolder = velmora::platform::createPrivateTempFolder (route.promptStem);
    juce::File promptFile, stderrFile;
    const int promptFd = privateFolder.isDirectory() ? createPrivateAgentFile (privateFolder, route.promptStem, promptFile) : -1;
    const bool promptWritten = promptFd >= 0 && writeAllToAgentFile (promptFd, prompt);
    if (promptFd >= 0)
        ::close (promptFd);
    if (! promptWritten)
    {
        privateFolder.deleteRecursively();
        result.errorText = route.promptFailure;
        return result;
    }
    const int stderrFd = createPrivateAgentFile (privateFolder, route.stderrStem, stderrFile);

    const auto model = route.claude ? claudeCliModelFromId (modelId) : cursorCliModelFromId (modelId);
    const auto executable = route.claude ? cliExecutableForModel ("local/claude-cli") : cliExecutableForModel ("local/cursor-cli");
    auto process = makeStreamingProcess();

    if (executable.isEmpty() || stderrFd < 0
        || ! buildCliAgentCommandLine (*process, workFolder, executable, model, promptFile,
                                       route.claude ? service.reasoningEffort : juce::String(), stderrFd, fullAccess,
                                       juce::StringArray::fromTokens (route.loginVariables, " ", "")))
    {
        if (stderrFd >= 0)
            ::close (stderrFd);
        privateFolder.deleteRecursively();
        result.errorText = route.launchFailure;
        return result;
    }
    ::close (stderrFd);

    const auto run = runCliAgentStream (*process, callbacks, scaledLocalAgentLimitMs (cliAgentRunLimitMs), route.claude);
    const auto stderrText = stderrFile.existsAsFile() ? stderrFile.loadFileAsString().trim() : juce::String();
    privateFolder.deleteRecursively();

    if (run.cancelled)
    {
        result.errorText = uiText ("Generation was stopped.", "生成を停止しました。");
        return result;
    }
    if (run.timedOut)
    {
        result.errorText = uiText (route.timeoutEnglish, route.timeoutJapanese);
        return result;
    }

    const auto out = run.text.trim();
    const int code = process->getExitCode();
    if (code != 0)
    {
        juce::Logger::writeToLog (juce::String (route.logPrefix) + juce::String (code) + " stdoutChars=" + juce::String (out.length())
                                  + " stderr=" + stderrText.substring (0, 600));
        result.errorText = describeCliFailure (route.label, stderrText + " " + out);
        if (result.errorText.isEmpty())
        {
            result.errorText = juce::String (route.label) + " failed (exit code " + juce::String (code) + ")";
            if (stderrText.isNotEmpty())
                result.errorText << ": " << stderrText.substring (0, 300);
            else if (out.isNotEmpty())
                result.errorText << ": " << out.substring (0, 300);
        }
        return result;
    }
    if (out.isEmpty())
    {
        result.errorText = juce::String (route.label) + " returned no output (exit code 0)";
        if (stderrText.isNotEmpty())
            result.errorText << ": " << stderrText.substring (0, 300);
        return result;
    }
    result.answer = out;
    result.rawResponse = out;
    return result;
}
} // namespace

//==============================================================================
juce::StringArray cliAgentLoginVariables (const juce::String& executableName)
{
    const char* names = executableName == "claude"         ? claudeLoginVariables
                        : executableName == "cursor-agent" ? cursorLoginVariables
                        : executableName == "codex"        ? codexLoginVariables
                                                           : "";
    return juce::StringArray::fromTokens (names, " ", "");
}

std::vector<std::string> cliAgentEnvironment (const juce::StringArray& loginVariables)
{
    std::vector<std::string> extra;
    for (const auto& name : loginVariables)
        extra.push_back (name.toStdString());
    return velmora::platform::allowListedEnvironment (extra);
}

juce::File cliWorkFolder (juce::int32 agentAccess)
{
    return appDataDirectory().getChildFile ("ai-cli-workspace").getChildFile (agentAccess == 2 ? "full" : "restricted");
}

bool isSafeCliModelArgument (const juce::String& model, bool allowAt)
{
    static const juce::String withAt ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._:/@-");
    static const juce::String withoutAt ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._:/-");
    return model.isNotEmpty() && model.length() <= 128 && model.containsOnly (allowAt ? withAt : withoutAt)
        && ! model.startsWithChar ('-');
}

juce::StringArray buildCliAgentArguments (const juce::String& executable, const juce::String& model,
                                          const juce::String& effort, bool fullAccess)
{
    const auto keptEffort = effort.trim().toLowerCase();
    const bool effortKept = juce::StringArray { "low", "medium", "high", "xhigh", "max" }.contains (keptEffort);
    const auto keptModel = model.trim();
    const bool modelKept = isSafeCliModelArgument (keptModel);
    const bool cursor = executable.containsIgnoreCase ("cursor-agent");

    const char* base = nullptr;
    if (cursor)
        base = fullAccess ? "-p --output-format text --force --sandbox disabled" : "-p --output-format text";
    else
        base = fullAccess ? "-p --output-format stream-json --verbose --include-partial-messages --strict-mcp-config --setting-sources project --permission-mode bypassPermissions"
                          : "-p --output-format stream-json --verbose --include-partial-messages --strict-mcp-config --setting-sources project --disallowedTools Bash Edit Write MultiEdit NotebookEdit WebFetch WebSearch Task";

    juce::StringArray arguments { executable };
    arguments.addTokens (base, " ", "");
    if (cursor && isCliWorkspaceTrusted())
        arguments.add ("--trust");
    if (modelKept)
        arguments.addArray ({ "--model", keptModel });
    if (effortKept)
        arguments.addArray ({ "--effort", keptEffort });
    return arguments;
}

bool buildCliAgentCommandLine (StreamingProcess& process, const juce::File& workFolder, const juce::String& executable,
                               const juce::String& model, const juce::File& promptFile, const juce::String& effort,
                               int stderrFd, bool fullAccess, const juce::StringArray& loginVariables)
{
    StreamingProcess::Launch launch;
    launch.environment = cliAgentEnvironment (loginVariables);
    launch.arguments = buildCliAgentArguments (executable, model, effort, fullAccess);
    launch.mergeStandardError = false;
    launch.standardErrorFd = stderrFd;
    launch.standardInput = promptFile;
    launch.workingFolder = workFolder;
    return process.start (launch);
}

void setLocalAgentTimeScale (double scale) noexcept
{
    localAgentTimeScale.store (scale > 0.0 ? scale : 1.0);
}

int scaledLocalAgentLimitMs (int limitMs) noexcept
{
    return juce::jmax (1, (int) std::lround (limitMs * localAgentTimeScale.load()));
}

CliRunResult runCliAgentStream (StreamingProcess& process, const AiRequestCallbacks& callbacks, int limitMs, bool streamJson)
{
    CliRunResult result;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock raw, carry;
    raw.ensureSize (256);
    raw.setSize (0);
    CliStreamJsonParser parser;

    const auto deliver = [&] (const juce::MemoryBlock& bytes)
    {
        if (bytes.getSize() == 0)
            return;
        raw.append (bytes.getData(), bytes.getSize());
        const auto text = takeCompleteUtf8Prefix (carry, bytes);
        if (text.isEmpty())
            return;
        if (streamJson)
            parser.feed (text, callbacks);
        else if (callbacks.onAnswerDelta)
            callbacks.onAnswerDelta (text);
    };

    for (;;)
    {
        deliver (process.takeOutput());
        if (process.isFinished())
        {
            deliver (process.takeOutput());
            break;
        }
        if (callbacks.isCancelled && callbacks.isCancelled())
        {
            result.cancelled = true;
            break;
        }
        if (juce::Time::getMillisecondCounterHiRes() - started > limitMs)
        {
            result.timedOut = true;
            break;
        }
        juce::Thread::sleep (30);
    }

    if (result.cancelled || result.timedOut)
    {
        process.terminate();
        process.waitForExit (3000);
    }

    if (streamJson)
        result.text = parser.hasResult && parser.resultText.isNotEmpty() ? parser.resultText : parser.answerText;
    else
        result.text = decodeReplyUtf8 (static_cast<const char*> (raw.getData()), raw.getSize());
    return result;
}

//==============================================================================
juce::String AIComposeService::buildCliConversationPrompt (const juce::StringArray& imagePaths) const
{
    juce::String prefix;
    const auto turns = collectHistoryTurns();
    if (! turns.empty())
    {
        prefix << "CONVERSATION SO FAR (context, oldest first):\n";
        for (const auto& turn : turns)
            prefix << (turn.role == "user" ? "USER: " : "ASSISTANT: ") << turn.text << "\n";
        prefix << "---\n";
    }
    if (! imagePaths.isEmpty())
    {
        prefix << "ATTACHED IMAGE FILES (use your file reading tool to view them):\n";
        for (const auto& path : imagePaths)
            prefix << path << "\n";
    }

    constexpr int perFileLimit = 100000000;
    constexpr juce::int64 totalBudget = 1000000000;
    juce::int64 total = 0;
    for (const auto& attachment : attachments)
    {
        if (attachment.mimeType.isNotEmpty())
        {
            if (! attachment.mimeType.startsWithIgnoreCase ("image/"))
                prefix << "[Media attachment " << attachment.fileName << " (" << attachment.mimeType
                       << ") cannot be passed to this model route]\n";
            continue;
        }
        if (total >= totalBudget)
            break;
        auto text = attachment.text;
        if (text.length() > perFileLimit)
            text = text.substring (0, perFileLimit) + juce::String::fromUTF8 ("\xe2\x80\xa6") + "[truncated]";
        const auto rest = totalBudget - total;
        if (text.length() > rest)
            text = text.substring (0, (int) rest) + juce::String::fromUTF8 ("\xe2\x80\xa6") + "[truncated]";
        prefix << "\n[Attached file: " << attachment.fileName << "]\n```\n" << text << "\n```\n";
        total += text.length();
    }
    return prefix;
}

ChatCompletionResult AIComposeService::runClaudeCli (const juce::String& modelId, const juce::String& systemPrompt,
                                                     const juce::String& userPrompt, AiRequestCallbacks callbacks) const
{
    try
    {
        return runCliAgentRoute (*this, claudeRouteTexts, modelId, systemPrompt, userPrompt, callbacks);
    }
    catch (const std::exception& e)
    {
        ChatCompletionResult result;
        result.errorText = "Claude Code CLI failed: " + juce::String (e.what());
        return result;
    }
}

ChatCompletionResult AIComposeService::runCursorAgentCli (const juce::String& modelId, const juce::String& systemPrompt,
                                                          const juce::String& userPrompt, AiRequestCallbacks callbacks) const
{
    try
    {
        return runCliAgentRoute (*this, cursorRouteTexts, modelId, systemPrompt, userPrompt, callbacks);
    }
    catch (const std::exception& e)
    {
        ChatCompletionResult result;
        result.errorText = "Cursor Agent CLI failed: " + juce::String (e.what());
        return result;
    }
}
