#include "ai/service/AIComposeService.h"
#include "ai/service/ProviderUrls.h"
#include "ai/service/prompts/ComposePrompts.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"
#include "model/InstrumentTemplateStore.h"
#include "platform/RegularFileOpen.h"

#include <atomic>

#ifndef VELMORA_AI_DEFAULT_API_BASE_URL
 #define VELMORA_AI_DEFAULT_API_BASE_URL ""
#endif

namespace
{
std::atomic<bool> cliWorkspaceTrusted { false };

juce::String prepareModelId (const juce::String& modelId)
{
    return modelId.trim().toLowerCase();
}

juce::String composeFormatName (ComposeFormat format)
{
    switch (format)
    {
        case ComposeFormat::markdownKv:        return "markdownKv";
        case ComposeFormat::markdownBlueprint: return "markdownBlueprint";
        case ComposeFormat::laneScore:         return "laneScore";
        case ComposeFormat::compactPitch:      return "compactPitch";
        case ComposeFormat::midiCsv:           return "midiCsv";
        case ComposeFormat::json:
        default:                               return "unknown";
    }
}

// Hash of the user's words for the prompt log line: hash * 101 + code point, wrapping at 64 bits.
juce::String requestHash (const juce::String& text)
{
    juce::uint64 hash = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        hash = hash * 101u + (juce::uint64) *p;

    juce::String hex;
    do
    {
        hex = juce::String::charToString ("0123456789abcdef"[hash & 15u]) + hex;
        hash >>= 4;
    } while (hash != 0);
    return hex;
}

bool isRawReplyFileName (const juce::String& name)
{
    return name.endsWith (".txt") && name.length() <= 80 && name.containsOnly ("0123456789abcdefABCDEF-.txt");
}
} // namespace

//==============================================================================
AIComposeService::AIComposeService()
    : sessionId (createProjectId()),
      apiBaseUrl (VELMORA_AI_DEFAULT_API_BASE_URL)
{
    loadInstrumentTemplates();
}

void AIComposeService::setServerUrl (const juce::String& url)
{
    auto text = url;
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    serverUrl = text;
}

bool AIComposeService::loadInstrumentTemplates()
{
    const auto file = appDataDirectory().getChildFile ("instrument-templates.json");
    if (! file.exists())
        return false;

    // Read by the constructor, on whatever thread makes the service: never waits on a pipe.
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (const auto refusal = velmora::platform::readRegularFile (file, bytes, size, InstrumentTemplateStore::maxFileBytes);
        refusal.isNotEmpty())
    {
        juce::Logger::writeToLog ("[AI] Instrument templates not read from " + file.getFullPathName() + ": " + refusal);
        return false;
    }
    const auto parsed = JsonReader::read (bytes.getData(), size);
    const auto root = parsed.document.root();
    if (! root.isObject())
        return false;

    roleTemplates.clear();
    for (const auto& member : root.members())
    {
        const auto key = juce::String::fromUTF8 (member.key.data(), (int) member.key.size());
        const auto value = member.value.toVar().toString();
        if (key.isNotEmpty() && value.isNotEmpty())
            roleTemplates.set (key, value);
    }
    return roleTemplates.size() > 0;
}

bool AIComposeService::credentialRuleRefuses (const juce::String& credential) const
{
    return credential.trim().isEmpty() && (serverUrl.isNotEmpty() || ! isLoopbackUrl (apiBaseUrl));
}

