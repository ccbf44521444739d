#pragma once

#include "ai/service/AiRequestRecords.h"
#include "ai/service/Utf8Decode.h"

#include <atomic>
#include <functional>
#include <memory>

namespace velmora::platform { class HttpStream; }

// Building blocks of the HTTP chat requests (plain and with tools): headers, progress, the
// cancellation watcher, stream chunk readers, usage and error readers, failure texts.

// Header lines joined with CR LF: Content-Type, User-Agent, Authorization when the credential is
// not empty (sent as given), Idempotency-Key when hosted and the key is not empty.
juce::String buildRequestHeaders (const juce::String& credential, bool hosted, const juce::String& idempotencyKey);

// Reports the sending stages of one attempt ("Sending request...", "Waiting for model
// response...") once each and in order, and stops the upload when the request is cancelled.
struct HttpRequestProgress
{
    explicit HttpRequestProgress (const AiRequestCallbacks& c) : callbacks (c) {}

    bool postDataSendProgress (velmora::platform::HttpStream& stream, juce::int64 bytesSent, juce::int64 totalBytes);

    const AiRequestCallbacks& callbacks;
    juce::int32 highestStage = 0;
};

// Starts a detached thread that cancels the stream once isCancelled answers true, polling every
// 50 ms, and ends once the returned flag is set (the attempt sets it when it is over). The thread
// keeps the stream and its own copy of isCancelled alive. Nothing starts without isCancelled.
std::shared_ptr<std::atomic<bool>> startCancellationWatcher (std::shared_ptr<velmora::platform::HttpStream> stream,
                                                             const AiRequestCallbacks& callbacks);

// The chat endpoint: the hosted service's proxy when serverUrl is set, else the API's
// "/chat/completions"; empty, with `error` set, when the address is refused.
juce::String chatRequestUrl (const juce::String& serverUrl, const juce::String& apiBaseUrl, juce::String& error);

// True once the caller's isCancelled (when there is one) answers true.
bool isRequestCancelled (const AiRequestCallbacks& callbacks);

// Reads a connected stream's whole body in small reads, stopping early once the request is
// cancelled, and returns its bytes. With eventLines set, each "data:" line of a server-sent-events
// body goes to onData as it arrives (CR stripped, the text after "data:" decoded), the last one
// also without a closing line feed. A transport failure throws std::runtime_error.
juce::MemoryBlock readResponseBody (velmora::platform::HttpStream& stream, const AiRequestCallbacks& callbacks,
                                    bool eventLines, const std::function<void (const juce::String&)>& onData);

// State of one streamed attempt, filled by handleChatStreamData.
struct ChatStreamState
{
    ChatCompletionResult& result;
    bool hosted = false;
    const AiRequestCallbacks& callbacks;
    bool dataSeen = false;
    juce::String answer;
};

// One server-sent-event data payload (the text after "data:").
void handleChatStreamData (ChatStreamState& state, const juce::String& payload);


// The host the URL connects to (platform/HttpUrl); empty when it is not a usable http(s) address.
juce::String requestUrlHost (const juce::String& url);
// A character outside printable ASCII (U+0020..U+007E): text that may not go into a header line.
// Control characters end or split the line, and so may NEL (U+0085), the line and paragraph
// separators (U+2028, U+2029) and other non-ASCII text on the way to the server.
bool containsNonHeaderCharacter (const juce::String& text);
// The time-out of one attempt: 600000 ms hosted, 120000 ms otherwise (or the test hook's).
int chatHttpTimeoutMs (bool hosted);

juce::String readStreamAnswerDelta (const juce::var& chunk);
juce::String readStreamReasoningDelta (const juce::var& chunk);
juce::String readContentText (const juce::var& value);

void readReplyUsage (ChatCompletionResult& result, const juce::var& replyObject);
void readHostedUsage (const juce::var& replyObject, ReplyUsage& usage);
void readCostUnits (const juce::var& usageObject, ReplyUsage& usage);
void readErrorReply (ChatCompletionResult& result, bool hosted, const juce::var& replyObject);

juce::String describeHttpFailure (int status, bool hosted);
juce::String describeRequestTimeout (bool hosted, int timeoutMs);

// "sha256:" + the lower-case hex SHA-256 of the credential's UTF-8 bytes: what a result keeps
// instead of the credential.
juce::String credentialFingerprint (const juce::String& credential);

// Test hooks, process-wide: the time-out of every attempt (0: the route's own, 600000 ms hosted or
// 120000 ms otherwise) and the watcher's poll interval (0: 50 ms).
struct ChatHttpTimingForTesting
{
    int timeoutMs = 0;
    int watcherPollMs = 0;
};
void setChatHttpTimingForTesting (ChatHttpTimingForTesting timing);
