#include "platform/PublicHttp.h"

#include "platform/CurlLibrary.h"

#include <arpa/inet.h>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmora::platform
{
namespace
{
std::mutex allowedLoopbackLock;
std::string allowedLoopbackAddress;

std::string currentAllowedLoopback()
{
    std::lock_guard<std::mutex> lock (allowedLoopbackLock);
    return allowedLoopbackAddress;
}

bool publicIpv4 (uint32_t hostOrder)
{
    auto inNet = [hostOrder] (uint32_t net, int bits)
    { return bits == 0 || (hostOrder >> (32 - bits)) == (net >> (32 - bits)); };
    return ! (inNet (0x00000000u, 8)       // unspecified / "this network"
              || inNet (0x0A000000u, 8)    // private
              || inNet (0x64400000u, 10)   // CGNAT
              || inNet (0x7F000000u, 8)    // loopback
              || inNet (0xA9FE0000u, 16)   // link-local (cloud metadata among them)
              || inNet (0xAC100000u, 12)   // private
              || inNet (0xC0A80000u, 16)   // private
              || inNet (0xC6120000u, 15)   // benchmarking
              || inNet (0xE0000000u, 4)    // multicast
              || inNet (0xF0000000u, 4));  // reserved, broadcast among them
}

struct PublicHttpTransfer
{
    const PublicHttpCallbacks* callbacks = nullptr;
    CURL* handle = nullptr;
    std::string allowedLoopback;
    bool refused = false;
    bool stoppedByCallback = false;
    bool cancelled = false;
    bool responseAnnounced = false;
    bool sawLocation = false;  // the current response's headers hold a Location
};

curl_socket_t openCheckedSocket (void* user, curlsocktype, curl_sockaddr* address)
{
    auto* transfer = static_cast<PublicHttpTransfer*> (user);
    if (! isPublicAddress (&address->addr, transfer->allowedLoopback))
    {
        transfer->refused = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket (address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool announceResponse (PublicHttpTransfer& transfer)
{
    if (transfer.responseAnnounced)
        return true;
    transfer.responseAnnounced = true;
    long status = 0;
    curlCalls().curl_easy_getinfo (transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curlCalls().curl_easy_getinfo (transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (transfer.callbacks->onResponse && ! transfer.callbacks->onResponse ((int) status, (int64_t) length))
    {
        transfer.stoppedByCallback = true;
        return false;
    }
    return true;
}

bool isRedirectResponse (CURL* handle)
{
    long status = 0;
    curlCalls().curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    curlCalls().curl_easy_getinfo (handle, CURLINFO_REDIRECT_URL, &next);
    return status >= 300 && status < 400 && next != nullptr && *next != 0;
}

bool isRedirectHeaders (const PublicHttpTransfer& transfer)
{
    long status = 0;
    curlCalls().curl_easy_getinfo (transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 300 && status < 400 && transfer.sawLocation;
}

size_t receiveBody (char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<PublicHttpTransfer*> (user);
    const auto bytes = size * count;
    if (isRedirectHeaders (*transfer))
        return bytes;  // a redirect's own body is dropped
    if (! announceResponse (*transfer))
        return CURL_WRITEFUNC_ERROR;
    if (transfer->callbacks->onData && ! transfer->callbacks->onData (data, bytes))
    {
        transfer->stoppedByCallback = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// At the end of a final response's headers the status and announced length are known: the
// caller can refuse before any body byte is read.
size_t receiveHeader (char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<PublicHttpTransfer*> (user);
    const auto bytes = size * count;
    const bool endOfHeaders = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
    if (bytes >= 5 && std::strncmp (data, "HTTP/", 5) == 0)
        transfer->sawLocation = false;
    if (bytes > 9 && ::strncasecmp (data, "location:", 9) == 0)
    {
        for (size_t i = 9; i < bytes; ++i)
            if (data[i] != ' ' && data[i] != '\t' && data[i] != '\r' && data[i] != '\n')
                transfer->sawLocation = true;
    }
    if (! endOfHeaders)
        return bytes;
    long status = 0;
    curlCalls().curl_easy_getinfo (transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || isRedirectHeaders (*transfer))
        return bytes;
    return announceResponse (*transfer) ? bytes : 0;
}

int transferProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<PublicHttpTransfer*> (user);
    if (transfer->callbacks->cancelled && transfer->callbacks->cancelled())
    {
        transfer->cancelled = true;
        return 1;
    }
    return 0;
}

bool httpScheme (const std::string& url)
{
    return url.rfind ("http://", 0) == 0 || url.rfind ("https://", 0) == 0;
}
} // namespace

bool isPublicAddress (const sockaddr* address, const std::string& allowedLoopback)
{
    if (address->sa_family == AF_INET)
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*> (address);
        if (! allowedLoopback.empty())
        {
            char text[INET_ADDRSTRLEN] {};
            if (::inet_ntop (AF_INET, &v4->sin_addr, text, sizeof (text)) != nullptr && allowedLoopback == text)
                return true;
        }
        return publicIpv4 (ntohl (v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6)
    {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*> (address);
        const auto* b = v6->sin6_addr.s6_addr;
        static const unsigned char mappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
        if (std::memcmp (b, mappedPrefix, 12) == 0)
        {
            sockaddr_in v4 {};
            v4.sin_family = AF_INET;
            std::memcpy (&v4.sin_addr, b + 12, 4);
            return isPublicAddress (reinterpret_cast<const sockaddr*> (&v4), allowedLoopback);
        }
        // NAT64 (64:ff9b::/96) reaches the IPv4 address in its last four bytes.
        static const unsigned char nat64Prefix[12] = { 0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0 };
        if (std::memcmp (b, nat64Prefix, 12) == 0)
        {
            uint32_t embedded = 0;
            std::memcpy (&embedded, b + 12, 4);
            return publicIpv4 (ntohl (embedded));
        }
        static const unsigned char zeros[12] = {};
        if (std::memcmp (b, zeros, 12) == 0)
            return false;  // unspecified, loopback, IPv4-compatible
        if (b[0] == 0 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && b[4] == 0 && b[5] == 1)
            return false;  // local-use NAT64 (64:ff9b:1::/48)
        if (b[0] == 0x20 && b[1] == 0x02)
            return false;  // 6to4, which reaches any IPv4 address through a relay
        if (b[0] == 0xFF || (b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0x80) == 0x80))
            return false;  // multicast, unique-local, link-local, site-local
        return true;
    }
    return false;
}

void setPublicHttpAllowedLoopback (const std::string& address)
{
    std::lock_guard<std::mutex> lock (allowedLoopbackLock);
    allowedLoopbackAddress = address;
}

PublicHttpOutcome publicHttpGet (const PublicHttpRequest& request, const PublicHttpCallbacks& callbacks)
{
    PublicHttpOutcome outcome;
    if (curlLibrary() == nullptr)
        return outcome;
    std::string url = request.url;
    const auto allowed = currentAllowedLoopback();

    for (int hop = 0; hop <= request.maxRedirects; ++hop)
    {
        if (! httpScheme (url))
        {
            outcome.kind = PublicHttpOutcome::Kind::refusedAddress;
            return outcome;
        }
        CURL* handle = curlCalls().curl_easy_init();
        if (handle == nullptr)
            return outcome;
        PublicHttpTransfer transfer;
        transfer.callbacks = &callbacks;
        transfer.handle = handle;
        transfer.allowedLoopback = allowed;

        curlCalls().curl_easy_setopt (handle, CURLOPT_URL, url.c_str());
        curlCalls().curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curlCalls().curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
        curlCalls().curl_easy_setopt (handle, CURLOPT_NOPROXY, "*");
        curlCalls().curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
        curlCalls().curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
        if (request.totalTimeoutMs > 0)
            curlCalls().curl_easy_setopt (handle, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
        if (request.idleTimeoutSeconds > 0)
        {
            curlCalls().curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curlCalls().curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, request.idleTimeoutSeconds);
        }
        curlCalls().curl_easy_setopt (handle, CURLOPT_OPENSOCKETFUNCTION, openCheckedSocket);
        curlCalls().curl_easy_setopt (handle, CURLOPT_OPENSOCKETDATA, &transfer);
        curlCalls().curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, receiveBody);
        curlCalls().curl_easy_setopt (handle, CURLOPT_WRITEDATA, &transfer);
        curlCalls().curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, receiveHeader);
        curlCalls().curl_easy_setopt (handle, CURLOPT_HEADERDATA, &transfer);
        curlCalls().curl_easy_setopt (handle, CURLOPT_NOPROGRESS, 0L);
        curlCalls().curl_easy_setopt (handle, CURLOPT_XFERINFOFUNCTION, transferProgress);
        curlCalls().curl_easy_setopt (handle, CURLOPT_XFERINFODATA, &transfer);

        const auto code = curlCalls().curl_easy_perform (handle);
        long status = 0;
        curlCalls().curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
        outcome.status = (int) status;

        std::string next;
        if (code == CURLE_OK && isRedirectResponse (handle))
        {
            char* location = nullptr;
            curlCalls().curl_easy_getinfo (handle, CURLINFO_REDIRECT_URL, &location);
            next = location != nullptr ? location : "";
        }
        const bool needsAnnouncement = code == CURLE_OK && next.empty() && ! transfer.responseAnnounced;
        curlCalls().curl_easy_cleanup (handle);

        if (transfer.refused)
            outcome.kind = PublicHttpOutcome::Kind::refusedAddress;
        else if (transfer.cancelled)
            outcome.kind = PublicHttpOutcome::Kind::cancelled;
        else if (transfer.stoppedByCallback)
            outcome.kind = PublicHttpOutcome::Kind::stopped;
        else if (code == CURLE_PARTIAL_FILE)
            outcome.kind = PublicHttpOutcome::Kind::partial;
        else if (code != CURLE_OK)
            outcome.kind = PublicHttpOutcome::Kind::failed;
        else if (! next.empty())
        {
            url = next;
            continue;
        }
        else if (needsAnnouncement && callbacks.onResponse && ! callbacks.onResponse (outcome.status, 0))
            outcome.kind = PublicHttpOutcome::Kind::stopped;
        else
            outcome.kind = PublicHttpOutcome::Kind::complete;
        return outcome;
    }
    // Too many redirects: the last status (a 3xx) is reported as the failure.
    outcome.kind = PublicHttpOutcome::Kind::complete;
    outcome.status = outcome.status == 0 ? 310 : outcome.status;
    return outcome;
}
} // namespace velmora::platform