AIComposeResult AIComposeService::composeMusic (const juce::String& credential, const juce::String& modelId,
                                                const juce::String& userPrompt, const MusicProject& project,
                                                ComposeFormat format, AiRequestCallbacks callbacks) const
{
    AIComposeResult result;
    const bool localAgent = isCodexAppServerModelId (modelId) || isClaudeCliModelId (modelId) || isCursorCliModelId (modelId);
    if (credentialRuleRefuses (credential) && ! localAgent)
    {
        result.error = "No API key configured. Sign in or add an API key in Settings.";
        return result;
    }

    try
    {
        const auto systemPrompt = buildComposeSystemPrompt (*this, project, format, userPrompt);
        const auto userText = buildComposeUserPrompt (*this, userPrompt, project, format);

        const juce::String route = isCodexAppServerModelId (modelId) ? "codex-app"
                                 : isClaudeCliModelId (modelId)      ? "claude-cli"
                                 : isCursorCliModelId (modelId)      ? "cursor-cli"
                                 : serverUrl.isNotEmpty()            ? "server-proxy"
                                                                     : "direct";
        juce::Logger::writeToLog ("[AI PROMPT] model=" + modelId + " format=" + composeFormatName (format) + " route=" + route
                                  + " systemChars=" + juce::String (systemPrompt.length())
                                  + " userChars=" + juce::String (userText.length())
                                  + " requestHash=" + requestHash (userPrompt));

        const auto chat = requestCompletion (credential, modelId, systemPrompt, userText, callbacks);
        result.rawResponse = chat.rawResponse;
        result.assistantContent = chat.answer;
        result.finishReason = chat.finishReason;
        result.responseFile = saveRawAiReply (chat.answer);
        result.error = chat.errorText;
        result.promptTokens = chat.promptTokens;
        result.completionTokens = chat.completionTokens;
        result.totalTokens = chat.totalTokens;
        result.httpStatus = chat.httpStatus;
        result.viaHostedService = chat.usedHostedService;
        result.usage = chat.usage;
        if (result.error.isNotEmpty())
            return result;

        juce::Logger::writeToLog ("[AI] Response length: " + juce::String (chat.answer.length()) + " chars");
        juce::Logger::writeToLog ("[AI] Response start: " + chat.answer.substring (0, 100));

        auto parsed = recoverPartialReply (chat.answer, format, project.ppq);
        result.suggestions = std::move (parsed.suggestions);
        result.intent = parsed.intent;
        result.error = parsed.error;
        result.warning = parsed.warning;
        result.incomplete = parsed.incomplete;

        if (result.finishReason == "length")
        {
            result.incomplete = true;
            if (result.suggestions.empty())
            {
                juce::Logger::writeToLog ("[AI] Import diagnostic: " + parsed.error);
                result.error = uiText ("Generation stopped before the music was complete. The provider reported an output limit.",
                                       "出力上限に達したため、音楽が完成する前に生成が止まりました。");
            }
            else
            {
                result.warning = uiText ("The provider stopped at its output limit. Only complete parts are available for preview.",
                                         "プロバイダーが出力上限で停止しました。プレビューできるのは完成した部分だけです。");
            }
        }

        if (result.responseFile.isEmpty() && chat.answer.isNotEmpty())
            result.warning += uiText (" The reply could not be saved to disk.", " 応答をディスクに保存できませんでした。");

        if (result.intent.isNotEmpty())
            juce::Logger::writeToLog ("[AI] Declared intent: " + result.intent);
        juce::Logger::writeToLog ("[AI] Parsed " + juce::String ((int) result.suggestions.size()) + " suggestions");
        if (result.suggestions.empty())
            juce::Logger::writeToLog ("[AI] Import failed: " + result.error + " finishReason=" + result.finishReason
                                      + " responseFile=" + result.responseFile);
    }
    catch (const std::exception& e)
    {
        result.error = juce::String (e.what());
    }
    return result;
}

ChatCompletionResult AIComposeService::sendChat (const juce::String& credential, const juce::String& modelId,
                                                 const juce::String& systemPrompt, const juce::String& userPrompt,
                                                 AiRequestCallbacks callbacks) const
{
    return requestCompletion (credential, modelId, systemPrompt, userPrompt, callbacks);
}

