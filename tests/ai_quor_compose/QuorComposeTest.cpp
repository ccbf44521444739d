#include "ComposeResponder.h"

#include "ai/quor/QuorSongState.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorcompose;
using quorcommands::json;

namespace
{
const Track& trackAt (const QuorComposition& c, size_t i) { return std::as_const (c.song.tracks)[i]; }
const MidiClip& clipOf (const QuorComposition& c, size_t i) { return std::as_const (trackAt (c, i).clips)[0]; }

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST (QuorCompose, SoloPianoPromptPlansExactTempoMeterAndLength)
{
    ComposeResponder quor;
    const auto result = quor.compose ("solo piano 137.5 BPM 3/4 4 bars", emptySongState(), fixtureSounds());
    ASSERT_EQ (result.error, "");
    EXPECT_FALSE (result.cancelled);

    ASSERT_EQ (quor.requestsWith ("tempo").size(), 1u);
    const auto tempoKeys = quor.criteriaKeys (quor.requestsWith ("tempo")[0], "tempo");
    EXPECT_EQ (tempoKeys.size(), 222);
    EXPECT_EQ (tempoKeys[0], "b30");
    EXPECT_EQ (tempoKeys[221], "b137.5000");
    EXPECT_DOUBLE_EQ (result.tempoBpm, 137.5);
    EXPECT_EQ (result.song.tempoBpm, 137.5f);
    EXPECT_EQ (result.intent, "new_song");
    EXPECT_EQ (result.ensemble, "solo");
    EXPECT_EQ (result.trackCount, 1);
    EXPECT_EQ (result.timeSigNumerator, 3);
    EXPECT_EQ (result.timeSigDenominator, 4);

    EXPECT_TRUE (quor.requestsWith ("duration").empty());
    EXPECT_EQ (quor.requestsWith ("voice0").size(), 2u);
    EXPECT_EQ (quor.requests.size(), 13u);
    ASSERT_EQ (result.sections.size(), 1u);
    EXPECT_EQ (result.sections[0].bars, 4);
    EXPECT_EQ (result.sections[0].harmony, "h0");

    ASSERT_EQ (result.song.tracks.size(), 1u);
    const auto& track = trackAt (result, 0);
    EXPECT_EQ (track.id, "quor-track-1");
    EXPECT_EQ (track.role, "solo");
    EXPECT_EQ (track.name, "Grand Piano");
    EXPECT_FLOAT_EQ (track.volume, 0.72f);
    ASSERT_EQ (track.clips.size(), 1u);
    EXPECT_EQ (clipOf (result, 0).id, "quor-track-1-clip");
    EXPECT_EQ (clipOf (result, 0).name, "Grand Piano");
    EXPECT_EQ (clipOf (result, 0).startTick, 0);
    EXPECT_EQ (clipOf (result, 0).lengthTick, 5760);
    EXPECT_FALSE (clipOf (result, 0).notes.empty());
    ASSERT_EQ (result.song.tabs.size(), 1u);
    EXPECT_EQ (result.song.tabs[0].name, "Tab 1");
    EXPECT_EQ (result.song.tabs[0].trackIndices, std::vector<int> { 0 });
    EXPECT_EQ (result.song.ppq, 480);
    EXPECT_EQ (result.soundArgs.size(), 1u);
}

TEST (QuorCompose, StateGrowsInOrderAndQuestionsCarryTheirInstructions)
{
    ComposeResponder quor;
    const auto result = quor.compose ("solo piano 137.5 BPM 3/4 4 bars", emptySongState(), fixtureSounds());
    ASSERT_EQ (result.error, "");

    // Keys only grow: every request's keys are a prefix of the next one's.
    for (size_t n = 1; n < quor.requests.size(); ++n)
    {
        auto before = keysOf (quor.requests[n - 1]["state"]);
        before.removeString ("assignmentTarget");
        auto after = keysOf (quor.requests[n]["state"]);
        after.removeString ("assignmentTarget");
        ASSERT_GE (after.size(), before.size()) << n;
        for (int k = 0; k < before.size(); ++k)
            EXPECT_EQ (after[k], before[k]) << "request " << n;
    }
    EXPECT_EQ (keysOf (quor.requests.back()["state"]).joinIntoString (","),
               "originalPrompt,latestPrompt,recentConversation,currentSong,variationRequest,chosenEnsemble,chosenTempo,chosenKey,"
               "chosenScale,plannedTracks,requestedTrackCount,nextTrackNumber,sectionStartBar,existingNotesAtCursor,previousNotes,"
               "noteTupleFormat,cursorTick,chosenHarmonyPitches,meter");

    const auto& last = quor.requests.back()["state"];
    EXPECT_EQ (last["variationRequest"].toString().length(), 32);
    EXPECT_FALSE (last["currentSong"].getDynamicObject()->hasProperty ("notes"));
    EXPECT_EQ (last["meter"].toString(), "3/4");
    EXPECT_EQ ((int) last["cursorTick"], 2880);
    EXPECT_EQ (json (last["plannedTracks"]), json (juce::JSON::parse (R"([{"id":"quor-track-1","name":"Grand Piano","role":"solo"}])")));
    EXPECT_EQ (last["noteTupleFormat"].toString(), "[trackId, absoluteStartTick, durationTicks, MIDI pitch, velocity], PPQ=480");

    struct Instruction { const char* id; const char* text; };
    const Instruction instructions[] = {
        { "tempo", "Select the explicitly requested BPM exactly. Otherwise choose an appropriate tempo. For accompaniment preserve currentSong.tempoBpm." },
        { "meter", "Respect the explicitly requested time signature. For accompaniment preserve currentSong meter." },
        { "root", "Respect the requested key or existing harmony for accompaniment. Otherwise choose a tonal center." },
        { "scale", "Choose the requested scale/mode; use the current harmony when adding accompaniment." },
        { "ensemble", "Choose the instrumentation required by the prompt, including solo or chamber music. Do not add drums, bass or a lead that were not requested. Additional accompaniment excludes existing parts." },
        { "track_role", "Choose this instrument's role in the requested ensemble, considering already plannedTracks. Allow multiple melody/chord instruments for chamber music. A solo piano/guitar plays melody and harmony together (solo). If accompaniment was requested, do not duplicate the existing melody." },
        { "track_count", "Use chosenEnsemble and explicit track count. Solo = 1, duet = 2. For add_accompaniment count ONLY the new parts. Do not force a drum part into solo/chamber music." },
        { "harmony", "Select the actual chord pitches for this section. Use originalPrompt and previousNotes. A repeated theme can repeat harmony. Do not change solely for variety. Accompaniment must fit currentSong's actual notes." },
    };
    for (const auto& i : instructions)
    {
        const auto asked = quor.requestsWith (i.id);
        ASSERT_EQ (asked.size(), 1u) << i.id;
        EXPECT_EQ (quor.question (asked[0], i.id)["instructions"].toString(), i.text);
        EXPECT_EQ (quor.question (asked[0], i.id)["type"].toString(), "choice");
    }
    EXPECT_TRUE (quor.question (0, "intent")["instructions"].toString().contains (juce::String (juce::CharPointer_UTF8 ("\xe3\x81\x9d\xe3\x82\x8c\xe3\x81\xa8"))));
    EXPECT_EQ (quor.criteriaKeys (quor.requestsWith ("track_role")[0], "track_role").joinIntoString (","),
               "solo,melody,chords,bass,drums,pad,arpeggio,counter_melody,percussion");
    EXPECT_EQ (quor.criteriaKeys (quor.requestsWith ("meter")[0], "meter").joinIntoString (","), "4/4,3/4,2/4,6/8,9/8,12/8,5/4,7/8,5/8,7/4");
    // The sound questions see the request with the planned track number.
    const auto soundState = quor.requests[quor.requestsWith ("sound")[0]]["state"];
    EXPECT_EQ (json (soundState["assignmentTarget"]), json (juce::JSON::parse (R"({"id":"quor-track-1","name":"Requested instrument 1","role":"solo"})")));
    EXPECT_EQ ((int) soundState["nextTrackNumber"], 1);
}

TEST (QuorCompose, LengthFromSecondsInThePrompt)
{
    for (const auto* length : { "1.5 minutes", "1\xe5\x88\x86" "30\xe7\xa7\x92" })
    {
        ComposeResponder quor;
        const auto prompt = "solo piano 137.5 BPM 3/4 " + juce::String (juce::CharPointer_UTF8 (length));
        const auto result = quor.compose (prompt, emptySongState(), fixtureSounds());
        ASSERT_EQ (result.error, "") << prompt;
        EXPECT_TRUE (quor.requestsWith ("duration").empty());
        int bars = 0;
        for (const auto& s : result.sections)
            bars += s.bars;
        EXPECT_EQ (bars, 69) << prompt;
        EXPECT_EQ (result.sections.size(), 9u);
        EXPECT_EQ (result.sections.back().bars, 5);
        const auto& clip = clipOf (result, 0);
        EXPECT_EQ (clip.lengthTick, 99000) << prompt;
        EXPECT_EQ (quor.requestsWith ("voice0").size(), 35u);
        // The last bar is cut to 1080 ticks: nothing starts or sounds past the end.
        int lastEnd = 0;
        for (const auto& note : clip.notes)
        {
            EXPECT_LT (note.startTick, 99000);
            lastEnd = std::max (lastEnd, note.startTick + note.durationTick);
        }
        EXPECT_EQ (lastEnd, 99000);
    }
}

TEST (QuorCompose, DurationQuestionWhenThePromptNamesNoLength)
{
    ComposeResponder quor;
    quor.answer ("tempo", { "b100" }).answer ("duration", { "30" });
    const auto conversation = juce::JSON::parse (R"([{"role":"user","text":"make it 12 bars or 90 seconds"}])");
    const auto result = quor.compose ("solo piano 4/4", emptySongState(), fixtureSounds(), conversation);
    ASSERT_EQ (result.error, "");
    const auto asked = quor.requestsWith ("duration");
    ASSERT_EQ (asked.size(), 1u);
    const auto keys = quor.criteriaKeys (asked[0], "duration");
    EXPECT_EQ (keys.joinIntoString (",").upToFirstOccurrenceOf (",bars2,", false, false), "30,90,180,240,360,bars1");
    // Numbers 4 (prompt), 12 and 90 (conversation): bars ids that exist keep their place.
    EXPECT_EQ (keys.size(), 5 + 64 + 4);
    EXPECT_EQ (keys.joinIntoString (",").fromFirstOccurrenceOf ("bars64,", false, false), "4.0000,12.0000,bars90,90.0000");
    EXPECT_EQ (quor.question (asked[0], "duration")["instructions"].toString(),
               "Select the requested duration and units, resolving 'same conditions' from recentConversation. Explicit bars mean "
               "bars, not seconds or BPM. Otherwise choose an appropriate song duration; respect a short cue versus a full song.");
    const auto criteria = quor.question (asked[0], "duration")["criteria"];
    EXPECT_EQ (criteria["bars12"].toString(), "12 bars");
    EXPECT_EQ (criteria["12.0000"].toString(), "12 seconds");
    EXPECT_EQ (criteria["bars90"].toString(), "90 bars");
    EXPECT_EQ (criteria["90.0000"].toString(), "90 seconds");
    // 30 seconds at 100 BPM in 4/4: 12.5 bars, rounded up to whole bars.
    EXPECT_EQ (clipOf (result, 0).lengthTick, 24960);
    EXPECT_EQ (quor.requestsWith ("voice0").size(), 7u);
}

TEST (QuorCompose, AccompanimentKeepsTheSongsTempoAndMeter)
{
    auto song = juce::JSON::parse (R"({"tempoBpm": 260, "ppq": 960, "timeSigNumerator": 6, "timeSigDenominator": 8,
                                      "tracks": [{"id": "lead", "midiChannel": 1}], "notes": [["lead", 0, 1920, 64, 90]]})");
    ComposeResponder quor;
    quor.answer ("intent", { "add_accompaniment" }).answer ("tempo", { "b120" }).answer ("meter", { "4/4" });
    const auto result = quor.compose ("add a bass line 2 bars", song, fixtureSounds());
    ASSERT_EQ (result.error, "");
    EXPECT_EQ (result.intent, "add_accompaniment");
    EXPECT_DOUBLE_EQ (result.tempoBpm, 260.0);
    EXPECT_EQ (result.timeSigNumerator, 6);
    EXPECT_EQ (result.timeSigDenominator, 8);
    EXPECT_EQ (clipOf (result, 0).lengthTick, 2880);

