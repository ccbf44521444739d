#include "ai/service/AIComposeService.h"
#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/ProviderUrls.h"
#include "ai/service/ToolCallJson.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"
#include "platform/HttpStream.h"

#include <map>
#include <stdexcept>
#include <string>

#ifndef VELMORA_OPENCODE_API_HOST
 #define VELMORA_OPENCODE_API_HOST ""
#endif

namespace
{
constexpr int toolStoredReplyCharacters = 200000;

struct PendingToolCall
{
    juce::String name;
    juce::String arguments;
};

// The running state of one streamed attempt.
struct ToolStreamState
{
    ToolCompletionResult& result;
    const AiRequestCallbacks& callbacks;
    bool hosted = false;
    bool dataSeen = false;
    juce::String answer;
    std::map<int, PendingToolCall> pending; // ascending index order, whatever the arrival order
};



void toolStatus (const AiRequestCallbacks& callbacks, const juce::String& text)
{
    if (callbacks.onStatus)
        callbacks.onStatus (text);
}

bool toolReplyHasMember (const juce::var& object, const char* name)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (name);
}

void handleToolStreamLine (ToolStreamState& state, const juce::String& rawPayload)
{
    const auto payload = rawPayload.trim();
    if (payload.isEmpty())
        return;
    state.dataSeen = true;
    if (payload == "[DONE]")
        return;

    const auto chunk = JsonReader::parse (payload).value;
    if (! chunk.isObject())
        return;

    readReplyUsage (state.result, chunk);
    if (toolReplyHasMember (chunk, "error"))
    {
        readErrorReply (state.result, state.hosted, chunk);
        return;
    }

    if (const auto reasoning = readStreamReasoningDelta (chunk); reasoning.isNotEmpty() && state.callbacks.onReasoningDelta)
        state.callbacks.onReasoningDelta (reasoning);
    if (const auto delta = readStreamAnswerDelta (chunk); delta.isNotEmpty())
    {
        state.answer << delta;
        if (state.callbacks.onAnswerDelta)
            state.callbacks.onAnswerDelta (delta);
    }

    const auto* choices = chunk["choices"].getArray();
    if (choices == nullptr || choices->isEmpty() || ! choices->getReference (0).isObject())
        return;
    const auto& choice = choices->getReference (0);
    if (const auto finish = choice["finish_reason"]; finish.isString())
        state.result.finishReason = finish.toString();

    const auto delta = choice["delta"];
    const auto* fragments = delta.isObject() ? delta["tool_calls"].getArray() : nullptr;
    if (fragments == nullptr)
        return;

    for (const auto& fragment : *fragments)
    {
        if (! fragment.isObject())
            continue;
        const int index = toolReplyHasMember (fragment, "index") ? (int) fragment["index"] : (int) state.pending.size();
        auto& entry = state.pending[index];
        const auto function = fragment["function"];
        if (! function.isObject())
            continue;

        const auto name = function["name"].toString();
        if (name.isNotEmpty() && entry.name.isEmpty())
        {
            entry.name = name;
            // The name is written as a JSON string: a quote in it cannot change the notice.
            toolStatus (state.callbacks, "{\"type\":\"tool.preparing\",\"item\":" + juce::JSON::toString (juce::var (name)) + "}");
        }
        if (toolReplyHasMember (function, "arguments"))
            entry.arguments << function["arguments"].toString();
    }
}

juce::var toolArgumentsValue (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    auto parsed = JsonReader::parse (text);
    return parsed.ok() ? parsed.value : juce::var (text);
}
} // namespace

