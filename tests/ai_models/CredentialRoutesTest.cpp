#include "account/AuthManager.h"
#include "ai/service/models/CredentialRoutes.h"
#include "ai/service/models/ModelCatalogueRules.h"
#include "core/AppData.h"
#include "core/SecureCredentialStore.h"

#include "TestAppData.h"
#include "../ai_quor/QuorServer.h"

#include <gtest/gtest.h>

namespace
{
using velmora::test::ScopedAppData;
using velmora::test::ScopedEnv;

class CredentialRoutesTest : public ::testing::Test
{
protected:
    CredentialRoutesTest() { juce::MessageManager::getInstance(); }

    std::unique_ptr<juce::PropertiesFile> settings (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        auto file = std::make_unique<juce::PropertiesFile> (createSettingsFileOptions());
        for (const auto& [key, value] : values)
        {
            if (juce::String (key).endsWith ("piKey"))
                SecureCredentialStore::writeValue (*file, key, value);
            else
                file->setValue (key, value);
        }
        file->saveIfNeeded();
        return file;
    }

    // An account manager whose catalogue is the fixture's models.json (the service is unreachable).
    std::unique_ptr<AuthManager> accountWithCatalogue (const juce::String& modelsJson)
    {
        appData.folder().getChildFile ("models.json").replaceWithText (modelsJson);
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        const int port = socket.getBoundPort();
        socket.close();
        {
            juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
            file.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (port));
            file.saveIfNeeded();
        }
        auto auth = std::make_unique<AuthManager>();
        auth->refreshModelCatalogAsync ({});
        for (int i = 0; i < 500 && ! auth->isModelCatalogLoaded(); ++i)
            juce::Thread::sleep (10);
        return auth;
    }

    ScopedAppData appData;
    ScopedEnv noQuorKey { "ARVALE_API_KEY", nullptr };
};

