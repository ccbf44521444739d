#include "ReplyTestSupport.h"

using namespace velmora::test::ai;

namespace
{
// The compose prompt's one-note example.
const juce::StringArray oneNoteSong {
    "0, 0, Header, 1, 2, 480",
    "1, 0, Start_track",
    "1, 0, Tempo, 500000",
    "1, 0, Time_signature, 4, 2, 24, 8",
    "1, 0, End_track",
    "2, 0, Start_track",
    "2, 0, Title_t, \"Piano\"",
    "2, 0, Program_c, 0, 0",
    "2, 0, Note_on_c, 0, 60, 90",
    "2, 480, Note_off_c, 0, 60, 0",
    "2, 480, End_track",
    "0, 0, End_of_file",
};

juce::String joined (const juce::StringArray& records) { return records.joinIntoString ("\n"); }

// The example with one record replaced (index, text) or, with an empty text, removed.
juce::String variant (std::initializer_list<std::pair<int, const char*>> changes)
{
    auto records = oneNoteSong;
    for (auto it = std::rbegin (changes); it != std::rend (changes); ++it)
    {
        if (juce::String (it->second).isEmpty())
            records.remove (it->first);
        else
            records.set (it->first, it->second);
    }
    return joined (records);
}

juce::String insertedAt (int index, const char* record)
{
    auto records = oneNoteSong;
    records.insert (index, record);
    return joined (records);
}

std::vector<std::string> oneNoteSuggestions (int scale)
{
    const auto t = [scale] (int tick) { return std::to_string (tick * scale); };
    return {
        "SET_TEMPO {\"bpm\": 120.0}",
        "SET_TIME_SIGNATURE {\"numerator\": 4, \"denominator\": 4}",
        "ADD_TRACK {\"name\": \"Piano\", \"role\": \"other\", \"midiChannel\": 1, \"gmProgram\": 0, \"instrumentKind\": \"builtin_synth\"}",
        "ADD_CLIP {\"name\": \"Piano\", \"startTick\": 0, \"lengthTick\": " + t (480) + "}",
        "ADD_NOTES {\"notes\": [{\"pitch\": 60, \"velocity\": 90, \"startTick\": 0, \"durationTick\": " + t (480) + "}]}",
    };
}

// A song of a conductor track and 'tracks' instrument tracks of two notes each.
juce::StringArray song (int tracks)
{
    juce::StringArray records { "0, 0, Header, 1, " + juce::String (tracks + 1) + ", 480", "1, 0, Start_track",
                                "1, 0, Tempo, 500000", "1, 0, Time_signature, 3, 2, 24, 8", "1, 0, End_track" };
    for (int i = 2; i <= tracks + 1; ++i)
    {
        const juce::String n (i);
        records.addArray ({ n + ", 0, Start_track", n + ", 0, Program_c, " + juce::String (i - 1) + ", " + juce::String (i),
                            n + ", 0, Note_on_c, " + juce::String (i - 1) + ", " + juce::String (40 + i) + ", 80",
                            n + ", 240, Note_off_c, " + juce::String (i - 1) + ", " + juce::String (40 + i) + ", 0",
                            n + ", 240, Note_on_c, " + juce::String (i - 1) + ", " + juce::String (50 + i) + ", 80",
                            n + ", 480, Note_on_c, " + juce::String (i - 1) + ", " + juce::String (50 + i) + ", 0",
                            n + ", 480, End_track" });
    }
    records.add ("0, 0, End_of_file");
    return records;
}

int countAction (const std::vector<AISuggestion>& list, const char* action)
{
    return (int) std::count_if (list.begin(), list.end(), [action] (const auto& s) { return s.action == action; });
}
} // namespace

TEST (MidiCsvReply, OneNoteExampleReadsAsTheSongInEveryWrapping)
{
    EXPECT_EQ (describeAll (parseMidiCsv (joined (oneNoteSong), 480)), oneNoteSuggestions (1));
    EXPECT_EQ (describeAll (parseMidiCsv (joined (oneNoteSong), 960)), oneNoteSuggestions (2));

    const auto list = parseMidiCsv (joined (oneNoteSong), 480);
    ASSERT_EQ (list.size(), 5u);
    EXPECT_TRUE (list[0].details["bpm"].isDouble());
    EXPECT_TRUE (list[3].details["lengthTick"].isInt());
    for (const auto& s : list)
        EXPECT_TRUE (s.trackId.isEmpty() && s.clipId.isEmpty());

    const juce::String wrappings[] {
        "```csv\n" + joined (oneNoteSong) + "\n```\n",
        "INTENT: new_song\n\n" + joined (oneNoteSong),
        "**Intent: new-song**\r\n" + oneNoteSong.joinIntoString ("\r\n\r\n") + "\r\n",
        "```\n" + oneNoteSong.joinIntoString ("\n```\n") + "\n```",
    };
    for (const auto& text : wrappings)
    {
        SCOPED_TRACE (text.toStdString());
        juce::String diagnostic ("stale");
        EXPECT_EQ (describeAll (parseMidiCsv (text, 480, &diagnostic)), oneNoteSuggestions (1));
        EXPECT_EQ (diagnostic, "");
    }
}

