// Group 3 of the DAW-control self-test: the workspace tools the agent gets in Full access, run in a
// workspace folder of their own inside the output folder: the access grant, files, shell commands
// with their output and exit codes, cancellation of the whole process group, the web tool against
// a loopback HTTP fixture, media import and the panel's asynchronous worker.
#include "selftest/DawControlWorkspace.h"
#include "selftest/DawControlSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/WorkspaceToolWorker.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/JsonReader.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "platform/PublicHttp.h"
#include "selftest/fixtures/AgentHttpFixture.h"
#include "selftest/fixtures/ScenarioCallbacks.h"
#include "selftest/SmokeHarness.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "ai/tools/PluginParameterAccess.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

// Lets 127.0.0.1 through the web tool's public-address rule while it lives, unless withheld.
class LoopbackAllowance
{
public:
    explicit LoopbackAllowance (bool withheld)
    {
        if (! withheld)
            velmora::platform::setPublicHttpAllowedLoopback ("127.0.0.1");
    }
    ~LoopbackAllowance() { velmora::platform::setPublicHttpAllowedLoopback ({}); }

    JUCE_DECLARE_NON_COPYABLE (LoopbackAllowance)
};

// The library of the test plug-in that VELMORA_TEST_VST3 names (a bundle, or a folder holding one)
// and the name of the bundle folder it lies in ("x86_64-linux"); empty bytes when there is none.
struct TestPluginPayload
{
    juce::MemoryBlock bytes;
    juce::String architectureFolder;
};

TestPluginPayload testPluginPayload()
{
    TestPluginPayload payload;
    const auto named = juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_VST3", {});
    if (named.isEmpty())
        return payload;
    auto plugin = juce::File::getCurrentWorkingDirectory().getChildFile (named);
    if (plugin.isDirectory() && ! plugin.hasFileExtension ("vst3"))
        for (const auto& entry : juce::RangedDirectoryIterator (plugin, true, "*.vst3", juce::File::findFilesAndDirectories))
        {
            plugin = entry.getFile();
            break;
        }
    const auto library = plugin.isDirectory() ? WorkspaceTools::findInstalledPluginBinary (plugin) : plugin;
    if (library.existsAsFile() && library.loadFileAsData (payload.bytes))
        payload.architectureFolder = plugin.isDirectory() ? library.getParentDirectory().getFileName() : juce::String();
    if (payload.architectureFolder.isEmpty())
       #if defined (__aarch64__)
        payload.architectureFolder = "aarch64-linux";
       #else
        payload.architectureFolder = "x86_64-linux";
       #endif
    return payload;
}

bool writeSilentWav (const juce::File& file)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> silence (2, 4410);
    silence.clear();
    return writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
}

