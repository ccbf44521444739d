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

void AIPanelComponent::showAgentAccessMenu() { reportNotAvailable ("showAgentAccessMenu"); }
void AIPanelComponent::refreshTrackTabPage() {}
void AIPanelComponent::selectTrackTab (int) { reportNotAvailable ("selectTrackTab"); }
void AIPanelComponent::playTrackTab (int) { reportNotAvailable ("playTrackTab"); }
void AIPanelComponent::loadTemplates() {}
void AIPanelComponent::startQuorCommand() { reportNotAvailable ("startQuorCommand"); }