    const auto harmony = quor.requestsWith ("harmony");
    ASSERT_EQ (harmony.size(), 1u);
    EXPECT_EQ (quor.criteriaKeys (harmony[0], "harmony").joinIntoString (","), "h0,h1,h2,h3,h4,h5,existing");
    EXPECT_EQ (quor.question (harmony[0], "harmony")["criteria"]["existing"].size(), 8);
    EXPECT_EQ (json (quor.requests[harmony[0]]["state"]["existingNotesAtCursor"]), json (juce::JSON::parse (R"([["lead",0,960,64,90]])")));

    auto broken = song.clone();
    broken.getDynamicObject()->setProperty ("timeSigDenominator", 0);
    ComposeResponder again;
    again.answer ("intent", { "add_accompaniment" });
    const auto failed = again.compose ("add a bass line 2 bars", broken, fixtureSounds());
    EXPECT_EQ (failed.error, "Invalid meter.");
    EXPECT_TRUE (failed.song.tracks.empty());
    EXPECT_TRUE (again.requestsWith ("track_role").empty());
}

TEST (QuorCompose, InvalidAnswersEndTheRunWithoutSubstitutes)
{
    struct Case { const char* question; const char* answer; const char* error; size_t requests; };
    const Case cases[] = {
        { "tempo", "b251", "Quor returned an invalid or missing tempo choice. Nothing was substituted.", 2 },
        { "meter", "", "Quor returned an invalid or missing meter choice. Nothing was substituted.", 3 },
        { "track_role", "singer", "Quor returned an invalid or missing track_role choice. Nothing was substituted.", 8 },
        { "harmony", "h6", "Quor returned an invalid or missing harmony choice. Nothing was substituted.", 11 },
        { "voice0", "v9", "Quor returned an invalid note candidate.", 12 },
        { "sound", "none", "The requested sound is not exposed by the observed plugin catalog. Select it in the plugin and save it "
                           "to the instrument collection.", 10 },
    };
    for (const auto& c : cases)
    {
        ComposeResponder quor;
        quor.answer (c.question, { c.answer });
        const auto result = quor.compose ("solo piano 137.5 BPM 3/4 4 bars", emptySongState(), fixtureSounds());
        EXPECT_EQ (result.error, c.error) << c.question;
        EXPECT_FALSE (result.cancelled);
        EXPECT_EQ (quor.requests.size(), c.requests) << c.question;
        if (juce::String (c.question) != "voice0" && juce::String (c.question) != "harmony")
            EXPECT_TRUE (result.song.tracks.empty()) << c.question;
    }

    // An invalid answer for the second voice leaves the first voice's phrase in place.
    ComposeResponder quor;
    quor.answer ("track_count", { "t2" }).answer ("track_role", { "melody", "bass" }).answer ("voice1", { "" });
    const auto result = quor.compose ("duo 100 BPM 4 bars", emptySongState(), fixtureSounds());
    EXPECT_EQ (result.error, "Quor returned an invalid note candidate.");
    EXPECT_FALSE (clipOf (result, 0).notes.empty());
    EXPECT_TRUE (clipOf (result, 1).notes.empty());

    EXPECT_THROW (QuorCommands::planComposition ("x", emptySongState(), fixtureSounds(), {}, {}, {}, {}), std::bad_function_call);
}

