#include "TransportTestSupport.h"

namespace velmora::test
{
namespace
{
using TransportCommandTest = TransportTest;

TEST_F (TransportCommandTest, PlayPausesAndStopReturnsToTheStart)
{
    editor->togglePlayback();
    EXPECT_EQ (transport().playState.load(), 1);

    transport().setPositionTicks (960);
    editor->togglePlayback();
    EXPECT_EQ (transport().playState.load(), 0);
    EXPECT_EQ (transport().positionTicks.load(), 960) << "pause keeps the position";

    editor->togglePlayback();
    EXPECT_EQ (transport().playState.load(), 1);
    EXPECT_EQ (transport().positionTicks.load(), 960);

    editor->stopPlayback();
    EXPECT_EQ (transport().playState.load(), 0);
    EXPECT_EQ (transport().positionTicks.load(), 0);
    EXPECT_FALSE (engine().outputMuted.load()) << "no preview to hand back";
}

TEST_F (TransportCommandTest, HeldKeyTogglesOnce)
{
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    editor->togglePlaybackFromKey (space);
    editor->togglePlaybackFromKey (space);
    editor->togglePlaybackFromKey (space);
    EXPECT_EQ (transport().playState.load(), 1);
}

TEST_F (TransportCommandTest, TogglingWhileRecordingEndsTheTakeAndKeepsPlaying)
{
    editor->selectTrack (0);
    transport().setPositionTicks (480);
    editor->setRecording (true);
    ASSERT_TRUE (transport().recording.load());
    ASSERT_TRUE (editor->getMidiTakeRecorder().armed);

    editor->togglePlayback();
    EXPECT_FALSE (transport().recording.load());
    EXPECT_EQ (transport().playState.load(), 1);
    EXPECT_EQ (transport().positionTicks.load(), 480);
    EXPECT_FALSE (editor->getMidiTakeRecorder().armed);
}

TEST_F (TransportCommandTest, StopEndsARecording)
{
    editor->selectTrack (0);
    editor->setRecording (true);
    ASSERT_TRUE (transport().recording.load());

    editor->stopPlayback();
    EXPECT_FALSE (transport().recording.load());
    EXPECT_EQ (transport().playState.load(), 0);
    EXPECT_FALSE (editor->getMidiTakeRecorder().armed);
}

TEST_F (TransportCommandTest, ActiveTabTest)
{
    EXPECT_FALSE (editor->isTrackInActiveTab (-1));
    EXPECT_FALSE (editor->isTrackInActiveTab (3));

    song().tabs.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (editor->isTrackInActiveTab (i)) << i;
    EXPECT_FALSE (editor->isTrackInActiveTab (-1));
    EXPECT_FALSE (editor->isTrackInActiveTab (3));

    song().tabs.resize (2);
    song().tabs[0].trackIndices = { 0, 2 };
    song().tabs[1].trackIndices = { 1 };
    song().activeTabIndex = 0;
    EXPECT_TRUE (editor->isTrackInActiveTab (0));
    EXPECT_FALSE (editor->isTrackInActiveTab (1));
    EXPECT_TRUE (editor->isTrackInActiveTab (2));
}
} // namespace
} // namespace velmora::test
