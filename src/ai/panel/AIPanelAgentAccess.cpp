#include "ai/panel/AIPanelAgentAccess.h"
#include "ai/panel/AIPanelComponent.h"

#include "ai/service/AIComposeService.h"
#include "core/AppData.h"
#include "core/Localisation.h"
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

namespace
{
// A choice that arrives while a request runs is dropped: the level of a request stays fixed.
void applyAccessMenuChoice (const juce::WeakReference<juce::Component>& weak, int item)
{
    auto* panel = panelFromWeakReference (weak);
    if (panel == nullptr || item < 1 || item > 3 || panel->generating.load())
        return;
    panel->setAgentAccess (item - 1);
}
} // namespace

void AIPanelComponent::showAgentAccessMenu()
{
    if (generating.load())
        return;

    juce::PopupMenu menu;
    menu.addSectionHeader (uiText ("Agent access", "エージェントのアクセス範囲"));
    menu.addItem (1, uiText ("Inspect only", "閲覧のみ"), true, configuredAgentAccess == 0);
    menu.addItem (2, uiText ("DAW controls", "DAW操作"), true, configuredAgentAccess == 1);
    menu.addItem (3, uiText ("Full access: files / commands / web / plugins", "フルアクセス: ファイル / コマンド / Web / プラグイン"),
                  true, configuredAgentAccess == 2);
    menu.addSeparator();
    menu.addItem (4, uiText ("Settings: AI Assist > AI access", "設定: AIアシスト > AIアクセス"), false, false);
    menu.addItem (5, uiText ("Full access runs with your user permissions.", "フルアクセスはあなたのユーザー権限で実行されます。"),
                  false, false);

    juce::WeakReference<juce::Component> weak (this);
    if (accessMenuAnswer)
    {
        applyAccessMenuChoice (weak, accessMenuAnswer (menu));
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&accessButton),
                        [weak] (int item) { applyAccessMenuChoice (weak, item); });
}
