#include "selftest/ReleaseQualityTenTrackChecks.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "export/ProjectBackupManager.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "panels/MixerWorkspaceComponent.h"
#include "selftest/ReleaseQualitySmoke.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/TestInstruments.h"

#include <array>
#include <iostream>
#include <memory>
#include <vector>

// The editor's mixer workspace, which the run drives with its own mouse events.
struct ReleaseQualityTenTrackAccess
{
    static MixerWorkspaceComponent& mixer (MainComponent& editor) { return *editor.mixer; }
};

namespace
{
using SoundSampler = PluginSoundSmoke::SoundInstrument;
constexpr int trackCount = 10;
constexpr const char* samplerId = "performance-sampler";
constexpr double minute = 60000.0;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// The sound instruments the group installed, one per track processor; they count their state reads.
struct Samplers
{
    MainComponent& editor;
    std::array<SoundSampler*, trackCount> live {};

    // False when a processor no longer plays the instrument installed in it (a rebuild replaced it):
    // its reads can no longer be counted.
    bool intact() const
    {
        for (int k = 0; k < trackCount; ++k)
        {
            auto* processor = editor.getAudioEngine().getTrackProcessor (k);
            if (live[(size_t) k] == nullptr || processor == nullptr || selfTestInstrumentOf (processor) != live[(size_t) k])
                return false;
        }
        return true;
    }

    void resetReads()
    {
        if (intact())
            for (auto* sampler : live)
                sampler->stateCaptures = 0;
    }

    // No state was read since the last reset (and every instrument is still in place).
    bool untouched() const
    {
        if (! intact())
            return false;
        for (const auto* sampler : live)
            if (sampler->stateCaptures != 0)
                return false;
        return true;
    }
};

// The ten sound tracks and the sound instruments their processors run.
Samplers buildTenTracks (MainComponent& editor)
{
    makeReleaseQualitySoundTracks (editor, trackCount);
    Samplers samplers { editor };
    for (int k = 0; k < trackCount; ++k)
        if (auto* processor = editor.getAudioEngine().getTrackProcessor (k))
            samplers.live[(size_t) k] = selfTestInstrumentOf<SoundSampler> (processor);
    return samplers;
}

int countBackups (MainComponent& editor) { return editor.getBackupManager().listBackups().size(); }

bool aBackupEquals (MainComponent& editor, const juce::String& text)
{
    for (const auto& item : editor.getBackupManager().listBackups())
        if (item.file.loadFileAsString() == text)
            return true;
    return false;
}

// The editor's high-resolution clock counts from the machine's start and a last save at time 0 or
// before means "never": a last save 30 minutes back needs a clock past that, so a machine up for
// less than 35 minutes gets an editor clock moved on by one hour (it only ever moves forward).
void makeClockReachDeadline (MainComponent& editor)
{
    if (editor.currentTimeMs() > 35.0 * minute)
        return;
    auto clock = editor.highResolutionClock;
    editor.highResolutionClock = [clock]
    {
        return (clock != nullptr ? clock() : juce::Time::getMillisecondCounterHiRes()) + 60.0 * minute;
    };
}

// Checks 24 to 29: the scheduled save on a clean project, switched off, and at its deadline.
void checkScheduledSave (MainComponent& editor, Samplers& samplers, bool& verdict, const ReleaseQualityTenTrackOptions& options)
{
    auto& song = editor.getProject();
    makeClockReachDeadline (editor);

    editor.lastProcessorSignature = editor.computeProcessorSignature();
    editor.projectMarkedUnsaved = false;
    editor.getBackupManager().resetBaseline (song);
    editor.autosaveMinutes = 1;
    editor.lastAutosaveMs = editor.currentTimeMs() - 120000.0;
    editor.lastEditTimeMs = 0.0;
    samplers.resetReads();
    editor.runMainTick();
    editor.runMainTick();
    printSmokeCheck ("expired autosave on clean project never captures samplers", samplers.untouched(), verdict);

    editor.getBackupManager().setProject (juce::File(), "unified-save-smoke");
    const int before = countBackups (editor);
    song.changeCounter += 1;
    editor.autosaveMinutes = options.autosaveOffMinutes;
    editor.runMainTick();
    printSmokeCheck ("autosave off disables scheduled history too",
                     ! editor.autosaveInProgress.load() && countBackups (editor) == before, verdict);

    editor.autosaveMinutes = 30;
    editor.lastAutosaveMs = editor.currentTimeMs() - (30.0 * minute + 1.0);
    editor.runMainTick();
    printSmokeCheck ("30-minute deadline starts a combined save", editor.autosaveInProgress.load(), verdict);

    // The save writes on a job of its own and reports back through the message loop.
    auto& loop = *juce::MessageManager::getInstance();
    const auto end = nowMs() + 15000.0;
    while (editor.autosaveInProgress.load() && nowMs() < end)
    {
        loop.runDispatchLoopUntil (30);
        loop.runDispatchLoopUntil (10);
    }
    const int after = countBackups (editor);
    const auto projectFile = editor.getProjectManager().ensureProjectFile (song);
    const bool fileWritten = projectFile.existsAsFile();
    printSmokeCheck ("one timer saves matching project and history bytes",
                     ! editor.autosaveInProgress.load() && after == before + 1 && fileWritten
                         && aBackupEquals (editor, projectFile.loadFileAsString()),
                     verdict);
    printSmokeCheck ("autosave retains manual-save dirty baseline", editor.getBackupManager().hasChangesSinceBackup (song), verdict);

    editor.runMainTick();
    printSmokeCheck ("next timer tick does not start another history save",
                     ! editor.autosaveInProgress.load() && countBackups (editor) == after, verdict);
}

bool playbackCopyHasNoStates (const MusicProject& song)
{
    const auto copy = song.createPlaybackCopy();
    const auto& tracks = std::as_const (*copy).tracks;
    if (tracks.size() != (size_t) trackCount)
        return false;
    for (const auto& track : tracks)
        if (track.instrument.state.get().getSize() != 0 || track.clips.size() != 1)
            return false;
    return true;
}

juce::MouseEvent makeMixerMouseEvent (MixerWorkspaceComponent& mixer, float y)
{
    const juce::Point<float> at (568.0f, y);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &mixer, &mixer, now, at, now, 1, true);
}

