#include "AuthTestSupport.h"

#include "ai/service/CodexModels.h"

using namespace velmora::test;
using namespace velmora::test::auth;

namespace
{
juce::StringArray idsOf (const std::vector<AiModelInfo>& list)
{
    juce::StringArray ids;
    for (const auto& e : list)
        ids.add (e.id);
    return ids;
}

bool refreshAndWait (AuthManager& manager, bool& delivered)
{
    bool done = false;
    manager.refreshModelCatalogAsync ([&] (bool d) { delivered = d; done = true; });
    return pumpUntil ([&] { return done; });
}

void writeCodexCache (const juce::File& home)
{
    const auto file = home.getChildFile (".codex").getChildFile ("models_cache.json");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (R"({"models":[
        {"slug":"gpt-6-astra","display_name":"astra","visibility":"list",
         "supported_reasoning_levels":[{"effort":"low"},{"effort":"turbo"},{"effort":"max"}]},
        {"slug":"hidden-one","visibility":"hide"},
        {"slug":"Bad Slug","visibility":"list"},
        {"slug":"gpt-5.5-codex-mini","display_name":"","visibility":"list"}
    ]})");
}
} // namespace

TEST_F (AuthTest, UnreachableServiceGivesTheBuiltInCatalogue)
{
    writeAuthValue ("auth.serverUrl", "http://127.0.0.1:1");
    AuthManager manager;
    EXPECT_FALSE (manager.isModelCatalogLoaded());
    EXPECT_TRUE (manager.getModelCatalog().empty());
    EXPECT_EQ (manager.getDefaultReasoningEffort ("openai/gpt-6-sol"), "medium");

    bool delivered = true;
    ASSERT_TRUE (refreshAndWait (manager, delivered));
    EXPECT_FALSE (delivered);
    EXPECT_TRUE (manager.isModelCatalogLoaded());

    const auto catalog = manager.getModelCatalog();
    EXPECT_EQ (idsOf (catalog), idsOf (builtInModelCatalog()));
    ASSERT_EQ (catalog.size(), 41u);
    EXPECT_EQ (catalog[0].displayName, "Codex Default");
    EXPECT_EQ (catalog[40].id, "openai/gpt-6-astra-pro");
    EXPECT_EQ (builtInModelCatalog()[0].displayName, "Codex App - Default");

    EXPECT_EQ (manager.resolveApiModelId ("unknown/model"), "unknown/model");
    EXPECT_EQ (manager.getDefaultReasoningEffort ("unknown/model"), "");
    EXPECT_FALSE (manager.isReasoningEffortLocked ("openai/gpt-6-sol"));
}

TEST_F (AuthTest, HostedModelsFollowTheLocalAgents)
{
    AuthServer server (appData().getChildFile ("server"));
    ASSERT_TRUE (server.isRunning());
    writeAuthValue ("auth.serverUrl", server.baseUrl());
    server.answer ("/api/ai-proxy/models", 200, R"({"models":[
        {"id":"local/claude-cli","displayName":"Claude via service","tier":"local"},
        {"id":"acme/model-x","apiModelId":"acme/x-2025","defaultReasoningEffort":"high","reasoningEffortLocked":true,
         "supportsReasoning":true,"contextWindow":64000,"inputCostPerMillion":1.5},
        {"id":""},
        "not an object",
        {"id":"local/codex-app-server/gpt-5.5","apiModelId":"should-not-be-used"}
    ]})", "application/json", 300);

    AuthManager manager;
    bool first = false, second = false;
    int done = 0;
    manager.refreshModelCatalogAsync ([&] (bool d) { first = d; ++done; });
    manager.refreshModelCatalogAsync ([&] (bool d) { second = d; ++done; });
    ASSERT_TRUE (pumpUntil ([&] { return done == 2; }));
    EXPECT_TRUE (first);
    EXPECT_TRUE (second);
    EXPECT_EQ (server.requestCount ("/api/ai-proxy/models"), 1);
    EXPECT_EQ (server.requests().getLast()["authorization"].toString(), ""); // no token stored

    const auto catalog = manager.getModelCatalog();
    const auto ids = idsOf (catalog);
    ASSERT_EQ (catalog.size(), 18u); // 17 local entries, the hosted one appended
    EXPECT_EQ (ids[9], "local/claude-cli");
    EXPECT_EQ (catalog[9].displayName, "Claude via service");
    EXPECT_EQ (ids[17], "acme/model-x");
    EXPECT_EQ (catalog[17].displayName, "model-x");
    EXPECT_EQ (catalog[17].contextWindow, 64000);
    EXPECT_DOUBLE_EQ (catalog[17].inputCostPerMillion, 1.5);

    EXPECT_EQ (manager.resolveApiModelId ("acme/model-x"), "acme/x-2025");
    EXPECT_EQ (manager.resolveApiModelId ("local/codex-app-server/gpt-5.5"), "local/codex-app-server/gpt-5.5");
    EXPECT_EQ (manager.getDefaultReasoningEffort ("acme/model-x"), "high");
    EXPECT_TRUE (manager.isReasoningEffortLocked ("acme/model-x"));

    // A later refresh that delivers nothing keeps the hosted list.
    server.answer ("/api/ai-proxy/models", 500, "<html/>", "text/html");
    bool delivered = true;
    ASSERT_TRUE (refreshAndWait (manager, delivered));
    EXPECT_FALSE (delivered);
    EXPECT_EQ (idsOf (manager.getModelCatalog()), ids);
}

