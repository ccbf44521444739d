#include "ReplyTestSupport.h"

#include "ai/service/AIComposeService.h"
#include "LogCapture.h"
#include "model/RecentInstrumentStore.h"

using namespace velmora::test::ai;

namespace
{
const auto laneExample = lines ({
    "VLMX_LANES",
    "@ bpm96 ts3/4 key=D:minor ppq480 g12 bars8",
    "T B role=bass inst=gm:33",
    "P bass1 len2",
    "r 0 6 12",
    "p D2 A2 D3",
    "d 6 6 12",
    "v 100 90 110",
    "U bass1 b1 x2",
});

std::vector<std::string> laneExampleSuggestions (int scale)
{
    const auto t = [scale] (int tick) { return std::to_string (tick * scale); };
    const auto notes = "ADD_NOTES@B {\"notes\": [{\"pitch\": 38, \"startTick\": 0, \"durationTick\": " + t (720) + ", \"velocity\": 100}, "
                       "{\"pitch\": 45, \"startTick\": " + t (720) + ", \"durationTick\": " + t (720) + ", \"velocity\": 90}, "
                       "{\"pitch\": 50, \"startTick\": " + t (1440) + ", \"durationTick\": " + t (1440) + ", \"velocity\": 110}]}";
    return {
        "SET_TEMPO {\"bpm\": 96.0}",
        "SET_TIME_SIGNATURE {\"numerator\": 3, \"denominator\": 4}",
        "SET_KEY_SCALE {\"keyRootNote\": 2, \"scale\": \"minor\"}",
        "ADD_TRACK@B {\"name\": \"B\", \"role\": \"bass\", \"midiChannel\": 4, \"instrumentKind\": \"builtin_synth\", "
            "\"instrumentPreset\": \"GM 33\", \"gmProgram\": 33}",
        "ADD_CLIP@B {\"name\": \"bass1\", \"startTick\": 0, \"lengthTick\": " + t (2880) + "}",
        notes,
        "ADD_CLIP@B {\"name\": \"bass1\", \"startTick\": " + t (2880) + ", \"lengthTick\": " + t (2880) + "}",
        notes,
    };
}

juce::var notesOf (const AISuggestion& s) { return s.details["notes"]; }
} // namespace

TEST (LaneScoreReply, ExampleAtTwoProjectResolutions)
{
    AIComposeService service;
    velmora::test::LogCapture log;
    EXPECT_EQ (describeAll (service.parseLaneScore (laneExample, 480)), laneExampleSuggestions (1));
    EXPECT_EQ (log.countStarting ("[AI] Lane score"), 0);

    EXPECT_EQ (describeAll (service.parseLaneScore (laneExample, 960)), laneExampleSuggestions (2));
    EXPECT_TRUE (log.contains ("[AI] Lane score declared ppq480, rescaled onto the project's ppq960"));

    // The key with its value as the next token reads the same.
    auto spaced = laneExample.replace ("key=D:minor", "key D:minor");
    EXPECT_EQ (describeAll (service.parseLaneScore (spaced, 480)), laneExampleSuggestions (1));
}

