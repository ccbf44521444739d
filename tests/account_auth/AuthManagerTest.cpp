#include "AuthTestSupport.h"

using namespace velmora::test;
using namespace velmora::test::auth;

namespace
{
constexpr const char* okUser = R"({"user":{"id":"u-1","email":"ann@example.com","name":"Ann","image":"https://img/a.png"}})";

struct VerifyCase
{
    const char* label;
    int status;
    const char* body;
    const char* type;
    const char* message;    // empty: ok
    bool tokenKept;
};
} // namespace

TEST_F (AuthTest, VerificationOutcomesFollowTheServiceAnswer)
{
    AuthServer server (appData().getChildFile ("server"));
    ASSERT_TRUE (server.isRunning());
    writeAuthValue ("auth.serverUrl", server.baseUrl());
    server.answer ("/api/auth/elsewhere", 200, okUser);

    const VerifyCase cases[] = {
        { "401 not json", 401, "nope", "text/plain", "Invalid server response", false },
        { "403 json", 403, R"({"error":"denied"})", "application/json", "Account request failed (HTTP 403).", false },
        { "500 json", 500, R"({"error":"boom"})", "application/json", "Account request failed (HTTP 500).", true },
        { "500 html", 500, "<html>oops</html>", "text/html", "Invalid server response", true },
        { "blank user id", 200, R"({"user":{"id":"   "}})", "application/json", "Server did not return an authenticated user.", true },
        { "ok false", 200, R"({"ok":false})", "application/json", "Unknown server error", true },
        { "error wins over user", 200, R"({"error":{"message":"bad token"},"user":{"id":"u"}})", "application/json", "bad token", true },
        { "json that is no object", 200, R"([1,2])", "application/json", "Unexpected response format", true },
        { "signed in", 200, okUser, "application/json", "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        server.answer ("/api/auth/verify", c.status, c.body, c.type);
        AuthManager manager;
        const auto result = manager.signInWithDesktopToken ("tok-1");

        EXPECT_EQ (result.ok, juce::String (c.message).isEmpty());
        EXPECT_EQ (result.message, juce::String (c.message));
        EXPECT_EQ (result.statusCode, c.status);
        EXPECT_EQ (manager.getToken().isNotEmpty(), c.tokenKept);
        EXPECT_EQ (readAuthValue ("auth.jwt.secure").isNotEmpty(), c.tokenKept);
        EXPECT_EQ (manager.isSessionVerified(), result.ok);
        if (result.ok)
        {
            EXPECT_EQ (result.token, "tok-1");
            EXPECT_EQ (manager.getAccountState().email, "ann@example.com");
        }
    }

    const auto requests = server.requests();
    ASSERT_FALSE (requests.isEmpty());
    EXPECT_EQ (requests.getLast()["authorization"].toString(), "Bearer tok-1");

    // A redirect is reported with its own status and not followed.
    server.answer ("/api/auth/verify", 302, "", "text/plain", 0, server.baseUrl() + "/api/auth/elsewhere");
    AuthManager manager;
    const auto redirected = manager.signInWithDesktopToken ("tok-2");
    EXPECT_FALSE (redirected.ok);
    EXPECT_EQ (redirected.statusCode, 302);
    EXPECT_EQ (server.requestCount ("/api/auth/elsewhere"), 0);
}

TEST_F (AuthTest, RefreshesDuringOneVerificationShareOneRequest)
{
    AuthServer server (appData().getChildFile ("server"));
    ASSERT_TRUE (server.isRunning());
    writeAuthValue ("auth.serverUrl", server.baseUrl());
    writeAuthValue ("auth.jwt", "tok-plain");
    server.answer ("/api/auth/verify", 200, okUser, "application/json", 600);

    AuthManager manager;
    // The plain token of an older version was moved into the protected entry.
    EXPECT_EQ (manager.getToken(), "tok-plain");
    EXPECT_TRUE (readAuthValue ("auth.jwt").isEmpty());
    EXPECT_TRUE (readAuthValue ("auth.jwt.secure").startsWith ("enc:v1:"));

    CountingListener listener;
    manager.addListener (&listener);

    juce::Array<int> order;
    juce::Array<bool> oks;
    for (int i = 0; i < 3; ++i)
        manager.refreshAccountAsync ([&order, &oks, i] (const AuthManager::AuthResult& r) { order.add (i); oks.add (r.ok); });

    ASSERT_TRUE (pumpUntil ([&] { return order.size() == 3; }));
    EXPECT_EQ (order, juce::Array<int> ({ 0, 1, 2 }));
    EXPECT_EQ (oks, juce::Array<bool> ({ true, true, true }));
    EXPECT_EQ (server.requestCount ("/api/auth/verify"), 1);
    EXPECT_GE (listener.calls, 1); // told before the callbacks ran
    EXPECT_TRUE (manager.isSessionVerified());
    manager.removeListener (&listener);
}

TEST_F (AuthTest, UnreachableServiceKeepsTheTokenUnverified)
{
    writeAuthValue ("auth.serverUrl", "http://127.0.0.1:1");
    writeAuthValue ("auth.jwt", "tok-keep");

    AuthManager manager;
    CountingListener listener;
    manager.addListener (&listener);

    bool done = false;
    AuthManager::AuthResult result;
    manager.refreshAccountAsync ([&] (const AuthManager::AuthResult& r) { result = r; done = true; });
    ASSERT_TRUE (pumpUntil ([&] { return done; }));

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "Could not connect to server: http://127.0.0.1:1");
    EXPECT_EQ (manager.getToken(), "tok-keep");
    EXPECT_FALSE (manager.isSessionVerified());
    EXPECT_GE (listener.calls, 1);
    manager.removeListener (&listener);

    // No stored token: nothing is sent and nobody is told.
    manager.signOut();
    pumpFor (50);
    listener.calls = 0;
    manager.addListener (&listener);
    done = false;
    manager.refreshAccountAsync ([&] (const AuthManager::AuthResult& r) { result = r; done = true; });
    ASSERT_TRUE (pumpUntil ([&] { return done; }));
    EXPECT_EQ (result.message, "No stored token");
    EXPECT_EQ (listener.calls, 0);
    manager.removeListener (&listener);
}

