#include "settings/AiAssistSettingsPage.h"

#include "account/AuthManager.h"
#include "ai/panel/AIModelPicker.h"
#include "ai/panel/AIPanelAgentAccess.h"
#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/ComposeFormatChoices.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/ProviderUrls.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/models/PanelSettingValues.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "core/SecureCredentialStore.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "settings/ProviderModelLists.h"
#include "ui/Theme.h"

#include <algorithm>

namespace
{
constexpr const char* defaultAgentModel = "local/codex-app-server/gpt-6-astra";
constexpr const char* defaultHostedModel = "openai/gpt-6-astra";
constexpr const char* quorModel = "quor/quor-latest";

const char* const presetBaseUrls[] = {
    "https://openrouter.ai/api/v1",
    "https://opencode.ai/zen/v1",
    "https://opencode.ai/zen/go/v1",
    "http://127.0.0.1:11434/v1",
    "http://127.0.0.1:1234/v1",
};
constexpr const char* opencodeKeyPage = "https://opencode.ai/auth";

juce::String hostedCaption() { return uiText ("Velmora AI", "Velmora AI"); }

// Opened anew for each read or write (200 ms save delay); saves replace the file atomically.
std::unique_ptr<juce::PropertiesFile> openAiSettings (bool)
{
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    return std::make_unique<SettingsFile> (options);
}

void aiStyleLabel (juce::Label& label, float height, int flags, juce::uint32 colour)
{
    label.setFont (themeFont (height, flags));
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setJustificationType (juce::Justification::centredLeft);
}

void aiStyleEditor (juce::TextEditor& editor, const juce::String& placeholder, bool singleLine)
{
    editor.setFont (themeFont (18.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1b1b1e));
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2b2b2f));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff2b2b2f));
    editor.setTextToShowWhenEmpty (placeholder, juce::Colour (0xffdbdbdf));
    if (singleLine)
    {
        editor.setJustification (juce::Justification::centredLeft);
        editor.setIndents (10, 0);
    }
}

void styleConnectionField (juce::TextEditor& editor)
{
    // JUCE 7 has no FontOptions: the theme font (family "Yu Gothic UI") stands for it.
    editor.applyFontToAllText (themeFont (19.0f));
    editor.setFont (themeFont (19.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff151517));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff37373b));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff37373b));
}

void aiStyleSelector (juce::ComboBox& box, bool connection)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (connection ? 0xff151517 : 0xff1b1b1e));
    box.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (connection ? 0xff37373b : 0xff2b2b2f));
}

void aiStyleButton (juce::TextButton& button, juce::uint32 colour, juce::uint32 textOff, juce::uint32 textOn)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (textOff));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (textOn));
}

bool isLocalRoute (const juce::String& id) { return id.startsWith ("local/"); }

juce::String routeForProvider (int provider)
{
    if (provider == 11) return "local/claude-cli";
    if (provider == 12) return "local/cursor-cli";
    return "local/codex-app-server";
}

juce::String sectionHeadingFor (const juce::String& prefix)
{
    if (prefix == "openai") return "OpenAI";
    if (prefix == "anthropic") return "Anthropic";
    if (prefix == "google") return "Google";
    if (prefix == "x-ai") return "xAI";
    return prefix;
}
} // namespace

//==============================================================================
void GeneralSettingsPage::ConnectionLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                       const juce::Colour& backgroundColour,
                                                                       bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool on = button.getToggleState();
    auto fill = on ? juce::Colour (0xff79623e) : backgroundColour;
    if (highlighted)
        fill = fill.brighter (0.08f);
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (on || down ? 0xffe5b969 : 0xff37373b));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
}

juce::Font GeneralSettingsPage::ConnectionLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return themeFont (19.0f); }
juce::Font GeneralSettingsPage::ConnectionLookAndFeel::getComboBoxFont (juce::ComboBox&) { return themeFont (19.0f); }

