// The panel's model questions: the effort levels of its model and the id a request is sent with.
#include "ai/panel/AIPanelComponent.h"
#include "core/SettingsFile.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/models/CredentialRoutes.h"
#include "ai/service/models/ModelCatalogueRules.h"
#include "core/AppData.h"
#include "editor/MainComponent.h"

juce::StringArray AIPanelComponent::supportedEffortLevels() const
{
    if (isCursorCliModelId (modelId) || isClaudeCliModelId (modelId) || isCodexAppServerModelId (modelId))
        return supportedEffortLevelsFor (modelId, nullptr, nullptr);
    SettingsFile file (createSettingsFileOptions());
    return supportedEffortLevelsFor (modelId, &owner.getAuthManager(), file.isValidFile() ? &file : nullptr);
}

juce::String AIPanelComponent::resolveModelId() const
{
    SettingsFile file (createSettingsFileOptions());
    return resolveRequestModelId (modelId, &owner.getAuthManager(), file.isValidFile() ? &file : nullptr);
}