TEST_F (AuthTest, CodexCacheReplacesTheBuiltInCodexModels)
{
    writeCodexCache (home);

    const auto cached = readCodexModelCache();
    ASSERT_EQ (cached.size(), 2u);
    EXPECT_EQ (cached[0].reasoningLevels, juce::StringArray ({ "low", "max" }));
    EXPECT_EQ (cached[1].name, "gpt-5.5 codex mini");

    const auto list = builtInModelCatalogWithCodexModels();
    ASSERT_EQ (list.size(), 35u);
    EXPECT_EQ (list[0].id, "local/codex-app-server");
    EXPECT_EQ (list[1].id, "local/codex-app-server/gpt-6-astra");
    EXPECT_EQ (list[1].displayName, "GPT-6 Astra");
    EXPECT_EQ (list[1].defaultReasoningEffort, "low");
    EXPECT_TRUE (list[1].supportsReasoning);
    EXPECT_EQ (list[1].reasoningMode, "optional");
    EXPECT_EQ (list[2].id, "local/codex-app-server/gpt-5.5-codex-mini");
    EXPECT_EQ (list[2].displayName, "gpt-5.5 codex mini");
    EXPECT_EQ (list[2].defaultReasoningEffort, "medium");
    EXPECT_FALSE (list[2].supportsReasoning);
    EXPECT_EQ (list[2].reasoningMode, "");
    EXPECT_EQ (list[3].id, "local/claude-cli");
}

TEST_F (AuthTest, ModelsFileReplacesTheBuiltInList)
{
    LogCapture log;
    const auto file = appData().getChildFile ("models.json");

    file.replaceWithText (R"({"id":"x"})");
    EXPECT_EQ (loadFallbackModelCatalog().size(), 41u);
    EXPECT_TRUE (log.contains ("models.json found but not a JSON array, ignoring: " + file.getFullPathName()));

    file.replaceWithText (R"([{"id":"  acme/one  ","displayName":"One"},{"id":"   "},7,{"id":"acme/two","tier":"pro"}])");
    const auto list = loadFallbackModelCatalog();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].id, "acme/one");
    EXPECT_EQ (list[0].tier, "free");
    EXPECT_EQ (list[1].tier, "pro");
    EXPECT_TRUE (log.contains ("Model list loaded from " + file.getFullPathName() + " (2 models)"));

    // Without local models in the file the merged catalogue holds only the hosted ones.
    AiModelInfo hosted;
    hosted.id = "acme/hosted";
    EXPECT_EQ (idsOf (mergeHostedModelCatalog ({ hosted })), juce::StringArray ({ "acme/hosted" }));
}
