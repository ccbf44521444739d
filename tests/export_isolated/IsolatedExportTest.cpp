// The parent side: workspace, job, child, progress, result and clean-up.

#include "FaultAtCallLog.h"
#include "IsolatedExportSupport.h"
#include "TableTexts.h"

#include "i18n/tools/UiTextTableFile.h"
#include "model/AtomicFile.h"

#include <csignal>
#include <thread>

using namespace velmora::test;

namespace
{
using Clock = std::chrono::steady_clock;

TEST_F (IsolatedExportTest, MixExportRunsInAChildAndCleansUp)
{
    auto settings = exportSettings();
    settings.bitDepth = 16;
    settings.maxSeconds = 2.5;
    const auto output = out.getChildFile ("Song.wav");

    std::vector<double> reports;
    juce::StringArray attributeOrder;
    juce::String childProject;
    int workspaceMode = -1, workspacesSeen = 0;
    juce::String workspaceName;
    const auto progress = [&] (double p)
    {
        reports.push_back (p);
        const auto current = workspaces();
        workspacesSeen = juce::jmax (workspacesSeen, current.size());
        if (current.size() != 1 || attributeOrder.size() > 0)
            return;
        workspaceName = current[0].getFileName();
        workspaceMode = modeOf (current[0]);
        if (const auto job = juce::parseXML (current[0].getChildFile ("job.xml")))
        {
            for (int i = 0; i < job->getNumAttributes(); ++i)
                attributeOrder.add (job->getAttributeName (i) + "=" + job->getAttributeValue (i));
            // The song travels in a file of its own, not inside the job.
            EXPECT_EQ (job->getChildByName ("Project"), nullptr);
            childProject = current[0].getChildFile ("song.json").loadFileAsString();
        }
    };

    juce::String message = "stale";
    const auto song = oneNoteSong();
    ASSERT_TRUE (runIsolatedAudioExport (song, output, settings, {}, progress, message)) << message;
    EXPECT_EQ (message, "");

    // The child wrote the file itself; nothing is left in the temp folder.
    const auto audio = readAudioFile (output);
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_GT (audio.getNumSamples(), 0);
    EXPECT_TRUE (workspaces().isEmpty());
    EXPECT_EQ (workspacesSeen, 1);

    // The workspace: private, named with 32 lower-case hex digits; the job's attributes in order.
    EXPECT_EQ (workspaceMode, 0700);
    EXPECT_TRUE (workspaceName.startsWith ("Velmora-export-"));
    EXPECT_EQ (workspaceName.fromFirstOccurrenceOf ("Velmora-export-", false, false).length(), 32);
    EXPECT_TRUE (workspaceName.fromFirstOccurrenceOf ("Velmora-export-", false, false).containsOnly ("0123456789abcdef"));
    ASSERT_EQ (attributeOrder.size(), 10) << attributeOrder.joinIntoString (" ");
    EXPECT_EQ (attributeOrder[0], "output=" + output.getFullPathName());
    const char* names[] = { "output", "format", "rate", "blockSize", "bits", "bitrate", "maxSeconds", "startTick", "endTick", "stems" };
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (attributeOrder[i].startsWith (juce::String (names[i]) + "=")) << attributeOrder[i];
    EXPECT_EQ (attributeOrder[4], "bits=16");
    EXPECT_EQ (attributeOrder[9], "stems=0");
    MusicProject received;
    ASSERT_TRUE (received.loadFromJsonText (childProject));
    ASSERT_EQ (received.tracks.size(), 1u);
    ASSERT_EQ (received.tracks[0].clips.size(), 1u);
    EXPECT_EQ (received.tracks[0].clips[0].notes.size(), 1u);

    // Progress: 0 before the child's first write, never falling, 1 at the end.
    ASSERT_GE (reports.size(), 2u);
    EXPECT_EQ (reports.front(), 0.0);
    EXPECT_EQ (reports.back(), 1.0);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE (reports[i], reports[i - 1]);
}

TEST_F (IsolatedExportTest, StemsJobWritesOneFilePerTrackIntoTheFolder)
{
    auto settings = exportSettings();
    settings.stems = true;
    const auto folder = out.getChildFile ("Song_stems");

    juce::String message;
    ASSERT_TRUE (runIsolatedAudioExport (oneNoteSong (2), folder, settings, {}, nullptr, message)) << message;
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 2);
    EXPECT_TRUE (workspaces().isEmpty());
}

