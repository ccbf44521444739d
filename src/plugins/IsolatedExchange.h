#pragma once

#include "plugins/IsolatedTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace IsolatedPlugin
{
// How a proxy failed: 0 not failed, 1 the worker did not answer in time, 2 anything else
// (the worker ended, refused an audio block, or the wait itself failed).
enum class FailureKind : int
{
    none = 0,
    timeout = 1,
    other = 2
};

// The proxy's side of the command exchange: sends one command at a time through the transport
// and collects its reply, and keeps the failure state and the pending reply of an audio block
// abandoned at its realtime deadline. The caller holds the proxy's lock around request() and
// settlePendingReply(), so exactly one command is in flight; both may run on the audio thread
// (no allocation, no lock, no logging of their own).
class ProxyExchange
{
public:
    // terminateWorker(exitCode) ends the worker process; nowMs is the millisecond tick clock
    // (injectable so that the 120 s recovery limit can be tested in milliseconds).
    ProxyExchange (IsolatedTransport& transport,
                   std::function<void (int exitCode)> terminateWorker,
                   std::function<int64_t()> nowMs = {});

    // Sends the command (arguments already in the block) and waits up to timeoutMs for its reply.
    bool request (IsolatedCommand command, int timeoutMs, bool nonRealtime);

    // Collects the reply of an abandoned realtime block; true when a new command may be sent now.
    bool settlePendingReply (int timeoutMs);

    bool hasFailed() const noexcept { return failed.load(); }
    FailureKind failureKind() const noexcept { return kind.load(); }
    bool isReplyPending() const noexcept { return replyPending; }

    // Set when a realtime block was abandoned: the next block should release sounding notes.
    bool takeReleaseNotesRequest() noexcept { return std::exchange (releaseNotesNextBlock, false); }

    // Text conversions done by the worker's plug-in (message thread; the caller holds the lock).
    // An empty text, or not-a-number, when the proxy has failed or the request fails.
    juce::String requestParameterText (int index, float value);
    float requestValueForText (int index, const juce::String& text);

    // Marks the proxy failed from outside (for example limits the block cannot carry).
    void fail (FailureKind why) noexcept;

private:
    bool workerHasEnded() const noexcept;
    void terminate() noexcept;

    IsolatedTransport& transport;
    std::function<void (int)> terminateWorker;
    std::function<int64_t()> nowMs;

    std::atomic<bool> failed { false };
    std::atomic<FailureKind> kind { FailureKind::none };
    bool replyPending = false;
    int64_t pendingSinceMs = 0;
    bool releaseNotesNextBlock = false;
};
// The worker's side of the exchange: waits for one request (or for the application to end),
// carries it out through the handler and always answers, also after a failure. ok becomes 1
// only when the handler succeeded; latencySamples is rewritten after every successful command
// other than processBlock. Unknown command numbers are refused.
class WorkerExchange
{
public:
    enum class Outcome
    {
        served,
        idle,              // nothing arrived within the time-out
        applicationEnded,
        failed
    };

    using Handler = std::function<bool (IsolatedCommand)>;
    using LatencyQuery = std::function<int()>;

    WorkerExchange (IsolatedTransport& transport, Handler handler, LatencyQuery latency);

    Outcome serveOne (int timeoutMs);

private:
    IsolatedTransport& transport;
    Handler handler;
    LatencyQuery latency;
};
} // namespace IsolatedPlugin
