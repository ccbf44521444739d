#pragma once

#include "ai/service/AiRequestRecords.h"
#include "ai/service/ConversationRecords.h"
#include "model/RecentInstrumentStore.h"

#include <vector>

class InstrumentTemplateStore;
class VstCollectionStore;
class MusicProject;

// The client through which every caller talks to a model. Make one per request run, fill in the
// members the request needs, then call one entry on a worker thread (never the message thread):
// each blocks for the whole request, calls the callbacks on that thread, never throws and reports
// every failure in its result's error text. The entries only read the members; several services
// may run at once on different threads.
class AIComposeService final
{
public:
    AIComposeService();

    juce::String sessionId;        // 32 lower-case hex digits; the Opencode session header
    juce::String apiBaseUrl;       // OpenAI-compatible API; default: a build setting
    juce::String serverUrl;        // hosted AI service (no trailing "/"); empty: use apiBaseUrl
    juce::String customInstructions;
    std::vector<RecentInstrument> recentInstruments;   // most recent first
    juce::String reasoningEffort;  // sent on a first attempt when not empty
    juce::StringArray installedVstInstruments;
    bool editModeLocked = false;
    InstrumentTemplateStore* instrumentTemplates = nullptr;  // not owned, may be null
    VstCollectionStore* vstCollections = nullptr;            // not owned, may be null
    juce::StringPairArray roleTemplates { true };             // keys ignore case, insertion order
    std::vector<ConversationTurn> conversationHistory;       // oldest first
    std::vector<ChatAttachment> attachments;

    void setServerUrl (const juce::String& url);
    void setInstrumentTemplates (InstrumentTemplateStore* store) noexcept { instrumentTemplates = store; }
    void setVstCollections (VstCollectionStore* store) noexcept { vstCollections = store; }

    // Reads appDataDirectory()/instrument-templates.json into roleTemplates; true when it holds
    // at least one entry afterwards. A missing file or one that is not a JSON object changes nothing.
    bool loadInstrumentTemplates();

    AIComposeResult composeMusic (const juce::String& credential, const juce::String& modelId,
                                  const juce::String& userPrompt, const MusicProject& project,
                                  ComposeFormat format, AiRequestCallbacks callbacks) const;

    ChatCompletionResult sendChat (const juce::String& credential, const juce::String& modelId,
                                   const juce::String& systemPrompt, const juce::String& userPrompt,
                                   AiRequestCallbacks callbacks) const;

    ToolCompletionResult sendChatWithTools (const juce::String& credential, const juce::String& modelId,
                                            const juce::String& systemPrompt, const juce::String& userPrompt,
                                            const juce::var& tools, AiRequestCallbacks callbacks) const;

    // One completion with at most one retry without the optional parameters (ChatCompletionHttp.cpp).
    ChatCompletionResult requestCompletion (const juce::String& credential, const juce::String& modelId,
                                            const juce::String& systemPrompt, const juce::String& userPrompt,
                                            AiRequestCallbacks callbacks) const;

    // One attempt: a local agent route, or one HTTP exchange (ChatCompletionHttp.cpp).
    ChatCompletionResult performCompletion (const juce::String& credential, const juce::String& modelId,
                                            const juce::String& systemPrompt, const juce::String& userPrompt,
                                            AiRequestCallbacks callbacks, bool allowOptional) const;

    ToolCompletionResult requestToolCompletion (const juce::String& credential, const juce::String& modelId,
                                                const juce::String& systemPrompt, const juce::String& userPrompt,
                                                const juce::var& tools, AiRequestCallbacks callbacks) const;

    // The reply turned into suggestions by the reader of the format (formats/ReplyFormats.h; the
    // lane score recognises the favourites among recentInstruments).
    AIComposeResult recoverPartialReply (const juce::String& reply, ComposeFormat format, int ppq) const;
    std::vector<AISuggestion> parseComposeReply (const juce::String& reply, ComposeFormat format, int ppq) const;
    std::vector<AISuggestion> parseLaneScore (const juce::String& reply, int projectPpq) const;

    // The conversation turns that are sent: roles "user" and "assistant" with text, the last 1000000.
    std::vector<ConversationTurn> collectHistoryTurns() const;
    // Appends {"role", "content"} per collected turn.
    void appendHistoryMessages (juce::Array<juce::var>& messages) const;
    // The prompt followed by the text attachments, each in a fenced block under its file name.
    juce::String appendTextAttachments (const juce::String& prompt) const;
    // The "content" of the user message: a string, or text, image and audio parts when media is attached.
    juce::var buildUserMessageContent (const juce::String& prompt) const;
    // Writes the image attachments into a fresh run folder under workFolder/attachments (removing
    // run folders older than an hour) and returns the paths written, in attachment order.
    juce::StringArray writeCliImageAttachments (const juce::File& workFolder) const;

    // Prompt sections built from the user's instrument setup (prompts/ComposePrompts.cpp).
    juce::String userInstrumentTemplatesSection() const;
    juce::String instrumentSelectionSection (bool instRules) const;

    // Local agent routes.
    ChatCompletionResult runCodexAppServer (const juce::String& modelId, const juce::String& systemPrompt,
                                            const juce::String& userPrompt, AiRequestCallbacks callbacks,
                                            const juce::String& requestKind) const;
    ChatCompletionResult runClaudeCli (const juce::String& modelId, const juce::String& systemPrompt,
                                       const juce::String& userPrompt, AiRequestCallbacks callbacks) const;
    ChatCompletionResult runCursorAgentCli (const juce::String& modelId, const juce::String& systemPrompt,
                                            const juce::String& userPrompt, AiRequestCallbacks callbacks) const;
    // The conversation, image list and attachments that a local agent's prompt starts with
    // (empty when there are none).
    juce::String buildCliConversationPrompt (const juce::StringArray& imagePaths) const;

private:
    // The credential rule: HTTP needs a credential unless it goes to a loopback API.
    bool credentialRuleRefuses (const juce::String& credential) const;
};

// Model ids of the local agent routes (trimmed, any letter case).
bool isCodexAppServerModelId (const juce::String& modelId);
bool isClaudeCliModelId (const juce::String& modelId);
bool isCursorCliModelId (const juce::String& modelId);
// The model part after "local/codex-app-server/" or "local/claude-cli/", lower case; empty otherwise.
juce::String codexAppServerModelFromId (const juce::String& modelId);
juce::String claudeCliModelFromId (const juce::String& modelId);

// Process-wide: the user trusts the local agents' work folder. Any thread.
void setCliWorkspaceTrusted (bool trusted);
bool isCliWorkspaceTrusted();

// Writes the text's UTF-8 bytes unchanged to appDataDirectory()/ai-responses/<32 hex>.txt;
// returns the bare file name, or empty when nothing was written (also for an empty text).
juce::String saveRawAiReply (const juce::String& text);

// Display form of a chat answer: a lone {"ideas": [...]} of strings becomes numbered lines, any
// other JSON is written back as multi-line JSON, anything else comes back unchanged.
juce::String renderIdeasJsonAsText (const juce::String& text);
