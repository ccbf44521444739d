#include "ai/tools/chat/TrackEffectArguments.h"

#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace
{
juce::var effectArgs (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

// The EQ after the call, or the refusal when it was refused (then the EQ is the given one).
juce::String applyEq (const char* json, EqSettings& eq)
{
    TrackEqRequest request;
    const auto refusal = readTrackEqArguments (effectArgs (json), request);
    if (refusal.isEmpty())
        applyTrackEqRequest (eq, request);
    return refusal;
}

juce::String applyCompressor (const char* json, CompressorSettings& comp)
{
    TrackCompressorRequest request;
    const auto refusal = readTrackCompressorArguments (effectArgs (json), request);
    if (refusal.isEmpty())
        applyTrackCompressorRequest (comp, request);
    return refusal;
}
} // namespace

TEST (TrackEqArguments, PresetThenParametersThenSwitch)
{
    struct Case { const char* json; float low, mid, high, lowFreq, midFreq, highFreq; bool enabled; };
    const Case cases[] = {
        { "{\"preset\": \"Vocal \", \"highGainDb\": 10}", -3, 2, 10, 100, 1000, 8000, true },
        { "{\"preset\": \"bass\"}", 6, -2, -3, 100, 1000, 8000, true },
        { "{\"preset\": \"punch\", \"enabled\": false}", 3, 4, 2, 100, 1000, 8000, false },
        { "{\"lowFreq\": 5}", 1, 1, 1, 20, 1000, 8000, true },
        { "{\"midGainDb\": -40, \"highGainDb\": 40}", 1, -18, 18, 100, 1000, 8000, true },
        { "{\"midFreq\": 50000, \"highFreq\": 100}", 1, 1, 1, 100, 10000, 2000, true },
        { "{\"lowGainDb\": \"-6\"}", -6, 1, 1, 100, 1000, 8000, true },
        { "{\"lowGainDb\": null}", 0, 1, 1, 100, 1000, 8000, true },
        // Only the switch: everything else stays.
        { "{\"enabled\": false}", 1, 1, 1, 100, 1000, 8000, false },
    };
    for (const auto& c : cases)
    {
        EqSettings eq;
        eq.lowGainDb = eq.midGainDb = eq.highGainDb = 1.0f;
        eq.eqEnabled = ! c.enabled;
        eq.midQ = 2.0f;
        eq.lowEnabled = false;
        ASSERT_EQ (applyEq (c.json, eq), "") << c.json;
        EXPECT_EQ (eq.lowGainDb, c.low) << c.json;
        EXPECT_EQ (eq.midGainDb, c.mid) << c.json;
        EXPECT_EQ (eq.highGainDb, c.high) << c.json;
        EXPECT_EQ (eq.lowFreq, c.lowFreq) << c.json;
        EXPECT_EQ (eq.midFreq, c.midFreq) << c.json;
        EXPECT_EQ (eq.highFreq, c.highFreq) << c.json;
        EXPECT_EQ (eq.eqEnabled, c.enabled) << c.json;
        // The bands' own switches and Q values are never touched.
        EXPECT_EQ (eq.midQ, 2.0f) << c.json;
        EXPECT_FALSE (eq.lowEnabled) << c.json;
    }

    // "flat" and "reset" switch an EQ that was off back on.
    for (auto* preset : { "{\"preset\": \"flat\"}", "{\"preset\": \" RESET\"}" })
    {
        EqSettings eq;
        eq.lowGainDb = 5.0f;
        ASSERT_EQ (applyEq (preset, eq), "");
        EXPECT_EQ (eq.lowGainDb, 0.0f);
        EXPECT_TRUE (eq.eqEnabled);
    }
}

TEST (TrackEqArguments, RefusalsLeaveTheEqAlone)
{
    struct Case { const char* json; const char* refusal; };
    const Case cases[] = {
        { "{\"preset\": \"Warm\", \"lowGainDb\": 3}", "set_track_eq: unknown preset: warm" },
        { "{\"trackId\": \"Bass\"}", "set_track_eq: provide a preset or at least one EQ parameter." },
        { "{\"preset\": \"  \", \"ratio\": 3}", "set_track_eq: provide a preset or at least one EQ parameter." },
    };
    for (const auto& c : cases)
    {
        EqSettings eq;
        EXPECT_EQ (applyEq (c.json, eq), c.refusal) << c.json;
        EXPECT_EQ (eq.lowGainDb, 0.0f);
        EXPECT_FALSE (eq.eqEnabled);
    }
}

TEST (TrackCompressorArguments, PresetThenParametersThenSwitch)
{
    struct Case { const char* json; float threshold, ratio, attack, release, makeup; bool enabled; };
    const Case cases[] = {
        { "{\"preset\": \"off\", \"ratio\": 8}", -24, 8, 10, 100, 0, false },
        { "{\"preset\": \"off\", \"enabled\": true}", -24, 4, 10, 100, 0, true },
        { "{\"attackMs\": 0}", -24, 4, 0.1f, 100, 0, true },
        { "{\"thresholdDb\": -30}", -30, 4, 10, 100, 0, true },
        { "{\"preset\": \"Drums\"}", -18, 6, 5, 80, 4, true },
        { "{\"preset\": \"vocal\", \"makeupGainDb\": 40}", -20, 3, 15, 150, 24, true },
        { "{\"preset\": \"master\", \"enabled\": false}", -12, 2, 20, 200, 1, false },
        { "{\"thresholdDb\": 6, \"ratio\": 0.5, \"releaseMs\": 1, \"makeupGainDb\": -20}", 0, 1, 10, 10, -12, true },
        { "{\"attackMs\": 900, \"enabled\": false}", -24, 4, 200, 100, 0, false },
    };
    for (const auto& c : cases)
    {
        CompressorSettings comp;
        comp.enabled = ! c.enabled;
        ASSERT_EQ (applyCompressor (c.json, comp), "") << c.json;
        EXPECT_EQ (comp.thresholdDb, c.threshold) << c.json;
        EXPECT_EQ (comp.ratio, c.ratio) << c.json;
        EXPECT_EQ (comp.attackMs, c.attack) << c.json;
        EXPECT_EQ (comp.releaseMs, c.release) << c.json;
        EXPECT_EQ (comp.makeupGainDb, c.makeup) << c.json;
        EXPECT_EQ (comp.enabled, c.enabled) << c.json;
    }
}

TEST (TrackCompressorArguments, UnknownPresetIsRefusedEvenWithParameters)
{
    CompressorSettings comp;
    EXPECT_EQ (applyCompressor ("{\"preset\": \"Loud\", \"ratio\": 8, \"enabled\": true}", comp),
               "set_track_compressor: unknown preset: loud");
    EXPECT_EQ (applyCompressor ("{\"lowGainDb\": 3}", comp),
               "set_track_compressor: provide a preset or at least one compressor parameter.");
    EXPECT_EQ (comp.ratio, 4.0f);
    EXPECT_FALSE (comp.enabled);
}
