#include "TransportTestSupport.h"

#include "editor/StatusBarComponent.h"
#include "editors/TimelineComponent.h"

#include <cmath>
#include <time.h>

namespace velmora::test
{
namespace
{
double processCpuSeconds()
{
    timespec cpu {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return (double) cpu.tv_sec + (double) cpu.tv_nsec * 1.0e-9;
}

// The editor on a machine whose only output is the headless device, as on a server without a sound card.
class HeadlessPlaybackTest : public TransportTest
{
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        engine().createDeviceTypes = []
        {
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (std::make_unique<HeadlessAudioDeviceType>());
            return types;
        };
    }

    // A saved song whose first track holds one chord over its first four seconds (120 BPM).
    juce::File writeSong()
    {
        MusicProject project;
        project.tracks[0].clips = std::vector<MidiClip> { clip (0, 3840, { note (0, 3840, 60), note (0, 3840, 64) }) };
        project.normaliseTabs();
        auto file = appData.folder().getChildFile ("headless.vlmx");
        file.replaceWithText (project.toJsonText());
        return file;
    }
};

TEST_F (HeadlessPlaybackTest, PlayRunsTheClockPlayheadAndMetersAndTheStatusBarSaysWhyNothingIsHeard)
{
    ASSERT_TRUE (editor->openProjectFile (writeSong(), false));
    ASSERT_TRUE (pumpUntil ([this] { return log.containsStart ("Project load total ms: "); }, 20000));
    ASSERT_TRUE (waitForIdle());
    ASSERT_FALSE (song().tracks[0].clips.empty());

    editor->reopenAudioDeviceIfClosed();
    ASSERT_TRUE (engine().isOutputDeviceUsable()) << engine().getLastDeviceError();
    auto* device = engine().getDeviceManager().getCurrentAudioDevice();
    ASSERT_EQ (device->getTypeName(), juce::String (HeadlessAudioDeviceType::typeName));
    EXPECT_TRUE (device->isPlaying());

    editor->getStatusBar()->update();
    EXPECT_EQ (editor->getStatusBar()->audioLabel.getText(), "Audio: Headless output (no sound card)");

    ASSERT_EQ (transport().positionTicks.load(), 0);
    const int playheadBefore = editor->getTimeline()->getPlayheadTick();
    engine().getTrackMeter (0, true);

    // The windowless editor has no main timer: the test ticks it every 20 ms as the window's timer would.
    editor->togglePlayback();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [started] { return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0; };
    while (elapsed() < 2.0)
    {
        editor->runMainTick();
        pump (juce::jlimit (1, 20, (int) std::ceil ((2.0 - elapsed()) * 1000.0)));
    }
    ASSERT_LT (elapsed(), 2.05) << "the message loop was held up";
    const double position = transport().ticksToSeconds (transport().positionTicks.load());

    EXPECT_NEAR (position, 2.0, 0.1);
    EXPECT_GT (editor->getTimeline()->getPlayheadTick(), playheadBefore);
    EXPECT_GT (engine().getTrackMeter (0, false).second, 0.001f) << "the track meter stayed at silence";

    editor->stopPlayback();
    EXPECT_EQ (transport().playState.load(), 0);
    EXPECT_EQ (transport().positionTicks.load(), 0);

    // Stopped, the device's thread sleeps between blocks: the whole program stays near idle.
    pump (200);
    const double cpuBefore = processCpuSeconds();
    const auto idleStart = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (1000);
    const double idleWall = (juce::Time::getMillisecondCounterHiRes() - idleStart) / 1000.0;
    EXPECT_LT ((processCpuSeconds() - cpuBefore) / idleWall, 0.1);
    EXPECT_EQ (transport().positionTicks.load(), 0);
}
} // namespace
} // namespace velmora::test
