// Counts allocations (malloc and friends, and the global operator new) made while the MIDI output
// scheduler renders.

#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

using namespace velmora::test::allocation;

namespace
{
MidiClipEvent controller (int tick, int number, int value)
{
    MidiClipEvent e;
    e.tick = tick;
    const juce::uint8 bytes[3] { 0xb0, (juce::uint8) number, (juce::uint8) value };
    e.data = juce::MemoryBlock (bytes, 3);
    return e;
}

MusicProject makeBusySong()
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    std::mt19937 rng (3);

    for (int t = 0; t < 12; ++t)
    {
        Track track;
        track.instrument.kind = t == 11 ? "vst3" : "builtin_synth";
        track.instrument.midiChannel = 1 + t;
        track.instrument.gmProgram = t * 8;
        track.instrument.gmBankMsb = t;

        for (int c = 0; c < 4; ++c)
        {
            MidiClip clip;
            clip.startTick = c * 7680;
            clip.lengthTick = 7680;
            clip.sourceMidi = t == 10;
            for (int n = 0; n < 150; ++n)
            {
                Note note;
                note.id = t % 2 == 0 ? juce::String() : "n" + juce::String (t) + "-" + juce::String (c) + "-" + juce::String (n);
                note.pitch = 30 + (int) (rng() % 60);
                note.startTick = (int) (rng() % 7600);
                note.durationTick = 1 + (int) (rng() % 900);
                note.velocity = 1 + (int) (rng() % 127);
                clip.notes.push_back (note);
            }
            for (int e = 0; e < 40; ++e)
                clip.midiEvents.push_back (controller ((int) (rng() % 7680), 1 + e % 3, e));
            track.clips.push_back (std::move (clip));
        }
        song.tracks.push_back (std::move (track));
    }
    return song;
}
} // namespace

TEST (MidiRenderAllocations, RenderAllocatesNothingPerBlock)
{
    TransportState transport;
    MidiOutputScheduler scheduler;
    scheduler.setTransportClock (&transport);
    const auto song = makeBusySong();
    scheduler.setProject (song);

    std::vector<juce::MidiBuffer> buffers (song.tracks.size());
    for (auto& b : buffers)
        b.ensureSize (4096);

    const double rate = 44100.0;
    const int block = 256;
    long renderedBlocks = 0;
    long messages = 0;

    auto runBlocks = [&] (int count) {
        for (int i = 0; i < count; ++i)
        {
            counting = true;
            scheduler.render (transport.positionTicks.load(), block, rate, buffers);
            counting = false;
            transport.advance (block, rate);
            ++renderedBlocks;
            for (auto& b : buffers)
                messages += b.getNumEvents();
        }
    };

    allocations = 0;
    transport.play();
    runBlocks (400);                       // starts, set-up, dense notes and controllers
    transport.setPositionTicks (12000);    // jump: release, chase, resume
    runBlocks (50);
    scheduler.setActiveTrackIndices ({ 0, 1, 2, 3 }); // hidden tracks are released
    runBlocks (20);
    scheduler.setActiveTrackIndices ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
    runBlocks (20);
    transport.setLoopRange (14000, 16000);
    transport.loopEnabled = true;
    runBlocks (300);                       // several loop wraps
    transport.stop();
    runBlocks (5);

    // A new snapshot of the same size publishes off the audio thread; rendering stays free.
    scheduler.releaseInactiveSnapshot();
    scheduler.setProject (song);
    transport.play();
    runBlocks (50);

    EXPECT_GT (messages, 3000); // the blocks did real work
    EXPECT_EQ (allocations.load(), 0) << "over " << renderedBlocks << " blocks";
}

// Long overlapping notes, about 400 sounding per track at any time, added in random start order:
// far more than the lists' least room, so only what a publish reserved keeps render from growing.
MusicProject makeDenseSong (int numTracks)
{
    constexpr int clipTicks = 57600;
    constexpr int notesPerClip = 6250;
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    std::mt19937 rng (9);
    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.instrument.midiChannel = 1 + t;
        for (int c = 0; c < 4; ++c)
        {
            MidiClip clip;
            clip.startTick = c * clipTicks;
            clip.lengthTick = clipTicks;
            for (int n = 0; n < notesPerClip; ++n)
            {
                Note note;
                note.id = "d" + juce::String (t) + "-" + juce::String (c) + "-" + juce::String (n);
                note.pitch = 24 + (int) (rng() % 84);
                note.durationTick = 30 + (int) (rng() % 7312);
                note.startTick = (int) (rng() % (unsigned) (clipTicks - note.durationTick));
                note.velocity = 40 + (int) (rng() % 80);
                clip.notes.push_back (note);
            }
            track.clips.push_back (std::move (clip));
        }
        song.tracks.push_back (std::move (track));
    }
    return song;
}

TEST (MidiRenderAllocations, DenseSongAllocatesNothingPerBlock)
{
    TransportState transport;
    MidiOutputScheduler scheduler;
    scheduler.setTransportClock (&transport);
    const auto song = makeDenseSong (3);
    const auto bytes = scheduler.prepare (std::make_shared<const MusicProject> (song));
    scheduler.commitPrepared();

    std::vector<juce::MidiBuffer> buffers (song.tracks.size());
    for (auto& b : buffers)
        b.ensureSize (bytes);

    const double rate = 44100.0;
    const int block = 128;
    long messages = 0;
    long mostOnTrack = 0;
    auto runBlocks = [&] (int count) {
        for (int i = 0; i < count; ++i)
        {
            counting = true;
            scheduler.render (transport.positionTicks.load(), block, rate, buffers);
            counting = false;
            transport.advance (block, rate);
            for (auto& b : buffers)
            {
                messages += b.getNumEvents();
                mostOnTrack = std::max (mostOnTrack, (long) b.getNumEvents());
            }
        }
    };

    allocations = 0;
    transport.play();
    runBlocks (3000);                      // into the dense part
    transport.setPositionTicks (100000);   // jump: ~400 releases and resumes per track
    runBlocks (200);
    transport.setPositionTicks (130000);
    runBlocks (5);
    scheduler.setActiveTrackIndices ({ 0 });
    runBlocks (5);
    scheduler.setActiveTrackIndices ({ 0, 1, 2 });
    runBlocks (5);
    transport.stop();
    runBlocks (2);

    EXPECT_GT (mostOnTrack, 300) << "the jump resumes the notes under the playhead";
    EXPECT_GT (messages, 5000);
    EXPECT_EQ (allocations.load(), 0);
}

TEST (MidiRenderAllocations, CounterSeesAllocations)
{
    allocations = 0;
    counting = true;
    auto* p = new std::vector<int> (100);
    counting = false;
    delete p;
    EXPECT_GE (allocations.load(), 2);
}
