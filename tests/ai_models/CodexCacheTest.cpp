#include "ai/service/CodexModels.h"
#include "ai/service/models/ModelCatalogueRules.h"

#include "TestAppData.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using velmora::test::ScopedEnv;

// A private HOME with ~/.codex/models_cache.json. The reader keeps one list per process keyed
// by the file's modification time, so every test writes its own distinct time.
class CodexCacheTest : public ::testing::Test
{
protected:
    CodexCacheTest() { home.getChildFile (".codex").createDirectory(); }
    ~CodexCacheTest() override { home.deleteRecursively(); }

    void writeCache (const juce::String& json, juce::int64 modifiedMs)
    {
        const auto file = home.getChildFile (".codex").getChildFile ("models_cache.json");
        file.replaceWithText (json);
        file.setLastModificationTime (juce::Time (modifiedMs));
    }

    static juce::int64 distinctTime()
    {
        static juce::int64 next = juce::Time (2024, 0, 1, 0, 0).toMilliseconds();
        return next += 60000;
    }

    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("velmora-home-" + juce::Uuid().toString());
    ScopedEnv homeEnv { "HOME", home.getFullPathName().toRawUTF8() };
};

TEST_F (CodexCacheTest, MissingFileGivesNothing)
{
    EXPECT_TRUE (readCodexModelCache().empty());
}

TEST_F (CodexCacheTest, SlugNameAndLevelRules)
{
    writeCache (R"({"models": [
        {"slug": "GPT-X", "visibility": "list"},
        {"slug": "hidden", "visibility": "hide"},
        {"slug": "  ", "visibility": "list"},
        {"slug": "gpt-5.5-codex-mini", "visibility": "list",
         "supported_reasoning_levels": [{"effort": "minimal"}, {"effort": "turbo"}]},
        {"slug": "gpt-5.5", "display_name": " GPT-5.5 ", "visibility": "list"},
        {"slug": "gpt-6-luna", "visibility": "list", "supported_reasoning_levels": [{"effort": "high"}, {"effort": "max"}]}
    ]})", distinctTime());
    const auto models = readCodexModelCache();
    ASSERT_EQ (models.size(), 3u);
    EXPECT_EQ (models[0].id, "local/codex-app-server/gpt-5.5-codex-mini");
    EXPECT_EQ (models[0].name, "gpt-5.5 codex mini");
    EXPECT_EQ (models[0].reasoningLevels, juce::StringArray ("minimal"));
    EXPECT_EQ (models[1].name, "GPT-5.5");
    EXPECT_TRUE (models[1].reasoningLevels.isEmpty());
    EXPECT_EQ (models[2].name, "gpt-6 luna");

    // Levels of a cached model come from the cache; the others from the slug.
    EXPECT_EQ (supportedEffortLevelsFor ("local/codex-app-server/gpt-6-luna", nullptr, nullptr),
               juce::StringArray ("high", "max"));
    EXPECT_EQ (supportedEffortLevelsFor ("local/codex-app-server/gpt-5.5-codex-mini", nullptr, nullptr),
               juce::StringArray ("minimal"));
    EXPECT_EQ (supportedEffortLevelsFor ("local/codex-app-server/gpt-5.5", nullptr, nullptr).size(), 4);
}

TEST_F (CodexCacheTest, RereadOnlyWhenTheModificationTimeChanges)
{
    const auto first = distinctTime();
    writeCache (R"({"models": [{"slug": "one", "visibility": "list"}]})", first);
    ASSERT_EQ (readCodexModelCache().size(), 1u);

    writeCache (R"({"models": [{"slug": "one", "visibility": "list"}, {"slug": "two", "visibility": "list"}]})", first);
    EXPECT_EQ (readCodexModelCache().size(), 1u) << "same time: the kept list";

    writeCache (R"({"models": [{"slug": "one", "visibility": "list"}, {"slug": "two", "visibility": "list"}]})", distinctTime());
    EXPECT_EQ (readCodexModelCache().size(), 2u) << "new time: read again";

    writeCache ("{broken", distinctTime());
    EXPECT_TRUE (readCodexModelCache().empty());
}

TEST_F (CodexCacheTest, ConcurrentReadersAgree)
{
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    const auto base = distinctTime();
    writeCache (R"({"models": [{"slug": "a", "visibility": "list"}, {"slug": "b", "visibility": "list"}]})", base);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&wrong]
        {
            for (int i = 0; i < 200; ++i)
            {
                const auto models = readCodexModelCache();
                if (models.size() != 2 || models[1].id != "local/codex-app-server/b")
                    ++wrong;
            }
        });
    for (int i = 0; i < 20; ++i)
        home.getChildFile (".codex").getChildFile ("models_cache.json").setLastModificationTime (juce::Time (base + 1000 * (i + 1)));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (wrong.load(), 0);
}

TEST_F (CodexCacheTest, EffortLevelsWithoutTheCache)
{
    EXPECT_EQ (supportedEffortLevelsFor ("local/codex-app-server/gpt-6-luna", nullptr, nullptr),
               juce::StringArray ("low", "medium", "high", "xhigh", "max"));
    EXPECT_EQ (supportedEffortLevelsFor ("local/codex-app-server/gpt-5.5", nullptr, nullptr),
               juce::StringArray ("low", "medium", "high", "xhigh"));
    EXPECT_EQ (supportedEffortLevelsFor ("local/codex-app-server/gpt-5.6-sol", nullptr, nullptr).size(), 5);
    EXPECT_EQ (supportedEffortLevelsFor ("local/claude-cli/opus", nullptr, nullptr).size(), 5);
    EXPECT_TRUE (supportedEffortLevelsFor ("local/cursor-cli/gpt-5", nullptr, nullptr).isEmpty());
    EXPECT_TRUE (supportedEffortLevelsFor ("auto", nullptr, nullptr).isEmpty());
}
} // namespace
