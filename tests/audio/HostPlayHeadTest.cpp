#include "audio/HostPlayHead.h"

#include <gtest/gtest.h>

TEST (HostPlayHead, ReportsTheBlockStartInEveryUnit)
{
    // 960 ticks at 480 per quarter and 120 BPM is 1 s, 48000 samples at 48 kHz.
    const double ticks = 960.0, ppq = 480.0, tempo = 120.0, rate = 48000.0;
    const auto samplePosition = ticks / ppq * 60.0 / tempo * rate;

    HostPlayHead head;
    head.setPosition (samplePosition, rate, tempo, 4, 4, true, false, true, 1920.0 / ppq, 3840.0 / ppq);
    const auto info = head.getPosition();
    ASSERT_TRUE (info.hasValue());

    EXPECT_EQ (*info->getTimeInSamples(), 48000);
    EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), 1.0);
    EXPECT_DOUBLE_EQ (*info->getPpqPosition(), 2.0);
    EXPECT_DOUBLE_EQ (*info->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_DOUBLE_EQ (*info->getBpm(), 120.0);
    EXPECT_EQ (info->getTimeSignature()->numerator, 4);
    EXPECT_TRUE (info->getIsPlaying());
    EXPECT_FALSE (info->getIsRecording());
    EXPECT_TRUE (info->getIsLooping());
    EXPECT_DOUBLE_EQ (info->getLoopPoints()->ppqStart, 4.0);
    EXPECT_DOUBLE_EQ (info->getLoopPoints()->ppqEnd, 8.0);
    EXPECT_FALSE (info->getBarCount().hasValue());
    EXPECT_FALSE (info->getFrameRate().hasValue());
    EXPECT_FALSE (info->getHostTimeNs().hasValue());
}

TEST (HostPlayHead, LastBarStartFollowsTheTimeSignatureAndStoppedReportsNotPlaying)
{
    struct Case { int numerator, denominator; double seconds; double expectedBarStart; };
    const Case cases[] = {
        { 3, 8, 2.0, 3.0 },  // ppq 4.0 at 120 BPM; bars of 1.5 quarters -> 3.0
        { 3, 8, 0.7, 0.0 },  // ppq 1.4
        { 4, 4, 4.5, 8.0 },  // ppq 9.0
        { 7, 8, 3.0, 3.5 },  // ppq 6.0; bars of 3.5 quarters
    };

    for (const auto& c : cases)
    {
        HostPlayHead head;
        head.setPosition (c.seconds * 44100.0, 44100.0, 120.0, c.numerator, c.denominator, false, false, false, 0.0, 0.0);
        const auto info = head.getPosition();
        EXPECT_DOUBLE_EQ (*info->getPpqPositionOfLastBarStart(), c.expectedBarStart) << c.numerator << "/" << c.denominator;
        EXPECT_FALSE (info->getIsPlaying());
        EXPECT_NEAR (*info->getTimeInSeconds(), c.seconds, 1e-12);
    }
}
