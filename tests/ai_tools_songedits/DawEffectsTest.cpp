#include "SongEditTestSupport.h"

using namespace velmora::test::songedits;

namespace
{
using DawEffects = SongEditTest;

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& p : object.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    return keys;
}

TEST_F (DawEffects, TrackDelayMergeChangesOnlyTheGivenField)
{
    auto& lead = editTrack ("lead");
    lead.delay = DelaySettings { true, 320.0f, 0.4f, 0.2f, "Slapback" };
    lead.reverb = ReverbSettings { true, 0.8f, 0.1f, 0.6f, 0.25f, "Hall" };
    const auto reverbBefore = compactJson (lead.reverb.toVar());

    ASSERT_TRUE (run ("set_track_effects", R"({"trackId": "lead", "delay": {"mix": 0.5}})").wasOk());
    const auto& delay = track ("lead").delay;
    EXPECT_TRUE (delay.enabled);
    EXPECT_EQ (delay.timeMs, 320.0f);
    EXPECT_EQ (delay.feedback, 0.4f);
    EXPECT_EQ (delay.mix, 0.5f);
    EXPECT_EQ (delay.preset, "Slapback");
    EXPECT_EQ (compactJson (track ("lead").reverb.toVar()), reverbBefore);

    EXPECT_EQ (keysOf (result), juce::StringArray ({ "trackId", "delay", "reverb" }));
    EXPECT_EQ (compactJson (result["delay"]), compactJson (delay.toVar()));
    EXPECT_EQ (compactJson (result["reverb"]), reverbBefore);

    ASSERT_TRUE (run ("set_track_effects", R"({"trackId": "lead", "reverb": {"enabled": false, "roomSize": 0}})").wasOk());
    EXPECT_FALSE (track ("lead").reverb.enabled);
    EXPECT_EQ (track ("lead").reverb.roomSize, 0.0f);
    EXPECT_EQ (track ("lead").reverb.preset, "Hall");
    EXPECT_EQ (track ("lead").reverb.mix, 0.25f);

    const auto before = live.toJsonText();
    EXPECT_EQ (failureOf (run ("set_track_effects", R"({"trackId": "lead"})")), "Provide delay or reverb settings");
    EXPECT_EQ (live.toJsonText(), before);
}

TEST_F (DawEffects, MasterGroupsMergeAndAllSixAreReported)
{
    live.masterLimiter = LimiterSettings { false, -3.0f, -10.0f };
    live.masterSaturation = SaturationSettings { false, "tape", 40.0f, 70.0f };
    live.masterComp.releaseMs = 300.0f;

    EXPECT_EQ (failureOf (run ("set_master_effects", "{}")), "Provide master fields.");

    ASSERT_TRUE (run ("set_master_effects", R"({"volume": 0})").wasOk());
    EXPECT_EQ (live.masterVolume, 0.0f);
    EXPECT_EQ (keysOf (result), juce::StringArray ({ "volume", "eq", "comp", "limiter", "stereo", "saturation" }));
    EXPECT_EQ ((double) result["volume"], 0.0);

    ASSERT_TRUE (run ("set_master_effects", R"({"limiter": {"enabled": true}})").wasOk());
    EXPECT_TRUE (live.masterLimiter.enabled);
    EXPECT_EQ (live.masterLimiter.ceilingDbtp, -3.0f);
    EXPECT_EQ (live.masterLimiter.targetLufs, -10.0f);
    EXPECT_EQ (compactJson (result["limiter"]), compactJson (live.masterLimiter.toVar()));

    ASSERT_TRUE (run ("set_master_effects", R"({"saturation": {"type": "tube"}})").wasOk());
    EXPECT_EQ (live.masterSaturation.type, "tube");
    EXPECT_EQ (live.masterSaturation.drive, 40.0f);
    EXPECT_EQ (live.masterSaturation.mixPercent, 70.0f);

    // The schema admits 1 ms; the record's reader raises it to its own floor.
    ASSERT_TRUE (run ("set_master_effects", R"({"comp": {"releaseMs": 2}})").wasOk());
    EXPECT_EQ (live.masterComp.releaseMs, 5.0f);
    EXPECT_EQ ((double) result["comp"]["releaseMs"], 5.0);
    EXPECT_EQ (live.masterVolume, 0.0f);

    ASSERT_TRUE (run ("set_master_effects", R"({"volume": 1.5, "eq": {"eqEnabled": true, "midGainDb": -6}, "stereo": {"widthPercent": 150}})").wasOk());
    EXPECT_EQ (live.masterVolume, 1.5f);
    EXPECT_TRUE (live.masterEq.eqEnabled);
    EXPECT_EQ (live.masterEq.midGainDb, -6.0f);
    EXPECT_EQ (live.masterEq.midFreq, EqSettings().midFreq);
    EXPECT_EQ (live.masterStereo.widthPercent, 150.0f);
    EXPECT_EQ (live.masterComp.releaseMs, 5.0f);
}
} // namespace
