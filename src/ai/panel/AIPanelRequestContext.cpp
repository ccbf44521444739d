// What a request tells the model: the prompt context of the panel's current state, the agent
// system prompt and user instructions built from it, and the attachments read at send time.
// Message thread.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/context/AgentPromptContext.h"
#include "ai/service/context/AgentSystemPrompt.h"
#include "ai/service/context/AiDataCleanup.h"
#include "ai/service/context/AttachmentIntake.h"
#include "core/AppData.h"
#include "editor/MainComponent.h"

#include <utility>

AgentPromptContext AIPanelComponent::makeAgentPromptContext() const
{
    AgentPromptContext context { owner.getProject(), owner.getPluginHost(), owner.getInstrumentTemplates(),
                                 owner.getCollections() };
    context.selectedTrackIndex = owner.getSelectedTrack();
    context.selectedClipIndex = owner.getSelectedClip();
    context.prompt = lastSubmittedPrompt;
    context.requestMode = requestMode;
    context.mode = requestMode != 0 ? requestMode : modeBox.getSelectedId();
    // Analyze and Chat requests never run with more than inspection access.
    context.agentAccess = (context.mode == 2 || context.mode == 5) ? 0 : juce::jlimit (0, 2, requestAgentAccess);
    context.applySafetyMode = applySafetyMode;
    return context;
}

juce::String AIPanelComponent::buildAgentSystemPrompt() const
{
    return ::buildAgentSystemPrompt (makeAgentPromptContext());
}

juce::String AIPanelComponent::buildUserInstructions() const
{
    return ::buildUserInstructions (responseLanguage, customPrompt);
}

std::vector<AiAttachment> AIPanelComponent::collectAttachments()
{
    // Emptied first: refused files are dropped too, and nothing re-reads them.
    const auto files = std::exchange (pendingAttachments, {});
    auto intake = intakeAttachments (files, resolveModelId());
    for (const auto& warning : intake.warnings)
        appendMessage ("warning", warning);
    refreshChatHeader();
    return std::move (intake.attachments);
}

void AIPanelComponent::cleanUpAiDataIfHistoryExists()
{
    if (appDataDirectory().getChildFile ("ai-generation-history.json").existsAsFile())
        cleanUpAiDataFolders();
}
