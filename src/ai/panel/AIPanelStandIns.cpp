// The panel's report for a member whose behaviour is not in this build: it tells the user where
// the member was reached and changes nothing.
#include "ai/panel/AIPanelComponent.h"

#include "editor/MainComponent.h"

void AIPanelComponent::reportNotAvailable (const juce::String& member)
{
    owner.reportNotAvailable ("AIPanelComponent::" + member);
}
