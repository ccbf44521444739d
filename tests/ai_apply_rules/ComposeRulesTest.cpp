#include "ai/panel/conversation/ResultRouting.h"
#include "ai/service/apply/ComposeApplyRules.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace
{
AISuggestion makeSuggestion (const juce::String& action, const juce::String& detailsJson = {})
{
    AISuggestion s;
    s.action = action;
    if (detailsJson.isNotEmpty())
        s.details = juce::JSON::parse (detailsJson);
    return s;
}

const juce::String playableNotes = R"({"notes":[{"pitch":60,"startTick":0,"durationTick":480}]})";

Track makeTrackWithNotes (const juce::String& id, const juce::String& name, int noteCount)
{
    Track t;
    t.id = id;
    t.name = name;
    t.role = "melody";
    MidiClip clip;
    clip.id = id + "-clip";
    clip.lengthTick = 1920;
    for (int i = 0; i < noteCount; ++i)
    {
        Note n;
        n.startTick = i * 120;
        clip.notes.push_back (n);
    }
    t.clips.push_back (clip);
    return t;
}

MusicProject makeSongWithTracks (std::vector<Track> tracks)
{
    MusicProject p;
    p.tracks.clear();
    p.tabs.clear();
    ProjectTab tab;
    tab.id = "tab-a";
    tab.name = "A";
    for (auto& t : tracks)
    {
        tab.trackIndices.push_back ((int) p.tracks.size());
        p.tracks.push_back (t);
    }
    p.tabs.push_back (tab);
    p.activeTabIndex = 0;
    return p;
}
} // namespace

TEST (ComposeValidation, RefusalsAndPasses)
{
    const juce::String noPlayable = "Compose result was rejected because it did not include any playable notes or drum events.";
    const juce::String badTiming = "Compose result was rejected because a note had an invalid start or duration.";
    struct Case
    {
        const char* name;
        std::vector<AISuggestion> list;
        juce::String error; // empty: passes
    };
    const std::vector<Case> cases {
        { "empty list", {}, "Compose result contained no editable music data." },
        { "only destructive", { makeSuggestion ("DELETE_TRACK"), makeSuggestion ("CLEAR_TRACK") }, noPlayable },
        { "notes plus a clear", { makeSuggestion ("ADD_NOTES", playableNotes), makeSuggestion ("CLEAR_TRACK") }, {} },
        { "missing velocity", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":0,"durationTick":1}]})") }, {} },
        { "velocity 0", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"velocity":0,"startTick":0,"durationTick":1}]})") },
          "Compose result was rejected because a note velocity was outside MIDI range 1-127." },
        { "velocity 128", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"velocity":128,"startTick":0,"durationTick":1}]})") },
          "Compose result was rejected because a note velocity was outside MIDI range 1-127." },
        { "pitch 128", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":128,"startTick":0,"durationTick":1}]})") },
          "Compose result was rejected because a note pitch was outside MIDI range 0-127." },
        { "malformed note", { makeSuggestion ("REPLACE_NOTES", R"({"notes":[5]})") },
          "Compose result was rejected because a note entry was malformed." },
        { "end above 32 bits", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":2147483000,"durationTick":1000}]})") }, badTiming },
        { "end at the limit", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":2147483000,"durationTick":647}]})") }, {} },
        { "negative start", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":-1,"durationTick":10}]})") }, badTiming },
        { "zero duration", { makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":0}]})") }, badTiming },
        { "tracks without clips", { makeSuggestion ("ADD_TRACK", R"({"name":"Bass"})"), makeSuggestion ("ADD_NOTES", playableNotes) },
          "Compose result was rejected because it created tracks without usable clip content." },
        { "track with replaced notes", { makeSuggestion ("ADD_TRACK", R"({"name":"Bass"})"), makeSuggestion ("REPLACE_NOTES", playableNotes) }, {} },
        { "drum pattern texts", { makeSuggestion ("SET_DRUM_PATTERN", R"({"rows":[{"pattern":"x..."},{"pattern":"X..."},{"pattern":"1-0-"}]})") }, {} },
        { "drum steps", { makeSuggestion ("ADD_TRACK", R"({"name":"Drums"})"), makeSuggestion ("SET_DRUM_PATTERN", R"({"rows":[{"steps":[0,false,-1]}]})") }, {} },
        { "drum steps all off", { makeSuggestion ("SET_DRUM_PATTERN", R"({"rows":[{"steps":[0,false]},{"pattern":"..o"}]})") }, noPlayable },
        { "clip length 0", { makeSuggestion ("ADD_CLIP", R"({"lengthTick":0})"), makeSuggestion ("ADD_NOTES", playableNotes) },
          "Compose result was rejected because a clip had a non-positive length." },
        { "resize length -1", { makeSuggestion ("ADD_NOTES", playableNotes), makeSuggestion ("RESIZE_CLIP", R"({"lengthTick":-1})") },
          "Compose result was rejected because a clip had a non-positive length." },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (validateComposeSuggestions (c.list, error), c.error.isEmpty()) << c.name << ": " << error;
        if (c.error.isNotEmpty())
            EXPECT_EQ (error, c.error) << c.name;
    }
}

