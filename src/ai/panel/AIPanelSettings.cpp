#include "ai/panel/AIPanelComponent.h"
#include "core/SettingsFile.h"
#include "core/NumberText.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/models/ModelCatalogueRules.h"
#include "ai/service/models/PanelSettingValues.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "ui/Theme.h"

namespace
{
// The settings file as the panel opens it: writes are saved 200 ms after the last change (and
// at the latest when the object goes).
juce::PropertiesFile::Options panelSettingsOptions()
{
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    return options;
}
} // namespace

void AIPanelComponent::updateModeButton()
{
    const int id = modeBox.getSelectedId();
    const bool autoMode = id != 1 && id != 2 && id != 4 && id != 5;
    modeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (autoMode ? 0xff1a1a1c : 0xff28282c));
    modeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (autoMode ? 0xffe4e4e7 : 0xffffffff));
    modeButton.repaint();

    juce::String text, placeholder;
    switch (id)
    {
        case 1: text = uiText ("Compose", "作曲"); placeholder = uiText ("Describe the music to generate...", "生成する音楽を説明..."); break;
        case 2: text = uiText ("Analyze", "分析"); placeholder = uiText ("Ask for feedback on the current song...", "今の曲へのフィードバックを依頼..."); break;
        case 4: text = uiText ("Arrange", "アレンジ"); placeholder = uiText ("Describe how to change the current song...", "今の曲の変え方を説明..."); break;
        case 5: text = uiText ("Chat", "チャット"); placeholder = uiText ("Ask anything about music or this app...", "音楽やこのアプリについて質問..."); break;
        default: text = uiText ("Auto", "自動"); placeholder = uiText ("Describe music, an edit, or a question...", "音楽、編集、質問を入力..."); break;
    }
    modeButton.setButtonText (text);
    modeButton.setTooltip (generating.load()
                               ? uiText ("Mode changes apply to your next request. The current request keeps its original mode.",
                                         "モードの変更は次のリクエストから適用されます。実行中のリクエストは元のモードのままです。")
                               : uiText ("Click to choose: Auto / Compose / Arrange / Analyze / Chat",
                                         "クリックして選択：自動 / 作曲 / アレンジ / 分析 / チャット"));
    promptEditor.setTextToShowWhenEmpty (placeholder, juce::Colour (0xffcfcfd5));
    updateSendButton();
    repaint();
}

void AIPanelComponent::updateSendButton()
{
    juce::String icon;
    juce::uint32 colour;
    juce::String tooltip;
    bool enabled = true;
    if (stopping.load())
    {
        icon = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xa0"));
        colour = 0xff5f5550;
        tooltip = uiText ("Stopping generation...", "生成を停止しています...");
        enabled = false;
    }
    else if (generating.load() && conversationShown)
    {
        icon = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xa0"));
        colour = 0xff8a3238;
        tooltip = uiText ("Stop generation", "生成を停止");
    }
    else
    {
        icon = juce::String (juce::CharPointer_UTF8 ("\xe2\x9e\xa4"));
        colour = 0xff2e2820;
        tooltip = uiText ("Send (Enter)", "送信 (Enter)");
    }
    sendButton.setButtonText (icon);
    sendButton.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    sendButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (colour));
    sendButton.setTooltip (tooltip);
    sendButton.setEnabled (enabled);
}

void AIPanelComponent::saveSettings()
{
    SettingsFile file (panelSettingsOptions());
    if (! file.isValidFile())
        return;
    file.setValue ("ai.mode", storedRequestModeName (modeBox.getSelectedId()));
    file.setValue ("ai.model", modelId);
    file.setValue ("ai.reasoningEffort", reasoningEffort);
    file.setValue ("ai.agentAccess", agentAccessName (configuredAgentAccess));
    file.saveIfNeeded();
}

void AIPanelComponent::loadSettings()
{
    SettingsFile file (panelSettingsOptions());
    if (! file.isValidFile())
        return;
    modeBox.setSelectedId (parseAIRequestMode (file.getValue ("ai.mode", "auto")), juce::dontSendNotification);
    const auto storedModel = migrateLegacyModelId (file.getValue ("ai.model", "auto"));
    if (storedModel.isNotEmpty())
        selectModel (storedModel);
    reasoningEffort = file.getValue ("ai.reasoningEffort", defaultReasoningEffortFor (modelId));
    refreshEffortButton();
    applySafetyMode = normalizeApplySafetyMode (file.getValue ("ai.applySafetyMode", "confirm_destructive"));
    confirmDestructive = ! isDirectApplySafetyMode (applySafetyMode);
    setCliWorkspaceTrusted (file.getBoolValue ("ai.cliWorkspaceTrusted", false));
    configuredAgentAccess = parseAgentAccess (file.getValue ("ai.agentAccess", "project"));
    updateAgentAccessButton();
    customPrompt = file.getValue ("ai.customPrompt").trim();
    responseLanguage = file.getValue ("ai.responseLanguage", "Auto").trim();
    chatFontSize = (float) juce::jlimit (11.0, 20.0, NumberText::leadingDouble (file.getValue ("ui.chatFontSize4"), 16.0));
    promptFontSize = readPromptFontSize (file);
    transcriptEditor.applyFontToAllText (localizedUiFont (chatFontSize), true);
    applyPromptEditorFontSize (promptEditor, promptFontSize);
    updatePromptEditorHeight();
}