TEST (LaneScoreReply, DrumsDerivedPhrasesAndTrackDefaults)
{
    AIComposeService service;
    const auto drums = service.parseLaneScore (lines ({ "T D role=drum", "P groove", "r 0 4 8 12", "p k s h oh" }), 480);
    ASSERT_EQ (drums.size(), 4u);   // SET_TIME_SIGNATURE 4/4, ADD_TRACK, ADD_CLIP, ADD_NOTES
    EXPECT_EQ (describe (drums[1]), "ADD_TRACK@D {\"name\": \"D\", \"role\": \"drums\", \"midiChannel\": 10, "
                                    "\"instrumentKind\": \"builtin_synth\", \"instrumentPreset\": \"GM Drums\"}");
    juce::StringArray pitches;
    for (const auto& n : *notesOf (drums[3]).getArray())
        pitches.add (n["pitch"].toString() + "@" + n["startTick"].toString());
    EXPECT_EQ (pitches.joinIntoString (" "), "36@0 38@480 42@960 46@1440");

    // A derived phrase: same positions and length, changed pitches and velocities; lanes of
    // different lengths; an empty token; notes names and drum names on a melodic track.
    const auto derived = service.parseLaneScore (lines ({
        "@ bpm10",
        "T M ch10 gm=5",
        "P a len2",
        "r 0  4",
        "p C4 Cb4 B#3",
        "v 100 100 100",
        "P b = a",
        "p . +12 c",
        "v . +4 -6",
        "d 2",
        "T O role=other",
        "P c",
        "p F#4 Bb3 E 130",
    }), 480);
    const auto notesA = "{\"notes\": [{\"pitch\": 60, \"startTick\": 0, \"durationTick\": 120, \"velocity\": 100}, "
                        "{\"pitch\": 71, \"startTick\": 0, \"durationTick\": 120, \"velocity\": 100}, "
                        "{\"pitch\": 48, \"startTick\": 480, \"durationTick\": 120, \"velocity\": 100}]}";
    const std::vector<std::string> expected {
        "SET_TIME_SIGNATURE {\"numerator\": 4, \"denominator\": 4}",
        "ADD_TRACK@M {\"name\": \"M\", \"role\": \"melody\", \"midiChannel\": 1, \"instrumentKind\": \"builtin_synth\", \"gmProgram\": 5}",
        "ADD_CLIP@M {\"name\": \"a\", \"startTick\": 0, \"lengthTick\": 3840}",
        std::string ("ADD_NOTES@M ") + notesA,
        "ADD_CLIP@M {\"name\": \"b\", \"startTick\": 0, \"lengthTick\": 3840}",
        "ADD_NOTES@M {\"notes\": [{\"pitch\": 60, \"startTick\": 0, \"durationTick\": 240, \"velocity\": 100}, "
            "{\"pitch\": 83, \"startTick\": 0, \"durationTick\": 120, \"velocity\": 104}, "
            "{\"pitch\": 49, \"startTick\": 480, \"durationTick\": 120, \"velocity\": 94}]}",
        "ADD_TRACK@O {\"name\": \"O\", \"role\": \"other\", \"midiChannel\": 7, \"instrumentKind\": \"builtin_synth\", \"gmProgram\": -1}",
        "ADD_CLIP@O {\"name\": \"c\", \"startTick\": 0, \"lengthTick\": 1920}",
        "ADD_NOTES@O {\"notes\": [{\"pitch\": 66, \"startTick\": 0, \"durationTick\": 120, \"velocity\": 100}, "
            "{\"pitch\": 58, \"startTick\": 0, \"durationTick\": 120, \"velocity\": 100}, "
            "{\"pitch\": 60, \"startTick\": 0, \"durationTick\": 120, \"velocity\": 100}, "
            "{\"pitch\": 127, \"startTick\": 0, \"durationTick\": 120, \"velocity\": 100}]}",
    };
    EXPECT_EQ (describeAll (derived), expected);
}

