#include "ComposeResponder.h"

#include "ai/quor/QuorCompositionSuggestions.h"
#include "ai/service/apply/SuggestionApplier.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace quorcompose;
using quorcommands::json;

namespace
{
using NoteRow = std::tuple<int, int, int, int>;

std::vector<NoteRow> rowsOf (const MidiClip& clip)
{
    std::vector<NoteRow> rows;
    for (const auto& n : clip.notes)
        rows.emplace_back (clip.startTick + n.startTick, n.pitch, n.durationTick, n.velocity);
    std::sort (rows.begin(), rows.end());
    return rows;
}

juce::StringArray actionsOf (const AIComposeResult& result)
{
    juce::StringArray actions;
    for (const auto& s : result.suggestions)
        actions.add (s.action);
    return actions;
}

QuorComposition fourTrackSong()
{
    ComposeResponder quor;
    quor.answer ("track_count", { "t4" })
        .answer ("track_role", { "melody", "bass", "drums", "pad" })
        .answer ("sound", { "s0", "s1", "s2", "s3" })
        .answer ("voice1", { "v1", "v2", "v7" })
        .answer ("voice3", { "v0", "v8" });
    return quor.compose ("band 120 BPM 32 bars", emptySongState(), fixtureSounds());
}
} // namespace

