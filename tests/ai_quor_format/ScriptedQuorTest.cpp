#include "ai/quor/QuorTransport.h"
#include "selftest/quor/ScriptedQuorTransports.h"

#include "QuorFormatTestSupport.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace QuorCommands;
using namespace quorformat;

TEST (QuorFormatScripted, EmptyAnswerResponderGivesAnEmptyObjectInBothSlots)
{
    const RequestTransport transport = QuorChecks::emptyAnswerResponder();
    const AskFunction ask = QuorChecks::emptyAnswerResponder();

    juce::String error = "earlier text";
    const auto fromTransport = transport (makeRequest (object ({}), object ({})), error);
    const auto fromAsk = ask (object ({}), object ({}), error);
    for (const auto& reply : { fromTransport, fromAsk })
    {
        ASSERT_TRUE (reply.isObject());
        EXPECT_EQ (reply.getDynamicObject()->getProperties().size(), 0);
    }
    EXPECT_EQ (error, "earlier text");
    EXPECT_NE (fromTransport.getDynamicObject(), fromAsk.getDynamicObject());   // a new object each time

    // The readers refuse such a reply instead of falling back to a default choice.
    error.clear();
    const auto criteria = object ({ { "music", "Compose" }, { "none", "Nothing" } });
    EXPECT_EQ (askChoice (ask, object ({}), "action", "Pick.", criteria, error), "");
    EXPECT_EQ (error, "Quor returned an invalid or missing action choice. Nothing was substituted.");
    auto questions = object ({});
    addChoiceQuestion (questions, "action", "Pick.", criteria);
    error.clear();
    EXPECT_EQ (readAnswerChoice (fromTransport, questions, "action", error, 0.0), "");
    EXPECT_EQ (error, "Quor returned a missing or unsupported command argument: action");
}

TEST (QuorFormatScripted, DelayedCancelCheckTurnsAfter200MillisecondsAcrossAWrap)
{
    for (const juce::uint32 start : { 1000u, 0xFFFFFF9Cu /* wraps 100 ms in */, 0xFFFFFFFFu })
    {
        juce::uint32 now = start;
        const auto check = QuorChecks::delayedCancelCheck ([&now] { return now; });
        struct Step { juce::uint32 after; bool cancelled; };
        for (const auto& s : { Step { 0, false }, Step { 199, false }, Step { 200, false }, Step { 201, true }, Step { 5000, true } })
        {
            now = start + s.after;   // unsigned: wraps like the counter
            EXPECT_EQ (check(), s.cancelled) << start << " + " << s.after;
        }
    }
    // The real counter: not cancelled straight away.
    EXPECT_FALSE (QuorChecks::delayedCancelCheck()());
}

TEST (QuorFormatScripted, ConversationSpyComparesSerialisedConversations)
{
    const auto conversation = parse (R"([{"role":"user","text":"Add strings"},{"role":"assistant","text":"Done, 0.25 bars"}])");
    int innerCalls = 0;
    const auto innerReply = parse (R"({"answers":{"x":{"choice":"a"}}})");
    const AskFunction inner = [&] (const juce::var&, const juce::var&, juce::String& error) { ++innerCalls; error = "inner"; return innerReply; };

    struct Case { const char* sent; bool matches; };
    const Case cases[] {
        { R"([{"role":"user","text":"Add strings"},{"role":"assistant","text":"Done, 0.25 bars"}])", true },   // another object, same content
        { R"([{"role":"user","text":"Add strings"},{"role":"assistant","text":"Done, 0.26 bars"}])", false },
        { R"([{"text":"Add strings","role":"user"},{"role":"assistant","text":"Done, 0.25 bars"}])", false },   // property order
        { R"([])", false },
    };
    for (const auto& c : cases)
    {
        bool match = true;
        const auto spy = QuorChecks::conversationSpy (match, conversation, inner);
        juce::String error;
        const auto reply = spy (object ({ { "recentConversation", parse (c.sent) } }), object ({}), error);
        EXPECT_EQ (match, c.matches) << c.sent;
        EXPECT_EQ (reply.getDynamicObject(), innerReply.getDynamicObject());
        EXPECT_EQ (error, "inner");

        // One mismatch keeps the flag cleared for the rest of the case.
        spy (object ({ { "recentConversation", conversation } }), object ({}), error);
        EXPECT_EQ (match, c.matches) << c.sent;
    }
    EXPECT_EQ (innerCalls, 8);

    bool match = true;
    const auto spy = QuorChecks::conversationSpy (match, conversation, inner);
    juce::String error;
    spy (object ({}), object ({}), error);   // no conversation sent at all
    EXPECT_FALSE (match);
}

