#include "ai/quor/QuorCommandRouter.h"
#include "ScriptedRouter.h"
#include "core/Localisation.h"
#include "../ai_quor/QuorServer.h"
#include "../ai_quor_catalogue/StringArrayPrinter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace quorcommands;

const juce::String lowConfidence = "Quor could not identify the requested action confidently. Please specify the operation and target.";

// Routes and checks that the caller's state object came back unchanged.
QuorCommandPlan routeKeepingState (ScriptedRouter& quor, const juce::var& state, const juce::String& forced = {},
                                   const std::vector<SoundChoice>& sounds = {})
{
    const auto before = json (state);
    auto plan = quor.route (state, sounds, {}, forced);
    EXPECT_EQ (json (state), before) << "routing changed the caller's state";
    return plan;
}

TEST (QuorRouter, SafeOperationPassesAtLowProbabilityInTwoRequests)
{
    ScriptedRouter quor;
    quor.answer ("action", "mute", 0.2).answer ("target", "t0");
    const auto plan = routeKeepingState (quor, threeTracks ("mute the piano"));

    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.operation, "mute");
    ASSERT_EQ (quor.requests.size(), 2u);
    EXPECT_EQ (quor.questionIds (0), juce::StringArray ("action"));
    EXPECT_EQ (quor.questionIds (1), juce::StringArray ("target"));
    ASSERT_EQ (plan.calls.size(), 1u);
    EXPECT_EQ (plan.calls[0].tool, "set_volume");
    EXPECT_EQ (json (plan.calls[0].args), R"({"trackId": "trk-piano", "mute": true})");
}

TEST (QuorRouter, OperationQuestionOffersTheCatalogueAndTheSounds)
{
    ScriptedRouter quor;
    quor.answer ("action", "inspect_sounds");
    SoundChoice gm;
    gm.label = "Piano";
    gm.tool = "set_instrument";
    gm.args = object ({ { "gmProgram", 0 } });
    SoundChoice synth;
    synth.label = "Pad";
    synth.tool = "change_vst";
    synth.args = object ({ { "pluginName", "Nova" } });
    const auto plan = routeKeepingState (quor, threeTracks ("what do I have"), {}, { gm, synth, gm });

    EXPECT_EQ (plan.operation, "inspect_sounds");
    ASSERT_EQ (quor.requests.size(), 1u);
    EXPECT_EQ (quor.criteriaKeys (0, "action"), QuorCommands::commandOperationIds());
    EXPECT_EQ (QuorCommands::commandOperationIds().size(), 15);
    EXPECT_EQ (json (quor.requests[0]["state"]["availableSounds"]),
               R"x(["Built-in GM instruments (use when requested, or no suitable VST sound exists)", "Nova"])x");
    EXPECT_EQ (quor.requests[0]["model"].toString(), "quor-latest");
}

TEST (QuorRouter, UnsafeOperationsNeedConfidence)
{
    struct Case { const char* name; const char* action; double p; bool withProbabilities; };
    for (const auto& c : { Case { "reduce at 0.59", "reduce_tracks", 0.59, true },
                           Case { "reduce without probabilities", "reduce_tracks", 0.0, false },
                           Case { "edit_music at 0.3", "edit_music", 0.3, true } })
    {
        SCOPED_TRACE (c.name);
        ScriptedRouter quor;
        if (c.withProbabilities)
            quor.answer ("action", c.action, c.p);
        else
            quor.answerWithoutProbabilities ("action", c.action);
        const auto plan = routeKeepingState (quor, threeTracks ("fewer tracks"));
        EXPECT_EQ (plan.error, lowConfidence);
        EXPECT_EQ (quor.requests.size(), 1u);
    }
}

