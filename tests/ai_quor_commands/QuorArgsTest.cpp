#include "ai/quor/QuorArgumentChains.h"
#include "ai/quor/QuorCommandRouter.h"
#include "ScriptedRouter.h"
#include "../ai_quor_catalogue/StringArrayPrinter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace quorcommands;

juce::var fiveTracks (const juce::String& prompt)
{
    juce::Array<juce::var> tracks;
    for (int i = 0; i < 5; ++i)
        tracks.add (trackSummary ("id" + juce::String (i), "Track " + juce::String (i), "other"));
    return commandState (prompt, tracks);
}

TEST (QuorArgs, LevelCandidatesFromPromptNumbers)
{
    ScriptedRouter fifty;
    fifty.answer ("action", "volume").answer ("target", "t0").answer ("level", "exact0");
    const auto plan = fifty.route (threeTracks ("piano at 50"));
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (fifty.criteriaKeys (1, "level"), juce::StringArray ({ "half", "down", "up", "none", "exact0" }));
    EXPECT_EQ (fifty.criteria (1, "level")["exact0"].toString(), "Set absolute volume to 50 percent");
    ASSERT_EQ (plan.calls.size(), 1u);
    EXPECT_DOUBLE_EQ ((double) plan.calls[0].args["volume"], 0.5);

    struct Case { const char* level; double volume; };
    for (const auto& c : { Case { "exact0", 0.03 }, Case { "exact1", 1.4125375 } })
    {
        SCOPED_TRACE (c.level);
        ScriptedRouter three;
        three.answer ("action", "volume").answer ("target", "t0").answer ("level", c.level);
        const auto p = three.route (threeTracks ("piano to 3"));
        EXPECT_EQ (three.criteriaKeys (1, "level"), juce::StringArray ({ "half", "down", "up", "none", "exact0", "exact1" }));
        ASSERT_EQ (p.calls.size(), 1u);
        EXPECT_NEAR ((double) p.calls[0].args["volume"], c.volume, 1.0e-6);
    }
}

TEST (QuorArgs, RelativeLevelsScaleTheCurrentVolumeAndClamp)
{
    struct Case { const char* level; double expectedPiano; double expectedLoud; };
    for (const auto& c : { Case { "half", 0.4, 0.9 }, Case { "up", 0.8 * 1.41254, 2.0 }, Case { "down", 0.8 * 0.70795, 1.8 * 0.70795 } })
    {
        SCOPED_TRACE (c.level);
        ScriptedRouter quor;
        quor.answer ("action", "volume").answer ("target", "all").answer ("level", c.level);
        const auto plan = quor.route (commandState ("louder", { trackSummary ("a", "Piano", "chords", 0.8), trackSummary ("b", "Loud", "bass", 1.8) }));
        ASSERT_EQ (plan.calls.size(), 2u);
        EXPECT_NEAR ((double) plan.calls[0].args["volume"], c.expectedPiano, 1.0e-6);
        EXPECT_NEAR ((double) plan.calls[1].args["volume"], c.expectedLoud, 1.0e-6);
    }

    ScriptedRouter none;
    none.answer ("action", "volume").answer ("target", "all").answer ("level", "none");
    EXPECT_EQ (none.route (threeTracks ("x")).error, "The requested volume is outside the available candidates.");
}

TEST (QuorArgs, TrackCount)
{
    ScriptedRouter half;
    half.answer ("action", "reduce_tracks").answer ("count", "half", 0.7);
    const auto plan = half.route (fiveTracks ("half the tracks"));
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.keepCount, 3);
    EXPECT_EQ (plan.targets.size(), 5);
    EXPECT_FALSE (half.questionIds (1).contains ("target"));
    EXPECT_EQ (half.criteriaKeys (1, "count"), juce::StringArray ({ "half", "none", "n1", "n2", "n3", "n4" }));
    EXPECT_EQ (half.criteria (1, "count")["n1"].toString(), "Keep exactly 1 tracks; remove 4");

    struct Case { const char* name; juce::var state; const char* count; double p; const char* error; };
    const juce::String smaller = "Specify a smaller track count for the current tab (at least one track is kept).";
    for (const auto& c : { Case { "half of one track", commandState ("half", { trackSummary ("a", "A", "melody") }), "half", 1.0, smaller.toRawUTF8() },
                           Case { "none", fiveTracks ("some"), "none", 1.0, smaller.toRawUTF8() },
                           Case { "count at 0.69", fiveTracks ("two"), "n2", 0.69,
                                  "Quor could not identify the requested action confidently. Please specify the operation and target." } })
    {
        SCOPED_TRACE (c.name);
        ScriptedRouter quor;
        quor.answer ("action", "reduce_tracks").answer ("count", c.count, c.p);
        EXPECT_EQ (quor.route (c.state).error, juce::String (c.error));
    }
}

