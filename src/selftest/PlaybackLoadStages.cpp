#include "selftest/PlaybackLoadStages.h"

#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/TimelineComponent.h"
#include "export/MidiFileExport.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/ScenarioCallbacks.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <atomic>
#include <iostream>
#include <memory>

namespace PlaybackLoadStagesDetail
{
juce::MouseEvent mouseEventOn (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                               juce::ModifierKeys modifiers, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &target, &target, now, downPosition, now, 1, dragged);
}
} // namespace PlaybackLoadStagesDetail

namespace
{
using PlaybackLoadStagesDetail::leftButton;
using PlaybackLoadStagesDetail::mouseEventOn;

MidiClipEvent pedalEvent (int tick, int value)
{
    const juce::uint8 bytes[] { 0xB2, 64, (juce::uint8) value }; // channel 3
    MidiClipEvent event;
    event.tick = tick;
    event.data = MidiEventBytes (bytes, sizeof (bytes));
    event.order = tick;
    return event;
}

MidiClip editFixtureClip (bool withPedalDown)
{
    MidiClip clip;
    clip.id = "midi-edit-clip";
    clip.startTick = 120;
    clip.lengthTick = 480;
    clip.sourceMidi = true;
    Note note;
    note.id = "midi-edit-note";
    note.pitch = 60;
    note.startTick = 120;
    note.durationTick = 240;
    note.velocity = 100;
    clip.notes.push_back (note);
    if (withPedalDown)
        clip.midiEvents.push_back (pedalEvent (60, 127));
    clip.midiEvents.push_back (pedalEvent (360, 0));
    return clip;
}

// The arrangement's own handlers at (x, 10): presses and drags with the left button, releases
// without modifiers; a gesture's down position is its press.
struct ArrangementMouse
{
    ArrangementComponent& area;
    float downX = 0.0f;

    void down (int x)
    {
        downX = (float) x;
        area.mouseDown (mouseEventOn (area, { (float) x, 10.0f }, { downX, 10.0f }, leftButton, true));
    }
    void drag (int x) { area.mouseDrag (mouseEventOn (area, { (float) x, 10.0f }, { downX, 10.0f }, leftButton, true)); }
    void up (int x) { area.mouseUp (mouseEventOn (area, { (float) x, 10.0f }, { downX, 10.0f }, {}, true)); }
    void click (int x)
    {
        down (x);
        up (x);
    }
};

bool eventTicksAre (const MidiClip& clip, std::initializer_list<int> ticks)
{
    if (clip.midiEvents.size() != ticks.size())
        return false;
    size_t i = 0;
    for (int tick : ticks)
        if (clip.midiEvents[i++].tick != tick)
            return false;
    return true;
}

// The exported file holds a controller 64 release on channel 3 at tick 480, in any of its tracks.
bool exportedPedalReleaseAt480 (const juce::File& file)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return false;
    juce::MidiFile midi;
    if (! midi.readFrom (stream, true))
        return false;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            if (m.isController() && m.getControllerNumber() == 64 && m.getControllerValue() == 0 && m.getChannel() == 3
                && m.getTimeStamp() == 480.0)
                return true;
        }
    return false;
}

