// Music candidates kept as artifacts of the panel's chat session, and the one-time import of
// candidates from the generation history. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/sessions/ChatSessionStore.h"

void AIPanelComponent::storeCandidateArtifact (const MusicCandidate& candidate)
{
    const auto* session = sessionStore.findSession (activeSessionId);
    if (session == nullptr)
        return;
    // An updated candidate keeps its place; a new one follows the latest turn.
    int afterTurnIndex = (int) session->turns.size();
    for (const auto& artifact : session->artifacts)
    {
        if (artifact.getDynamicObject() != nullptr && artifact.getProperty ("id", {}).toString() == candidate.id)
        {
            afterTurnIndex = (int) artifact.getProperty ("afterTurnIndex", 0);
            break;
        }
    }
    sessionStore.upsertArtifact (activeSessionId, musicCandidateToArtifact (candidate, afterTurnIndex));
}

void AIPanelComponent::importLegacyCandidates()
{
    const auto* session = sessionStore.findSession (activeSessionId);
    if (session == nullptr || ! session->artifacts.isEmpty() || historyEntries.isEmpty())
        return;
    const auto id = activeSessionId;
    for (const auto& [candidate, afterTurnIndex] : collectLegacyCandidates (*session, historyEntries))
        sessionStore.upsertArtifact (id, musicCandidateToArtifact (candidate, afterTurnIndex));
}
