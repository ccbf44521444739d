#include "ai/service/ProviderUrls.h"

#include "platform/HttpUrl.h"

namespace
{
const char* const remoteHttpMessage = "Use https:// for a remote server. Plain http:// is allowed only for localhost.";
const char* const badBaseUrlMessage = "Enter an HTTP(S) base URL without credentials, query or fragment.";
} // namespace

bool isLoopbackUrl (const juce::String& url)
{
    const auto parts = velmora::platform::parseHttpUrl (url.toStdString());
    return parts && velmora::platform::isLoopbackHost (parts->host);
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
    const auto parts = velmora::platform::parseHttpUrl (url.toStdString());
    if ((! url.startsWith ("https://") && ! url.startsWith ("http://")) || ! parts || parts->hasQuery || parts->hasFragment)
        return badBaseUrlMessage;
    if (url.startsWith ("http://") && ! isLoopbackUrl (url))
        return remoteHttpMessage;
    if (url.endsWith ("/responses") || url.endsWith ("/messages"))
        return "This connection supports Chat Completions, not Responses or Messages.";
    return {};
}

juce::String insecureHttpUrlMessage (const juce::String& url)
{
    const auto parts = velmora::platform::parseHttpUrl (url.trimStart().toStdString());
    if (parts && (parts->scheme == "https" || velmora::platform::isLoopbackHost (parts->host)))
        return {};
    return remoteHttpMessage;
}
