#include "ReplyTestSupport.h"

#include "ai/service/AIComposeService.h"
#include "LogCapture.h"
#include "model/MusicProject.h"

using namespace velmora::test::ai;

namespace
{
struct Totals
{
    int64_t notes = 0, clips = 0;
    bool ticksInRange = true;
};

// Every tick of the list within the model's range; notes and clips counted.
Totals totalsOf (const std::vector<AISuggestion>& list)
{
    Totals t;
    const auto inRange = [&t] (const juce::var& v, int lowest)
    {
        if (! v.isVoid() && (! v.isInt() || (int) v < lowest || (int) v > maxProjectTick))
            t.ticksInRange = false;
    };
    for (const auto& s : list)
    {
        if (s.action == "ADD_CLIP")
        {
            ++t.clips;
            inRange (s.details["startTick"], 0);
            inRange (s.details["lengthTick"], 1);
        }
        if (const auto* notes = s.details["notes"].getArray())
            for (const auto& n : *notes)
            {
                ++t.notes;
                inRange (n["startTick"], 0);
                inRange (n["durationTick"], 1);
            }
    }
    return t;
}

juce::String repeated (const juce::String& piece, int times)
{
    const auto bytes = piece.toStdString();
    std::string text;
    text.reserve (bytes.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        text += bytes;
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

TEST (HostileReply, ExpansionStopsAtTheSongsEndAndTheReplyLimits)
{
    AIComposeService service;
    velmora::test::LogCapture quiet;   // the lane score's rescaling notes
    const auto manyEvents = "r " + repeated ("0 ", 70000).trimEnd();

    struct Case
    {
        const char* name;
        ComposeFormat format;
        juce::String reply;
        int64_t clips, notes;   // -1: only bounded
    };
    const Case cases[] {
        { "lane bar and count at the int32 limit", ComposeFormat::laneScore, "T a\nP a\np 60\nU a b2147483647 x2147483647", 0, 0 },
        { "lane repetition up to the song's end", ComposeFormat::laneScore, "@ ts16/1\nT a\nP a len2147483647\np 60\nU a x2147483647", 1, 1 },
        { "lane phrase events", ComposeFormat::laneScore, "T a\nP a\n" + manyEvents + "\nU a x2147483647", 15, 15 * 65536 },
        { "lane derived phrases", ComposeFormat::laneScore,
          "T a\nP a\n" + manyEvents + "\n" + repeated ("P b = a\np 1\n", 2000), 2, 65536 },
        { "lane empty phrase repeated", ComposeFormat::laneScore, "T a\nP a\nP b\np 1\nU a x2147483647\nU b",
          maxProjectTick / 38400 + 1 + 1, 1 },
        { "CompactPitch REP", ComposeFormat::compactPitch, "TR 1\nPH a LEN 1\nN t0 p60 l1\nEND\nREP a x2000000000", 20000, 20000 },
        { "CompactPitch REP of an empty phrase", ComposeFormat::compactPitch, "TR 1\nPH a\nEND\nREP a x2000000000", 20000, 0 },
        { "CompactPitch REP of a long phrase", ComposeFormat::compactPitch,
          "PPQ 24\nTR 1\nPH a LEN 2000000000\nN t0\nEND\nREP a x2000000000", 1, 1 },
        { "CompactPitch USE far away", ComposeFormat::compactPitch, "TR 1\nPH a\nN t99999999999 l99999999999\nEND\nUSE a t99999999999", 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto list = service.parseComposeReply (c.reply, c.format, 9600);
        const auto totals = totalsOf (list);
        EXPECT_TRUE (totals.ticksInRange);
        EXPECT_LE (totals.notes, 1000000);
        EXPECT_LE (totals.clips, 20000);
        if (c.clips >= 0)
            EXPECT_EQ (totals.clips, c.clips);
        if (c.notes >= 0)
            EXPECT_EQ (totals.notes, c.notes);
    }

    // The far USE lands on the song's last tick.
    const auto far = CompactPitch::parse ("TR 1\nPH a\nN p60\nEND\nUSE a t99999999999", 480);
    ASSERT_EQ (far.size(), 3u);
    EXPECT_EQ ((int) far[1].details["startTick"], maxProjectTick);
}

TEST (HostileReply, BrokenUtf8BecomesReplacementCharacters)
{
    // juce::String takes these bytes as they are; what the readers hand on is whole UTF-8.
    const char bytes[] = "META scale=M\xff\xe2\x82 key=\xc3";
    const auto list = CompactPitch::parse (juce::String::fromUTF8 (bytes, (int) sizeof (bytes) - 1), 480);
    ASSERT_EQ (list.size(), 1u);
    const auto replacement = juce::String::charToString ((juce::juce_wchar) 0xFFFD);
    EXPECT_EQ (list[0].details["key"].toString(), replacement);
    EXPECT_EQ (list[0].details["scale"].toString(), "m" + replacement + replacement + replacement);

    // Overlong forms (C0 80 is a NUL in disguise) and surrogates are malformed too; a NUL byte goes.
    const char sneaky[] = "META scale=a\xc0\x80" "b key=\xed\xa0\x80";
    const auto marked = CompactPitch::parse (juce::String::fromUTF8 (sneaky, (int) sizeof (sneaky) - 1), 480);
    ASSERT_EQ (marked.size(), 1u);
    EXPECT_EQ (marked[0].details["scale"].toString(), "a" + replacement + replacement + "b");
    EXPECT_EQ (marked[0].details["key"].toString(), replacement + replacement + replacement);
}

TEST (HostileReply, OversizedAndDeeplyNestedRepliesReadAsEmpty)
{
    AIComposeService service;
    const auto nested = repeated ("[", 100000) + repeated ("]", 100000);
    const auto oversized = "TR 1\nPH a\nN p60\nEND\n" + repeated ("x", 9000000);
    for (const auto& reply : { nested, oversized })
        for (const auto format : { ComposeFormat::json, ComposeFormat::markdownKv, ComposeFormat::laneScore,
                                   ComposeFormat::compactPitch, ComposeFormat::midiCsv })
            EXPECT_TRUE (service.parseComposeReply (reply, format, 480).empty()) << (int) format;

    juce::String diagnostic;
    EXPECT_TRUE (parseMidiCsv (oversized, 480, &diagnostic).empty());
    EXPECT_EQ (diagnostic, "Invalid or incomplete MIDICSV at line 0.");
    const auto repaired = repairMidiCsv (oversized, 480);
    EXPECT_TRUE (repaired.suggestions.empty());
    EXPECT_FALSE (repaired.incomplete);

    // Just under the limit the reply is read.
    const auto fits = "TR 1\nPH a\nN p60\nEND\n" + repeated ("x", 7999000);
    EXPECT_FALSE (CompactPitch::parse (fits, 480).empty());
}

TEST (HostileReply, WideNotesTablesAndManyTracksStayBounded)
{
    // A notes table of many columns reads the first 64; rows beyond the reply's notes are dropped.
    juce::String header ("|");
    for (int i = 0; i < 1000; ++i)
        header << " c" << i << " |";
    const auto table = "## Suggestion\naction: ADD_NOTES\n### Notes\n" + header + "\n" + repeated ("| 1 |\n", 300000);
    const auto list = parseMarkdownSuggestions (table);
    ASSERT_EQ (list.size(), 1u);
    const auto* notes = list[0].details["notes"].getArray();
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->size(), 300000 * 64 > 4000000 ? 4000000 / 64 : 300000);
    EXPECT_EQ (notes->getFirst().getDynamicObject()->getProperties().size(), 64);

    // Property names a reply makes up are limited: each is kept for the whole process.
    std::string keys = "## Suggestion\naction: X_Y\n";
    for (int i = 0; i < 300000; ++i)
        keys += "details.made_up_" + std::to_string (i) + ": 1\n";
    const auto named = parseMarkdownSuggestions (juce::String::fromUTF8 (keys.data(), (int) keys.size()));
    ASSERT_EQ (named.size(), 1u);
    EXPECT_EQ (named[0].details.getDynamicObject()->getProperties().size(), 256);

    std::string json = "{\"suggestions\": [{\"action\": \"X_Y\", \"details\": {";
    for (int i = 0; i < 300000; ++i)
        json += (i > 0 ? ", \"made_up_" : "\"made_up_") + std::to_string (i) + "\": 1";
    json += "}}]}";
    EXPECT_TRUE (parseJsonSuggestions (juce::String::fromUTF8 (json.data(), (int) json.size())).empty());

    // MIDICSV repair of a song of many tracks.
    juce::StringArray records { "0, 0, Header, 1, 256, 96" };
    for (int t = 1; t <= 256; ++t)
    {
        const juce::String n (t);
        records.add (n + ", 0, Start_track");
        for (int k = 0; k < 100; ++k)
            records.addArray ({ n + ", " + juce::String (k * 2) + ", Note_on_c, 0, 60, 90",
                                n + ", " + juce::String (k * 2 + 1) + ", Note_off_c, 0, 60, 0" });
        records.add (n + ", 200, End_track");
    }
    records.add ("0, 0, End_of_file");
    records.move (2, 5);   // out of order in the first track
    const auto repaired = repairMidiCsv (records.joinIntoString ("\n"), 480);
    EXPECT_FALSE (repaired.incomplete);
    EXPECT_EQ (totalsOf (repaired.suggestions).notes, 256 * 100);
}
