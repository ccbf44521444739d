#include "ai/quor/QuorSoundQuestions.h"
#include "ai/quor/QuorTransport.h"

#include "LogCapture.h"
#include "QuorFormatTestSupport.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace QuorCommands;
using namespace quorformat;

const juce::var criteria = parse (R"({"a":"First option","none":"Cannot be met"})");

enum class Reader { sound, planner, router };

struct Read
{
    juce::String choice;   // what the caller may act on: empty whenever the error is set
    juce::String error;
};

// One exchange through the reader of that kind, with a scripted transport answering `reply`
// (or failing with transportError).
Read readThrough (Reader reader, const juce::String& reply, const juce::String& id,
                  double minimumConfidence = 0.0, const juce::String& transportError = {})
{
    const QuestionTransport transport = [&] (const juce::var&, const juce::var&, juce::String& error)
    {
        if (transportError.isNotEmpty())
        {
            error = transportError;
            return juce::var();
        }
        return parse (reply);
    };

    Read read;
    juce::String choice;
    switch (reader)
    {
        case Reader::sound:
        {
            SoundQuestionContext context { transport, object ({}), read.error };
            choice = askSoundChoice (context, id, "Pick one.", criteria);
            break;
        }
        case Reader::planner:
            choice = askChoice (transport, object ({}), id, "Pick one.", criteria, read.error);
            break;
        case Reader::router:
        {
            // The router sends its own request and reads the reply against the questions it sent.
            auto questions = object ({});
            addChoiceQuestion (questions, id, "Pick one.", criteria);
            const RequestTransport requestTransport = [&] (const juce::var& request, juce::String& error)
            { return transport (request["state"], request["questions"], error); };
            const auto answer = requestTransport (makeRequest (object ({}), questions), read.error);
            if (read.error.isEmpty())
                choice = readAnswerChoice (answer, questions, id, read.error, minimumConfidence);
            break;
        }
    }
    read.choice = read.error.isEmpty() ? choice : juce::String();
    return read;
}

const juce::String soundRefusal = "Quor returned an invalid instrument selection.";

juce::String refusal (Reader reader, const juce::String& id)
{
    switch (reader)
    {
        case Reader::sound: return soundRefusal;
        case Reader::planner: return "Quor returned an invalid or missing " + id + " choice. Nothing was substituted.";
        case Reader::router: return "Quor returned a missing or unsupported command argument: " + id;
    }
    return {};
}

const char* nameOf (Reader r) { return r == Reader::sound ? "sound" : r == Reader::planner ? "planner" : "router"; }

juce::String replyChoosing (const juce::String& choice, const juce::String& probabilities = {})
{
    auto answer = object ({ { "choice", choice } });
    if (probabilities.isNotEmpty())
        answer.getDynamicObject()->setProperty ("probabilities", parse (probabilities));
    return juce::JSON::toString (object ({ { "answers", object ({ { "x", answer } }) } }), true);
}

TEST (QuorFormat, ReadersAcceptOnlyCriteriaKeysAndSubstituteNothing)
{
    struct Case
    {
        juce::String reply, id;
        // Accepted choice per reader (sound, planner, router); empty means refused with its text.
        const char* accepted[3];
    };
    const Case cases[] {
        { R"({"answers":{"x":{"choice":"a"}}})", "x", { "a", "a", "a" } },
        { R"({"answers":{"x":{"choice":"a"}}})", "y", { "", "", "" } },
        { replyChoosing ("A"), "x", { "", "", "" } },
        { replyChoosing (" a "), "x", { "", "", "a" } },
        { replyChoosing ("none"), "x", { "none", "none", "none" } },
        { replyChoosing (""), "x", { "", "", "" } },
        { replyChoosing ("b"), "x", { "", "", "" } },
        { R"({"answers":{"x":{}}})", "x", { "", "", "" } },
        { R"({"answers":{"x":"a"}})", "x", { "", "", "" } },
        { R"({})", "x", { "", "", "" } },
    };
    for (const auto& c : cases)
        for (const auto reader : { Reader::sound, Reader::planner, Reader::router })
        {
            SCOPED_TRACE (juce::String (nameOf (reader)) + " " + c.id + " " + c.reply);
            const auto read = readThrough (reader, c.reply, c.id);
            const juce::String expected (c.accepted[(int) reader]);
            EXPECT_EQ (read.choice, expected);
            EXPECT_EQ (read.error, expected.isEmpty() ? refusal (reader, c.id) : juce::String());
        }
}