//==============================================================================
GeneralSettingsPage::GeneralSettingsPage (MainComponent* ownerToUse, bool refreshOnline)
    : owner (ownerToUse)
{
    setComponentID ("aiAssistSettings");
    launchBrowser = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };

    for (auto* c : std::initializer_list<juce::Component*> {
             &hostedSegment, &otherSegment, &apiKeyLabel, &hintLabel, &otherSettingsHeading, &openCodeKeyButton,
             &title, &subtitle, &connectionModeLabel, &connectionSelector, &apiKeyField, &quorKeyField, &baseUrlField,
             &modelIdField, &providerSelector, &connectionLabel, &baseUrlLabel, &modelIdLabel, &connectionStatus,
             &findButton, &saveButton, &testButton, &signInButton, &apiNote, &quorKeyLabel, &instructionsHeading,
             &instructionsHint, &instructionsField, &saveInstructionsButton, &languageLabel, &languageSelector,
             &modelLabel, &modelSelector, &updateButton, &formatLabel, &formatSelector, &applyLabel, &applySelector,
             &accessHeading, &accessSelector, &accessExplanation, &saveSettingsButton, &settingsStatus })
        addAndMakeVisible (c);
    for (auto* hidden : std::initializer_list<juce::Component*> { &openCodeKeyButton, &connectionModeLabel, &connectionSelector,
                                                                  &testButton, &signInButton })
        hidden->setVisible (false);

    openCodeKeyButton.setComponentID ("openCodeLogin");
    apiKeyField.setComponentID ("apiKey");
    baseUrlField.setComponentID ("apiBaseUrl");
    modelIdField.setComponentID ("apiModel");
    providerSelector.setComponentID ("apiProvider");
    saveButton.setComponentID ("apiSave");

    hostedSegment.setButtonText (hostedCaption());
    otherSegment.setButtonText (uiText ("Other connections", "その他の接続"));
    apiKeyLabel.setText (uiText ("API key", "APIキー"), juce::dontSendNotification);
    hintLabel.setMinimumHorizontalScale (1.0f);
    otherSettingsHeading.setText (uiText ("Other settings", "その他の設定"), juce::dontSendNotification);
    openCodeKeyButton.setButtonText (uiText ("Get Opencode API key", "Opencodeでキーを取得"));
    title.setText (uiText ("AI models", "AIモデル"), juce::dontSendNotification);
    subtitle.setText (uiText ("Choose a connection and model", "利用方法とモデルを選択"), juce::dontSendNotification);
    connectionModeLabel.setText (uiText ("AI Connection Mode", "AI接続モード"), juce::dontSendNotification);
    connectionSelector.addItem (uiText ("Automatic (legacy)", "自動（従来の設定）"), 1);
    connectionSelector.addItem (uiText ("Direct API / local model", "API直接接続／PC内のモデル"), 2);
    connectionSelector.addItem (hostedCaption(), 3);
    connectionSelector.addItem (uiText ("External agent account", "外部エージェントの契約・ログイン"), 4);

    aiStyleEditor (apiKeyField, uiText ("API key (optional for local servers)", "APIキー（PC内のサーバーでは省略可）"), true);
    aiStyleEditor (quorKeyField, uiText ("Arvale API key for Quor composition", "Quor作曲用のArvale APIキー"), true);
    aiStyleEditor (baseUrlField, "https://api.example.com/v1", true);
    aiStyleEditor (modelIdField, uiText ("Model ID from your provider or local server", "接続先で利用できるモデルID"), true);
    apiKeyField.setPasswordCharacter ('*');
    quorKeyField.setPasswordCharacter ('*');
    for (auto* field : { &apiKeyField, &quorKeyField, &baseUrlField, &modelIdField })
        styleConnectionField (*field);

    for (int i = 0; i < 5; ++i)
    {
        static const char* const names[] = { "OpenRouter (API)", "Opencode Zen (API)", "Opencode go", "Ollama ", "LM Studio " };
        juce::String text (names[i]);
        if (i >= 3)
            text << uiText ("(Local)", "（ローカル）");
        providerSelector.addItem (text, i + 1);
    }
    providerSelector.addItem (uiText ("Custom Chat Completions API", "カスタム Chat Completions API"), 6);
    providerSelector.addItem ("Codex App", 10);
    providerSelector.addItem ("Claude Code", 11);
    providerSelector.addItem ("Cursor", 12);
    providerSelector.addItem ("quor-composer-alpha (Arvale API)", 13);

    connectionLabel.setText (uiText ("Connection", "接続先"), juce::dontSendNotification);
    baseUrlLabel.setText (uiText ("Base URL", "ベースURL"), juce::dontSendNotification);
    modelIdLabel.setText (uiText ("Model ID", "モデルID"), juce::dontSendNotification);
    findButton.setButtonText (uiText ("Find models", "モデルを検索"));
    saveButton.setButtonText (uiText ("Save", "保存"));
    testButton.setButtonText (uiText ("Test connection", "接続テスト"));
    signInButton.setButtonText (uiText ("Sign in", "ログイン"));
    signInButton.setTooltip (uiText ("Open a terminal that signs this connection in (codex login / Claude Code /login / cursor-agent login)",
                                     "この接続のログイン用ターミナルを開きます（codex login / Claude Code の /login / cursor-agent login）"));
    apiNote.setText (uiText ("Local models can omit the API key.", "PC内のモデルはAPIキーを省略できます。"), juce::dontSendNotification);
    apiNote.setTooltip (uiText ("Supports Chat Completions APIs. Responses, Messages, and opencode serve use different protocols.",
                                "Chat Completions APIに対応。Responses・Messages専用モデルとopencode serveは別方式です。"));
    quorKeyLabel.setText (uiText ("Quor API key (Arvale)", "Quor APIキー（Arvale）"), juce::dontSendNotification);
    instructionsHeading.setText (uiText ("Additional AI Instructions", "追加AI指示"), juce::dontSendNotification);
    instructionsHint.setText (uiText ("Added to every AI request. Example: lean toward jazz / keep chords simple",
                                      "すべてのAIリクエストに追加されます。例: ジャズ寄りにする / 和音はシンプルに"), juce::dontSendNotification);
    aiStyleEditor (instructionsField, uiText ("Additional AI instructions...", "追加AI指示..."), false);
    instructionsField.setMultiLine (true, true);
    instructionsField.setReturnKeyStartsNewLine (true);
    saveInstructionsButton.setButtonText (uiText ("Save Instructions", "指示を保存"));
    languageLabel.setText (uiText ("AI Response Language", "AI応答言語"), juce::dontSendNotification);
    languageSelector.addItem (uiText ("Auto", "自動"), 1);
    languageSelector.addItem (uiText ("Japanese", "日本語"), 2);
    languageSelector.addItem (uiText ("English", "英語"), 3);
    languageSelector.addItem (uiText ("Chinese", "中国語"), 4);
    languageSelector.addItem (uiText ("Korean", "韓国語"), 5);
    modelLabel.setText (uiText ("Model", "モデル"), juce::dontSendNotification);
    updateButton.setButtonText (uiText ("Update List", "リスト更新"));
    formatLabel.setText (uiText ("AI Note Data Format", "AI音符データ形式"), juce::dontSendNotification);
    addComposeFormatChoices (formatSelector);
    applyLabel.setText (uiText ("AI Apply Mode", "AI適用モード"), juce::dontSendNotification);
    applySelector.addItem (uiText ("Confirm destructive actions", "破壊的操作を確認"), 1);
    applySelector.addItem (uiText ("Direct (no confirmation)", "直接適用（確認なし）"), 2);
    applySelector.setTooltip (uiText ("Direct applies AI deletion actions without confirmation. Use confirm mode for normal work.",
                                      "直接適用ではAIによる削除操作を確認なしで実行します。通常作業では確認モードを使ってください。"));
    accessHeading.setText (uiText ("AI access", "AIのアクセス範囲"), juce::dontSendNotification);
    accessSelector.addItem (uiText ("Inspect only", "確認のみ（回答・状態確認）"), 1);
    accessSelector.addItem (uiText ("DAW controls", "DAW操作（曲・音源の編集）"), 2);
    accessSelector.addItem (uiText ("Full access: files, commands and web", "フルアクセス（ファイル・コマンド・ネット）"), 3);
    accessExplanation.setText (uiText ("Shared with the access settings icon beside the prompt. Full access allows file edits, commands and web for Codex / Claude / Cursor. Quor is for DAW operations. Changes are saved immediately and apply to the next request; Analyze / Chat remain inspection-only.",
                                       "入力欄横のアクセス設定アイコンと共通です。選択すると保存され、次の依頼から反映します。フルアクセスではCodex・Claude・Cursorによるファイル編集・コマンド実行・ネット取得を許可します。QuorはDAW操作用です。分析・会話モードは確認のみになります。"),
                               juce::dontSendNotification);
    saveSettingsButton.setButtonText (uiText ("Save AI Settings", "AI設定を保存"));

    aiStyleLabel (title, 28.0f, juce::Font::bold, 0xffffffff);
    for (auto* l : { &accessHeading, &otherSettingsHeading, &instructionsHeading })
        aiStyleLabel (*l, 20.0f, juce::Font::bold, 0xffffffff);
    for (auto* l : { &connectionModeLabel, &connectionLabel, &baseUrlLabel, &modelIdLabel, &apiKeyLabel, &quorKeyLabel,
                     &languageLabel, &modelLabel, &formatLabel, &applyLabel })
        aiStyleLabel (*l, 18.0f, juce::Font::plain, 0xfff2f2f3);
    for (auto* l : { &subtitle, &hintLabel, &connectionStatus, &apiNote, &instructionsHint, &accessExplanation, &settingsStatus })
        aiStyleLabel (*l, 17.0f, juce::Font::plain, 0xffe4e4e7);
    accessExplanation.setJustificationType (juce::Justification::topLeft);
    hintLabel.setJustificationType (juce::Justification::topLeft);
    for (auto* box : { &connectionSelector, static_cast<juce::ComboBox*> (&languageSelector), static_cast<juce::ComboBox*> (&formatSelector),
                       static_cast<juce::ComboBox*> (&applySelector), static_cast<juce::ComboBox*> (&accessSelector) })
        aiStyleSelector (*box, false);
    aiStyleSelector (providerSelector, true);
    aiStyleSelector (modelSelector, true);
    for (auto* b : { &hostedSegment, &otherSegment })
        aiStyleButton (*b, 0xff151517, 0xffffffff, 0xffffffff);
    for (auto* b : { &findButton, &openCodeKeyButton, &testButton, &signInButton, &updateButton })
        aiStyleButton (*b, 0xff27272b, 0xffe6e6e9, 0xffe6e6e9);
    for (auto* b : { &saveInstructionsButton, &saveSettingsButton })
        aiStyleButton (*b, 0xff27272b, 0xfff2f2f3, 0xfff2f2f3);
    aiStyleButton (saveButton, 0xffe7b763, 0xff171516, 0xff171516);

    connectionSelector.setSelectedId (3, juce::dontSendNotification);
    accessSelector.setSelectedId (2, juce::dontSendNotification);
    languageSelector.setSelectedId (1, juce::dontSendNotification);
    formatSelector.setSelectedId (3, juce::dontSendNotification);
    applySelector.setSelectedId (1, juce::dontSendNotification);

    hostedSegment.onClick = [this] { connectionSelector.setSelectedId (3, juce::sendNotificationAsync); };
    otherSegment.onClick = [this]
    { connectionSelector.setSelectedId (providerSelector.getSelectedId() < 10 ? 2 : 4, juce::sendNotificationAsync); };
    connectionSelector.onChange = [this] { connectionChanged(); };
    providerSelector.onChange = [this] { providerChanged(); };
    modelSelector.onChange = [this] { modelChosen(); };
    updateButton.onClick = [this] { updateCatalogue(); };
    accessSelector.onChange = [this] { agentAccessChanged(); };
    saveButton.onClick = [this] { saveConnectionAndSettings(); };
    saveSettingsButton.onClick = [this] { saveConnectionAndSettings(); };
    saveInstructionsButton.onClick = [this] { saveCustomPrompt(); };
    findButton.onClick = [this] { findProviderModels(); };
    testButton.onClick = [this] { testConnection(); };
    signInButton.onClick = [this] { signIn(); };
    openCodeKeyButton.onClick = [this] { openOpencodeKeyPage(); };

    setLookAndFeel (&lookAndFeel);
    loadSettings();
    agentAccessChangeBroadcaster().addChangeListener (this);
    refreshModelList();

    if (refreshOnline && auth() != nullptr)
    {
        juce::Component::SafePointer<GeneralSettingsPage> safe (this);
        auth()->refreshModelCatalogAsync ([safe] (bool)
        {
            if (safe != nullptr)
                safe->refreshModelList();
        });
    }
}

