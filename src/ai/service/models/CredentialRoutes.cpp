#include "CredentialRoutes.h"

#include "ModelCatalogueRules.h"

#include "account/AuthManager.h"
#include "ai/quor/QuorTransport.h"
#include "ai/service/ProviderUrls.h"
#include "core/SecureCredentialStore.h"
#include "platform/HttpUrl.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

#ifndef VELMORA_AI_DEFAULT_API_BASE_URL
 #define VELMORA_AI_DEFAULT_API_BASE_URL ""
#endif
#ifndef VELMORA_OPENCODE_API_HOST
 #define VELMORA_OPENCODE_API_HOST ""
#endif

namespace
{
constexpr int maxRoutePromptChars = 4000;

double estimatedCost (const AiModelInfo& m)
{
    return (m.inputCostPerMillion * 1500.0 + m.outputCostPerMillion * 2000.0) / 1000000.0 * 5.0;
}

// General decimal form, at most six significant digits, independent of the C locale.
juce::String priceText (double value)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::setprecision (6) << value;
    return juce::String (out.str());
}

juce::String sendableModelId (const AiModelInfo& m)
{
    return m.apiModelId.isNotEmpty() ? m.apiModelId : m.id;
}

} // namespace

juce::String normalizeCredentialMode (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "agent")
        return "agent";
    if (t == "personal_api_key" || t == "byok" || t == "api_key")
        return "personal_api_key";
    if (t == "account" || t == "web" || t == "login")
        return "account";
    return "auto";
}

AiCredentials decideCredentialRoute (const juce::String& mode, bool signedIn, const juce::String& token,
                                     const juce::String& serverUrl, const juce::String& apiKey)
{
    const auto m = normalizeCredentialMode (mode);
    const auto t = token.trim(), s = serverUrl.trim(), k = apiKey.trim();
    AiCredentials result;
    const bool accountUsable = signedIn && t.isNotEmpty();
    if ((m == "account" || m == "auto") && accountUsable)
    {
        result.kind = 1;
        result.key = t;
        result.serverUrl = s;
    }
    else if ((m == "personal_api_key" || m == "auto") && k.isNotEmpty())
    {
        result.kind = 2;
        result.key = k;
    }
    return result;
}

bool isVerifiedSignedIn (const AuthManager* auth)
{
    return auth != nullptr && auth->isSignedIn() && auth->isSessionVerified();
}

juce::String defaultDirectBaseUrl() { return VELMORA_AI_DEFAULT_API_BASE_URL; }
juce::String opencodeApiHost() { return VELMORA_OPENCODE_API_HOST; }

AiCredentials resolveAiCredentials (const AuthManager* auth, juce::PropertiesFile* settings)
{
    const auto apiKey = settings != nullptr ? SecureCredentialStore::readValue (*settings, "ai.apiKey").trim() : juce::String();
    const auto baseUrl = settings != nullptr ? settings->getValue ("ai.directBaseUrl", defaultDirectBaseUrl())
                                             : defaultDirectBaseUrl();
    const auto mode = normalizeCredentialMode (readCredentialMode (settings));

    if (mode == "personal_api_key" && apiKey.isEmpty() && isLoopbackUrl (baseUrl)
        && validateChatCompletionsBaseUrl (baseUrl).isEmpty())
    {
        AiCredentials keyless;
        keyless.kind = 2;
        keyless.baseUrl = baseUrl;
        return keyless;
    }

    auto result = decideCredentialRoute (mode, isVerifiedSignedIn (auth), auth != nullptr ? auth->getToken() : juce::String(),
                                         auth != nullptr ? auth->getServerUrl() : juce::String(), apiKey);
    if (result.kind == 2)
        result.baseUrl = baseUrl;
    return result;
}

juce::String endpointPresetName (const juce::String& baseUrl)
{
    if (isLoopbackUrl (baseUrl))
        return "Local API";
    const auto parts = velmora::platform::parseHttpUrl (baseUrl.trim().toStdString());
    if (! parts)
        return baseUrl.trim();
    const juce::String host (parts->host), path (parts->path);
    const auto opencode = opencodeApiHost();
    if (opencode.isNotEmpty() && host.equalsIgnoreCase (opencode))
    {
        if (path.startsWith ("/zen/go/"))
            return "Opencode go";
        if (path.startsWith ("/zen/"))
            return "Opencode Zen";
    }
    return host;
}

std::vector<AiModelInfo> collectAutoRouteModels (const std::vector<AiModelInfo>& catalogue, bool directMode,
                                                 const juce::String& directModelId)
{
    std::vector<AiModelInfo> result;
    if (directMode)
    {
        const auto id = directModelId.trim();
        if (id.isEmpty() || directModelId == "auto")
            return result;
        AiModelInfo direct;
        direct.id = direct.displayName = direct.apiModelId = id;
        result.push_back (direct);
        return result;
    }

    for (const auto& entry : catalogue)
        if (entry.id.isNotEmpty() && entry.id != "auto" && ! entry.id.startsWith ("local/") && ! entry.id.startsWith ("quor/"))
            result.push_back (entry);
    std::stable_sort (result.begin(), result.end(),
                      [] (const AiModelInfo& a, const AiModelInfo& b) { return estimatedCost (a) < estimatedCost (b); });
    return result;
}

