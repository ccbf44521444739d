#include "ai/service/models/SendGateRules.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/ProviderUrls.h"
#include "core/Localisation.h"

bool hasUsableCredentials (const AiCredentials& credentials)
{
    if (credentials.kind == 0)
        return false;
    if (credentials.key.trim().isNotEmpty())
        return true;
    return credentials.kind == 2 && isLoopbackUrl (credentials.baseUrl)
        && validateChatCompletionsBaseUrl (credentials.baseUrl).isEmpty();
}

juce::String localCliNameForModel (const juce::String& modelId)
{
    if (isCodexAppServerModelId (modelId))
        return "codex";
    if (isClaudeCliModelId (modelId))
        return "claude";
    if (isCursorCliModelId (modelId))
        return "cursor";
    return {};
}

juce::String localCliDisplayName (const juce::String& cliName)
{
    if (cliName == "claude")
        return "Claude Code";
    if (cliName == "cursor")
        return "Cursor";
    if (cliName == "codex")
        return "Codex";
    return {};
}

juce::String cliNotInstalledMessage (const juce::String& modelId)
{
    const auto name = localCliNameForModel (modelId);
    if (name == "claude")
        return uiText ("Claude Code CLI (claude) is not installed, so the prompt was not sent. Install it or choose another model.",
                       "Claude Code CLI (claude) がインストールされていないため、プロンプトは送信されませんでした。インストールするか、別のモデルを選んでください。");
    if (name == "cursor")
        return uiText ("Cursor Agent CLI (cursor-agent) is not installed, so the prompt was not sent. Install it or choose another model.",
                       "Cursor Agent CLI (cursor-agent) がインストールされていないため、プロンプトは送信されませんでした。インストールするか、別のモデルを選んでください。");
    if (name == "codex")
        return uiText ("Codex CLI (codex) is not installed, so the prompt was not sent. Install it or choose another model.",
                       "Codex CLI (codex) がインストールされていないため、プロンプトは送信されませんでした。インストールするか、別のモデルを選んでください。");
    return {};
}

juce::String firstRequestStatusText (const juce::String& modelId, const AiCredentials& credentials)
{
    if (isCursorCliModelId (modelId))
        return "Running Cursor Agent CLI...";
    if (isClaudeCliModelId (modelId))
        return "Running Claude Code CLI...";
    if (isCodexAppServerModelId (modelId))
        return "Running local Codex composer...";
    if (credentials.key.isEmpty())
        return uiText ("Connecting to server...", "サーバーに接続しています...");
    if (credentials.kind == 1 && credentials.serverUrl.trim().isNotEmpty())
        return "Connecting to server...";
    return "Connecting to model...";
}

bool isJapaneseUiLanguage()
{
    return currentUiLanguage() == UiLanguage::Japanese;
}