TEST (QuorArgs, TargetChoices)
{
    const juce::String notFound = "The requested track was not found in the current tab.";
    struct Case { const char* name; const char* target; bool withSelection; juce::StringArray targets; const char* error; };
    for (const auto& c : { Case { "third track", "t2", false, { "trk-lead" }, "" },
                           Case { "selected", "selected", true, { "trk-bass" }, "" },
                           Case { "selected without selection", "selected", false, {}, notFound.toRawUTF8() },
                           Case { "none", "none", true, {}, notFound.toRawUTF8() },
                           Case { "all", "all", false, { "trk-piano", "trk-bass", "trk-lead" }, "" } })
    {
        SCOPED_TRACE (c.name);
        auto state = threeTracks ("mute it");
        if (c.withSelection)
            state.getDynamicObject()->setProperty ("selectedTrackId", "trk-bass");
        ScriptedRouter quor;
        quor.answer ("action", "mute").answer ("target", c.target);
        const auto plan = quor.route (state);
        EXPECT_EQ (plan.error, juce::String (c.error));
        EXPECT_EQ (plan.targets, c.targets);
    }

    ScriptedRouter matching;
    matching.answer ("action", "unmute").answer ("target", "matching").answer ("include0", "yes").answer ("include1", "no").answer ("include2", "yes");
    const auto plan = matching.route (threeTracks ("unmute piano and lead"));
    ASSERT_EQ (matching.requests.size(), 3u);
    EXPECT_EQ (matching.questionIds (2), juce::StringArray ({ "include0", "include1", "include2" }));
    EXPECT_EQ (plan.targets, juce::StringArray ({ "trk-piano", "trk-lead" }));
    ASSERT_EQ (plan.calls.size(), 2u);
    EXPECT_EQ (json (plan.calls[1].args), R"({"trackId": "trk-lead", "mute": false})");

    ScriptedRouter empty;
    empty.answer ("action", "mute");
    EXPECT_EQ (empty.route (commandState ("mute", {})).error, "There are no tracks in the current tab. No song was generated.");
    EXPECT_EQ (empty.requests.size(), 1u);

    juce::Array<juce::var> many;
    for (int i = 0; i < 251; ++i)
        many.add (trackSummary ("id" + juce::String (i), "T", "other"));
    ScriptedRouter crowded;
    crowded.answer ("action", "mute");
    EXPECT_EQ (crowded.route (commandState ("mute", many)).error, "This tab has too many tracks for a single Quor command. Select a smaller tab.");
    EXPECT_EQ (crowded.requests.size(), 1u);
}

TEST (QuorArgs, EditMusicConfidenceAndPalettes)
{
    const auto state = commandState ("richer chords", { trackSummary ("c", "Keys", "chords") }, 120.0, 3);

    ScriptedRouter unsure;
    unsure.answer ("action", "edit_music").answer ("target", "all", 0.9).answer ("edit", "harmony", 0.5);
    EXPECT_EQ (unsure.route (state).error, "Quor could not identify the requested action confidently. Please specify the operation and target.");

    ScriptedRouter sure;
    sure.answer ("action", "edit_music").answer ("target", "all", 0.9).answer ("edit", "harmony", 0.6)
        .answer ("progression0", "circle").answer ("progression1", "borrowed").answer ("progression2", "secondary");
    const auto plan = sure.route (state);
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (sure.questionIds (1), juce::StringArray ({ "target", "edit", "progression0", "progression1", "progression2" }));
    EXPECT_EQ (plan.progressions, juce::StringArray ({ "circle", "borrowed", "secondary" }));
    EXPECT_EQ (plan.progression, "circle");
    EXPECT_TRUE (plan.harmony);
    EXPECT_FALSE (plan.orchestral);
    EXPECT_EQ (plan.targets, juce::StringArray ("c"));

    ScriptedRouter target;
    target.answer ("action", "edit_music").answer ("target", "all", 0.59).answer ("edit", "both");
    EXPECT_EQ (target.route (state).error, "Quor could not identify the requested action confidently. Please specify the operation and target.");

    ScriptedRouter neither;
    neither.answer ("action", "edit_music").answer ("target", "all").answer ("edit", "none");
    EXPECT_EQ (neither.route (state).error, "Specify an orchestral arrangement or a more complex chord progression.");

    ScriptedRouter orchestral;
    orchestral.answer ("action", "edit_music").answer ("target", "all").answer ("edit", "orchestral");
    const auto o = orchestral.route (state);
    EXPECT_TRUE (o.orchestral);
    EXPECT_FALSE (o.harmony);
    EXPECT_TRUE (o.progressions.isEmpty());
}