ToolCompletionResult AIComposeService::requestToolCompletion (const juce::String& credential, const juce::String& modelId,
                                                              const juce::String& systemPrompt, const juce::String& userPrompt,
                                                              const juce::var& tools, AiRequestCallbacks callbacks) const
{
    ToolCompletionResult result;

    const bool codex = isCodexAppServerModelId (modelId);
    const bool claude = isClaudeCliModelId (modelId);
    if (codex || claude || isCursorCliModelId (modelId))
    {
        const auto systemText = buildLocalToolsPrompt (systemPrompt, tools);
        ChatCompletionResult routeResult = codex  ? runCodexAppServer (modelId, systemText, userPrompt, callbacks, "tool_call")
                                         : claude ? runClaudeCli (modelId, systemText, userPrompt, callbacks)
                                                  : runCursorAgentCli (modelId, systemText, userPrompt, callbacks);
        static_cast<ChatCompletionResult&> (result) = std::move (routeResult);
        if (result.errorText.isEmpty())
            extractToolCallsFromText (result.answer, result.toolCalls);
        return result;
    }

    if (credentialRuleRefuses (credential))
    {
        result.errorText = "No login session or API key is configured.";
        return result;
    }
    // Sent as given, a line break would end the Authorization header and start another.
    if (containsNonHeaderCharacter (credential))
    {
        result.errorText = "The API key or sign-in token contains a line break or control character. Enter it again in Settings.";
        return result;
    }

    const bool hosted = serverUrl.isNotEmpty();
    const bool streamed = ! hosted;
    const auto url = chatRequestUrl (serverUrl, apiBaseUrl, result.errorText);
    if (url.isEmpty())
        return result;

    const auto buildBody = [&] (bool includeOptional)
    {
        juce::Array<juce::var> messages;
        auto* system = new juce::DynamicObject();
        system->setProperty ("role", "system");
        system->setProperty ("content", systemPrompt);
        messages.add (juce::var (system));
        appendHistoryMessages (messages);
        auto* user = new juce::DynamicObject();
        user->setProperty ("role", "user");
        user->setProperty ("content", buildUserMessageContent (userPrompt));
        messages.add (juce::var (user));

        auto* body = new juce::DynamicObject();
        const juce::var bodyVar (body);
        body->setProperty ("model", modelId);
        body->setProperty ("messages", messages);
        if (! modelId.startsWith ("openai/gpt-6"))
            body->setProperty ("temperature", 0.7);
        body->setProperty ("stream", streamed);
        if (includeOptional)
        {
            body->setProperty ("parallel_tool_calls", false);
            if (reasoningEffort.isNotEmpty())
                body->setProperty ("reasoning_effort", reasoningEffort);
        }
        if (const auto* list = tools.getArray(); list != nullptr && ! list->isEmpty())
            body->setProperty ("tools", tools);
        return juce::JSON::toString (bodyVar, false, 15);
    };

    const int timeoutMs = chatHttpTimeoutMs (hosted);
    const juce::String opencodeHost (VELMORA_OPENCODE_API_HOST);

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        result = {};
        result.usedHostedService = hosted;
        if (hosted)
            result.usage.requestCredential = credentialFingerprint (credential);

        const juce::String bodyText = buildBody (attempt == 1);

        auto headers = buildRequestHeaders (credential, hosted, hosted ? createProjectId() : juce::String());
        if (! hosted && opencodeHost.isNotEmpty() && requestUrlHost (url) == opencodeHost)
            headers << "\r\nx-opencode-session: " << sessionId;
        if (streamed)
            headers << "\r\nAccept: text/event-stream";

        toolStatus (callbacks, hosted ? "Connecting to server (tools)..." : "Connecting to model (tools)...");

        velmora::platform::HttpStream::Request request;
        request.url = url;
        request.method = "POST";
        request.extraHeaders = headers;
        request.body.append (bodyText.toRawUTF8(), bodyText.getNumBytesAsUTF8());
        request.timeoutMs = timeoutMs;
        request.maxRedirects = 0;
        auto stream = std::make_shared<velmora::platform::HttpStream> (std::move (request));

        const auto over = startCancellationWatcher (stream, callbacks);
        HttpRequestProgress progress (callbacks);
        const auto started = juce::Time::currentTimeMillis();
        const bool connected = stream->connect ([&progress, &stream] (juce::int64 sent, juce::int64 total)
                                                { return progress.postDataSendProgress (*stream, sent, total); });
        if (! connected)
        {
            over->store (true);
            if (isRequestCancelled (callbacks))
                result.errorText = "Request cancelled.";
            else if (juce::Time::currentTimeMillis() - started >= timeoutMs - 2000)
                result.errorText = describeRequestTimeout (hosted, timeoutMs);
            else
                result.errorText = hosted ? "Failed to connect to server." : "Failed to connect to API.";
            return result;
        }

        result.httpStatus = stream->getStatusCode();
        toolStatus (callbacks, "Receiving response...");

        ToolStreamState state { result, callbacks, hosted };
        try
        {
            const auto raw = readResponseBody (*stream, callbacks, streamed,
                                               [&state] (const juce::String& data) { handleToolStreamLine (state, data); });

            over->store (true);
            if (isRequestCancelled (callbacks))
            {
                result = {};
                result.usedHostedService = hosted;
                result.errorText = "Request cancelled.";
                return result;
            }

            const auto replyText = decodeReplyUtf8 (static_cast<const char*> (raw.getData()), raw.getSize());
            result.rawResponse = replyText.substring (0, toolStoredReplyCharacters);

            if (state.dataSeen)
            {
                if (result.httpStatus >= 400 && result.errorText.isEmpty())
                {
                    // A failure status is never a success, even when no error chunk explains it.
                    result.errorText = describeHttpFailure (result.httpStatus, hosted);
                    if (result.errorText.isEmpty())
                        result.errorText = "AI request failed with HTTP status " + juce::String (result.httpStatus) + ".";
                }
            }
            else
            {
                const auto reply = JsonReader::parse (replyText).value;
                if (! reply.isObject())
                {
                    result.errorText = describeHttpFailure (result.httpStatus, hosted);
                    if (result.errorText.isEmpty())
                        result.errorText = "Failed to parse API response";
                }
                else
                {
                    readReplyUsage (result, reply);
                    if (toolReplyHasMember (reply, "error") || result.httpStatus >= 400)
                    {
                        readErrorReply (result, hosted, reply);
                        if (result.errorText.isEmpty())
                            result.errorText = "AI request failed with HTTP status " + juce::String (result.httpStatus) + ".";
                    }
                    else if (const auto* choices = reply["choices"].getArray(); choices == nullptr || choices->isEmpty())
                    {
                        result.errorText = "No choices in API response";
                    }
                    else if (const auto& choice = choices->getReference (0); choice.isObject() && choice["message"].isObject())
                    {
                        const auto message = choice["message"];
                        state.answer = readContentText (message["content"]);
                        if (callbacks.onAnswerDelta && state.answer.isNotEmpty())
                            callbacks.onAnswerDelta (state.answer);
                        if (const auto* calls = message["tool_calls"].getArray())
                            for (int i = 0; i < calls->size(); ++i)
                                if (const auto& call = calls->getReference (i); call.isObject() && call["function"].isObject())
                                    state.pending[i] = { call["function"]["name"].toString(), call["function"]["arguments"].toString() };
                    }
                }
            }
        }
        catch (...)
        {
            over->store (true);
            result.errorText = isRequestCancelled (callbacks) ? juce::String ("Request cancelled.") : juce::String ("Stream read error.");
            return result;
        }

        if (result.errorText.isNotEmpty())
        {
            juce::Logger::writeToLog ("[AI] request failed: HTTP " + juce::String (result.httpStatus) + " host=" + requestUrlHost (url)
                                      + " model=" + modelId + " attempt=" + juce::String (attempt)
                                      + " error=" + result.errorText.substring (0, 300)
                                      + " body=" + result.rawResponse.substring (0, 300).replaceCharacters ("\r\n", "  "));
            if (attempt == 1 && ! hosted && (result.httpStatus == 400 || result.httpStatus == 422))
            {
                toolStatus (callbacks, "Retrying without optional parameters...");
                continue;
            }
            return result;
        }

        result.answer = state.answer;
        for (const auto& [index, entry] : state.pending)
            if (entry.name.isNotEmpty())
                result.toolCalls.push_back ({ entry.name, toolArgumentsValue (entry.arguments) });
        return result;
    }
    return result;
}