TEST_F (IsolatedExportTest, FailuresCarryTheChildsTextOrTheCrashText)
{
    juce::String message;

    // The renderer refused: its own text.
    EXPECT_FALSE (runIsolatedAudioExport (emptySong (1), out.getChildFile ("Empty.wav"), exportSettings(), {}, nullptr, message));
    EXPECT_EQ (message, "There is no audio or MIDI content to export.");

    // The job cannot be written.
    setAtomicWriteHookForTesting ([] (const juce::File&) { return false; });
    EXPECT_FALSE (runIsolatedAudioExport (oneNoteSong(), out.getChildFile ("x.wav"), exportSettings(), {}, nullptr, message));
    setAtomicWriteHookForTesting ({});
    EXPECT_EQ (message, "Could not prepare export.");
    EXPECT_TRUE (workspaces().isEmpty());

    // The worker program cannot be started.
    setExportWorkerExecutable (root.getChildFile ("missing-program"));
    EXPECT_FALSE (runIsolatedAudioExport (oneNoteSong(), out.getChildFile ("x.wav"), exportSettings(), {}, nullptr, message));
    EXPECT_EQ (message, "Could not start export worker.");

    // No workspace can be created.
    const ScopedEnv noTemp ("TMPDIR", root.getChildFile ("no-such-folder").getFullPathName().toRawUTF8());
    EXPECT_FALSE (runIsolatedAudioExport (oneNoteSong(), out.getChildFile ("x.wav"), exportSettings(), {}, nullptr, message));
    EXPECT_EQ (message, "Could not create export workspace.");

    EXPECT_TRUE (workspaces().isEmpty());
}

// What the child answers decides: a complete export with warnings is a success that carries them;
// only a result without ok, a failed exit or a missing result is a failure.
TEST_F (IsolatedExportTest, WarningsOfACompleteExportAreNoFailure)
{
    struct Case { const char* name; const char* result; int exitCode; bool succeeded; const char* message; };
    const Case cases[] = {
        { "success with warnings", "<AudioExportResult ok=\"1\" error=\"Skipped FX 'Gone': plugin is not available.\"/>", 0, true,
          "Skipped FX 'Gone': plugin is not available." },
        { "success without warnings", "<AudioExportResult ok=\"1\" error=\"\"/>", 0, true, "" },
        { "failure with its text", "<AudioExportResult ok=\"0\" error=\"Instrument preparation failed.\"/>", 0, false,
          "Instrument preparation failed." },
        { "ok written but a failed exit", "<AudioExportResult ok=\"1\" error=\"late\"/>", 1, false, "late" },
        { "no result", "", 0, false, "An instrument crashed during export. Your project is still open." },
    };
    const auto child = root.getChildFile ("fake-export-child");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Called as <child> --isolated-audio-export <workspace>/job.xml; writes the result beside the job.
        juce::String script ("#!/bin/sh\nws=$(dirname \"$2\")\n");
        if (juce::String (c.result).isNotEmpty())
            script << "cat > \"$ws/result.xml.tmp\" <<'EOF'\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << c.result
                   << "\nEOF\nmv \"$ws/result.xml.tmp\" \"$ws/result.xml\"\n";
        script << "exit " << c.exitCode << "\n";
        ASSERT_TRUE (child.replaceWithText (script, false, false, "\n"));
        ASSERT_TRUE (child.setExecutePermission (true));
        setExportWorkerExecutable (child);

        juce::String message ("before");
        EXPECT_EQ (runIsolatedAudioExport (oneNoteSong(), out.getChildFile ("Song.wav"), exportSettings(), {}, nullptr, message), c.succeeded);
        EXPECT_EQ (message, c.message);
        EXPECT_TRUE (workspaces().isEmpty());
    }
}