TEST_F (CredentialRoutesTest, ModeTextsAndAliases)
{
    const std::pair<const char*, const char*> cases[] = {
        { "agent", "agent" },   { " BYOK ", "personal_api_key" }, { "api_key", "personal_api_key" },
        { "web", "account" },   { "Login", "account" },           { "account", "account" },
        { "", "auto" },         { "whatever", "auto" },
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ (normalizeCredentialMode (text), mode) << text;
}

TEST_F (CredentialRoutesTest, RouteDecisions)
{
    struct Case { const char* mode; bool signedIn; const char* token; const char* key; int kind; };
    const Case cases[] = {
        { "agent", true, "t", "k", 0 },
        { "personal_api_key", false, "", " k ", 2 },
        { "personal_api_key", true, "t", "", 0 },
        { "account", true, "t", "k", 1 },
        { "account", false, "t", "k", 0 },
        { "account", true, " ", "k", 0 },
        { "auto", true, "t", "k", 1 },
        { "auto", false, "t", "k", 2 },   // unconfirmed token, key set
        { "auto", false, "", "", 0 },
    };
    for (const auto& c : cases)
    {
        const auto route = decideCredentialRoute (c.mode, c.signedIn, c.token, " https://svc ", c.key);
        EXPECT_EQ (route.kind, c.kind) << c.mode << " " << c.signedIn << " " << c.key;
        if (route.kind == 1)
        {
            EXPECT_EQ (route.key, "t");
            EXPECT_EQ (route.serverUrl, "https://svc");
        }
        if (route.kind == 2)
            EXPECT_EQ (route.key, "k");
    }
}

TEST_F (CredentialRoutesTest, RoutesFromTheSettingsFile)
{
    {
        auto file = settings ({ { "ai.credentialMode", "BYOK" }, { "ai.apiKey", "k" } });
        const auto route = resolveAiCredentials (nullptr, file.get());
        EXPECT_EQ (route.kind, 2);
        EXPECT_EQ (route.key, "k");
        EXPECT_EQ (route.baseUrl, defaultDirectBaseUrl());
    }
    {
        auto file = settings ({ { "ai.credentialMode", "byok" }, { "ai.apiKey", "" }, { "ai.directBaseUrl", "http://127.0.0.1:8123/v1" } });
        const auto route = resolveAiCredentials (nullptr, file.get());
        EXPECT_EQ (route.kind, 2);
        EXPECT_EQ (route.key, "");
        EXPECT_EQ (route.baseUrl, "http://127.0.0.1:8123/v1");
    }
    {
        auto file = settings ({ { "ai.credentialMode", "byok" }, { "ai.directBaseUrl", "https://api.example.invalid/v1" } });
        EXPECT_EQ (resolveAiCredentials (nullptr, file.get()).kind, 0);
    }
    {
        // Signed out: "account" never falls back to the key.
        auto file = settings ({ { "ai.credentialMode", "account" }, { "ai.apiKey", "k" } });
        AuthManager auth;
        EXPECT_EQ (resolveAiCredentials (&auth, file.get()).kind, 0);
    }
    {
        auto file = settings ({ { "ai.credentialMode", "auto" }, { "ai.apiKey", "k" } });
        AuthManager auth;
        EXPECT_EQ (resolveAiCredentials (&auth, file.get()).kind, 2);
    }
    EXPECT_EQ (resolveAiCredentials (nullptr, nullptr).kind, 0);
}

TEST_F (CredentialRoutesTest, EndpointPresetNames)
{
    const auto host = opencodeApiHost();
    ASSERT_TRUE (host.isNotEmpty());
    EXPECT_EQ (endpointPresetName ("http://localhost:11434/v1"), "Local API");
    EXPECT_EQ (endpointPresetName ("http://127.0.0.1:8000/v1"), "Local API");
    EXPECT_EQ (endpointPresetName ("https://" + host + "/zen/go/v1"), "Opencode go");
    EXPECT_EQ (endpointPresetName ("https://" + host + "/zen/v1"), "Opencode Zen");
    EXPECT_EQ (endpointPresetName ("https://" + host + "/other/v1"), host);
    EXPECT_EQ (endpointPresetName ("https://api.example.invalid:8443/v1"), "api.example.invalid");
}

TEST_F (CredentialRoutesTest, RequestModelIds)
{
    EXPECT_EQ (resolveRequestModelId ("quorthoven", nullptr, nullptr), "quor/quor-latest");
    EXPECT_EQ (resolveRequestModelId ("local/claude-cli/opus", nullptr, nullptr), "local/claude-cli/opus");

    auto auth = accountWithCatalogue (R"([{"id": "vendor/big", "apiModelId": "big-2026", "inputCostPerMillion": 3, "outputCostPerMillion": 15}])");
    auto file = settings ({ { "ai.credentialMode", "account" } });
    EXPECT_EQ (resolveRequestModelId ("vendor/big", auth.get(), file.get()), "big-2026");
    EXPECT_EQ (resolveRequestModelId ("vendor/unknown", auth.get(), file.get()), "vendor/unknown");
    file->setValue ("ai.credentialMode", "byok");
    SecureCredentialStore::writeValue (*file, "ai.apiKey", "k");
    EXPECT_EQ (resolveRequestModelId ("vendor/big", auth.get(), file.get()), "vendor/big");
}

TEST_F (CredentialRoutesTest, EffortLevelsOfHostedModels)
{
    auto auth = accountWithCatalogue (R"([
        {"id": "openai/gpt-6-astra", "supportsReasoning": true},
        {"id": "vendor/thinker", "supportsReasoning": true},
        {"id": "vendor/locked", "supportsReasoning": true, "reasoningEffortLocked": true, "defaultReasoningEffort": "high"},
        {"id": "vendor/plain"}])");
    auto file = settings ({ { "ai.credentialMode", "account" } });
    EXPECT_EQ (supportedEffortLevelsFor ("openai/gpt-6-astra", auth.get(), file.get()).size(), 5);
    EXPECT_EQ (supportedEffortLevelsFor ("vendor/thinker", auth.get(), file.get()), juce::StringArray ("low", "medium", "high"));
    EXPECT_TRUE (supportedEffortLevelsFor ("vendor/locked", auth.get(), file.get()).isEmpty());
    EXPECT_TRUE (supportedEffortLevelsFor ("vendor/plain", auth.get(), file.get()).isEmpty());
    EXPECT_TRUE (supportedEffortLevelsFor ("vendor/missing", auth.get(), file.get()).isEmpty());

    file->setValue ("ai.credentialMode", "personal_api_key");
    SecureCredentialStore::writeValue (*file, "ai.apiKey", "k");
    EXPECT_TRUE (supportedEffortLevelsFor ("vendor/thinker", auth.get(), file.get()).isEmpty());
}

//==============================================================================
AiModelInfo model (const char* id, double in, double out, const char* api = "", bool reasoning = false)
{
    AiModelInfo m;
    m.id = id;
    m.inputCostPerMillion = in;
    m.outputCostPerMillion = out;
    m.apiModelId = api;
    m.supportsReasoning = reasoning;
    return m;
}

