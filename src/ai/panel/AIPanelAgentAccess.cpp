#include "ai/panel/AIPanelAgentAccess.h"
#include "ai/panel/AIPanelComponent.h"

#include "ai/service/AIComposeService.h"
#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"

juce::ChangeBroadcaster& agentAccessChangeBroadcaster()
{
    static juce::ChangeBroadcaster broadcaster;
    return broadcaster;
}

namespace
{
// Full access needs the Auto mode; DAW access leaves Analyze and Chat. True when the mode changed.
bool applyAccessModeRule (juce::ComboBox& modeBox, int level)
{
    const int mode = modeBox.getSelectedId();
    if ((level == 2 && mode != 3) || (level == 1 && (mode == 2 || mode == 5)))
    {
        modeBox.setSelectedId (3, juce::dontSendNotification);
        return true;
    }
    return false;
}
} // namespace

void AIPanelComponent::setAgentAccess (int level)
{
    level = level == 2 ? 2 : (level != 0 ? 1 : 0);
    bool modeSwitched = false;

    for (auto* panel : owner.getAiPanels())
    {
        if (panel == nullptr || panel == this)
            continue;
        panel->configuredAgentAccess = level;
        if (applyAccessModeRule (panel->modeBox, level))
        {
            modeSwitched = true;
            panel->updateModeButton();
        }
        panel->updateAgentAccessButton();
        panel->resized();
    }

    configuredAgentAccess = level;
    if (applyAccessModeRule (modeBox, level))
    {
        modeSwitched = true;
        updateModeButton();
    }
    updateAgentAccessButton();
    resized();
    if (level == 2)
        setCliWorkspaceTrusted (true);

    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    SettingsFile settings (options);
    if (settings.isValidFile())
    {
        settings.setValue ("ai.agentAccess", level == 2 ? "full" : (level == 1 ? "project" : "read_only"));
        if (level == 2)
            settings.setValue ("ai.cliWorkspaceTrusted", true);
        if (modeSwitched)
            settings.setValue ("ai.mode", "chat");
        settings.saveIfNeeded();
    }

    agentAccessChangeBroadcaster().sendChangeMessage();
}
