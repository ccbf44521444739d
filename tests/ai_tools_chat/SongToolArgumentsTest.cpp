#include "ai/tools/chat/SongToolArguments.h"

#include <gtest/gtest.h>

namespace
{
juce::var songArgs (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }
} // namespace

TEST (SetTempoArguments, AcceptsTwentyToThreeHundredAndReportsWhatItGot)
{
    struct Case { const char* json; float bpm; const char* refusal; };
    const Case cases[] = {
        { "{\"bpm\": 20}", 20.0f, "" },
        { "{\"bpm\": 300}", 300.0f, "" },
        { "{\"bpm\": 96.5}", 96.5f, "" },
        { "{\"bpm\": \" 140 \"}", 140.0f, "" },
        { "{\"bpm\": 19.99}", 0.0f, "set_tempo: BPM must be between 20 and 300. Got: 19.99" },
        { "{\"bpm\": 300.01}", 0.0f, "set_tempo: BPM must be between 20 and 300. Got: 300.01" },
        { "{\"bpm\": 1000}", 0.0f, "set_tempo: BPM must be between 20 and 300. Got: 1000" },
        { "{\"bpm\": 1234567}", 0.0f, "set_tempo: BPM must be between 20 and 300. Got: 1.23457e+06" },
        { "{\"bpm\": \"fast\"}", 0.0f, "set_tempo: BPM must be between 20 and 300. Got: \"fast\"" },
        { "{\"bpm\": [120]}", 0.0f, "set_tempo: BPM must be between 20 and 300. Got: [120]" },
        { "{}", 0.0f, "set_tempo: BPM must be between 20 and 300. Got: null" },
        { "120", 0.0f, "set_tempo: invalid arguments." },
    };
    for (const auto& c : cases)
    {
        float bpm = -1.0f;
        EXPECT_EQ (readSetTempoArguments (songArgs (c.json), bpm), c.refusal) << c.json;
        if (juce::String (c.refusal).isEmpty())
            EXPECT_EQ (bpm, c.bpm) << c.json;
        else
            EXPECT_EQ (bpm, -1.0f) << c.json;
    }
}

TEST (SetTimeSignatureArguments, EachValueWithinOneToThirtyTwo)
{
    struct Case { const char* json; int numerator, denominator; };
    const Case cases[] = {
        { "{\"numerator\": 7, \"denominator\": 3}", 7, 3 },
        { "{\"numerator\": 32, \"denominator\": 1}", 32, 1 },
        { "{\"numerator\": \"6\", \"denominator\": 8.0}", 6, 8 },
        { "{\"numerator\": 0, \"denominator\": 4}", 0, 0 },
        { "{\"numerator\": 4, \"denominator\": 33}", 0, 0 },
        { "{\"numerator\": 4}", 0, 0 },
        { "{\"numerator\": -4, \"denominator\": 4}", 0, 0 },
        { "{\"numerator\": 4, \"denominator\": \"four\"}", 0, 0 },
        { "{\"numerator\": 1e300, \"denominator\": 4}", 0, 0 },
    };
    for (const auto& c : cases)
    {
        int n = 0, d = 0;
        const auto refusal = readSetTimeSignatureArguments (songArgs (c.json), n, d);
        if (c.numerator == 0)
            EXPECT_EQ (refusal, "set_time_signature: invalid values. numerator/denominator must be 1-32.") << c.json;
        else
            EXPECT_EQ (refusal, "") << c.json;
        EXPECT_EQ (n, c.numerator) << c.json;
        EXPECT_EQ (d, c.denominator) << c.json;
    }
    int n = 0, d = 0;
    EXPECT_EQ (readSetTimeSignatureArguments (songArgs ("[4, 4]"), n, d), "set_time_signature: invalid arguments.");
}

TEST (SetKeyArguments, SharpThenFlatNamesAndTheSevenScales)
{
    struct Case { const char* json; int pitchClass; const char* scale; };
    const Case cases[] = {
        { "{\"root\": \" Bb \", \"scale\": \" Dorian \"}", 10, "dorian" },
        { "{\"root\": \"c#\", \"scale\": \"MAJOR\"}", 1, "major" },
        { "{\"root\": \"Db\", \"scale\": \"minor\"}", 1, "minor" },
        { "{\"root\": \"db\", \"scale\": \"locrian\"}", 1, "locrian" },
        { "{\"root\": \"B\", \"scale\": \"mixolydian\"}", 11, "mixolydian" },
        { "{\"root\": \"Cb\", \"scale\": \"major\"}", -1, "" },
        { "{\"root\": \"E#\", \"scale\": \"major\"}", -1, "" },
        { "{\"root\": \"B#\", \"scale\": \"major\"}", -1, "" },
        { "{\"root\": \"H\", \"scale\": \"major\"}", -1, "" },
        { "{\"root\": \"C\", \"scale\": \"blues\"}", -1, "" },
        { "{\"root\": \"C\"}", -1, "" },
        { "\"C major\"", -1, "" },
    };
    for (const auto& c : cases)
    {
        int pitchClass = -1;
        juce::String scale;
        const auto refusal = readSetKeyArguments (songArgs (c.json), pitchClass, scale);
        if (c.pitchClass < 0)
            EXPECT_EQ (refusal, "set_key: root must be C..B (with # or b) and scale one of major, minor, dorian, "
                                "mixolydian, lydian, phrygian, locrian.") << c.json;
        else
            EXPECT_EQ (refusal, "") << c.json;
        EXPECT_EQ (pitchClass, c.pitchClass) << c.json;
        EXPECT_EQ (scale, c.scale) << c.json;
    }
    EXPECT_EQ (sharpRootName (10), "A#");
    EXPECT_EQ (sharpRootName (0), "C");
}
