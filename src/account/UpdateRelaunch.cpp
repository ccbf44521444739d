#include "UpdateManager.h"
#include "UpdateManagerTesting.h"

#include "model/AtomicFile.h"
#include "platform/DetachedProcess.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <unistd.h>

namespace UpdateManager
{
namespace
{
constexpr int defaultPollLimit = 120;
std::atomic<int> pollLimitOverride { 0 };

// A path as one single-quoted shell word: only "'" needs care, written as '\''.
juce::String shellQuoted (const juce::File& file)
{
    return "'" + file.getFullPathName().replace ("'", "'\\''") + "'";
}
} // namespace

juce::String testing::buildApplyScript (const juce::File& source, const juce::File& installation, const juce::File& executable,
                                        const juce::File& log, const juce::File& backup, int pid, int pollLimit)
{
    const juce::String p (pid);
    juce::StringArray lines {
        "#!/bin/sh",
        "# Velmora update helper: applies a staged release once the program has exited.",
        "log=" + shellQuoted (log),
        "backup=" + shellQuoted (backup),
        "install=" + shellQuoted (installation),
        "source=" + shellQuoted (source),
        "exe=" + shellQuoted (executable),
        "exec >>\"$log\" 2>&1",
        "",
        "# A zombie has already ended: only its parent has not collected it yet.",
        "alive() {",
        "    if [ -r /proc/" + p + "/stat ]; then",
        "        state=$(sed 's/.*) //' /proc/" + p + "/stat 2>/dev/null | cut -c1)",
        "        [ -n \"$state\" ] && [ \"$state\" != Z ]",
        "        return",
        "    fi",
        "    kill -0 " + p + " 2>/dev/null",
        "}",
        "",
        "waited=0",
        "while alive; do",
        "    waited=$((waited + 1))",
        "    if [ \"$waited\" -ge " + juce::String (pollLimit) + " ]; then",
        "        echo \"timed out waiting for pid " + p + "\"",
        "        exit 0",
        "    fi",
        "    sleep 1",
        "done",
        "",
        "if mkdir -p \"$backup\" && cp -R -p \"$install/.\" \"$backup/\"; then",
        "    if ! cp -R -p \"$source/.\" \"$install/\"; then",
        "        echo \"COPY FAILED - install may be incomplete\"",
        "        cp -R -p \"$backup/.\" \"$install/\"",
        "    fi",
        "fi",
        "",
        "\"$exe\" </dev/null >/dev/null 2>&1 &",
    };
    return lines.joinIntoString ("\n") + "\n";
}

void testing::setApplyScriptPollLimit (int polls)
{
    pollLimitOverride.store (juce::jmax (0, polls));
}

RelaunchState& relaunchState()
{
    static RelaunchState state;
    return state;
}

bool writeApplyScript (const juce::File& source, const juce::File& installation, const juce::File& executable,
                       const juce::File& scriptFile, juce::String& error)
{
    const int polls = pollLimitOverride.load();
    const auto text = testing::buildApplyScript (source, installation, executable,
                                                 scriptFile.getSiblingFile ("apply-update.log"),
                                                 scriptFile.getSiblingFile ("previous-version"),
                                                 (int) ::getpid(), polls > 0 ? polls : defaultPollLimit);

    if (writeTextFileAtomically (scriptFile, text))
        return true;

    error = "Could not write the update helper script to " + scriptFile.getFullPathName();
    return false;
}

void armRelaunchAndQuit()
{
    {
        const juce::ScopedLock guard (relaunchState().lock);
        relaunchState().relaunchArmed = true;
    }

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void launchStagedUpdateOnExit()
{
    auto& state = relaunchState();
    juce::String script;
    {
        const juce::ScopedLock guard (state.lock);
        if (! state.relaunchArmed)
            return;
        script = state.stagedScriptPath;
    }

    if (script.isEmpty())
    {
        juce::Logger::writeToLog ("UpdateManager: relaunch armed with no staged update");
        const juce::ScopedLock guard (state.lock);
        state.relaunchArmed = false;
        return;
    }

    // The script must outlive the program: it is started detached, not as a contained child.
    juce::String error;
    if (! velmora::platform::startDetachedProcess ({ "/bin/sh", script }, error))
    {
        juce::Logger::writeToLog ("UpdateManager: failed to start the update helper");
        return;
    }

    const juce::ScopedLock guard (state.lock);
    state.relaunchArmed = false;
}
} // namespace UpdateManager