juce::String chooseAutoModelForPrompt (const std::vector<AiModelInfo>& models, const juce::String& prompt)
{
    if (models.empty())
        return {};
    const bool simple = prompt.length() < 100 && ! prompt.containsChar ('\n')
                     && (prompt.containsIgnoreCase ("add track") || prompt.containsIgnoreCase ("mute")
                         || prompt.containsIgnoreCase ("volume") || prompt.containsIgnoreCase ("tempo")
                         || prompt.contains (juce::CharPointer_UTF8 ("\xe3\x83\x88\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xaf\xe3\x82\x92\xe8\xbf\xbd\xe5\x8a\xa0"))
                         || prompt.contains (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe9\x87\x8f"))
                         || prompt.contains (juce::CharPointer_UTF8 ("\xe3\x83\x86\xe3\x83\xb3\xe3\x83\x9d")));
    return sendableModelId (models[simple ? 0 : models.size() / 2]);
}

juce::var AutoRouteContext::buildQuorRequest (const juce::String& prompt) const
{
    auto* state = new juce::DynamicObject();
    state->setProperty ("task", "Select the least expensive available AI model capable of the user's DAW request. "
                                "Simple track, mixer or tempo edits need a fast model; composition and detailed "
                                "analysis need more reasoning. Choose only from the supplied options.");
    state->setProperty ("prompt", prompt.substring (0, maxRoutePromptChars));

    auto* criteria = new juce::DynamicObject();
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& c = candidates[i];
        criteria->setProperty ("m" + juce::String ((int) i),
                               c.id + "; input/output USD per million tokens: " + priceText (c.inputCostPerMillion) + "/"
                                   + priceText (c.outputCostPerMillion) + "; reasoning: " + (c.supportsReasoning ? "yes" : "no"));
    }
    auto* route = new juce::DynamicObject();
    route->setProperty ("type", "choice");
    route->setProperty ("instructions", "Choose the model for this request.");
    route->setProperty ("criteria", juce::var (criteria));
    auto* questions = new juce::DynamicObject();
    questions->setProperty ("route", juce::var (route));

    return QuorCommands::makeRequest (juce::var (state), juce::var (questions));
}

juce::String AutoRouteContext::chooseModel (const juce::String& prompt, const juce::String& currentModel) const
{
    if (! isAuto)
        return currentModel;
    const auto fallback = chooseAutoModelForPrompt (candidates, prompt);
    if (quorApiKey.isEmpty() || candidates.empty())
        return fallback;

    int status = 0;
    juce::String error;
    juce::var reply;
    try
    {
        reply = QuorCommands::sendHttpRequest (quorApiKey, buildQuorRequest (prompt), status, error, {},
                                               endpoint.isNotEmpty() ? endpoint : QuorCommands::productionUrl());
    }
    catch (const std::exception&)
    {
        return fallback;
    }
    if (error.isNotEmpty())
        return fallback;

    const auto choiceValue = reply.getProperty ("answers", {}).getProperty ("route", {}).getProperty ("choice", {});
    const auto choice = choiceValue.isString() || choiceValue.isInt() || choiceValue.isDouble() ? choiceValue.toString().trim()
                                                                                               : juce::String();
    for (size_t i = 0; i < candidates.size(); ++i)
        if (choice == "m" + juce::String ((int) i))
            return sendableModelId (candidates[i]);
    return fallback;
}

AutoRouteContext buildAutoRouteContext (const juce::String& modelId, const AuthManager* auth,
                                        juce::PropertiesFile* settings)
{
    AutoRouteContext context;
    context.isAuto = modelId == "auto";
    if (! context.isAuto)
        return context;
    const int kind = resolveAiCredentials (auth, settings).kind;
    const auto directModel = settings != nullptr ? settings->getValue ("ai.directModel") : juce::String();
    context.candidates = collectAutoRouteModels (auth != nullptr ? auth->getModelCatalog() : std::vector<AiModelInfo>(),
                                                 kind == 2, directModel);
    context.quorApiKey = QuorCommands::readApiKey (settings);
    context.endpoint = QuorCommands::productionUrl();
    return context;
}

juce::String resolveRequestModelId (const juce::String& modelId, const AuthManager* auth,
                                    juce::PropertiesFile* settings)
{
    if (isQuorModelId (modelId))
        return "quor/quor-latest";
    if (modelId == "auto")
        return chooseAutoModelForPrompt (buildAutoRouteContext (modelId, auth, settings).candidates, {});
    if (modelId.startsWith ("local/"))
        return auth != nullptr ? auth->resolveApiModelId (modelId) : modelId;
    if (resolveAiCredentials (auth, settings).kind == 2)
        return modelId;
    return auth != nullptr ? auth->resolveApiModelId (modelId) : modelId;
}
