#include "audio/TransportState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Samples that make exactly `ticks` ticks at 120 BPM, 480 ppq, 48 kHz (0.02 ticks per sample).
int samplesFor (int ticks) { return ticks * 50; }
constexpr double transportRate = 48000.0;
} // namespace

TEST (TransportState, CarryKeepsLongRunTickCountExact)
{
    TransportState t;
    t.play();

    const int expected[] { 11, 22, 33, 44, 55, 66, 78 };
    for (int expectedTick : expected)
    {
        t.advance (512, 44100.0);
        EXPECT_EQ (t.positionTicks.load(), expectedTick);
    }

    EXPECT_NEAR (t.tickCarry, 7.0 * 512.0 * 960.0 / 44100.0 - 78.0, 1e-9);
}

TEST (TransportState, LoopWrapsAndKeepsCarry)
{
    TransportState t;
    t.setLoopRange (1920, 3840);
    t.loopEnabled = true;
    t.endTick = 2000; // ignored while the loop is on
    t.play();
    t.setPositionTicks (3830);
    t.advance (samplesFor (20), transportRate);
    EXPECT_EQ (t.positionTicks.load(), 1930);
    EXPECT_EQ (t.playState.load(), 1);

    // A block that is 20.5 ticks long leaves half a tick across the wrap.
    t.setPositionTicks (3830);
    t.advance (samplesFor (20) + 25, transportRate);
    EXPECT_EQ (t.positionTicks.load(), 1930);
    EXPECT_NEAR (t.tickCarry, 0.5, 1e-9);
    t.advance (samplesFor (20) + 25, transportRate);
    EXPECT_EQ (t.positionTicks.load(), 1951);
}

TEST (TransportState, LoopWithoutRangeRunsOnPastTheSongEnd)
{
    TransportState t;
    t.setLoopRange (3840, 1920);
    t.loopEnabled = true;
    t.endTick = 4000;
    t.play();
    t.setPositionTicks (3990);
    t.advance (samplesFor (100), transportRate);
    EXPECT_EQ (t.positionTicks.load(), 4090);
    EXPECT_EQ (t.playState.load(), 1);

    // A position before the loop start runs on until it reaches the loop end.
    t.setLoopRange (1000, 2000);
    t.setPositionTicks (100);
    t.advance (samplesFor (500), transportRate);
    EXPECT_EQ (t.positionTicks.load(), 600);
}

TEST (TransportState, SongEndStopsAsEndBehaviourSays)
{
    struct Case { int behaviour; bool recording; int endTick; int expectedPosition; int expectedState; };
    const Case cases[] {
        { 2, false, 7680, 0, 0 },
        { 1, false, 7680, 7680, 0 },
        { 0, false, 7680, 7680, 0 },  // anything other than 2 acts as 1
        { 7, false, 7680, 7680, 0 },
        { 2, true, 7680, 7700, 1 },   // recording plays past the end
        { 2, false, 0, 7700, 1 },     // no end set
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "behaviour " << c.behaviour << " recording " << c.recording << " end " << c.endTick);
        TransportState t;
        t.endBehaviour = c.behaviour;
        t.endTick = c.endTick;
        t.setRecording (c.recording);
        t.play();
        t.setPositionTicks (7600);
        t.advance (samplesFor (100) + 10, transportRate);
        EXPECT_EQ (t.positionTicks.load(), c.expectedPosition);
        EXPECT_EQ (t.playState.load(), c.expectedState);
        EXPECT_EQ (t.recording.load(), c.recording);

        if (c.expectedState == 0)
        {
            EXPECT_EQ (t.tickCarry, 0.0);
            EXPECT_TRUE (t.resetCarry.load());
        }
    }
}

TEST (TransportState, BlocksThatCannotAdvanceLeaveClockUnchanged)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* name; int samples; double rate; bool playing; };
    const Case cases[] {
        { "1000 Hz", 512, 1000.0, true },
        { "NaN rate", 512, nan, true },
        { "infinite rate", 512, inf, true },
        { "empty block", 0, 48000.0, true },
        { "negative block", -64, 48000.0, true },
        { "paused", 512, 48000.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportState t;
        t.play();
        t.advance (samplesFor (10) + 25, transportRate); // position 10, carry 0.5
        if (! c.playing)
            t.pause();

        t.advance (c.samples, c.rate);
        EXPECT_EQ (t.positionTicks.load(), 10);
        EXPECT_NEAR (t.tickCarry, 0.5, 1e-9);
    }
}