TEST (QuorCompose, SectionsWindowsAndProgressOverTwentyBars)
{
    ComposeResponder quor;
    quor.answer ("harmony", { "h2", "h4", "h5" });
    const auto result = quor.compose ("solo piano 20 bars", emptySongState(), fixtureSounds());
    ASSERT_EQ (result.error, "");
    ASSERT_EQ (result.sections.size(), 3u);
    EXPECT_EQ (result.sections[0].bars, 8);
    EXPECT_EQ (result.sections[1].bars, 8);
    EXPECT_EQ (result.sections[2].bars, 4);
    EXPECT_EQ (result.sections[1].harmony, "h4");
    EXPECT_EQ (quor.progress.joinIntoString ("|"), "Quor: 0/20 bars|Quor: 8/20 bars|Quor: 16/20 bars");

    juce::StringArray cursors;
    for (const auto n : quor.requestsWith ("voice0"))
        cursors.add (juce::String ((int) quor.requests[n]["state"]["cursorTick"] / 1920));
    EXPECT_EQ (cursors.joinIntoString (","), "0,2,4,6,8,10,12,14,16,18");

    // The second section's harmony question still sees the last window's cursor, and its own
    // section start; its windows carry the chords chosen for it.
    const auto harmony = quor.requestsWith ("harmony");
    ASSERT_EQ (harmony.size(), 3u);
    EXPECT_EQ ((int) quor.requests[harmony[1]]["state"]["cursorTick"], 6 * 1920);
    EXPECT_EQ ((int) quor.requests[harmony[1]]["state"]["sectionStartBar"], 8);
    const auto options = QuorCommands::buildHarmonyOptions (QuorCommands::scaleIntervals ("major"), 0);
    EXPECT_EQ (json (quor.requests[quor.requestsWith ("voice0")[4]]["state"]["chosenHarmonyPitches"]), json (options["h4"]));
    EXPECT_EQ (json (quor.requests[quor.requestsWith ("voice0")[4]]["state"]["previousNotes"]),
               json (QuorCommands::encodeTrackNotes (trackAt (result, 0), 4 * 1920, 8 * 1920)));
}

