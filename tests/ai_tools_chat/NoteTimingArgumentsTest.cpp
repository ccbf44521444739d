#include "ai/tools/chat/NoteTimingArguments.h"

#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace
{
juce::var timingArgs (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

NoteTimingRequest quantizeRequest (const char* json, juce::String& refusal, int ppq = 480)
{
    NoteTimingRequest request;
    refusal = readQuantizeNotesArguments (timingArgs (json), ppq, request);
    return request;
}

Track trackWithClips (std::initializer_list<const char*> names)
{
    Track track;
    std::vector<MidiClip> clips;
    for (auto* name : names)
    {
        MidiClip clip;
        clip.id = "c" + juce::String ((int) clips.size());
        clip.name = name;
        clips.push_back (clip);
    }
    track.clips = SharedArray<MidiClip> (clips);
    return track;
}
} // namespace

TEST (QuantizeNotesArguments, AmountIsDigitsWithAnOptionalPercentOrANumber)
{
    struct Case { const char* json; int amount; };
    const Case cases[] = {
        { "{}", 100 },
        { "{\"amount\": null}", 100 },
        { "{\"amount\": \"50%\"}", 50 },
        { "{\"amount\": \" 50 % \"}", 50 },
        { "{\"amount\": \"007\"}", 7 },
        { "{\"amount\": \"\"}", 0 },
        { "{\"amount\": \"%\"}", 0 },
        { "{\"amount\": \"250\"}", 100 },
        { "{\"amount\": \"99999999999999999999999\"}", 100 },
        { "{\"amount\": 250}", 100 },
        { "{\"amount\": -3}", 0 },
        { "{\"amount\": 49.9}", 49 },
        { "{\"amount\": \"50.5\"}", -1 },
        { "{\"amount\": \"-5\"}", -1 },
        { "{\"amount\": \"half\"}", -1 },
        { "{\"amount\": \"50%%\"}", -1 },
        { "{\"amount\": [50]}", -1 },
    };
    for (const auto& c : cases)
    {
        juce::String refusal;
        const auto request = quantizeRequest (c.json, refusal);
        if (c.amount < 0)
            EXPECT_EQ (refusal, "quantize_notes: amount must be a number from 0 to 100.") << c.json;
        else
        {
            EXPECT_EQ (refusal, "") << c.json;
            EXPECT_EQ (request.amount, c.amount) << c.json;
        }
    }
}

TEST (QuantizeNotesArguments, GridNamesTicksAndClamps)
{
    struct Case { const char* json; int ppq; int grid; };
    const Case cases[] = {
        { "{}", 480, 120 },
        { "{\"grid\": \"1/16\"}", 480, 120 },
        { "{\"grid\": \"triplet\"}", 480, 120 },
        { "{\"grid\": \" Quarter \"}", 480, 480 },
        { "{\"grid\": \"beat\"}", 480, 480 },
        { "{\"grid\": \"1/8\"}", 480, 240 },
        { "{\"grid\": \"eighth\"}", 480, 240 },
        { "{\"grid\": \"thirty-second\"}", 480, 60 },
        { "{\"grid\": \"1/32\"}", 96, 12 },
        { "{\"gridTicks\": 5000}", 480, 1920 },
        { "{\"gridTicks\": 0}", 480, 1 },
        { "{\"grid_ticks\": 90}", 480, 90 },
        { "{\"gridTicks\": 240, \"grid_ticks\": 60}", 480, 240 },
        { "{\"gridTicks\": 30, \"grid\": \"1/4\"}", 480, 30 },
        // P below 2 counts as 1, and every grid below 2 is 1.
        { "{\"grid\": \"1/4\"}", 0, 1 },
        { "{\"grid\": \"1/8\"}", 3, 1 },
        // A named grid is clamped to 1920; without grid or gridTicks the default is not.
        { "{\"grid\": \"quarter\"}", 9600, 1920 },
        { "{}", 9600, 2400 },
    };
    for (const auto& c : cases)
    {
        juce::String refusal;
        const auto request = quantizeRequest (c.json, refusal, c.ppq);
        EXPECT_EQ (refusal, "") << c.json;
        EXPECT_EQ (request.gridTicks, c.grid) << c.json << " at ppq " << c.ppq;
    }
}

TEST (QuantizeNotesArguments, CamelCaseWinsAndValuesAreClamped)
{
    juce::String refusal;
    const auto request = quantizeRequest ("{\"scope\": \" Time_Range \", \"startTick\": 960, \"start_tick\": 10, \"end_tick\": 1920,"
                                          " \"trackId\": \" Bass \", \"clip_id\": \"Verse\", \"quantize_lengths\": true,"
                                          " \"meterNumerator\": 40, \"meter_denominator\": -2}",
                                          refusal);
    EXPECT_EQ (refusal, "");
    EXPECT_EQ (request.scope, NoteTimingScope::timeRange);
    EXPECT_EQ (request.scopeText, "time_range");
    EXPECT_EQ (request.startTick, 960);
    EXPECT_EQ (request.endTick, 1920);
    EXPECT_EQ (request.trackText, "Bass");
    EXPECT_EQ (request.clipText, "Verse");
    EXPECT_TRUE (request.quantizeLengths);
    EXPECT_EQ (request.meterNumerator, 32);
    EXPECT_EQ (request.meterDenominator, 0);

    // A negative tick is 0; no object gives every default.
    EXPECT_EQ (quantizeRequest ("{\"scope\": \"active_tab\", \"startTick\": -50}", refusal).startTick, 0);
    const auto defaults = quantizeRequest ("[1, 2]", refusal);
    EXPECT_EQ (refusal, "");
    EXPECT_EQ (defaults.scope, NoteTimingScope::selectedClip);
    EXPECT_EQ (defaults.gridTicks, 120);
    EXPECT_EQ (defaults.amount, 100);
    EXPECT_EQ (defaults.startTick, -1);
}

TEST (QuantizeNotesArguments, ScopesAndWhatTheyNeed)
{
    struct Case { const char* json; NoteTimingScope scope; const char* refusal; };
    const Case cases[] = {
        { "{\"scope\": \"selected\"}", NoteTimingScope::selectedClip, "" },
        { "{\"scope\": \"\"}", NoteTimingScope::selectedClip, "" },
        { "{\"scope\": \"clip\", \"trackId\": \"Bass\", \"clipId\": \"2\"}", NoteTimingScope::clip, "" },
        { "{\"scope\": \"clip\", \"trackId\": \"Bass\"}", NoteTimingScope::clip, "quantize_notes: scope=clip requires trackId and clipId." },
        { "{\"scope\": \"clip\", \"clipId\": \" \"}", NoteTimingScope::clip, "quantize_notes: scope=clip requires trackId and clipId." },
        { "{\"scope\": \"range\", \"startTick\": 0}", NoteTimingScope::timeRange, "" },
        { "{\"scope\": \"time_range\", \"endTick\": 960}", NoteTimingScope::timeRange, "quantize_notes: scope=time_range requires startTick." },
        { "{\"scope\": \"time_range\", \"startTick\": 960, \"endTick\": 960}", NoteTimingScope::timeRange,
          "quantize_notes: endTick must be greater than startTick." },
        { "{\"scope\": \"active_tab\", \"startTick\": 960, \"endTick\": 960}", NoteTimingScope::activeTab, "" },
        { "{\"scope\": \"Everything\"}", NoteTimingScope::activeTab, "quantize_notes: unsupported scope 'everything'." },
        // The amount is checked before the scope.
        { "{\"scope\": \"nowhere\", \"amount\": \"x\"}", NoteTimingScope::activeTab, "quantize_notes: amount must be a number from 0 to 100." },
    };
    for (const auto& c : cases)
    {
        juce::String refusal;
        const auto request = quantizeRequest (c.json, refusal);
        EXPECT_EQ (refusal, c.refusal) << c.json;
        if (juce::String (c.refusal).isEmpty())
            EXPECT_EQ (request.scope, c.scope) << c.json;
    }
}

TEST (MoveNotesArguments, NonZeroOffsetAndScopes)
{
    struct Case { const char* json; NoteTimingScope scope; int delta; const char* refusal; };
    const Case cases[] = {
        { "{\"deltaTick\": 0}", NoteTimingScope::activeTab, 0, "move_notes: deltaTick must be a non-zero tick offset." },
        { "{}", NoteTimingScope::activeTab, 0, "move_notes: deltaTick must be a non-zero tick offset." },
        { "{\"deltaTick\": \"soon\"}", NoteTimingScope::activeTab, 0, "move_notes: deltaTick must be a non-zero tick offset." },
        { "{\"deltaTick\": -240}", NoteTimingScope::activeTab, -240, "" },
        { "{\"delta_tick\": 120, \"deltaTick\": 60}", NoteTimingScope::activeTab, 60, "" },
        { "{\"deltaTick\": 1e12}", NoteTimingScope::activeTab, 2147483647, "" },
        { "{\"deltaTick\": 60, \"scope\": \"sideways\"}", NoteTimingScope::activeTab, 60, "" },
        { "{\"deltaTick\": 60, \"scope\": \"clip\"}", NoteTimingScope::clip, 60, "move_notes: scope=clip requires trackId." },
        { "{\"deltaTick\": 60, \"scope\": \"clip\", \"track_id\": \"Bass\"}", NoteTimingScope::clip, 60, "" },
        { "{\"deltaTick\": 60, \"scope\": \"range\"}", NoteTimingScope::timeRange, 60, "move_notes: scope=time_range requires startTick." },
        // An end not above the start is no error for a move: it means no upper bound.
        { "{\"deltaTick\": 60, \"scope\": \"time_range\", \"startTick\": 960, \"endTick\": 100}", NoteTimingScope::timeRange, 60, "" },
    };
    for (const auto& c : cases)
    {
        NoteTimingRequest request;
        EXPECT_EQ (readMoveNotesArguments (timingArgs (c.json), request), c.refusal) << c.json;
        if (juce::String (c.refusal).isEmpty())
        {
            EXPECT_EQ (request.scope, c.scope) << c.json;
            EXPECT_EQ (request.deltaTick, c.delta) << c.json;
        }
    }
}

TEST (NoteTimingClipLookups, QuantizeTakesNumbersMoveDoesNot)
{
    const auto song = trackWithClips ({ "Verse", "Chorus" });
    struct Case { const char* text; int quantize, move; };
    const Case cases[] = {
        { "2", 1, -1 },         { "0", 0, -1 },      { "+2", 1, -1 },   { "-0", 0, -1 }, { "-1", -1, -1 },
        { "3", -1, -1 },        { "chorus", 1, 1 },  { " VERSE ", 0, 0 }, { "c1", 1, 1 }, { "C1", -1, -1 },
        { "99999999999", -1, -1 }, { "2.0", -1, -1 }, { "", -1, -1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (findQuantizeClip (song, c.text), c.quantize) << c.text;
        EXPECT_EQ (findMoveClip (song, c.text), c.move) << c.text;
    }

    // An id that reads as a number wins over the number.
    auto numbered = trackWithClips ({ "A", "B", "C" });
    auto clips = std::vector<MidiClip> (std::as_const (numbered).clips.begin(), std::as_const (numbered).clips.end());
    clips[2].id = "1";
    numbered.clips = SharedArray<MidiClip> (clips);
    EXPECT_EQ (findQuantizeClip (numbered, "1"), 2);

    // The only clip answers an empty move reference; none does on an empty track.
    EXPECT_EQ (findMoveClip (trackWithClips ({ "Solo" }), ""), 0);
    EXPECT_EQ (findMoveClip (trackWithClips ({ "Intro", "" }), " "), 1);
    EXPECT_EQ (findQuantizeClip (trackWithClips ({ "Intro", "" }), " "), -1);
    EXPECT_EQ (findMoveClip (Track(), ""), -1);
    EXPECT_EQ (findQuantizeClip (Track(), "0"), -1);
}
