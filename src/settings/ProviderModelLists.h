#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

struct AiModelInfo;

// Connection rules of the AI Assist page that need no window. Any thread; no state.

// Connection choice for a stored ai.credentialMode: 4 agent, 2 direct ("personal_api_key",
// "byok", "api_key"), 3 hosted ("account", "web", "login"), else 1 automatic. Trimmed, any case.
int connectionChoiceForCredentialMode (const juce::String& credentialMode);

// True when a goes before b in the page's model selector: provider prefix (ignoring case), then a
// default model id first, then the display name in natural order ignoring case.
bool compareModelListEntries (const AiModelInfo& a, const AiModelInfo& b);

// The id up to its first "/", or the whole id without one.
juce::String modelProviderPrefix (const juce::String& modelId);

// One "Find models" answer from an OpenAI-compatible provider.
struct ProviderModelList
{
    juce::StringArray ids;                       // unique, no blank ids, sorted ignoring case
    std::map<juce::String, juce::String> names;  // lower-cased id -> display name
    int statusCode = 0;                          // 0: no connection was made

    juce::String displayNameFor (const juce::String& id) const;
};

// Bodies longer than this count as no list: the server is one the user typed in.
constexpr size_t maxProviderModelListBytes = 8u * 1024u * 1024u;

// Reads the ids of a "data" array; anything else yields no ids.
ProviderModelList parseProviderModelList (const void* body, size_t numBytes);

// GET base + "/models" (10 s, no redirects, bearer key when not empty). Blocks; worker threads.
ProviderModelList fetchProviderModelList (const juce::String& normalisedBase, const juce::String& apiKey);
