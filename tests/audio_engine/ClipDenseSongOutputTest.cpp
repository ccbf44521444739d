// The engine's output for a song of many short clips with every track effect on, compared bit for
// bit with digests taken from the engine before its block rendering found clips by time and before
// the effects' memory was touched ahead of playback: the same samples, whatever the engine does to
// get them cheaper.

#include "CallbackPageFaults.h"
#include "ClipDenseSong.h"
#include "EngineTestSupport.h"

#include <cstring>

using namespace velmora::test;

namespace
{
class ClipDenseSongOutput : public PullEngineTest
{
protected:
    void load (const MusicProject& song)
    {
        project = song;
        engine->setProject (project);
        auto processors = makeBuiltInProcessors (project);
        for (size_t t = 0; t < processors.size(); ++t)
        {
            const auto& track = project.tracks[t];
            processors[t]->setEqSettings (track.eq);
            processors[t]->setCompressorSettings (track.comp);
            processors[t]->setDelaySettings (track.delay);
            processors[t]->setReverbSettings (track.reverb);
        }
        engine->installTrackProcessors (std::move (processors));
        start();
    }

    static juce::String digestOf (const juce::AudioBuffer<float>& buffer)
    {
        juce::MemoryBlock bytes;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            bytes.append (buffer.getReadPointer (ch), sizeof (float) * (size_t) buffer.getNumSamples());
        return juce::SHA256 (bytes).toHexString();
    }

    MusicProject project;
};
} // namespace

TEST_F (ClipDenseSongOutput, PlaySeekAndLoopRenderTheSameSamples)
{
    load (clipDenseSong());

    transport.setLoopRange (2 * 1920, 9 * 1920);
    transport.loopEnabled = true;
    transport.play();

    // 4 s from the start into the loop, a jump into the middle of a bar, 4 s more (the loop wraps).
    auto first = render (345);
    transport.setPositionTicks (5 * 1920 + 700);
    auto second = render (345);

    ASSERT_GT (peakOf (first), 0.01f);
    ASSERT_GT (peakOf (second), 0.01f);
    EXPECT_EQ (digestOf (first), "13dee50fc216dfd63c21269dd7c3d3e4824aafeee82fc0c83272c3e01ed06b40");
    EXPECT_EQ (digestOf (second), "5bfc077e266c84164c227bfafbc2887517edd0c7ae700bd7cd4517b58787d169");
}

// The first seconds of Play write every ring a sounding track has (delay and reverb memories, the
// alignment line, the loudness windows) for the first time: their pages are made present when the
// device starts, so the callbacks take no page faults, while the rings' first pass would take
// hundreds per track. An engine plays the song once before, so that the code's own pages are
// mapped and the faults counted are those of the fresh engine's memory.
TEST_F (ClipDenseSongOutput, FirstPlayTakesNoPageFaultsInTheCallback)
{
    // 3 s: longer than the alignment line (2 s) and the loudness window (0.4 s).
    constexpr int blocks = (int) (3.0 * rate) / block;
    const auto play = [this]
    {
        transport.setPositionTicks (0);
        transport.play();
        auto run = pullBlocksCountingPageFaults (*engine, blocks, block);
        transport.stop();
        return run;
    };

    load (clipDenseSong());
    const auto warm = play();
    ASSERT_GT (warm.peak, 0.01f);

    engine.reset();
    SetUp();
    load (clipDenseSong());
    const auto judged = play();
    if (! judged.counted)
        GTEST_SKIP() << "the system gives no page-fault count of the calling thread";
    ASSERT_GT (judged.peak, 0.01f);
    EXPECT_EQ (judged.faults, 0) << "faults in" << judged.faultingBlocks << " (the first engine's Play took " << warm.faults << ")";
}

// The device started again at a larger block size (a buffer size chosen in the settings): the
// engine's block buffers are sized anew, in memory the system may not have made present yet (a
// buffer that was clear is reallocated zeroed, which writes nothing), and the first blocks at the
// new size take no page faults in them either.
TEST_F (ClipDenseSongOutput, FirstPlayAfterARestartAtALargerBlockTakesNoPageFaults)
{
    constexpr int larger = 8192;
    load (clipDenseSong());
    transport.setPositionTicks (0);
    transport.play();
    const auto warm = pullBlocksCountingPageFaults (*engine, (int) (3.0 * rate) / block, block);
    transport.stop();
    EXPECT_GT (warm.peak, 0.01f);

    HeadlessAudioDevice restarted { "Offline callback probe", "Test", rate, larger };
    engine->audioDeviceStopped();
    engine->audioDeviceAboutToStart (&restarted);
    transport.setPositionTicks (0);
    transport.play();
    const auto judged = pullBlocksCountingPageFaults (*engine, (int) (3.0 * rate) / larger, larger);
    transport.stop();
    if (! judged.counted)
        GTEST_SKIP() << "the system gives no page-fault count of the calling thread";
    ASSERT_GT (judged.peak, 0.01f);
    EXPECT_EQ (judged.faults, 0) << "faults in" << judged.faultingBlocks;
}