TEST_F (AuthTest, SignOutDuringVerificationWins)
{
    AuthServer server (appData().getChildFile ("server"));
    ASSERT_TRUE (server.isRunning());
    writeAuthValue ("auth.serverUrl", server.baseUrl());
    writeAuthValue ("auth.jwt", "tok-old");
    writeAuthValue ("auth.signInRequestedAtMs", "12345");
    server.answer ("/api/auth/verify", 200, okUser, "application/json", 500);

    AuthManager manager;
    bool done = false;
    AuthManager::AuthResult result;
    manager.refreshAccountAsync ([&] (const AuthManager::AuthResult& r) { result = r; done = true; });
    juce::Thread::sleep (150);
    manager.signOut();
    ASSERT_TRUE (pumpUntil ([&] { return done; }));

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "Session was replaced or cleared.");
    EXPECT_EQ (result.statusCode, 200);
    EXPECT_TRUE (result.account.id.isEmpty());
    EXPECT_FALSE (manager.isSignedIn());
    EXPECT_TRUE (manager.getToken().isEmpty());
    // Sign-out forgets the token only.
    EXPECT_TRUE (readAuthValue ("auth.jwt.secure").isEmpty());
    EXPECT_EQ (readAuthValue ("auth.signInRequestedAtMs"), "12345");
}