TEST (QuorRouter, InstrumentIntentDecidesDoubtfulAndClarifyRequests)
{
    struct Case { const char* action; double p; const char* intent; const char* operation; const char* error; const char* third; };
    for (const auto& c : { Case { "daw_control", 0.5, "assign_sounds", "assign_sounds", "", "target" },
                           Case { "daw_control", 0.5, "other", "daw_control", "low", "" },
                           Case { "assign_sounds", 0.4, "other", "assign_sounds", "low", "" },
                           Case { "clarify", 0.9, "multiple", "multiple", "", "compoundMeaning" },
                           Case { "clarify", 0.3, "other", "clarify", "", "" } })
    {
        SCOPED_TRACE (juce::String (c.action) + " / " + c.intent);
        ScriptedRouter quor;
        quor.answer ("action", c.action, c.p).answer ("instrumentIntent", c.intent);
        const auto plan = routeKeepingState (quor, threeTracks ("make it nicer"));

        ASSERT_GE (quor.requests.size(), 2u);
        EXPECT_EQ (quor.questionIds (1), juce::StringArray ("instrumentIntent"));
        EXPECT_EQ (quor.criteriaKeys (1, "instrumentIntent"), juce::StringArray ("assign_sounds", "multiple", "other"));
        if (juce::String (c.error) == "low")
            EXPECT_EQ (plan.error, lowConfidence);
        if (juce::String (c.third).isNotEmpty())
        {
            ASSERT_GE (quor.requests.size(), 3u);
            EXPECT_TRUE (quor.questionIds (2).contains (c.third));
        }
        else
        {
            EXPECT_EQ (quor.requests.size(), 2u);
        }
        if (juce::String (c.operation) != "multiple")
            EXPECT_EQ (plan.operation, c.operation);
    }
}

TEST (QuorRouter, ConfidentAssignmentAsksNoIntent)
{
    ScriptedRouter quor;
    quor.answer ("action", "assign_sounds", 0.6).answer ("target", "all");
    const auto plan = routeKeepingState (quor, threeTracks ("use strings"));
    EXPECT_FALSE (quor.allQuestionIds().contains ("instrumentIntent"));
    EXPECT_EQ (plan.error, "No observed instrument sounds are available. Scan the requested VST or save its patch to the instrument collection.");
}

TEST (QuorRouter, ChoicesOutsideTheCatalogueEndRouting)
{
    ScriptedRouter quor;
    quor.answer ("action", "dance");
    const auto plan = routeKeepingState (quor, threeTracks ("dance"));
    EXPECT_EQ (plan.error, "Quor returned a missing or unsupported command argument: action");
    EXPECT_EQ (plan.operation, "");

    ScriptedRouter silent;
    EXPECT_EQ (routeKeepingState (silent, threeTracks ("hm")).error, "Quor returned a missing or unsupported command argument: action");

    ScriptedRouter invalid (makeScriptedQuorChoices ("tempo", "", "", true, "", ""));
    EXPECT_EQ (routeKeepingState (invalid, threeTracks ("hm")).error, "Quor returned a missing or unsupported command argument: action");
}

TEST (QuorRouter, CompoundRequestRoutesTheFirstStepAndCarriesTheRest)
{
    ScriptedRouter quor (makeScriptedQuorChoices ("multiple", "all", "", false, "b137", "exact"));
    quor.answer ("compoundMeaning", "multiple").answer ("step0", "tempo").answer ("step1", "volume").answer ("step2", "none");
    const auto plan = routeKeepingState (quor, threeTracks ("tempo 137 then louder"));

    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.operation, "tempo");
    EXPECT_EQ (plan.plannedOperations, juce::StringArray ("volume"));
    ASSERT_EQ (plan.calls.size(), 1u);
    EXPECT_EQ (json (plan.calls[0].args), R"({"bpm": 137})");

    // action, compoundMeaning, step0..2, then the forced tempo routing: tempoMode and bpm.
    EXPECT_EQ (quor.allQuestionIds(), juce::StringArray ({ "action", "compoundMeaning", "step0", "step1", "step2", "tempoMode", "bpm" }));
    EXPECT_EQ (quor.requests[2]["state"]["plannedOperations"].toString(), "");
    EXPECT_EQ (quor.requests[4]["state"]["plannedOperations"].toString(), "tempo -> volume");
    auto stepKeys = QuorCommands::commandOperationIds();
    stepKeys.removeString ("multiple");
    stepKeys.add ("none");
    EXPECT_EQ (quor.criteriaKeys (2, "step0"), stepKeys);
    // The forced routing starts again from the caller's state.
    EXPECT_FALSE (quor.requests[5]["state"].hasProperty ("plannedOperations"));
}