TEST (LaneScoreReply, InstrumentSpecsAndPlacements)
{
    AIComposeService service;
    RecentInstrument favourite;
    favourite.favorite = true;
    favourite.instrument.kind = "vst3";
    favourite.instrument.pluginId = "com.maker.strings";
    favourite.instrument.pluginProgramName = "Lush";
    service.recentInstruments = { favourite };

    const auto list = service.parseLaneScore (lines ({
        "T A inst=favorite:Warm_Pad",
        "T B inst=vst3:com.maker.my_synth",
        "T C inst=\"com.maker.strings / Lush\"",
        "T D inst=template:Soft_Keys",
        "U late track=D b3",
        "P one track=A",
        "p 60",
        "P two track=B",
        "p 61",
        "P three track=C",
        "p 62",
        "P late",
        "p 63",
        "U one b2",
        "U two",
        "U three x0",
        "U missing",
    }), 480);
    std::vector<std::string> tracks;
    for (const auto& s : list)
        if (s.action == "ADD_TRACK" || s.action == "ADD_CLIP")
            tracks.push_back (describe (s));
    const std::vector<std::string> expected {
        "ADD_TRACK@A {\"name\": \"A\", \"role\": \"melody\", \"midiChannel\": 2, \"instrumentKind\": \"builtin_synth\", "
            "\"favoriteLabel\": \"Warm Pad\", \"gmProgram\": 80}",
        "ADD_CLIP@A {\"name\": \"one\", \"startTick\": 1920, \"lengthTick\": 1920}",
        "ADD_TRACK@B {\"name\": \"B\", \"role\": \"melody\", \"midiChannel\": 5, \"instrumentKind\": \"vst3\", "
            "\"pluginId\": \"com.maker.my_synth\", \"gmProgram\": 80}",
        "ADD_CLIP@B {\"name\": \"two\", \"startTick\": 0, \"lengthTick\": 1920}",
        "ADD_TRACK@C {\"name\": \"C\", \"role\": \"melody\", \"midiChannel\": 8, \"instrumentKind\": \"builtin_synth\", "
            "\"favoriteLabel\": \"com.maker.strings / Lush\", \"gmProgram\": 80}",
        "ADD_CLIP@C {\"name\": \"three\", \"startTick\": 0, \"lengthTick\": 1920}",
        "ADD_TRACK@D {\"name\": \"D\", \"role\": \"melody\", \"midiChannel\": 11, \"instrumentKind\": \"builtin_synth\", "
            "\"templateName\": \"Soft Keys\", \"gmProgram\": 80}",
        "ADD_CLIP@D {\"name\": \"late\", \"startTick\": 3840, \"lengthTick\": 1920}",
    };
    EXPECT_EQ (tracks, expected);

    // A reply in another format is not a lane score.
    EXPECT_TRUE (service.parseLaneScore ("{\"suggestions\": []}", 480).empty());
    EXPECT_TRUE (service.parseLaneScore ("TR 1 role=bass\nPH a\nN t0 p40\nEND", 480).empty());
}

TEST (CompactPitchReply, RepeatedPhraseOnAScaledGrid)
{
    const auto reply = lines ({
        "INTENT: new_song",
        "META bpm=96 ts=3/4 ppq=96 key=Bb scale=Minor bars=8",
        "TR 1 role=bass",
        "PH bassline LEN 384",
        "N t0 p36 l96 v100",
        "N t192 p43 l96",
        "END",
        "REP bassline x4",
    });
    const auto list = CompactPitch::parse (reply, 480);
    ASSERT_EQ (list.size(), 4u + 8u);
    EXPECT_EQ (describe (list[0]), "SET_TEMPO {\"bpm\": 96.0}");
    EXPECT_EQ (describe (list[1]), "SET_TIME_SIGNATURE {\"numerator\": 3, \"denominator\": 4}");
    EXPECT_EQ (describe (list[2]), "SET_KEY_SCALE {\"keyRootNote\": 10, \"scale\": \"minor\"}");
    EXPECT_EQ (describe (list[3]), "ADD_TRACK {\"name\": \"Bass\", \"role\": \"bass\", \"midiChannel\": 1, \"gmProgram\": 33}");
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (describe (list[4 + 2 * (size_t) i]),
                   "ADD_CLIP {\"name\": \"Clip\", \"startTick\": " + std::to_string (1920 * i) + ", \"lengthTick\": 1920}");
        EXPECT_EQ (describe (list[5 + 2 * (size_t) i]),
                   "ADD_NOTES {\"notes\": [{\"pitch\": 36, \"startTick\": 0, \"durationTick\": 480, \"velocity\": 100}, "
                   "{\"pitch\": 43, \"startTick\": 960, \"durationTick\": 480, \"velocity\": 100}]}");
    }

    // laneScore falls back to CompactPitch.
    EXPECT_EQ (describeAll (parseComposeReply (reply, ComposeFormat::laneScore, 480, {})), describeAll (list));
}