juce::String GeneralSettingsPage::settingsNotSavedText()
{
    return uiText ("Could not save the AI settings. Check local storage and retry.",
                   "AI設定を保存できませんでした。保存先を確認して再試行してください。");
}

void GeneralSettingsPage::showProtectionNotice()
{
    const auto reason = SecureCredentialStore::takeProtectionNotice();
    if (reason.isNotEmpty())
        connectionStatus.setText (uiText ("The API key could not be protected (%1); it is kept as it was stored.",
                                          "APIキーを保護できませんでした (%1)。保存されていた状態のまま残しています。")
                                      .replace ("%1", reason),
                                  juce::dontSendNotification);
}

GeneralSettingsPage::~GeneralSettingsPage()
{
    agentAccessChangeBroadcaster().removeChangeListener (this);
    setLookAndFeel (nullptr);
}

AuthManager* GeneralSettingsPage::auth() const
{
    return owner != nullptr ? &owner->getAuthManager() : nullptr;
}

juce::String GeneralSettingsPage::defaultEffortFor (const juce::String& modelId) const
{
    juce::String effort = (modelId == defaultAgentModel || modelId == defaultHostedModel) ? "low" : "";
    if (auto* a = auth(); a != nullptr && a->isReasoningEffortLocked (modelId))
        effort = a->getDefaultReasoningEffort (modelId);
    return effort;
}

