// The workspace tools through the panel of a windowless editor: get_plugin_status answered by the
// panel, the other tools on the worker, their completion, Stop, and the confirmation of an
// installed VST3 before it is registered and scanned.
#include "../ai_panel_tools/ToolPanelTestSupport.h"

#include "ai/tools/WorkspaceToolWorker.h"
#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginScanWorker.h"

namespace
{
using namespace velmora::test;

juce::AlertWindow* shownAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

class WorkspaceRunner : public ToolPanelTest
{
protected:
    WorkspaceRunner()
    {
        panel->requestAgentAccess = 2;
        panel->generating = true;
        panel->requestCancelFlag = std::make_shared<std::atomic<bool>> (false);
        script ({ "set_key" });
        workspace = appDataDirectory().getChildFile ("ai-cli-workspace/full");
    }

    ~WorkspaceRunner() override
    {
        if (auto* alert = shownAlert())
            alert->exitModalState (0);
        if (panel->requestCancelFlag != nullptr)
            panel->requestCancelFlag->store (true);
        EXPECT_TRUE (AIPanelComponent::waitForRequestWorkers (20000));
        pump (50);
        editor->getPluginHost().stopBackgroundScan();
        setScanWorkerExecutable ({});
    }

    // Until the worker's completion has ended the step.
    bool settle (int timeoutMs = 20000)
    {
        const bool done = pumpUntil ([this] { return ! panel->agentJobPending && AIPanelComponent::getLiveMultiStepWorkerCount() == 0; },
                                     timeoutMs);
        pump (30);
        return done;
    }

    juce::String lastMessage() const
    {
        juce::StringArray lines;
        lines.addLines (transcript().trimEnd());
        return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    }

    // The JSON after "<tool>: " in the result line that starts with the prefix.
    juce::var report (const juce::String& prefix) const
    {
        for (const auto& line : panel->agentStepResults)
            if (line.startsWith (prefix))
                return juce::JSON::parse (line.fromFirstOccurrenceOf (": ", false, false));
        ADD_FAILURE() << "no line " << prefix << " in " << results();
        return {};
    }

    static juce::String vstFolders()
    {
        SettingsFile settings;
        return settings.getValue ("plugins.vstFolders");
    }

    // Puts a copy of a fixture bundle into the workspace, as an agent would have prepared it.
    void stageBundle (const juce::String& name)
    {
        ASSERT_TRUE (workspace.createDirectory());
        ASSERT_TRUE (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (name).copyDirectoryTo (workspace.getChildFile (name)));
    }

    juce::File workspace;
};
} // namespace

TEST_F (WorkspaceRunner, PluginStatusPagesAtAnyAccessLevel)
{
    auto& known = editor->getPluginHost().knownPlugins;
    known.clear();
    for (int i = 0; i < 150; ++i)
    {
        juce::PluginDescription description;
        description.name = "Plug " + juce::String (i);
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/plugins/Plug" + juce::String (i) + ".vst3";
        description.uniqueId = description.deprecatedUid = 1000 + i;
        description.isInstrument = i % 2 == 0;
        known.addType (description);
    }
    ASSERT_EQ (known.getNumTypes(), 150);
    panel->requestAgentAccess = 0;

    struct Case
    {
        const char* arguments;
        int count;
        juce::var nextOffset;
    };
    const std::vector<Case> cases {
        { "{}", 64, 64 },
        { "{\"offset\": 128, \"limit\": 128}", 22, {} },
        { "{\"offset\": 100, \"limit\": 10}", 10, 110 },
        { "{\"offset\": 200}", 0, {} },
        { "{\"offset\": 150}", 0, {} },
    };
    for (const auto& c : cases)
    {
        run ({ call ("get_plugin_status", c.arguments) });
        const auto status = report ("get_plugin_status: ");
        EXPECT_EQ (status["plugins"].size(), c.count) << c.arguments;
        EXPECT_EQ ((int) status["total"], 150) << c.arguments;
        EXPECT_EQ (status["nextOffset"], c.nextOffset) << c.arguments;
        EXPECT_EQ ((bool) status["scanning"], false);
        EXPECT_FALSE (panel->agentJobPending);
    }

    run ({ call ("get_plugin_status", "{\"offset\": 3, \"limit\": 1}") });
    const auto entry = report ("get_plugin_status: ")["plugins"][0];
    EXPECT_EQ (entry["name"].toString(), known.getTypes()[3].name);
    EXPECT_EQ (entry["pluginId"].toString(), known.getTypes()[3].createIdentifierString());
    EXPECT_EQ ((bool) entry["instrument"], known.getTypes()[3].isInstrument);
    EXPECT_EQ (entry["format"].toString(), "VST3");

    // The schema's limits.
    run ({ call ("get_plugin_status", "{\"limit\": 0}") });
    ASSERT_EQ (panel->agentStepResults.size(), 1);
    EXPECT_TRUE (panel->agentStepResults[0].startsWith ("[error] get_plugin_status: ")) << results();
}

