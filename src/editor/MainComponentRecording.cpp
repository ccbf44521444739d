// MainComponent: recording takes. The record target (track and clip under the playhead), the MIDI
// take, the audio take file and the fold of both takes into the song. Message thread.
#include "editor/MainComponentParts.h"

#include <cmath>

namespace
{
const char* const recordTrackPreset = "Built-in Synth";
const juce::String silentTakeText { "No audio input was captured." };
} // namespace

bool MainComponent::prepareRecordingTarget()
{
    const auto validTrack = [this] { return juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()); };

    if (! validTrack())
    {
        const auto shown = (int) validActiveTabTrackIndices (*song).size();
        addNewTrack (uiText ("Track ", "トラック ") + juce::String (shown + 1), "melody", recordTrackPreset);
    }
    if (! validTrack())
        return false;

    const int p = transport->positionTicks.load();
    const auto& clips = std::as_const (song->tracks)[(size_t) selectedTrack].clips;
    const bool selectedClipHolds = juce::isPositiveAndBelow (selectedClip, (int) clips.size())
                                   && clips[(size_t) selectedClip].startTick <= p;
    if (! selectedClipHolds)
    {
        int found = -1;
        for (int i = 0; i < (int) clips.size(); ++i)
        {
            const auto& clip = clips[(size_t) i];
            if (clip.startTick <= p && (juce::int64) p < (juce::int64) clip.startTick + clip.lengthTick)
                found = i; // the last one in the list wins
        }

        if (found >= 0)
        {
            setSelectedClipIndex (found);
        }
        else
        {
            if (! validTrack())
                addNewTrack ("New Track", "melody", recordTrackPreset);
            const int bar = juce::jmax (1, 4 * song->ppq);
            addClipToTrack (selectedTrack, p - p % bar, bar, "Take");
        }
    }

    clampSelection();
    updateMidiInputTarget();
    return validTrack() && juce::isPositiveAndBelow (selectedClip, (int) song->tracks[(size_t) selectedTrack].clips.size());
}

void MainComponent::startMidiTakeRecording()
{
    midiTakeRecorder->begin (selectedTrack, selectedClip, transport->positionTicks.load(), song->ppq);
}

bool MainComponent::finishRecordingTakes()
{
    if (! transport->recording.load())
        return false;

    bool changed = midiTakeRecorder->armed && midiTakeRecorder->finish (*song, transport->positionTicks.load());

    if (audioTakeRecorder->isActive())
    {
        juce::String error;
        const bool added = audioTakeRecorder->finishTake (*song, song->tempoBpm, song->ppq, &error);
        // A take in which no input arrived ends silently.
        if (error.isNotEmpty() && error != silentTakeText)
        {
            juce::Logger::writeToLog ("Audio recording: " + error);
            alert (added ? uiText ("Recording Incomplete", "録音の一部が失われました")
                         : uiText ("Recording Failed", "録音できませんでした"),
                   error);
        }
        changed = changed || added;
    }

    if (changed)
        projectChanged (true);
    return changed;
}

juce::File& MainComponent::makeAudioTakeFile (juce::File& out)
{
    const auto projectFile = projectManager->currentFile;
    juce::File folder;
    if (projectFile != juce::File() && projectFile.existsAsFile())
        folder = projectFile.getParentDirectory().getChildFile (projectFile.getFileNameWithoutExtension() + "_audio");
    else
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                     .getChildFile ("Velmora").getChildFile ("Recordings").getChildFile ("Unsaved");
    if (! folder.isDirectory())
        folder.createDirectory();

    const int n = juce::isPositiveAndBelow (selectedTrack, (int) song->tracks.size()) ? selectedTrack + 1 : 1;
    const auto base = "take_t" + juce::String (n) + "_" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    out = folder.getChildFile (base + ".wav");
    for (int k = 2; out.exists(); ++k)
        out = folder.getChildFile (base + "_" + juce::String (k) + ".wav");
    return out;
}

int MainComponent::liveInputTick (int positionTicks, double stampMs, double nowMs, double tempoBpm, int ppq)
{
    if (! (stampMs > 0.0))
        return positionTicks;
    const double lag = juce::jlimit (0.0, 250.0, nowMs - stampMs);
    const auto early = (juce::int64) std::llround (tempoBpm / 60000.0 * ppq * lag);
    return (int) juce::jmax ((juce::int64) 0, (juce::int64) positionTicks - early);
}

void MainComponent::recordLiveMidiMessage (const juce::MidiMessage& message)
{
    if (! transport->recording.load() || transport->playState.load() != 1 || ! prepareRecordingTarget())
        return;

    if (! midiTakeRecorder->armed)
        startMidiTakeRecording();

    const int tick = liveInputTick (transport->positionTicks.load(), message.getTimeStamp() * 1000.0,
                                    juce::Time::getMillisecondCounterHiRes(), transport->currentTempo(),
                                    transport->currentPpq());
    if (midiTakeRecorder->addMessage (*song, message, tick))
        projectChanged (true);
}
