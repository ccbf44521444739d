#include "ai/quor/QuorSongState.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
using namespace QuorCommands;

Track pitchedTrack (const juce::String& id, const juce::String& role, int channel, std::initializer_list<Note> notes, int clipStart = 0)
{
    Track track;
    track.id = id;
    track.name = id;
    track.role = role;
    track.instrument.midiChannel = channel;
    MidiClip clip;
    clip.startTick = clipStart;
    clip.lengthTick = 1;
    std::vector<Note> list (notes);
    clip.notes = SharedArray<Note> (list);
    std::vector<MidiClip> clips { clip };
    track.clips = SharedArray<MidiClip> (clips);
    return track;
}

Note note (int start, int duration, int pitch)
{
    Note n;
    n.startTick = start;
    n.durationTick = duration;
    n.pitch = pitch;
    return n;
}

MusicProject emptyProject (int numerator, int denominator)
{
    MusicProject project;
    project.clear();
    project.numerator = numerator;
    project.denominator = denominator;
    project.ppq = 480;
    return project;
}

TEST (QuorSongState, SectionsFollowTheMeterAndStopAt64)
{
    auto project = emptyProject (6, 8);
    project.tracks.push_back (pitchedTrack ("a", "chords", 1, { note (11520, 1, 60) }));
    auto song = encodeCurrentSong (project);
    ASSERT_EQ ((int) song["songEndTick"], 11521);
    const auto* sections = song["harmonySections"].getArray();
    ASSERT_NE (sections, nullptr);
    ASSERT_EQ (sections->size(), 2);
    EXPECT_EQ ((int) (*sections)[0]["startBar"], 1);
    EXPECT_EQ ((int) (*sections)[1]["startBar"], 9);
    EXPECT_EQ ((int) (*sections)[1]["accompanimentPitchClassDurations"][0], 1);
    EXPECT_EQ (song["timeSignature"].toString(), "6/8");

    project.tracks.push_back (pitchedTrack ("long", "chords", 1, { note (11520 * 500, 10, 61) }));
    song = encodeCurrentSong (project);
    EXPECT_EQ (song["harmonySections"].getArray()->size(), 64);
    EXPECT_EQ (encodeCurrentSong (emptyProject (4, 4))["harmonySections"].getArray()->size(), 1);
}

TEST (QuorSongState, PitchClassesSkipDrumsAndOnlyExactMelodyIsMelody)
{
    auto project = emptyProject (4, 4);
    project.tracks.push_back (pitchedTrack ("drum", "keys", 10, { note (0, 100, 36) }));
    project.tracks.push_back (pitchedTrack ("kit", "drums", 1, { note (0, 100, 38) }));
    project.tracks.push_back (pitchedTrack ("lead", "Melody", 1, { note (0, 200, 62) }));
    project.tracks.push_back (pitchedTrack ("tune", "melody", 2, { note (0, 300, 64), note (7000, 50, 76) }, 100));
    const auto section = encodeCurrentSong (project)["harmonySections"][0];
    juce::Array<juce::var> melody, accompaniment;
    for (int i = 0; i < 12; ++i)
    {
        melody.add (i == 4 ? 350 : 0);
        accompaniment.add (i == 2 ? 200 : 0);
    }
    EXPECT_EQ (juce::JSON::toString (section["melodyPitchClassDurations"], true), juce::JSON::toString (melody, true));
    EXPECT_EQ (juce::JSON::toString (section["accompanimentPitchClassDurations"], true), juce::JSON::toString (accompaniment, true));
}

TEST (QuorSongState, TrackSummaryNamesCutsAndControllerPeaks)
{
    auto project = emptyProject (4, 4);
    auto track = pitchedTrack ("p", "keys", 1, { note (0, 10, 60) });
    track.name = juce::String::repeatedString ("n", 200);
    track.instrument.kind = "vst3";
    track.instrument.pluginId = "Arden Strings";
    track.instrument.pluginProgramName = "Init";
    {
        auto& clip = track.clips[0];
        std::vector<MidiClipEvent> events;
        for (auto [cc, value] : { std::pair { 64, 10 }, { 1, 40 }, { 64, 127 }, { 1, 5 } })
            events.push_back (makeControllerEvent (0, cc, value, 1));
        MidiClipEvent twoBytes;
        const juce::uint8 programChange[] { 0xC0, 5 };
        twoBytes.data = MidiEventBytes (programChange, 2);
        events.push_back (twoBytes);
        clip.midiEvents = SharedArray<MidiClipEvent> (events);
    }
    project.tracks.push_back (track);
    track.instrument.pluginProgramName = "Strings";
    project.tracks.push_back (track);
    track.instrument.kind = "builtin_synth";
    track.instrument.preset = "  ";
    project.tracks.push_back (track);

    const auto song = encodeCurrentSong (project);
    const auto first = song["tracks"][0];
    EXPECT_EQ (first["name"].toString().length(), 120);
    EXPECT_EQ (first["instrumentName"].toString(), "Arden Strings");
    EXPECT_EQ (song["tracks"][1]["instrumentName"].toString(), "Arden Strings / Strings");
    EXPECT_EQ (song["tracks"][2]["instrumentName"].toString(), "Built-in Synth");
    EXPECT_EQ (juce::JSON::toString (first["controllerPeaks"], true), R"({"cc64": 127, "cc1": 40})");
    EXPECT_EQ ((int) first["midiEventCount"], 5);
    EXPECT_EQ ((int) first["noteCount"], 1);
    EXPECT_EQ ((int) song["tracks"][2]["displayedNumber"], 3);
}

