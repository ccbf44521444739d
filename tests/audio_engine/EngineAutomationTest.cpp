#include "EngineTestSupport.h"

using namespace velmora::test;

namespace
{
// One track whose instrument plays a steady 441 Hz sine of amplitude 0.5 on both channels, its
// processor at the track's own volume; automation lanes are set per case before the engine starts.
class AutomationEngineTest : public PullEngineTest
{
protected:
    void startWith (const Track& track)
    {
        project.tracks = { track };
        engine->setProject (project);

        auto processor = std::make_unique<TrackProcessor>();
        processor->volume = track.volume;
        processor->pan = track.pan;
        processor->trackId = track.id;
        std::unique_ptr<juce::AudioPluginInstance> plugin = std::make_unique<ScriptedPlugin> ("Source", 0, 2);
        static_cast<ScriptedPlugin*> (plugin.get())->body = [this] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
        {
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                const auto x = 0.5f * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 441.0 / rate;
                buffer.setSample (0, s, x);
                buffer.setSample (1, s, x);
            }
        };
        ASSERT_TRUE (processor->setInstrumentPlugin (plugin, true));
        std::vector<std::unique_ptr<TrackProcessor>> list;
        list.push_back (std::move (processor));
        engine->installTrackProcessors (std::move (list));
        start();
    }

    // Peak of one channel between two times in seconds.
    static float peakBetween (const juce::AudioBuffer<float>& out, int channel, double from, double to)
    {
        const auto start = (int) (from * rate);
        return out.getMagnitude (channel, start, (int) (to * rate) - start);
    }

    MusicProject project;
    double phase = 0.0;
};

AutomationLane lane (const char* param, std::initializer_list<AutomationPoint> points)
{
    AutomationLane result;
    result.param = param;
    for (const auto& point : points)
        result.points.edit().push_back (point);
    return result;
}

// 120 BPM, 480 ticks per quarter: tick 960 is 1 s in. The volume lane holds 0.2 up to tick 960 and
// 0.8 from tick 1000 (1.042 s); the track's own volume is 0.6.
Track automatedTrack (bool read)
{
    Track track;
    track.id = "automated";
    track.volume = 0.6f;
    track.automationRead = read;
    track.automationLanes.push_back (lane ("volume", { { 0, 0.2f }, { 960, 0.2f }, { 1000, 0.8f } }));
    return track;
}
} // namespace

// The source's peak is 0.5; at centre pan both channels carry the volume unchanged.
TEST_F (AutomationEngineTest, VolumeLaneChangesTheRenderedGainAtItsTick)
{
    startWith (automatedTrack (true));
    transport.play();
    const auto out = render ((int) (2.0 * rate / block) + 1);

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_NEAR (peakBetween (out, channel, 0.1, 0.95), 0.5f * 0.2f, 0.002f) << "before tick 960, channel " << channel;
        EXPECT_NEAR (peakBetween (out, channel, 1.07, 1.95), 0.5f * 0.8f, 0.002f) << "after tick 1000, channel " << channel;
    }
}

TEST_F (AutomationEngineTest, ReadSwitchOffHoldsTheTracksOwnVolume)
{
    startWith (automatedTrack (false));
    transport.play();
    const auto out = render ((int) (2.0 * rate / block) + 1);

    EXPECT_NEAR (peakBetween (out, 0, 0.1, 0.95), 0.5f * 0.6f, 0.002f);
    EXPECT_NEAR (peakBetween (out, 0, 1.07, 1.95), 0.5f * 0.6f, 0.002f);
}

// Stopped, the lanes are not read: the track's own volume sounds.
TEST_F (AutomationEngineTest, StoppedTransportHoldsTheTracksOwnVolume)
{
    startWith (automatedTrack (true));
    const auto out = render ((int) (0.5 * rate / block));

    EXPECT_NEAR (peakBetween (out, 0, 0.1, 0.45), 0.5f * 0.6f, 0.002f);
}

// A pan lane at 0 is hard left (the balance law: the right side falls to 0); at 1, hard right.
TEST_F (AutomationEngineTest, PanLaneMovesTheTrackAcrossAtItsTick)
{
    auto track = automatedTrack (true);
    track.volume = 1.0f;
    track.automationLanes = { lane ("pan", { { 960, 0.0f }, { 1000, 1.0f } }) };
    startWith (track);
    transport.play();
    const auto out = render ((int) (2.0 * rate / block) + 1);

    EXPECT_NEAR (peakBetween (out, 0, 0.1, 0.95), 0.5f, 0.002f);
    EXPECT_LT (peakBetween (out, 1, 0.1, 0.95), 1.0e-6f);
    EXPECT_LT (peakBetween (out, 0, 1.07, 1.95), 1.0e-6f);
    EXPECT_NEAR (peakBetween (out, 1, 1.07, 1.95), 0.5f, 0.002f);
}

// A lane without points leaves the track's own values in place.
TEST_F (AutomationEngineTest, LaneWithoutPointsChangesNothing)
{
    auto track = automatedTrack (true);
    track.automationLanes = { lane ("volume", {}), lane ("pan", {}) };
    startWith (track);
    transport.play();
    const auto out = render ((int) (1.0 * rate / block));

    EXPECT_NEAR (peakBetween (out, 0, 0.1, 0.95), 0.5f * 0.6f, 0.002f);
    EXPECT_NEAR (peakBetween (out, 1, 0.1, 0.95), 0.5f * 0.6f, 0.002f);
}