TEST_F (WorkspaceRunner, TheRunnerRefusesWithoutFullAccessOrInAnInspectMode)
{
    const auto listing = juce::JSON::parse ("{\"action\": \"list\", \"path\": \".\"}");
    struct Case
    {
        int access, mode;
        juce::var arguments;
        juce::String message;
    };
    const std::vector<Case> cases {
        { 1, 3, listing, "Full access is required." },
        { 0, 3, listing, "Full access is required." },
        { 2, 5, listing, "This action requires Full access and an editing mode." },
        { 2, 2, listing, "This action requires Full access and an editing mode." },
        { 2, 3, juce::JSON::parse ("{\"action\": \"delete\", \"path\": \".\"}"), "agent_files: " },
        { 2, 3, juce::var ("list"), "agent_files: Arguments must be an object." },
    };
    for (const auto& c : cases)
    {
        panel->requestAgentAccess = c.access;
        panel->requestMode = c.mode;
        panel->runWorkspaceTool ("agent_files", c.arguments);
        EXPECT_TRUE (lastMessage().contains (c.message)) << lastMessage();
        EXPECT_FALSE (panel->agentJobPending);
        EXPECT_EQ (AIPanelComponent::getLiveMultiStepWorkerCount(), 0);
    }
    EXPECT_FALSE (workspace.exists());
}

TEST_F (WorkspaceRunner, AResultComesBackAndTheWaitingCallsRun)
{
    run ({ call ("agent_files", "{\"action\": \"write\", \"path\": \"a.txt\", \"content\": \"hi\"}"), call ("set_key") });
    EXPECT_TRUE (panel->agentJobPending);
    EXPECT_TRUE (panel->generating.load());
    EXPECT_EQ (dispatched, juce::StringArray ({ "agent_files" }));
    ASSERT_TRUE (settle());

    EXPECT_EQ (workspace.getChildFile ("a.txt").loadFileAsString(), "hi");
    const auto written = report ("agent_files: ");
    EXPECT_TRUE ((bool) written["ok"]);
    EXPECT_EQ (written["tool"].toString(), "agent_files");
    EXPECT_EQ (dispatched, juce::StringArray ({ "agent_files", "set_key" }));
    EXPECT_EQ (panel->agentStepResults[1], "set_key ran");
    EXPECT_TRUE (transcript().contains ("agent_files: {"));
    // The step went back to the model with both lines.
    EXPECT_EQ (panel->agentStepCount, 1);

    // A failure: its error reaches the model and the waiting calls are dropped.
    dispatched.clear();
    ++panel->requestSerial;   // the follow-up request posted above is stale
    panel->generating = true;
    run ({ call ("agent_files", "{\"action\": \"read\", \"path\": \"missing.txt\"}"), call ("set_key") });
    ASSERT_TRUE (settle());
    const auto failed = report ("[error] agent_files: ");
    EXPECT_FALSE ((bool) failed["ok"]);
    EXPECT_TRUE (failed["error"].toString().isNotEmpty());
    EXPECT_EQ (dispatched, juce::StringArray ({ "agent_files" }));
    EXPECT_TRUE (panel->deferredToolStep == nullptr);
    EXPECT_EQ (panel->agentStepCount, 2);
}

TEST_F (WorkspaceRunner, ALateResultOfAnOlderRequestLeavesNoTrace)
{
    run ({ call ("agent_command", "{\"command\": \"sleep 1; echo done\"}"), call ("set_key") });
    ASSERT_TRUE (panel->agentJobPending);
    const auto before = transcript();
    ++panel->requestSerial;
    ASSERT_TRUE (AIPanelComponent::waitForRequestWorkers (20000));
    pump (100);
    EXPECT_EQ (transcript(), before);
    EXPECT_EQ (dispatched, juce::StringArray ({ "agent_command" }));
}

TEST_F (WorkspaceRunner, StopDuringALongCommandEndsWithTheStopMessage)
{
    run ({ call ("agent_command", "{\"command\": \"sleep 10\"}"), call ("set_key") });
    pump (300);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    panel->requestStop();
    ASSERT_TRUE (AIPanelComponent::waitForRequestWorkers (20000));
    ASSERT_TRUE (pumpUntil ([this] { return ! panel->generating.load(); }, 5000));
    pump (50);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    EXPECT_EQ (lastMessage(), "Generation stopped.");
    EXPECT_FALSE (transcript().contains ("agent_command: {"));
    EXPECT_EQ (dispatched, juce::StringArray ({ "agent_command" }));
    EXPECT_TRUE (panel->deferredToolStep == nullptr);
}

