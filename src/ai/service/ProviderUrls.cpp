#include "ai/service/ProviderUrls.h"

namespace
{
const char* const remoteHttpMessage = "Use https:// for a remote server. Plain http:// is allowed only for localhost.";
const char* const badBaseUrlMessage = "Enter an HTTP(S) base URL without credentials, query or fragment.";

// The text after "://" and any further "/", up to the next "/" or ":" (a bracketed literal whole
// when bracketsWhole); empty when there is no "://".
juce::String hostPart (const juce::String& url, bool bracketsWhole)
{
    const auto scheme = url.indexOf ("://");
    if (scheme < 0)
        return {};
    auto rest = url.substring (scheme + 3);
    while (rest.startsWithChar ('/'))
        rest = rest.substring (1);
    if (bracketsWhole && rest.startsWithChar ('['))
    {
        const auto close = rest.indexOfChar (']');
        if (close >= 0)
            return rest.substring (0, close + 1);
    }
    const auto end = rest.indexOfAnyOf ("/:");
    return end < 0 ? rest : rest.substring (0, end);
}
} // namespace

bool isLoopbackUrl (const juce::String& url)
{
    const auto host = hostPart (url, true).toLowerCase();
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

juce::String normalizeChatCompletionsBaseUrl (const juce::String& url)
{
    auto text = url.trim();
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    if (text.endsWith ("/chat/completions"))
        text = text.dropLastCharacters (17);
    return text;
}

juce::String validateChatCompletionsBaseUrl (const juce::String& url)
{
    if (! url.startsWith ("https://") && ! url.startsWith ("http://"))
        return badBaseUrlMessage;
    if (hostPart (url, false).isEmpty() || url.containsAnyOf ("\r\n?#@"))
        return badBaseUrlMessage;
    if (url.startsWith ("http://") && ! isLoopbackUrl (url))
        return remoteHttpMessage;
    if (url.endsWith ("/responses") || url.endsWith ("/messages"))
        return "This connection supports Chat Completions, not Responses or Messages.";
    return {};
}

juce::String insecureHttpUrlMessage (const juce::String& url)
{
    const auto lower = url.trimStart().toLowerCase();
    if (lower.startsWith ("https://") || (lower.startsWith ("http://") && isLoopbackUrl (url)))
        return {};
    return remoteHttpMessage;
}
