#include "account/AuthManager.h"
#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/ProviderUrls.h"
#include "ai/service/models/CredentialRoutes.h"
#include "ai/tools/WorkspaceTools.h"
#include "platform/HttpUrl.h"

#include <gtest/gtest.h>

namespace
{
// Every caller that judges an address by its host reads it through the one parser, so each of
// them reaches the same verdict: the host curl would connect to, or a refusal.
TEST (UrlRule, EveryCallerAgreesWithTheParser)
{
    const std::pair<const char*, const char*> cases[] {
        // user info hides the connected host: refused, never loopback
        { "http://127.0.0.1:1@evil.example/", "" },
        { "http://localhost@evil.example/", "" },
        { "http://user:pw@localhost/", "" },
        { "http://evil.example\\@localhost/", "" },
        // "@" in the path is path text
        { "http://localhost/a@b", "localhost" },
        { "http://evil.invalid/x@127.0.0.1", "evil.invalid" },
        // IPv6 literals
        { "http://[::1]:8080/v1", "[::1]" },
        { "http://[2001:db8::1]:8080/", "[2001:db8::1]" },
        // percent-encoded host, decoded as curl decodes it
        { "http://%6c%6fcalhost/v1", "localhost" },
        { "http://%65vil.invalid/v1", "evil.invalid" },
        // trailing dot
        { "http://localhost./v1", "localhost." },
        { "http://127.0.0.1.evil.invalid./v1", "127.0.0.1.evil.invalid." },
        // no usable host or scheme
        { "http://:80/", "" },
        { "http:///localhost/", "" },
        { "ftp://localhost/", "" },
        { "localhost", "" },
        { "http://local host/", "" },
    };

    const auto workspace = juce::File::createTempFile ("url-rule");
    ASSERT_TRUE (workspace.createDirectory());
    for (const auto& [url, expectedHost] : cases)
    {
        const juce::String text (url), host (expectedHost);
        const bool refused = host.isEmpty();
        const bool loopback = velmora::platform::isLoopbackHost (host.toStdString());
        SCOPED_TRACE (text);

        const auto parsed = velmora::platform::parseHttpUrl (url);
        EXPECT_EQ (parsed ? juce::String (parsed->host) : juce::String(), host);
        EXPECT_EQ (requestUrlHost (text), host);
        EXPECT_EQ (isLoopbackUrl (text), loopback);
        EXPECT_EQ (insecureHttpUrlMessage (text).isEmpty(), loopback);  // every case is http://
        EXPECT_EQ (endpointPresetName (text) == "Local API", loopback);
        EXPECT_EQ (AuthManager::validateServerUrl (text) != AuthManager::defaultServerUrl(), loopback);

        juce::var arguments (new juce::DynamicObject());
        arguments.getDynamicObject()->setProperty ("action", "fetch");
        arguments.getDynamicObject()->setProperty ("url", text);
        juce::var result (new juce::DynamicObject());
        const auto fetched = WorkspaceTools::webOperation (arguments, workspace, [] { return false; }, result);
        // A parsed address goes on to the connection, where the public-address check refuses a
        // loopback host with the same text and the reserved test names do not resolve.
        EXPECT_EQ (fetched.getErrorMessage() == "A public HTTP(S) URL is required.", refused || loopback)
            << fetched.getErrorMessage();
    }
    workspace.deleteRecursively();
}

TEST (UrlRule, PartsOfAnAcceptedAddress)
{
    const auto parts = velmora::platform::parseHttpUrl ("HTTPS://API.Example.org:8443/v1/x?y=1#z");
    ASSERT_TRUE (parts.has_value());
    EXPECT_EQ (parts->scheme, "https");
    EXPECT_EQ (parts->host, "api.example.org");
    EXPECT_EQ (parts->port, "8443");
    EXPECT_EQ (parts->path, "/v1/x");
    EXPECT_TRUE (parts->hasQuery);
    EXPECT_TRUE (parts->hasFragment);

    for (const char* refused : { "https://a.example/\r\nX: y", "https://a.example/\t", "https://a.example/\x7f",
                                 "https://:pw@a.example/", "https://;opt@a.example/" })
        EXPECT_FALSE (velmora::platform::parseHttpUrl (refused).has_value()) << refused;
    EXPECT_EQ (velmora::platform::parseHttpUrl ("http://[::ffff:127.0.0.1]/")->host, "[::ffff:127.0.0.1]");
    EXPECT_EQ (velmora::platform::parseHttpUrl ("http://0x7f.1/")->host, "127.0.0.1");
    EXPECT_TRUE (velmora::platform::parseHttpUrl ("https://a.example/v1?").value_or (velmora::platform::HttpUrl {}).hasQuery);
}
} // namespace
