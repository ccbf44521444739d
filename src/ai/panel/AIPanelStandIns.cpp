// Members of the panel whose behaviour arrives with later work (Quor commands).
// Each tells the user where it is reached and changes nothing.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "editor/MainComponent.h"

void AIPanelComponent::reportNotAvailable (const juce::String& member)
{
    owner.reportNotAvailable ("AIPanelComponent::" + member);
}

void AIPanelComponent::startQuorCommand() { reportNotAvailable ("startQuorCommand"); }