TEST (QuorRouter, CompoundPlanningFailures)
{
    struct Case { juce::StringArray steps; juce::String error; };
    for (const auto& c : { Case { { "tempo", "volume", "tempo" }, "Quor repeated an operation while planning a compound request." },
                           Case { { "none" }, "No requested operations were identified." } })
    {
        SCOPED_TRACE (c.steps.joinIntoString (","));
        ScriptedRouter quor;
        quor.answer ("action", "multiple").answer ("compoundMeaning", "multiple");
        for (int k = 0; k < c.steps.size(); ++k)
            quor.answer ("step" + juce::String (k), c.steps[k]);
        const auto plan = routeKeepingState (quor, threeTracks ("several things"));
        EXPECT_EQ (plan.error, c.error);
        EXPECT_EQ (quor.requests.size(), (size_t) (2 + c.steps.size()));
    }

    ScriptedRouter composition;
    composition.answer ("action", "multiple").answer ("compoundMeaning", "compose_score");
    const auto plan = routeKeepingState (composition, threeTracks ("a piano solo in 3/4 at 137.5 BPM"));
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.operation, "compose_score");
    EXPECT_EQ (composition.requests.size(), 2u);
}

TEST (QuorRouter, CompoundPlanningStopsAfterEightSteps)
{
    const juce::StringArray eight { "tempo", "volume", "mute", "unmute", "inspect_sounds", "show_score", "controller", "reduce_tracks" };
    ScriptedRouter quor;
    quor.answer ("action", "multiple").answer ("compoundMeaning", "multiple").answer ("step8", "edit_music");
    for (int k = 0; k < eight.size(); ++k)
        quor.answer ("step" + juce::String (k), eight[k]);
    quor.answer ("tempoMode", "exact").answer ("bpm", "b90");
    const auto plan = routeKeepingState (quor, threeTracks ("everything"));

    EXPECT_EQ (plan.error, "");
    EXPECT_FALSE (quor.allQuestionIds().contains ("step8"));
    EXPECT_EQ (plan.operation, "tempo");
    auto rest = eight;
    rest.remove (0);
    EXPECT_EQ (plan.plannedOperations, rest);
}

TEST (QuorRouter, StopBetweenRequestsSendsNothingMore)
{
    ScriptedRouter quor;
    quor.answer ("action", "mute").answer ("target", "all");
    quor.cancelAfter = 1;
    const auto plan = routeKeepingState (quor, threeTracks ("mute everything"));
    EXPECT_EQ (plan.error, "Cancelled");
    EXPECT_EQ (quor.requests.size(), 1u);
    EXPECT_TRUE (plan.calls.empty());

    ScriptedRouter before;
    before.cancelAfter = 0;
    EXPECT_EQ (routeKeepingState (before, threeTracks ("x")).error, "Cancelled");
    EXPECT_TRUE (before.requests.empty());
}

TEST (QuorRouter, ForcedOperationSkipsTheOperationQuestion)
{
    ScriptedRouter quor;
    quor.answer ("target", "t1", 0.1).answer ("level", "half", 0.1);
    const auto plan = routeKeepingState (quor, threeTracks ("quieter bass"), "volume");

    EXPECT_EQ (plan.error, "");
    EXPECT_FALSE (quor.allQuestionIds().contains ("action"));
    ASSERT_EQ (quor.requests.size(), 1u);
    EXPECT_EQ (quor.questionIds (0), juce::StringArray ({ "target", "level" }));
    ASSERT_EQ (plan.calls.size(), 1u);
    EXPECT_EQ (json (plan.calls[0].args), R"({"trackId": "trk-bass", "volume": 0.5})");

    ScriptedRouter unknown;
    EXPECT_EQ (routeKeepingState (unknown, threeTracks ("x"), "dance").error,
               "Quor returned a missing or unsupported command argument: action");
    EXPECT_TRUE (unknown.requests.empty());
}