// Checks 31 to 33: a hundred volume and playhead updates, then one committed volume step.
void checkVolumeAndSeek (MainComponent& editor, Samplers& samplers, bool& verdict, const ReleaseQualityTenTrackOptions& options)
{
    auto& song = editor.getProject();
    const auto start = nowMs();
    for (int i = 0; i < 100; ++i)
    {
        editor.setTrackVolume (i % trackCount, 0.5f);
        editor.getTransport().setPositionTicks (i * 120);
        editor.refreshPlayheadViews();
        if (i < options.extraStateReadsInVolumeLoop && samplers.intact())
        {
            juce::MemoryBlock state;
            samplers.live[0]->getStateInformation (state);
        }
    }
    song.performTrackVolumeChange (0, 1.0f, 0.5f);
    editor.trackMixChanged();
    std::cout << "Ten-track 100 volume/seek updates ms: " << nowMs() - start << std::endl;

    printSmokeCheck ("volume and seek never capture sampler state", samplers.untouched(), verdict);
    printSmokeCheck ("volume commit preserves undo", song.canUndo(), verdict);
    song.undo();
    printSmokeCheck ("volume undo restores prior gain", std::as_const (song).tracks[0].volume == 1.0f, verdict);
}

// Checks 34 to 37: a press and a downward drag on the master fader of a mixer too narrow for its
// ten strips, as one undoable master change.
void checkMasterGesture (MainComponent& editor, bool& verdict)
{
    auto& song = editor.getProject();
    song.tabs.clear();
    song.normaliseTabs();

    auto& mixer = ReleaseQualityTenTrackAccess::mixer (editor);
    mixer.setSize (650, 600);
    const float m0 = song.masterVolume;
    mixer.mouseDown (makeMixerMouseEvent (mixer, 350.0f));
    const float m1 = song.masterVolume;
    mixer.mouseDrag (makeMixerMouseEvent (mixer, 480.0f));
    const float m2 = song.masterVolume;
    mixer.mouseUp (makeMixerMouseEvent (mixer, 480.0f));

    printSmokeCheck ("overflow master receives mouse down and drag", m1 != m0 && m1 > m2, verdict);
    printSmokeCheck ("master gesture leaves hidden track gain unchanged", std::as_const (song).tracks[4].volume == 0.5f, verdict);
    song.undo();
    printSmokeCheck ("master gesture undo restores gain", song.masterVolume == m0, verdict);
    song.redo();
    printSmokeCheck ("master gesture redo restores gain", song.masterVolume == m2, verdict);
}

