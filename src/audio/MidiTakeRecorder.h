#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <set>
#include <vector>

class MusicProject;

// Turns MIDI input that arrives while the transport records into notes and raw events of one
// target clip. Message thread only; works on the live project. Finished notes are written at
// once; held notes, raw events and the replace-mode clean-up are written by finish.
// Track and clip indices are checked at every call, so a take survives their removal.
class MidiTakeRecorder final
{
public:
    // ---- recording options, read at every note and at finish
    bool quantizeEnabled = false;
    int quantizeTick = 120;
    int minDurationTick = 60;
    bool overdub = false; // false: earlier notes and events inside the recorded range go at finish

    // ---- take state (read by the owner)
    bool armed = false;
    int takePpq = 480;
    int targetTrack = -1;
    int targetClip = -1;
    int takeStartTick = 0;

    void begin (int trackIndex, int clipIndex, int startTick, int ppq);
    void reset();

    // Records one message played at the absolute tick; true when the project changed.
    bool addMessage (MusicProject& project, const juce::MidiMessage& message, int tick);
    // Ends the take at tick; true when the project changed.
    bool finish (MusicProject& project, int tick);

private:
    struct HeldNote
    {
        int note = 0;
        int velocity = 0;
        int startTick = 0;
    };

    struct PendingEvent
    {
        int tick = 0; // relative to the clip
        juce::MemoryBlock bytes;
        int order = 0;
    };

    bool writeNote (MusicProject& project, int track, int clip, int startTick, int endTick, int note, int velocity);

    std::set<juce::String> recordedNoteIds;
    std::map<int, std::vector<HeldNote>> heldNotes;
    std::vector<PendingEvent> pendingEvents;
};
