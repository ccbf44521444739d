#include "platform/CurlLibrary.h"

#include "platform/SharedLibraries.h"

namespace velmora::platform
{
const CurlLibrary* curlLibrary (juce::String* error)
{
    static SharedLibraryFunctions<CurlLibrary> curl;
    return curl.get ([] (SharedLibraries& libraries, CurlLibrary& functions) -> juce::String
    {
        juce::String failure;
        if (! libraries.open ({ "libcurl.so.4" }, &failure))
            return failure;

#define VELMORA_CURL_RESOLVE(name) VELMORA_RESOLVE_SHARED_FUNCTION (libraries, functions, name, "libcurl")
        VELMORA_CURL_FUNCTIONS (VELMORA_CURL_RESOLVE)
#undef VELMORA_CURL_RESOLVE

        if (const auto code = functions.curl_global_init (CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            return "libcurl could not be initialised (" + juce::String (functions.curl_easy_strerror (code)) + ")";
        return {};
    }, error);
}
} // namespace velmora::platform