TEST_F (AuthTest, DestroyingDuringARequestEndsItAndRunsNothingLater)
{
    AuthServer server (appData().getChildFile ("server"));
    ASSERT_TRUE (server.isRunning());
    writeAuthValue ("auth.serverUrl", server.baseUrl());
    writeAuthValue ("auth.jwt", "tok");
    server.answer ("/api/auth/verify", 200, okUser, "application/json", 10000);

    CountingListener listener;
    bool called = false;
    auto manager = std::make_unique<AuthManager>();
    manager->addListener (&listener);
    manager->refreshAccountAsync ([&] (const AuthManager::AuthResult&) { called = true; });
    juce::Thread::sleep (200);

    const auto start = juce::Time::getMillisecondCounter();
    manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);

    pumpFor (300);
    EXPECT_FALSE (called);
    EXPECT_EQ (listener.calls, 0);
}

TEST_F (AuthTest, DesktopTokenIsCleanedAndNeverStoredOrLoggedInClear)
{
    AuthServer server (appData().getChildFile ("server"));
    ASSERT_TRUE (server.isRunning());
    writeAuthValue ("auth.serverUrl", server.baseUrl());
    server.answer ("/api/auth/verify", 200, okUser);

    LogCapture log;
    {
        AuthManager manager;
        bool done = false;
        AuthManager::AuthResult result;
        manager.submitDesktopTokenAsync (" Bearer 'tok123' ", [&] (const AuthManager::AuthResult& r) { result = r; done = true; });
        ASSERT_TRUE (pumpUntil ([&] { return done; }));
        EXPECT_TRUE (result.ok) << result.message;
        EXPECT_EQ (result.token, "tok123");
        EXPECT_EQ (server.requests().getLast()["authorization"].toString(), "Bearer tok123");

        // Pasted forms that clean to nothing or keep their quote.
        EXPECT_EQ (manager.signInWithDesktopToken ("   ").message, "Web auth token is empty");
        EXPECT_EQ (manager.getToken(), "tok123");
    }

    EXPECT_TRUE (readAuthValue ("auth.jwt.secure").startsWith ("enc:v1:"));
    EXPECT_FALSE (authFile().loadFileAsString().contains ("tok123"));
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("tok123"));
    EXPECT_TRUE (log.containsStart ("[Auth] loadPersistedJwt: jwtLen=0 server=" + server.baseUrl()));

    {
        AuthManager restarted;
        EXPECT_EQ (restarted.getToken(), "tok123");
    }
    {
        // Another user's key cannot open it.
        const auto other = appData().getChildFile ("other-data-home");
        other.createDirectory();
        ScopedEnv otherUser ("XDG_DATA_HOME", other.getFullPathName().toRawUTF8());
        AuthManager elsewhere;
        EXPECT_TRUE (elsewhere.getToken().isEmpty());
    }
    {
        // Protecting a new token fails: the previous account's token must not survive in the file.
        ScopedEnv noKey ("XDG_DATA_HOME", "/dev/null/velmora-no-key");
        AuthManager manager;
        manager.signInWithDesktopToken ("tok456");
        EXPECT_EQ (manager.getToken(), "tok456");
        EXPECT_TRUE (readAuthValue ("auth.jwt.secure").isEmpty());
        EXPECT_TRUE (readAuthValue ("auth.jwt").isEmpty());
    }
}

TEST (AuthTokenCleaning, QuotesAndPrefixes)
{
    ScopedAppData appData;
    ScopedEnv noServer ("HOME", appData.folder().getFullPathName().toRawUTF8());
    const auto dataHome = appData.folder().getChildFile ("data-home");
    dataHome.createDirectory();
    ScopedEnv keys ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8());
    juce::MessageManager::getInstance();
    {
        juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
        file.setValue ("auth.serverUrl", "http://127.0.0.1:1");
    }

    const std::pair<const char*, const char*> cases[] = {
        { "  bEaReR abc  ", "abc" },
        { "\"q1\"", "q1" },
        { "' q2 '", "q2" },
        { "'", "'" },
        { "\"mixed'", "\"mixed'" },
    };
    AuthManager manager;
    for (const auto& [raw, stored] : cases)
    {
        manager.signInWithDesktopToken (raw);
        EXPECT_EQ (manager.getToken(), juce::String (stored)) << raw;
    }
}
