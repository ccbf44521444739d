#include "selftest/ProjectSmoke.h"

#include "core/JsonReader.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "selftest/PluginStateSmokes.h"
#include "selftest/fixtures/SmokeProjects.h"

#include <utility>

namespace
{
// The fader's top gain.
constexpr float faderMaximumGain = 2.0f;

bool loadInto (MusicProject& project, const juce::File& file, juce::String* error = nullptr)
{
    ProjectManager manager;
    const bool opened = manager.openProjectFile (project, file, false);
    if (error != nullptr)
        *error = manager.lastError;
    return opened;
}

// The song saved the way the editor saves a bound file (ProjectManager::save over it).
bool saveThroughProjectManager (const MusicProject& song, const juce::File& file)
{
    if (! file.create().wasOk())
        return false;
    MusicProject copy;
    copy.copyFrom (song);
    ProjectManager manager;
    manager.currentFile = file;
    return manager.save (copy);
}

// The written file, read as JSON, holds the two-tab fixture: 120 BPM, 480 ppq, the tracks
// "Export Smoke" and "Smoke Drums" in that order.
bool holdsTwoTabFixture (const juce::File& file)
{
    const auto parsed = JsonReader::parse (file.loadFileAsString());
    const auto& song = parsed.value;
    const auto* tracks = song["tracks"].getArray();
    return parsed.ok() && (double) song["tempoBpm"] == 120.0 && (int) song["ppq"] == 480 && tracks != nullptr
           && tracks->size() == 2 && (*tracks)[0]["name"].toString() == "Export Smoke"
           && (*tracks)[1]["name"].toString() == "Smoke Drums";
}

// The checks of a loaded copy of the fixture; each line only when the song was read.
void checkRoundTrip (const MusicProject& fixture, MusicProject& loaded, SmokeReport& report)
{
    const auto& read = std::as_const (loaded);
    appendSmokeCheck (report, "roundtrip: track count", read.tracks.size() == fixture.tracks.size());
    appendSmokeCheck (report, "roundtrip: tab count", read.tabs.size() == fixture.tabs.size());
    appendSmokeCheck (report, "roundtrip: tempo/ppq",
                      std::abs (read.tempoBpm - fixture.tempoBpm) < 0.01f && read.ppq == fixture.ppq);

    const bool counts = read.tracks.size() == 2
                        && read.tracks[0].clips.size() == 1 && read.tracks[0].clips[0].notes.size() == 4
                        && read.tracks[1].clips.size() == 1 && read.tracks[1].clips[0].notes.size() == 8;
    appendSmokeCheck (report, "roundtrip: clip/note counts", counts);
    if (counts)
    {
        const auto& note = read.tracks[0].clips[0].notes[0];
        appendSmokeCheck (report, "roundtrip: note fields",
                          note.pitch == 60 && note.velocity == 96 && note.durationTick == fixture.ppq / 2);
    }

    bool fx = false;
    if (read.tracks.size() > 1)
    {
        const auto& drums = read.tracks[1];
        fx = drums.eq.lowEnabled && std::abs (drums.eq.lowGainDb - 2.5f) < 0.01f && drums.comp.enabled;
    }
    appendSmokeCheck (report, "roundtrip: fx settings", fx);

    loaded.activeTabIndex = 0;
    const auto first = loaded.getActiveTabTrackIndices();
    loaded.activeTabIndex = 1;
    const auto second = loaded.getActiveTabTrackIndices();
    appendSmokeCheck (report, "tabs: per-tab track filter", first == std::vector<int> { 0 } && second == std::vector<int> { 1 });

    // The edit under undo: track 1's first clip loses its notes and the track its name.
    const bool hasClip = ! read.tracks.empty() && ! read.tracks[0].clips.empty();
    const auto noteCount = [&loaded]
    {
        const auto& tracks = std::as_const (loaded).tracks;
        return ! tracks.empty() && ! tracks[0].clips.empty() ? (int) tracks[0].clips[0].notes.size() : -1;
    };
    const auto trackName = [&loaded]
    {
        const auto& tracks = std::as_const (loaded).tracks;
        return tracks.empty() ? juce::String() : tracks[0].name;
    };
    const int remembered = noteCount();
    loaded.beginUndoableEdit ("smoke edit");
    if (hasClip)
    {
        auto& track = loaded.tracks[0];
        track.clips[0].notes.clear();
        track.name = "Mutated";
    }
    appendSmokeCheck (report, "undo available", loaded.canUndo());
    loaded.undo();
    appendSmokeCheck (report, "undo restores state", hasClip && noteCount() == remembered && trackName() == "Export Smoke");
    appendSmokeCheck (report, "redo available", loaded.canRedo());
    loaded.redo();
    appendSmokeCheck (report, "redo re-applies edit", hasClip && noteCount() == 0 && trackName() == "Mutated");
}

// Broken project files are refused and leave the open song as it was.
void checkRejectedFiles (const juce::File& folder, SmokeReport& report)
{
    auto open = makeTwoTabSmokeProject();

    const auto corrupt = folder.getChildFile ("corrupt.vlmx");
    writeSmokeTextFile (corrupt, "{ this is not valid json !!!");
    appendSmokeCheck (report, "corrupt file rejected", ! loadInto (open, corrupt));
    appendSmokeCheck (report, "corrupt load keeps old project", std::as_const (open).tracks.size() == 2);

    const auto empty = folder.getChildFile ("empty.vlmx");
    writeSmokeTextFile (empty, {});
    appendSmokeCheck (report, "empty file rejected", ! loadInto (open, empty));
}
} // namespace