TEST (MidiCsvReply, RefusedRecordsNameTheirLine)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int line;
    };
    const Case cases[] {
        { "tempo after time 0", variant ({ { 2, "1, 480, Tempo, 500000" } }), 3 },
        { "prose before the header", "Here is your song:\n" + joined (oneNoteSong), 1 },
        { "two intent lines", "INTENT: new_song\nintent: edit\n" + joined (oneNoteSong), 2 },
        { "trailing comma", variant ({ { 8, "2, 0, Note_on_c, 0, 60, 90," } }), 9 },
        { "signed number", variant ({ { 8, "2, 0, Note_on_c, 0, +5, 90" } }), 9 },
        { "decimal point", variant ({ { 9, "2, 480.0, Note_off_c, 0, 60, 0" } }), 10 },
        { "controller", insertedAt (8, "2, 0, Control_c, 0, 7, 100"), 9 },
        { "key signature", insertedAt (3, "1, 0, Key_signature, 0, \"major\""), 4 },
        { "note off at its note on", variant ({ { 9, "2, 0, Note_off_c, 0, 60, 0" } }), 10 },
        { "note off without a note", insertedAt (8, "2, 0, Note_off_c, 0, 61, 0"), 9 },
        { "channel change", insertedAt (9, "2, 240, Note_on_c, 1, 64, 90"), 10 },
        { "end of track with an open note", insertedAt (9, "2, 240, Note_on_c, 0, 64, 90"), 12 },
        { "time going back", insertedAt (10, "2, 100, Note_on_c, 0, 64, 90"), 11 },
        { "second tempo of another value", insertedAt (7, "2, 0, Tempo, 400000"), 8 },
        { "time signature exponent 0", variant ({ { 3, "1, 0, Time_signature, 4, 0, 24, 8" } }), 4 },
        { "format 0 with two tracks", variant ({ { 0, "0, 0, Header, 0, 2, 480" } }), 1 },
        { "track beyond the declared count", variant ({ { 5, "3, 0, Start_track" } }), 6 },
        { "track started twice", insertedAt (5, "1, 0, Start_track"), 6 },
        { "prose after the end", joined (oneNoteSong) + "\nEnjoy!", 13 },
        { "3 declared, 2 written", variant ({ { 0, "0, 0, Header, 1, 3, 480" } }) + "\n", 13 },
        { "no end of file", variant ({ { 11, "" } }), 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String diagnostic;
        EXPECT_TRUE (parseMidiCsv (c.text, 480, &diagnostic).empty());
        EXPECT_EQ (diagnostic, "Invalid or incomplete MIDICSV at line " + juce::String (c.line) + ".");
    }

    juce::String diagnostic;
    EXPECT_TRUE (parseMidiCsv (joined (oneNoteSong), 0, &diagnostic).empty());
    EXPECT_EQ (diagnostic, "Invalid or incomplete MIDICSV at line 0.");
}