ToolCompletionResult AIComposeService::sendChatWithTools (const juce::String& credential, const juce::String& modelId,
                                                          const juce::String& systemPrompt, const juce::String& userPrompt,
                                                          const juce::var& tools, AiRequestCallbacks callbacks) const
{
    return requestToolCompletion (credential, modelId, systemPrompt, userPrompt, tools, callbacks);
}

//==============================================================================
bool isCodexAppServerModelId (const juce::String& modelId)
{
    const auto id = prepareModelId (modelId);
    return id == "local/codex-app-server" || id == "codex-app-server" || id == "codex/app-server"
        || id.startsWith ("local/codex-app-server/");
}

bool isClaudeCliModelId (const juce::String& modelId)
{
    const auto id = prepareModelId (modelId);
    return id == "local/claude-cli" || id == "claude-cli" || id.startsWith ("local/claude-cli/");
}

bool isCursorCliModelId (const juce::String& modelId)
{
    const auto id = prepareModelId (modelId);
    return id == "local/cursor-cli" || id == "cursor-cli" || id.startsWith ("local/cursor-cli/");
}

juce::String codexAppServerModelFromId (const juce::String& modelId)
{
    const auto id = prepareModelId (modelId);
    const juce::String prefix ("local/codex-app-server/");
    return id.startsWith (prefix) ? id.substring (prefix.length()).trim() : juce::String();
}

juce::String claudeCliModelFromId (const juce::String& modelId)
{
    const auto id = prepareModelId (modelId);
    const juce::String prefix ("local/claude-cli/");
    return id.startsWith (prefix) ? id.substring (prefix.length()).trim() : juce::String();
}

void setCliWorkspaceTrusted (bool trusted)
{
    cliWorkspaceTrusted.exchange (trusted);
}

bool isCliWorkspaceTrusted()
{
    return cliWorkspaceTrusted.load();
}

juce::String saveRawAiReply (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    const auto name = createProjectId() + ".txt";
    if (! isRawReplyFileName (name))
        return {};

    const auto folder = appDataDirectory().getChildFile ("ai-responses");
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};

    // The bytes as they arrived: CR LF and every other character stay.
    const auto target = folder.getChildFile (name);
    return writeBytesFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8()) ? name : juce::String();
}

juce::String renderIdeasJsonAsText (const juce::String& text)
{
    auto work = text.replace ("\r\n", "\n").trim();
    if (work.startsWith ("```json\n") && work.endsWith ("```"))
        work = work.substring (8, work.length() - 3).trim();
    else if (work.startsWith ("```\n") && work.endsWith ("```"))
        work = work.substring (4, work.length() - 3).trim();

    if (! work.startsWithChar ('{') && ! work.startsWithChar ('['))
        return text;

    const auto parsed = JsonReader::parse (work);
    if (! parsed.ok())
        return text;
    const auto& value = parsed.value;

    if (auto* object = value.getDynamicObject();
        object != nullptr && object->getProperties().size() == 1 && object->hasProperty ("ideas") && value["ideas"].isArray())
    {
        juce::StringArray lines;
        for (const auto& idea : *value["ideas"].getArray())
        {
            if (! idea.isString() || idea.toString().trim().isEmpty())
                return juce::JSON::toString (value, false, 15);
            lines.add (juce::String (lines.size() + 1) + ". " + idea.toString().trim());
        }
        if (! lines.isEmpty())
            return lines.joinIntoString ("\n\n");
    }
    return juce::JSON::toString (value, false, 15);
}

bool isCliLoginRequiredText (const juce::String& text)
{
    const auto lower = text.toLowerCase();
    for (const auto* phrase : { "not logged in", "not signed in", "please log in", "please login", "login required",
                                "authentication required", "authentication failed", "unauthorized", "invalid api key",
                                "please run 'agent login'", "please run 'claude auth login'",
                                "ログインしていません",
                                "ログインしていない" })
        if (lower.contains (juce::String::fromUTF8 (phrase)))
            return true;
    return false;
}
