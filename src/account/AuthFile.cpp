#include "AuthManager.h"
#include "core/SettingsFile.h"

#include "core/AppData.h"
#include "core/SecureCredentialStore.h"

namespace
{
constexpr const char* tokenKey = "auth.jwt";
constexpr const char* serverUrlKey = "auth.serverUrl";
constexpr const char* requestedAtKey = "auth.signInRequestedAtMs";
constexpr const char* signInStateKey = "auth.signInState";

juce::String protectedTokenKey()
{
    return juce::String (tokenKey) + SecureCredentialStore::secureSuffix;
}
} // namespace

juce::PropertiesFile::Options AuthManager::makeAuthFileOptions()
{
    auto options = createSettingsFileOptions();
    options.filenameSuffix = ".auth";
    options.millisecondsBeforeSaving = 200;
    return options;
}

void AuthManager::loadPersistedState()
{
    SettingsFile file (makeAuthFileOptions());
    if (! file.isValidFile())
    {
        juce::Logger::writeToLog ("[Auth] loadPersistedJwt: settings file invalid");
        return;
    }

    juce::String loadedToken, loadedUrl;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        token = SecureCredentialStore::readValue (file, tokenKey);
        serverUrl = validateServerUrl (file.getValue (serverUrlKey, defaultServerUrl()));
        signInRequestedAtMs = file.getValue (requestedAtKey, "0").getLargeIntValue();
        signInState = file.getValue (signInStateKey).trim();
        verified = false;
        loadedToken = token;
        loadedUrl = serverUrl;
    }
    juce::Logger::writeToLog ("[Auth] loadPersistedJwt: jwtLen=" + juce::String (loadedToken.length())
                              + " server=" + loadedUrl);
}

// Called with stateMutex held.
void AuthManager::persistToken (const juce::String& newToken)
{
    SettingsFile file (makeAuthFileOptions());
    if (SecureCredentialStore::writeValue (file, tokenKey, newToken))
        return;

    // Protecting the new token failed: an older protected token must not survive, or the next
    // start would sign in the previous account. The new token lives in memory only.
    if (file.containsKey (protectedTokenKey()) || file.containsKey (tokenKey))
    {
        file.removeValue (protectedTokenKey());
        file.removeValue (tokenKey);
        file.saveIfNeeded();
    }
}

// Called with stateMutex held.
void AuthManager::clearPersistedState()
{
    SettingsFile file (makeAuthFileOptions());
    if (file.containsKey (tokenKey) || file.containsKey (protectedTokenKey()))
    {
        file.removeValue (tokenKey);
        file.removeValue (protectedTokenKey());
        file.saveIfNeeded();
    }
}