TEST (MidiCsvReply, TicksPairingChannelsAndTitles)
{
    // Overlapping notes of one pitch pair first in, first out.
    auto overlapping = variant ({ { 8, "2, 0, Note_on_c, 0, 60, 90" }, { 9, "2, 240, Note_on_c, 0, 60, 70" },
                                  { 10, "2, 480, Note_off_c, 0, 60, 0" } });
    overlapping = overlapping.replace ("0, 0, End_of_file", "2, 720, Note_off_c, 0, 60, 0\n2, 720, End_track\n0, 0, End_of_file");
    auto list = parseMidiCsv (overlapping, 480);
    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (describe (list[4]), "ADD_NOTES {\"notes\": [{\"pitch\": 60, \"velocity\": 90, \"startTick\": 0, \"durationTick\": 480}, "
                                   "{\"pitch\": 60, \"velocity\": 70, \"startTick\": 240, \"durationTick\": 480}]}");
    EXPECT_EQ ((int) list[3].details["lengthTick"], 720);

    // Division 960 onto ppq 480: tick 1 rounds up to 1, the length is at least 1. Division 96: x5.
    list = parseMidiCsv (variant ({ { 0, "0, 0, Header, 1, 2, 960" }, { 8, "2, 1, Note_on_c, 0, 60, 90" },
                                    { 9, "2, 2, Note_off_c, 0, 60, 0" }, { 10, "2, 2, End_track" } }), 480);
    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (describe (list[4]), "ADD_NOTES {\"notes\": [{\"pitch\": 60, \"velocity\": 90, \"startTick\": 1, \"durationTick\": 1}]}");
    list = parseMidiCsv (variant ({ { 0, "0, 0, Header, 1, 2, 96" }, { 9, "2, 1, Note_off_c, 0, 60, 0" } }), 480);
    EXPECT_EQ (describe (list[4]), "ADD_NOTES {\"notes\": [{\"pitch\": 60, \"velocity\": 90, \"startTick\": 0, \"durationTick\": 5}]}");

    // Channel 9 is the drum kit; a velocity-0 note-on closes; a quoted title keeps its comma.
    list = parseMidiCsv (variant ({ { 6, "2, 0, Title_t, \"Kit, \"\"big\"\"\"" }, { 7, "2, 0, Program_c, 9, 0" },
                                    { 8, "2, 0, Note_on_c, 9, 36, 100" }, { 9, "2, 480, Note_on_c, 9, 36, 0" } }), 480);
    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (describe (list[2]), "ADD_TRACK {\"name\": \"Kit, \\\"big\\\"\", \"role\": \"drums\", \"midiChannel\": 10, "
                                   "\"gmProgram\": 0, \"instrumentKind\": \"builtin_synth\"}");

    // An untitled track is named after its number; a song without a note gives nothing, silently.
    list = parseMidiCsv (variant ({ { 6, "" } }), 480);
    EXPECT_EQ (list[2].details["name"].toString(), "MIDI 2");
    juce::String diagnostic ("stale");
    EXPECT_TRUE (parseMidiCsv (variant ({ { 8, "" }, { 9, "" } }), 480, &diagnostic).empty());
    EXPECT_EQ (diagnostic, "");
}

TEST (MidiCsvReply, RepairKeepsTheCompleteLeadingTracks)
{
    const auto full = song (3);   // conductor + 3 instrument tracks
    const int fullCount = 2 + 3 * 3;

    // Cut inside the third instrument track.
    auto cut = full;
    cut.removeRange (cut.indexOf ("4, 240, Note_on_c, 3, 54, 80"), 100);
    auto repaired = repairMidiCsv (joined (cut), 480);
    EXPECT_TRUE (repaired.incomplete);
    EXPECT_EQ (countAction (repaired.suggestions, "ADD_TRACK"), 2);
    EXPECT_EQ (describeAll (repaired.suggestions), describeAll (parseMidiCsv (joined (song (2)), 480)));

    // Events out of time order: the whole song, nothing dropped.
    auto shuffled = full;
    shuffled.move (shuffled.indexOf ("3, 240, Note_off_c, 2, 43, 0"), shuffled.indexOf ("3, 480, End_track") - 1);
    ASSERT_TRUE (parseMidiCsv (joined (shuffled), 480).empty());
    repaired = repairMidiCsv (joined (shuffled), 480);
    EXPECT_FALSE (repaired.incomplete);
    EXPECT_EQ (describeAll (repaired.suggestions), describeAll (parseMidiCsv (joined (full), 480)));

    // Tracks numbered 1, 2, 5 under a Header of 3: renumbered 1, 2, 3.
    auto skipping = song (2);
    for (auto& record : skipping)
        if (record.startsWith ("3, "))
            record = "5, " + record.substring (3);
    repaired = repairMidiCsv (joined (skipping), 480);
    EXPECT_FALSE (repaired.incomplete);
    EXPECT_EQ (describeAll (repaired.suggestions), describeAll (parseMidiCsv (joined (song (2)), 480)));
    EXPECT_EQ ((int) repaired.suggestions.size(), 2 + 2 * 3);

    // Interleaved tracks keep what was complete before the first foreign record.
    auto interleaved = full;
    interleaved.move (interleaved.indexOf ("4, 0, Start_track"), interleaved.indexOf ("3, 240, Note_on_c, 2, 53, 80"));
    repaired = repairMidiCsv (joined (interleaved), 480);
    EXPECT_TRUE (repaired.incomplete);
    EXPECT_EQ (countAction (repaired.suggestions, "ADD_TRACK"), 1);

    // Prose first stops the walk; a well-formed record that is not a Header refuses quietly.
    repaired = repairMidiCsv ("Sure! Here is the song.\n" + joined (full), 480);
    EXPECT_TRUE (repaired.suggestions.empty());
    EXPECT_TRUE (repaired.incomplete);
    repaired = repairMidiCsv ("1, 0, Start_track\n" + joined (full), 480);
    EXPECT_TRUE (repaired.suggestions.empty());
    EXPECT_FALSE (repaired.incomplete);

    EXPECT_EQ ((int) parseMidiCsv (joined (full), 480).size(), fullCount);
}

