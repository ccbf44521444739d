#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace juce { class PropertiesFile; }
namespace velmora::platform { class HttpStream; }

// The Quor model client: request and question builders, answer readers, the HTTP transport and
// the API key. Everything here runs on a worker thread; nothing logs a key or a reply body.
namespace QuorCommands
{
// Sends a finished request object; returns the reply, or void after setting the error text.
using RequestTransport = std::function<juce::var (const juce::var& request, juce::String& error)>;
// The other name of RequestTransport.
using TransportFunction = RequestTransport;
// Builds the request from (state, questions) itself; same contract as RequestTransport.
using QuestionTransport = std::function<juce::var (const juce::var& state, const juce::var& questions, juce::String& error)>;
// True once the user asked to stop. Called from the sending thread and from the watcher.
using CancelCheck = std::function<bool()>;
// One question exchange handed to the transport by the router's sound question.
using AskFunction = QuestionTransport;

juce::var makeRequest (const juce::var& state, const juce::var& questions);
// The other spelling of makeRequest.
inline juce::var buildRequest (const juce::var& state, const juce::var& questions) { return makeRequest (state, questions); }
juce::var makeChoiceQuestion (const juce::var& instructions, const juce::var& criteria);
void addChoiceQuestion (juce::var& questions, const juce::String& id, const juce::var& instructions, const juce::var& criteria);

// Asks one question; returns the choice read (act on it only when error is empty). An invalid or
// missing choice sets an error and nothing is put in its place. Throws std::invalid_argument
// when the transport is empty.
juce::String askChoice (const QuestionTransport& transport, const juce::var& state, const juce::String& id,
                        const juce::var& instructions, const juce::var& criteria, juce::String& error);

// Reads and checks the answer to question id of a reply; minimumConfidence 0 skips the
// probability check. Empty text with the error set on failure.
juce::String readAnswerChoice (const juce::var& reply, const juce::var& questions, const juce::String& id,
                               juce::String& error, double minimumConfidence);

// State shared by one HTTP attempt and its watcher thread. The sender owns it and joins the
// watcher before it reads timedOut or destroys the watch.
struct RequestWatch
{
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;                      // guarded by mutex
    const CancelCheck& isCancelled;
    std::atomic<bool> timedOut { false };   // written by the watcher only
    std::shared_ptr<velmora::platform::HttpStream> stream;
    double deadlineMs = 60000.0;
    int pollMs = 50;
    // Test seams: the millisecond clock (default: the high-resolution counter) and what
    // cancelling the stream does (default: stream->cancel()).
    std::function<double()> clock;
    std::function<void()> cancelStream;

    RequestWatch (const CancelCheck& cancel, std::shared_ptr<velmora::platform::HttpStream> s)
        : isCancelled (cancel), stream (std::move (s)) {}
};

// Watcher thread body: waits for done in pollMs slices; on a cancel or at the deadline (counted
// from its start, just before the connect) asks the cancel check once more, marks timedOut (true
// only when no cancel was asked) and cancels the stream. A done watch leaves both alone.
void watchRequest (RequestWatch& watch);

// The router's ask function: "Cancelled" and a void reply, sending nothing, once isCancelled
// answers true; otherwise makeRequest (state, questions) through the transport, whose result is
// returned unchanged. Holds both by reference: they must outlive it. Calling it with an empty
// transport throws std::invalid_argument.
AskFunction makeAskFunction (const RequestTransport& transport, const CancelCheck& isCancelled);

// Time limits of sendHttpRequest; tests shorten them.
struct TransportTimings
{
    double deadlineMs = 60000.0;    // per attempt: connect, status and whole body
    int retrySliceMs = 100;         // back-off after 429/529 is 10 and 20 such slices
};

constexpr int maxReplyBytes = 2097152;

// One Quor exchange: at most three POSTs of the serialised request (only 429 and 529 retried).
// Blocks the calling thread; never call it on the message thread. statusCode gets the status of
// the last attempt (0 without a connection). The key goes only to https or a loopback http URL;
// any other URL is refused before connecting. Throws std::system_error when the watcher thread
// cannot be started.
juce::var sendHttpRequest (const juce::String& apiKey, const juce::var& request, int& statusCode, juce::String& error,
                           const CancelCheck& isCancelled, const juce::String& url,
                           const TransportTimings& timings = {});

// The configured production endpoint: the Quor API's https host + "/v1/mirelight".
juce::String productionUrl();

// The command run's transport: sends the router's finished request with sendHttpRequest under
// the run's cancel check; the status code is discarded. url is the production endpoint except in
// tests, which may give a loopback http address.
RequestTransport commandTransport (const juce::String& apiKey, CancelCheck isCancelled,
                                   const juce::String& url = productionUrl());

// The composition run's transport: wraps (state, questions) with makeRequest and sends it like
// commandTransport.
QuestionTransport composeTransport (const juce::String& apiKey, CancelCheck isCancelled,
                                    const juce::String& url = productionUrl());

// ARVALE_API_KEY when it is not blank after trimming, else the secure setting "ai.quorApiKey".
juce::String readApiKey (juce::PropertiesFile* settings);
} // namespace QuorCommands

// The AI credential mode stored in the settings: "account" without settings; otherwise
// "ai.credentialMode" trimmed, defaulting to "agent" for a "local/" model and "account" else.
juce::String readCredentialMode (juce::PropertiesFile* settings);
