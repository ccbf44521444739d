#include "ai/tools/ControllerToolEdits.h"
#include "ai/tools/chat/ControllerArguments.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace
{
juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}

EditControllerRequest readOk (const char* text)
{
    EditControllerRequest request;
    const auto refusal = readEditControllerArguments (json (text), request);
    EXPECT_TRUE (refusal.isEmpty()) << text << " -> " << refusal;
    return request;
}

juce::String refusalOf (const char* text)
{
    EditControllerRequest request;
    return readEditControllerArguments (json (text), request);
}

// One clip [0, 1920) at startTick with the given control changes (tick, controller, value).
Track trackWithClip (int startTick, int length, std::initializer_list<std::tuple<int, int, int>> events = {})
{
    MidiClip clip;
    clip.startTick = startTick;
    clip.lengthTick = length;
    for (const auto& [tick, controller, value] : events)
        clip.midiEvents.push_back (makeControllerEvent (tick, controller, value, 1));
    Track track;
    track.clips = SharedArray<MidiClip> (std::vector<MidiClip> { clip });
    return track;
}

// The lane's (tick, value) list of the track's first clip.
std::vector<std::pair<int, int>> laneEvents (const Track& track, int lane)
{
    std::vector<std::pair<int, int>> found;
    for (const auto& event : std::as_const (std::as_const (track.clips)[0].midiEvents))
    {
        if (event.data.getSize() != 3)
            continue;
        const int kind = event.data[0] & 0xf0;
        if (lane == 128 && kind == 0xe0)
            found.emplace_back (event.tick, ((int) event.data[2] << 7) | event.data[1]);
        else if (lane < 128 && kind == 0xb0 && event.data[1] == lane)
            found.emplace_back (event.tick, (int) event.data[2]);
    }
    return found;
}
} // namespace

TEST (ControllerLane, TextsNumbersAndWords)
{
    const std::pair<const char*, int> cases[] = {
        { " CC_64 ", 64 }, { "cc128", -2 }, { "Una-Corda", 67 }, { "PB", 128 }, { "wah", -2 }, { "cc", -2 },
        { "0", 0 }, { "127", 127 }, { "0064", 64 }, { "99999999999999999999", -2 }, { "Sustain Pedal", 64 },
        { "mod_wheel", 1 }, { "pitch-bend", 128 }, { "CutOff", 74 }, { "", -2 }, { "cc-1", 1 },
    };
    for (const auto& [text, lane] : cases)
        EXPECT_EQ (parseControllerLane (text), lane) << text;

    EXPECT_EQ (controllerLaneShortCode (64), "SUS");
    EXPECT_EQ (controllerLaneShortCode (128), "PB");
    EXPECT_EQ (controllerLaneShortCode (74), "CC74");
}

TEST (ControllerArguments, LaneNumbersClampAndTextsGoThroughTheWords)
{
    EXPECT_EQ (readOk (R"({"lane": 128, "action": "clear"})").lane, 127);
    EXPECT_EQ (readOk (R"({"lane": -5, "action": "clear"})").lane, 0);
    EXPECT_EQ (readOk (R"({"lane": 63.7, "action": "clear"})").lane, 63);
    EXPECT_EQ (readOk (R"({"lane": "pitchbend", "action": "clear"})").lane, 128);
    EXPECT_EQ (refusalOf (R"({"lane": 5000000000, "action": "clear"})"), "edit_controller: unknown lane: 5000000000");
    EXPECT_EQ (refusalOf (R"({"action": "clear"})"), "edit_controller: unknown lane: ");
    EXPECT_EQ (refusalOf (R"({"lane": "wah", "action": "clear"})"), "edit_controller: unknown lane: wah");
    EXPECT_EQ (refusalOf (R"({"lane": "sustain", "action": "smear"})"),
               "edit_controller: action must be points, ramp, auto_pedal, depth or clear.");
}