//==============================================================================
void GeneralSettingsPage::loadSettings()
{
    auto settings = openAiSettings (false);

    const auto access = settings->getValue ("ai.agentAccess", "project");
    accessSelector.setSelectedId (access == "full" ? 3 : (access == "read_only" ? 1 : 2), juce::dontSendNotification);

    baseUrlField.setText (settings->getValue ("ai.directBaseUrl", presetBaseUrls[0]), juce::dontSendNotification);
    modelIdField.setText (settings->getValue ("ai.directModel", {}), juce::dontSendNotification);

    const auto normalised = normalizeChatCompletionsBaseUrl (baseUrlField.getText());
    int provider = 6;
    for (int i = 0; i < 5; ++i)
        if (normalised == presetBaseUrls[i])
        {
            provider = i + 1;
            break;
        }
    providerSelector.setSelectedId (provider, juce::dontSendNotification);

    if (settings->isValidFile()) // a missing file counts as read
    {
        const auto apiKey = SecureCredentialStore::readValue (*settings, "ai.apiKey").trim();
        if (apiKey.isNotEmpty())
            apiKeyField.setText (apiKey, juce::dontSendNotification);
        const auto quorKey = SecureCredentialStore::readValue (*settings, "ai.quorApiKey").trim();
        if (quorKey.isNotEmpty())
            quorKeyField.setText (quorKey, juce::dontSendNotification);
        showProtectionNotice();

        connectionSelector.setSelectedId (connectionChoiceForCredentialMode (settings->getValue ("ai.credentialMode", "account")),
                                          juce::dontSendNotification);

        const auto language = settings->getValue ("ai.responseLanguage", "Auto").trim();
        int languageId = 1;
        const char* const languages[] = { "Japanese", "English", "Chinese", "Korean" };
        for (int i = 0; i < 4; ++i)
            if (language.equalsIgnoreCase (languages[i]))
                languageId = i + 2;
        languageSelector.setSelectedId (languageId, juce::dontSendNotification);

        selectedModel = migrateLegacyModelId (settings->getValue ("ai.model", defaultAgentModel).trim());
        const auto effortDefault = (selectedModel == defaultAgentModel || selectedModel == defaultHostedModel) ? "low" : "";
        selectedEffort = settings->getValue ("ai.reasoningEffort", effortDefault).trim();

        const auto format = readComposeFormatSetting (*settings).trim().toLowerCase();
        formatSelector.setSelectedId (format == "midi_csv" ? 6 : (format == "lane_score" ? 1 : 3), juce::dontSendNotification);

        const auto apply = settings->getValue ("ai.applySafetyMode", "confirm_destructive").trim().toLowerCase();
        const bool direct = apply == "direct" || apply == "danger" || apply == "danger_fullaccess" || apply == "danger_full_access";
        applySelector.setSelectedId (direct ? 2 : 1, juce::dontSendNotification);

        const auto prompt = settings->getValue ("ai.customPrompt", {}).trim();
        if (prompt.isNotEmpty())
            instructionsField.setText (prompt, juce::dontSendNotification);
    }
    else
    {
        selectedModel = defaultAgentModel;
        selectedEffort = "low";
    }

    if (selectedModel.isEmpty())
        selectedModel = defaultAgentModel;
    if (selectedModel == defaultAgentModel && selectedEffort == "minimal")
        selectedEffort = "low";

    if (selectedModel.startsWith ("local/"))
    {
        connectionSelector.setSelectedId (4, juce::dontSendNotification);
        providerSelector.setSelectedId (selectedModel.startsWith ("local/claude-cli") ? 11
                                        : selectedModel.startsWith ("local/cursor-cli") ? 12 : 10,
                                        juce::dontSendNotification);
    }
    else if (selectedModel == quorModel)
    {
        connectionSelector.setSelectedId (4, juce::dontSendNotification);
        providerSelector.setSelectedId (13, juce::dontSendNotification);
    }
    else if (connectionSelector.getSelectedId() == 1)
    {
        connectionSelector.setSelectedId (apiKeyField.isEmpty() ? 3 : 2, juce::dontSendNotification);
    }

    if (auto* a = auth(); a != nullptr && a->isReasoningEffortLocked (selectedModel))
        selectedEffort = a->getDefaultReasoningEffort (selectedModel);

    settingsStatus.setText (uiText ("Current settings loaded.", "現在の設定を読み込みました。"), juce::dontSendNotification);
}

//==============================================================================
void GeneralSettingsPage::connectionChanged()
{
    refreshModelList();
    resized();
}

void GeneralSettingsPage::providerChanged()
{
    const int provider = providerSelector.getSelectedId();
    if (provider >= 1 && provider <= 5 && baseUrlField.getText() != presetBaseUrls[provider - 1])
    {
        baseUrlField.setText (presetBaseUrls[provider - 1], juce::sendNotification);
        apiKeyField.clear();
        modelIdField.clear();
    }
    connectionSelector.setSelectedId (provider < 10 ? 2 : 4, juce::dontSendNotification);
    refreshModelList();
    resized();
}

void GeneralSettingsPage::modelChosen()
{
    const int n = modelSelector.getSelectedId();
    if (n < 1 || n > (int) modelList.size())
        return;
    selectedModel = modelList[(size_t) n - 1].id;
    selectedEffort = defaultEffortFor (selectedModel);
}