bool runMidiEditStage (MainComponent& editor, const juce::File& appDataFolder, const PlaybackLoadStageFaults& faults)
{
    bool passed = true;
    auto& project = editor.getProject();
    auto& timeline = *editor.getTimeline();
    auto& area = timeline.getArrangement();
    ArrangementMouse mouse { area };
    const auto fixtureClip = editFixtureClip (! faults.fixtureWithoutPedalDown);

    Track track;
    track.id = "midi-edit-fixture";
    track.clips.push_back (fixtureClip);
    project.tracks.clear();
    project.tracks.push_back (track);
    project.tabs.clear();
    project.normaliseTabs();
    project.snapGridTicks = -1;
    editor.getTransport().stop();
    auto& zoom = timeline.getHorizontalZoomSlider();
    const double zoomBefore = zoom.getValue();
    zoom.setValue (1.0, juce::sendNotificationSync);
    timeline.scrollBy (-100000, -100000);
    timeline.refreshFromProject();

    const auto clips = [&project]() -> const SharedArray<MidiClip>& { return std::as_const (project).tracks[0].clips; };
    const auto reset = [&]
    {
        editor.setEditTool (0);
        project.tracks[0].clips = { fixtureClip };
        area.clearClipSelection();
        area.repaint();
        timeline.refreshFromProject();
    };

    editor.setEditTool (1);
    mouse.click (532);
    printSmokeCheck ("real cut handler preserves imported pedal state and events",
                     clips().size() == 2 && clips()[1].sourceMidi && clips()[0].midiEvents.size() == 1
                         && eventTicksAre (clips()[1], { 0, 120 }),
                     passed);

    editor.setEditTool (5);
    mouse.click (372);
    printSmokeCheck ("real glue handler preserves imported pedal release",
                     clips().size() == 1 && clips()[0].sourceMidi && clips()[0].midiEvents.size() == 3
                         && clips()[0].midiEvents[2].tick == 360,
                     passed);

    reset();
    mouse.down (771);
    mouse.drag (532);
    mouse.up (532);
    printSmokeCheck ("real right resize handler trims imported controller events",
                     clips().size() == 1 && clips()[0].lengthTick == 240 && clips()[0].midiEvents.size() == 1, passed);

    reset();
    mouse.down (293);
    mouse.drag (532);
    mouse.drag (292);
    printSmokeCheck ("real left resize restores events when dragged back",
                     clips().size() == 1 && clips()[0].midiEvents.size() == 2 && clips()[0].midiEvents[0].tick == 60, passed);
    mouse.drag (532);
    mouse.up (532);
    printSmokeCheck ("real left resize shifts events with notes and chases pedal",
                     clips().size() == 1 && clips()[0].startTick == 360 && clips()[0].lengthTick == 240 && clips()[0].sourceMidi
                         && eventTicksAre (clips()[0], { 0, 120 }),
                     passed);

    const auto file = appDataFolder.getChildFile ("edited-midi-regression.mid");
    juce::String error;
    const bool exported = exportProjectMidiFile (project, file, &error);
    printSmokeCheck ("edited source MIDI exports pedal release at its absolute tick and channel",
                     exported && exportedPedalReleaseAt480 (file), passed);

    zoom.setValue (zoomBefore, juce::sendNotificationSync);
    return passed;
}

bool runIncrementalRebuildStage (MainComponent& editor, const PlaybackLoadStageFaults& faults)
{
    auto& project = editor.getProject();
    project.tracks.clear();
    for (int i = 0; i < 8; ++i)
    {
        Track track;
        track.id = "incremental-track-" + juce::String (i);
        track.name = "Incremental " + juce::String (i);
        track.instrument.kind = "builtin_synth";
        project.tracks.push_back (track);
    }
    project.normaliseTabs();

    PlaybackLoadSmoke::Heartbeat heartbeat;
    auto done = std::make_shared<std::atomic<bool>> (false);
    heartbeat.startTimer (5);
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    if (faults.synchronousRebuild)
    {
        editor.getAudioEngine().rebuildTrackProcessors (project, true);
        makeCompletionFlag (done)();
    }
    else
    {
        editor.rebuildProcessorsAsync (makeCompletionFlag (done), false);
    }
    while (! done->load() && juce::Time::getMillisecondCounterHiRes() - t0 < 5000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    heartbeat.stopTimer();

    bool passed = true;
    printSmokeCheck ("incremental message-thread rebuild commits all eight tracks",
                     done->load() && editor.getAudioEngine().getNumTrackProcessors() == 8, passed);
    printSmokeCheck ("message-thread timer runs between loading tracks", heartbeat.beats >= 8, passed);
    std::cout << "Incremental rebuild ms=" << (juce::Time::getMillisecondCounterHiRes() - t0)
              << " message-thread heartbeats=" << heartbeat.beats << std::endl;
    return passed;
}
} // namespace

bool runPlaybackLoadStagesCD (MainComponent& editor, const juce::File& appDataFolder, const PlaybackLoadStageFaults& faults)
{
    const bool edits = runMidiEditStage (editor, appDataFolder, faults);
    const bool rebuild = runIncrementalRebuildStage (editor, faults);
    return edits && rebuild;
}

bool runPlaybackLoadStagesCD (MainComponent& editor, const juce::File& appDataFolder)
{
    return runPlaybackLoadStagesCD (editor, appDataFolder, {});
}
