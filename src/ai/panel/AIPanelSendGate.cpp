// The send gate: model, credentials, local agents installed and signed in, and the first-use trust
// of the agents' work folder.
#include "ai/panel/AIPanelComponent.h"

#include "ai/quor/QuorTransport.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/models/SendGateRules.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"

namespace
{
bool isLocalCliModel (const juce::String& id)
{
    return localCliNameForModel (id).isNotEmpty();
}

// The installed check of the model's local agent: Claude Code and Cursor Agent from the cache,
// probed again when the cached answer is no; Codex always afresh.
bool localCliInstalled (const juce::String& id)
{
    if (isClaudeCliModelId (id))
        return isClaudeCliInstalled (false) || isClaudeCliInstalled (true);
    if (isCursorCliModelId (id))
        return isCursorAgentInstalled (false) || isCursorAgentInstalled (true);
    if (isCodexAppServerModelId (id))
        return findLocalCliExecutable (id).isNotEmpty();
    return true;
}
} // namespace

bool AIPanelComponent::checkReadyToSend (const juce::String& prompt, AiCredentials& credentials)
{
    const auto resolvedId = resolveModelId();
    if (modelId.trim().equalsIgnoreCase ("auto") && resolvedId.isEmpty())
    {
        appendMessage ("error", uiText ("Auto needs an available account model or a configured API model.",
                                        "Auto を使うには、利用できるアカウントのモデルか、設定済みの API モデルが必要です。"));
        return false;
    }

    bool askForTrust = false;
    {
        // Closed when this block ends, on every path.
        SettingsFile settings;
        auto* file = settings.isValidFile() ? static_cast<juce::PropertiesFile*> (&settings) : nullptr;
        credentials = resolveAiCredentials (&owner.getAuthManager(), file);

        const bool quor = isQuorModelId (resolvedId);
        const bool mayProceed = quor ? QuorCommands::readApiKey (file).isNotEmpty()
                                     : (isLocalCliModel (modelId) || isQuorModelId (modelId) || hasUsableCredentials (credentials));
        switchToPage (0);
        if (! mayProceed)
        {
            appendMessage ("system", quor ? uiText ("A Arvale Quor API key is required. Add it in Settings > AI Assist.",
                                                    "Arvale Quor の API キーが必要です。設定 > AI アシストで追加してください。")
                                          : uiText ("AI is unavailable. Login or an API key configured in Settings is required. Your prompt has been retained.",
                                                    "AI を利用できません。ログインするか、設定で API キーを設定してください。プロンプトはそのまま残っています。"));
            return false;
        }

        if (! localCliInstalled (resolvedId))
        {
            appendMessage ("error", cliNotInstalledMessage (resolvedId));
            return false;
        }

        if (! checkCliSignedIn (resolvedId))
            return false;

        askForTrust = (isClaudeCliModelId (resolvedId) || isCursorCliModelId (resolvedId)) && ! isCliWorkspaceTrusted();
    }

    if (askForTrust)
    {
        showWorkspaceTrustDialog (prompt);
        return false;
    }
    return true;
}

bool AIPanelComponent::checkCliSignedIn (const juce::String& id)
{
    const auto name = localCliNameForModel (id);
    if (name.isEmpty() || signedInClis.contains (name))
        return true;

    const int status = readCliLoginStatus (id);
    if (status == cliNotSignedIn)
    {
        showCliSignInRequired (id, {});
        return false;
    }
    if (status == cliSignedIn)
        signedInClis.addIfNotAlreadyThere (name);
    return true;
}

void AIPanelComponent::showCliSignInRequired (const juce::String& id, const juce::String& promptToRestore)
{
    pendingSignInModelId = id;
    const auto name = localCliDisplayName (localCliNameForModel (id));
    cliSignInNotice.setText (name + uiText (" sign-in required.\nSign in, then send again.",
                                            " のサインインが必要です。\nサインインしてから、もう一度送信してください。"),
                             juce::dontSendNotification);
    cliSignInButton.setTooltip (name + uiText (" sign-in", " サインイン"));
    if (promptEditor.getText().trim().isEmpty() && promptToRestore.isNotEmpty())
        promptEditor.setText (promptToRestore, false);
    switchToPage (0);
    resized();
    repaint();
}

void AIPanelComponent::noteCliRunOutcome (const juce::String& id, const juce::String& error, const juce::String& prompt)
{
    const auto name = localCliNameForModel (id);
    if (name.isEmpty())
        return;
    if (isLoginRequiredText (error))
    {
        signedInClis.removeString (name);
        showCliSignInRequired (id, prompt);
        return;
    }
    if (error.isNotEmpty())
        return;
    signedInClis.addIfNotAlreadyThere (name);
    if (pendingSignInModelId.isNotEmpty() && localCliNameForModel (pendingSignInModelId) == name)
    {
        pendingSignInModelId.clear();
        resized();
        repaint();
    }
}

//==============================================================================
void AIPanelComponent::showWorkspaceTrustDialog (const juce::String& prompt)
{
    const auto title = uiText ("Allow the local AI agent to use its work folder?",
                               "ローカル AI エージェントに作業フォルダーの使用を許可しますか？");
    const auto message = uiText ("The CLI agent runs in this folder:", "CLI エージェントは次のフォルダーで動作します:")
                         + "\r\n" + appDataDirectory().getChildFile ("ai-cli-workspace").getFullPathName() + "\r\n\r\n"
                         + uiText ("The app creates this workspace for prompts, attachments and agent work. DAW access restricts "
                                   "the native CLI to reading and answering. Full access enables file edits, commands and web "
                                   "downloads with your user permissions. Select the access level beside the prompt. You can "
                                   "revoke workspace trust in AI settings.",
                                   "このワークスペースは、プロンプト、添付ファイル、エージェントの作業のためにアプリが作成します。"
                                   "DAW アクセスではネイティブ CLI は読み取りと回答に限られます。フルアクセスでは、ユーザーの権限で"
                                   "ファイルの編集、コマンド、Web からのダウンロードが可能になります。アクセスレベルはプロンプトの横で"
                                   "選べます。ワークスペースの信頼は AI 設定で取り消せます。");

    juce::WeakReference<juce::Component> weak (this);
    if (alertAnswer)
    {
        // The seam's answer arrives like the real box's: after this send has returned.
        const int answer = alertAnswer (title, message);
        juce::MessageManager::callAsync ([weak, answer, prompt] { handleWorkspaceTrustAnswer (weak, answer, prompt); });
        return;
    }
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, uiText ("Allow", "許可"),
                                        uiText ("Cancel", "キャンセル"), this,
                                        juce::ModalCallbackFunction::create ([weak, prompt] (int result)
                                        {
                                            handleWorkspaceTrustAnswer (weak, result, prompt);
                                        }));
}

void AIPanelComponent::handleWorkspaceTrustAnswer (const juce::WeakReference<juce::Component>& weak, int result,
                                                   const juce::String& prompt)
{
    auto* panel = panelFromWeakReference (weak);
    if (panel == nullptr)
        return;
    if (result != 1)
    {
        panel->appendMessage ("system", uiText ("Not allowed, so nothing was sent. Pick a cloud model, or allow the folder to use the local CLI.",
                                                "許可されなかったため、何も送信していません。クラウドのモデルを選ぶか、フォルダーを許可してローカル CLI を使ってください。"));
        return;
    }
    setCliWorkspaceTrusted (true);
    {
        SettingsFile settings;
        if (settings.isValidFile())
        {
            settings.setValue ("ai.cliWorkspaceTrusted", true);
            settings.saveIfNeeded();
        }
    }
    panel->submitPrompt (prompt, true);
}