TEST (AutoRouteModels, CandidatesAndTheLocalRule)
{
    const std::vector<AiModelInfo> catalogue = {
        model ("vendor/three", 3, 15, "three-api", true), model ("local/claude-cli", 0, 0), model ("auto", 0, 0),
        model ("vendor/cheap", 0.15, 0.6), model ("quor/quor-latest", 0, 0), model ("vendor/one", 1, 4),
        model ("vendor/one-b", 1, 4), model ("", 0, 0),
    };
    const auto list = collectAutoRouteModels (catalogue, false, {});
    std::vector<juce::String> ids;
    for (const auto& m : list)
        ids.push_back (m.id);
    EXPECT_EQ (ids, (std::vector<juce::String> { "vendor/cheap", "vendor/one", "vendor/one-b", "vendor/three" }));

    EXPECT_TRUE (collectAutoRouteModels (catalogue, true, "auto").empty());
    EXPECT_TRUE (collectAutoRouteModels (catalogue, true, "  ").empty());
    const auto direct = collectAutoRouteModels (catalogue, true, " fixture-model ");
    ASSERT_EQ (direct.size(), 1u);
    EXPECT_EQ (direct[0].id, "fixture-model");
    EXPECT_EQ (direct[0].apiModelId, "fixture-model");

    EXPECT_EQ (chooseAutoModelForPrompt ({}, "mute"), "");
    const auto three = std::vector<AiModelInfo> { list[0], list[1], list[3] };
    EXPECT_EQ (chooseAutoModelForPrompt (three, "mute the drums"), "vendor/cheap");
    EXPECT_EQ (chooseAutoModelForPrompt (three, juce::String::fromUTF8 ("\xe9\x9f\xb3\xe9\x87\x8f\xe3\x82\x92\xe4\xb8\x8b\xe3\x81\x92\xe3\x81\xa6")), "vendor/cheap");
    EXPECT_EQ (chooseAutoModelForPrompt (three, "mute the drums\nplease"), "vendor/one");
    EXPECT_EQ (chooseAutoModelForPrompt (three, "mute " + juce::String::repeatedString ("x", 100)), "vendor/one");
    EXPECT_EQ (chooseAutoModelForPrompt (three, "Compose a complete song"), "vendor/one");
    EXPECT_EQ (chooseAutoModelForPrompt ({ list[3] }, "x"), "three-api");
}

class AutoRouteTest : public CredentialRoutesTest
{
protected:
    AutoRouteContext context (const juce::String& url)
    {
        AutoRouteContext c;
        c.isAuto = true;
        c.quorApiKey = "fixture-key";
        c.candidates = collectAutoRouteModels ({ model ("vendor/three", 3, 15, "three-api", true), model ("local/x", 0, 0),
                                                 model ("vendor/cheap", 0.15, 0.6, "cheap-api"), model ("quor/q", 0, 0),
                                                 model ("vendor/one", 1, 4) },
                                               false, {});
        c.endpoint = url;
        return c;
    }

    static juce::var answer (const juce::var& answers)
    {
        return quortest::object ({ { "status", 200 }, { "body", juce::JSON::toString (quortest::object ({ { "answers", answers } })) } });
    }
};

TEST_F (AutoRouteTest, AsksQuorAndUsesItsChoice)
{
    quortest::QuorServer server ({ answer (quortest::object ({ { "route", quortest::object ({ { "choice", " m2 " } }) } })) });
    ASSERT_TRUE (server.isRunning());
    const auto prompt = juce::String::repeatedString ("a", 5000);
    EXPECT_EQ (context (server.url()).chooseModel (prompt, "auto"), "three-api");

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    auto body = JsonReader::parse (requests[0].body).value;
    const auto& names = body.getDynamicObject()->getProperties();
    ASSERT_EQ (names.size(), 3);
    EXPECT_EQ (names.getName (1).toString(), "state");
    EXPECT_EQ (names.getName (2).toString(), "questions");
    EXPECT_EQ (body["state"]["prompt"].toString().length(), 4000);
    EXPECT_TRUE (body["state"]["task"].toString().startsWith ("Select the least expensive available AI model"));
    const auto route = body["questions"]["route"];
    EXPECT_EQ (route["type"].toString(), "choice");
    EXPECT_EQ (route["instructions"].toString(), "Choose the model for this request.");
    auto* criteria = route["criteria"].getDynamicObject();
    ASSERT_NE (criteria, nullptr);
    ASSERT_EQ (criteria->getProperties().size(), 3);
    EXPECT_EQ (criteria->getProperty ("m0").toString(), "vendor/cheap; input/output USD per million tokens: 0.15/0.6; reasoning: no");
    EXPECT_EQ (criteria->getProperty ("m1").toString(), "vendor/one; input/output USD per million tokens: 1/4; reasoning: no");
    EXPECT_EQ (criteria->getProperty ("m2").toString(), "vendor/three; input/output USD per million tokens: 3/15; reasoning: yes");
    bool bearer = false;
    for (const auto& line : requests[0].headerLines)
        bearer = bearer || line == "Authorization: Bearer fixture-key";
    EXPECT_TRUE (bearer);
}

