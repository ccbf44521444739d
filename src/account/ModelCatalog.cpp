#include "AuthManager.h"
#include "AccountJson.h"

#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/CodexModels.h"
#include "core/JsonReader.h"

using velmora::account::memberText;

namespace
{
double memberNumber (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (juce::Identifier (name), juce::var());
    return value.isDouble() || value.isInt() || value.isInt64() ? (double) value : 0.0;
}

bool memberBool (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (juce::Identifier (name), juce::var());
    return value.isBool() ? (bool) value : false;
}

std::vector<AiModelInfo> withCodexDisplayNames (std::vector<AiModelInfo> list)
{
    for (auto& entry : list)
        entry.displayName = codexModelDisplayName (entry.id, entry.displayName);
    return list;
}

const AiModelInfo* findById (const std::vector<AiModelInfo>& list, const juce::String& id)
{
    for (const auto& entry : list)
        if (entry.id == id)
            return &entry;
    return nullptr;
}
} // namespace

// One catalogue entry as the service and models.json spell it; an empty id gives none.
bool readModelInfo (const juce::var& element, AiModelInfo& entry)
{
    if (! element.isObject())
        return false;
    entry = {};
    entry.id = memberText (element, "id");
    entry.displayName = memberText (element, "displayName");
    entry.tier = memberText (element, "tier");
    entry.inputCostPerMillion = memberNumber (element, "inputCostPerMillion");
    entry.outputCostPerMillion = memberNumber (element, "outputCostPerMillion");
    entry.supportsReasoning = memberBool (element, "supportsReasoning");
    entry.reasoningMode = memberText (element, "reasoningMode");
    entry.contextWindow = (int) memberNumber (element, "contextWindow");
    entry.apiModelId = memberText (element, "apiModelId");
    entry.defaultReasoningEffort = memberText (element, "defaultReasoningEffort");
    entry.reasoningEffortLocked = memberBool (element, "reasoningEffortLocked");
    return entry.id.isNotEmpty();
}

std::vector<AiModelInfo> mergeHostedModelCatalog (const std::vector<AiModelInfo>& hosted)
{
    std::vector<AiModelInfo> result;
    for (auto& entry : loadFallbackModelCatalog())
        if (entry.id.startsWith ("local/"))
            result.push_back (std::move (entry));

    for (auto entry : hosted)
    {
        if (entry.displayName.isEmpty())
            entry.displayName = entry.id.fromLastOccurrenceOf ("/", false, false);

        auto same = std::find_if (result.begin(), result.end(), [&] (const AiModelInfo& e) { return e.id == entry.id; });
        if (same != result.end())
            *same = std::move (entry);
        else
            result.push_back (std::move (entry));
    }
    return result;
}

std::vector<AiModelInfo> AuthManager::getModelCatalog() const
{
    std::vector<AiModelInfo> copy;
    {
        const std::lock_guard<std::mutex> guard (catalogMutex);
        copy = modelCatalog;
    }
    return withCodexDisplayNames (std::move (copy));
}

void AuthManager::refreshModelCatalogAsync (CatalogCallback callback)
{
    {
        const std::lock_guard<std::mutex> guard (catalogMutex);
        if (callback)
            catalogCallbacks.push_back (std::move (callback));
        if (catalogRefreshRunning)
            return;
        catalogRefreshRunning = true;
    }

    if (startWorker ([this]
        {
            try
            {
                fetchModelCatalog();
            }
            catch (...)
            {
                finishCatalogRefresh (false);
                throw; // logged by the worker
            }
        }))
        return;

    finishCatalogRefresh (false);
}

// Releases the waiting callbacks with the outcome (not on shut-down).
void AuthManager::finishCatalogRefresh (bool delivered)
{
    std::vector<CatalogCallback> callbacks;
    {
        const std::lock_guard<std::mutex> guard (catalogMutex);
        callbacks.swap (catalogCallbacks);
        catalogRefreshRunning = false;
    }
    if (callbacks.empty() || shuttingDown)
        return;
    juce::MessageManager::callAsync ([callbacks = std::move (callbacks), delivered]
    {
        for (const auto& callback : callbacks)
            callback (delivered);
    });
}

void AuthManager::fetchModelCatalog()
{
    juce::String base, bearer;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        base = serverUrl;
        bearer = token;
    }

    std::vector<AiModelInfo> hosted;
    if (! containsNonHeaderCharacter (bearer)) // a token no header may carry is not sent
    {
        auto stream = std::make_shared<juce::WebInputStream> (juce::URL (base + "/api/ai-proxy/models"), false);
        stream->withExtraHeaders (bearer.isNotEmpty() ? "Authorization: Bearer " + bearer : juce::String())
            .withConnectionTimeout (10000)
            .withNumRedirectsToFollow (0);

        registerActiveStream (stream);
        const auto connected = ! shuttingDown && stream->connect (nullptr) && ! stream->isError();
        unregisterActiveStream (stream);

        juce::MemoryBlock body;
        if (connected && readResponseBody (stream, body))
        {
            const auto parsed = JsonReader::parse (body);
            if (const auto* models = parsed.value.getProperty ("models", {}).getArray())
                for (const auto& element : *models)
                {
                    AiModelInfo entry;
                    if (readModelInfo (element, entry))
                        hosted.push_back (std::move (entry));
                }
        }
    }

    const auto delivered = ! hosted.empty();
    std::vector<AiModelInfo> next;
    if (delivered)
    {
        next = mergeHostedModelCatalog (hosted);
    }
    else
    {
        {
            const std::lock_guard<std::mutex> guard (catalogMutex);
            next = modelCatalog;
        }
        next = next.empty() ? loadFallbackModelCatalog() : withCodexDisplayNames (std::move (next));
    }

    std::vector<CatalogCallback> callbacks;
    {
        const std::lock_guard<std::mutex> guard (catalogMutex);
        modelCatalog = std::move (next);
        callbacks.swap (catalogCallbacks);
        catalogRefreshRunning = false;
    }
    catalogLoaded = true;

    if (! callbacks.empty() && ! shuttingDown)
        juce::MessageManager::callAsync ([callbacks = std::move (callbacks), delivered]
        {
            for (const auto& callback : callbacks)
                callback (delivered);
        });

    if (! shuttingDown)
        notifyListenersAsync();
}

bool AuthManager::findCatalogEntry (const juce::String& modelId, AiModelInfo& entry) const
{
    {
        const std::lock_guard<std::mutex> guard (catalogMutex);
        if (const auto* found = findById (modelCatalog, modelId))
        {
            entry = *found;
            return true;
        }
    }
    // Built after the lock is released: it reads the Codex cache file.
    const auto builtIn = builtInModelCatalogWithCodexModels();
    if (const auto* found = findById (builtIn, modelId))
    {
        entry = *found;
        return true;
    }
    return false;
}

juce::String AuthManager::resolveApiModelId (const juce::String& modelId) const
{
    if (modelId.startsWith ("local/"))
        return modelId;
    AiModelInfo entry;
    if (! findCatalogEntry (modelId, entry))
        return modelId;
    return entry.apiModelId.isNotEmpty() ? entry.apiModelId : entry.id;
}

juce::String AuthManager::getDefaultReasoningEffort (const juce::String& modelId) const
{
    AiModelInfo entry;
    return findCatalogEntry (modelId, entry) ? entry.defaultReasoningEffort : juce::String();
}

bool AuthManager::isReasoningEffortLocked (const juce::String& modelId) const
{
    AiModelInfo entry;
    return findCatalogEntry (modelId, entry) && entry.reasoningEffortLocked;
}