TEST (QuorCompose, WindowRequestsHoldOneNineChoiceQuestionPerTrack)
{
    ComposeResponder quor;
    quor.answer ("track_count", { "t4" })
        .answer ("track_role", { "melody", "bass", "drums", "chords" })
        .answer ("sound", { "s0", "s1", "s0", "s4" })
        .answer ("voice0", { "v0", "v7" });
    const auto result = quor.compose ("band 100 BPM 4 bars", emptySongState(), fixtureSounds());
    ASSERT_EQ (result.error, "");
    ASSERT_EQ (result.song.tracks.size(), 4u);

    const auto windows = quor.requestsWith ("voice0");
    ASSERT_EQ (windows.size(), 2u);
    for (const auto n : windows)
    {
        EXPECT_EQ (quor.questionIds (n).joinIntoString (","), "voice0,voice1,voice2,voice3");
        for (int t = 0; t < 4; ++t)
        {
            const auto id = "voice" + juce::String (t);
            EXPECT_EQ (quor.criteriaKeys (n, id).joinIntoString (","), "v0,v1,v2,v3,v4,v5,v6,v7,v8");
            const auto q = quor.question (n, id);
            EXPECT_EQ (keysOf (q).joinIntoString (","), "type,instructions,criteria");
            EXPECT_EQ (keysOf (q["instructions"]).joinIntoString (","), "task,voice,originalTheme");
            EXPECT_EQ (json (q["instructions"]["voice"]), json (quor.requests.back()["state"]["plannedTracks"][t]));
            EXPECT_EQ (q["criteria"]["v8"]["notes"].size(), 0);
            EXPECT_EQ (q["criteria"]["v8"]["description"].toString(), "Rest/silence");
            EXPECT_EQ (q["criteria"]["v7"]["description"].toString(), "Exact reprise of the original theme");
            EXPECT_EQ (q["criteria"]["v6"]["description"].toString(), "Playable phrase 7");
            EXPECT_EQ (q["criteria"]["v0"]["notes"][0][0].toString(), "quor-track-" + juce::String (t + 1));
        }
    }
    EXPECT_EQ (quor.question (windows[0], "voice2")["instructions"]["task"].toString(),
               "Choose the actual note tuples for this voice. Respect prompt, role, density, phrasing, chosenHarmonyPitches, "
               "previousNotes and currentSong. Reprise is valid; select rest when this part should be silent. Other voice "
               "questions are independent; judge ONLY this explicitly described voice.");
    // No theme at the first window, the track's first two bars afterwards.
    EXPECT_TRUE (quor.question (windows[0], "voice0")["instructions"]["originalTheme"].isVoid());
    EXPECT_EQ (quor.question (windows[0], "voice0")["criteria"]["v7"]["notes"].size(), 0);
    EXPECT_EQ (json (quor.question (windows[1], "voice0")["instructions"]["originalTheme"]),
               json (QuorCommands::encodeTrackNotes (trackAt (result, 0), 0, 3840)));

    // The reprise chosen for the melody repeats its first window two bars later.
    const auto& melody = clipOf (result, 0).notes;
    std::vector<std::tuple<int, int, int, int>> first, second;
    for (const auto& n : melody)
        (n.startTick < 3840 ? first : second).emplace_back (n.pitch, n.startTick % 3840, n.durationTick, n.velocity);
    EXPECT_EQ (first, second);

    // Drums play on channel 10 whatever sound was chosen; names come from the instrument.
    EXPECT_EQ (trackAt (result, 2).instrument.midiChannel, 10);
    EXPECT_EQ (trackAt (result, 2).name, "Grand Piano");
    EXPECT_EQ (trackAt (result, 0).instrument.midiChannel, 1);
    EXPECT_EQ (trackAt (result, 3).name, "Silk Strings");
    EXPECT_FLOAT_EQ (trackAt (result, 1).volume, 0.7f);
    EXPECT_FLOAT_EQ (trackAt (result, 3).volume, 0.5f);
    EXPECT_EQ (json (result.soundArgs[3]), json (juce::JSON::parse (R"({"collectionLabel":"Silk Strings"})")));
}

