#include "ai/tools/CreateScoreMusicXml.h"
#include "score/MusicXmlReader.h"
#include "score/ScoreDocument.h"

#include "ExternalTools.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
// Flute over two bars of 3/4; piano with a chord tied over the bar line, a triplet and dynamics.
const char* const duetScore = R"({
  "title": "Duet <A & B>", "tempo": 96, "beats": 3, "beatType": 4, "fifths": -2,
  "parts": [
    {"name": "Flute", "program": 73, "staff": "treble", "measures": [
      {"right": [{"pitches": [74], "duration": 480, "dynamic": "mf"}, {"pitches": [75], "duration": 480}, {"pitches": [], "duration": 480}]},
      {"right": [{"pitches": [77], "duration": 1440}]}
    ]},
    {"name": "Piano", "program": 0, "staff": "piano", "measures": [
      {"right": [{"pitches": [60, 64, 67], "duration": 960, "dynamic": "p"}, {"pitches": [60, 64, 67], "duration": 480, "tie": true}],
       "left": [{"pitches": [48], "duration": 1440}]},
      {"right": [{"pitches": [60, 64, 67], "duration": 480}, {"pitches": [72], "duration": 160}, {"pitches": [74], "duration": 160},
                 {"pitches": [76], "duration": 160}, {"pitches": [77], "duration": 480}],
       "left": []}
    ]}
  ]
})";

juce::String failureOf (const juce::String& json)
{
    CreateScoreMusicXml out;
    const auto r = buildCreateScoreMusicXml (juce::JSON::parse (json), out);
    EXPECT_TRUE (out.text.isEmpty());
    return r.failed() ? r.getErrorMessage() : juce::String();
}

// A one-part score whose single bar holds the given events JSON.
juce::String onePart (const juce::String& events, const juce::String& staff = "treble")
{
    return R"({"title": "T", "tempo": 100, "beats": 4, "beatType": 4, "fifths": 0, "parts": [{"name": "Violin", "program": 40, "staff": ")"
           + staff + R"(", "measures": [{"right": )" + events + "}]}]}";
}
} // namespace

TEST (CreateScore, ControlCharactersInNamesNeverBreakTheDocument)
{
    // A model's title or part name holding a control character: XML 1.0 has no reference for it.
    struct Case { const char* title; const char* part; const char* readTitle; const char* readPart; };
    const Case cases[] = {
        { "a\\bb", "Vi\\u0001ola", "ab", "Viola" },
        { "\\u001b[31mRed", "\\u0007Cello\\u007f", "[31mRed", "Cello\x7f" },
        { "\\u0008", "Harp\\uffff", "Score", "Harp" },
    };
    for (const auto& c : cases)
    {
        const auto json = juce::String (R"({"title": ")") + c.title + R"(", "parts": [{"name": ")" + c.part
                          + R"(", "program": 40, "staff": "treble", "measures": [{"right": [{"pitches": [60], "duration": 1920}]}]}]})";
        CreateScoreMusicXml out;
        const auto r = buildCreateScoreMusicXml (juce::JSON::parse (json), out);
        ASSERT_TRUE (r.wasOk()) << json << ": " << r.getErrorMessage();
        EXPECT_FALSE (out.text.contains ("&#1;") || out.text.contains ("&#8;") || out.text.contains ("&#31;")) << out.text;

        Score::Document document;
        const auto read = MusicXmlReader::read (out.text, document);
        ASSERT_TRUE (read.wasOk()) << json << ": the program's own reader refused the score it made: " << read.getErrorMessage();
        EXPECT_EQ (document.title, juce::String (c.readTitle)) << json;
        ASSERT_EQ (document.parts.size(), 1u);
        EXPECT_EQ (document.parts[0].name, c.readPart) << json;
    }
}

