#include "ai/quor/QuorTransport.h"
#include "core/AppData.h"
#include "core/SecureCredentialStore.h"

#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using namespace QuorCommands;

juce::var parse (const juce::String& json) { return juce::JSON::parse (json); }

juce::var actionQuestions()
{
    auto questions = juce::var (new juce::DynamicObject());
    addChoiceQuestion (questions, "action", "Which operation?", parse (R"({"mute":"Mute","volume":"Volume"})"));
    return questions;
}

TEST (QuorAnswers, RouterFormTrimsAndChecksTheCriteria)
{
    const auto questions = actionQuestions();
    struct Case { const char* reply; const char* choice; const char* error; };
    const Case cases[] {
        { R"({"answers":{"action":{"choice":" mute "}}})", "mute", "" },
        { R"({"answers":{"action":{"choice":"delete"}}})", "", "Quor returned a missing or unsupported command argument: action" },
        { R"({"answers":{"action":{}}})", "", "Quor returned a missing or unsupported command argument: action" },
        { R"({"answers":{}})", "", "Quor returned a missing or unsupported command argument: action" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (readAnswerChoice (parse (c.reply), questions, "action", error, 0.0), c.choice) << c.reply;
        EXPECT_EQ (error, c.error) << c.reply;
    }
}

TEST (QuorAnswers, MinimumConfidenceNeedsAFiniteNumberAtLeastTheMinimum)
{
    const auto questions = actionQuestions();
    const juce::String refused = "Quor could not identify the requested action confidently. Please specify the operation and target.";
    struct Case { const char* probabilities; bool accepted; };
    const Case cases[] {
        { R"({"mute":0.6})", true },
        { R"({"mute":1})", true },
        { R"({"mute":0.59})", false },
        { R"({})", false },
        { R"({"mute":"0.9"})", false },
        { R"({"volume":0.9})", false },
    };
    for (const auto& c : cases)
    {
        const auto reply = parse (juce::String (R"({"answers":{"action":{"choice":"mute","probabilities":)") + c.probabilities + "}}}");
        juce::String error;
        const auto choice = readAnswerChoice (reply, questions, "action", error, 0.6);
        EXPECT_EQ (choice, c.accepted ? "mute" : "") << c.probabilities;
        EXPECT_EQ (error, c.accepted ? juce::String() : refused) << c.probabilities;
    }
    // A non-finite probability cannot come from JSON text; it can from a scripted reply.
    auto reply = parse (R"({"answers":{"action":{"choice":"mute","probabilities":{}}}})");
    reply["answers"]["action"]["probabilities"].getDynamicObject()->setProperty ("mute", std::numeric_limits<double>::quiet_NaN());
    juce::String error;
    EXPECT_EQ (readAnswerChoice (reply, questions, "action", error, 0.5), "");
    EXPECT_EQ (error, refused);
}

TEST (QuorAnswers, PlannerFormSubstitutesNothing)
{
    const auto criteria = parse (R"({"a":"first","b":"second"})");
    juce::var sentQuestions;
    auto answering = [&sentQuestions] (const char* reply) -> QuestionTransport
    {
        return [&sentQuestions, reply] (const juce::var&, const juce::var& questions, juce::String&)
        {
            sentQuestions = questions;
            return juce::JSON::parse (reply);
        };
    };

    juce::String error;
    EXPECT_EQ (askChoice (answering (R"({"answers":{"form":{"choice":"b"}}})"), {}, "form", "Pick", criteria, error), "b");
    EXPECT_EQ (error, "");
    EXPECT_EQ (juce::JSON::toString (sentQuestions, true),
               juce::JSON::toString (parse (R"({"form":{"type":"choice","instructions":"Pick","criteria":{"a":"first","b":"second"}}})"), true));

    EXPECT_EQ (askChoice (answering (R"({"answers":{"form":{"choice":"c"}}})"), {}, "form", "Pick", criteria, error), "c");
    EXPECT_EQ (error, "Quor returned an invalid or missing form choice. Nothing was substituted.");

    error.clear();
    askChoice (answering (R"({"answers":{}})"), {}, "form", "Pick", criteria, error);
    EXPECT_EQ (error, "Quor returned an invalid or missing form choice. Nothing was substituted.");

    // The transport's own message stays.
    error.clear();
    const QuestionTransport failing = [] (const juce::var&, const juce::var&, juce::String& e) { e = "Quor request timed out."; return juce::var(); };
    EXPECT_EQ (askChoice (failing, {}, "form", "Pick", criteria, error), "");
    EXPECT_EQ (error, "Quor request timed out.");

    EXPECT_THROW (askChoice (QuestionTransport(), {}, "form", "Pick", criteria, error), std::invalid_argument);
}

TEST (QuorAnswers, RequestKeepsItsKeyOrderAndSharesItsParts)
{
    auto state = parse (R"({"latestPrompt":"x"})");
    auto questions = actionQuestions();
    addChoiceQuestion (questions, "action", "Again", parse (R"({"none":"n"})"));   // replaces the first
    const auto request = makeRequest (state, questions);
    EXPECT_EQ (juce::JSON::toString (request, true),
               R"({"model": "quor-latest", "state": {"latestPrompt": "x"}, "questions": {"action": {"type": "choice", "instructions": "Again", "criteria": {"none": "n"}}}})");
    state.getDynamicObject()->setProperty ("added", 1);
    EXPECT_TRUE (request["state"].hasProperty ("added"));
}

class QuorApiKey : public velmora::test::AppDataTest
{
protected:
    std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        auto options = createSettingsFileOptions();
        options.millisecondsBeforeSaving = 0;
        return std::make_unique<juce::PropertiesFile> (options);
    }
};

TEST_F (QuorApiKey, EnvironmentWinsUnlessBlank)
{
    const juce::String stored = "quor-stored-5b1e";
    {
        auto settings = openSettings();
        ASSERT_TRUE (SecureCredentialStore::writeValue (*settings, "ai.quorApiKey", stored));
    }
    auto settings = openSettings();
    EXPECT_TRUE (settings->getValue ("ai.quorApiKey").isEmpty());
    EXPECT_TRUE (settings->getValue ("ai.quorApiKey.secure").startsWith ("enc:v1:"));
    EXPECT_FALSE (settings->getFile().loadFileAsString().contains (stored));

    {
        velmora::test::ScopedEnv env ("ARVALE_API_KEY", "   ");
        EXPECT_EQ (readApiKey (settings.get()), stored);
        EXPECT_EQ (readApiKey (nullptr), "");
    }
    {
        velmora::test::ScopedEnv env ("ARVALE_API_KEY", " env-key \n");
        EXPECT_EQ (readApiKey (settings.get()), "env-key");
    }
    {
        velmora::test::ScopedEnv env ("ARVALE_API_KEY", nullptr);
        EXPECT_EQ (readApiKey (settings.get()), stored);
    }
    EXPECT_FALSE (settings->getFile().loadFileAsString().contains ("env-key"));
}

TEST_F (QuorApiKey, CredentialModeDefaultsFromTheModel)
{
    EXPECT_EQ (readCredentialMode (nullptr), "account");
    auto settings = openSettings();
    EXPECT_EQ (readCredentialMode (settings.get()), "account");
    settings->setValue ("ai.model", "local/x");
    EXPECT_EQ (readCredentialMode (settings.get()), "agent");
    settings->setValue ("ai.model", "Local/x");
    EXPECT_EQ (readCredentialMode (settings.get()), "account");
    settings->setValue ("ai.credentialMode", " apiKey ");
    EXPECT_EQ (readCredentialMode (settings.get()), "apiKey");
}
} // namespace
