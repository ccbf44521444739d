#include "platform/HttpUrl.h"

#include "platform/CurlLibrary.h"

#include <algorithm>
#include <memory>

namespace velmora::platform
{
namespace
{
struct UrlHandleDeleter
{
    void operator() (CURLU* handle) const { curlCalls().curl_url_cleanup (handle); }
};

struct CurlTextDeleter
{
    void operator() (char* text) const { curlCalls().curl_free (text); }
};

// The part, or nullopt when the address has none.
std::optional<std::string> partOf (CURLU* handle, CURLUPart part)
{
    char* raw = nullptr;
    if (curlCalls().curl_url_get (handle, part, &raw, 0) != CURLUE_OK || raw == nullptr)
        return std::nullopt;
    const std::unique_ptr<char, CurlTextDeleter> owned (raw);
    return std::string (raw);
}

std::string lowerAscii (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (unsigned char c) { return (char) (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}
} // namespace

std::optional<HttpUrl> parseHttpUrl (std::string_view url)
{
    if (std::any_of (url.begin(), url.end(), [] (unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return std::nullopt;
    // libcurl skips extra slashes before the host ("http:///host"); such text names no host.
    const auto separator = url.find ("://");
    if (separator == std::string_view::npos || url.substr (separator + 3, 1) == "/" || url.substr (separator + 3, 1) == "\\")
        return std::nullopt;
    if (curlLibrary() == nullptr)
        return std::nullopt;
    const std::unique_ptr<CURLU, UrlHandleDeleter> handle (curlCalls().curl_url());
    if (handle == nullptr)
        return std::nullopt;
    const std::string text (url);
    if (curlCalls().curl_url_set (handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;

    HttpUrl parts;
    parts.scheme = lowerAscii (partOf (handle.get(), CURLUPART_SCHEME).value_or (""));
    if (parts.scheme != "http" && parts.scheme != "https")
        return std::nullopt;
    if (partOf (handle.get(), CURLUPART_USER) || partOf (handle.get(), CURLUPART_PASSWORD)
        || partOf (handle.get(), CURLUPART_OPTIONS))
        return std::nullopt;
    parts.host = lowerAscii (partOf (handle.get(), CURLUPART_HOST).value_or (""));
    if (parts.host.empty())
        return std::nullopt;
    parts.port = partOf (handle.get(), CURLUPART_PORT).value_or ("");
    parts.path = partOf (handle.get(), CURLUPART_PATH).value_or ("/");
    if (parts.path.empty())
        parts.path = "/";
    // libcurl drops an empty "?" or "#"; the text still says one was written.
    const auto tail = std::string_view (text).substr (separator + 3);
    parts.hasQuery = partOf (handle.get(), CURLUPART_QUERY).has_value() || tail.find ('?') != std::string_view::npos;
    parts.hasFragment = partOf (handle.get(), CURLUPART_FRAGMENT).has_value() || tail.find ('#') != std::string_view::npos;
    return parts;
}

bool isLoopbackHost (const std::string& host)
{
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}
} // namespace velmora::platform