TEST (ComposeValidation, CountsAndDestructiveFilter)
{
    const std::vector<AISuggestion> list { makeSuggestion ("ADD_TRACK", R"({"name":"Bass"})"), makeSuggestion ("ADD_CLIP"),
                                           makeSuggestion ("ADD_NOTES", R"({"notes":[{},{}]})"),
                                           makeSuggestion ("REPLACE_NOTES", R"({"notes":[{}]})"), makeSuggestion ("DELETE_TRACK"),
                                           makeSuggestion ("CLEAR_TRACK"), makeSuggestion ("SET_TEMPO") };
    const auto counts = countSuggestionList (list);
    EXPECT_EQ (counts.addedTracks, 1);
    EXPECT_EQ (counts.addedClips, 1);
    EXPECT_EQ (counts.addedNotes, 3);
    EXPECT_EQ (counts.deletions, 1);
    EXPECT_EQ (counts.clears, 1);
    const auto kept = withoutDestructiveSuggestions (list);
    ASSERT_EQ (kept.size(), 5u);
    EXPECT_EQ (kept[3].action, "REPLACE_NOTES");
    EXPECT_EQ (kept[4].action, "SET_TEMPO");
}

TEST (AppliedProjectCheck, RulesInOrder)
{
    const auto reference = makeSongWithTracks ({ makeTrackWithNotes ("a", "Lead", 3) });
    juce::String error;

    EXPECT_FALSE (checkAppliedProject (reference, makeSongWithTracks ({}), 0, error));
    EXPECT_EQ (error, "AI apply was reverted because it left the project with no tracks.");

    EXPECT_FALSE (checkAppliedProject (reference, makeSongWithTracks ({ makeTrackWithNotes ("a", "Lead", 2) }), 1, error));
    EXPECT_EQ (error, "AI apply was reverted because it removed playable note content.");

    auto unnamed = makeTrackWithNotes ("b", "  ", 1);
    unnamed.role = "";
    EXPECT_FALSE (checkAppliedProject (reference, makeSongWithTracks ({ makeTrackWithNotes ("a", "Lead", 3), unnamed }), 1, error));
    EXPECT_EQ (error, "AI apply was reverted because it created a track without a name.") << "the name comes before the role";

    auto roleless = makeTrackWithNotes ("b", "Bass", 1);
    roleless.role = " ";
    EXPECT_FALSE (checkAppliedProject (reference, makeSongWithTracks ({ makeTrackWithNotes ("a", "Lead", 3), roleless }), 1, error));
    EXPECT_EQ (error, "AI apply was reverted because it created a track without a role.");

    // Tracks before firstNewTrack are not checked; a negative start counts from 0.
    EXPECT_TRUE (checkAppliedProject (reference, makeSongWithTracks ({ roleless, makeTrackWithNotes ("a", "Lead", 3) }), 1, error));
    EXPECT_FALSE (checkAppliedProject (reference, makeSongWithTracks ({ roleless, makeTrackWithNotes ("a", "Lead", 3) }), -5, error));
}

