// Automatic session titles: one model request per session and panel, on a worker of its own.
#include "ai/panel/AIPanelComponent.h"
#include "core/SettingsFile.h"

#include "ai/service/models/SendGateRules.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/ProviderUrls.h"
#include "ai/service/models/CredentialRoutes.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "core/AppData.h"
#include "editor/MainComponent.h"

#include <thread>

namespace
{
const char* const sessionTitleSystemPrompt =
    "You name chat conversations in a music production app. Reply with ONLY a short title for the conversation: "
    "no quotes, no punctuation at the end, no explanation. Use the same language as the user's message. "
    "Japanese: at most 20 characters. Other languages: at most 6 words. Describe the musical task or topic "
    "(for example the genre, piece or edit), not the wording of the request.";

juce::String firstTurnText (const ChatSession& session, const char* role)
{
    for (const auto& turn : session.turns)
        if (turn.role == role && turn.text.isNotEmpty())
            return turn.text;
    return {};
}
} // namespace

void AIPanelComponent::requestAutoTitle (const juce::String& sessionId)
{
    const auto* session = sessionStore.findSession (sessionId);
    if (session == nullptr || ! session->autoTitle || pendingTitleSessions.contains (sessionId))
        return;
    const auto userText = firstTurnText (*session, "user");
    const auto assistantText = firstTurnText (*session, "assistant");
    if (userText.trim().isEmpty() || assistantText.trim().isEmpty() || usesLocalOrQuorModel())
        return;

    SettingsFile settings (createSettingsFileOptions());
    auto* settingsFile = settings.isValidFile() ? &settings : nullptr;
    const auto credentials = resolveAiCredentials (&owner.getAuthManager(), settingsFile);
    if (! hasUsableCredentials (credentials))
        return;

    pendingTitleSessions.add (sessionId);
    const auto userPrompt = "User message:\n" + userText.substring (0, 1500) + "\n\nAssistant reply:\n"
                          + assistantText.substring (0, 1500) + "\n\nTitle:";
    const auto requestModel = resolveModelId();
    const auto route = buildAutoRouteContext (modelId, &owner.getAuthManager(), settingsFile);
    juce::WeakReference<juce::Component> weak (this);

    std::thread ([weak, sessionId, userPrompt, requestModel, route, credentials]
    {
        ChatCompletionResult result;
        try
        {
            const auto chosen = route.chooseModel (userPrompt, requestModel);
            AIComposeService service;
            service.setServerUrl (credentials.serverUrl);
            if (credentials.baseUrl.isNotEmpty())
                service.apiBaseUrl = credentials.baseUrl;
            result = service.sendChat (credentials.key, chosen, sessionTitleSystemPrompt, userPrompt, {});
        }
        catch (...)
        {
            result = {};
            result.errorText = "title request failed";
        }
        juce::MessageManager::callAsync ([weak, sessionId, result]
        {
            auto* panel = panelFromWeakReference (weak);
            if (panel == nullptr)
                return;
            ++panel->titleResultsReceived;
            if (result.errorText.isNotEmpty())
                return;
            if (panel->sessionStore.applyGeneratedTitle (sessionId, result.answer))
            {
                panel->refreshChatHeader();
                panel->refreshSessionList();
            }
        });
    }).detach();
}