TEST (QuorCompose, StopBetweenRequestsAndInFlight)
{
    // Between requests: after the plan, inside the sound selection, between windows.
    for (const int stopAfter : { 3, 8, 9, 12 })
    {
        ComposeResponder quor;
        quor.cancelAfter = stopAfter;
        const auto result = quor.compose ("solo piano 137.5 BPM 3/4 4 bars", emptySongState(), fixtureSounds());
        EXPECT_TRUE (result.cancelled) << stopAfter;
        EXPECT_EQ (result.error, "") << stopAfter;
        EXPECT_EQ ((int) quor.requests.size(), stopAfter);
    }

    // During a request: the transport's own message.
    for (const int failing : { 1, 9, 11 })
    {
        ComposeResponder quor;
        quor.failAt = failing;
        const auto result = quor.compose ("solo piano 137.5 BPM 3/4 4 bars", emptySongState(), fixtureSounds());
        EXPECT_FALSE (result.cancelled);
        EXPECT_EQ (result.error, "Quor request cancelled.") << failing;
        EXPECT_EQ ((int) quor.requests.size(), failing + 1);
    }
}

TEST (QuorCompose, CountsFromThePrompt)
{
    const auto u = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    const std::pair<juce::String, int> songs[] = {
        { "write 10 songs", 4 }, { "3 songs please", 3 }, { u ("\xe4\xba\x8c\xe6\x9b\xb2\xe4\xbd\x9c\xe3\x81\xa3\xe3\x81\xa6"), 2 },
        { "several songs", 3 }, { "a song", 1 }, { "two songs", 2 }, { u ("2 \xe6\x9b\xb2"), 2 }, { "0 songs", 1 },
        { u ("\xe8\xa4\x87\xe6\x95\xb0\xe3\x81\xae\xe6\x9b\xb2"), 3 }, { "99999999999999 songs", 4 },
    };
    for (const auto& [prompt, count] : songs)
        EXPECT_EQ (QuorCommands::requestedSongCount (prompt), count) << prompt;

    const std::pair<juce::String, int> bars[] = {
        { u ("8\xe5\xb0\x8f\xe7\xaf\x80"), 8 }, { "8-bar", 0 }, { "16 bars", 16 }, { "an eight-bar intro", 0 },
        { "4000 bars", 2048 }, { "2.5 bars", 2 }, { "3.5 BARS", 4 }, { "0 bars then 12 bar", 0 }, { "", 0 },
    };
    for (const auto& [prompt, count] : bars)
        EXPECT_EQ (QuorCommands::barsFromPrompt (prompt), count) << prompt;

    const std::pair<juce::String, double> seconds[] = {
        { "A minor", 0.0 }, { u ("1.5\xe5\x88\x86"), 90.0 }, { u ("1\xe5\x88\x86" "30\xe7\xa7\x92"), 90.0 }, { "2 minutes", 120.0 },
        { "90 seconds", 90.0 }, { "1 min 15 sec", 75.0 }, { "C minor for 2 mins", 120.0 },
    };
    for (const auto& [prompt, value] : seconds)
        EXPECT_DOUBLE_EQ (QuorCommands::secondsFromPrompt (prompt), value) << prompt;

    const auto criteria = buildChoiceCriteria ({ { "a", "first" }, { "b", "second" }, { "a", "again" } });
    EXPECT_EQ (json (criteria), json (juce::JSON::parse (R"({"a":"again","b":"second"})")));
}