void AIPanelComponent::refreshSettingsPage()
{
    const auto language = [this]
    {
        const char* names[] = { "Japanese", "English", "Chinese", "Korean" };
        for (int i = 0; i < 4; ++i)
            if (responseLanguage.equalsIgnoreCase (names[i]))
                return i + 2;
        return 1;
    }();
    responseLanguageBox.setSelectedId (language, juce::dontSendNotification);

    SettingsFile file (panelSettingsOptions());
    const auto format = file.isValidFile() ? composeFormatFromName (readComposeFormatSetting (file)) : 5;
    noteFormatBox.setSelectedId (composeFormatBoxId (format), juce::dontSendNotification);

    applyModeBox.setSelectedId (isDirectApplySafetyMode (applySafetyMode) ? 2 : 1, juce::dontSendNotification);
    chatFontSlider.setValue (chatFontSize, juce::dontSendNotification);
    promptFontSlider.setValue (promptFontSize, juce::dontSendNotification);
    customPromptEditor.setText (customPrompt, false);
}

void AIPanelComponent::savePanelSettings()
{
    switch (responseLanguageBox.getSelectedId())
    {
        case 2: responseLanguage = "Japanese"; break;
        case 3: responseLanguage = "English"; break;
        case 4: responseLanguage = "Chinese"; break;
        case 5: responseLanguage = "Korean"; break;
        default: responseLanguage = "Auto"; break;
    }
    applySafetyMode = applyModeBox.getSelectedId() == 2 ? "direct" : "confirm_destructive";
    confirmDestructive = ! isDirectApplySafetyMode (applySafetyMode);
    chatFontSize = (float) juce::jlimit (11.0, 20.0, chatFontSlider.getValue());
    promptFontSize = limitPromptFontSize (promptFontSlider.getValue());
    customPrompt = customPromptEditor.getText().trim();

    transcriptEditor.applyFontToAllText (localizedUiFont (chatFontSize), true);
    applyPromptEditorFontSize (promptEditor, promptFontSize);
    updatePromptEditorHeight();

    // A file that cannot be opened or saved is reported, not passed off as saved.
    bool saved = false;
    {
        SettingsFile file (panelSettingsOptions());
        if (file.isValidFile())
        {
            file.setValue ("ai.responseLanguage", responseLanguage);
            file.setValue ("ai.composeFormat", composeFormatNameForBoxId (noteFormatBox.getSelectedId()));
            file.setValue ("ai.applySafetyMode", applySafetyMode);
            file.setValue ("ai.reviewBeforeApply", confirmDestructive);
            file.setValue ("ui.chatFontSize4", (double) chatFontSize);
            file.setValue ("ui.promptFontSize5", (double) promptFontSize);
            if (customPrompt.isEmpty())
                file.removeValue ("ai.customPrompt");
            else
                file.setValue ("ai.customPrompt", customPrompt);
            saved = file.saveIfNeeded();
        }
    }
    settingsStatusLabel.setText (saved ? uiText ("Settings saved.", "設定を保存しました。")
                                       : uiText ("Settings could not be saved.", "設定を保存できませんでした。"),
                                 juce::dontSendNotification);
    resized();
    repaint();
}

void AIPanelComponent::setActivePage (int page)
{
    if (page == activePage)
        return;
    activePage = page;
    if (page == 5)
        refreshSettingsPage();
    else if (page == 3)
        refreshTrackTabPage();
    else if (page == 4 && instrumentBrowser != nullptr)
        instrumentBrowser->refreshList();
    resized();
    repaint();
}

void AIPanelComponent::handleDestructiveConfirmation (const juce::WeakReference<juce::Component>& weak, int result,
                                                      const std::function<void()>& action)
{
    auto* panel = panelFromWeakReference (weak);
    if (panel == nullptr)
        return;
    if (result == 1)
    {
        if (action)
            action();
        return;
    }
    panel->appendMessage ("system", uiText ("AI destructive action was cancelled.", "AIの破壊的な操作はキャンセルされました。"));
}

void AIPanelComponent::refreshChatHeader()
{
    const auto* session = sessionStore.findSession (activeSessionId);
    sessionTitleLabel.setText (session != nullptr && session->title.isNotEmpty() ? session->title : uiText ("Chat", "チャット"),
                               juce::dontSendNotification);
    attachButton.setButtonText (pendingAttachments.empty() ? juce::String ("+") : "+" + juce::String ((int) pendingAttachments.size()));
    juce::StringArray names;
    for (const auto& f : pendingAttachments)
        names.add (f.getFileName());
    attachmentStripButton.setButtonText (uiText ("Attached: ", "添付: ") + names.joinIntoString (", "));
    if (attachmentStripButton.isVisible() != ! pendingAttachments.empty() && getWidth() > 0)
        resized();
}
