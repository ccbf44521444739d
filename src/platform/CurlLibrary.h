#pragma once

// libcurl, opened on first use rather than at process start: with what it links it is about thirty
// shared libraries that every start of the program, of its workers and of a test would otherwise
// load and relocate. Only the HTTP files include this header.

#include <juce_core/juce_core.h>

#include <curl/curl.h>

#define VELMORA_CURL_FUNCTIONS(X)                                                                      \
    X (curl_global_init) X (curl_free) X (curl_slist_append) X (curl_slist_free_all)                   \
    X (curl_easy_init) X (curl_easy_cleanup) X (curl_easy_setopt) X (curl_easy_getinfo)                \
    X (curl_easy_perform) X (curl_easy_strerror)                                                       \
    X (curl_multi_init) X (curl_multi_cleanup) X (curl_multi_add_handle) X (curl_multi_remove_handle)  \
    X (curl_multi_perform) X (curl_multi_poll) X (curl_multi_wakeup) X (curl_multi_info_read)          \
    X (curl_url) X (curl_url_cleanup) X (curl_url_set) X (curl_url_get)

namespace velmora::platform
{
// The functions the HTTP files call, resolved once per process.
struct CurlLibrary
{
#define VELMORA_CURL_MEMBER(name) decltype (&::name) name = nullptr;
    VELMORA_CURL_FUNCTIONS (VELMORA_CURL_MEMBER)
#undef VELMORA_CURL_MEMBER
};

// The opened library after its global initialisation, or nullptr when it or one of its functions
// is missing; then *error (when not null) says which and why. The first call opens it; later calls
// return the same result. Any thread.
const CurlLibrary* curlLibrary (juce::String* error = nullptr);

// The opened library, for code that runs only after curlLibrary() has returned it.
inline const CurlLibrary& curlCalls()
{
    return *curlLibrary();
}
} // namespace velmora::platform