// Checks 38 to 42: 101 mute toggles, an exclusive solo moved from track 0 to 1, its undo and redo.
void checkMuteAndSolo (MainComponent& editor, Samplers& samplers, bool& verdict)
{
    auto& song = editor.getProject();
    auto& engine = editor.getAudioEngine();
    const auto& tracks = std::as_const (song).tracks;
    const auto processorFlag = [&engine] (int index, bool solo)
    {
        auto* processor = engine.getTrackProcessor (index);
        return processor != nullptr && (solo ? processor->soloed.load() : processor->muted.load());
    };

    const auto start = nowMs();
    for (int i = 0; i < 101; ++i)
        editor.toggleTrackSoloMute (0, false);
    printSmokeCheck ("mute reaches live processor", processorFlag (0, false), verdict);

    editor.toggleTrackSoloMute (0, true);
    editor.toggleTrackSoloMute (1, true);
    printSmokeCheck ("exclusive solo reaches live processors", ! processorFlag (0, true) && processorFlag (1, true), verdict);
    song.undo();
    printSmokeCheck ("solo undo restores previous solo", tracks[0].solo && ! tracks[1].solo, verdict);
    song.redo();
    printSmokeCheck ("solo redo restores selected solo", ! tracks[0].solo && tracks[1].solo, verdict);
    std::cout << "Ten-track 103 mute/solo toggles ms: " << nowMs() - start << std::endl;
    printSmokeCheck ("mute/solo never capture sampler state", samplers.untouched(), verdict);
}
} // namespace

void makeReleaseQualitySoundTracks (MainComponent& editor, int count)
{
    auto& song = editor.getProject();
    const auto fixture = makeReleaseQualityFixtureTrack();
    const MidiClip fixtureClip = std::as_const (fixture.clips).front();

    song.tracks.resize ((size_t) juce::jmax (1, count));
    for (size_t k = 0; k < song.tracks.size(); ++k)
    {
        auto& track = song.tracks[k];
        track.id = "performance-" + juce::String ((int) k);
        track.instrument = MusicInstrument();
        track.clips = std::vector<MidiClip> { fixtureClip };
    }
    song.normaliseTabs();

    auto& engine = editor.getAudioEngine();
    engine.rebuildTrackProcessors (song, false);
    const SharedMemoryBlock savedState (juce::MemoryBlock (1 << 20, true));
    for (size_t k = 0; k < song.tracks.size(); ++k)
    {
        auto* processor = engine.getTrackProcessor ((int) k);
        if (processor == nullptr || ! installTrackInstrument (*processor, HostedPlugin (std::make_unique<SoundSampler> (true))))
        {
            std::cerr << "Release quality smoke: track processor " << k << " refused its sound instrument" << std::endl;
            continue;
        }
        processor->instrumentPluginId = samplerId;
        processor->trackId = std::as_const (song).tracks[k].id;

        auto& instrument = song.tracks[k].instrument;
        instrument.kind = "vst3";
        instrument.pluginId = samplerId;
        instrument.preset = "State restore test";
        instrument.pluginProgramIndex = 0;
        instrument.pluginProgramName = "Warm Piano";
        instrument.state = savedState;
        instrument.statePluginId = samplerId;
    }
    editor.pluginHostingEnabled = true;
    engine.pluginHostingEnabled = true;
}

void runReleaseQualityTenTrackChecks (MainComponent& editor, bool& verdict, const ReleaseQualityTenTrackOptions& options)
{
    auto samplers = buildTenTracks (editor);
    checkScheduledSave (editor, samplers, verdict, options);

    samplers.resetReads();
    printSmokeCheck ("playback snapshots exclude all ten sampler blobs", playbackCopyHasNoStates (editor.getProject()), verdict);

    checkVolumeAndSeek (editor, samplers, verdict, options);
    checkMasterGesture (editor, verdict);
    checkMuteAndSolo (editor, samplers, verdict);
}