TEST_F (IsolatedExportTest, AnInstrumentThatKillsTheChildLeavesTheCallerRunning)
{
    const auto killer = describeFixtureBundle ("Velmora Test Kill In Audio");
    const auto output = out.getChildFile ("Killed.wav");

    juce::String message;
    EXPECT_FALSE (runIsolatedAudioExport (fixtureInstrumentSong (killer), output, exportSettings(), listOf (killer), nullptr, message));
    EXPECT_EQ (message, crashText());
    EXPECT_TRUE (workspaces().isEmpty());
    EXPECT_TRUE (tmp.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
    EXPECT_FALSE (output.exists());
}

// The child hosts the song's plug-ins in process: a fault in one of their lifecycle calls is
// contained there, and the export ends with its own answer (the file, or the text that names the
// failure, in the language of the user's settings) rather than the child's death and the crash text.
TEST_F (IsolatedExportTest, LifecycleFaultsInTheChildEndWithTheExportsOwnAnswer)
{
    struct Case
    {
        const char* name;
        const char* product;
        bool master;        // the plug-in is the song's master insert; otherwise its track's instrument
        const char* knob;   // the fixture's misbehaviour switch, set to 1; empty for none
        const char* language; // the settings' "ui.language", which the child reads
        UiLanguage uiLanguage;
        bool succeeded;
        std::function<juce::String (UiLanguage)> message;
        const char* folder = VELMORA_LIFECYCLE_FIXTURE_VST3_DIR;
    };
    const Case cases[] = {
        { "instrument faulting while destroyed after the render", "Velmora Test Fault On Terminate", false, "", "English",
          UiLanguage::English, true, [] (UiLanguage) { return juce::String(); } },
        { "instrument faulting in its activation", "Velmora Test Fault On Second Prepare", false, "VELMORA_FIXTURE_FAULT_FROM_PREPARE",
          "German", UiLanguage::German, false,
          [] (UiLanguage l)
          {
              return tableText ("Instrument plugin failed during export for track '", l) + "Track 1"
                   + tableText ("'; export was stopped without substituting another instrument.", l);
          } },
        { "master insert faulting in its activation", "Velmora Test Fault In Prepare", true, "", "Japanese", UiLanguage::Japanese,
          false, [] (UiLanguage l) { return tableText ("Master FX failed to load: ", l) + "Velmora Test Fault In Prepare"; } },
        // Its first blocks are the warm-up's: the answer names the track and the crash, not a preparation.
        { "instrument faulting in its blocks", "Velmora Test Crash In Audio", false, "", "French", UiLanguage::French, false,
          [] (UiLanguage l)
          {
              return tableText ("The instrument plug-in of track '", l) + "Track 1"
                   + tableText ("' crashed while rendering, so the export was stopped.", l);
          },
          VELMORA_FIXTURE_VST3_DIR },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fixture = describeFixtureBundle (c.product, c.folder);
        ASSERT_EQ (fixture.name, c.product);
        {
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("ui.language", juce::String (c.language));
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        auto song = oneNoteSong();
        if (c.master)
        {
            FxSlot slot;
            slot.pluginId = fixture.createIdentifierString();
            slot.pluginName = fixture.name;
            song.masterFxChain = { slot };
        }
        else
        {
            song = fixtureInstrumentSong (fixture);
        }
        std::unique_ptr<ScopedEnv> knob; // inherited by the child
        if (*c.knob != 0)
            knob = std::make_unique<ScopedEnv> (c.knob, "1");

        const auto output = out.getChildFile (juce::String (c.product) + ".wav");
        juce::String message ("before");
        EXPECT_EQ (runIsolatedAudioExport (song, output, exportSettings(), listOf (fixture), nullptr, message), c.succeeded) << message;
        EXPECT_EQ (message, c.message (c.uiLanguage));
        EXPECT_TRUE (workspaces().isEmpty());
        EXPECT_EQ (output.existsAsFile(), c.succeeded);
        if (c.succeeded)
        {
            // The instrument played its note before it faulted on its way out.
            const auto audio = readAudioFile (output);
            ASSERT_EQ (audio.getNumChannels(), 2);
            EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
        }
    }
}

// A plug-in that faults in its process while the child renders: the export answers with the text
// that names the track (and the effect, or the master effect) and the crash, in the language of the
// user's settings, writes no file, and the child never calls the faulted instance again (no block,
// release or destruction after its fault).
TEST_F (IsolatedExportTest, AProcessFaultInTheChildNamesItAndTheInstanceIsNeverCalledAgain)
{
    enum class Road { instrument, trackInsert, masterInsert };
    struct Case
    {
        const char* name;
        const char* product;
        Road road;
        const char* language; // the settings' "ui.language", which the child reads
        UiLanguage uiLanguage;
        std::function<juce::String (UiLanguage)> message;
    };
    const Case cases[] = {
        { "instrument", "Velmora Test Fault At", Road::instrument, "English", UiLanguage::English,
          [] (UiLanguage) { return juce::String ("The instrument plug-in of track 'Track 1' crashed while rendering, so the export was stopped."); } },
        { "track insert", "Velmora Test Fault At Effect", Road::trackInsert, "Russian", UiLanguage::Russian,
          [] (UiLanguage l)
          {
              return tableText ("The effect plug-in '", l) + "Velmora Test Fault At Effect" + tableText ("' of track '", l) + "Track 1"
                   + tableText ("' crashed while rendering. The export was stopped.", l);
          } },
        { "master insert", "Velmora Test Fault At Effect", Road::masterInsert, "English", UiLanguage::English,
          [] (UiLanguage) { return juce::String ("Master FX crashed during render: Velmora Test Fault At Effect"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fixture = describeFixtureBundle (c.product, VELMORA_FAULT_AT_FIXTURE_VST3_DIR);
        ASSERT_EQ (fixture.name, c.product);
        {
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("ui.language", juce::String (c.language));
            ASSERT_TRUE (settings.saveIfNeeded());
        }
        auto song = c.road == Road::instrument ? fixtureInstrumentSong (fixture) : oneNoteSong();
        FxSlot slot;
        slot.pluginId = fixture.createIdentifierString();
        slot.pluginName = fixture.name;
        if (c.road == Road::trackInsert)
            song.tracks.front().fxChain = { slot };
        else if (c.road == Road::masterInsert)
            song.masterFxChain = { slot };
        const auto callLog = root.getChildFile (juce::String (c.name).replace (" ", "-") + ".calls");
        const ScopedEnv at ("VELMORA_FIXTURE_FAULT_AT", "process"); // inherited by the child
        const ScopedEnv log ("VELMORA_FIXTURE_CALL_LOG", callLog.getFullPathName().toRawUTF8());

        // A call into the faulted instance may never return (a lock its faulted block held): the
        // export is cancelled after 30 s, which fails the case with its own text.
        std::atomic<bool> cancel { false };
        auto settings = exportSettings();
        settings.cancelFlag = &cancel;
        juce::WaitableEvent ended;
        std::thread watchdog ([&]
        {
            if (! ended.wait (30000))
                cancel = true;
        });

        const auto output = out.getChildFile (juce::String (c.product) + ".wav");
        juce::String message ("before");
        EXPECT_FALSE (runIsolatedAudioExport (song, output, settings, listOf (fixture), nullptr, message));
        ended.signal();
        watchdog.join();
        EXPECT_FALSE (cancel.load()) << "the child did not end within 30 s";
        EXPECT_EQ (message, c.message (c.uiLanguage));
        EXPECT_FALSE (output.exists());
        EXPECT_TRUE (workspaces().isEmpty());
        EXPECT_EQ (callsAfterTheFault (callLog), "");
    }
}

TEST_F (IsolatedExportTest, CancelEndsAHangingChildAndItsGroup)
{
    const auto hang = describeFixtureBundle ("Velmora Test Hang In Audio");
    std::atomic<bool> cancel { false };
    auto settings = exportSettings();
    settings.cancelFlag = &cancel;

    // Once the child is inside the hanging block (or on its way there), note its process and cancel.
    int child = 0, polls = 0;
    Clock::time_point cancelledAt {};
    const auto progress = [&] (double)
    {
        if (child == 0)
            if (const auto found = workspaces(); found.size() == 1)
                if (const auto pids = processesWithArgument (found[0].getFullPathName()); pids.size() == 1)
                    child = pids[0];
        if (++polls == 40)
        {
            EXPECT_EQ (modeOf (workspaces()[0]), 0700);
            cancelledAt = Clock::now();
            cancel = true;
        }
    };

    juce::String message;
    EXPECT_FALSE (runIsolatedAudioExport (fixtureInstrumentSong (hang), out.getChildFile ("Hung.wav"), settings, listOf (hang),
                                          progress, message));
    const auto returnedAfter = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - cancelledAt).count();

    EXPECT_EQ (message, "Cancelled.");
    EXPECT_LT (returnedAfter, 6000);
    ASSERT_GT (child, 0);
    // The group was killed; members that outlived their parent are reaped by init a moment later.
    const auto reapBy = Clock::now() + std::chrono::seconds (3);
    while (::kill (-child, 0) == 0 && Clock::now() < reapBy)
        juce::Thread::sleep (20);
    errno = 0;
    EXPECT_EQ (::kill (-child, 0), -1);
    EXPECT_EQ (errno, ESRCH);
    EXPECT_TRUE (workspaces().isEmpty());
}

TEST_F (IsolatedExportTest, WorkspaceRemovalTakesOnlyTheProtocolFiles)
{
    const auto workspace = tmp.getChildFile ("Velmora-export-0123");
    ASSERT_TRUE (workspace.createDirectory());
    for (const auto* name : { "job.xml", "song.json", "progress.txt", "result.xml", ".velmora-1234-0123456789abcdef.tmp" })
        ASSERT_TRUE (workspace.getChildFile (name).replaceWithText ("x"));
    const auto stranger = workspace.getChildFile ("notes.txt");
    ASSERT_TRUE (stranger.replaceWithText ("keep"));

    EXPECT_FALSE (removeExportWorkspace (workspace));
    EXPECT_EQ (workspace.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_TRUE (stranger.existsAsFile());

    ASSERT_TRUE (stranger.deleteFile());
    EXPECT_TRUE (removeExportWorkspace (workspace));
    EXPECT_FALSE (workspace.exists());
}

TEST_F (IsolatedExportTest, PrivateHostKnowsExactlyTheJobsPlugins)
{
    EXPECT_EQ (createPrivatePluginHost ({}), nullptr);
    EXPECT_TRUE (copyKnownPluginList (nullptr).descriptions.isEmpty());

    PluginDescriptionList list;
    list.descriptions.add (describeFixtureBundle ("Velmora Test Synth"));
    list.descriptions.add (describeFixtureBundle ("Velmora Test Gain"));
    const auto host = createPrivatePluginHost (list);
    ASSERT_NE (host, nullptr);

    const auto copy = copyKnownPluginList (host.get());
    juce::StringArray names;
    for (const auto& d : copy.descriptions)
        names.add (d.name);
    names.sort (true);
    EXPECT_EQ (names.joinIntoString ("|"), "Velmora Test Gain|Velmora Test Synth");
    EXPECT_FALSE (PluginHost::getPluginListFile().exists());
}
} // namespace
