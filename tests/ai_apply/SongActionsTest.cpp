#include "ApplyTestSupport.h"

using namespace velmora::test::apply;
using SA = SuggestionApplier;

TEST (ApplySongActions, TempoTimeSignatureKeyAndScale)
{
    struct TempoCase { const char* details; float expected; };
    const TempoCase tempos[] = {
        { R"({"tempo": 500})", 300.0f },
        { R"({"bpm": 0, "tempo": 128})", 120.0f },
        { R"({"tempo": 10})", 120.0f },
        { R"({"tempoBpm": "96.5"})", 96.5f },
        { R"({"value": 20})", 20.0f },
    };
    for (const auto& c : tempos)
    {
        auto p = projectWith ({});
        SA::applySetTempo ({}, p, suggestion ("SET_TEMPO", c.details));
        EXPECT_EQ (p.tempoBpm, c.expected) << c.details;
    }

    auto p = projectWith ({});
    SA::applySetTimeSignature ({}, p, suggestion ("SET_TIME_SIGNATURE", R"({"numerator": 7, "denominator": 8})"));
    EXPECT_EQ (p.numerator, 7);
    EXPECT_EQ (p.denominator, 8);
    SA::applySetTimeSignature ({}, p, suggestion ("SET_TIME_SIGNATURE", R"({"numerator": 3, "denominator": 3})"));
    EXPECT_EQ (p.numerator, 3);
    EXPECT_EQ (p.denominator, 8);
    SA::applySetTimeSignature ({}, p, suggestion ("SET_TIME_SIGNATURE", R"({"numerator": 17, "denominator": 1})"));
    EXPECT_EQ (p.numerator, 3);
    EXPECT_EQ (p.denominator, 8);

    struct KeyCase { const char* details; int key; const char* scale; };
    const KeyCase keys[] = {
        { R"({"key": " f# "})", 6, "major" },
        { R"({"key": "Gb", "scale": " Dorian "})", 6, "dorian" },
        { R"({"key": "bb"})", 10, "major" },
        { R"({"keyRootNote": 14, "key": "C"})", 11, "major" },
        { R"({"key": "H", "scale": "hungarian"})", 0, "major" },
    };
    for (const auto& c : keys)
    {
        auto q = projectWith ({});
        SA::applySetKeyScale ({}, q, suggestion ("SET_KEY_SCALE", c.details));
        EXPECT_EQ (q.keyRootNote, c.key) << c.details;
        EXPECT_EQ (q.scale, c.scale) << c.details;
    }
}

TEST (ApplySongActions, TrackMixAndEffects)
{
    auto p = projectWith ({ track ("A") });
    auto& t = p.tracks[0];
    t.eq.lowQ = 0.33f;

    SA::applySetTrackVolume ({}, p, suggestion ("SET_TRACK_VOLUME", R"({"volume": 1.5, "mute": true, "muted": false, "pan": -4})"));
    EXPECT_EQ (t.volume, 1.0f);
    EXPECT_FALSE (t.muted);
    EXPECT_EQ (t.pan, -1.0f);

    SA::applySetTrackEq ({}, p, suggestion ("SET_TRACK_EQ", R"({"preset": "bright"})"));
    EXPECT_TRUE (t.eq.eqEnabled);
    EXPECT_EQ (t.eq.highGainDb, 5.0f);
    EXPECT_EQ (t.eq.lowQ, 0.33f);  // "bright" sets no Q

    SA::applySetTrackEq ({}, p, suggestion ("SET_TRACK_EQ", R"({"enabled": false, "preset": "vocal", "lowFreq": 5})"));
    EXPECT_TRUE (t.eq.eqEnabled);
    EXPECT_EQ (t.eq.lowGainDb, -3.0f);
    EXPECT_EQ (t.eq.midGainDb, 2.5f);
    EXPECT_EQ (t.eq.highGainDb, 3.0f);
    EXPECT_EQ (t.eq.lowQ, 0.7f);
    EXPECT_EQ (t.eq.lowFreq, 20.0f);

    SA::applySetTrackEq ({}, p, suggestion ("SET_TRACK_EQ", R"({"lowGainDb": 30, "preset": "off"})"));
    EXPECT_FALSE (t.eq.eqEnabled);
    EXPECT_EQ (t.eq.lowGainDb, 18.0f);

    SA::applySetTrackCompressor ({}, p, suggestion ("SET_TRACK_COMPRESSOR", R"({"threshold": -10, "thresholdDb": -20, "makeupGainDb": -10})"));
    EXPECT_EQ (t.comp.thresholdDb, -20.0f);
    EXPECT_EQ (t.comp.makeupGainDb, -10.0f);
    SA::applySetTrackCompressor ({}, p, suggestion ("SET_TRACK_COMPRESSOR", R"({"preset": "kick"})"));
    EXPECT_TRUE (t.comp.enabled);
    EXPECT_EQ (t.comp.releaseMs, 50.0f);
    SA::applySetTrackCompressor ({}, p, suggestion ("SET_TRACK_COMPRESSOR", R"({"preset": "none"})"));
    EXPECT_FALSE (t.comp.enabled);
    EXPECT_EQ (t.comp.releaseMs, 50.0f);

    SA::applySetTrackReverb ({}, p, suggestion ("SET_TRACK_REVERB", R"({"preset": " Hall ", "mix": 2})"));
    EXPECT_TRUE (t.reverb.enabled);
    EXPECT_EQ (t.reverb.preset, "hall");
    EXPECT_EQ (t.reverb.roomSize, 0.7f);
    EXPECT_EQ (t.reverb.mix, 1.0f);
    SA::applySetTrackReverb ({}, p, suggestion ("SET_TRACK_REVERB", R"({"preset": "off"})"));
    EXPECT_FALSE (t.reverb.enabled);
    EXPECT_TRUE (t.reverb.preset.isEmpty());

    SA::applySetTrackDelay ({}, p, suggestion ("SET_TRACK_DELAY", R"({"preset": "PingPong", "feedback": 3})"));
    EXPECT_EQ (t.delay.preset, "pingpong");
    EXPECT_EQ (t.delay.timeMs, 375.0f);
    EXPECT_EQ (t.delay.feedback, 0.95f);
}

TEST (ApplySongActions, MasterBus)
{
    auto p = projectWith ({});

    SA::applySetMasterVolume ({}, p, suggestion ("SET_MASTER_VOLUME", R"({"volume": -1})"));
    EXPECT_EQ (p.masterVolume, 0.0f);

    SA::applySetMasterLimiter ({}, p, suggestion ("SET_MASTER_LIMITER", R"({"preset": "spotify", "enabled": false})"));
    EXPECT_FALSE (p.masterLimiter.enabled);
    EXPECT_EQ (p.masterLimiter.targetLufs, -14.0f);
    EXPECT_EQ (p.masterLimiter.ceilingDbtp, -1.0f);
    SA::applySetMasterLimiter ({}, p, suggestion ("SET_MASTER_LIMITER", R"({"preset": "cd", "ceilingDbtp": -6})"));
    EXPECT_TRUE (p.masterLimiter.enabled);
    EXPECT_EQ (p.masterLimiter.targetLufs, -9.0f);
    EXPECT_EQ (p.masterLimiter.ceilingDbtp, -3.0f);

    SA::applySetMasterCompressor ({}, p, suggestion ("SET_MASTER_COMPRESSOR", R"({"makeupGainDb": -10, "threshold": -50})"));
    EXPECT_EQ (p.masterComp.makeupGainDb, -6.0f);
    EXPECT_EQ (p.masterComp.thresholdDb, -24.0f); // no "threshold" key on the master
    SA::applySetMasterCompressor ({}, p, suggestion ("SET_MASTER_COMPRESSOR", R"({"preset": "gentle"})"));
    EXPECT_TRUE (p.masterComp.enabled);
    EXPECT_EQ (p.masterComp.ratio, 1.5f);

    SA::applySetMasterEq ({}, p, suggestion ("SET_MASTER_EQ", R"({"preset": "master_warm"})"));
    EXPECT_TRUE (p.masterEq.eqEnabled);
    EXPECT_EQ (p.masterEq.lowGainDb, 1.5f);
    SA::applySetMasterEq ({}, p, suggestion ("SET_MASTER_EQ", R"({"preset": "off"})"));
    EXPECT_TRUE (p.masterEq.eqEnabled); // "off" is no master EQ preset
    SA::applySetMasterEq ({}, p, suggestion ("SET_MASTER_EQ", R"({"preset": "flat"})"));
    EXPECT_FALSE (p.masterEq.eqEnabled);

    SA::applySetMasterStereo ({}, p, suggestion ("SET_MASTER_STEREO", R"({"enabled": "yes", "widthPercent": 500, "monoBelowHz": -1})"));
    EXPECT_TRUE (p.masterStereo.enabled);
    EXPECT_EQ (p.masterStereo.widthPercent, 200.0f);
    EXPECT_EQ (p.masterStereo.monoBelowHz, 0.0f);

    SA::applySetMasterSaturation ({}, p, suggestion ("SET_MASTER_SATURATION", R"({"drive": 150, "type": " Tube "})"));
    EXPECT_EQ (p.masterSaturation.drive, 100.0f);
    EXPECT_EQ (p.masterSaturation.type, "tube");
    SA::applySetMasterSaturation ({}, p, suggestion ("SET_MASTER_SATURATION", R"({"type": "fuzz"})"));
    EXPECT_EQ (p.masterSaturation.type, "tube");
}
