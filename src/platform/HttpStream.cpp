#include "platform/HttpStream.h"

#include "platform/CurlLibrary.h"


#include <atomic>

namespace velmora::platform
{
namespace
{
// The longest single wait inside curl; time-outs are checked between waits.
constexpr int pollSliceMs = 100;

juce::int64 nowMs()
{
    return (juce::int64) juce::Time::getMillisecondCounterHiRes();
}
} // namespace

struct HttpStream::Impl
{
    // The multi handle exists from construction on, so that cancel() on another thread never
    // sees it change.
    explicit Impl (Request r) : request (std::move (r))
    {
        if (curlLibrary (&libraryError) != nullptr)
            multi = curlCalls().curl_multi_init();
    }

    ~Impl()
    {
        if (multi != nullptr && easy != nullptr)
            curlCalls().curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curlCalls().curl_easy_cleanup (easy);
        if (multi != nullptr)
            curlCalls().curl_multi_cleanup (multi);
        if (headerList != nullptr)
            curlCalls().curl_slist_free_all (headerList);
    }

    bool setUp()
    {
        if (libraryError.isNotEmpty())
            return fail ("The HTTP library could not be loaded: " + libraryError);
        easy = curlCalls().curl_easy_init();
        if (easy == nullptr || multi == nullptr)
            return fail ("The HTTP library could not be initialised");

        for (const auto& line : juce::StringArray::fromLines (request.extraHeaders))
            if (line.trim().isNotEmpty())
                headerList = curlCalls().curl_slist_append (headerList, line.trimEnd().toRawUTF8());
        // curl would otherwise wait for a "100 Continue" before sending larger bodies.
        headerList = curlCalls().curl_slist_append (headerList, "Expect:");

        const bool post = request.method == "POST";
        bool ok = curlCalls().curl_easy_setopt (easy, CURLOPT_URL, request.url.toRawUTF8()) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1") == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) request.maxRedirects) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Impl::onBody) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress) == CURLE_OK
               && curlCalls().curl_easy_setopt (easy, CURLOPT_XFERINFODATA, this) == CURLE_OK;
        if (ok && request.timeoutMs > 0)
            ok = curlCalls().curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) request.timeoutMs) == CURLE_OK;
        if (ok && post)
            ok = curlCalls().curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
              && curlCalls().curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.getSize()) == CURLE_OK
              && curlCalls().curl_easy_setopt (easy, CURLOPT_POSTFIELDS, request.body.getData()) == CURLE_OK;
        else if (ok && request.method != "GET")
            ok = curlCalls().curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8()) == CURLE_OK;
        if (! ok)
            return fail ("The HTTP request could not be prepared");

        if (curlCalls().curl_multi_add_handle (multi, easy) != CURLM_OK)
            return fail ("The HTTP request could not be started");
        return true;
    }

    // One round of curl's work, then a wait of at most waitMs for the socket or a wake-up.
    void pump (int waitMs)
    {
        int running = 0;
        curlCalls().curl_multi_perform (multi, &running);
        int left = 0;
        while (auto* message = curlCalls().curl_multi_info_read (multi, &left))
        {
            if (message->msg == CURLMSG_DONE)
            {
                finished = true;
                finalCode = message->data.result;
            }
        }
        if (! finished && ! cancelled.load() && pendingSize() == 0)
            curlCalls().curl_multi_poll (multi, nullptr, 0, waitMs, nullptr);
    }

    size_t pendingSize() const noexcept { return pending.getSize() - pendingOffset; }

    bool fail (const juce::String& reason, bool isTimeout = false)
    {
        if (failureReason.isEmpty())
            failureReason = reason;
        timeout = isTimeout;
        return false;
    }

    bool failFromTransfer()
    {
        if (cancelled.load() || finalCode == CURLE_ABORTED_BY_CALLBACK)
            return fail ("cancelled");
        if (finalCode == CURLE_OPERATION_TIMEDOUT)
            return fail (curlCalls().curl_easy_strerror (finalCode), true);
        return fail (errorBuffer[0] != 0 ? juce::String (errorBuffer) : juce::String (curlCalls().curl_easy_strerror (finalCode)));
    }

    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        const auto bytes = size * count;
        if (self.pendingOffset > 0 && self.pendingOffset == self.pending.getSize())
        {
            self.pending.reset();
            self.pendingOffset = 0;
        }
        self.pending.append (data, bytes);
        self.headersDone = true;
        self.lastActivityMs = nowMs();
        return bytes;
    }

    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        const auto bytes = size * count;
        const juce::String line (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + bytes));
        self.lastActivityMs = nowMs();
        if (line.startsWith ("HTTP/"))
            self.lineStatus = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        else if (line.trim().isEmpty() && self.lineStatus >= 200)
            self.headersDone = true; // the blank line after a final (not 1xx) status
        return bytes;
    }

    static int onProgress (void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
    {
        auto& self = *static_cast<Impl*> (user);
        if (self.cancelled.load())
            return 1;
        if (self.progress && ! self.headersDone && (uploadNow != self.lastUploadNow || uploadTotal != self.lastUploadTotal))
        {
            self.lastUploadNow = uploadNow;
            self.lastUploadTotal = uploadTotal;
            if (! self.progress ((juce::int64) uploadNow, (juce::int64) uploadTotal))
            {
                self.cancelled.store (true);
                return 1;
            }
        }
        return 0;
    }

    Request request;
    juce::String libraryError; // set in the constructor when libcurl could not be opened
    CURL* easy = nullptr;
    CURLM* multi = nullptr;  // set once, in the constructor
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::atomic<bool> cancelled { false };
    UploadProgress progress;
    curl_off_t lastUploadNow = -1, lastUploadTotal = -1;

    juce::MemoryBlock pending;
    size_t pendingOffset = 0;
    bool headersDone = false, finished = false, connected = false, timeout = false;
    CURLcode finalCode = CURLE_OK;
    int lineStatus = 0, status = 0;
    juce::int64 lastActivityMs = 0;
    juce::String failureReason;
};