TEST_F (WorkspaceRunner, AFailedInstallLeavesTheScanFoldersAlone)
{
    const auto folders = vstFolders();
    run ({ call ("install_vst3", "{\"sourcePath\": \"missing.vst3\"}") });
    ASSERT_TRUE (settle());
    EXPECT_FALSE ((bool) report ("[error] install_vst3: ")["ok"]);
    EXPECT_EQ (shownAlert(), nullptr);
    EXPECT_EQ (vstFolders(), folders);
    EXPECT_FALSE (editor->getPluginHost().isScanning());
}

TEST_F (WorkspaceRunner, AnInstallIsScannedOnlyAfterTheUserApplies)
{
    // "direct" applies AI edits without asking; running a downloaded plug-in still asks.
    panel->applySafetyMode = "direct";
    panel->confirmDestructive = false;
    const auto folders = vstFolders();
    auto& host = editor->getPluginHost();
    const auto managed = appDataDirectory().getChildFile ("ai-cli-workspace/agent-vst3");

    // Cancel: the copy stays unregistered.
    stageBundle ("Velmora Test Gain.vst3");
    run ({ call ("install_vst3", "{\"sourcePath\": \"Velmora Test Gain.vst3\"}"), call ("set_key") });
    ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; }, 20000)) << transcript();
    const auto installed = managed.getChildFile ("Velmora Test Gain.vst3");
    const auto library = installed.getChildFile ("Contents/x86_64-linux/Velmora Test Gain.so");
    // The box shows long paths and the digest broken into lines.
    const auto text = shownAlert()->getDescription();
    const auto joined = text.removeCharacters ("\n");
    EXPECT_TRUE (text.contains ("Plug-in: Velmora Test Gain\n")) << text;
    EXPECT_TRUE (joined.contains ("Installed at:" + installed.getFullPathName() + "SHA-256")) << text;
    EXPECT_TRUE (joined.contains ("SHA-256 (Velmora Test Gain.so):"
                                  + juce::SHA256 (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (
                                                      "Velmora Test Gain.vst3/Contents/x86_64-linux/Velmora Test Gain.so"))
                                        .toHexString()))
        << text;
    EXPECT_TRUE (library.existsAsFile());
    savePng (shownAlert()->createComponentSnapshot (shownAlert()->getLocalBounds()), "workspace-install-confirm.png");
    // The run waits for the answer.
    EXPECT_EQ (dispatched, juce::StringArray ({ "install_vst3" }));
    EXPECT_TRUE (panel->agentJobPending);

    shownAlert()->exitModalState (0);
    ASSERT_TRUE (settle());
    EXPECT_EQ (vstFolders(), folders);
    EXPECT_FALSE (host.isScanning());
    const auto declined = report ("install_vst3: ");
    EXPECT_TRUE ((bool) declined["ok"]);
    EXPECT_EQ (declined["status"].toString(), "not_registered");
    EXPECT_TRUE (panel->agentStepResults.contains ("install_vst3: not registered; the user declined to scan "
                                                   + installed.getFullPathName() + "."))
        << results();
    EXPECT_EQ (dispatched, juce::StringArray ({ "install_vst3", "set_key" }));
    // The declined copy is gone, so no later scan of the managed folder runs it; its source stays.
    EXPECT_FALSE (installed.exists());
    EXPECT_TRUE (workspace.getChildFile ("Velmora Test Gain.vst3/Contents/x86_64-linux/Velmora Test Gain.so").existsAsFile());

    // Apply: the managed folder is registered and scanned in the scan worker, which finds it.
    setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
    ++panel->requestSerial;
    panel->generating = true;
    dispatched.clear();
    stageBundle ("Velmora Test Synth.vst3");
    run ({ call ("install_vst3", "{\"sourcePath\": \"Velmora Test Synth.vst3\"}") });
    ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; }, 20000)) << transcript();
    EXPECT_TRUE (shownAlert()->getDescription().contains ("Plug-in: Velmora Test Synth\n"));
    shownAlert()->exitModalState (1);
    ASSERT_TRUE (settle());
    // Only the applied bundle is scanned: the managed folder never becomes a scan folder.
    EXPECT_EQ (vstFolders(), folders);
    EXPECT_FALSE (host.getVst3SearchPath().toString().contains (managed.getFullPathName()));
    EXPECT_EQ (report ("install_vst3: ")["status"].toString(), "scan_pending");
    // The findings are merged on the host's timer once the scan thread has ended.
    ASSERT_TRUE (pumpUntil ([&host] { return ! host.isScanning() && ! host.isTimerRunning(); }, 120000));
    juce::StringArray found;
    for (const auto& description : host.knownPlugins.getTypes())
        if (description.fileOrIdentifier.startsWith (managed.getFullPathName()))
            found.add (description.name);
    EXPECT_EQ (found, juce::StringArray ({ "Velmora Test Synth" })) << host.getScanStatusText();
}

