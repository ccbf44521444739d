#include "AuthManager.h"
#include "AccountJson.h"
#include "ai/service/ChatCompletionHttp.h"

#include "core/JsonReader.h"
#include "platform/HttpUrl.h"

#ifndef VELMORA_ACCOUNT_DOMAIN
 #define VELMORA_ACCOUNT_DOMAIN "velmora.app"
#endif

using velmora::account::memberText;

namespace
{
// The host the address connects to; empty for an address that is not http(s), has no host or
// names a user ("user@host"), which would hide the real host.
juce::String hostOf (const juce::String& url)
{
    const auto parts = velmora::platform::parseHttpUrl (url.toStdString());
    return parts ? juce::String (parts->host) : juce::String();
}
} // namespace

juce::String AuthManager::serviceDomain()
{
    return VELMORA_ACCOUNT_DOMAIN;
}

juce::String AuthManager::defaultServerUrl()
{
    return "https://" + serviceDomain();
}

juce::String AuthManager::validateServerUrl (const juce::String& text)
{
    auto url = text.trim();
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);

    const auto host = hostOf (url);
    const auto domain = serviceDomain().toLowerCase();

    if (velmora::platform::isLoopbackHost (host.toStdString()) && (url.startsWith ("http://") || url.startsWith ("https://")))
        return url;
    if (url.startsWith ("https://") && host.isNotEmpty() && (host == domain || host.endsWith ("." + domain)))
        return url;
    return defaultServerUrl();
}

AuthManager::AuthResult AuthManager::parseAccountResponse (const juce::var& value)
{
    AuthResult result;
    if (! value.isObject() || value.getDynamicObject() == nullptr)
    {
        result.message = "Unexpected response format";
        return result;
    }

    auto* object = value.getDynamicObject();
    if (object->hasProperty ("error"))
    {
        const auto error = object->getProperty ("error");
        result.message = error.isObject() ? memberText (error, "message") : error.toString();
        return result;
    }

    if (object->hasProperty ("ok") && object->getProperty ("ok").isBool() && ! (bool) object->getProperty ("ok"))
    {
        result.message = memberText (value, "message");
        if (result.message.isEmpty())
            result.message = "Unknown server error";
        return result;
    }

    if (object->hasProperty ("token"))
        result.token = memberText (value, "token");
    const auto user = object->getProperty ("user");
    if (user.isObject())
    {
        result.account.id = memberText (user, "id");
        result.account.email = memberText (user, "email");
        result.account.name = memberText (user, "name");
        result.account.image = memberText (user, "image");
    }

    if (result.account.id.trim().isNotEmpty())
        result.ok = true;
    else
        result.message = "Server did not return an authenticated user.";
    return result;
}

AuthManager::AuthResult AuthManager::getWithBearer (const juce::String& path, const juce::String& bearer)
{
    juce::String base;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        base = serverUrl;
    }

    AuthResult result;
    if (containsNonHeaderCharacter (bearer))
    {
        result.message = "The API key or sign-in token contains a line break or control character. Enter it again in Settings.";
        return result;
    }
    auto stream = std::make_shared<juce::WebInputStream> (juce::URL (base + path), false);
    stream->withExtraHeaders (bearer.isNotEmpty() ? "Authorization: Bearer " + bearer : juce::String())
        .withConnectionTimeout (15000)
        .withNumRedirectsToFollow (0);

    // Registered before connecting, so that shut-down can cancel a connection attempt too.
    registerActiveStream (stream);
    const auto connected = ! shuttingDown && stream->connect (nullptr) && ! stream->isError();
    unregisterActiveStream (stream);

    result.statusCode = stream->getStatusCode();
    if (! connected)
    {
        result.message = "Could not connect to server: " + base;
        return result;
    }

    juce::MemoryBlock body;
    if (! readResponseBody (stream, body))
    {
        result.message = "Server response was interrupted.";
        return result;
    }

    result.statusCode = stream->getStatusCode();
    const auto parsed = JsonReader::parse (body);
    if (! parsed.ok())
    {
        result.message = "Invalid server response";
        return result;
    }

    if (result.statusCode >= 200 && result.statusCode <= 299)
    {
        const auto status = result.statusCode;
        result = parseAccountResponse (parsed.value);
        result.statusCode = status;
        return result;
    }

    result.message = "Account request failed (HTTP " + juce::String (result.statusCode) + ").";
    return result;
}

bool AuthManager::readResponseBody (const std::shared_ptr<juce::InputStream>& stream, juce::MemoryBlock& block)
{
    registerActiveStream (stream);
    try
    {
        stream->readIntoMemoryBlock (block);
    }
    catch (...)
    {
        unregisterActiveStream (stream);
        return false;
    }
    unregisterActiveStream (stream);
    return true;
}

void AuthManager::registerActiveStream (const std::shared_ptr<juce::InputStream>& stream)
{
    if (dynamic_cast<juce::WebInputStream*> (stream.get()) == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (streamsMutex);
    activeStreams.push_back (stream);
}

void AuthManager::unregisterActiveStream (const std::shared_ptr<juce::InputStream>& stream)
{
    const std::lock_guard<std::mutex> guard (streamsMutex);
    activeStreams.erase (std::remove (activeStreams.begin(), activeStreams.end(), stream), activeStreams.end());
}

void AuthManager::cancelActiveRequests()
{
    std::vector<std::shared_ptr<juce::InputStream>> copies;
    {
        const std::lock_guard<std::mutex> guard (streamsMutex);
        copies = activeStreams;
    }
    for (const auto& stream : copies)
        if (auto* web = dynamic_cast<juce::WebInputStream*> (stream.get()))
            web->cancel();
}