TEST (QuorSuggest, FourTracksBecomeFourteenActionsThatRebuildTheSong)
{
    const auto composition = fourTrackSong();
    ASSERT_EQ (composition.error, "");
    const auto result = QuorCommands::compositionToSuggestions (composition.song, "quor summary", composition.soundArgs);
    EXPECT_EQ (result.intent, "new_song");
    EXPECT_EQ (result.summary, "quor summary");
    EXPECT_EQ (result.assistantContent, "quor summary");
    EXPECT_EQ (actionsOf (result).joinIntoString (","),
               "SET_TEMPO,SET_TIME_SIGNATURE,ADD_TRACK,ADD_CLIP,ADD_NOTES,ADD_TRACK,ADD_CLIP,ADD_NOTES,"
               "ADD_TRACK,ADD_CLIP,ADD_NOTES,ADD_TRACK,ADD_CLIP,ADD_NOTES");
    EXPECT_EQ (json (result.suggestions[0].details), json (juce::JSON::parse (R"({"bpm":120.0})")));
    EXPECT_EQ (json (result.suggestions[1].details), json (juce::JSON::parse (R"({"numerator":4,"denominator":4})")));

    const auto& addTrack = result.suggestions[2];
    EXPECT_EQ (addTrack.trackId, "quor-track-1");
    EXPECT_EQ (addTrack.clipId, "");
    juce::StringArray keys;
    for (const auto& p : addTrack.details.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "trackId,name,role,instrumentKind,pluginId,pluginProgramName,pluginProgramIndex,"
                                          "instrumentPreset,midiChannel,gmProgram,volume,pan");
    const auto& addClip = result.suggestions[3];
    EXPECT_EQ (addClip.clipId, "quor-track-1-clip");
    EXPECT_EQ (json (addClip.details), json (juce::JSON::parse (R"({"trackId":"quor-track-1","clipId":"quor-track-1-clip",
                                                                     "name":"Grand Piano","startTick":0,"lengthTick":61440})")));
    const auto firstNote = result.suggestions[4].details["notes"][0];
    EXPECT_EQ (json (firstNote), json (juce::JSON::parse (R"({"pitch":60,"startTick":0,"durationTick":228,"velocity":83})")));
    EXPECT_EQ (result.suggestions[11].details["favoriteLabel"].toString(), "Warm Pad");

    // The applier rebuilds every track's notes from the list alone.
    MusicProject target;
    target.clear();
    SuggestionApplyContext context;
    context.reuseTracksByRole = false;
    const auto applied = SuggestionApplier::applySuggestions (context, target, result.suggestions);
    EXPECT_EQ (applied.applied, 14);
    EXPECT_EQ (target.tempoBpm, 120.0f);
    ASSERT_EQ (target.tracks.size(), 4u);
    const auto& built = std::as_const (target.tracks);
    for (size_t t = 0; t < 4; ++t)
    {
        const auto& source = std::as_const (composition.song.tracks)[t];
        EXPECT_EQ (built[t].name, source.name);
        EXPECT_EQ (built[t].role, source.role);
        ASSERT_EQ (built[t].clips.size(), 1u) << t;
        EXPECT_EQ (rowsOf (built[t].clips[0]), rowsOf (source.clips[0])) << source.name;
    }
    EXPECT_EQ (built[2].instrument.midiChannel, 10);
}

TEST (QuorSuggest, SoundReferencesRestingTracksAndClampedValues)
{
    MusicProject song;
    song.clear();
    song.tracks = std::vector<Track>();
    const char* const roles[] = { "chords", "bass", "pad", "melody" };
    for (int i = 0; i < 4; ++i)
    {
        Track track;
        track.id = i == 3 ? juce::String() : "t" + juce::String (i);
        track.name = "Track " + juce::String (i);
        track.role = roles[i];
        MidiClip clip;
        clip.id = i == 3 ? juce::String() : "c" + juce::String (i);
        clip.lengthTick = i == 1 ? 0 : 1920;
        if (i != 2)
        {
            Note quiet;
            quiet.pitch = 60;
            quiet.startTick = 10;
            quiet.durationTick = 0;
            quiet.velocity = 0;
            Note loud = quiet;
            loud.durationTick = 100;
            loud.velocity = 200;
            clip.notes = { quiet, loud };
        }
        track.clips.push_back (clip);
        song.tracks.push_back (track);
    }
    const std::vector<juce::var> soundArgs { object ({ { "collectionLabel", "Silk Strings" } }), object ({ { "favoriteLabel", "Warm Pad" } }),
                                             object ({ { "gmProgram", 4 }, { "favoriteLabel", "" } }) };
    const auto result = QuorCommands::compositionToSuggestions (song, "s", soundArgs);
    EXPECT_EQ (actionsOf (result).joinIntoString (","),
               "SET_TEMPO,SET_TIME_SIGNATURE,ADD_TRACK,ADD_CLIP,ADD_NOTES,ADD_TRACK,ADD_CLIP,ADD_NOTES,ADD_TRACK,ADD_CLIP,"
               "ADD_TRACK,ADD_CLIP,ADD_NOTES");

    const auto& preset = result.suggestions[2].details;
    EXPECT_EQ (preset["collectionEntryId"].toString(), "Silk Strings");
    EXPECT_FALSE (preset.getDynamicObject()->hasProperty ("favoriteLabel"));
    const auto& favourite = result.suggestions[5].details;
    EXPECT_EQ (favourite["favoriteLabel"].toString(), "Warm Pad");
    EXPECT_FALSE (favourite.getDynamicObject()->hasProperty ("collectionEntryId"));
    for (const size_t builtIn : { 8u, 10u })
    {
        EXPECT_FALSE (result.suggestions[builtIn].details.getDynamicObject()->hasProperty ("favoriteLabel"));
        EXPECT_FALSE (result.suggestions[builtIn].details.getDynamicObject()->hasProperty ("collectionEntryId"));
    }

    EXPECT_EQ ((int) result.suggestions[6].details["lengthTick"], 1);
    EXPECT_EQ (json (result.suggestions[4].details["notes"]),
               json (juce::JSON::parse (R"([{"pitch":60,"startTick":10,"durationTick":1,"velocity":1},
                                            {"pitch":60,"startTick":10,"durationTick":100,"velocity":127}])")));
    // Ids fall back to the position when a song carries none.
    EXPECT_EQ (result.suggestions[10].trackId, "quor-track-4");
    EXPECT_EQ (result.suggestions[11].clipId, "quor-track-4-clip-1");
    EXPECT_EQ (result.suggestions[12].details["clipId"].toString(), "quor-track-4-clip-1");

    // An empty song: only the tempo and meter.
    MusicProject empty;
    empty.clear();
    empty.tracks = std::vector<Track>();
    EXPECT_EQ (actionsOf (QuorCommands::compositionToSuggestions (empty, {}, {})).joinIntoString (","), "SET_TEMPO,SET_TIME_SIGNATURE");
}

TEST (QuorSuggest, RestingTrackFromTheChainHasNoNotes)
{
    ComposeResponder quor;
    quor.answer ("track_count", { "t2" }).answer ("track_role", { "melody", "bass" }).answer ("voice1", { "v8" });
    const auto composition = quor.compose ("duo 90 BPM 4 bars", emptySongState(), fixtureSounds());
    ASSERT_EQ (composition.error, "");
    const auto result = QuorCommands::compositionToSuggestions (composition.song, {}, composition.soundArgs);
    EXPECT_EQ (actionsOf (result).joinIntoString (","), "SET_TEMPO,SET_TIME_SIGNATURE,ADD_TRACK,ADD_CLIP,ADD_NOTES,ADD_TRACK,ADD_CLIP");
}

TEST (QuorSuggest, TabLabelsAndApplyOutcomes)
{
    const auto tab = [] (const juce::String& name) { ProjectTab t; t.name = name; return t; };
    struct Case { juce::String name; int index; juce::String label; };
    const Case cases[] = {
        { "Song 2", 1, "Tab 2" }, { "Song 2", 0, "Song 2" }, { "", 2, "Tab 3" }, { "Verse ideas", 5, "Verse ideas" }, { "song 1", 0, "song 1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (songTabLabel (tab (c.name), c.index), c.label) << c.name << " at " << c.index;

    EXPECT_EQ (json (makeApplyOutcome (false, "")), json (juce::JSON::parse (R"({"success":false})")));
    EXPECT_EQ (json (makeApplyOutcome (true, "")), json (juce::JSON::parse (R"({"success":true})")));
    EXPECT_EQ (json (makeApplyOutcome (false, "Nothing to apply.")), json (juce::JSON::parse (R"({"success":false,"reason":"Nothing to apply."})")));
}
