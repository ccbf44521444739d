#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/ProviderUrls.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"
#include "platform/HttpStream.h"
#include "platform/HttpUrl.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef VELMORA_OPENCODE_API_HOST
 #define VELMORA_OPENCODE_API_HOST ""
#endif

namespace
{
constexpr int hostedTimeoutMs = 600000;
constexpr int apiTimeoutMs = 120000;
constexpr int defaultWatcherPollMs = 50;
constexpr int readChunkBytes = 256;

std::atomic<int> timeoutOverrideMs { 0 };
std::atomic<int> watcherPollOverrideMs { 0 };

void reportRequestStatus (const AiRequestCallbacks& callbacks, const juce::String& text)
{
    if (callbacks.onStatus)
        callbacks.onStatus (text);
}

} // namespace

namespace
{
juce::var parseReplyJson (const juce::String& text)
{
    return JsonReader::parse (text).value;
}

juce::var firstChoice (const juce::var& chunk)
{
    const auto* choices = chunk["choices"].getArray();
    if (choices == nullptr || choices->isEmpty() || ! choices->getReference (0).isObject())
        return {};
    return choices->getReference (0);
}

bool hasReplyMember (const juce::var& object, const char* name)
{
    const auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (name);
}

void readTokenCounts (ChatCompletionResult& result, const juce::var& usage)
{
    if (! usage.isObject())
        return;
    if (hasReplyMember (usage, "prompt_tokens"))
        result.promptTokens = (int) usage["prompt_tokens"];
    if (hasReplyMember (usage, "completion_tokens"))
        result.completionTokens = (int) usage["completion_tokens"];
    if (hasReplyMember (usage, "total_tokens"))
        result.totalTokens = (int) usage["total_tokens"];
}

juce::var makeChatMessage (const juce::String& role, const juce::var& content)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("role", role);
    message->setProperty ("content", content);
    return juce::var (message);
}

} // namespace

juce::String requestUrlHost (const juce::String& url)
{
    const auto parts = velmora::platform::parseHttpUrl (url.toStdString());
    return parts ? juce::String (parts->host) : juce::String();
}

bool containsNonHeaderCharacter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p > 0x7e)
            return true;
    return false;
}

int chatHttpTimeoutMs (bool hosted)
{
    return timeoutOverrideMs.load() > 0 ? timeoutOverrideMs.load() : (hosted ? hostedTimeoutMs : apiTimeoutMs);
}

juce::String chatRequestUrl (const juce::String& serverUrl, const juce::String& apiBaseUrl, juce::String& error)
{
    if (serverUrl.isNotEmpty())
    {
        error = insecureHttpUrlMessage (serverUrl);
        return error.isEmpty() ? serverUrl + "/api/ai-proxy/chat" : juce::String();
    }
    const auto base = normalizeChatCompletionsBaseUrl (apiBaseUrl);
    error = validateChatCompletionsBaseUrl (base);
    return error.isEmpty() ? base + "/chat/completions" : juce::String();
}

bool isRequestCancelled (const AiRequestCallbacks& callbacks)
{
    return callbacks.isCancelled && callbacks.isCancelled();
}

juce::MemoryBlock readResponseBody (velmora::platform::HttpStream& stream, const AiRequestCallbacks& callbacks,
                                    bool eventLines, const std::function<void (const juce::String&)>& onData)
{
    juce::MemoryOutputStream raw;
    std::string lineBuffer;
    const auto handleLine = [&onData] (std::string line)
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 5 && line.compare (0, 5, "data:") == 0)
            onData (decodeReplyUtf8 (line.data() + 5, line.size() - 5));
    };

    char buffer[readChunkBytes];
    for (;;)
    {
        if (isRequestCancelled (callbacks))
            break;
        const int n = stream.read (buffer, (int) sizeof (buffer));
        if (n < 0)
            throw std::runtime_error (stream.getFailureReason().toStdString());
        if (n < 1)
            break;
        raw.write (buffer, (size_t) n);
        if (! eventLines)
            continue;
        lineBuffer.append (buffer, (size_t) n);
        for (auto lineFeed = lineBuffer.find ('\n'); lineFeed != std::string::npos; lineFeed = lineBuffer.find ('\n'))
        {
            auto line = lineBuffer.substr (0, lineFeed);
            lineBuffer.erase (0, lineFeed + 1);
            handleLine (std::move (line));
        }
    }
    if (eventLines && ! lineBuffer.empty())
        handleLine (std::move (lineBuffer));
    return raw.getMemoryBlock();
}