TEST (QuorArgs, TempoCandidates)
{
    ScriptedRouter top;
    top.answer ("action", "tempo").answer ("tempoMode", "faster");
    EXPECT_EQ (top.route (commandState ("faster", { trackSummary ("a", "A", "melody") }, 250.0)).error,
               juce::String::fromUTF8 ("The requested tempo direction is outside the supported 30–250 BPM range."));
    EXPECT_EQ (top.requests.size(), 2u);

    ScriptedRouter faster;
    faster.answer ("action", "tempo").answer ("tempoMode", "faster").answer ("bpm", "b121");
    const auto plan = faster.route (threeTracks ("faster"));
    EXPECT_EQ (plan.error, "");
    const auto keys = faster.criteriaKeys (2, "bpm");
    EXPECT_EQ (keys[0], "b121");
    EXPECT_EQ (keys.size(), 130);
    EXPECT_EQ (faster.criteria (2, "bpm")["b121"].toString(), "121 BPM");
    EXPECT_EQ (json (plan.calls.at (0).args), R"({"bpm": 121})");

    ScriptedRouter exact;
    exact.answer ("action", "tempo").answer ("tempoMode", "exact").answer ("bpm", "b137.5000");
    const auto e = exact.route (threeTracks ("137.5 BPM please"));
    EXPECT_EQ (exact.criteria (2, "bpm")["b137.5000"].toString(), "137.5 BPM");
    EXPECT_EQ (exact.criteriaKeys (2, "bpm").size(), 222);
    EXPECT_DOUBLE_EQ ((double) e.calls.at (0).args["bpm"], 137.5);
    EXPECT_EQ (e.note, "");

    ScriptedRouter free;
    free.answer ("action", "tempo").answer ("tempoMode", "free").answer ("bpm", "b96");
    const auto f = free.route (threeTracks ("a better tempo"));
    EXPECT_FALSE (free.criteria (2, "bpm").hasProperty ("b120"));
    EXPECT_EQ (f.note, "Quor selected 96 BPM for the current song.");
}

TEST (QuorArgs, AddTempoCandidateFiltersByMode)
{
    struct Case { const char* mode; double bpm; bool added; };
    for (const auto& c : { Case { "faster", 120.0, false }, Case { "faster", 120.5, true }, Case { "slower", 120.0, false },
                           Case { "slower", 119.0, true }, Case { "free", 120.0005, false }, Case { "free", 120.002, true },
                           Case { "exact", 120.0, true } })
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.bpm));
        auto criteria = object ({});
        EXPECT_EQ (QuorCommands::addTempoCandidate (criteria, c.bpm, "bx", 120.0, c.mode), c.added);
        EXPECT_EQ (criteria.hasProperty ("bx"), c.added);
    }
    auto criteria = object ({});
    QuorCommands::addTempoCandidate (criteria, 97.123456789, "b97.1235", 120.0, "exact");
    EXPECT_EQ (criteria["b97.1235"].toString(), "97.1235 BPM");
}