HttpStream::HttpStream (Request request) : impl (std::make_unique<Impl> (std::move (request))) {}

HttpStream::~HttpStream() = default;

bool HttpStream::connect (UploadProgress progress)
{
    auto& d = *impl;
    if (d.connected || d.failureReason.isNotEmpty())
        return d.connected;
    if (d.cancelled.load())
        return d.fail ("cancelled");
    if (! d.setUp())
        return false;

    d.progress = std::move (progress);
    const auto start = nowMs();
    d.lastActivityMs = start;
    for (;;)
    {
        if (d.cancelled.load())
            return d.fail ("cancelled");
        if (d.headersDone || d.finished)
            break;
        const auto waited = nowMs() - start;
        if (d.request.timeoutMs > 0 && waited >= d.request.timeoutMs)
            return d.fail ("No reply within " + juce::String (d.request.timeoutMs) + " ms", true);
        const auto left = d.request.timeoutMs > 0 ? (int) juce::jmin<juce::int64> (pollSliceMs, d.request.timeoutMs - waited)
                                                  : pollSliceMs;
        d.pump (juce::jmax (1, left));
    }
    d.progress = nullptr;

    if (d.finished && d.finalCode != CURLE_OK && ! d.headersDone)
        return d.failFromTransfer();

    long code = 0;
    curlCalls().curl_easy_getinfo (d.easy, CURLINFO_RESPONSE_CODE, &code);
    d.status = (int) code;
    d.connected = true;
    d.lastActivityMs = nowMs();
    return true;
}

int HttpStream::getStatusCode() const noexcept
{
    return impl->status;
}

juce::int64 HttpStream::getAnnouncedLength() const noexcept
{
    curl_off_t length = -1;
    if (! impl->connected || curlCalls().curl_easy_getinfo (impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return (juce::int64) length;
}

int HttpStream::read (void* destination, int maxBytes)
{
    auto& d = *impl;
    if (! d.connected || maxBytes <= 0)
        return d.connected ? 0 : -1;

    for (;;)
    {
        if (d.cancelled.load())
            return d.fail ("cancelled") ? 0 : -1;
        if (const auto available = d.pendingSize(); available > 0)
        {
            const auto n = juce::jmin (available, (size_t) maxBytes);
            std::memcpy (destination, static_cast<const char*> (d.pending.getData()) + d.pendingOffset, n);
            d.pendingOffset += n;
            return (int) n;
        }
        if (d.finished)
            return d.finalCode == CURLE_OK ? 0 : (d.failFromTransfer() ? 0 : -1);
        if (d.request.timeoutMs > 0 && nowMs() - d.lastActivityMs >= d.request.timeoutMs)
            return d.fail ("No data received for " + juce::String (d.request.timeoutMs) + " ms", true) ? 0 : -1;
        d.pump (pollSliceMs);
    }
}

void HttpStream::cancel() noexcept
{
    impl->cancelled.store (true);
    // The handle exists from connect() on, and the stream outlives every caller of cancel().
    if (auto* multi = impl->multi)
        curlCalls().curl_multi_wakeup (multi);
}

bool HttpStream::wasCancelled() const noexcept
{
    return impl->cancelled.load();
}

bool HttpStream::timedOut() const noexcept
{
    return impl->timeout;
}

juce::String HttpStream::getFailureReason() const
{
    return impl->failureReason;
}
} // namespace velmora::platform
