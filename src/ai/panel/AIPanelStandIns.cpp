// Members of the panel whose behaviour arrives with later work (sending, results, conversation,
// model choice, sessions, history, templates, song tabs, tools). Each tells the user where it
// is reached and changes nothing.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "editor/MainComponent.h"

void AIPanelComponent::reportNotAvailable (const juce::String& member)
{
    owner.reportNotAvailable ("AIPanelComponent::" + member);
}

void AIPanelComponent::submitPrompt (const juce::String&, bool) { reportNotAvailable ("submitPrompt"); }
void AIPanelComponent::showAgentAccessMenu() { reportNotAvailable ("showAgentAccessMenu"); }
void AIPanelComponent::showCleanUpMenu() { reportNotAvailable ("showCleanUpMenu"); }
void AIPanelComponent::openNewChatSession() { reportNotAvailable ("openNewChatSession"); }
void AIPanelComponent::openChatSession (const juce::String&) { reportNotAvailable ("openChatSession"); }
void AIPanelComponent::updateParallelSessionsBadge() {}
void AIPanelComponent::loadHistory() { cleanUpAiDataIfHistoryExists(); }
void AIPanelComponent::refreshHistoryList() {}
void AIPanelComponent::updateHistoryControls() {}
void AIPanelComponent::useHistoryPrompt() { reportNotAvailable ("useHistoryPrompt"); }
void AIPanelComponent::reimportOrReapplyHistoryEntry() { reportNotAvailable ("reimportOrReapplyHistoryEntry"); }
void AIPanelComponent::revertHistoryEntry() { reportNotAvailable ("revertHistoryEntry"); }
void AIPanelComponent::startQuorCommand() { reportNotAvailable ("startQuorCommand"); }
