#include "selftest/ReleaseQualitySamplerChecks.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "editor/MainComponent.h"
#include "export/ProjectBackupManager.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "panels/InspectorComponent.h"
#include "selftest/ReleaseQualitySmoke.h"
#include "selftest/InspectorPicture.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"
#include "selftest/fixtures/TestInstruments.h"

#include <iostream>
#include <memory>

namespace
{
using Sampler = PluginStateRestoreSmoke::TestInstrument;

// The test sampler playing in track processor 0 now (a rebuild may have replaced it), or null.
Sampler* liveSampler (MainComponent& editor)
{
    auto* processor = editor.getAudioEngine().getTrackProcessor (0);
    return selfTestInstrumentOf<Sampler> (processor);
}

void setSound (MainComponent& editor, int sound)
{
    if (auto* sampler = liveSampler (editor))
        sampler->stateValue = sound;
}

bool soundIs (MainComponent& editor, int sound)
{
    const auto* sampler = liveSampler (editor);
    return sampler != nullptr && sampler->stateValue == sound;
}

juce::MemoryBlock savedStateOf (const MusicProject& project)
{
    return project.tracks.empty() ? juce::MemoryBlock() : std::as_const (project).tracks[0].instrument.state.get();
}

// The sampler's own state block for a sound: what capturing it must put into the song.
juce::MemoryBlock samplerStateFor (int sound)
{
    Sampler sampler (true);
    sampler.stateValue = sound;
    juce::MemoryBlock block;
    sampler.getStateInformation (block);
    return block;
}

// Track 0's saved state in the song the file opens as; empty when it does not open.
juce::MemoryBlock savedStateInFile (const juce::File& file)
{
    MusicProject reopened;
    ProjectManager manager;
    return manager.openProjectFile (reopened, file, true) ? savedStateOf (reopened) : juce::MemoryBlock();
}
} // namespace

void runReleaseQualitySamplerChecks (MainComponent& editor, const juce::File& folder, bool& verdict,
                                     const ReleaseQualitySamplerOptions& options)
{
    auto& engine = editor.getAudioEngine();
    auto& song = editor.getProject();
    auto* processor = engine.getTrackProcessor (0);

    printSmokeCheck ("sampler installed",
                     processor != nullptr && installTrackInstrument (*processor, HostedPlugin (std::make_unique<Sampler> (true))),
                     verdict);
    if (processor != nullptr)
    {
        processor->instrumentPluginId = "test-sampler";
        processor->trackId = "quality-original";
    }
    if (! song.tracks.empty())
    {
        auto& instrument = song.tracks[0].instrument;
        instrument.kind = "vst3";
        instrument.pluginId = "test-sampler";
    }
    editor.pluginHostingEnabled = true;
    engine.pluginHostingEnabled = true;

    // Save and reopen: the file's sound comes back, not the later unsaved one.
    setSound (editor, options.savedSound);
    editor.capturePluginStatesIntoProject();
    MusicProject snapshotS;
    snapshotS.copyFrom (song);
    const auto reopenFile = folder.getChildFile ("reopen-instrument.vlmx");
    // Saved as the user saves a song (Save As, the file chooser answered with the file) and
    // judged by the file written.
    printSmokeCheck ("sampler project saved",
                     saveAsThroughEditor (editor, reopenFile) && savedStateInFile (reopenFile) == samplerStateFor (options.savedSound),
                     verdict);

    setSound (editor, options.laterSound);
    editor.capturePluginStatesIntoProject();
    editor.getBackupManager().resetBaseline (song);
    printSmokeCheck ("public openProjectFile succeeds", editor.loadProjectAsync (reopenFile, 0), verdict);
    printSmokeCheck ("public reopen processor rebuild completes", waitForQuickRebuild (editor), verdict);
    printSmokeCheck ("public reopen restores saved sampler sound", soundIs (editor, 27), verdict);

    // A backup of S restored over the later sound: its state is in the song before any rebuild.
    setSound (editor, options.laterSound);
    const auto backup = editor.getBackupManager().writeAiBackup (snapshotS, "quality-restore");
    printSmokeCheck ("backup restore succeeds", editor.restoreBackup (backup), verdict);
    printSmokeCheck ("backup retains serialized sampler state before rebuild", savedStateOf (song) == savedStateOf (snapshotS), verdict);
    printSmokeCheck ("backup processor rebuild completes", waitForQuickRebuild (editor), verdict);
    printSmokeCheck ("backup restores saved sound instead of recapturing old instance", soundIs (editor, 27), verdict);

    // A preview takes the current sound into the song first and then leaves the song alone.
    setSound (editor, options.previewSound);
    MusicProject snapshotP;
    snapshotP.copyFrom (song);
    editor.previewGeneratedProject (snapshotP, "quality-preview");
    printSmokeCheck ("preview captures latest sampler state", savedStateOf (song) == samplerStateFor (options.previewSound), verdict);

    setSound (editor, options.previewChangedSound);
    const auto keptState = savedStateOf (song);
    editor.capturePluginStatesIntoProject();
    printSmokeCheck ("preview state cannot contaminate saved song", savedStateOf (song) == keptState, verdict);

    editor.restoreMainProjectAudioAfterPreview();
    printSmokeCheck ("return from preview restores original sound", soundIs (editor, 64), verdict);
    editor.stopPlayback();

    printSmokeCheck ("actual instrument product name is retained",
                     ! song.tracks.empty() && std::as_const (song).tracks[0].instrument.preset == "State restore test", verdict);

    editor.selectTrack (0);
    auto* inspector = editor.getInspector();
    inspector->refreshFromSelection();
    const auto picture = folder.getChildFile ("instrument-inspector.png");
    const bool written = saveComponentSnapshotPng (*inspector, picture);
    auto mismatch = describeInspectorPictureMismatch (picture, inspector->getWidth(), inspector->getHeight());
    // The panel's colours alone pass a panel that laid out no control; its layout names what it must show.
    if (written && mismatch.isEmpty())
        mismatch = describeInspectorPicture (picture, *inspector);
    if (written && mismatch.isNotEmpty())
        std::cout << "instrument inspector picture: " << mismatch << std::endl;
    printSmokeCheck ("instrument inspector renders", written && mismatch.isEmpty(), verdict);
}