// A model's rescan lists what is new in the scan folders (an agent command may have copied it
// there) and runs none of it before the user applies the same kind of box.
TEST_F (WorkspaceRunner, ARescanAskedByTheModelScansNewPluginsOnlyAfterTheBox)
{
    auto& host = editor->getPluginHost();
    host.knownPlugins.clear();
    const auto scanned = appDataDirectory().getChildFile ("user-vst3");
    ASSERT_TRUE (scanned.createDirectory());
    {
        SettingsFile settings;
        // An agent folder registered by an earlier build is no scan folder any more.
        settings.setValue ("plugins.vstFolders", scanned.getFullPathName() + "\n" + PluginHost::agentPluginFolder().getFullPathName());
        settings.saveIfNeeded();
    }
    ASSERT_TRUE (PluginHost::agentPluginFolder().getChildFile ("Velmora Test Gain.vst3").createDirectory());
    const auto bundle = scanned.getChildFile ("Velmora Test Synth.vst3");
    ASSERT_TRUE (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3").copyDirectoryTo (bundle));
    const auto library = bundle.getChildFile ("Contents/x86_64-linux/Velmora Test Synth.so");
    setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE));

    auto foundInScanned = [&host, &scanned]
    {
        juce::StringArray found;
        for (const auto& description : host.knownPlugins.getTypes())
            if (description.fileOrIdentifier.startsWith (scanned.getFullPathName()))
                found.add (description.name);
        return found;
    };

    for (const int answer : { 0, 1 })
    {
        panel->agentStepResults.clear();
        panel->runRescanPluginsTool();
        ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; }, 5000)) << transcript();
        const auto text = shownAlert()->getDescription();
        const auto joined = text.removeCharacters ("\n");
        EXPECT_TRUE (text.contains ("Plug-in: Velmora Test Synth\n")) << text;
        EXPECT_TRUE (joined.contains (bundle.getFullPathName())) << text;
        EXPECT_TRUE (joined.contains ("SHA-256 (Velmora Test Synth.so):" + juce::SHA256 (library).toHexString())) << text;
        EXPECT_FALSE (text.contains ("Velmora Test Gain")) << text;
        EXPECT_TRUE (panel->agentStepResults.contains ("rescan_plugins: 1 new plug-in(s) found; none is scanned or registered "
                                                       "until the user confirms: " + bundle.getFullPathName() + "."))
            << results();
        EXPECT_FALSE (host.isScanning());
        EXPECT_TRUE (foundInScanned().isEmpty());

        shownAlert()->exitModalState (answer);
        pump (50);
        ASSERT_TRUE (pumpUntil ([&host] { return ! host.isScanning() && ! host.isTimerRunning(); }, 120000));
        if (answer == 0)
            EXPECT_TRUE (foundInScanned().isEmpty()) << "registered without the box";
    }
    EXPECT_EQ (foundInScanned(), juce::StringArray ({ "Velmora Test Synth" })) << host.getScanStatusText();

    // The registered bundle replaced in place (same path, another library): the rescan shows it
    // with the new library's digest, and after Cancel no scan has examined it.
    const auto recordedFingerprint = [&bundle]
    {
        const auto state = juce::parseXML (appDataDirectory().getChildFile ("plugin-scan-state.xml"));
        if (state != nullptr)
            for (auto* record : state->getChildWithTagNameIterator ("FILE"))
                if (record->getStringAttribute ("path") == bundle.getFullPathName())
                    return record->getStringAttribute ("fingerprint");
        return juce::String();
    };
    const auto before = recordedFingerprint();
    ASSERT_TRUE (before.isNotEmpty());
    const auto other = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3/Contents/x86_64-linux/Velmora Test Gain.so");
    ASSERT_TRUE (library.deleteFile() && other.copyFileTo (library));
    for (const int answer : { 0, 0 })
    {
        panel->agentStepResults.clear();
        panel->runRescanPluginsTool();
        ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; }, 5000)) << transcript() << results();
        const auto joined = shownAlert()->getDescription().removeCharacters ("\n");
        EXPECT_TRUE (joined.contains (bundle.getFullPathName())) << joined;
        EXPECT_TRUE (joined.contains ("SHA-256 (Velmora Test Synth.so):" + juce::SHA256 (other).toHexString())) << joined;
        EXPECT_FALSE (host.isScanning());
        shownAlert()->exitModalState (answer);
        pump (50);
        ASSERT_TRUE (pumpUntil ([&host] { return ! host.isScanning() && ! host.isTimerRunning(); }, 120000));
        EXPECT_EQ (recordedFingerprint(), before) << "the replaced bundle was examined without the box";
    }
}
