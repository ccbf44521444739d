#include "platform/CurlLibrary.h"

#include "platform/SharedLibraries.h"

#include <mutex>

namespace velmora::platform
{
namespace
{
struct LoadedCurl
{
    SharedLibraries libraries;
    CurlLibrary functions;
    bool ok = false;
    juce::String error;
};

void load (LoadedCurl& loaded)
{
    if (! loaded.libraries.open ({ "libcurl.so.4" }, &loaded.error))
        return;

#define VELMORA_CURL_RESOLVE(name)                                                                 \
    loaded.functions.name = reinterpret_cast<decltype (&::name)> (loaded.libraries.find (#name));  \
    if (loaded.functions.name == nullptr)                                                          \
    {                                                                                              \
        loaded.error = "libcurl lacks " #name;                                                     \
        return;                                                                                    \
    }
    VELMORA_CURL_FUNCTIONS (VELMORA_CURL_RESOLVE)
#undef VELMORA_CURL_RESOLVE

    if (const auto code = loaded.functions.curl_global_init (CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    {
        loaded.error = "libcurl could not be initialised (" + juce::String (loaded.functions.curl_easy_strerror (code)) + ")";
        return;
    }
    loaded.ok = true;
}
} // namespace

const CurlLibrary* curlLibrary (juce::String* error)
{
    static std::once_flag once;
    static LoadedCurl loaded;
    std::call_once (once, [] { load (loaded); });
    if (! loaded.ok)
    {
        if (error != nullptr)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}
} // namespace velmora::platform