TEST (QuorFormat, OnlyTheRouterDemandsConfidence)
{
    const juce::String unsure = "Quor could not identify the requested action confidently. Please specify the operation and target.";
    struct Case { juce::String reply; double minimum; bool routerAccepts; };
    const Case cases[] {
        { replyChoosing ("a"), 0.0, true },
        { replyChoosing ("a", R"({"a":0.6})"), 0.6, true },
        { replyChoosing ("a", R"({"a":0.59})"), 0.6, false },
        { replyChoosing ("a"), 0.6, false },
        { replyChoosing ("a", R"({"none":0.9})"), 0.6, false },
        { replyChoosing ("a", R"({"a":"0.9"})"), 0.6, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply + " min " + juce::String (c.minimum));
        // The non-confidence readers pass whatever the probabilities say.
        EXPECT_EQ (readThrough (Reader::sound, c.reply, "x").choice, "a");
        EXPECT_EQ (readThrough (Reader::planner, c.reply, "x").choice, "a");
        const auto router = readThrough (Reader::router, c.reply, "x", c.minimum);
        EXPECT_EQ (router.choice, c.routerAccepts ? "a" : "");
        EXPECT_EQ (router.error, c.routerAccepts ? juce::String() : unsure);
    }
}

TEST (QuorFormat, TransportErrorIsKeptExactly)
{
    for (const juce::String text : { "Quor request cancelled.", "Quor request failed with HTTP 503.", "Cancelled" })
        for (const auto reader : { Reader::sound, Reader::planner, Reader::router })
        {
            const auto read = readThrough (reader, replyChoosing ("a"), "x", 0.0, text);
            EXPECT_EQ (read.error, text) << nameOf (reader);
            EXPECT_EQ (read.choice, "") << nameOf (reader);
        }
}

TEST (QuorFormat, SoundGroupQuestionOffersNoneThenEveryGroup)
{
    const std::vector<std::vector<int>> groups { { 0, 1 }, { 2, 5, 7 }, { 3 } };
    const juce::StringArray descriptions { "Saved VST patches", "Strings plug-in sounds", "General MIDI" };

    juce::var sentState, sentQuestions;
    juce::String answer;
    bool answerGiven = true;
    const QuestionTransport transport = [&] (const juce::var& state, const juce::var& questions, juce::String&)
    {
        sentState = state;
        sentQuestions = questions;
        return object ({ { "answers", answerGiven ? object ({ { "soundGroup", object ({ { "choice", answer } }) } }) : object ({}) } });
    };
    const auto ask = [&] (const juce::String& choice, bool given, juce::String& error)
    {
        answer = choice;
        answerGiven = given;
        SoundQuestionContext context { transport, object ({ { "assignmentTarget", "Lead" } }), error };
        return askSoundGroup (context, groups, descriptions);
    };

    juce::String error;
    EXPECT_EQ (ask ("g1", true, error), (std::vector<int> { 2, 5, 7 }));
    EXPECT_EQ (error, "");
    EXPECT_EQ (sentState["assignmentTarget"].toString(), "Lead");

    auto* questions = sentQuestions.getDynamicObject();
    ASSERT_NE (questions, nullptr);
    ASSERT_EQ (questions->getProperties().size(), 1);
    const auto question = sentQuestions["soundGroup"];
    EXPECT_EQ (question["type"].toString(), "choice");
    EXPECT_EQ (question["instructions"].toString(),
               "Select the group containing the sound requested for assignmentTarget. Use latestPrompt, originalPrompt, "
               "recentConversation and the target's role/name. Respect an explicit plugin or patch. For a general assignment "
               "choose a suitable playable VST/saved sound; GM is allowed when requested or when no suitable VST exists. "
               "Multiple acceptable preferences are not an error. Choose none only when the explicit requirement cannot be satisfied.");
    const auto& criteriaProperties = question["criteria"].getDynamicObject()->getProperties();
    ASSERT_EQ (criteriaProperties.size(), 4);
    const char* keys[] { "none", "g0", "g1", "g2" };
    const juce::String texts[] { "The explicitly requested instrument or sound is absent. Do not substitute another named instrument.",
                                 descriptions[0], descriptions[1], descriptions[2] };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (criteriaProperties.getName (i).toString(), keys[i]);
        EXPECT_EQ (criteriaProperties.getValueAt (i).toString(), texts[i]);
    }
    // Question keys in their fixed order.
    const auto& questionProperties = question.getDynamicObject()->getProperties();
    EXPECT_EQ (questionProperties.getName (0).toString(), "type");
    EXPECT_EQ (questionProperties.getName (1).toString(), "instructions");
    EXPECT_EQ (questionProperties.getName (2).toString(), "criteria");

    struct Refused { const char* choice; bool given; };
    for (const auto& r : { Refused { "g7", true }, Refused { "G1", true }, Refused { "g01x", true }, Refused { "", true }, Refused { "g1", false } })
    {
        juce::String e;
        EXPECT_TRUE (ask (r.choice, r.given, e).empty()) << r.choice;
        EXPECT_EQ (e, soundRefusal) << r.choice;
    }

    juce::String none;
    EXPECT_TRUE (ask ("none", true, none).empty());
    EXPECT_EQ (none, "");
}