TEST_F (AutoRouteTest, FailuresFallBackToTheLocalRule)
{
    const juce::var replies[] = {
        answer (quortest::object ({ { "route", quortest::object ({ { "choice", "m7" } }) } })),
        answer (quortest::object ({ { "other", quortest::object ({ { "choice", "m1" } }) } })),
        answer (quortest::object ({ { "route", "m1" } })),
        quortest::object ({ { "status", 500 }, { "body", "{}" } }),
    };
    for (const auto& reply : replies)
    {
        quortest::QuorServer server ({ reply });
        ASSERT_TRUE (server.isRunning());
        const auto c = context (server.url());
        EXPECT_EQ (c.chooseModel ("mute the drums", "auto"), "cheap-api") << juce::JSON::toString (reply, true);
        EXPECT_EQ (c.chooseModel ("mute the drums\nand the bass", "auto"), "vendor/one");
    }

    // A stopped server.
    juce::String url;
    {
        quortest::QuorServer server ({ answer ({}) });
        url = server.url();
    }
    EXPECT_EQ (context (url).chooseModel ("mute the drums", "auto"), "cheap-api");

    // Not Auto, or no Quor key: nothing is asked.
    auto notAuto = context (url);
    notAuto.isAuto = false;
    EXPECT_EQ (notAuto.chooseModel ("x", "vendor/chosen"), "vendor/chosen");
    auto noKey = context (url);
    noKey.quorApiKey = {};
    EXPECT_EQ (noKey.chooseModel ("two\nlines", "auto"), "vendor/one");
}

TEST_F (AutoRouteTest, ContextFromSettings)
{
    auto auth = accountWithCatalogue (R"([{"id": "vendor/three", "inputCostPerMillion": 3, "outputCostPerMillion": 15},
                                         {"id": "vendor/cheap", "inputCostPerMillion": 0.15, "outputCostPerMillion": 0.6},
                                         {"id": "local/claude-cli"}, {"id": "quor/quor-latest"}])");
    auto file = settings ({ { "ai.credentialMode", "account" }, { "ai.quorApiKey", "stored-key" } });
    EXPECT_FALSE (buildAutoRouteContext ("vendor/three", auth.get(), file.get()).isAuto);

    // Signed out, the account route has no token, but the catalogue still lists the candidates.
    const auto account = buildAutoRouteContext ("auto", auth.get(), file.get());
    EXPECT_TRUE (account.isAuto);
    EXPECT_EQ (account.quorApiKey, "stored-key");
    ASSERT_EQ (account.candidates.size(), 2u);
    EXPECT_EQ (account.candidates[0].id, "vendor/cheap");
    EXPECT_EQ (resolveRequestModelId ("auto", auth.get(), file.get()), "vendor/three");

    file->setValue ("ai.credentialMode", "personal_api_key");
    SecureCredentialStore::writeValue (*file, "ai.apiKey", "k");
    file->setValue ("ai.directModel", "auto");
    EXPECT_TRUE (buildAutoRouteContext ("auto", auth.get(), file.get()).candidates.empty());
    file->setValue ("ai.directModel", "fixture-model");
    const auto direct = buildAutoRouteContext ("auto", auth.get(), file.get());
    ASSERT_EQ (direct.candidates.size(), 1u);
    EXPECT_EQ (direct.candidates[0].apiModelId, "fixture-model");

    ScopedEnv envKey ("ARVALE_API_KEY", " env-key ");
    EXPECT_EQ (buildAutoRouteContext ("auto", auth.get(), file.get()).quorApiKey, "env-key");
}
} // namespace
