#pragma once

#include "ai/service/AiModelInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

class AuthManager;
namespace juce { class PropertiesFile; }

// Which credentials a request travels with, the names of OpenAI-compatible endpoints, the model
// id a request is sent with, and Auto routing. Everything but AutoRouteContext::chooseModel runs
// on the message thread; auth and settings may be null (signed out, no settings file).

// The credential route of a request.
struct AiCredentials
{
    int kind = 0;           // 0 none (local agent, Quor or nothing configured), 1 account, 2 personal key
    juce::String key;       // kind 1: the account token; kind 2: the API key (empty for a keyless local server)
    juce::String serverUrl; // kind 1: the account service's base URL
    juce::String baseUrl;   // kind 2: the endpoint's base URL
};

// "agent", "personal_api_key" ("byok", "api_key"), "account" ("web", "login"), else "auto".
juce::String normalizeCredentialMode (const juce::String& text);

// The route without a settings file; token, serverUrl and apiKey are trimmed.
AiCredentials decideCredentialRoute (const juce::String& mode, bool signedIn, const juce::String& token,
                                     const juce::String& serverUrl, const juce::String& apiKey);

// The route from the settings' credential mode, key and base URL and the account's state. A
// personal-key mode without a key reaches a loopback base URL keyless.
AiCredentials resolveAiCredentials (const AuthManager* auth, juce::PropertiesFile* settings);

// The account is signed in and its token was confirmed by the service.
bool isVerifiedSignedIn (const AuthManager* auth);

// The default OpenAI-compatible base URL and the Opencode service's host (build settings).
juce::String defaultDirectBaseUrl();
juce::String opencodeApiHost();

// "Local API" for a loopback URL, "Opencode go" and "Opencode Zen" on the Opencode host (paths
// "/zen/go/" and "/zen/"), else the URL's host.
juce::String endpointPresetName (const juce::String& baseUrl);

// Models Auto may route to: on the personal-key route the configured direct model alone (none
// when it is blank or exactly "auto"); otherwise the hosted catalogue entries, cheapest first.
std::vector<AiModelInfo> collectAutoRouteModels (const std::vector<AiModelInfo>& catalogue, bool directMode,
                                                 const juce::String& directModelId);

// The local pick: the cheapest model for a short one-line edit request, the middle one otherwise.
// The model's apiModelId when set, else its id; empty without models.
juce::String chooseAutoModelForPrompt (const std::vector<AiModelInfo>& models, const juce::String& prompt);

// Per-request Auto routing state, copied into the request's worker.
struct AutoRouteContext
{
    bool isAuto = false;
    juce::String quorApiKey;
    std::vector<AiModelInfo> candidates;
    // The Quor model API endpoint (production unless a test points it at a loopback server).
    juce::String endpoint;

    // The model for this request: currentModel unless Auto; Quor's pick among the candidates, or
    // the local pick when Quor is not configured, fails or names no candidate. Blocks on the
    // network: worker threads only.
    juce::String chooseModel (const juce::String& prompt, const juce::String& currentModel) const;

    // The Quor request chooseModel sends (exposed for tests).
    juce::var buildQuorRequest (const juce::String& prompt) const;
};

AutoRouteContext buildAutoRouteContext (const juce::String& modelId, const AuthManager* auth,
                                        juce::PropertiesFile* settings);

// The model id a request is sent with: the Quor id, Auto's middle candidate, or the catalogue's
// provider model name (ids unchanged on the personal-key route).
juce::String resolveRequestModelId (const juce::String& modelId, const AuthManager* auth,
                                    juce::PropertiesFile* settings);