TEST (QuorArgs, ControllerLaneActionAndValue)
{
    ScriptedRouter bend;
    bend.answer ("action", "controller").answer ("target", "t0").answer ("lane", "pitchbend").answer ("controllerAction", "hold")
        .answer ("controllerValue", "v4096");
    const auto b = bend.route (threeTracks ("bend up to 4096"));
    EXPECT_EQ (b.error, "");
    EXPECT_EQ (bend.criteriaKeys (2, "lane").size(), 130);
    EXPECT_EQ (bend.criteria (2, "lane")["cc64"].toString(), juce::String::fromUTF8 ("CC64 Sustain pedal / サステインペダル"));
    EXPECT_EQ (bend.criteria (2, "lane")["cc5"].toString(), "MIDI CC5");
    EXPECT_EQ (bend.criteriaKeys (3, "controllerAction"), juce::StringArray ({ "hold", "depth", "clear", "none" }));
    EXPECT_EQ (bend.requests[3]["state"]["selectedControllerLane"].toString(), "pitchbend");
    EXPECT_EQ (bend.criteriaKeys (4, "controllerValue"), juce::StringArray ({ "v-8192", "v0", "v8191", "v4096" }));
    EXPECT_EQ (json (b.calls.at (0).args), R"({"trackId": "trk-piano", "lane": "pitchbend", "action": "points", "points": "0:4096", "interpolate": false})");

    ScriptedRouter pedal;
    pedal.answer ("action", "controller").answer ("target", "t0").answer ("lane", "cc64").answer ("controllerAction", "auto_pedal")
        .answer ("controllerValue", "v127");
    const auto p = pedal.route (threeTracks ("add pedal at 4096"));
    EXPECT_EQ (pedal.criteriaKeys (3, "controllerAction"), juce::StringArray ({ "hold", "depth", "clear", "none", "auto_pedal" }));
    const auto values = pedal.criteriaKeys (4, "controllerValue");
    EXPECT_EQ (values.size(), 128);
    EXPECT_EQ (values[127], "v127");
    EXPECT_EQ (json (p.calls.at (0).args), R"({"trackId": "trk-piano", "lane": "cc64", "action": "auto_pedal", "depth": 127})");

    struct Case { const char* action; const char* value; const char* args; int requests; };
    for (const auto& c : { Case { "auto_pedal", "v0", R"({"trackId": "trk-piano", "lane": "cc64", "action": "auto_pedal", "depth": 1})", 5 },
                           Case { "depth", "v64", R"({"trackId": "trk-piano", "lane": "cc64", "action": "depth", "depth": 64})", 5 },
                           Case { "clear", "", R"({"trackId": "trk-piano", "lane": "cc64", "action": "clear"})", 4 } })
    {
        SCOPED_TRACE (c.action);
        ScriptedRouter quor;
        quor.answer ("action", "controller").answer ("target", "t0").answer ("lane", "cc64").answer ("controllerAction", c.action);
        if (juce::String (c.value).isNotEmpty())
            quor.answer ("controllerValue", c.value);
        const auto plan = quor.route (threeTracks ("pedal"));
        EXPECT_EQ (json (plan.calls.at (0).args), c.args);
        EXPECT_EQ ((int) quor.requests.size(), c.requests);
    }

    ScriptedRouter noLane;
    noLane.answer ("action", "controller").answer ("target", "t0").answer ("lane", "none");
    EXPECT_EQ (noLane.route (threeTracks ("x")).error, "No MIDI controller lane was identified. Nothing was changed.");
    ScriptedRouter noAction;
    noAction.answer ("action", "controller").answer ("target", "t0").answer ("lane", "cc1").answer ("controllerAction", "none");
    EXPECT_EQ (noAction.route (threeTracks ("x")).error, "This controller curve/range is not supported yet. Nothing was changed.");
}

SoundChoice sound (const juce::String& label, const juce::String& soundName)
{
    SoundChoice choice;
    choice.label = label;
    choice.tool = "change_vst";
    choice.args = object ({ { "pluginName", "Nova" }, { "soundName", soundName } });
    choice.sourceKey = "VST3-Nova";
    return choice;
}

TEST (QuorArgs, SoundAssignmentForAllTargetsOrNone)
{
    const std::vector<SoundChoice> sounds { sound ("Nova Strings", "Strings"), sound ("Nova Brass", "Brass") };

    ScriptedRouter failing;
    failing.answer ("action", "assign_sounds").answer ("target", "all").answer ("soundGroup", "g0");
    failing.answerInTurn ("sound", { "s1", "none" });
    const auto plan = failing.route (threeTracks ("strings everywhere"), sounds);
    EXPECT_TRUE (plan.calls.empty());
    EXPECT_EQ (plan.error, "The requested sound is not exposed by the observed plugin catalog. Select it in the plugin and save it to the instrument collection.");
    // The sound questions see the caller's state with the target, not the router's additions.
    const auto& soundRequest = failing.requests.at (2);
    EXPECT_TRUE (soundRequest["state"].hasProperty ("assignmentTarget"));
    EXPECT_FALSE (soundRequest["state"].hasProperty ("availableSounds"));
    EXPECT_EQ (failing.requests.size(), 6u);

    ScriptedRouter working;
    working.answer ("action", "assign_sounds").answer ("target", "all").answer ("soundGroup", "g0").answer ("sound", "s1");
    const auto ok = working.route (threeTracks ("brass everywhere"), sounds);
    EXPECT_EQ (ok.error, "");
    ASSERT_EQ (ok.calls.size(), 3u);
    EXPECT_EQ (ok.calls[2].tool, "change_vst");
    EXPECT_EQ (json (ok.calls[2].args), R"({"pluginName": "Nova", "soundName": "Brass", "trackId": "trk-lead"})");
    EXPECT_EQ (json (sounds[1].args), R"({"pluginName": "Nova", "soundName": "Brass"})");

    ScriptedRouter stopped;
    stopped.answer ("action", "assign_sounds").answer ("target", "t0").answer ("soundGroup", "g0");
    stopped.cancelAfter = 2;
    EXPECT_EQ (stopped.route (threeTracks ("x"), sounds).error, "Cancelled");
    EXPECT_EQ (stopped.requests.size(), 2u);
}

