#include "selftest/Fix4Smoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/tools/AgentToolCatalog.h"
#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "export/dialog/ExportDialogComponent.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginSounds.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestCallbacks.h"

#include <chrono>
#include <future>
#include <iostream>

namespace
{
// A running scan is awaited in 20 ms slices for at most 180 s, then the loop runs 300 ms more;
// true when no scan runs then.
bool waitForScan (PluginHost& host)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (host.isScanning() && juce::Time::getMillisecondCounterHiRes() - start < 180000.0)
        runMessageLoopFor (20);
    runMessageLoopFor (300);
    return ! host.isScanning();
}

Track fixtureTrack (const juce::String& id)
{
    Track track;
    track.id = id;
    track.name = "Original";
    MidiClip clip;
    clip.id = "fix4-clip";
    clip.name = "Phrase";
    clip.startTick = 0;
    clip.lengthTick = 1920;
    track.clips.push_back (clip);
    return track;
}

// The editor's song replaced, without undo, by two one-track tabs.
void buildFixtureSong (MainComponent& editor)
{
    auto& song = editor.getProject();
    song.tracks.clear();
    song.tabs.clear();
    song.tracks.push_back (fixtureTrack ("fix4-track"));
    song.tracks.push_back (fixtureTrack ("other-tab-track"));
    song.tabs.push_back ({ "fix4-tab", "Fixture", { 0 }, {} });
    song.tabs.push_back ({ "other-tab", "Other", { 1 }, {} });
    song.activeTabIndex = 0;
    editor.projectChanged (false);
}

juce::String trackName (MainComponent& editor, int index)
{
    const auto& tracks = std::as_const (editor.getProject()).tracks;
    return index < (int) tracks.size() ? tracks[(size_t) index].name : juce::String();
}

// The new-plug-in confirmation of a rescan, answered with Apply as the user would: the run itself
// installed the bundle. False when no such box is open.
bool applyNewPluginConfirmation()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
        {
            alert->exitModalState (1);
            return true;
        }
    return false;
}

PluginSoundList soundsOnWorker (const juce::PluginDescription& description)
{
    auto worker = std::async (std::launch::async, [description]
                              { return querySoundNames (description, makeNeverAbandon(), false); });
    while (worker.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        runMessageLoopFor (20);
    return worker.get();
}
} // namespace

bool runExportFormatMigrationSmoke (MainComponent& editor)
{
    bool passed = false;
    {
        auto dialog = std::make_unique<ExportDialogComponent> (editor);
        if (auto settings = dialog->openExportSettingsFile())
        {
            settings->setValue ("export.formatId", 3);
            settings->removeValue ("export.defaultsVersion");
            savePropertiesIfNeeded (*settings);
        }

        dialog->loadExportSettings();
        if (dialog->isMidiMode())
            dialog->openForAudio();
        dialog->setSize (620, 600);
        dialog->updateFormatControls();
        dialog->resized();

        const auto bitrateArea = dialog->getLocalArea (&dialog->bitrateBox, dialog->bitrateBox.getLocalBounds());
        const bool layout = dialog->formatBox.getSelectedId() == 3 && dialog->formatBox.isItemEnabled (3)
                            && dialog->formatBox.isEnabled() && dialog->bitrateBox.isVisible()
                            && ! dialog->bitDepthBox.isVisible() && dialog->bitrateBox.getWidth() > 100
                            && dialog->getLocalBounds().contains (bitrateArea);

        dialog->saveExportSettings();
        dialog->sampleRateBox.setSelectedId (3, juce::dontSendNotification);
        dialog->updateFormatControls();
        const bool rate = dialog->sampleRateBox.getSelectedId() == 2 && ! dialog->sampleRateBox.isItemEnabled (3);

        const auto reopened = std::make_unique<ExportDialogComponent> (editor);
        const bool reopenedAsMp3 = reopened->formatBox.getSelectedId() == 3;
        passed = layout && rate && reopenedAsMp3;
    }
    bool verdict = true;
    printSmokeCheck ("MP3 selector, bitrate layout, legacy migration and reopen", passed, verdict);
    return verdict;
}

