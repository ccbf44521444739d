#include "WorkspaceToolTestSupport.h"
#include "ExternalTools.h"

#include "platform/PublicHttp.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace velmora::test;

namespace
{
// A python3 web server on one loopback address, stopped with the object.
class LoopbackWebServer
{
public:
    LoopbackWebServer (const juce::String& address, const juce::String& redirectTarget, const juce::File& folder)
    {
        const auto portFile = folder.getNonexistentChildFile ("port-" + address, ".txt");
        const auto script = juce::File (__FILE__).getSiblingFile ("web_test_server.py");
        started = process.start (juce::StringArray { velmora::test::systemPython3(), script.getFullPathName(), address, portFile.getFullPathName(),
                                                     redirectTarget.isEmpty() ? juce::String ("-") : redirectTarget },
                                 0);
        if (started)
            velmora::test::waitForFile (portFile);
        base = "http://" + address + ":" + portFile.loadFileAsString().trim();
    }
    ~LoopbackWebServer() { process.kill(); }

    bool started = false;
    juce::String base;

private:
    juce::ChildProcess process;
};

juce::var webArgs (const juce::String& action, const juce::String& url, const juce::String& path = {}, bool overwrite = false)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    if (action == "search")
        object->setProperty ("query", url);
    else
        object->setProperty ("url", url);
    if (path.isNotEmpty())
        object->setProperty ("path", path);
    if (overwrite)
        object->setProperty ("overwrite", true);
    return juce::var (object);
}

int countHiddenDownloads (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, ".*"); // temporary files are hidden
}
} // namespace

class AgentWeb : public WorkspaceToolTest
{
protected:
    void SetUp() override
    {
        WorkspaceToolTest::SetUp();
        second = std::make_unique<LoopbackWebServer> ("127.0.0.2", juce::String(), appDataDirectory());
        ASSERT_TRUE (second->started);
        first = std::make_unique<LoopbackWebServer> ("127.0.0.1", second->base + "/file", appDataDirectory());
        ASSERT_TRUE (first->started);
        velmora::platform::setPublicHttpAllowedLoopback ("127.0.0.1");
    }

    void TearDown() override
    {
        velmora::platform::setPublicHttpAllowedLoopback ({});
        WorkspaceTools::setWebHooksForTests ({}, 0, 0, 0);
    }

    std::unique_ptr<LoopbackWebServer> first, second;
};

TEST_F (AgentWeb, FetchesPagesWithinTheCapAndReportsHttpFailures)
{
    ASSERT_TRUE (run ("agent_web", webArgs ("fetch", "  " + first->base + "/big  ")).wasOk()) << result.toString();
    EXPECT_EQ (result["content"].toString().length(), 65536);
    EXPECT_EQ ((int) result["bytes"], 65536);
    EXPECT_TRUE (static_cast<bool> (result["truncated"]));
    EXPECT_EQ ((int) result["httpStatus"], 200);
    EXPECT_EQ (result["url"].toString(), first->base + "/big");

    ASSERT_TRUE (run ("agent_web", webArgs ("fetch", first->base + "/hello")).wasOk());
    EXPECT_EQ (result["content"].toString(), "echo /hello");
    EXPECT_FALSE (result.getDynamicObject()->hasProperty ("truncated"));

    EXPECT_EQ (run ("agent_web", webArgs ("fetch", first->base + "/missing")).getErrorMessage(), "HTTP request failed: 404");
    EXPECT_EQ ((int) result["httpStatus"], 404);
    EXPECT_EQ (result["url"].toString(), first->base + "/missing");

    WorkspaceTools::setWebHooksForTests (first->base + "/search", 0, 0, 0);
    ASSERT_TRUE (run ("agent_web", webArgs ("search", " a b ")).wasOk());
    EXPECT_EQ (result["content"].toString(), "echo /search?format=rss&q=a%20b");
    EXPECT_EQ (run ("agent_web", webArgs ("search", "  ")).getErrorMessage(), "Search query is required.");
    EXPECT_EQ (WorkspaceTools::encodeSearchQuery (juce::String::fromUTF8 ("x_y-z.~() &/\xc3\xa9")), "x_y-z.~()%20%26%2F%C3%A9");
}

