#include "AuthManager.h"
#include "core/SettingsFile.h"

#include "core/SignInCallback.h"

#include <sodium.h>

namespace
{
juce::String newSignInState()
{
    unsigned char bytes[16];
    if (sodium_init() < 0)
        return {};
    randombytes_buf (bytes, sizeof (bytes));
    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
}

// Trims, drops a "Bearer " prefix (any case) and one pair of matching quotes.
juce::String cleanToken (const juce::String& raw)
{
    auto text = raw.trim();
    if (text.startsWithIgnoreCase ("Bearer "))
        text = text.substring (7).trim();
    if (text.length() > 1
        && ((text.startsWithChar ('"') && text.endsWithChar ('"'))
            || (text.startsWithChar ('\'') && text.endsWithChar ('\''))))
        text = text.substring (1, text.length() - 1).trim();
    return text;
}

AuthManager::AuthResult failure (const juce::String& message, int statusCode = 0)
{
    AuthManager::AuthResult result;
    result.statusCode = statusCode;
    result.message = message;
    return result;
}
} // namespace

AuthManager::AuthManager() : AuthManager ([] { return juce::Time::currentTimeMillis(); })
{
}

AuthManager::AuthManager (Clock wallClockMs)
    : now (std::move (wallClockMs)),
      serverUrl (defaultServerUrl()),
      lifecycle (std::make_shared<LifecycleState>())
{
    loadPersistedState();
}

AuthManager::~AuthManager()
{
    {
        const std::lock_guard<std::mutex> guard (lifecycleMutex);
        shuttingDown = true;
        lifecycle->alive = false;
    }
    // Cancelling the streams ends a waiting request promptly; the last worker ends the loop.
    while (activeWorkers.load() > 0)
    {
        cancelActiveRequests();
        juce::Thread::sleep (10);
    }
}

juce::String AuthManager::getServerUrl() const
{
    const std::lock_guard<std::mutex> guard (stateMutex);
    return serverUrl;
}

bool AuthManager::isSignedIn() const
{
    const std::lock_guard<std::mutex> guard (stateMutex);
    return account.id.isNotEmpty();
}

AccountState AuthManager::getAccountState() const
{
    const std::lock_guard<std::mutex> guard (stateMutex);
    return account;
}

juce::String AuthManager::getToken() const
{
    const std::lock_guard<std::mutex> guard (stateMutex);
    return token;
}

bool AuthManager::isSessionVerified() const
{
    const std::lock_guard<std::mutex> guard (stateMutex);
    return verified && account.id.isNotEmpty();
}

juce::int64 AuthManager::getVerifiedAtMs() const
{
    const std::lock_guard<std::mutex> guard (stateMutex);
    return verifiedAtMs;
}

juce::String AuthManager::beginDesktopSignIn()
{
    const auto state = newSignInState();
    juce::String base;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        signInRequestedAtMs = now();
        signInState = state;
        SettingsFile file (makeAuthFileOptions());
        file.setValue ("auth.signInRequestedAtMs", juce::String (signInRequestedAtMs));
        file.setValue ("auth.signInState", state);
        file.saveIfNeeded();
        base = serverUrl;
    }
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base + "/api/auth/desktop?state=" + state;
}

bool AuthManager::consumeRecentSignInRequest (const juce::String& callbackState)
{
    juce::int64 requestedAt = 0;
    juce::String expected;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        requestedAt = signInRequestedAtMs;
        expected = signInState;
        signInRequestedAtMs = 0;
        signInState.clear();
        SettingsFile file (makeAuthFileOptions());
        if (file.containsKey ("auth.signInRequestedAtMs") || file.containsKey ("auth.signInState"))
        {
            file.removeValue ("auth.signInRequestedAtMs");
            file.removeValue ("auth.signInState");
            file.saveIfNeeded();
        }
    }

    if (requestedAt < 1 || expected.isEmpty() || callbackState.isEmpty())
        return false;
    // Unsigned difference: a clock that went backwards gives a huge age.
    const auto age = (juce::uint64) now() - (juce::uint64) requestedAt;
    if (age > (juce::uint64) signInLifetimeMs)
        return false;
    return DesktopSignInGuard::constantTimeEquals (callbackState.trim(), expected);
}

