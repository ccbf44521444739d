#include "MixerTestSupport.h"

using namespace velmora::test;

TEST (MixerMaths, DecibelTextAndFaderScale)
{
    const struct { float gain; const char* text; } cases[] = {
        { 1.0f, "0.0" }, { 0.5f, "-6.0" }, { 0.0f, "-\xe2\x88\x9e" }, { -1.0f, "-\xe2\x88\x9e" },
        { 1.0e-6f, "-100.0" }, { 2.0f, "6.0" }, { 0.99999f, "0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gainToDecibelText (c.gain), juce::String (juce::CharPointer_UTF8 (c.text))) << c.gain;

    EXPECT_FLOAT_EQ (gainToMeterFraction (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (gainToMeterFraction (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (gainToMeterFraction (4.0f), 1.0f);
    EXPECT_NEAR (gainToMeterFraction (0.001f), 0.0f, 1e-6f);
    EXPECT_NEAR (gainToMeterFraction (0.1f), 40.0f / 60.0f, 1e-5f);

    // Bottom 1.5 % is silence, the top is +6.02 dB (gain 2.0); the scale round-trips.
    EXPECT_EQ (faderPositionToGain (0.0f), 0.0f);
    EXPECT_EQ (faderPositionToGain (0.015f), 0.0f);
    EXPECT_GT (faderPositionToGain (0.016f), 0.0f);
    EXPECT_FLOAT_EQ (faderPositionToGain (1.0f), 2.0f);
    EXPECT_EQ (gainToDecibelText (faderPositionToGain (1.0f)), "6.0");
    for (const auto g : { 0.05f, 0.5f, 1.0f, 1.7f })
        EXPECT_NEAR (faderPositionToGain (gainToFaderPosition (g)), g, 1e-4f);
    EXPECT_EQ (gainToFaderPosition (0.001f), 0.0f); // below -30 dB pins to the bottom
}

TEST (MixerMaths, PeakHoldsForTwentyFourTicksThenFalls)
{
    MeterBallistics m;
    m.step (0.8f);
    EXPECT_FLOAT_EQ (m.level, 0.8f * 0.72f);
    EXPECT_FLOAT_EQ (m.peak, 0.8f);
    for (int i = 0; i < 24; ++i)
    {
        m.step (0.0f);
        EXPECT_FLOAT_EQ (m.peak, 0.8f) << "tick " << i;
    }
    m.step (0.0f);
    EXPECT_NEAR (m.peak, 0.788f, 1e-6f);
    m.step (0.0f);
    EXPECT_NEAR (m.peak, 0.776f, 1e-6f);
    // Never below the current target.
    m.step (0.77f);
    EXPECT_NEAR (m.peak, 0.77f, 1e-6f);
    for (int i = 0; i < 400; ++i)
        m.step (0.0f);
    EXPECT_EQ (m.level, 0.0f);
    EXPECT_EQ (m.peak, 0.0f);
}

TEST_F (MixerTest, DemoMetersReachTheirLevelsEvenWhileHidden)
{
    growSongTo (6);
    MixerWorkspaceComponent mixer (*editor);
    mixer.meterDemo = true;
    ASSERT_FALSE (mixer.isShowing());
    for (int i = 0; i < 60; ++i)
        mixer.timerCallback();
    ASSERT_EQ (mixer.trackMeters.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        const float expected = i % 3 == 0 ? 0.72f : (i % 3 == 1 ? 0.0f : 0.96f);
        EXPECT_NEAR (mixer.trackMeters[i].level, expected, 1e-3f) << i;
        EXPECT_EQ (mixer.trackMeters[i].hot, i % 3 == 2) << i;
    }
    EXPECT_NEAR (mixer.masterMeter.level, 0.72f, 1e-3f);
    EXPECT_FALSE (mixer.masterMeter.hot);

    InspectorComponent::VolumeFadersComponent faders (*editor->getInspector(), *editor);
    faders.meterDemo = true;
    for (int i = 0; i < 60; ++i)
        faders.timerCallback();
    EXPECT_NEAR (faders.trackMeter.level, 0.96f, 1e-3f);
    EXPECT_TRUE (faders.trackMeter.hot);
    EXPECT_NEAR (faders.masterMeter.level, 0.72f, 1e-3f);
    EXPECT_FALSE (faders.masterMeter.hot);

    // Without a valid track the track meter falls to nothing.
    editor->selectTrack (-1);
    if (editor->getSelectedTrack() < 0)
    {
        for (int i = 0; i < 200; ++i)
            faders.timerCallback();
        EXPECT_EQ (faders.trackMeter.level, 0.0f);
        EXPECT_EQ (faders.trackMeter.peak, 0.0f);
        EXPECT_FALSE (faders.trackMeter.hot);
    }
}

TEST_F (MixerTest, StoppedAndHiddenMetersDoNothing)
{
    InspectorComponent::VolumeFadersComponent faders (*editor->getInspector(), *editor);
    faders.meterDemo = false;
    faders.trackMeter.level = 0.5f;
    faders.timerCallback();
    EXPECT_EQ (faders.trackMeter.level, 0.5f); // not showing: the tick is skipped
}

TEST_F (MixerTest, MeterTicksRepaintOnlyTheMeterColumns)
{
    growSongTo (12);
    MixerWorkspaceComponent mixer (*editor);
    mixer.setSize (900, 600);
    const auto layout = mixer.getLayout();
    const auto areas = mixer.getMeterRepaintAreas();
    ASSERT_FALSE (areas.empty());
    for (const auto& a : areas)
    {
        EXPECT_LE (a.getWidth(), 12);
        EXPECT_TRUE (layout.stripsArea.contains (a) || layout.masterArea.contains (a));
    }
    // The visible strips and the master; strips scrolled out of view give nothing.
    EXPECT_EQ (areas.front().getX(), layout.stripsArea.getX() + 62);
    EXPECT_EQ (areas.front().getWidth(), 12);
    EXPECT_LT ((int) areas.size(), 13);
    EXPECT_EQ (areas.back().getX(), layout.masterArea.getCentreX() - 6);
    EXPECT_EQ (areas.back().getWidth(), 12);

    mixer.setSize (900, 150); // compact strips of 134 px have no fader columns
    EXPECT_TRUE (mixer.getMeterRepaintAreas().empty());
}