void runReferenceRetentionSmoke (const juce::File& folder, SmokeReport& report)
{
    MusicProject project;
    project.tracks.resize (1);
    {
        auto& track = project.tracks[0];
        track.clips.resize (1);
        auto& clip = track.clips[0];
        clip.lengthTick = 1920;
        clip.notes.resize (1);
        clip.notes[0].durationTick = 120;
        track.volume = 0.75f;
        track.pan = -0.25f;
        track.instrument.state = SharedMemoryBlock ("before", 6);
        track.instrument.parameterState["cutoff"] = 0.25f;
    }
    project.snapGridTicks = 37;

    // Read through const access only: a writing access would give the live side copies of its own.
    const auto& live = std::as_const (project);
    const auto* trackBefore = &live.tracks[0];
    const auto* clipBefore = &live.tracks[0].clips[0];
    const auto* noteBefore = &live.tracks[0].clips[0].notes[0];
    const auto beforeText = project.toJsonText();

    project.beginUndoableEdit ("reference retention smoke");
    appendSmokeCheck (report, "snapshot capture preserves live track/clip/note addresses",
                      &live.tracks[0] == trackBefore && &live.tracks[0].clips[0] == clipBefore
                          && &live.tracks[0].clips[0].notes[0] == noteBefore);

    {
        auto& track = project.tracks[0];
        auto& clip = track.clips[0];
        clip.notes[0].pitch = 72;
        clip.notes[0].startTick = 240;
        clip.startTick = 480;
        track.volume = faderMaximumGain;
        track.pan = 0.5f;
        track.instrument.state = SharedMemoryBlock ("after", 5);
        track.instrument.parameterState["cutoff"] = 0.75f;
    }
    project.snapGridTicks = 91;
    const auto afterText = project.toJsonText();

    project.undo();
    appendSmokeCheck (report, "snapshot undo restores notes clips mix VST state and parameters",
                      project.toJsonText() == beforeText && project.snapGridTicks == 37);
    project.redo();
    appendSmokeCheck (report, "snapshot redo restores notes clips mix VST state and parameters",
                      project.toJsonText() == afterText && project.snapGridTicks == 91);

    bool reloaded = false;
    const auto roundTrip = folder.getChildFile ("snapshot-undo-roundtrip.vlmx");
    if (writeTextFileAtomically (roundTrip, project.toJsonText()))
    {
        MusicProject read;
        reloaded = loadInto (read, roundTrip) && read.toJsonText() == afterText;
    }
    appendSmokeCheck (report, "snapshot edit undo redo save reload preserves song data", reloaded);

    project.clearUndoHistory();
    project.performTrackVolumeChange (0, 0.75f, faderMaximumGain);
    project.undo();
    appendSmokeCheck (report, "fader undo restores prior gain", live.tracks[0].volume == 0.75f);
    project.redo();
    appendSmokeCheck (report, "fader redo uses Theme maximum", live.tracks[0].volume == faderMaximumGain);

    project.performTrackVolumeChange (-1, 0.5f, faderMaximumGain);
    project.undo();
    appendSmokeCheck (report, "master fader undo restores prior gain", project.masterVolume == 0.5f);
    project.redo();
    appendSmokeCheck (report, "master fader redo uses Theme maximum", project.masterVolume == faderMaximumGain);
}

int runProjectSmokeTest (const juce::File& folder)
{
    folder.createDirectory();
    SmokeReport report { "Velmora project smoke test\n\n" };

    runPluginStateRestoreSmoke (folder, report);
    runAiParameterSmoke (folder, report);
    runReferenceRetentionSmoke (folder, report);
    runPluginSoundSmoke (folder, report);

    const auto fixture = makeTwoTabSmokeProject();
    const auto projectFile = folder.getChildFile ("smoke-project.vlmx");
    projectFile.deleteFile();
    const bool written = saveThroughProjectManager (fixture, projectFile);
    appendSmokeCheck (report, "save writes file", written && projectFile.getSize() > 64 && holdsTwoTabFixture (projectFile));

    MusicProject loaded;
    juce::String loadError;
    const bool opened = loadInto (loaded, projectFile, &loadError);
    appendSmokeCheck (report, "load succeeds", opened, loadError);
    if (opened)
        checkRoundTrip (fixture, loaded, report);

    checkRejectedFiles (folder, report);

    report.text << smokeReportSummary (report.allPassed);
    writeSmokeReportFile (folder.getChildFile ("project-smoke-report.txt"), report.text);
    return report.allPassed ? 0 : 1;
}

int runProjectSmokeTest()
{
    // In the run's own working folder: a folder shared by every run on the machine would mix their files.
    return runProjectSmokeTest (juce::File::getCurrentWorkingDirectory().getChildFile ("QuenfieldProjectSmoke"));
}
