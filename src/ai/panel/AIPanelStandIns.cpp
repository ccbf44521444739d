// Members of the panel whose behaviour arrives with later work (the access menu, Quor commands).
// Each tells the user where it is reached and changes nothing.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/quor/QuorTransport.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"

void AIPanelComponent::reportNotAvailable (const juce::String& member)
{
    owner.reportNotAvailable ("AIPanelComponent::" + member);
}

void AIPanelComponent::showAgentAccessMenu() { reportNotAvailable ("showAgentAccessMenu"); }
// The send road's form: the latest prompt, the configured key and no queued operations.
void AIPanelComponent::startQuorCommand()
{
    juce::String apiKey;
    {
        SettingsFile settings;
        apiKey = QuorCommands::readApiKey (settings.isValidFile() ? static_cast<juce::PropertiesFile*> (&settings) : nullptr);
    }
    startQuorCommand (lastSubmittedPrompt, apiKey, {});
}