TEST (QuorSongState, TrackNotesOverlappingARange)
{
    const auto track = pitchedTrack ("t", "melody", 1, { note (0, 100, 60), note (100, 100, 62), note (300, 10, 64) }, 1000);
    EXPECT_EQ (juce::JSON::toString (encodeTrackNotes (track, 1100, 1300), true), R"([["t", 1100, 100, 62, 100]])");
    EXPECT_EQ (juce::JSON::toString (encodeTrackNotes (track, 1099, 1101), true),
               R"([["t", 1000, 100, 60, 100], ["t", 1100, 100, 62, 100]])");
}

TEST (QuorSongState, PromptWithHistoryReadsNewestFirst)
{
    const auto state = juce::JSON::parse (R"({"latestPrompt":"now","recentConversation":[{"role":"user","text":"one"},{"role":"assistant","text":"two"}]})");
    EXPECT_EQ (promptWithHistory (state), "now\ntwo\none");
}

TEST (QuorSongState, ExtractNumbersKeepsFirstDistinctValues)
{
    auto list = [] (const juce::Array<double>& a) { juce::StringArray s; for (auto v : a) s.add (juce::String (v)); return s.joinIntoString (","); };
    EXPECT_EQ (list (extractNumbers ("-3 +3 3.50 3.5")), "-3,3,3.5");
    EXPECT_EQ (list (extractNumbers ("12 bars at 90, repeat 90")), "12,90");
    EXPECT_EQ (list (extractNumbers ("no numbers here")), "");
    juce::String forty;
    for (int i = 1; i <= 40; ++i)
        forty << "n" << i << " ";
    const auto numbers = extractNumbers (forty);
    ASSERT_EQ (numbers.size(), 32);
    EXPECT_EQ (numbers[31], 32.0);
}

std::vector<std::pair<size_t, size_t>> regexTokens (const std::string& text)
{
    static const std::regex pattern ("[-+]?[0-9]+(?:\\.[0-9]+)?", std::regex::ECMAScript);
    std::vector<std::pair<size_t, size_t>> found;
    for (auto it = std::sregex_iterator (text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.emplace_back ((size_t) it->position(), (size_t) it->length());
    return found;
}

TEST (QuorSongState, NumberScannerMatchesTheRegularExpression)
{
    const std::string samples[] { "", "-", "+-3", "--3", "3-4", "3.", "3.5.7", ".5", "1..2", "a1b22c333", "-0.25x+7",
                                  "12.34.56", "x+.5", "9-", "1e5", "٣ 4", "-3 +3 3.50 3.5" };
    for (const auto& s : samples)
        EXPECT_EQ (scanNumberTokens (s), regexTokens (s)) << s;

    // Every text of up to five characters over the alphabet that matters.
    const std::string alphabet = "1.-+a";
    for (int length = 1; length <= 5; ++length)
    {
        int combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= (int) alphabet.size();
        for (int code = 0; code < combinations; ++code)
        {
            std::string s;
            for (int i = 0, c = code; i < length; ++i, c /= (int) alphabet.size())
                s += alphabet[(size_t) (c % (int) alphabet.size())];
            ASSERT_EQ (scanNumberTokens (s), regexTokens (s)) << s;
        }
    }
}

TEST (QuorSongState, MegabyteOfDigitsDoesNotOverflow)
{
    const juce::String digits = "-" + juce::String::repeatedString ("7", 1 << 20) + ".5 and 42";
    const auto numbers = extractNumbers (digits);
    // The long run converts to infinity and is dropped; scanning goes on after it.
    ASSERT_EQ (numbers.size(), 1);
    EXPECT_EQ (numbers[0], 42.0);
}

TEST (QuorSongState, TemplateSongMatchesGolden)
{
    MusicProject project;
    int index = 0;
    for (auto& track : project.tracks)
        track.id = "track" + juce::String (++index);
    const auto text = juce::JSON::toString (encodeCurrentSong (project), false, 15);
    const auto golden = juce::File (VELMORA_QUOR_FIXTURE_DIR).getChildFile ("template_current_song.json");
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_UPDATE_GOLDEN", {}) == "1")
        golden.replaceWithText (text);
    EXPECT_EQ (text, golden.loadFileAsString());
}
} // namespace
