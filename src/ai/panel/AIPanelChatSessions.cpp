// Chat sessions as the send road needs them.
#include "ai/panel/AIPanelComponent.h"

#include "ai/service/sessions/ChatSessionStore.h"

void AIPanelComponent::startNewChatSession()
{
    // The shown conversation keeps its session; otherwise a send starts a new one.
    if (! conversationShown || sessionStore.findSession (activeSessionId) == nullptr)
    {
        activeSessionId = sessionStore.createSession ({});
        sessionStore.setActiveSessionId (activeSessionId);
    }
    conversationShown = true;
    refreshChatHeader();
    refreshSessionList();
}