std::vector<QuorCommands::Control> controls (int count, const juce::String& tool = "set_param")
{
    std::vector<QuorCommands::Control> list;
    for (int i = 0; i < count; ++i)
        list.push_back ({ "Param " + juce::String (i) + " = 1", { { tool, object ({ { "index", i } }) } } });
    return list;
}

TEST (QuorArgs, DawControlCategoriesSlicesAndControls)
{
    ScriptedRouter big;
    big.answer ("action", "daw_control", 0.9).answer ("group", "g5").answerInTurn ("controlCategory", { "g0", "none" }).answerInTurn ("control", { "c16" });
    const auto plan = big.route (threeTracks ("set param 16"), {}, QuorChecks::fixedControlsProvider (controls (300)));
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (big.allQuestionIds(), juce::StringArray ({ "action", "controlCategory", "group", "control", "controlCategory" }));
    const auto groups = big.criteria (2, "group");
    EXPECT_EQ (big.criteriaKeys (2, "group").size(), 101);
    EXPECT_EQ (groups["g0"].toString(), "Param 0; Param 1; Param 2");
    EXPECT_EQ (big.criteriaKeys (3, "control"), juce::StringArray ({ "none", "c15", "c16", "c17" }));
    EXPECT_EQ (big.requests[2]["state"]["requestedControlCategory"].toString(), "set_param");
    EXPECT_EQ (json (big.requests[4]["state"]["alreadyPlannedControls"]), R"(["Param 16 = 1"])");
    ASSERT_EQ (plan.calls.size(), 1u);
    EXPECT_EQ ((int) plan.calls[0].args["index"], 16);

    ScriptedRouter exact;
    exact.answer ("action", "daw_control", 0.9).answerInTurn ("controlCategory", { "g0" }).answerInTurn ("control", { "c3", "c3" });
    const auto e = exact.route (threeTracks ("x"), {}, QuorChecks::fixedControlsProvider (controls (128)));
    EXPECT_FALSE (exact.allQuestionIds().contains ("group"));
    EXPECT_EQ (exact.criteriaKeys (2, "control").size(), 129);
    // The repeated control ends the loop and keeps the first one's call.
    ASSERT_EQ (e.calls.size(), 1u);
    EXPECT_EQ ((int) e.calls[0].args["index"], 3);
    EXPECT_EQ (e.error, "");

    // Categories in name order; a control without calls is "inspect".
    auto mixed = controls (2, "set_tempo");
    mixed.push_back ({ "Song summary", {} });
    mixed.push_back ({ "Loop = on", { { "loop", object ({}) } } });
    ScriptedRouter categories;
    categories.answer ("action", "daw_control", 0.9).answer ("controlCategory", "none");
    const auto c = categories.route (threeTracks ("x"), {}, QuorChecks::fixedControlsProvider (mixed));
    EXPECT_EQ (json (categories.criteria (1, "controlCategory")), R"({"none": "No further requested operation.", "g0": "inspect", "g1": "loop", "g2": "set_tempo"})");
    EXPECT_EQ (c.error, "No observed control completes this request. Specify the target and value, or select a model with arbitrary tool arguments.");

    ScriptedRouter nothing;
    nothing.answer ("action", "daw_control", 0.9);
    EXPECT_EQ (nothing.route (threeTracks ("x")).error, "No observed control is available for this request.");

    ScriptedRouter absent;
    absent.answer ("action", "daw_control", 0.9).answer ("controlCategory", "g0").answer ("group", "none");
    EXPECT_EQ (absent.route (threeTracks ("x"), {}, QuorChecks::fixedControlsProvider (controls (129))).error,
               "The requested DAW target or parameter was not found. Nothing was changed.");
}

TEST (QuorArgs, DawControlLoopEndsAfterEightRounds)
{
    juce::StringArray picks;
    for (int i = 0; i < 9; ++i)
        picks.add ("c" + juce::String (i));
    ScriptedRouter quor;
    quor.answer ("action", "daw_control", 0.9).answer ("controlCategory", "g0").answerInTurn ("control", picks);
    const auto plan = quor.route (threeTracks ("x"), {}, QuorChecks::fixedControlsProvider (controls (20)));
    EXPECT_EQ (plan.calls.size(), 8u);
    EXPECT_EQ (quor.allQuestionIds().size(), 1 + 16);
}
} // namespace
