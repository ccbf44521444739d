#include "UpdateTestSupport.h"

#include "LogCapture.h"
#include "SpecialFiles.h"
#include "TestAppData.h"
#include "WriterlessPipe.h"

#include <chrono>

using namespace velmora::test;
using namespace velmora::test::update;

namespace
{
const juce::String goodSha = juce::String::repeatedString ("a", 64);

UpdateManager::UpdateInfo entry (juce::String version, juce::String url, juce::String sha, bool fromOverride = false,
                                 juce::int64 size = 1000)
{
    UpdateManager::UpdateInfo info;
    info.version = version;
    info.url = url;
    info.sha256 = sha;
    info.fromOverrideFeed = fromOverride;
    info.size = size;
    return info;
}

struct CheckResult
{
    bool done = false, ok = false, available = false;
    UpdateManager::UpdateInfo info;
};

CheckResult runCheck()
{
    CheckResult result;
    UpdateManager::checkForUpdatesAsync ([&result] (bool ok, bool available, UpdateManager::UpdateInfo info)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        result = { true, ok, available, info };
    });
    EXPECT_TRUE (pumpUntil ([&] { return result.done; }));
    return result;
}

class UpdateCheckTest : public ::testing::Test
{
protected:
    UpdateCheckTest() { juce::MessageManager::getInstance(); }

    void writeFeed (const juce::String& member, const juce::String& version, const juce::String& url = "https://downloads.example.org/v.zip",
                    const juce::String& sha = goodSha, const juce::var& size = juce::var (200000))
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("version", version);
        object->setProperty ("url", url);
        object->setProperty ("sha256", sha);
        if (! size.isVoid())
            object->setProperty ("size", size);
        object->setProperty ("notes", "  Faster.  ");
        object->setProperty ("signature", "c2ln");
        auto* root = new juce::DynamicObject();
        root->setProperty (juce::Identifier (member), juce::var (object));
        feedFile.replaceWithText (juce::JSON::toString (juce::var (root)));
    }

    // A random name: parallel test processes could pick the same merely unused one.
    const juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("velmora-update-check-" + juce::Uuid().toString());
    juce::File feedFile;
    FakeApp app { "1.1.1-alpha" };
    LogCapture log;
    std::unique_ptr<ScopedEnv> feedEnv;

    void SetUp() override
    {
        dir.createDirectory();
        feedFile = dir.getChildFile ("feed.json");
        feedEnv = std::make_unique<ScopedEnv> ("VELMORA_UPDATE_FEED", feedFile.getFullPathName().toRawUTF8());
    }

    void TearDown() override { dir.deleteRecursively(); }
};
} // namespace