void GeneralSettingsPage::updateCatalogue()
{
    if (auth() == nullptr)
    {
        updateButton.setButtonText (uiText ("Update Failed", "更新失敗"));
        return;
    }
    updateButton.setEnabled (false);
    updateButton.setButtonText (uiText ("Updating...", "更新中..."));
    juce::Component::SafePointer<GeneralSettingsPage> safe (this);
    auth()->refreshModelCatalogAsync ([safe] (bool ok)
    {
        if (safe == nullptr)
            return;
        safe->refreshModelList();
        safe->updateButton.setEnabled (true);
        safe->updateButton.setButtonText (ok ? uiText ("Update List", "リスト更新") : uiText ("Update Failed", "更新失敗"));
    });
}

void GeneralSettingsPage::agentAccessChanged()
{
    const int id = accessSelector.getSelectedId();
    const int level = id == 3 ? 2 : (id == 2 ? 1 : 0);

    // The panels' own setting: applied to every panel, shown or not, and saved there.
    if (owner != nullptr)
    {
        const auto panels = owner->getAiPanels();
        if (! panels.empty() && panels.front() != nullptr)
        {
            panels.front()->setAgentAccess (level);
            return;
        }
    }

    auto settings = openAiSettings (true);
    settings->setValue ("ai.agentAccess", level == 2 ? "full" : (level == 1 ? "project" : "read_only"));
    if (level == 2)
    {
        settings->setValue ("ai.cliWorkspaceTrusted", true);
        setCliWorkspaceTrusted (true);
    }
    savePropertiesIfNeeded (*settings);
}

void GeneralSettingsPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto settings = openAiSettings (false);
    const auto access = settings->getValue ("ai.agentAccess", "project");
    accessSelector.setSelectedId (access == "full" ? 3 : (access == "read_only" ? 1 : 2), juce::dontSendNotification);
}

void GeneralSettingsPage::saveCustomPrompt()
{
    auto settings = openAiSettings (true);
    const auto prompt = instructionsField.getText().trim();
    if (prompt.isEmpty())
        settings->removeValue ("ai.customPrompt");
    else
        settings->setValue ("ai.customPrompt", prompt);
    if (! savePropertiesIfNeeded (*settings))
    {
        settingsStatus.setText (uiText ("Could not save the additional instructions. Check local storage and retry.",
                                        "追加指示を保存できませんでした。保存先を確認して再試行してください。"), juce::dontSendNotification);
        return;
    }
    settingsStatus.setText (uiText ("Additional instructions saved.", "追加指示を保存しました。"), juce::dontSendNotification);
}

void GeneralSettingsPage::saveConnectionAndSettings()
{
    const int connection = connectionSelector.getSelectedId();
    const auto apiKey = apiKeyField.getText().trim();

    if (connection == 2)
    {
        const auto base = normalizeChatCompletionsBaseUrl (baseUrlField.getText());
        if (! isLoopbackUrl (base) && apiKey.isEmpty())
        {
            connectionStatus.setText (uiText ("Enter the API key for this provider before saving.", "接続先のAPIキーを入力してから保存してください。"),
                                      juce::dontSendNotification);
            return;
        }
        const auto model = modelIdField.getText().trim();
        if (validateChatCompletionsBaseUrl (base).isNotEmpty() || model.isEmpty() || model.startsWith ("local/")
            || apiKeyField.getText().containsAnyOf ("\r\n"))
        {
            connectionStatus.setText (uiText ("Enter a valid Chat Completions base URL and model ID.",
                                              "Chat Completionsの有効なBase URLとモデルIDを入力してください。"), juce::dontSendNotification);
            return;
        }
        selectedModel = model;
        selectedEffort = {};
    }
    else if (connection == 4 && ! selectedModel.startsWith ("local/") && selectedModel != quorModel)
    {
        selectedModel = defaultAgentModel;
    }
    else if (connection == 3 && selectedModel.startsWith ("local/"))
    {
        settingsStatus.setText (uiText ("Select an Velmora model below.", "下の一覧からVelmoraのモデルを選択してください。"),
                                juce::dontSendNotification);
        return;
    }

    auto settings = openAiSettings (true);
    const bool stored = SecureCredentialStore::writeValue (*settings, "ai.apiKey", apiKey);
    if (! stored || SecureCredentialStore::readValue (*settings, "ai.apiKey") != apiKey || ! savePropertiesIfNeeded (*settings))
    {
        connectionStatus.setText (uiText ("Could not save the API key. Check local storage and retry.",
                                          "APIキーを保存できませんでした。保存先を確認して再試行してください。"), juce::dontSendNotification);
        showProtectionNotice();
        settingsStatus.setText (settingsNotSavedText(), juce::dontSendNotification);
        return;
    }

    // Both secrets before any plain key: a refused secret leaves nothing half-written for the
    // file's next save.
    const auto quorKey = quorKeyField.getText().trim();
    if (! SecureCredentialStore::writeValue (*settings, "ai.quorApiKey", quorKey)
        || SecureCredentialStore::readValue (*settings, "ai.quorApiKey") != quorKey)
    {
        connectionStatus.setText (uiText ("Could not save the Quor API key. Check local storage and retry.",
                                          "Quor APIキーを保存できませんでした。保存先を確認して再試行してください。"), juce::dontSendNotification);
        // The reason belongs to this key: taken here, the next opening of the page does not
        // blame the other key for it.
        connectionStatus.setTooltip (SecureCredentialStore::takeProtectionNotice());
        settingsStatus.setText (settingsNotSavedText(), juce::dontSendNotification);
        return;
    }

    settings->setValue ("ai.directBaseUrl", normalizeChatCompletionsBaseUrl (baseUrlField.getText()));
    settings->setValue ("ai.directModel", modelIdField.getText().trim());

    const int language = languageSelector.getSelectedId();
    const char* const languages[] = { "Japanese", "English", "Chinese", "Korean" };
    settings->setValue ("ai.responseLanguage", language >= 2 && language <= 5 ? languages[language - 2] : "Auto");
    settings->setValue ("ai.credentialMode", connection == 4 ? "agent" : connection == 2 ? "personal_api_key"
                                             : connection == 3 ? "account" : "auto");
    if (selectedModel.isNotEmpty())
    {
        settings->setValue ("ai.model", selectedModel);
        settings->setValue ("ai.reasoningEffort", selectedEffort);
    }
    const int format = formatSelector.getSelectedId();
    settings->setValue ("ai.composeFormat", format == 3 ? "markdown_blueprint" : format == 1 ? "lane_score" : "midi_csv");
    const juce::String apply = applySelector.getSelectedId() == 2 ? "direct" : "confirm_destructive";
    settings->setValue ("ai.applySafetyMode", apply);
    settings->setValue ("ai.reviewBeforeApply", apply == "confirm_destructive");
    settings->removeValue ("ai.offlineFallbackEnabled");
    if (! savePropertiesIfNeeded (*settings))
    {
        connectionStatus.setText (uiText ("Could not save the connection and model. Check local storage and retry.",
                                          "接続先とモデルを保存できませんでした。保存先を確認して再試行してください。"), juce::dontSendNotification);
        settingsStatus.setText (settingsNotSavedText(), juce::dontSendNotification);
        return;
    }
    settings.reset();

    if (owner != nullptr)
        for (auto* panel : owner->getAiPanels())
            if (panel != nullptr)
                panel->loadSettings();

    connectionStatus.setText (uiText ("Connection and model saved.", "接続先とモデルを保存しました。"), juce::dontSendNotification);
    connectionStatus.setTooltip ({});
    settingsStatus.setText (uiText ("AI settings saved.", "AI設定を保存しました。"), juce::dontSendNotification);
}