class WorkspaceRows
{
public:
    explicit WorkspaceRows (DawSmokeRun& r)
        : run (r), workspace (r.outputFolder.getChildFile ("workspace-" + juce::Uuid().toString()))
    {
        run.workspaceFolder = workspace;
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
            // Cancelled once more than 250 ms have passed since the call began and, where the group
            // can be judged, the command has started its grandchild and noted its group (a loaded
            // machine may not have started the shell by then). The call must be back within 3 s of
            // its start; a cancel still not answered at that time is given anyway, and fails the row.
            constexpr juce::uint32 cancelAfterMs = 250, returnWithinMs = 3000;
            const auto groupFile = workspace.getChildFile (dawCommandGroupFile);
            const auto started = juce::Time::getMillisecondCounter();
            juce::uint32 cancelledAt = 0;
            const auto cancel = [&]
            {
                if (cancelledAt == 0)
                {
                    const auto elapsed = juce::Time::getMillisecondCounter() - started;
                   #if JUCE_LINUX
                    const bool running = groupFile.loadFileAsString().trim().getIntValue() > 1;
                   #else
                    const bool running = true;
                   #endif
                    if ((elapsed > cancelAfterMs && running) || elapsed >= returnWithinMs)
                        cancelledAt = juce::Time::getMillisecondCounter();
                }
                return cancelledAt != 0;
            };
            done = WorkspaceTools::execute ("agent_command", command (commands.sleeps), workspace, cancel, details);
            const auto returned = juce::Time::getMillisecondCounter();
            const auto sinceStart = returned - started;
            run.afterOperation (group, 8);
            // Every process of the command's group, the grandchild included, is gone (a killed
            // process may take a moment to be reaped).
            bool groupGone = true;
           #if JUCE_LINUX
            const int processGroup = groupFile.loadFileAsString().trim().getIntValue();
            const auto deadline = returned + returnWithinMs;
            while (processGroup > 1 && processGroupAlive (processGroup) && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (10);
            groupGone = processGroup > 1 && ! processGroupAlive (processGroup);
           #endif
            // The command sleeps for 30 s: one that ran to its end was not stopped.
            const bool stopped = cancelledAt != 0 && done.failed() && done.getErrorMessage().contains ("cancelled")
                                 && sinceStart < returnWithinMs && groupGone;
            run.record ("agent cancellation stops the process tree", stopped);
            if (! stopped)
                std::cout << "Cancellation diagnostic: " << done.getErrorMessage() << "; cancelled after "
                          << (int) (cancelledAt != 0 ? cancelledAt - started : 0) << " ms, back after " << (int) sinceStart
                          << " ms; group file \"" << groupFile.loadFileAsString().trim() << "\"; group gone " << (int) groupGone
                          << std::endl;
        }

        done = execute ("agent_web", R"({"action":"fetch","url":"file:///C:/fixture.txt"})");
        run.afterOperation (group, 9);
        run.record ("web tool rejects non-HTTP transfer", done.failed());

        webRows();

        // Media import into the live editor, after the fixture is gone.
        {
            const auto wav = workspace.getChildFile ("audio-fixture.wav");
            const bool written = writeSilentWav (wav);
            const auto& project = std::as_const (run.main.getProject());
            const auto tracksBefore = project.tracks.size();
            const auto imported = written ? run.main.importMediaFile (wav, "audio", -1, 240, 0.0, false)
                                          : juce::Result::fail ("fixture not written");
            run.waitForProcessorIdle();
            run.afterOperation (group, 17);
            bool placed = imported.wasOk() && project.tracks.size() == tracksBefore + 1;
            if (placed)
            {
                const auto& clips = project.tracks.back().audioClips;
                placed = clips.size() == 1 && clips[0].sourceLengthSamples == 4410 && clips[0].startTick == 240;
            }
            run.record ("headless media import uses decoded source metadata and preserves old tracks", placed);
        }

        workerRow();
    }

private:
    // Rows 10 to 16 against the loopback fixture, which lives until they end; 127.0.0.1 is let
    // through up to row 13.
    void webRows()
    {
        constexpr int group = 3;
        auto allowance = std::make_unique<LoopbackAllowance> (run.hooks.withholdLoopbackAllowance);
        const auto payload = testPluginPayload();
        AgentHttpFixture fixture (payload.bytes);
        fixture.start();
        const int port = fixture.getPort();
        const auto url = [port] (const char* path) { return "http://127.0.0.1:" + juce::String (port) + path; };
        const auto web = [] (const char* action, const juce::String& address, const char* path = nullptr)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("action", action);
            object->setProperty ("url", address);
            if (path != nullptr)
                object->setProperty ("path", path);
            return juce::var (object);
        };

        auto done = port >= 1 ? execute ("agent_web", web ("fetch", url ("/text"))) : juce::Result::fail ("no fixture port");
        run.afterOperation (group, 10);
        run.record ("web fetch returns actual HTTP status and content",
                    port >= 1 && done.wasOk() && (int) details["httpStatus"] == 200 && details["content"].toString() == "AGENT_HTTP_OK");

        done = execute ("agent_web", web ("fetch", url ("/missing")));
        run.afterOperation (group, 11);
        run.record ("web HTTP failure is not success", done.failed() && (int) details["httpStatus"] == 404);

        done = execute ("agent_web", web ("download", url ("/short"), "short.bin"));
        run.afterOperation (group, 12);
        run.record ("incomplete download is rejected without a partial target file",
                    done.failed() && ! workspace.getChildFile ("short.bin").exists());

        // Rows 13 to 16 only with a test plug-in, each only when the one before got that far.
        if (payload.bytes.isEmpty())
            return;
        const auto name = "network-fixture-" + juce::Uuid().toString();
        const auto bundle = workspace.getChildFile (name + ".vst3");
        const auto libraryPath = name + ".vst3/Contents/" + payload.architectureFolder + "/" + name + ".so";
        bundle.getChildFile ("Contents").getChildFile (payload.architectureFolder).createDirectory();
        done = execute ("agent_web", web ("download", url ("/vst"), libraryPath.toRawUTF8()));
        allowance.reset();
        run.afterOperation (group, 13);
        {
            juce::MemoryBlock downloaded;
            workspace.getChildFile (libraryPath).loadFileAsData (downloaded);
            run.record ("agent download preserves the real VST3 binary", done.wasOk() && downloaded == payload.bytes);
            if (done.failed())
                std::cout << "Download diagnostic: " << done.getErrorMessage() << "; " << juce::JSON::toString (details, true, 15)
                          << std::endl;
        }

        auto* source = new juce::DynamicObject();
        source->setProperty ("sourcePath", bundle.getFullPathName());
        done = execute ("install_vst3", juce::var (source));
        run.afterOperation (group, 14);
        const juce::File installed (details["installedPath"].toString());
        run.record ("agent installer creates a real separate VST3 and reports pending scan",
                    done.wasOk() && installed.isDirectory() && WorkspaceTools::findInstalledPluginBinary (installed).existsAsFile()
                        && details["status"].toString() == "scan_pending");
        if (done.failed())
        {
            std::cout << "Install diagnostic: " << done.getErrorMessage() << std::endl;
            return;
        }

        // The host examines only the installed bundle, in a scan worker, and keeps no list.
        PluginHost host (false);
        host.startScanOf ({ installed.getFullPathName() });
        const auto found = [&host, &installed]
        {
            juce::Array<juce::PluginDescription> mine;
            for (const auto& description : getInstrumentDescriptions (host))
                if (juce::File (description.fileOrIdentifier) == installed)
                    mine.add (description);
            return mine;
        };
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while ((host.isScanning() || found().isEmpty()) && juce::Time::getMillisecondCounterHiRes() - start < 30000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        HostedPlugin instance;
        if (const auto descriptions = found(); ! descriptions.isEmpty())
        {
            juce::String error;
            instance = host.loadPlugin (descriptions.getFirst(), 44100.0, 512, error);
        }
        run.afterOperation (group, 15);
        run.record ("downloaded installed VST3 is discovered and loaded by real host",
                    instance != nullptr && ! getInstrumentDescriptions (host).isEmpty());
        if (instance == nullptr)
            return;

        const auto page = listPluginParameters (instance, "Output Gain", 0, 64);
        bool controlled = false;
        if (const auto* parameters = page["parameters"].getArray(); parameters != nullptr && ! parameters->isEmpty())
        {
            auto* change = new juce::DynamicObject();
            change->setProperty ("parameterId", parameters->getFirst()["parameterId"]);
            change->setProperty ("value", 0.8);
            juce::Array<juce::var> changed;
            const auto applied = applyVerifiedParameterChanges (instance, page["pluginId"].toString(),
                                                                juce::Array<juce::var> { juce::var (change) }, changed);
            instance.prepare (44100.0, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            instance.process (buffer, midi);
            controlled = applied.wasOk() && std::abs (buffer.getSample (0, 0) - 0.08f) < 1.0e-4f;
        }
        run.afterOperation (group, 16);
        run.record ("download-to-install-to-control produces actual plugin audio", controlled);
        instance = {};
    }

    // Row 18: the panel's own worker runs a command and reports back on the message thread.
    void workerRow()
    {
        constexpr int group = 3;
        auto& panel = run.panel;
        const auto evidence = workspace.getChildFile ("async-evidence.txt");
        panel.requestAgentAccess = 2;
        if (panel.requestMode == 2 || panel.requestMode == 5)
            panel.requestMode = 1;
        panel.generating = true;
        panel.agentStepResults.clear();
        // The run is one tool step with nothing after it: its end must not ask a model for more.
        panel.agentFinalStep = true;
        panel.runWorkspaceTool ("agent_command", command (dawWorkspaceCommands().writesAsyncEvidence (evidence)));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (panel.agentJobPending && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        const bool finished = ! panel.agentJobPending;
        run.afterOperation (group, 18);
        run.record ("actual AI worker returns verified command results and finishes request",
                    finished && evidence.loadFileAsString() == "ASYNC_OK"
                        && panel.agentStepResults.joinIntoString (" ").contains ("ASYNC_OK"));
    }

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
        "Start-Sleep -Seconds 30",
        powerShellAsyncEvidence,
    };
#else
    static const DawWorkspaceCommands commands {
        "printf 'agent executed' > command-output.txt; echo COMMAND_OK",
        japanese ("printf '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9eOK' > '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt'; "
                  "echo '\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9eOK'"),
        "echo 'failure evidence'; exit 7",
        // The group id first, for the check that no process of the group survives the cancel.
        // The grandchild first, then the group id, written whole before the check reads it.
        "sh -c 'sleep 30' &\nread -r _ _ _ _ group _ < /proc/$$/stat; echo \"$group\" > command-group.new\n"
        "mv command-group.new command-group.txt\nwait",
        bashAsyncEvidence,
    };
#endif
    return commands;
}

void runDawWorkspaceChecks (DawSmokeRun& run)
{
    WorkspaceRows (run).runRows();
}
