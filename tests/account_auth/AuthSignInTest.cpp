#include "AuthTestSupport.h"

using namespace velmora::test;
using namespace velmora::test::auth;

namespace
{
juce::String stateOf (const juce::String& url)
{
    return url.fromFirstOccurrenceOf ("?state=", false, false);
}
} // namespace

TEST_F (AuthTest, BrowserSignInIsBoundToItsStateAndTime)
{
    juce::int64 clock = 1'700'000'000'000;
    AuthManager manager ([&clock] { return clock; });

    const auto url = manager.beginDesktopSignIn();
    EXPECT_TRUE (url.startsWith ("https://" + AuthManager::serviceDomain() + "/api/auth/desktop?state="));
    const auto state = stateOf (url);
    EXPECT_EQ (state.length(), 32);
    EXPECT_TRUE (state.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (readAuthValue ("auth.signInRequestedAtMs"), juce::String (clock));
    EXPECT_NE (manager.beginDesktopSignIn(), url); // a new state each time

    struct Case
    {
        const char* label;
        juce::int64 after;
        bool sameState;
        bool expected;
    };
    const Case cases[] = {
        { "at the limit", 600000, true, true },
        { "one ms late", 600001, true, false },
        { "another state", 1000, false, false },
        { "clock went back", -1, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto started = clock;
        const auto s = stateOf (manager.beginDesktopSignIn());
        clock = started + c.after;
        EXPECT_EQ (manager.consumeRecentSignInRequest (c.sameState ? s : juce::String ("0123456789abcdef0123456789abcdef")),
                   c.expected);
        EXPECT_TRUE (readAuthValue ("auth.signInRequestedAtMs").isEmpty());
        clock = started;
    }

    // Used up by the first callback.
    const auto once = stateOf (manager.beginDesktopSignIn());
    EXPECT_TRUE (manager.consumeDesktopSignInRequest (once));
    EXPECT_FALSE (manager.consumeDesktopSignInRequest (once));

    // A restarted program still accepts the pending sign-in within the window.
    const auto pending = stateOf (manager.beginDesktopSignIn());
    AuthManager restarted ([&clock] { return clock; });
    clock += 1000;
    EXPECT_TRUE (restarted.consumeRecentSignInRequest (pending));
}

TEST (AuthServerUrl, OnlyTheServiceDomainOrThisMachine)
{
    const auto domain = AuthManager::serviceDomain();
    const auto fallback = AuthManager::defaultServerUrl();
    EXPECT_EQ (fallback, "https://" + domain);

    const std::pair<juce::String, juce::String> cases[] = {
        { "  https://api." + domain + "/ ", "https://api." + domain },
        { "https://" + domain + "//", "https://" + domain },
        { "http://localhost:3000", "http://localhost:3000" },
        { "https://127.0.0.1:8443", "https://127.0.0.1:8443" },
        { "http://" + domain, fallback },
        { "https://evil" + domain, fallback },
        { "https://" + domain + ".evil.example", fallback },
        { "ftp://localhost", fallback },
        { "HTTPS://" + domain, fallback },
        // The host is what the address connects to, not text hidden in a user name or query.
        { "https://evil.example?x=." + domain, fallback },
        { "https://evil.example#." + domain, fallback },
        { "https://user@api." + domain, fallback },
        { "", fallback },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (AuthManager::validateServerUrl (text), expected) << text;
}

TEST_F (AuthTest, RejectedStoredServerUrlIsReplacedInMemoryOnly)
{
    writeAuthValue ("auth.serverUrl", "http://example.invalid");
    LogCapture log;
    AuthManager manager;
    EXPECT_EQ (manager.getServerUrl(), AuthManager::defaultServerUrl());
    EXPECT_EQ (readAuthValue ("auth.serverUrl"), "http://example.invalid");
    EXPECT_TRUE (log.contains ("[Auth] loadPersistedJwt: jwtLen=0 server=" + AuthManager::defaultServerUrl()));
}