TEST (QuorFormatScripted, IntentOverrideChangesOnlyAnIntentObject)
{
    struct Case { const char* reply; const char* expected; };
    const Case cases[] {
        { R"({"answers":{"intent":{"choice":"new_song","probabilities":{"new_song":0.9}}}})",
          R"({"answers":{"intent":{"choice":"edit_in_place","probabilities":{"new_song":0.9}}}})" },
        { R"({"answers":{"intent":{}}})", R"({"answers":{"intent":{"choice":"edit_in_place"}}})" },
        { R"({"answers":{"action":{"choice":"compose"}}})", R"({"answers":{"action":{"choice":"compose"}}})" },
        { R"({"answers":{"intent":"new_song"}})", R"({"answers":{"intent":"new_song"}})" },
        { R"({"answers":{"intent":["new_song"]}})", R"({"answers":{"intent":["new_song"]}})" },
        { R"({"answers":[{"intent":{"choice":"x"}}]})", R"({"answers":[{"intent":{"choice":"x"}}]})" },
        { R"({"other":1})", R"({"other":1})" },
    };
    for (const auto& c : cases)
    {
        const AskFunction inner = [&c] (const juce::var&, const juce::var&, juce::String&) { return parse (c.reply); };
        const auto ask = QuorChecks::intentOverride (inner);
        juce::String error;
        EXPECT_EQ (juce::JSON::toString (ask (object ({}), object ({}), error), true), juce::JSON::toString (parse (c.expected), true)) << c.reply;
        EXPECT_EQ (error, "");
    }

    // A failing inner function's result and error pass through.
    const AskFunction failing = [] (const juce::var&, const juce::var&, juce::String& e) { e = "Cancelled"; return juce::var(); };
    const auto ask = QuorChecks::intentOverride (failing);
    juce::String error;
    EXPECT_TRUE (ask (object ({}), object ({}), error).isVoid());
    EXPECT_EQ (error, "Cancelled");
}

TEST (QuorFormatScripted, FixedControlsAndScriptedChoices)
{
    std::vector<Control> controls { { "Mute Piano", { { "mute_track", object ({ { "trackId", "t1" } }) } } },
                                    { "Tempo 120", { { "set_tempo", object ({ { "bpm", 120 } }) } } } };
    const auto provider = QuorChecks::fixedControlsProvider (controls);
    controls.clear();   // held by value
    auto first = provider();
    ASSERT_EQ (first.size(), 2u);
    first[0].label = "changed";
    const auto second = provider();
    EXPECT_EQ (second[0].label, "Mute Piano");
    ASSERT_EQ (second[1].calls.size(), 1u);
    EXPECT_EQ (second[1].calls[0].tool, "set_tempo");

    const auto choices = makeScriptedQuorChoices ("multiple", "all", "half", false, "b137", "exact");
    EXPECT_FALSE (choices.answerInvalid);
    EXPECT_EQ (choices.actionChoice, "multiple");
    EXPECT_EQ (choices.targetChoice, "all");
    EXPECT_EQ (choices.countChoice, "half");
    EXPECT_EQ (choices.bpmChoice, "b137");
    EXPECT_EQ (choices.tempoModeChoice, "exact");
    EXPECT_TRUE (makeScriptedQuorChoices ("", "", "", true, "", "").answerInvalid);
}
} // namespace