TEST (QuorCompose, WindowRequestMatchesItsGoldenJson)
{
    const auto song = juce::JSON::parse (R"({"tempoBpm": 90, "ppq": 960, "timeSigNumerator": 4, "timeSigDenominator": 4,
        "tracks": [{"id": "old", "name": "Old Keys", "role": "chords", "midiChannel": 1}],
        "notes": [["old", 0, 1920, 60, 90], ["old", 7680, 960, 67, 80]]})");
    const auto conversation = juce::JSON::parse (R"([{"role": "user", "text": "something calm"}])");
    ComposeResponder quor;
    const auto result = quor.compose ("solo piano 90 BPM 4/4 2 bars", song, fixtureSounds(), conversation, countedIds());
    ASSERT_EQ (result.error, "");
    const auto windows = quor.requestsWith ("voice0");
    ASSERT_EQ (windows.size(), 1u);
    const auto actual = juce::JSON::toString (quor.requests[windows[0]], false);

    const juce::File golden (juce::String (VELMORA_QUOR_COMPOSE_FIXTURE_DIR) + "/window-request.json");
    if (std::getenv ("VELMORA_UPDATE_GOLDEN") != nullptr)
        golden.replaceWithText (juce::JSON::toString (quor.requests[windows[0]], false) + "\n");
    ASSERT_TRUE (golden.existsAsFile());
    EXPECT_EQ (actual, juce::JSON::toString (juce::JSON::parse (golden), false));
    EXPECT_EQ (quor.requests[0]["state"]["variationRequest"].toString(), "00000000000000000000000000000001");
}