//==============================================================================
void GeneralSettingsPage::refreshModelList()
{
    const auto catalogue = auth() != nullptr ? auth()->getModelCatalog() : std::vector<AiModelInfo>();
    modelList.clear();
    modelSelector.clear (juce::dontSendNotification);

    const int connection = connectionSelector.getSelectedId();
    const int provider = providerSelector.getSelectedId();

    if (connection == 4 && provider == 13)
    {
        AiModelInfo quor;
        quor.id = quorModel;
        quor.displayName = "quor-composer-alpha";
        quor.tier = "external";
        quor.apiModelId = quorModel;
        modelList.push_back (quor);
    }
    else
    {
        const auto route = routeForProvider (provider);
        for (const auto& info : catalogue)
        {
            const bool take = connection == 4 ? (info.id == route || info.id.startsWith (route + "/"))
                                              : (info.tier != "local" && ! info.id.startsWith ("local/"));
            if (take)
                modelList.push_back (info);
        }
        if (connection == 4 && selectedModel.startsWith (route + "/"))
        {
            const bool present = std::any_of (modelList.begin(), modelList.end(), [this] (const AiModelInfo& i) { return i.id == selectedModel; });
            if (! present)
            {
                AiModelInfo own;
                own.id = selectedModel;
                own.displayName = selectedModel.substring (route.length() + 1);
                own.tier = "local";
                modelList.push_back (own);
            }
        }
    }

    providerSelector.setEnabled (true);
    saveButton.setEnabled (true);
    const bool direct = connection == 2;
    for (auto* c : std::initializer_list<juce::Component*> { &baseUrlField, &modelIdField, &apiKeyField, &findButton })
        c->setEnabled (direct);
    updateButton.setEnabled (! direct);

    if (direct)
    {
        modelSelector.setEnabled (false);
        modelSelector.setTextWhenNothingSelected (uiText ("Use the API model ID above", "上のAPIモデルIDを使用"));
        return;
    }

    if (modelList.empty())
    {
        modelSelector.addItem (catalogue.empty() ? uiText ("Loading models...", "モデルを読み込んでいます...")
                                                 : uiText ("No models match the search", "検索に一致するモデルがありません"), 1);
        modelSelector.setSelectedId (1, juce::dontSendNotification);
        modelSelector.setEnabled (false);
        return;
    }

    std::stable_sort (modelList.begin(), modelList.end(), compareModelListEntries);
    modelSelector.setEnabled (true);

    juce::String previousPrefix;
    for (size_t i = 0; i < modelList.size(); ++i)
    {
        const auto prefix = modelProviderPrefix (modelList[i].id);
        if (connection != 4 && (i == 0 ? prefix.isNotEmpty() : prefix != previousPrefix))
            modelSelector.addSectionHeading (sectionHeadingFor (prefix));
        previousPrefix = prefix;
        modelSelector.addItem (modelList[i].displayName, (int) i + 1);
    }

    int chosen = -1;
    for (size_t i = 0; i < modelList.size(); ++i)
        if (modelList[i].id == selectedModel)
            chosen = (int) i;

    if (chosen >= 0)
    {
        modelSelector.setSelectedId (chosen + 1, juce::dontSendNotification);
        return;
    }

    // Position 1 is taken only when the list has a second entry (a one-entry list has none).
    chosen = modelList.size() >= 2 ? 1 : 0;
    if (connection == 3)
        for (size_t i = 0; i < modelList.size(); ++i)
            if (modelList[i].id == defaultHostedModel)
                chosen = (int) i;
    selectedModel = modelList[(size_t) chosen].id;
    selectedEffort = defaultEffortFor (selectedModel);
    modelSelector.setSelectedId (chosen + 1, juce::dontSendNotification);
}

//==============================================================================
void GeneralSettingsPage::findProviderModels()
{
    const auto base = normalizeChatCompletionsBaseUrl (baseUrlField.getText());
    const auto key = apiKeyField.getText().trim();
    if (validateChatCompletionsBaseUrl (base).isNotEmpty() || key.containsAnyOf ("\r\n"))
    {
        connectionStatus.setText (uiText ("Check the Base URL.", "Base URLを確認してください。"), juce::dontSendNotification);
        return;
    }

    findButton.setEnabled (false);
    connectionStatus.setText (uiText ("Fetching models\xe2\x80\xa6", "モデルを取得しています…"), juce::dontSendNotification);

    juce::WeakReference<GeneralSettingsPage> weak (this);
    juce::Thread::launch ([weak, base, key]
    {
        ProviderModelList list;
        try { list = fetchProviderModelList (base, key); }
        catch (...) {}
        juce::StringArray names;
        for (const auto& id : list.ids)
            names.add (list.displayNameFor (id));
        juce::MessageManager::callAsync ([weak, base, ids = list.ids, names, status = list.statusCode]
        {
            if (auto* page = weak.get())
                page->showProviderModels (base, ids, names, status);
        });
    });
}