TEST_F (AgentWeb, RefusesEverythingButPublicHttpAddresses)
{
    const juce::StringArray refused {
        first->base + "/redirect",  // leads to 127.0.0.2
        second->base + "/file",
        "file:///etc/passwd",
        "HTTP://example.com/",
        "http:///nohost",
        "http://[::1]/",
        "http://[::ffff:127.0.0.2]/",
        "http://10.0.0.1/",
        "http://169.254.169.254/",
        "http://100.64.0.1/",
        "http://0.0.0.0/",
    };
    for (const auto& address : refused)
        EXPECT_EQ (run ("agent_web", webArgs ("fetch", address)).getErrorMessage(), "A public HTTP(S) URL is required.") << address;

    velmora::platform::setPublicHttpAllowedLoopback ({});
    EXPECT_EQ (run ("agent_web", webArgs ("fetch", first->base + "/hello")).getErrorMessage(), "A public HTTP(S) URL is required.");
}

TEST_F (AgentWeb, DownloadsCommitOnlyWholeFilesAndNeverReplaceSilently)
{
    ASSERT_TRUE (run ("agent_web", webArgs ("download", first->base + "/file", "dl/file.bin")).getErrorMessage()
                 == "Download parent directory does not exist.");
    ASSERT_TRUE (workspace.getChildFile ("dl").createDirectory());
    ASSERT_TRUE (run ("agent_web", webArgs ("download", first->base + "/file", "dl/file.bin")).wasOk()) << result.toString();
    const auto file = workspace.getChildFile ("dl/file.bin");
    EXPECT_EQ ((int) result["bytes"], 1000);
    EXPECT_EQ (result["path"].toString(), file.getFullPathName());
    EXPECT_EQ (file.getSize(), 1000);
    struct stat mode {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &mode), 0);
    EXPECT_EQ (mode.st_mode & 0777, 0600u);

    ASSERT_TRUE (file.replaceWithText ("first"));
    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/file", "dl/file.bin")).getErrorMessage(),
               "Download target exists. Explicit overwrite=true required.");
    EXPECT_EQ (file.loadFileAsString(), "first");
    ASSERT_TRUE (run ("agent_web", webArgs ("download", first->base + "/file", "dl/file.bin", true)).wasOk());
    EXPECT_EQ (file.getSize(), 1000);

    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/partial", "dl/partial.bin")).getErrorMessage(),
               "Incomplete download: expected 1000 bytes, received 600. Target was not committed.");
    EXPECT_FALSE (workspace.getChildFile ("dl/partial.bin").exists());

    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/huge", "dl/huge.bin")).getErrorMessage(), "Download exceeds 512 MiB.");
    EXPECT_FALSE (workspace.getChildFile ("dl/huge.bin").exists());
    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/file", "../escape.bin")).getErrorMessage(),
               juce::String (WorkspaceTools::outsideWorkspaceText));
    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/file")).getErrorMessage(), "Download path is required.");

    WorkspaceTools::setWebHooksForTests ({}, 1024 * 1024, 0, 0);
    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/stream", "dl/stream.bin")).getErrorMessage(), "Download exceeds 512 MiB.");
    EXPECT_FALSE (workspace.getChildFile ("dl/stream.bin").exists());
    EXPECT_EQ (countHiddenDownloads (workspace.getChildFile ("dl")), 0);
}

TEST_F (AgentWeb, TricklingServersAndStopsEndTheTransfer)
{
    WorkspaceTools::setWebHooksForTests ({}, 0, 1000, 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ (run ("agent_web", webArgs ("fetch", first->base + "/trickle")).getErrorMessage(), "Network transfer failed.");
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));

    ASSERT_TRUE (workspace.getChildFile ("dl").createDirectory());
    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/trickle", "dl/t.bin")).getErrorMessage(), "Network transfer failed.");
    EXPECT_FALSE (workspace.getChildFile ("dl/t.bin").exists());
    EXPECT_EQ (countHiddenDownloads (workspace.getChildFile ("dl")), 0);

    WorkspaceTools::setWebHooksForTests ({}, 0, 0, 0);
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);
    EXPECT_EQ (run ("agent_web", webArgs ("download", first->base + "/trickle", "dl/t.bin"),
                    [&] { return std::chrono::steady_clock::now() > stopAt; }).getErrorMessage(),
               "Download cancelled.");
    EXPECT_FALSE (workspace.getChildFile ("dl/t.bin").exists());
    EXPECT_EQ (countHiddenDownloads (workspace.getChildFile ("dl")), 0);
}
