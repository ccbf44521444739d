#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class MusicProject;
class TransportState;

// Renders, one audio block at a time, the MIDI that every track of a published song
// snapshot plays.
//
// Stateless in time: each block finds its notes and raw events in indexes built when the
// snapshot was published. Per track it only remembers which notes sound, so that a jump,
// a stop, an edit or a track leaving the shown tab never leaves a note hanging, and a note
// under the playhead after a jump sounds again.
//
// Threads: publish, setProject, releaseInactiveSnapshot and setActiveTrackIndices run on
// one non-audio thread at a time and hold the render lock only for pointer swaps. render
// runs on the audio thread; it only tries that lock, allocates nothing (every list it uses
// gets room at publish for the published song's worst block) and renders a silent block in
// the rare case the lock stays busy.
class MidiOutputScheduler final
{
public:
    MidiOutputScheduler();
    ~MidiOutputScheduler();

    // The transport whose play state, tempo, ticks per quarter and carry render reads.
    // Set by the owner before audio starts; not owned.
    void setTransportClock (TransportState* transport) noexcept;

    // Makes a read-only song snapshot current; its indexes are built on the calling thread.
    // Same as prepare followed by commitPrepared.
    void publish (std::shared_ptr<const MusicProject> project);

    // The two halves of publish, for owners that size their per-track buffers in between:
    // prepare builds the snapshot's indexes and the room of every list render uses, and returns
    // trackBufferBytes; commitPrepared makes the prepared snapshot current.
    size_t prepare (std::shared_ptr<const MusicProject> project);
    void commitPrepared();

    // Bytes each per-track MIDI buffer handed to render needs so that no block of any snapshot
    // prepared so far makes it grow. Publishing thread.
    size_t trackBufferBytes() const noexcept;

    // Publishes a playback copy of the song (for callers without a snapshot of their own).
    void setProject (const MusicProject& project);

    // Drops the reference to the snapshot that render does not read, so that its owner can
    // reuse that copy.
    void releaseInactiveSnapshot();

    // Only these track indices are rendered; until the first call every track is.
    void setActiveTrackIndices (const std::vector<int>& indices);

    // Audio thread. Fills trackBuffers with one buffer per track of the current snapshot.
    // The caller keeps capacity for a buffer per track of every snapshot it publishes; with
    // too little room the list is emptied and nothing is rendered.
    void render (int startTick, int numSamples, double sampleRate,
                 std::vector<juce::MidiBuffer>& trackBuffers) noexcept;

    // The per-track state starts with room for this many tracks and grows on publish.
    static constexpr int initialTrackCapacity = 256;
    // Least room of each track's sounding-note lists; a publish gives them room for the most
    // notes its snapshot sounds at once. Small, so that a track's lists cost what its notes need:
    // a song of thousands of tracks holds them all.
    static constexpr int soundingCapacity = 32;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputScheduler)
};
