#include "HeldBytes.h"
#include "TestAppData.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"
#include "platform/HeapPages.h"
#include "plugins/PluginHost.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
constexpr long long kib = 1024, mib = 1024 * 1024;

// A song of built-in synth tracks, with their delay and reverb switched on when wet.
MusicProject song (int numTracks, bool wet)
{
    MusicProject project;
    project.clear();
    for (int i = 0; i < numTracks; ++i)
    {
        project.addTemplateTrack ("Track " + juce::String (i + 1), "melody", "Electric Piano", 0xFF9B6AC9, 0.5f, 48 + i % 24, i);
        auto& track = project.tracks.back();
        track.delay.enabled = wet;
        track.reverb.enabled = wet;
    }
    return project;
}

// An engine that plays built-in synths, its blocks pulled by the test at 44100 Hz / 512 samples.
class RetiredMemoryTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        scheduler.setTransportClock (&transport);
        engine = std::make_unique<AudioEngine> (false);
        engine->transport = &transport;
        engine->midiOutputScheduler = &scheduler;
        engine->pluginHost = &host;
        engine->audioDeviceAboutToStart (&device);
    }

    void TearDown() override { engine.reset(); }

    void render (int numBlocks)
    {
        juce::AudioBuffer<float> out (2, 512);
        for (int b = 0; b < numBlocks; ++b)
        {
            float* channels[2] = { out.getWritePointer (0), out.getWritePointer (1) };
            engine->audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, 512, {});
        }
    }

    // What the main window does after an edit: the engine gets the song and rebuilds its processors.
    void edit (const MusicProject& next)
    {
        project = next;
        engine->setProject (project);
        engine->rebuildTrackProcessors (project, true);
    }

    // The engine's own 200 ms timer, through the message loop, until the retired list is empty.
    bool housekeepingDone()
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (engine->getNumRetiredEntries() > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return engine->getNumRetiredEntries() == 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    PluginHost host { false };
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device { "Retired memory probe", "Test", 44100.0, 512 };
    MusicProject project;
    std::unique_ptr<AudioEngine> engine;
};
} // namespace

// Tracks deleted while the song plays: their processors wait in the retired list, and while they
// wait they hold none of the memory they played with (delay and reverb rings, loudness window,
// latency lines, work and MIDI buffers), only their own objects and synth voices.
TEST_F (RetiredMemoryTest, DeletedTracksHoldNoBuffersWhileTheyWaitForDestruction)
{
    constexpr int numTracks = 8;
    const auto empty = song (0, true);
    edit (empty);
    render (4);
    ASSERT_TRUE (housekeepingDone());
    const auto before = held::allBytes();

    edit (song (numTracks, true));
    ASSERT_EQ (engine->getNumTrackProcessors(), numTracks);
    transport.play();
    render (40);
    const auto playing = held::allBytes();
    // The delay line alone holds 96,000 samples on each of two channels: 768,000 bytes a track.
    ASSERT_GT (playing - before, numTracks * 768000LL) << "the song's processors hold their rings";

    edit (empty);
    render (4);
    ASSERT_EQ (engine->getNumTrackProcessors(), 0);
    ASSERT_EQ (engine->getNumRetiredEntries(), numTracks) << "the deleted tracks' processors still wait";
    // Less than the smallest ring a track played with (the reverb's, about 100 KB).
    const auto keptPerTrack = (held::allBytes() - before) / numTracks;
    EXPECT_LT (keptPerTrack, 80 * kib) << "bytes each retired processor still holds; " << (playing - before) / numTracks
                                       << " while it played (heap " << held::heapBytes() << ", mapped " << held::mappedBytes() << ")";

    transport.stop();
    ASSERT_TRUE (housekeepingDone());
    EXPECT_LT (held::allBytes() - before, numTracks * 16 * kib) << "after their destruction";
}

// Edits in quick succession while the song plays retire the song's processors again and again
// (about 60 KB of heap each); once the engine's timer has destroyed them, the pages they used are
// back with the system: the resident size is within a few MB of where it was before the edits,
// though their destruction freed tens of MB on the heap.
TEST_F (RetiredMemoryTest, ResidentMemoryComesBackAfterABurstOfRetirements)
{
    Platform::growHeapsInLargeSteps(); // as at start-up
    constexpr int numTracks = 128, numEdits = 10;
    const auto edited = song (numTracks, false);
    edit (edited);
    transport.play();
    render (8);
    edit (edited);
    render (8);
    ASSERT_TRUE (housekeepingDone());
    const auto before = held::residentBytes();
    ASSERT_GT (before, 0);

    for (int i = 0; i < numEdits; ++i)
    {
        edit (edited);
        ASSERT_EQ (engine->getNumRetiredEntries(), (i + 1) * numTracks);
        render (8);
    }
    const auto heapBeforeHousekeeping = held::heapBytes();
    ASSERT_TRUE (housekeepingDone());
    ASSERT_GT (heapBeforeHousekeeping - held::heapBytes(), 32 * mib) << "what the retired processors held";
    const auto after = held::residentBytes();
    EXPECT_LT (after - before, 8 * mib) << "resident before the edits " << before << ", after " << after;
}
