#pragma once

#include "ai/service/AiModelInfo.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The account confirmed by the service; signed in exactly when id is not empty.
struct AccountState
{
    juce::String id, email, name, image;
};

// Sign-in to the account service: the token from a browser sign-in, the account it verifies to,
// the service URL, and the AI model catalogue served with the same token. Network work runs on
// worker threads; callbacks and listener calls arrive on the message thread. No two of the locks
// below are ever held together, and none across a request, a callback or a listener call. The
// token never reaches a log line or a file in clear text.
class AuthManager final
{
public:
    struct AuthResult
    {
        bool ok = false;
        int statusCode = 0;     // HTTP status; 0 when no answer was read
        juce::String message;   // English failure text, empty on success
        AccountState account;
        juce::String token;     // set only by a successful desktop-token sign-in
    };

    using AuthCallback = std::function<void (const AuthResult&)>;
    using CatalogCallback = std::function<void (bool delivered)>;
    using Clock = std::function<juce::int64()>;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void authStateChanged() = 0;
    };

    // A browser sign-in's callback is accepted only within this time after it was started.
    static constexpr juce::int64 signInLifetimeMs = 600000;

    AuthManager();
    explicit AuthManager (Clock wallClockMs);
    ~AuthManager();

    // Getters; any thread.
    juce::String getServerUrl() const;
    bool isSignedIn() const;
    AccountState getAccountState() const;
    juce::String getToken() const;
    bool isSessionVerified() const;
    juce::int64 getVerifiedAtMs() const;

    // Sign-in (message thread). The URL carries a fresh random "state" that the service hands
    // back in its callback; it is kept with the time in the account file.
    juce::String beginDesktopSignIn();
    // True only for the state of the pending sign-in, within signInLifetimeMs of its start. Every
    // call uses the pending request up, whatever it answers.
    bool consumeRecentSignInRequest (const juce::String& callbackState);
    bool consumeDesktopSignInRequest (const juce::String& callbackState) { return consumeRecentSignInRequest (callbackState); }
    void submitDesktopTokenAsync (const juce::String& token, AuthCallback callback);
    void refreshAccountAsync (AuthCallback callback);
    void signOut();

    // Blocking forms, for worker threads.
    AuthResult signInWithDesktopToken (const juce::String& token);
    AuthResult verifySession();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Model catalogue.
    std::vector<AiModelInfo> getModelCatalog() const;
    bool isModelCatalogLoaded() const noexcept { return catalogLoaded.load(); }
    void refreshModelCatalogAsync (CatalogCallback callback);
    juce::String resolveApiModelId (const juce::String& modelId) const;
    juce::String getDefaultReasoningEffort (const juce::String& modelId) const;
    bool isReasoningEffortLocked (const juce::String& modelId) const;

    // Service requests.
    AuthResult getWithBearer (const juce::String& path, const juce::String& token);
    static AuthResult parseAccountResponse (const juce::var& value);
    static juce::String validateServerUrl (const juce::String& text);
    static juce::String defaultServerUrl();
    static juce::String serviceDomain();
    bool readResponseBody (const std::shared_ptr<juce::InputStream>& stream, juce::MemoryBlock& block);
    void cancelActiveRequests();

    // The account file (Velmora.auth beside the settings).
    static juce::PropertiesFile::Options makeAuthFileOptions();

private:
    struct LifecycleState
    {
        std::atomic<bool> alive { true };
    };

    void loadPersistedState();
    void persistToken (const juce::String& token);
    void clearPersistedState();

    bool startWorker (std::function<void()> task);
    void runWorkerTask (const std::function<void()>& task);
    void deliverVerifyResult (const AuthResult& result);
    void notifyListenersAsync();

    void fetchModelCatalog();
    void finishCatalogRefresh (bool delivered);
    bool findCatalogEntry (const juce::String& modelId, AiModelInfo& entry) const;

    void registerActiveStream (const std::shared_ptr<juce::InputStream>& stream);
    void unregisterActiveStream (const std::shared_ptr<juce::InputStream>& stream);

    Clock now;

    mutable std::mutex stateMutex;
    AccountState account;
    juce::String token;
    juce::String serverUrl;
    juce::int64 verifiedAtMs = 0;
    bool verified = false;
    juce::int64 signInRequestedAtMs = 0;
    juce::String signInState;

    std::mutex verifyMutex;
    bool verifyRunning = false;
    std::vector<AuthCallback> verifyCallbacks;

    mutable std::mutex catalogMutex;
    std::vector<AiModelInfo> modelCatalog;
    std::atomic<bool> catalogLoaded { false };
    std::atomic<bool> catalogRefreshRunning { false };
    std::vector<CatalogCallback> catalogCallbacks;

    std::atomic<bool> shuttingDown { false };
    std::atomic<int> activeWorkers { 0 };
    std::mutex lifecycleMutex;

    std::mutex streamsMutex;
    std::vector<std::shared_ptr<juce::InputStream>> activeStreams;

    std::shared_ptr<LifecycleState> lifecycle;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (AuthManager)
};

// The model list that does not come from the service. Each call builds a new list; any thread.
std::vector<AiModelInfo> builtInModelCatalog();
std::vector<AiModelInfo> builtInModelCatalogWithCodexModels();
std::vector<AiModelInfo> loadModelOverrides();
std::vector<AiModelInfo> loadFallbackModelCatalog();
// The fallback's local-agent entries, then the hosted ones (replacing a local entry of equal id).
std::vector<AiModelInfo> mergeHostedModelCatalog (const std::vector<AiModelInfo>& hosted);
// One catalogue entry from a JSON object as the service and models.json write it; false (and no
// entry) for a non-object or an empty "id".
bool readModelInfo (const juce::var& element, AiModelInfo& entry);