//==============================================================================
juce::String buildRequestHeaders (const juce::String& credential, bool hosted, const juce::String& idempotencyKey)
{
    juce::StringArray lines { "Content-Type: application/json", "User-Agent: Velmora" };
    if (credential.isNotEmpty())
        lines.add ("Authorization: Bearer " + credential);
    if (hosted && idempotencyKey.isNotEmpty())
        lines.add ("Idempotency-Key: " + idempotencyKey);
    return lines.joinIntoString ("\r\n");
}

bool HttpRequestProgress::postDataSendProgress (velmora::platform::HttpStream&, juce::int64 bytesSent, juce::int64 totalBytes)
{
    if (isRequestCancelled (callbacks))
        return false;
    const int stage = totalBytes > 0 && bytesSent >= totalBytes ? 2 : bytesSent > 0 ? 1 : 0;
    if (stage > highestStage)
    {
        highestStage = stage;
        reportRequestStatus (callbacks, stage == 2 ? "Waiting for model response..." : "Sending request...");
    }
    return ! isRequestCancelled (callbacks);
}

std::shared_ptr<std::atomic<bool>> startCancellationWatcher (std::shared_ptr<velmora::platform::HttpStream> stream,
                                                             const AiRequestCallbacks& callbacks)
{
    auto over = std::make_shared<std::atomic<bool>> (false);
    if (stream == nullptr || ! callbacks.isCancelled)
        return over;

    const int pollMs = watcherPollOverrideMs.load() > 0 ? watcherPollOverrideMs.load() : defaultWatcherPollMs;
    std::thread ([stream, over, isCancelled = callbacks.isCancelled, pollMs]
    {
        try
        {
            while (! over->load())
            {
                if (isCancelled())
                {
                    stream->cancel();
                    return;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
            }
        }
        catch (...)
        {
            // A caller's isCancelled that throws cannot cancel; the attempt ends on its own.
        }
    }).detach();
    return over;
}

juce::String readContentText (const juce::var& value)
{
    if (value.isString())
        return value.toString();
    if (const auto* array = value.getArray())
    {
        juce::StringArray parts;
        for (const auto& element : *array)
            if (auto text = readContentText (element); text.isNotEmpty())
                parts.add (text);
        return parts.joinIntoString ("\n");
    }
    if (value.isObject())
    {
        const auto type = value["type"].toString().toLowerCase();
        if (type.contains ("tool") || type.contains ("reasoning"))
            return {};
        for (const auto* key : { "text", "output_text", "content", "value" })
            if (hasReplyMember (value, key))
                if (auto text = readContentText (value[key]); text.isNotEmpty())
                    return text;
    }
    return {};
}

juce::String readStreamAnswerDelta (const juce::var& chunk)
{
    const auto choice = firstChoice (chunk);
    if (! choice.isObject())
        return {};
    if (const auto delta = choice["delta"]; delta.isObject())
        if (auto text = readContentText (delta["content"]); text.isNotEmpty())
            return text;
    if (const auto message = choice["message"]; message.isObject())
        if (auto text = readContentText (message["content"]); text.isNotEmpty())
            return text;
    return choice["text"].toString();
}

juce::String readStreamReasoningDelta (const juce::var& chunk)
{
    const auto choice = firstChoice (chunk);
    const auto delta = choice["delta"];
    if (! choice.isObject() || ! delta.isObject())
        return {};
    if (const auto* details = delta["reasoning_details"].getArray())
    {
        juce::String joined;
        for (const auto& element : *details)
            if (element.isObject())
                joined += element["text"].toString();
        if (joined.isNotEmpty())
            return joined;
    }
    if (auto reasoning = delta["reasoning"].toString(); reasoning.isNotEmpty())
        return reasoning;
    return delta["reasoning_content"].toString();
}

void readCostUnits (const juce::var& usageObject, ReplyUsage& usage)
{
    const auto cost = usageObject["costUnits"];
    if (cost.isInt() || cost.isInt64() || cost.isDouble())
    {
        const auto number = (double) cost;
        if (std::isfinite (number) && number >= 0.0)
            usage.costUnits = number;
    }
    usage.reported = true;
}

void readHostedUsage (const juce::var& replyObject, ReplyUsage& usage)
{
    if (const auto hostedUsage = replyObject["_usage"]; hostedUsage.isObject())
        readCostUnits (hostedUsage, usage);
}

void readReplyUsage (ChatCompletionResult& result, const juce::var& replyObject)
{
    readTokenCounts (result, replyObject["usage"]);
    readHostedUsage (replyObject, result.usage);
}

void readErrorReply (ChatCompletionResult& result, bool hosted, const juce::var& replyObject)
{
    result.errorText = describeHttpFailure (result.httpStatus, hosted);
    if (result.errorText.isNotEmpty())
        return;
    const auto error = replyObject["error"];
    result.errorText = error.isObject() ? error["message"].toString() : error.toString();
}

void handleChatStreamData (ChatStreamState& state, const juce::String& payload)
{
    const auto p = payload.trim();
    if (p.isEmpty())
        return;
    state.dataSeen = true;
    if (p == "[DONE]")
        return; // the end of the reply is the end of the connection

    const auto chunk = parseReplyJson (p);
    if (chunk.isVoid())
        return;

    auto& result = state.result;
    if (chunk.isObject())
    {
        if (const auto choice = firstChoice (chunk); choice["finish_reason"].isString())
            result.finishReason = choice["finish_reason"].toString();
        readTokenCounts (result, chunk["usage"]);
        if (hasReplyMember (chunk, "_usage"))
        {
            readHostedUsage (chunk, result.usage);
            return;
        }
        if (hasReplyMember (chunk, "error") || result.httpStatus >= 400)
            readErrorReply (result, state.hosted, chunk);
    }

    if (result.errorText.isNotEmpty())
        return;
    if (auto reasoning = readStreamReasoningDelta (chunk); reasoning.isNotEmpty() && state.callbacks.onReasoningDelta)
        state.callbacks.onReasoningDelta (reasoning);
    if (auto answer = readStreamAnswerDelta (chunk); answer.isNotEmpty())
    {
        state.answer += answer;
        if (state.callbacks.onAnswerDelta)
            state.callbacks.onAnswerDelta (answer);
    }
}

juce::String describeHttpFailure (int status, bool hosted)
{
    switch (status)
    {
        case 401: return hosted ? "Your login session has expired. Sign in again and retry."
                                : "API authentication failed. Check the key for the selected provider.";
        case 402: return hosted ? "The hosted Rate Limit does not allow this request. Try again after it resets or use your own API key."
                                : "The selected API provider requires credit or an active plan.";
        case 403: return hosted ? "This account or plan cannot use the selected AI model."
                                : "The API provider denied access to this model.";
        case 404: return hosted ? juce::String()
                                : "API endpoint or model not found. Check the Base URL, model ID and Chat Completions support.";
        case 429: return hosted ? "The hosted AI usage limit has been reached. Try again after it resets or use your own API key."
                                : "The selected API provider's usage limit has been reached.";
        default: break;
    }
    if (status >= 500)
        return hosted ? "The hosted AI service is temporarily unavailable. Try again later."
                      : "The selected API server is temporarily unavailable.";
    return {};
}

juce::String describeRequestTimeout (bool hosted, int timeoutMs)
{
    const auto minutes = juce::String (timeoutMs / 60000);
    return hosted ? "The hosted AI server did not respond within " + minutes + " minutes. Try a shorter request or a faster model."
                  : "The API did not respond within " + minutes + " minutes. Try a shorter request or a faster model.";
}

juce::String credentialFingerprint (const juce::String& credential)
{
    const auto utf8 = credential.toUTF8();
    return "sha256:" + juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString();
}

void setChatHttpTimingForTesting (ChatHttpTimingForTesting timing)
{
    timeoutOverrideMs.store (juce::jmax (0, timing.timeoutMs));
    watcherPollOverrideMs.store (juce::jmax (0, timing.watcherPollMs));
}

//==============================================================================
ChatCompletionResult AIComposeService::requestCompletion (const juce::String& credential, const juce::String& modelId,
                                                          const juce::String& systemPrompt, const juce::String& userPrompt,
                                                          AiRequestCallbacks callbacks) const
{
    auto first = performCompletion (credential, modelId, systemPrompt, userPrompt, callbacks, true);
    const bool retry = first.errorText.isNotEmpty() && (first.httpStatus == 400 || first.httpStatus == 422)
                    && reasoningEffort.isNotEmpty() && serverUrl.isEmpty() && ! isRequestCancelled (callbacks);

    if (first.errorText.isNotEmpty())
        juce::Logger::writeToLog ("[AI] completion failed: HTTP " + juce::String (first.httpStatus) + " model=" + modelId
                                  + " error=" + first.errorText.substring (0, 300));
    if (! retry)
        return first;

    reportRequestStatus (callbacks, "Retrying without optional parameters...");
    return performCompletion (credential, modelId, systemPrompt, userPrompt, callbacks, false);
}

ChatCompletionResult AIComposeService::performCompletion (const juce::String& credential, const juce::String& modelId,
                                                          const juce::String& systemPrompt, const juce::String& userPrompt,
                                                          AiRequestCallbacks callbacks, bool allowOptional) const
{
    if (isCodexAppServerModelId (modelId))
        return runCodexAppServer (modelId, systemPrompt, userPrompt, callbacks, {});
    if (isClaudeCliModelId (modelId))
        return runClaudeCli (modelId, systemPrompt, userPrompt, callbacks);
    if (isCursorCliModelId (modelId))
        return runCursorAgentCli (modelId, systemPrompt, userPrompt, callbacks);

    ChatCompletionResult result;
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
    result.usedHostedService = hosted;
    if (hosted)
        result.usage.requestCredential = credentialFingerprint (credential);

    const auto url = chatRequestUrl (serverUrl, apiBaseUrl, result.errorText);
    if (url.isEmpty())
        return result;

    juce::String bodyText;
    juce::Array<juce::var> messages;
    messages.add (makeChatMessage ("system", systemPrompt));
    appendHistoryMessages (messages);
    messages.add (makeChatMessage ("user", buildUserMessageContent (userPrompt)));

    auto* body = new juce::DynamicObject();
    const juce::var bodyVar (body);
    body->setProperty ("model", modelId);
    body->setProperty ("messages", messages);
    if (! modelId.startsWith ("openai/gpt-6"))
        body->setProperty ("temperature", 0.7);
    body->setProperty ("stream", ! hosted);
    if (allowOptional && reasoningEffort.isNotEmpty())
        body->setProperty ("reasoning_effort", reasoningEffort);
    bodyText = juce::JSON::toString (bodyVar, false, 15);

    const auto idempotencyKey = hosted ? createProjectId() : juce::String();
    auto headers = buildRequestHeaders (credential, hosted, idempotencyKey);
    const juce::String opencodeHost (VELMORA_OPENCODE_API_HOST);
    if (! hosted && opencodeHost.isNotEmpty() && requestUrlHost (url) == opencodeHost)
        headers << "\r\nx-opencode-session: " << sessionId;

    reportRequestStatus (callbacks, hosted ? "Connecting to server..." : "Connecting to model...");

    const int timeoutMs = chatHttpTimeoutMs (hosted);
    velmora::platform::HttpStream::Request request;
    request.url = url;
    request.method = "POST";
    request.extraHeaders = headers;
    request.body.append (bodyText.toRawUTF8(), bodyText.getNumBytesAsUTF8());
    request.timeoutMs = timeoutMs;
    request.maxRedirects = 0;
    auto stream = std::make_shared<velmora::platform::HttpStream> (std::move (request));

    const auto over = startCancellationWatcher (stream, callbacks);
    const auto started = juce::Time::currentTimeMillis();
    HttpRequestProgress progress (callbacks);
    const bool connected = stream->connect ([&progress, &stream] (juce::int64 sent, juce::int64 total)
                                            { return progress.postDataSendProgress (*stream, sent, total); });
    if (! connected)
    {
        over->store (true);
        if (isRequestCancelled (callbacks))
            result.errorText = "Request cancelled.";
        else if (juce::Time::currentTimeMillis() - started < timeoutMs - 2000)
            result.errorText = hosted ? "Failed to connect to server" : "Failed to connect to API";
        else
            result.errorText = describeRequestTimeout (hosted, timeoutMs);
        return result;
    }

    result.httpStatus = stream->getStatusCode();
    reportRequestStatus (callbacks, "Receiving response...");

    ChatStreamState state { result, hosted, callbacks };
    try
    {
        const auto raw = readResponseBody (*stream, callbacks, true,
                                           [&state] (const juce::String& data) { handleChatStreamData (state, data); });

        over->store (true);
        if (isRequestCancelled (callbacks))
        {
            result.errorText = "Request cancelled.";
            return result;
        }

        result.rawResponse = decodeReplyUtf8 (static_cast<const char*> (raw.getData()), raw.getSize());

        if (state.dataSeen)
        {
            result.answer = state.answer;
        }
        else
        {
            const auto reply = parseReplyJson (result.rawResponse);
            if (reply.isVoid())
            {
                result.errorText = describeHttpFailure (result.httpStatus, hosted);
                if (result.errorText.isEmpty())
                    result.errorText = "Failed to parse API response";
                return result;
            }
            if (reply.isObject())
            {
                readReplyUsage (result, reply);
                if (hasReplyMember (reply, "error") || result.httpStatus >= 400)
                    readErrorReply (result, hosted, reply);
                if (const auto choice = firstChoice (reply); choice.isObject())
                {
                    result.finishReason = choice["finish_reason"].toString();
                    if (const auto message = choice["message"]; message.isObject())
                        result.answer = readContentText (message["content"]);
                }
            }
        }

        if (result.errorText.isEmpty() && result.httpStatus >= 400)
        {
            result.errorText = describeHttpFailure (result.httpStatus, hosted);
            if (result.errorText.isEmpty())
                result.errorText = "AI request failed with HTTP status " + juce::String (result.httpStatus) + ".";
        }
        if (result.errorText.isEmpty() && result.answer.trim().isEmpty())
            result.errorText = "Model returned an empty response. Try again or rephrase your prompt.";
        return result;
    }
    catch (const std::exception& e)
    {
        over->store (true);
        result.errorText = isRequestCancelled (callbacks) ? juce::String ("Request cancelled.")
                                                          : "Stream read error: " + juce::String (e.what());
    }
    catch (...)
    {
        over->store (true);
        result.errorText = isRequestCancelled (callbacks) ? juce::String ("Request cancelled.")
                                                          : juce::String ("Stream read error: unknown exception");
    }
    return result;
}
