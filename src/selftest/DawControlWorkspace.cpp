// Group 3 of the DAW-control self-test: the workspace tools the agent gets in Full access, run in a
// workspace folder of their own inside the output folder. Rows 1 to 9: the access grant, files,
// shell commands with their output and exit codes, cancellation of the whole process group, and
// the web tool's refusal of a non-HTTP address.
#include "selftest/DawControlWorkspace.h"
#include "selftest/DawControlSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/JsonReader.h"
#include "selftest/fixtures/ScenarioCallbacks.h"

#include <iostream>

namespace
{
juce::String japanese (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); }

#if JUCE_WINDOWS
juce::String powerShellAsyncEvidence (const juce::File& file)
{
    return "[IO.File]::WriteAllText('" + file.getFullPathName().replace ("'", "''") + "','ASYNC_OK')\nWrite-Output 'ASYNC_OK'";
}
#else
juce::String bashAsyncEvidence (const juce::File& file)
{
    return "printf ASYNC_OK > '" + file.getFullPathName().replace ("'", "'\\''") + "'\necho ASYNC_OK";
}
#endif

bool hasTool (const juce::Array<juce::var>& tools, const juce::String& name)
{
    for (const auto& tool : tools)
        if (tool["function"]["name"].toString() == name)
            return true;
    return false;
}

juce::var argumentsOf (const juce::String& json)
{
    return JsonReader::parse (json).value;
}

// Whether a live process (not a zombie) still belongs to the process group.
bool processGroupAlive (int group)
{
#if JUCE_LINUX
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // pid (comm) state ppid pgrp ...: the fields after the last ')'.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        if (fields.size() > 2 && fields[0] != "Z" && fields[0] != "X" && fields[2].getIntValue() == group)
            return true;
    }
    return false;
#else
    juce::ignoreUnused (group);
    return false;
#endif
}

class WorkspaceRows
{
public:
    explicit WorkspaceRows (DawSmokeRun& r)
        : run (r), workspace (r.outputFolder.getChildFile ("workspace-" + juce::Uuid().toString()))
    {
    }

    void runRows()
    {
        constexpr int group = 3;
        const auto& commands = dawWorkspaceCommands();

        run.panel.requestAgentAccess = 2;
        const auto projectTools = AgentToolCatalog::buildChatToolSchemas (1);
        const auto fullTools = AgentToolCatalog::buildChatToolSchemas (2);
        run.afterOperation (group, 1);
        run.record ("full-access tools only offered after access grant",
                    ! hasTool (projectTools, "agent_command") && hasTool (fullTools, "agent_command")
                        && run.panel.buildAgentSystemPrompt().contains ("capable coding and DAW agent"));

        workspace.createDirectory();
        const auto example = workspace.getChildFile ("example.txt");
        auto done = execute ("agent_files", R"({"action":"write","path":"example.txt","content":"first\nsecond"})");
        run.afterOperation (group, 2);
        run.record ("agent writes real multiline files", done.wasOk() && example.loadFileAsString() == "first\nsecond");

        done = execute ("agent_files", R"({"action":"write","path":"example.txt","content":"first\nsecond"})");
        run.afterOperation (group, 3);
        run.record ("agent refuses silent file overwrite", done.failed());

        done = execute ("agent_files", R"({"action":"write","path":"example.txt","overwrite":true})");
        run.afterOperation (group, 4);
        run.record ("agent rejects omitted content without emptying an existing file",
                    done.failed() && example.loadFileAsString() == "first\nsecond");

        done = execute ("agent_command", command (commands.writesFile));
        run.afterOperation (group, 5);
        run.record ("agent shell runs with actual output and exit code",
                    done.wasOk() && details["output"].toString().contains ("COMMAND_OK")
                        && workspace.getChildFile ("command-output.txt").loadFileAsString() == "agent executed");

        done = execute ("agent_command", command (commands.writesJapanese));
        run.afterOperation (group, 6);
        {
            const auto file = workspace.getChildFile (japanese ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"));
            const auto expected = japanese ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" "OK");
            const bool output = details["output"].toString().contains (expected);
            run.record ("agent command preserves Japanese script text paths and output",
                        done.wasOk() && file.loadFileAsString() == expected && output);
            if (! file.existsAsFile() || ! output)
                std::cout << "Japanese command diagnostic: " << juce::JSON::toString (details, true, 15) << std::endl;
        }

        done = execute ("agent_command", command (commands.fails));
        run.afterOperation (group, 7);
        run.record ("failed shell returns exit code and useful output",
                    done.failed() && done.getErrorMessage().startsWith ("Command failed with exit code ")
                        && (int) details["exitCode"] == 7 && details["output"].toString().contains ("failure evidence"));

        {
            const auto started = juce::Time::getMillisecondCounter();
            done = WorkspaceTools::execute ("agent_command", command (commands.sleeps), workspace,
                                            makeElapsedCancelPoll (started, 250), details);
            const auto elapsed = juce::Time::getMillisecondCounter() - started;
            run.afterOperation (group, 8);
            // Every process of the command's group, the grandchild included, is gone (a killed
            // process may take a moment to become a zombie).
            bool groupGone = true;
           #if JUCE_LINUX
            const int processGroup = workspace.getChildFile (dawCommandGroupFile).loadFileAsString().trim().getIntValue();
            const auto deadline = juce::Time::getMillisecondCounter() + 2000;
            while (processGroup > 1 && processGroupAlive (processGroup) && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (10);
            groupGone = processGroup > 1 && ! processGroupAlive (processGroup);
           #endif
            run.record ("agent cancellation stops the process tree",
                        done.failed() && done.getErrorMessage().contains ("cancelled") && elapsed < 3000 && groupGone);
        }

        done = execute ("agent_web", R"({"action":"fetch","url":"file:///C:/fixture.txt"})");
        run.afterOperation (group, 9);
        run.record ("web tool rejects non-HTTP transfer", done.failed());
    }

private:
    juce::Result execute (const juce::String& tool, const char* argumentsJson)
    {
        return execute (tool, argumentsOf (argumentsJson));
    }

    juce::Result execute (const juce::String& tool, const juce::var& arguments)
    {
        return WorkspaceTools::execute (tool, arguments, workspace, [] { return false; }, details);
    }

    static juce::var command (const juce::String& script)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("command", script);
        return juce::var (object);
    }

    DawSmokeRun& run;
    const juce::File workspace;
    juce::var details;
};
} // namespace

const DawWorkspaceCommands& dawWorkspaceCommands()
{
#if JUCE_WINDOWS
    static const DawWorkspaceCommands commands {
        "[IO.File]::WriteAllText('command-output.txt','agent executed')\nWrite-Output 'COMMAND_OK'",
        japanese ("[IO.File]::WriteAllText('\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt','\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9eOK')\n"
                  "Write-Output '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9eOK'"),
        "Write-Output 'failure evidence'\nexit 7",
        "Start-Sleep -Seconds 10",
        powerShellAsyncEvidence,
    };
#else
    static const DawWorkspaceCommands commands {
        "printf 'agent executed' > command-output.txt; echo COMMAND_OK",
        japanese ("printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9eOK' > '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt'; "
                  "echo '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9eOK'"),
        "echo 'failure evidence'; exit 7",
        // The group id first, for the check that no process of the group survives the cancel.
        "read -r _ _ _ _ group _ < /proc/$$/stat; echo \"$group\" > command-group.txt\nsh -c 'sleep 10' & wait",
        bashAsyncEvidence,
    };
#endif
    return commands;
}

void runDawWorkspaceChecks (DawSmokeRun& run)
{
    WorkspaceRows (run).runRows();
}