TEST (CompactPitchReply, TrackRolesChannelsAndInstruments)
{
    juce::String reply ("BPM 120\nTS 4 4\nPPQ 240\n");
    for (int i = 1; i <= 9; ++i)
        reply << "TR " << i << " role=lead\n";
    auto list = CompactPitch::parse (reply, 480);
    ASSERT_EQ (list.size(), 11u);
    EXPECT_EQ (describe (list[0]), "SET_TEMPO {\"bpm\": 120.0}");
    juce::StringArray channels;
    for (size_t i = 2; i < list.size(); ++i)
        channels.add (list[i].details["midiChannel"].toString());
    EXPECT_EQ (channels.joinIntoString (" "), "2 3 4 5 6 7 8 9 11");

    list = CompactPitch::parse (lines ({
        "TS 4/4",
        "PPQ 240",
        "TR 1",
        "PH kit",
        "N p36", "N p38", "N p36 t240",
        "TR 2",
        "PH low",
        "N p52 l-5 v0", "N p55 t-20 l480 v200",
        "TR drums role=drums",
        "TR 3 ch=10 inst=gm:40",
        "TR 4 role=keys ch=10 inst=vst3:Maker.Synth program=Big_Lead",
        "TR 5 name=\"My Lead\" inst=template:Warm_Piano",
        "USE low t99999999999",
        "N p70",
        "TR 6 key=H",
    }), 480);
    std::vector<std::string> tracks;
    for (const auto& s : list)
        if (s.action == "ADD_TRACK")
            tracks.push_back (describe (s));
    const std::vector<std::string> expected {
        "ADD_TRACK {\"name\": \"GM Drums\", \"role\": \"drums\", \"midiChannel\": 10}",
        "ADD_TRACK {\"name\": \"Bass\", \"role\": \"bass\", \"midiChannel\": 1, \"gmProgram\": 33}",
        "ADD_TRACK {\"name\": \"GM Drums\", \"role\": \"drums\", \"midiChannel\": 10, \"instrumentKind\": \"builtin_synth\"}",
        "ADD_TRACK {\"name\": \"Electric Piano\", \"role\": \"chords\", \"midiChannel\": 1, \"gmProgram\": 4, "
            "\"instrumentKind\": \"vst3\", \"pluginId\": \"Maker.Synth\", \"pluginProgramName\": \"Big Lead\"}",
        "ADD_TRACK {\"name\": \"My Lead\", \"role\": \"bass\", \"midiChannel\": 1, \"gmProgram\": 33, \"templateName\": \"Warm Piano\"}",
        "ADD_TRACK {\"name\": \"Lead Synth\", \"role\": \"melody\", \"midiChannel\": 3, \"gmProgram\": 80}",
    };
    EXPECT_EQ (tracks, expected);
    EXPECT_EQ (describe (list.back()), expected.back());

    // The phrase defined under track 2 is placed only where USE names it (track 5, whose role its
    // low notes give), clamped to the song's end; its notes were clamped when read.
    std::vector<std::string> clips;
    for (const auto& s : list)
        if (s.action == "ADD_CLIP" || s.action == "ADD_NOTES")
            clips.push_back (describe (s));
    const std::vector<std::string> expectedClips {
        "ADD_CLIP {\"name\": \"Clip\", \"startTick\": 0, \"lengthTick\": 1440}",
        "ADD_NOTES {\"notes\": [{\"pitch\": 36, \"startTick\": 0, \"durationTick\": 960, \"velocity\": 100}, "
            "{\"pitch\": 38, \"startTick\": 0, \"durationTick\": 960, \"velocity\": 100}, "
            "{\"pitch\": 36, \"startTick\": 480, \"durationTick\": 960, \"velocity\": 100}]}",
        "ADD_CLIP {\"name\": \"Clip\", \"startTick\": 536870911, \"lengthTick\": 920}",
        "ADD_NOTES {\"notes\": [{\"pitch\": 52, \"startTick\": 0, \"durationTick\": 2, \"velocity\": 1}, "
            "{\"pitch\": 55, \"startTick\": 0, \"durationTick\": 960, \"velocity\": 127}]}",
    };
    EXPECT_EQ (clips, expectedClips);
}