void GeneralSettingsPage::showProviderModels (const juce::String& base, const juce::StringArray& ids,
                                              const juce::StringArray& names, int statusCode)
{
    findButton.setEnabled (true);
    if (normalizeChatCompletionsBaseUrl (baseUrlField.getText()) != base)
        return;

    if (ids.isEmpty())
    {
        connectionStatus.setText (uiText ("No model list received; enter the ID manually. HTTP ",
                                          "モデル一覧の取得に失敗しました。モデルIDを直接入力できます。HTTP ") + juce::String (statusCode),
                                  juce::dontSendNotification);
        return;
    }

    connectionStatus.setText (uiCount (ids.size(), "%1 model received. Select a Chat Completions model.|%1 models received. Select a Chat Completions model.",
                                       "%1件取得。Chat Completions対応モデルを選択してください。"),
                              juce::dontSendNotification);
    offeredProviderModels = ids;
    offeredBase = base;

    std::vector<AIModelPicker::Entry> entries;
    for (int i = 0; i < ids.size(); ++i)
        entries.push_back ({ ids[i], names[i], ids[i], true, true });

    juce::WeakReference<GeneralSettingsPage> weak (this);
    auto picker = std::make_unique<AIModelPicker> (
        std::move (entries), modelIdField.getText(),
        [weak] (const juce::String& id)
        {
            if (auto* page = weak.get())
                page->chooseProviderModel (id);
        },
        400, [] { juce::PopupMenu::dismissAllActiveMenus(); }, nullptr, true);

    if (showPicker)
    {
        showPicker (*picker, findButton);
        return;
    }
    juce::PopupMenu menu;
    menu.addCustomItem (1, std::move (picker), nullptr, uiText ("Find models", "モデルを検索"));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&findButton));
}

void GeneralSettingsPage::chooseProviderModel (const juce::String& id)
{
    if (! offeredProviderModels.contains (id, false))
        return;
    if (normalizeChatCompletionsBaseUrl (baseUrlField.getText()) != offeredBase)
        return;
    modelIdField.setText (id, juce::sendNotification);
}

//==============================================================================
juce::String GeneralSettingsPage::selectedAgentRoute() const
{
    const int n = modelSelector.getSelectedId();
    if (n >= 1 && n <= (int) modelList.size() && isLocalRoute (modelList[(size_t) n - 1].id))
        return modelList[(size_t) n - 1].id;
    return routeForProvider (providerSelector.getSelectedId());
}

void GeneralSettingsPage::testConnection()
{
    const auto route = selectedAgentRoute();
    testButton.setEnabled (false);
    connectionStatus.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    connectionStatus.setText (uiText ("Testing the connection...", "接続を確認しています…"), juce::dontSendNotification);

    juce::WeakReference<GeneralSettingsPage> weak (this);
    juce::Thread::launch ([weak, route]
    {
        juce::String answer, error;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        try
        {
            AIComposeService service;
            const auto result = service.sendChat ({}, route, "You are a connection check. Reply with exactly: OK",
                                                  "Reply with exactly: OK", AiRequestCallbacks {});
            answer = result.answer;
            error = result.errorText;
        }
        catch (const std::exception& e) { error = e.what(); }
        catch (...) { error = "Unknown error"; }
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        juce::MessageManager::callAsync ([weak, answer, error, seconds]
        {
            if (auto* page = weak.get())
                page->showConnectionTestResult (answer, error, seconds);
        });
    });
}

void GeneralSettingsPage::showConnectionTestResult (const juce::String& answer, const juce::String& error, double seconds)
{
    testButton.setEnabled (true);
    if (error.isEmpty() && answer.isNotEmpty())
    {
        connectionStatus.setColour (juce::Label::textColourId, juce::Colour (0xff8fd694));
        connectionStatus.setText (uiText ("Connected. Replied in ", "接続できました。応答まで ") + juce::String (seconds, 1)
                                      + uiText (" s.", " 秒。"), juce::dontSendNotification);
        connectionStatus.setTooltip ({});
        return;
    }

    connectionStatus.setColour (juce::Label::textColourId, juce::Colour (0xffe5b969));
    const bool signedOut = error.containsIgnoreCase ("login") || error.containsIgnoreCase ("sign")
                           || error.contains (juce::CharPointer_UTF8 ("\xe3\x83\xad\xe3\x82\xb0\xe3\x82\xa4\xe3\x83\xb3"));
    if (signedOut)
        connectionStatus.setText (uiText ("Not signed in. Press Sign in, finish the login in the window that opens, then test again.",
                                          "ログインしていません。[ログイン] を押し、開いたウィンドウでログインしてから、もう一度テストしてください。"),
                                  juce::dontSendNotification);
    else
        connectionStatus.setText (uiText ("Could not connect: ", "接続できませんでした: ")
                                      + error.replaceCharacters ("\r\n", "  "), juce::dontSendNotification);
    connectionStatus.setTooltip (error);
}

void GeneralSettingsPage::signIn()
{
    juce::String message;
    if (launchCliLogin (selectedAgentRoute(), message))
    {
        connectionStatus.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
        connectionStatus.setText (message, juce::dontSendNotification);
    }
    else
    {
        connectionStatus.setColour (juce::Label::textColourId, juce::Colour (0xffe5b969));
        if (message.isEmpty())
            message = uiText ("This CLI is not installed on this PC, so there is nothing to sign in to yet.",
                              "この CLI はこの PC に入っていないため、ログインできません。");
        connectionStatus.setText (message, juce::dontSendNotification);
    }
}