TEST (QuorFormat, CancelledComposeTransportGivesNoGroup)
{
    // Cancelled before any attempt: nothing is connected, whatever the address.
    const CancelCheck stopped = [] { return true; };
    const auto transport = composeTransport ("qk-secret", stopped, "http://127.0.0.1:9/v1/mirelight");
    juce::String error;
    SoundQuestionContext context { transport, object ({}), error };
    EXPECT_TRUE (askSoundGroup (context, { { 0 }, { 1 } }, { "a", "b" }).empty());
    EXPECT_EQ (error, "Quor request cancelled.");
}

TEST (QuorFormat, ProductionTransportsPostOneRequestWithTheKeyOnlyInItsHeader)
{
    const juce::String key = "qk-format-31c9d2";
    const juce::String body = R"({"answers":{"x":{"choice":"a"}},"extra":true})";
    QuorServer server ({ object ({ { "status", 200 }, { "body", body } }) });
    ASSERT_TRUE (server.isRunning());
    velmora::test::LogCapture log;

    juce::String error;
    const auto compose = composeTransport (key, {}, server.url());
    EXPECT_EQ (askChoice (compose, object ({ { "latestPrompt", "strings" } }), "x", "Pick one.", criteria, error), "a");
    EXPECT_EQ (error, "");

    auto questions = object ({});
    addChoiceQuestion (questions, "x", "Pick one.", criteria);
    const auto command = commandTransport (key, {}, server.url());
    const auto reply = command (buildRequest (object ({}), questions), error);
    EXPECT_EQ (error, "");
    EXPECT_TRUE ((bool) reply["extra"]);   // the whole reply comes back
    EXPECT_EQ (readAnswerChoice (reply, questions, "x", error, 0.0), "a");

    const auto requests = server.requestLines();
    ASSERT_EQ (requests.size(), 2);
    for (const auto& line : requests)
    {
        const auto logged = parse (line);
        const auto sent = parse (logged["body"].toString());
        EXPECT_EQ (logged["path"].toString(), "/v1/mirelight");
        const auto& members = sent.getDynamicObject()->getProperties();
        ASSERT_EQ (members.size(), 3);
        EXPECT_EQ (members.getName (0).toString(), "model");
        EXPECT_EQ (members.getName (1).toString(), "state");
        EXPECT_EQ (members.getName (2).toString(), "questions");
        EXPECT_EQ (sent["model"].toString(), "quor-latest");
        EXPECT_TRUE (logged["headerLines"].getArray()->contains ("Authorization: Bearer " + key));
        EXPECT_FALSE (logged["body"].toString().contains (key));
    }
    EXPECT_EQ (parse (parse (requests[0])["body"].toString())["state"]["latestPrompt"].toString(), "strings");
    for (const auto& line : log.lines())
        EXPECT_FALSE (line.contains (key));

    // Plain http to anything but this machine is refused before a connection.
    const auto remote = composeTransport (key, {}, "http://example.invalid/v1/mirelight");
    error.clear();
    EXPECT_TRUE (remote (object ({}), questions, error).isVoid());
    EXPECT_EQ (error, "Could not read the Quor response.");
    EXPECT_TRUE (productionUrl().startsWith ("https://"));
    EXPECT_TRUE (productionUrl().endsWith ("/v1/mirelight"));
}
} // namespace