TEST (QuorRouter, EarlyOperationsReturnWithOnlyTheOperation)
{
    for (const char* op : { "compose", "compose_score", "show_score", "inspect_sounds" })
    {
        SCOPED_TRACE (op);
        ScriptedRouter quor;
        quor.answer ("action", op);
        const auto plan = routeKeepingState (quor, threeTracks ("x"));
        EXPECT_EQ (plan.operation, op);
        EXPECT_EQ (plan.error, "");
        EXPECT_TRUE (plan.calls.empty());
        EXPECT_EQ (quor.requests.size(), 1u);
    }
}

TEST (QuorRouter, TransportErrorEndsRouting)
{
    int sent = 0;
    const QuorCommands::RequestTransport failing = [&sent] (const juce::var&, juce::String& error)
    {
        ++sent;
        error = "Quor request failed with HTTP 500.";
        return juce::var();
    };
    const auto plan = QuorCommands::routeCommand (threeTracks ("x"), {}, failing, {}, {});
    EXPECT_EQ (plan.error, "Quor request failed with HTTP 500.");
    EXPECT_EQ (sent, 1);
    EXPECT_THROW (QuorCommands::routeCommand (threeTracks ("x"), {}, {}, {}, {}), std::invalid_argument);
}

TEST (QuorRouter, MuteThroughTheHttpTransport)
{
    const auto body = [] (const juce::String& id, const juce::String& choice)
    {
        return object ({ { "status", 200 },
                         { "body", "{\"answers\":{\"" + id + "\":{\"choice\":\"" + choice + "\",\"probabilities\":{\"" + choice + "\":0.9}}}}" } });
    };
    quortest::QuorServer server { body ("action", "mute"), body ("target", "t0") };
    ASSERT_TRUE (server.isRunning());

    const QuorCommands::CancelCheck notCancelled = [] { return false; };
    const auto transport = QuorCommands::commandTransport ("qk-router-test", notCancelled, server.url());
    const auto plan = QuorCommands::routeCommand (threeTracks ("mute the piano"), {}, transport, notCancelled, {});

    EXPECT_EQ (plan.error, "");
    ASSERT_EQ (plan.calls.size(), 1u);
    EXPECT_EQ (plan.calls[0].tool, "set_volume");
    EXPECT_EQ (json (plan.calls[0].args), R"({"trackId": "trk-piano", "mute": true})");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 2u);
    for (const auto& r : requests)
    {
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.path, "/v1/mirelight");
    }
    const auto second = juce::JSON::parse (requests[1].body);
    EXPECT_TRUE (second["questions"].hasProperty ("target"));
    EXPECT_EQ (second["state"]["latestPrompt"].toString(), "mute the piano");
}
} // namespace

namespace
{
struct ScopedUiLanguage
{
    explicit ScopedUiLanguage (UiLanguage language) : previous (setCurrentUiLanguage (language)) {}
    ~ScopedUiLanguage() { setCurrentUiLanguage (previous); }
    UiLanguage previous;
};

TEST (QuorRouter, MessagesFollowTheInterfaceLanguage)
{
    using namespace quorcommands;
    const ScopedUiLanguage japanese (UiLanguage::Japanese);
    ScriptedRouter stopped;
    stopped.cancelAfter = 0;
    EXPECT_EQ (stopped.route (threeTracks ("x")).error, juce::String::fromUTF8 ("キャンセルしました"));

    ScriptedRouter unsure;
    unsure.answer ("action", "reduce_tracks", 0.1);
    EXPECT_EQ (unsure.route (threeTracks ("x")).error,
               juce::String::fromUTF8 ("Quorが操作を判断しきれませんでした。何をどうするか（例：「ピアノの音量を下げて」）を少し具体的にしてください。"));

    ScriptedRouter free;
    free.answer ("action", "tempo").answer ("tempoMode", "free").answer ("bpm", "b96");
    EXPECT_EQ (free.route (threeTracks ("x")).note, juce::String::fromUTF8 ("Quorが現在の曲に合うテンポとして 96 BPM"));
}
} // namespace
