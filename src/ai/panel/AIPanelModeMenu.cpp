// The mode button's menu: the five request modes, opening upwards in one column.
#include "ai/panel/AIPanelComponent.h"

#include "core/Localisation.h"

juce::PopupMenu AIPanelComponent::buildModeMenu() const
{
    const int current = modeBox.getSelectedId();
    juce::PopupMenu menu;
    const auto add = [&menu, current] (int id, const juce::String& text) { menu.addItem (id, text, true, id == current); };
    add (3, uiText ("Auto - AI picks compose / edit / answer", "自動 - AIが作曲 / 編集 / 回答を選択"));
    add (1, uiText ("Compose - always generate new music", "作曲 - 常に新しい音楽を生成"));
    add (4, uiText ("Arrange - edit the existing song only", "アレンジ - 今の曲だけを編集"));
    add (2, uiText ("Analyze - review only, change nothing", "分析 - 確認のみ、何も変更しない"));
    add (5, uiText ("Chat - talk only, change nothing", "チャット - 会話のみ、何も変更しない"));
    return menu;
}

void AIPanelComponent::showModeMenu()
{
    auto menu = buildModeMenu();
    juce::WeakReference<juce::Component> weak (this);
    auto onResult = [weak] (int result)
    {
        auto* panel = panelFromWeakReference (weak);
        if (panel == nullptr || result < 1 || result > 5)
            return;
        panel->modeBox.setSelectedId (result, juce::sendNotificationSync);
    };

    if (modeMenuAnswer != nullptr)
    {
        onResult (modeMenuAnswer (menu));
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&modeButton)
                            .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards)
                            .withMinimumNumColumns (1)
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (36),
                        onResult);
}