TEST (MergeSingleTab, ReplacesByIdAppendsNewAndCopiesSongSettings)
{
    auto target = makeSongWithTracks ({ makeTrackWithNotes ("a", "A", 1), makeTrackWithNotes ("b", "B", 1), makeTrackWithNotes ("c", "C", 1) });
    ProjectTab other;
    other.id = "tab-b";
    other.trackIndices = { 2 };
    target.tabs[0].trackIndices = { 0, 1 };
    target.tabs.push_back (other);
    target.loopEnabled = false;

    auto edited = makeSongWithTracks ({ makeTrackWithNotes ("b", "B edited", 4), makeTrackWithNotes ("n", "New", 2) });
    edited.tempoBpm = 97.0f;
    edited.keyRootNote = 5;
    edited.loopEnabled = true;
    edited.loopEndTick = 1920;

    mergeSingleTabProject (target, edited, { 0, 1 });
    ASSERT_EQ (target.tracks.size(), 4u);
    EXPECT_EQ (target.tracks[1].name, "B edited");
    EXPECT_EQ (target.tracks[3].name, "New");
    EXPECT_EQ (target.tabs[0].trackIndices, (std::vector<int> { 1, 3 })) << "track a leaves the tab";
    EXPECT_EQ (target.tabs[1].trackIndices, (std::vector<int> { 2 }));
    EXPECT_FLOAT_EQ (target.tempoBpm, 97.0f);
    EXPECT_EQ (target.keyRootNote, 5);
    EXPECT_EQ (target.loopEndTick, 1920);
    EXPECT_FALSE (target.loopEnabled) << "the loop switch is not copied";

    const auto trackless = makeTracklessProject (target);
    EXPECT_TRUE (trackless.tracks.empty());
    for (const auto& tab : trackless.tabs)
        EXPECT_TRUE (tab.trackIndices.empty());
    EXPECT_EQ (trackless.tabs.size(), 2u);
    EXPECT_EQ (target.tracks.size(), 4u) << "the argument is a copy";
}

TEST (CandidatePicture, BinsTitlesAndDigest)
{
    const auto flat = candidateWaveAmps ({ makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":0,"durationTick":1}]})") });
    ASSERT_EQ (flat.size(), 54u);
    for (auto a : flat)
        EXPECT_FLOAT_EQ (a, 1.0f);

    // Loud note in the first half, a note without velocity in the second: weights 127 and 96.
    const auto halves = candidateWaveAmps ({ makeSuggestion (
        "REPLACE_NOTES", R"({"notes":[{"pitch":60,"velocity":127,"startTick":0,"durationTick":10},{"pitch":62,"startTick":10,"durationTick":10}]})") });
    ASSERT_EQ (halves.size(), 54u);
    EXPECT_NEAR (halves[53] / halves[0], 96.0f / 127.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (halves[27], 1.0f) << "the shared bin is the peak";

    // Ticks near the 32-bit limit do not overflow the bin arithmetic.
    const auto late = candidateWaveAmps ({ makeSuggestion ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":2147483000,"durationTick":600}]})") });
    EXPECT_FLOAT_EQ (late[53], 1.0f);
    EXPECT_FLOAT_EQ (late[0], 0.0f);

    const auto none = candidateWaveAmps ({ makeSuggestion ("SET_DRUM_PATTERN") });
    ASSERT_EQ (none.size(), 54u);
    EXPECT_FLOAT_EQ (none[0], 0.0f);

    EXPECT_EQ (generatedSongTitle (0), "Generated Song 1");
    EXPECT_EQ (generatedSongTitle (5), "Generated Song 5");

    MusicProject song;
    const auto digest = projectDigest (song);
    EXPECT_EQ (digest.length(), 64);
    EXPECT_TRUE (digest.containsOnly ("0123456789abcdef"));
    song.tempoBpm += 1.0f;
    EXPECT_NE (projectDigest (song), digest);
}