TEST (UpdateVersions, CompareNumericallyComponentByComponent)
{
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        { "1.2", "1.2.0", 0 },     { "1.10", "1.9", 1 },     { "1.9", "1.10", -1 },
        { " 2.0 ", "2", 0 },       { "1.2.3", "1.2.4", -1 }, { "99999999999", "2147483647", 0 },
        { "1.x", "1.0", 0 },       { "1.2a", "1.2", 0 },     { "", "0", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateManager::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST (UpdateVersions, EntryRules)
{
    const juce::String https = "https://downloads.example.org/v.zip";
    auto existing = juce::File::createTempFile (".zip");
    existing.replaceWithText ("x");

    struct Case { UpdateManager::UpdateInfo info; bool valid; const char* why; };
    const Case cases[] = {
        { entry ("1.2", https, goodSha), true, "plain" },
        { entry ("1.2", https, juce::String::repeatedString ("F", 64)), true, "upper-case checksum" },
        { entry ("1.2", https, juce::String::repeatedString ("a", 63)), false, "63 digits" },
        { entry ("1.2", https, juce::String::repeatedString ("a", 65)), false, "65 digits" },
        { entry ("1.2", https, juce::String::repeatedString ("a", 63) + "g"), false, "not hexadecimal" },
        { entry ("1.2", "http://downloads.example.org/v.zip", goodSha), false, "http" },
        { entry ("1.2", "https://user@downloads.example.org/v.zip", goodSha), false, "@" },
        { entry ("1.2", "https:///v.zip", goodSha), false, "empty host" },
        { entry ("1.2", "https://:443/v.zip", goodSha), false, "only a port" },
        { entry ("1.2", "https://example.org/a\nb", goodSha), false, "line feed" },
        { entry ("1.2", juce::URL (existing).toString (false), goodSha, true), true, "file from override" },
        { entry ("1.2", juce::URL (existing).toString (false), goodSha, false), false, "file from built-in feed" },
        { entry ("1.2", juce::URL (existing.getSiblingFile ("none.zip")).toString (false), goodSha, true), false, "missing file" },
        { entry ("1.2", juce::URL (existing.getParentDirectory()).toString (false), goodSha, true), false, "folder" },
        { entry ("1.2", https, goodSha, false, 0), false, "no stated size" },
        { entry ("1.2", https, goodSha, false, -5), false, "negative size" },
        { entry ("1.2", https, goodSha, false, (juce::int64) 4 << 30), true, "4 GiB" },
        { entry ("1.2", https, goodSha, false, ((juce::int64) 4 << 30) + 1), false, "more than 4 GiB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.info.isValid(), c.valid) << c.why;

    existing.deleteFile();
}

TEST (UpdateVersions, ClassifyAgainstTheRunningVersion)
{
    const juce::String https = "https://downloads.example.org/v.zip";
    struct Case { const char* version; const char* running; juce::String url; int expected; };
    const Case cases[] = {
        { "1.2", "1.1.1-alpha", https, 1 },
        { "1.1.1", "1.1.1-alpha", https, 0 },
        { "1.1.1", "1.1.1-alpha", "", 0 },        // not newer: the URL is not judged
        { "1.2", "1.1.1-alpha", "http://x/y", 2 },
        { "v1.2", "1.1.1", https, 2 },
        { "1..2", "1.1.1", https, 2 },
        { ".1", "1.1.1", https, 2 },
        { "1.", "1.1.1", https, 2 },
        { "1.2", "1.1.1beta", https, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateManager::classifyFeedEntry (entry (c.version, c.url, goodSha), c.running), c.expected)
            << c.version << " on " << c.running;

    EXPECT_EQ (UpdateManager::classifyFeedEntry (entry (juce::String::repeatedString ("1", 33), https, goodSha), "1.0"), 2);
    EXPECT_EQ (UpdateManager::classifyFeedEntry (entry (juce::String::repeatedString ("1", 32), https, goodSha), "1.0"), 1);
}

TEST (UpdateVersions, FeedOverrideArgumentBeforeEnvironment)
{
    using UpdateManager::testing::feedOverrideFrom;
    EXPECT_EQ (feedOverrideFrom ({ "--x", "--UPDATE-FEED= \"/tmp/a b.json\" " }, "/env.json"), "/tmp/a b.json");
    EXPECT_EQ (feedOverrideFrom ({ "--update-feed='https://h/f.json'", "--update-feed=/second" }, ""), "https://h/f.json");
    EXPECT_EQ (feedOverrideFrom ({ "--update-feed=" }, "/env.json"), "");
    EXPECT_EQ (feedOverrideFrom ({ "--other" }, "  '/env.json' "), "/env.json");
    EXPECT_EQ (feedOverrideFrom ({}, ""), "");
}

TEST_F (UpdateCheckTest, NewerAndCurrentReleasesFromALocalFeed)
{
    writeFeed ("linux", "1.2");
    auto result = runCheck();
    EXPECT_TRUE (result.ok);
    EXPECT_TRUE (result.available);
    EXPECT_EQ (result.info.version, "1.2");
    EXPECT_EQ (result.info.notes, "  Faster.  ");
    EXPECT_EQ (result.info.signature, "c2ln");
    EXPECT_TRUE (result.info.fromOverrideFeed);
    EXPECT_EQ (result.info.size, 200000);

    writeFeed ("linux", "1.1.1");
    result = runCheck();
    EXPECT_TRUE (result.ok);
    EXPECT_FALSE (result.available);
    EXPECT_EQ (result.info.version, "1.1.1");
}

TEST_F (UpdateCheckTest, RejectedEntriesAreLoggedAndReportedAsFailures)
{
    for (const auto& version : juce::StringArray { "1..2", ".1", "v1.2", juce::String::repeatedString ("2", 33) })
    {
        log.clear();
        writeFeed ("linux", version);
        const auto result = runCheck();
        EXPECT_FALSE (result.ok) << version;
        EXPECT_FALSE (result.available) << version;
        EXPECT_TRUE (result.info.version.isEmpty()) << version;
        EXPECT_TRUE (log.contains ("UpdateManager: rejected feed entry version=" + version
                                   + " url=https://downloads.example.org/v.zip sha256=" + goodSha + " size=200000"))
            << version;
    }

    // The download's limit comes from the stated size: a newer entry whose size is no count of
    // bytes is rejected; one of a feed that states none is bounded by the largest archive.
    writeFeed ("linux", "1.2", "https://downloads.example.org/v.zip", goodSha, juce::var());
    EXPECT_EQ (runCheck().info.size, juce::int64 (4) << 30);
    for (const auto& size : { juce::var ("12kB"), juce::var ("-1"), juce::var (0), juce::var ("") })
    {
        log.clear();
        writeFeed ("linux", "1.2", "https://downloads.example.org/v.zip", goodSha, size);
        EXPECT_FALSE (runCheck().ok) << size.toString();
        EXPECT_TRUE (log.containsStart ("UpdateManager: rejected feed entry version=1.2")) << size.toString();
    }
    writeFeed ("linux", "1.2", "https://downloads.example.org/v.zip", goodSha, "4096");
    EXPECT_EQ (runCheck().info.size, 4096);

    // A file: URL is accepted from an override feed only when the file exists.
    writeFeed ("linux", "1.2", juce::URL (feedFile.getSiblingFile ("none.zip")).toString (false));
    EXPECT_FALSE (runCheck().ok);
    writeFeed ("linux", "1.2", juce::URL (feedFile).toString (false));
    EXPECT_TRUE (runCheck().available);
}

TEST_F (UpdateCheckTest, FeedWithoutThisPlatformOrNotAnObject)
{
    writeFeed ("win", "1.2");
    auto result = runCheck();
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (log.contains ("UpdateManager: feed has no entry for this platform"));

    log.clear();
    feedFile.replaceWithText ("{\"linux\": [1, 2]}");
    EXPECT_FALSE (runCheck().ok);
    EXPECT_TRUE (log.contains ("UpdateManager: feed has no entry for this platform"));

    feedFile.replaceWithText ("[1, 2]");
    result = runCheck();
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (log.containsStart ("UpdateManager: feed is not a JSON object: file://")) << log.lines().joinIntoString ("\n");
}

TEST_F (UpdateCheckTest, UnreachableHttpFeedIsLoggedWithItsStatus)
{
    ReleaseServer server (dir);
    ASSERT_TRUE (server.isRunning());
    const ScopedEnv env ("VELMORA_UPDATE_FEED", server.url ("/missing").toRawUTF8());

    const auto result = runCheck();
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (log.contains ("UpdateManager: feed unreachable (HTTP 404): " + server.url ("/missing")));

    writeFeed ("linux", "1.2");
    const ScopedEnv served ("VELMORA_UPDATE_FEED", server.url ("/feed.json").toRawUTF8());
    EXPECT_TRUE (runCheck().available);
}

// A feed named by the override that is no readable regular file: the check answers within a
// second with the kind in the log, and never waits on a pipe. (/dev/zero and a 1 TiB file, which
// a reader without a limit takes down with it, are rows of the program's own run in a child:
// UpdateFeedNames in app_process.)
TEST_F (UpdateCheckTest, FeedNamingNoRegularFileAnswersAtOnceWithTheKind)
{
    using velmora::test::SpecialFileKind;
    struct Case { const char* why; SpecialFileKind kind; juce::String path; const char* expected; };
    const auto named = dir.getChildFile ("f.json");
    const Case cases[] = {
        { "named pipe", SpecialFileKind::pipe, named.getFullPathName(), "(not a regular file (a named pipe))" },
        { "socket", SpecialFileKind::socket, named.getFullPathName(), "(not a regular file (a socket))" },
    };
    for (const auto& c : cases)
    {
        log.clear();
        const int made = velmora::test::makeSpecialFile (c.kind, named);
        ASSERT_GE (made, 0) << c.why;
        velmora::test::PipeReleaser releaser (named);
        releaser.arm (0);
        const ScopedEnv env ("VELMORA_UPDATE_FEED", c.path.toRawUTF8());
        const auto started = std::chrono::steady_clock::now();
        const auto result = runCheck();
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 1.0) << c.why;
        EXPECT_FALSE (result.ok) << c.why;
        EXPECT_TRUE (log.contains ("UpdateManager: feed not read " + juce::String (c.expected) + ": " + c.path))
            << c.why << ":\n" << log.lines().joinIntoString ("\n");
        releaser.end();
        EXPECT_FALSE (releaser.waitedOn.load()) << c.why << ": the check waited on the named pipe";
        if (made > 0)
            ::close (made);
        ::unlink (named.getFullPathName().toRawUTF8());
    }
}

// A web feed is read up to the same bound.
TEST_F (UpdateCheckTest, WebFeedLargerThanAFeedIsRefused)
{
    dir.getChildFile ("huge.json").replaceWithText ("{\"linux\": {}, \"pad\": \"" + juce::String::repeatedString ("x", 1 << 20) + "\"}");
    ReleaseServer server (dir);
    ASSERT_TRUE (server.isRunning());
    for (const auto* path : { "/huge.json", "/nolength/huge.json" })
    {
        log.clear();
        const ScopedEnv env ("VELMORA_UPDATE_FEED", server.url (path).toRawUTF8());
        EXPECT_FALSE (runCheck().ok);
        EXPECT_TRUE (log.contains ("UpdateManager: feed not read (it is too large (more than 1048576 bytes)): " + server.url (path)))
            << log.lines().joinIntoString ("\n");
    }
}
