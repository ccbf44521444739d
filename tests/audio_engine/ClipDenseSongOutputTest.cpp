// The engine's output for a song of many short clips with every track effect on, compared bit for
// bit with digests taken from the engine before its block rendering found clips by time and before
// the effects' memory was touched ahead of playback: the same samples, whatever the engine does to
// get them cheaper.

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
