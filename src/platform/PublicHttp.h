#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct sockaddr;

// A plain GET that reaches only public addresses. Redirects are followed here, hop by hop (each
// one http:// or https://), and on every hop the address actually connected is checked in
// libcurl's open-socket callback: loopback, private, link-local, CGNAT, benchmarking, multicast,
// reserved (240/4), unspecified, unique-local and site-local addresses, IPv4-mapped and NAT64
// (64:ff9b::/96) forms of them, IPv4-compatible (::a.b.c.d), local-use NAT64 (64:ff9b:1::/48)
// and 6to4 (2002::/16) addresses are refused. No proxy is used, so
// the checked address is the server's. Blocking; any thread; no shared state but the test hook.
namespace velmora::platform
{
struct PublicHttpRequest
{
    std::string url;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 0;      // 0: none
    long idleTimeoutSeconds = 0;  // ends a transfer that received no byte for this long; 0: none
    int maxRedirects = 5;
};

struct PublicHttpCallbacks
{
    // Once per exchange, before the first body byte of the final response (or at its end when it
    // has none): the status and the announced length (-1: none). False stops the transfer.
    std::function<bool (int status, int64_t announcedLength)> onResponse;
    // Body bytes of the final response; false stops the transfer.
    std::function<bool (const char* data, size_t size)> onData;
    // Polled during the transfer; true cancels it.
    std::function<bool()> cancelled;
};

struct PublicHttpOutcome
{
    enum class Kind
    {
        complete,        // the body ended as announced
        refusedAddress,  // a hop's scheme or connected address is not public
        stopped,         // a callback returned false
        cancelled,
        partial,         // the server closed before the announced length
        failed           // any other transport error or time-out
    };
    Kind kind = Kind::failed;
    int status = 0;  // the last status received; 0 when no response came
};

PublicHttpOutcome publicHttpGet (const PublicHttpRequest& request, const PublicHttpCallbacks& callbacks);

// Whether an address is public (see above). allowedLoopback: an IPv4 text that passes anyway.
bool isPublicAddress (const sockaddr* address, const std::string& allowedLoopback);

// Tests: lets one loopback IPv4 address (e.g. "127.0.0.1") through; empty turns it off.
void setPublicHttpAllowedLoopback (const std::string& address);
} // namespace velmora::platform