TEST (ResultRouting, RouteTable)
{
    using R = ComposeRoute;
    const juce::String plain = "something nice";
    const juce::String accompaniment = "add a backing line";
    struct Case
    {
        const char* name;
        int mode;
        bool force, preferNew, incomplete;
        juce::String intent, text;
        ComposeRoute route;
    };
    const std::vector<Case> cases {
        { "incomplete wins over a forced edit", 4, true, false, true, "edit_in_place", plain, R::newSong },
        { "Compose with preferNewSong", 1, false, true, false, "edit_in_place", plain, R::newSong },
        { "forced edit ignores new_song, accompaniment adds", 3, true, false, false, "new_song", accompaniment, R::addToSong },
        { "forced edit ignores new_song", 3, true, false, false, "new_song", plain, R::editInPlace },
        { "forced accompaniment in Compose", 1, true, false, false, "", accompaniment, R::newSong },
        { "Arrange, no intent", 4, false, false, false, "", plain, R::editInPlace },
        { "Auto, no intent", 3, false, false, false, "", plain, R::newSong },
        { "letter case makes an unknown intent", 3, false, false, false, "New_Song", plain, R::addToSong },
        { "declared edit", 3, false, false, false, "edit_in_place", plain, R::editInPlace },
        { "declared append", 1, false, false, false, "append", plain, R::addToSong },
        { "edit request", 3, false, false, false, "", "change the melody", R::editInPlace },
        { "edit and accompaniment request", 3, false, false, false, "", "change the song and add a backing line", R::addToSong },
        { "edit and accompaniment in Compose", 1, false, false, false, "", "change the song and add a backing line", R::newSong },
        { "new song request", 3, false, false, false, "", "write a brand new song", R::newSong },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decideComposeRoute (c.mode, c.force, c.preferNew, c.incomplete, c.intent, c.text), c.route) << c.name;

    EXPECT_FALSE (shouldTreatAsNewSong (1, true, "new_song", plain));
    EXPECT_TRUE (shouldTreatAsNewSong (3, false, "new_song", plain));
    EXPECT_FALSE (shouldTreatAsNewSong (1, false, "append", plain));
    EXPECT_TRUE (shouldTreatAsNewSong (1, false, "", accompaniment));
    EXPECT_FALSE (shouldTreatAsNewSong (3, false, "", accompaniment));
    EXPECT_FALSE (shouldTreatAsNewSong (3, false, "other", plain));
    EXPECT_FALSE (shouldTreatAsNewSong (3, false, "", "change the melody"));
    EXPECT_TRUE (shouldTreatAsNewSong (3, false, "", plain));
}

TEST (ResultRouting, ReimportTable)
{
    using R = ComposeRoute;
    EXPECT_EQ (decideReimportRoute (true, "edit_in_place", "change the melody"), R::newSong);
    EXPECT_EQ (decideReimportRoute (false, "new_song", "change the melody"), R::newSong);
    EXPECT_EQ (decideReimportRoute (false, "edit_in_place", "x"), R::editInPlace);
    EXPECT_EQ (decideReimportRoute (false, "add_accompaniment", "x"), R::addToSong);
    EXPECT_EQ (decideReimportRoute (false, "", "add a backing line"), R::newSong) << "unlike a live result";
    EXPECT_EQ (decideReimportRoute (false, "", "change the melody"), R::editInPlace);
    EXPECT_EQ (decideReimportRoute (false, "Other", "x"), R::newSong);
}
