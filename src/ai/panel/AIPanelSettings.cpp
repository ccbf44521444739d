#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "ui/Theme.h"

int parseAIRequestMode (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "compose")
        return 1;
    if (t == "arrange" || t == "edit")
        return 4;
    if (t == "analyze" || t == "analysis")
        return 2;
    if (t == "chat_only" || t == "chat-only" || t == "conversation")
        return 5;
    return 3;
}

namespace
{
const char* storedModeName (int id)
{
    switch (id)
    {
        case 1: return "compose";
        case 4: return "arrange";
        case 2: return "analyze";
        case 5: return "chat_only";
        default: return "chat";
    }
}

const char* accessName (int level)
{
    return level == 2 ? "full" : level == 0 ? "read_only" : "project";
}

int parseAccess (const juce::String& text)
{
    return text == "full" ? 2 : text == "read_only" ? 0 : 1;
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
    juce::PropertiesFile file (createSettingsFileOptions());
    if (! file.isValidFile())
        return;
    file.setValue ("ai.mode", storedModeName (modeBox.getSelectedId()));
    file.setValue ("ai.model", modelId);
    file.setValue ("ai.reasoningEffort", reasoningEffort);
    file.setValue ("ai.agentAccess", accessName (configuredAgentAccess));
    file.saveIfNeeded();
}

void AIPanelComponent::loadSettings()
{
    juce::PropertiesFile file (createSettingsFileOptions());
    if (! file.isValidFile())
        return;
    modeBox.setSelectedId (parseAIRequestMode (file.getValue ("ai.mode", "auto")), juce::dontSendNotification);
    const auto storedModel = migrateLegacyModelId (file.getValue ("ai.model", "auto"));
    if (storedModel.isNotEmpty())
        selectModel (storedModel);
    const auto defaultEffort = (modelId == "local/codex-app-server/gpt-6-astra" || modelId == "openai/gpt-6-astra") ? "low" : "";
    reasoningEffort = file.getValue ("ai.reasoningEffort", defaultEffort);
    refreshEffortButton();
    applySafetyMode = file.getValue ("ai.applySafetyMode", "confirm_destructive").trim() == "direct" ? "direct" : "confirm_destructive";
    setCliWorkspaceTrusted (file.getBoolValue ("ai.cliWorkspaceTrusted", false));
    configuredAgentAccess = parseAccess (file.getValue ("ai.agentAccess", "project"));
    updateAgentAccessButton();
    customPrompt = file.getValue ("ai.customPrompt").trim();
    responseLanguage = file.getValue ("ai.responseLanguage").trim();
    chatFontSize = (float) juce::jlimit (11.0, 20.0, file.getDoubleValue ("ui.chatFontSize4", 16.0));
    const double prompt = file.getDoubleValue ("ui.promptFontSize5", 16.0);
    promptFontSize = prompt <= 0.0 ? 16.0f : (float) juce::jlimit (14.0, 28.0, prompt);
    transcriptEditor.applyFontToAllText (localizedUiFont (chatFontSize), true);
    applyPromptEditorFontSize (promptEditor, promptFontSize);
    updatePromptEditorHeight();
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

void AIPanelComponent::refreshSessionList()
{
    ++sessionListRebuilds;
    if (sessionListModel == nullptr)
        return;
    sessionListModel->rebuildRows (sessionSearchEditor.getText());
    sessionList.updateContent();
    sessionList.repaint();
}

void AIPanelComponent::selectModel (const juce::String& id)
{
    modelId = id;
}
