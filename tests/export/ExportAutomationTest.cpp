#include "ExportTestSupport.h"

namespace velmora::test
{
namespace
{
AutomationLane lane (const char* param, std::initializer_list<AutomationPoint> points)
{
    AutomationLane result;
    result.param = param;
    for (const auto& point : points)
        result.points.edit().push_back (point);
    return result;
}

class ExportAutomationTest : public ExportPluginTest
{
protected:
    // One Test Synth track holding a note for 2.5 s (120 BPM, 480 ppq: tick 960 is 1 s in) at the
    // given volume, with the lanes given.
    MusicProject song (float volume, std::vector<AutomationLane> lanes, bool read = true) const
    {
        auto project = emptySong (1);
        useSynth (project.tracks[0]);
        addNote (project.tracks[0], 0, 2400, 69);
        project.tracks[0].volume = volume;
        project.tracks[0].automationLanes = std::move (lanes);
        project.tracks[0].automationRead = read;
        return project;
    }

    juce::AudioBuffer<float> exported (const MusicProject& project)
    {
        juce::AudioBuffer<float> out;
        juce::String message;
        EXPECT_TRUE (renderProjectOffline (project, out, exportSettings(), &host, -1, true, {}, 0.0, 1.0, &message)) << message;
        return out;
    }

    static float peakBetween (const juce::AudioBuffer<float>& out, int channel, double from, double to)
    {
        const auto start = (int) (from * 48000.0);
        return out.getNumSamples() < (int) (to * 48000.0) ? 0.0f : out.getMagnitude (channel, start, (int) (to * 48000.0) - start);
    }
};
} // namespace

// The same song without lanes at volume 1 gives the synth's level; the lane scales it by 0.2 up to
// tick 960 and by 0.8 from tick 1000; with the read switch off the track's own 0.6 holds throughout.
TEST_F (ExportAutomationTest, VolumeLaneScalesTheExportAtItsTickWhileReadIsOn)
{
    const auto plain = exported (song (1.0f, {}));
    const auto level = peakBetween (plain, 0, 0.1, 2.0);
    ASSERT_GT (level, 0.05f);
    ASSERT_NEAR (peakBetween (plain, 0, 1.07, 1.95), level, level * 0.01f) << "the synth holds its level";

    const auto volumeLane = lane ("volume", { { 0, 0.2f }, { 960, 0.2f }, { 1000, 0.8f } });
    struct Case { const char* what; bool read; float before, after; };
    for (const auto& c : { Case { "read on", true, 0.2f, 0.8f }, Case { "read off", false, 0.6f, 0.6f } })
    {
        const auto out = exported (song (0.6f, { volumeLane }, c.read));
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_NEAR (peakBetween (out, channel, 0.1, 0.95), c.before * level, level * 0.01f) << c.what << ", before tick 960";
            EXPECT_NEAR (peakBetween (out, channel, 1.07, 1.95), c.after * level, level * 0.01f) << c.what << ", after tick 1000";
        }
    }
}

// A pan lane at 0 is hard left, at 1 hard right (balance law: the far side falls to 0).
TEST_F (ExportAutomationTest, PanLaneMovesTheExportAcrossAtItsTick)
{
    const auto plain = exported (song (1.0f, {}));
    const auto level = peakBetween (plain, 0, 0.1, 2.0);
    const auto out = exported (song (1.0f, { lane ("pan", { { 960, 0.0f }, { 1000, 1.0f } }) }));

    EXPECT_NEAR (peakBetween (out, 0, 0.1, 0.95), level, level * 0.01f);
    EXPECT_LT (peakBetween (out, 1, 0.1, 0.95), 1.0e-6f);
    EXPECT_LT (peakBetween (out, 0, 1.07, 1.95), 1.0e-6f);
    EXPECT_NEAR (peakBetween (out, 1, 1.07, 1.95), level, level * 0.01f);
}
} // namespace velmora::test