void GeneralSettingsPage::openOpencodeKeyPage()
{
    if (launchBrowser)
        launchBrowser (juce::URL (opencodeKeyPage));
}

//==============================================================================
void GeneralSettingsPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff141416));
    g.setColour (juce::Colour (0xff37373b));
    g.drawHorizontalLine (dividerY, 40.0f, (float) getWidth() - 40.0f);
}

void GeneralSettingsPage::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (40).withTrimmedRight (40).withTrimmedTop (24).withTrimmedBottom (24);
    const int W = juce::jmax (0, area.getWidth());
    auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    auto gap = [&take] (int h) { take (h); };
    auto place = [&take, W] (juce::Component& c, int h, int width = -1)
    { c.setBounds (take (h).withWidth (width < 0 ? W : juce::jmin (W, width))); };

    const int connection = connectionSelector.getSelectedId();
    const int provider = providerSelector.getSelectedId();
    const bool direct = connection == 2;
    const bool other = connection == 2 || connection == 4;

    place (title, 36); gap (6); place (subtitle, 26); gap (18);
    {
        auto row = take (48);
        hostedSegment.setBounds (row.removeFromLeft (W / 2));
        otherSegment.setBounds (row);
        hostedSegment.setToggleState (! other, juce::dontSendNotification);
        otherSegment.setToggleState (other, juce::dontSendNotification);
    }
    gap (18); place (accessHeading, 26); gap (6); place (accessSelector, 48, 640); gap (6); place (accessExplanation, 88); gap (18);

    connectionLabel.setVisible (other);
    providerSelector.setVisible (other);
    if (other)
    {
        place (connectionLabel, 24); place (providerSelector, 48); gap (8);
    }

    for (auto* c : std::initializer_list<juce::Component*> { &baseUrlLabel, &baseUrlField, &modelIdLabel, &modelIdField, &findButton,
                                                             &apiKeyLabel, &apiKeyField, &apiNote })
        c->setVisible (direct);
    for (auto* c : std::initializer_list<juce::Component*> { &modelLabel, &modelSelector, &updateButton })
        c->setVisible (! direct);

    const bool opencode = direct && (provider == 2 || provider == 3);
    openCodeKeyButton.setVisible (opencode);
    if (direct)
    {
        place (baseUrlLabel, 24); place (baseUrlField, 46); gap (8); place (modelIdLabel, 24);
        {
            auto row = take (46);
            findButton.setBounds (row.removeFromRight (juce::jmin (W, 118)));
            row.removeFromRight (juce::jmin (row.getWidth(), 12));
            modelIdField.setBounds (row);
        }
        gap (8); place (apiKeyLabel, 24);
        {
            auto row = take (46);
            if (opencode)
            {
                openCodeKeyButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 190)));
                row.removeFromRight (juce::jmin (row.getWidth(), 8));
            }
            apiKeyField.setBounds (row);
        }
        place (apiNote, 24);
    }
    else
    {
        gap (8); place (modelLabel, 26); gap (8);
        {
            auto row = take (56);
            updateButton.setBounds (row.removeFromRight (juce::jmin (W, 120)));
            row.removeFromRight (juce::jmin (row.getWidth(), 12));
            modelSelector.setBounds (row);
        }
        gap (24);
    }

    const bool quor = connection == 4 && provider == 13;
    quorKeyLabel.setVisible (quor);
    quorKeyField.setVisible (quor);
    if (quor)
    {
        gap (10); place (quorKeyLabel, 24); place (quorKeyField, 46);
    }

    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    if (connection == 3)
        hintLabel.setText (uiText ("Uses the Velmora AI service with your Velmora account; choose the model from the list below.",
                                   "Velmoraアカウントで Velmora AI サービスを使います。モデルは下の一覧から選んでください。"), juce::dontSendNotification);
    else if (provider == 3)
        hintLabel.setText (uiText ("Sign in to Opencode go, paste your API key, find and select a model, then save. The key is stored securely on this PC.",
                                   "Opencode go にログインし、APIキーを貼り付け、モデルを検索して選んでから保存してください。キーはこのPCに安全に保存されます。"), juce::dontSendNotification);
    else
        hintLabel.setText (uiText ("Uses the selected connection's login or API settings. Usage and billing follow that provider's terms.",
                                   "選択した接続先のログインまたはAPI設定を使います。利用と料金は接続先の規約に従います。"), juce::dontSendNotification);
    place (hintLabel, 64);

    gap (direct ? 12 : 49);
    const bool agentTools = connection == 4 && provider >= 10 && provider <= 12;
    testButton.setVisible (agentTools);
    signInButton.setVisible (agentTools);
    {
        auto row = take (50);
        saveButton.setBounds (row.removeFromLeft (juce::jmin (W, 210)));
        row.removeFromLeft (juce::jmin (row.getWidth(), 12));
        testButton.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 150)));
        row.removeFromLeft (juce::jmin (row.getWidth(), 8));
        signInButton.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 120)));
    }
    place (connectionStatus, 28);
    dividerY = connectionStatus.getBottom() + juce::jmin (area.getHeight(), direct ? 6 : 43);
    gap (direct ? 6 : 43);

    gap (20); place (otherSettingsHeading, 28); gap (28); place (instructionsHeading, 26); gap (4); place (instructionsHint, 24);
    gap (6); place (instructionsField, 96); gap (6); place (saveInstructionsButton, 48, 220); gap (10);
    place (languageLabel, 24); gap (6); place (languageSelector, 48, 260); gap (10);
    place (formatLabel, 24); gap (6); place (formatSelector, 48, 320); gap (10);
    place (applyLabel, 24); gap (6); place (applySelector, 48, 320); gap (10);
    place (saveSettingsButton, 48, 200); gap (10); place (settingsStatus, 28);
    repaint();
}