TEST (CreateScore, DuetPassesTheSchemaAndReadsBack)
{
    CreateScoreMusicXml out;
    const auto r = buildCreateScoreMusicXml (juce::JSON::parse (duetScore), out);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_TRUE (out.warning.isEmpty());

    ScopedAppData appData;
    const auto file = appData.folder().getChildFile ("duet.musicxml");
    ASSERT_TRUE (file.replaceWithText (out.text));
    const auto schema = testDataDir().getChildFile ("musicxml-4.0-schema/musicxml.xsd");
    const auto lint = runCommand ({ "xmllint", "--noout", "--nonet", "--schema", schema.getFullPathName(), file.getFullPathName() });
    ASSERT_TRUE (lint.started) << "xmllint is missing (libxml2-utils)";
    EXPECT_EQ (lint.exitCode, 0) << lint.output;

    Score::Document document;
    const auto read = MusicXmlReader::read (out.text, document);
    ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_EQ (document.measureInfo.size(), 2u);
    ASSERT_EQ (document.parts.size(), 3u);
    EXPECT_EQ (document.parts[0].name, "Flute");
    EXPECT_EQ (document.parts[1].name, "Piano / Right hand");
    EXPECT_EQ (document.parts[2].name, "Piano / Left hand");
    EXPECT_EQ (document.parts[0].program, 73);
    EXPECT_EQ (document.measureInfo[0].beats, 3);
    EXPECT_EQ (document.measureInfo[0].keyFifths, -2);
    EXPECT_EQ (document.title, "Duet <A & B>");

    // The tie crosses the bar line and the triplet keeps its 3:2 time.
    EXPECT_TRUE (out.text.contains ("<tied type=\"start\"/>"));
    EXPECT_TRUE (out.text.contains ("<tied type=\"stop\"/>"));
    EXPECT_TRUE (out.text.contains ("<actual-notes>3</actual-notes>"));
    EXPECT_TRUE (out.text.contains ("<dynamics>\n") || out.text.contains ("<dynamics>"));
    // E flat in a flat key.
    EXPECT_TRUE (out.text.contains ("<step>E</step>"));
    EXPECT_TRUE (out.text.contains ("<alter>-1</alter>"));
}

TEST (CreateScore, RefusalsNameTheReason)
{
    juce::String parts65;
    for (int i = 0; i < 65; ++i)
        parts65 << (i > 0 ? "," : "") << R"({"name": "P", "program": 0, "staff": "treble", "measures": [{"right": [{"pitches": [60], "duration": 1920}]}]})";

    const std::pair<juce::String, juce::String> cases[] = {
        { R"({"title": "T", "parts": [)" + parts65 + "]}", "Score: provide 1-64 instrument parts." },
        { R"({"title": "T", "parts": []})", "Score: provide 1-64 instrument parts." },
        { R"({"title": "T"})", "Score: provide 1-64 instrument parts." },
        { R"([1, 2])", "Score: provide 1-64 instrument parts." },
        { R"({"title": "T", "parts": [3]})", "Score: each part must be an object." },
        { R"({"title": "T", "parts": [{"name": "A", "program": 128, "staff": "treble", "measures": [{"right": []}]}]})",
          "Score: part needs name, program (0-127), and staff (treble/bass/alto/piano)." },
        { R"({"title": "T", "parts": [{"name": "A", "program": 1, "staff": "tenor", "measures": [{"right": []}]}]})",
          "Score: part needs name, program (0-127), and staff (treble/bass/alto/piano)." },
        { R"({"title": "T", "parts": [{"name": " ", "program": 1, "staff": "bass", "measures": [{"right": []}]}]})",
          "Score: part needs name, program (0-127), and staff (treble/bass/alto/piano)." },
        { R"({"title": "T", "parts": [{"name": "A", "program": 1, "staff": "bass", "measures": [{"right": [{"pitches": [40], "duration": 1920}]}]},
                                     {"name": "B", "program": 1, "staff": "bass", "measures": [{"right": []}, {"right": []}]}]})",
          "Score: all parts must have the same number of measures (include rests)." },
        { onePart (R"([{"pitches": [], "duration": 1920}])"), "Score: score contains only rests." },
        { onePart ("[]"), "Score: score contains only rests." },
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ (failureOf (json), expected) << json;

    for (auto* events : { R"([{"pitches": [60], "duration": 500}])", R"([{"pitches": [128], "duration": 480}])",
                          R"([{"pitches": 60, "duration": 480}])", R"([{"duration": 480}])", R"("none")" })
        EXPECT_TRUE (failureOf (onePart (events)).startsWith ("Score: ")) << events;
}

TEST (CreateScore, WideChordsWarnAndStillBuild)
{
    const std::pair<const char*, bool> cases[] = {
        { R"([{"pitches": [60, 74], "duration": 1920}])", true },  // C4 and D5
        { R"([{"pitches": [60, 72], "duration": 1920}])", false }, // one octave exactly
        { R"([{"pitches": [74], "duration": 960}, {"pitches": [60], "duration": 960}])", false },
    };
    for (const auto& [events, warns] : cases)
    {
        CreateScoreMusicXml out;
        ASSERT_TRUE (buildCreateScoreMusicXml (juce::JSON::parse (onePart (events)), out).wasOk()) << events;
        EXPECT_EQ (out.warning, warns ? "Some chords span more than an octave. Check playability before practising." : "") << events;
        Score::Document document;
        EXPECT_TRUE (MusicXmlReader::read (out.text, document).wasOk());
    }
}
