#include "ai/tools/WorkspaceTools.h"

#include "ai/tools/WorkspaceToolDescriptors.h"

#include "ai/service/Utf8Decode.h"
#include "platform/ConfinedPath.h"
#include "platform/ContainedCommand.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace WorkspaceTools
{
namespace
{
using velmora::platform::ConfinedRoot;
using velmora::platform::ConfinedStatus;

constexpr size_t commandOutputCap = 65536;

// Creates "command-.sh", else "command-2.sh", "command-3.sh", … exclusively in the workspace.
bool createCommandScript (const ConfinedRoot& root, const std::string& text, std::string& name)
{
    for (int number = 1; number < 10000; ++number)
    {
        name = number == 1 ? std::string ("command-.sh") : "command-" + std::to_string (number) + ".sh";
        int fd = -1;
        const auto opened = root.open (name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0700, &fd);
        if (opened.status != ConfinedStatus::ok)
        {
            if (opened.error == EEXIST)
                continue;
            return false;
        }
        bool ok = writeAllBytes (fd, text.data(), text.size());
        ok = ::close (fd) == 0 && ok;
        if (! ok)
        {
            int parent = -1;
            std::string leaf;
            if (root.openParent (name, &parent, &leaf).status == ConfinedStatus::ok)
            {
                ::unlinkat (parent, leaf.c_str(), 0);
                ::close (parent);
            }
        }
        return ok;
    }
    return false;
}

std::string quoteForShell (const juce::String& path)
{
    return "'" + path.replace ("'", "'\\''").toStdString() + "'";
}

// Appends the pending bytes within the cap; the rest is read and dropped.
void keepCommandOutput (juce::MemoryBlock& output, const char* data, size_t size, bool& truncated)
{
    const auto room = commandOutputCap - std::min (commandOutputCap, output.getSize());
    if (size > room)
        truncated = true;
    if (room > 0)
        output.append (data, std::min (size, room));
}
} // namespace

juce::Result runCommand (const juce::var& arguments, const juce::File& workspace, const CancelCheck& cancelled,
                         juce::var& result)
{
    auto* out = result.getDynamicObject();
    jassert (out != nullptr);
    const ConfinedRoot root (resolvePath (workspace, {}).getFullPathName().toStdString());
    if (! root.valid())
        return juce::Result::fail ("Working directory does not exist.");

    const auto folderText = arguments.getDynamicObject()->hasProperty ("workingDirectory")
                                ? arguments["workingDirectory"].toString()
                                : juce::String();
    const auto folder = resolvePath (workspace, folderText);
    std::string relative;
    if (! relativeInsideWorkspace (workspace, folder, relative))
        return juce::Result::fail (outsideWorkspaceText);
    ScopedDescriptor folderFd;
    const auto opened = root.open (relative, O_PATH | O_DIRECTORY, 0, &folderFd.fd);
    if (opened.status == ConfinedStatus::outside)
        return juce::Result::fail (outsideWorkspaceText);
    if (opened.status != ConfinedStatus::ok)
        return juce::Result::fail ("Working directory does not exist.");

    const auto script = "set -e\ncd -- " + quoteForShell (folder.getFullPathName()) + "\n"
                        + arguments["command"].toString().toStdString() + "\n";
    std::string scriptName;
    if (! createCommandScript (root, script, scriptName))
        return juce::Result::fail ("Cannot write command script.");
    const auto scriptFile = resolvePath (workspace, {}).getChildFile (juce::String (scriptName));
    auto removeScript = [&]
    {
        int parent = -1;
        std::string leaf;
        if (root.openParent (scriptName, &parent, &leaf).status == ConfinedStatus::ok)
        {
            ::unlinkat (parent, leaf.c_str(), 0);
            ::close (parent);
        }
    };

    velmora::platform::ContainedCommand command;
    velmora::platform::ContainedCommand::Options options;
    options.arguments = { "/bin/bash", "--noprofile", "--norc", scriptFile.getFullPathName().toStdString() };
    options.environment = velmora::platform::allowListedEnvironment();
    options.workingDirectoryFd = folderFd.fd;
    std::string startError;
    if (! command.start (options, startError))
    {
        removeScript();
        return juce::Result::fail ("Could not start command.");
    }

    const auto timeoutSeconds = arguments.getDynamicObject()->hasProperty ("timeoutSeconds")
                                    ? (juce::int64) arguments["timeoutSeconds"]
                                    : (juce::int64) 120;
    const auto started = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds (timeoutSeconds * 1000);

    juce::MemoryBlock output;
    bool truncated = false;
    std::vector<char> buffer (65536);
    auto drain = [&]
    {
        // Bounded per round so the stop and time checks keep their pace under a flood.
        for (int round = 0; round < 256; ++round)
        {
            const auto got = command.read (buffer.data(), buffer.size());
            if (got <= 0)
                return;
            keepCommandOutput (output, buffer.data(), (size_t) got, truncated);
        }
    };

    bool stopped = false;
    for (;;)
    {
        if (command.outputEnded() && command.hasExited())
            break;
        drain();
        if ((cancelled && cancelled()) || std::chrono::steady_clock::now() - started > limit)
        {
            command.terminate();
            stopped = true;
            break;
        }
        command.waitForOutput (20);
    }
    drain();

    out->setProperty ("output", decodeReplyUtf8 (static_cast<const char*> (output.getData()), output.getSize()));
    out->setProperty ("truncated", truncated);
    out->setProperty ("exitCode", command.exitCode());
    removeScript();

    if (stopped)
        return juce::Result::fail (cancelled && cancelled() ? "Command cancelled; process tree stopped."
                                                            : "Command timed out; process tree stopped.");
    if (command.exitCode() != 0)
        return juce::Result::fail ("Command failed with exit code " + juce::String (command.exitCode()));
    return juce::Result::ok();
}
} // namespace WorkspaceTools