AuthManager::AuthResult AuthManager::signInWithDesktopToken (const juce::String& rawToken)
{
    const auto cleaned = cleanToken (rawToken);
    if (cleaned.isEmpty())
        return failure ("Web auth token is empty");

    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        token = cleaned;
        account = {};
        verifiedAtMs = 0;
        verified = false;
        persistToken (cleaned);
    }

    auto result = verifySession();
    if (result.ok)
        result.token = cleaned;
    return result;
}

AuthManager::AuthResult AuthManager::verifySession()
{
    juce::String sent;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        sent = token;
    }
    if (sent.isEmpty())
        return failure ("No stored token");

    auto result = getWithBearer ("/api/auth/verify", sent);

    if (! result.ok)
    {
        juce::Logger::writeToLog ("[Auth] verify failed: " + result.message);
        if (shuttingDown)
            return result;

        bool changed = false;
        {
            const std::lock_guard<std::mutex> guard (stateMutex);
            if (token == sent)
            {
                changed = true;
                verified = false;
                if (result.statusCode == 401 || result.statusCode == 403)
                {
                    account = {};
                    token.clear();
                    verifiedAtMs = 0;
                    clearPersistedState();
                }
            }
        }
        if (changed)
            notifyListenersAsync();
        return result;
    }

    const auto verifiedAt = now();
    bool applied = false;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        if (token == sent)
        {
            applied = true;
            account = result.account;
            verifiedAtMs = verifiedAt;
            verified = true;
        }
    }
    if (applied)
    {
        notifyListenersAsync();
        return result;
    }

    result.ok = false;
    result.account = {};
    result.token.clear();
    result.message = "Session was replaced or cleared.";
    return result;
}

void AuthManager::signOut()
{
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        account = {};
        token.clear();
        verifiedAtMs = 0;
        verified = false;
        clearPersistedState();
    }
    notifyListenersAsync();
}

void AuthManager::submitDesktopTokenAsync (const juce::String& desktopToken, AuthCallback callback)
{
    const auto started = startWorker ([this, desktopToken, callback]
    {
        const auto result = signInWithDesktopToken (desktopToken);
        if (callback && ! shuttingDown)
            juce::MessageManager::callAsync ([callback, result] { callback (result); });
    });

    if (! started && callback && ! shuttingDown)
        juce::MessageManager::callAsync ([callback]
        {
            callback (failure ("Could not start authentication worker."));
        });
}

void AuthManager::refreshAccountAsync (AuthCallback callback)
{
    {
        const std::lock_guard<std::mutex> guard (verifyMutex);
        if (shuttingDown)
            return;
        if (callback)
            verifyCallbacks.push_back (std::move (callback));
        if (verifyRunning)
            return;
        verifyRunning = true;
    }

    const auto started = startWorker ([this]
    {
        AuthResult result;
        try
        {
            result = verifySession();
        }
        catch (...)
        {
            result = failure ("Could not verify account.");
        }
        deliverVerifyResult (result);
    });

    if (! started)
        deliverVerifyResult (failure ("Could not start authentication worker."));
}

void AuthManager::deliverVerifyResult (const AuthResult& result)
{
    std::vector<AuthCallback> callbacks;
    {
        const std::lock_guard<std::mutex> guard (verifyMutex);
        callbacks.swap (verifyCallbacks);
        verifyRunning = false;
    }
    if (shuttingDown || callbacks.empty())
        return;

    juce::MessageManager::callAsync ([life = lifecycle, callbacks = std::move (callbacks), result]
    {
        if (! life->alive)
            return;
        for (const auto& callback : callbacks)
            callback (result);
    });
}

bool AuthManager::startWorker (std::function<void()> task)
{
    const std::lock_guard<std::mutex> guard (lifecycleMutex);
    if (shuttingDown)
        return false;

    ++activeWorkers;
    const auto launched = juce::Thread::launch ([this, task = std::move (task)] { runWorkerTask (task); });
    if (! launched)
        --activeWorkers;
    return launched;
}

void AuthManager::runWorkerTask (const std::function<void()>& task)
{
    try
    {
        task();
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("Auth async worker failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Auth async worker failed with an unknown error.");
    }
    --activeWorkers;
}

void AuthManager::notifyListenersAsync()
{
    if (shuttingDown)
        return;
    juce::MessageManager::callAsync ([this, life = lifecycle]
    {
        if (life->alive)
            listeners.call ([] (Listener& l) { l.authStateChanged(); });
    });
}

void AuthManager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void AuthManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