TEST (TransportState, SeekAndStopDiscardCarryPauseKeepsIt)
{
    TransportState t;
    t.play();
    t.advance (samplesFor (10) + 25, transportRate);
    ASSERT_NEAR (t.tickCarry, 0.5, 1e-9);

    t.pause();
    t.play();
    t.advance (samplesFor (10) + 25, transportRate);
    EXPECT_EQ (t.positionTicks.load(), 21); // 10.5 + 10.5
    EXPECT_NEAR (t.tickCarry, 0.0, 1e-9);

    t.advance (samplesFor (10) + 25, transportRate);
    ASSERT_NEAR (t.tickCarry, 0.5, 1e-9);
    t.setPositionTicks (100);
    EXPECT_TRUE (t.resetCarry.load());
    EXPECT_NEAR (t.tickCarry, 0.5, 1e-9); // discarded only at the next block
    t.advance (samplesFor (10) + 25, transportRate);
    EXPECT_EQ (t.positionTicks.load(), 110);
    EXPECT_NEAR (t.tickCarry, 0.5, 1e-9);
    EXPECT_FALSE (t.resetCarry.load());

    t.setRecording (true);
    t.scrubbing = true;
    t.stop();
    EXPECT_EQ (t.positionTicks.load(), 0);
    EXPECT_EQ (t.playState.load(), 0);
    EXPECT_FALSE (t.scrubbing.load());
    EXPECT_TRUE (t.recording.load()); // the caller ends the recording itself
    EXPECT_TRUE (t.resetCarry.load());
}

TEST (TransportState, PlayPauseToggleAndScrubbing)
{
    TransportState t;
    t.scrubbing = true;
    t.togglePlayPause();
    EXPECT_EQ (t.playState.load(), 1);
    EXPECT_FALSE (t.scrubbing.load());
    EXPECT_TRUE (t.isRolling());

    t.scrubbing = true;
    EXPECT_FALSE (t.isRolling());
    t.setPositionTicks (50);
    t.togglePlayPause();
    EXPECT_EQ (t.playState.load(), 0);
    EXPECT_EQ (t.positionTicks.load(), 50);
    EXPECT_TRUE (t.scrubbing.load()); // pause leaves scrubbing alone

    // advance does not consult scrubbing.
    t.play();
    t.scrubbing = true;
    t.advance (samplesFor (5), transportRate);
    EXPECT_EQ (t.positionTicks.load(), 55);
}

TEST (TransportState, SettersClampToTheirRanges)
{
    TransportState t;
    t.setPositionTicks (-5);
    EXPECT_EQ (t.positionTicks.load(), 0);

    t.setLoopRange (-1, 100);
    EXPECT_EQ (t.loopStartTick.load(), 0);
    EXPECT_EQ (t.loopEndTick.load(), 100);
    t.setLoopRange (300, -7);
    EXPECT_EQ (t.loopStartTick.load(), 300);
    EXPECT_EQ (t.loopEndTick.load(), 0);

    const std::pair<float, float> tempos[] { { 10.0f, 20.0f }, { 500.0f, 300.0f }, { 97.5f, 97.5f },
                                            { std::numeric_limits<float>::quiet_NaN(), 20.0f } };
    for (auto [in, out] : tempos)
    {
        t.setTempoBpm (in);
        EXPECT_EQ (t.tempoBpm.load(), out) << in;
    }

    const std::pair<int, int> ppqs[] { { 10, 24 }, { 20000, 9600 }, { 960, 960 }, { -1, 24 } };
    for (auto [in, out] : ppqs)
    {
        t.setPpq (in);
        EXPECT_EQ (t.ppq.load(), out) << in;
    }
}

TEST (TransportState, TickSecondConversions)
{
    TransportState t;
    EXPECT_DOUBLE_EQ (t.ticksToSeconds (960), 1.0);
    EXPECT_DOUBLE_EQ (t.ticksToSeconds (-10), 0.0);
    EXPECT_EQ (t.secondsToTicks (1.0), 960);
    EXPECT_EQ (t.secondsToTicks (0.0015), 1); // 1.44 truncated
    EXPECT_EQ (t.secondsToTicks (1e12), 2147483647);
    EXPECT_EQ (t.secondsToTicks (-1.0), 0);
    EXPECT_EQ (t.secondsToTicks (std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ (t.secondsToTicks (std::numeric_limits<double>::quiet_NaN()), 0);

    // Fields stored out of range directly are clamped again when read.
    t.tempoBpm = 1000.0f;
    t.ppq = 1;
    EXPECT_DOUBLE_EQ (t.ticksToSeconds (24), 0.2);
}

TEST (TransportState, PositionNearIntRangeDoesNotWrap)
{
    TransportState t;
    t.play();
    t.setPositionTicks (2147483647 - 5);
    t.advance (samplesFor (100), transportRate);
    EXPECT_EQ (t.positionTicks.load(), 2147483647);
}