TEST (ControllerArguments, PointsFromTextOrArray)
{
    auto bend = readOk (R"({"lane": "pitchbend", "action": "points", "points": "0:0, 960:8191"})");
    EXPECT_EQ (bend.points, (std::vector<std::pair<int, int>> { { 0, 8192 }, { 960, 16383 } }));
    EXPECT_FALSE (bend.stepped);

    auto low = readOk (R"({"lane": "pb", "action": "points", "points": "0:-9000; 10:9000"})");
    EXPECT_EQ (low.points, (std::vector<std::pair<int, int>> { { 0, 0 }, { 10, 16383 } }));

    // Halves to even, ticks below 0 at 0, items without ":" skipped, sorted by tick then value.
    auto cc = readOk (R"({"lane": 11, "action": "points", "points": "480:2.5, junk, -20:3.5 ;100:300, 480:1.5"})");
    EXPECT_EQ (cc.points, (std::vector<std::pair<int, int>> { { 0, 4 }, { 100, 127 }, { 480, 2 }, { 480, 2 } }));

    auto array = readOk (R"({"lane": 1, "action": "points", "points": [{"tick": 0, "value": 10}, {"tick": 5}, {"value": 3},
                                                                        {"tick": "20", "value": "40"}]})");
    EXPECT_EQ (array.points, (std::vector<std::pair<int, int>> { { 0, 10 }, { 20, 40 } }));

    EXPECT_TRUE (readOk (R"({"lane": "sustain", "action": "points", "points": "0:127"})").stepped);
    EXPECT_FALSE (readOk (R"({"lane": "sustain", "action": "points", "points": "0:127", "interpolate": true})").stepped);
    EXPECT_TRUE (readOk (R"({"lane": "mod", "action": "points", "points": "0:127", "interpolate": false})").stepped);

    for (auto* text : { R"({"lane": 1, "action": "points", "points": "0-127"})", R"({"lane": 1, "action": "points"})",
                        R"({"lane": 1, "action": "points", "points": [1, 2]})", R"({"lane": 1, "action": "points", "points": "a:b"})" })
        EXPECT_EQ (refusalOf (text), "edit_controller: points must be 'tick:value' pairs.") << text;
}

TEST (ControllerArguments, RangesRampsAndDepths)
{
    auto ramp = readOk (R"({"lane": "expression", "action": "ramp", "start_tick": -100, "endTick": 480, "startValue": 20, "end_value": 90})");
    EXPECT_EQ (ramp.points, (std::vector<std::pair<int, int>> { { 0, 20 }, { 480, 90 } }));
    EXPECT_FALSE (ramp.stepped);

    // The camel-case key wins over the snake-case one.
    EXPECT_EQ (readOk (R"({"lane": 1, "action": "ramp", "startTick": 10, "start_tick": 500, "endTick": 20})").fromTick, 10);

    // A ramp lying wholly before the song's start would give points at negative ticks.
    for (auto* text : { R"({"lane": 1, "action": "ramp", "startTick": 960, "endTick": 960})", R"({"lane": 1, "action": "ramp", "startTick": 960})",
                        R"({"lane": 1, "action": "ramp", "start_tick": -150, "endTick": -100})", R"({"lane": 1, "action": "ramp", "startTick": -1, "endTick": 0})" })
        EXPECT_EQ (refusalOf (text), "edit_controller: ramp needs startTick < endTick.") << text;

    EXPECT_EQ (readOk (R"({"lane": 7, "action": "depth", "depth": 64})").depth, 64);
    for (auto* text : { R"({"lane": 7, "action": "depth", "depth": 64.0})", R"({"lane": 7, "action": "depth", "depth": "64"})",
                        R"({"lane": 7, "action": "depth", "depth": 128})", R"({"lane": 7, "action": "depth"})",
                        R"({"lane": "pb", "action": "depth", "depth": 64})" })
        EXPECT_EQ (refusalOf (text), "edit_controller: depth requires a CC lane and an integer 0-127.") << text;

    EXPECT_EQ (readOk (R"({"lane": 64, "action": "auto_pedal"})").depth, 127);
    EXPECT_EQ (readOk (R"({"lane": 64, "action": "auto_pedal", "depth": -3})").depth, 1);
    EXPECT_EQ (readOk (R"({"lane": 64, "action": "auto_pedal", "depth": 300})").depth, 127);
}

TEST (ControllerEdits, PedalPointsAreSteppedUnlessInterpolated)
{
    auto stepped = trackWithClip (0, 1920);
    ASSERT_TRUE (writeControllerRequest (stepped, readOk (R"({"lane": 64, "action": "points", "points": "0:127, 960:0"})"), 480));
    EXPECT_EQ (laneEvents (stepped, 64), (std::vector<std::pair<int, int>> { { 0, 127 }, { 960, 0 } }));

    auto smooth = trackWithClip (0, 1920);
    writeControllerRequest (smooth, readOk (R"({"lane": 64, "action": "points", "points": "0:127, 960:0", "interpolate": true})"), 480);
    const auto events = laneEvents (smooth, 64);
    ASSERT_EQ (events.size(), 961u / 30 + 1);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ (events[i].first, (int) i * 30);
    EXPECT_EQ (events.back().second, 0);
}

