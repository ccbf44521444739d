#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one reading of an http(s) address for every check the program makes on it, done by
// libcurl's URL API, which is also what connects: the host judged is the host contacted.
// Pure functions, any thread.
namespace velmora::platform
{
struct HttpUrl
{
    std::string scheme;    // "http" or "https"
    std::string host;      // lower case, percent-decoded, IPv4 in dotted form, an IPv6 literal
                           // in brackets without its zone; a trailing "." is kept (a name
                           // ending in "." is looked up as written, so "localhost." is not
                           // taken for this machine)
    std::string port;      // empty when none is written
    std::string path;      // starts with "/"
    bool hasQuery = false;     // a "?" follows the path (even an empty query)
    bool hasFragment = false;  // a "#" follows
};

// The parts of an absolute http:// or https:// address (scheme in any case). Empty for any other
// scheme, a missing host (also "http:///name", which libcurl would read as "http://name"), a user or password before the host ("user@host"), a control
// character or space, or text libcurl refuses.
std::optional<HttpUrl> parseHttpUrl (std::string_view url);

// "localhost", "127.0.0.1" or "[::1]" (a host as parseHttpUrl gives it).
bool isLoopbackHost (const std::string& host);
} // namespace velmora::platform