TEST (MidiCsvReply, RecoveryChoosesWarningOrError)
{
    AIComposeService service;
    const auto clean = service.recoverPartialReply ("INTENT: add_accompaniment\n" + joined (song (3)), ComposeFormat::midiCsv, 480);
    EXPECT_EQ (clean.intent, "add_accompaniment");
    EXPECT_EQ ((int) clean.suggestions.size(), 11);
    EXPECT_EQ (clean.warning, "");
    EXPECT_EQ (clean.error, "");
    EXPECT_FALSE (clean.incomplete);

    auto shuffled = song (3);
    shuffled.move (shuffled.indexOf ("2, 240, Note_off_c, 1, 42, 0"), shuffled.indexOf ("2, 480, End_track") - 1);
    const auto reordered = service.recoverPartialReply (joined (shuffled), ComposeFormat::midiCsv, 480);
    EXPECT_EQ ((int) reordered.suggestions.size(), 11);
    EXPECT_FALSE (reordered.incomplete);
    EXPECT_EQ (reordered.warning, "Corrected the MIDI record order or track numbering locally. No additional generation was requested.");

    auto cut = song (3);
    cut.removeRange (cut.size() - 4, 4);
    const auto partial = service.recoverPartialReply (joined (cut), ComposeFormat::midiCsv, 480);
    EXPECT_EQ ((int) partial.suggestions.size(), 8);
    EXPECT_TRUE (partial.incomplete);
    EXPECT_TRUE (partial.warning.startsWith ("The reply is incomplete or contains invalid records. Recovered complete parts"));
    EXPECT_EQ (partial.error, "");
    EXPECT_EQ (partial.assistantContent, joined (cut));

    const auto json = service.recoverPartialReply ("{\"suggestions\": [{\"action\": \"SET_TEMPO\"}]}", ComposeFormat::midiCsv, 480);
    EXPECT_TRUE (json.suggestions.empty());
    EXPECT_EQ (json.error, "The reply could not be imported as music. No additional generation was requested. "
                           "Invalid or incomplete MIDICSV at line 1.");

    const auto prose = service.recoverPartialReply ("Intent: new\nI could not write music today.", ComposeFormat::compactPitch, 480);
    EXPECT_EQ (prose.intent, "new_song");
    EXPECT_EQ (prose.error, "The reply could not be imported as music. No additional generation was requested.");
    EXPECT_EQ (prose.assistantContent, "Intent: new\nI could not write music today.");
}

TEST (MidiCsvReply, TimeFieldAndRescaledLengthHoldAtTheirBounds)
{
    // One note from 0 to 'end' on a file of division 1, read at the given ppq.
    const auto oneNoteAt = [] (const juce::String& end)
    {
        return joined ({ "0, 0, Header, 1, 1, 1", "1, 0, Start_track", "1, 0, Note_on_c, 0, 60, 90",
                         "1, " + end + ", Note_off_c, 0, 60, 0", "1, " + end + ", End_track", "0, 0, End_of_file" });
    };
    struct Case
    {
        const char* name;
        juce::String end;
        int ppq;
        int64_t length;   // -1: refused at line 4; 0: read, but no suggestions
    };
    const Case cases[] {
        { "time at its bound", "100000000", 1, 100000000 },
        { "time past its bound", "100000001", 1, -1 },
        { "ten digits past the bound", "1000000000", 1, -1 },
        { "rescaled to just below the guard", "100000000", 21, 2100000000 },
        { "rescaled past the guard", "100000000", 22, 0 },
        { "rescaled exactly to the guard", "1", 2147483646, 2147483646 },
        { "rescaled one past the guard", "1", 2147483647, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String diagnostic;
        const auto list = parseMidiCsv (oneNoteAt (c.end), c.ppq, &diagnostic);
        if (c.length < 0)
        {
            EXPECT_TRUE (list.empty());
            EXPECT_EQ (diagnostic, "Invalid or incomplete MIDICSV at line 4.");
            continue;
        }
        EXPECT_EQ (diagnostic, "");
        if (c.length == 0)
        {
            EXPECT_TRUE (list.empty());
            continue;
        }
        // Read past the model's tick range, a length is kept at its end.
        const auto expected = (juce::int64) std::min<int64_t> (c.length, maxProjectTick);
        ASSERT_EQ (list.size(), 3u);
        EXPECT_EQ ((juce::int64) list[1].details["lengthTick"], expected);
        EXPECT_EQ ((juce::int64) list[2].details["notes"][0]["durationTick"], expected);
    }

    // The repair stops at the same time bound: the track holding it is dropped.
    const auto repaired = repairMidiCsv (oneNoteAt ("100000001"), 1);
    EXPECT_TRUE (repaired.suggestions.empty());
    EXPECT_TRUE (repaired.incomplete);
    EXPECT_EQ (repairMidiCsv (oneNoteAt ("100000000"), 1).suggestions.size(), 3u);
}