bool runFix4Smoke (MainComponent& editor)
{
    bool verdict = true;
    auto check = [&verdict] (const juce::String& label, bool passed) { printSmokeCheck (label, passed, verdict); };
    auto& song = editor.getProject();
    auto& panel = *editor.getAiPanel();
    auto& host = editor.getPluginHost();
    auto results = [&panel] { return panel.agentStepResults.joinIntoString (" "); };

    buildFixtureSong (editor);
    const auto schemas = juce::JSON::toString (juce::var (AgentToolCatalog::buildChatToolSchemas (1)));
    check ("new tools have schemas", schemas.contains ("rename_track") && schemas.contains ("rescan_plugins"));

    auto* arguments = new juce::DynamicObject();
    const juce::var argumentsVar (arguments);
    arguments->setProperty ("trackId", "fix4-track");
    arguments->setProperty ("name", "Warm Piano");
    panel.runRenameTrackTool (argumentsVar);
    const auto& tracks = std::as_const (song).tracks;
    check ("rename mutates real track and returns readback",
           trackName (editor, 0) == "Warm Piano" && ! tracks[0].clips.empty() && tracks[0].clips[0].id == "fix4-clip"
               && results().contains ("rename_track confirmed"));

    song.undo();
    check ("rename undo restores name", trackName (editor, 0) == "Original");

    arguments->setProperty ("name", "   ");
    panel.runRenameTrackTool (argumentsVar);
    check ("blank rename rejected", trackName (editor, 0) == "Original");

    arguments->setProperty ("trackId", "other-tab-track");
    arguments->setProperty ("name", "Forbidden");
    panel.runRenameTrackTool (argumentsVar);
    check ("cross-tab rename rejected", trackName (editor, 1) == "Original");

    const auto prompt = panel.buildAgentSystemPrompt();
    check ("prompt contains clip IDs and only current instrument tool guidance",
           prompt.contains ("clipId=fix4-clip") && prompt.contains ("rescan_plugins")
               && ! prompt.contains ("Use UPDATE_TRACK or SET_TRACK_VOLUME")
               && ! prompt.contains ("unless the user explicitly asks for another tab"));
    std::cout << "Prompt fixture characters: " << prompt.length() << std::endl;

    panel.runRescanPluginsTool();
    check ("rescan reports asynchronous request", results().contains ("scan requested asynchronously"));
    check ("rescan completes in same process", waitForScan (host));
    std::cout << "Scan status: " << host.getScanStatusText() << std::endl;

    // The run's own set-up (a new folder, then the fixture copied into it) is no check of the
    // program: when it fails the run ends with what failed.
    const auto setUpFailed = [] (const juce::String& what)
    {
        std::cout << "FAIL set-up: " << what << std::endl;
        return false;
    };
    const auto folder = appDataDirectory().getChildFile ("new-plugin-" + juce::Uuid().toString());
    if (! folder.createDirectory().wasOk())
        return setUpFailed ("cannot create " + folder.getFullPathName());

    host.addScanFolder (folder);
    const auto searched = host.getVst3SearchPath();
    bool joined = false;
    for (int i = 0; i < searched.getNumPaths(); ++i)
        joined = joined || searched[i] == folder;
    check ("added folder joins the host's search folders", joined);
    check ("empty folder scan finishes", waitForScan (host));

    const auto bundle = juce::File::getCurrentWorkingDirectory()
                            .getChildFile ("build/ZervParameterFixture_artefacts/Release/VST3/Zerv Parameter Fixture.vst3");
    if (! bundle.isDirectory() || ! bundle.copyDirectoryTo (folder.getChildFile (bundle.getFileName())))
        return setUpFailed ("cannot install " + bundle.getFullPathName() + " into the new folder");

    panel.runRescanPluginsTool();
    // A bundle the host has not seen is scanned only once the user confirms it.
    if (applyNewPluginConfirmation())
    {
        // The answer reaches the box's callback through the message loop, which starts the scan.
        const auto answeredAt = juce::Time::getMillisecondCounterHiRes();
        while (! host.isScanning() && juce::Time::getMillisecondCounterHiRes() - answeredAt < 5000.0)
            runMessageLoopFor (20);
    }
    check ("new installation scan finishes", waitForScan (host));

    bool discovered = false, bbcPresent = false;
    for (const auto& description : getInstrumentDescriptions (host))
    {
        const bool inside = juce::File (description.fileOrIdentifier).isAChildOf (folder);
        discovered = discovered || inside;
        if (inside)
        {
            const auto sounds = soundsOnWorker (description);
            check ("installed fixture exposes real searchable sounds",
                   sounds.available && sounds.names.contains ("Warm Piano") && sounds.names.contains ("Bright Piano"));
        }
        else if (description.name == "BBC Symphony Orchestra")
        {
            bbcPresent = true;
            const auto sounds = soundsOnWorker (description);
            check ("BBC Symphony Orchestra reports private sound browser", sounds.available && sounds.names.isEmpty());
        }
    }
    if (! bbcPresent)
        printSmokeSkip ("BBC Symphony Orchestra reports private sound browser", "the instrument is not installed");
    bool found = true;
    printSmokeCheck ("new VST discovered without restarting host", discovered, found);
    return verdict && found;
}
