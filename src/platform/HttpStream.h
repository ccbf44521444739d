#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace velmora::platform
{
// One HTTP(S) exchange over libcurl that hands the body on as it arrives.
//
// JUCE's WebInputStream on Linux fills a read of N bytes only when N bytes have come (or the
// body ended), which holds back the short lines of a streamed reply. read() here returns as soon
// as any byte is there.
//
// Guarantees:
// - only http:// and https:// are spoken; no redirect is followed unless asked; no proxy is used
//   for a loopback host; the extra header lines replace curl's own of the same name;
// - timeoutMs bounds connect() (TCP connect up to the final status line and headers) and, while
//   reading, the longest silence; either ends in a failure, never in a clean end of body;
// - a body cut short by the transport (reset, truncated length or chunking) is a failure of
//   read(), so a partial body is never mistaken for a whole one;
// - cancel() may be called from any thread while connect() or read() blocks on another; both
//   return within milliseconds. Keep the stream in a shared_ptr when another thread cancels it.
// connect() and read() belong to one thread at a time.
class HttpStream final
{
public:
    struct Request
    {
        juce::String url;
        juce::String method = "GET";   // "POST" sends body
        juce::String extraHeaders;     // header lines joined with CR LF
        juce::MemoryBlock body;
        int timeoutMs = 0;             // 0: no limit
        int maxRedirects = 0;
    };

    // Called on the connecting thread while the body goes out; returning false stops the exchange.
    using UploadProgress = std::function<bool (juce::int64 bytesSent, juce::int64 totalBytes)>;

    explicit HttpStream (Request request);
    ~HttpStream();

    // Blocks until the final status and headers are in. False on failure, time-out or cancel.
    bool connect (UploadProgress progress = {});

    // After a successful connect(): the status code; 0 before.
    int getStatusCode() const noexcept;

    // After a successful connect(): the body's length as the server announced it; -1 when none.
    juce::int64 getAnnouncedLength() const noexcept;

    // Blocks until body bytes are there, then copies up to maxBytes of them. Returns the count,
    // 0 at the end of a complete body, -1 on failure, time-out or cancel (see getFailureReason()).
    int read (void* destination, int maxBytes);

    // Any thread. A blocked connect() or read() returns at once; later calls fail.
    void cancel() noexcept;
    bool wasCancelled() const noexcept;

    // True when the last failure was the time-out.
    bool timedOut() const noexcept;

    // Why connect() or read() failed, e.g. "Connection refused" or "Transferred a partial file".
    juce::String getFailureReason() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (HttpStream)
};
} // namespace velmora::platform