TEST (ControllerEdits, PitchBendRampAndClearAtClipEnd)
{
    auto bend = trackWithClip (0, 1920);
    writeControllerRequest (bend, readOk (R"({"lane": "pb", "action": "points", "points": "0:0, 960:8191"})"), 480);
    const auto events = laneEvents (bend, 128);
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.front(), std::make_pair (0, 8192));
    EXPECT_EQ (events.back(), std::make_pair (960, 16383));
    EXPECT_TRUE (std::is_sorted (events.begin(), events.end()));

    // A ramp from before the song starts ramps from tick 0.
    auto ramp = trackWithClip (0, 1920);
    writeControllerRequest (ramp, readOk (R"({"lane": 11, "action": "ramp", "startTick": -100, "endTick": 480, "startValue": 0, "endValue": 127})"), 480);
    EXPECT_EQ (laneEvents (ramp, 11).front(), std::make_pair (0, 0));

    // Clear without ticks reaches an event exactly at the clip's end; other lanes stay.
    auto cleared = trackWithClip (480, 960, { { 0, 64, 127 }, { 960, 64, 0 }, { 100, 11, 50 } });
    EXPECT_TRUE (writeControllerRequest (cleared, readOk (R"({"lane": "sustain", "action": "clear"})"), 480));
    EXPECT_TRUE (laneEvents (cleared, 64).empty());
    EXPECT_EQ (laneEvents (cleared, 11).size(), 1u);
    EXPECT_FALSE (writeControllerRequest (cleared, readOk (R"({"lane": "sustain", "action": "clear"})"), 480));

    // Points outside every clip change nothing.
    auto outside = trackWithClip (0, 960);
    EXPECT_FALSE (writeControllerRequest (outside, readOk (R"({"lane": 1, "action": "points", "points": "2000:5, 3000:9"})"), 480));
}

TEST (ControllerEdits, AutoPedalLiftsAtEveryBarAndHarmonyChange)
{
    // Two bars of one chord with the same lowest note, the second a tick late (on the grid).
    auto track = trackWithClip (0, 3840);
    auto& clip = track.clips[0];
    for (const auto& [start, pitch] : std::vector<std::pair<int, int>> { { 0, 48 }, { 0, 64 }, { 1922, 48 }, { 1925, 67 } })
        clip.notes.push_back (Note { "", pitch, start, 3840 - std::max (start, 1922), 100 });
    const auto request = readOk (R"({"lane": "sustain", "action": "auto_pedal"})");
    const auto points = buildAutoPedalPoints (track, request, 480, 4, 4);
    const std::vector<std::pair<int, int>> expected {
        { 0, 0 }, { 30, 0 }, { 31, 127 },                // first press a short step after the bar
        { 1800, 127 }, { 1920, 0 }, { 1950, 0 }, { 1951, 127 }, // lift over a 16th, re-press after the line
        { 3720, 127 }, { 3840, 0 },                      // released at the last note's end
    };
    EXPECT_EQ (points, expected);

    // A change of the lowest note inside a bar also lifts; no note in the range: nothing.
    clip.notes.push_back (Note { "", 43, 960, 100, 100 });
    EXPECT_EQ (buildAutoPedalPoints (track, request, 480, 4, 4).size(), expected.size() + 4);
    EXPECT_TRUE (buildAutoPedalPoints (track, readOk (R"({"lane": 64, "action": "auto_pedal", "startTick": 5000, "endTick": 6000})"), 480, 4, 4).empty());
}

TEST (ControllerEdits, DepthRescalesToTheLargestValue)
{
    auto track = trackWithClip (0, 1920, { { 0, 7, 0 }, { 10, 7, 50 }, { 20, 7, 100 }, { 30, 11, 120 } });
    const int maximum = findControllerDepthMaximum (track, 7, 0, INT_MAX);
    EXPECT_EQ (maximum, 100);
    rescaleControllerDepth (track, 7, 0, INT_MAX, 64, maximum);
    EXPECT_EQ (laneEvents (track, 7), (std::vector<std::pair<int, int>> { { 0, 0 }, { 10, 32 }, { 20, 64 } }));
    EXPECT_EQ (laneEvents (track, 11), (std::vector<std::pair<int, int>> { { 30, 120 } }));
    EXPECT_EQ (findControllerDepthMaximum (track, 7, 100, 200), 0);

    // Halves go to the even neighbour: 3 x 5 / 10 = 1.5 -> 2, 1 x 5 / 10 = 0.5 -> 0.
    auto halves = trackWithClip (0, 100, { { 0, 1, 10 }, { 1, 1, 3 }, { 2, 1, 1 } });
    rescaleControllerDepth (halves, 1, 0, 100, 5, 10);
    EXPECT_EQ (laneEvents (halves, 1), (std::vector<std::pair<int, int>> { { 0, 5 }, { 1, 2 }, { 2, 0 } }));
}
