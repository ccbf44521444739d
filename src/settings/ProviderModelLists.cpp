#include "settings/ProviderModelLists.h"

#include "ai/service/AiModelInfo.h"
#include "ai/service/ChatCompletionHttp.h"
#include "core/JsonReader.h"
#include "platform/HttpStream.h"

int connectionChoiceForCredentialMode (const juce::String& credentialMode)
{
    const auto mode = credentialMode.trim().toLowerCase();
    if (mode == "agent")
        return 4;
    if (mode == "personal_api_key" || mode == "byok" || mode == "api_key")
        return 2;
    if (mode == "account" || mode == "web" || mode == "login")
        return 3;
    return 1;
}

juce::String modelProviderPrefix (const juce::String& modelId)
{
    const auto slash = modelId.indexOfChar ('/');
    return slash < 0 ? modelId : modelId.substring (0, slash);
}

static bool isDefaultModelId (const juce::String& id)
{
    return id == "local/codex-app-server/gpt-6-astra" || id == "openai/gpt-6-astra";
}

bool compareModelListEntries (const AiModelInfo& a, const AiModelInfo& b)
{
    const auto prefixA = modelProviderPrefix (a.id);
    const auto prefixB = modelProviderPrefix (b.id);
    if (prefixA != prefixB)
        return prefixA.compareIgnoreCase (prefixB) < 0;

    const bool defaultA = isDefaultModelId (a.id), defaultB = isDefaultModelId (b.id);
    if (defaultA != defaultB)
        return defaultA;

    return a.displayName.compareNatural (b.displayName, false) < 0;
}

juce::String ProviderModelList::displayNameFor (const juce::String& id) const
{
    const auto found = names.find (id.toLowerCase());
    return found != names.end() ? found->second : id;
}

ProviderModelList parseProviderModelList (const void* body, size_t numBytes)
{
    ProviderModelList list;
    if (body == nullptr || numBytes == 0 || numBytes > maxProviderModelListBytes)
        return list;

    const auto parsed = JsonReader::parse (body, numBytes);
    if (! parsed.ok())
        return list;

    const auto* data = parsed.value.getProperty ("data", {}).getArray();
    if (! parsed.value.isObject() || data == nullptr)
        return list;

    for (const auto& element : *data)
    {
        if (! element.isObject())
            continue;
        const auto id = element.getProperty ("id", {}).toString();
        const auto name = element.getProperty ("name", {}).toString().trim();
        if (id.trim().isEmpty())
            continue;
        list.ids.addIfNotAlreadyThere (id);
        list.names[id.toLowerCase()] = name.isNotEmpty() ? name : id;
    }

    list.ids.sort (true);
    return list;
}

ProviderModelList fetchProviderModelList (const juce::String& normalisedBase, const juce::String& apiKey)
{
    // A key no header may carry is not sent: no connection, no list.
    if (containsNonHeaderCharacter (apiKey))
        return {};

    velmora::platform::HttpStream::Request request;
    request.url = normalisedBase + "/models";
    request.extraHeaders = "Content-Type: application/json\r\nUser-Agent: Velmora";
    if (apiKey.isNotEmpty())
        request.extraHeaders << "\r\nAuthorization: Bearer " << apiKey;
    request.timeoutMs = 10000;
    request.maxRedirects = 0;

    ProviderModelList list;
    try
    {
        velmora::platform::HttpStream stream (std::move (request));
        if (! stream.connect())
            return list;

        const int status = stream.getStatusCode();
        if (status < 200 || status > 299)
        {
            list.statusCode = status;
            return list;
        }

        juce::MemoryBlock body;
        char buffer[16384];
        for (;;)
        {
            const int got = stream.read (buffer, (int) sizeof (buffer));
            if (got < 0)
            {
                body.reset(); // a cut-off body is no list
                break;
            }
            if (got == 0)
                break;
            if (body.getSize() + (size_t) got > maxProviderModelListBytes)
            {
                stream.cancel();
                body.reset();
                break;
            }
            body.append (buffer, (size_t) got);
        }

        list = parseProviderModelList (body.getData(), body.getSize());
        list.statusCode = status;
    }
    catch (...)
    {
        list = {};
    }
    return list;
}
