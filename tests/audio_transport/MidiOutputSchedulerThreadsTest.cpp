#include "MidiTestSupport.h"

#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora::test;

// The message thread publishes snapshots and changes the shown tracks while the audio thread
// renders: every block sees one whole snapshot, and the track count it renders always matches
// the snapshot it read.
TEST (MidiOutputSchedulerThreads, PublishingWhileRendering)
{
    auto makeSong = [] (int tracks, int pitch) {
        MusicProject song;
        song.tracks.clear();
        song.tabs.clear();
        for (int t = 0; t < tracks; ++t)
        {
            Track track = builtInTrack (1 + t);
            MidiClip clip;
            for (int i = 0; i < 200; ++i)
                clip.notes.push_back (makeNote (pitch, i * 48, 40));
            track.clips.push_back (clip);
            song.tracks.push_back (track);
        }
        return song;
    };

    const MusicProject small = makeSong (3, 60);
    const MusicProject large = makeSong (9, 72);

    TransportState transport;
    MidiOutputScheduler scheduler;
    scheduler.setTransportClock (&transport);
    scheduler.publish (std::make_shared<MusicProject> (small));
    transport.setLoopRange (0, 9600);
    transport.loopEnabled = true;
    transport.play();

    std::atomic<bool> done { false };
    std::thread publisher ([&] {
        for (int i = 0; i < 400; ++i)
        {
            scheduler.releaseInactiveSnapshot();
            scheduler.publish (std::make_shared<MusicProject> (i % 2 ? small : large));
            if (i % 7 == 0)
                scheduler.setActiveTrackIndices ({ 0, 2, 4, 6, 8 });
            if (i % 11 == 0)
                scheduler.setActiveTrackIndices ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 });
            std::this_thread::yield();
        }
        done = true;
    });

    std::vector<juce::MidiBuffer> buffers;
    buffers.reserve (9);
    long blocks = 0;
    bool consistent = true;

    while (! done.load() || blocks < 2000)
    {
        scheduler.render (transport.positionTicks.load(), 256, 48000.0, buffers);
        transport.advance (256, 48000.0);
        ++blocks;

        // A three-track snapshot only holds pitch 60, a nine-track one only pitch 72.
        const int expectedPitch = buffers.size() == 3 ? 60 : 72;
        if (buffers.size() != 3 && buffers.size() != 9 && ! buffers.empty())
            consistent = false;

        for (auto& buffer : buffers)
            for (auto& m : messagesOf (buffer))
                if ((m.bytes[0] & 0xf0) == 0x90 && m.bytes[2] > 0 && m.bytes[1] != expectedPitch)
                    consistent = false;
    }

    publisher.join();
    EXPECT_TRUE (consistent);
    EXPECT_GE (blocks, 2000);
}
