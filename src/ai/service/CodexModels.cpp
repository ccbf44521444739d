#include "CodexModels.h"

#include "core/JsonReader.h"

#include <mutex>

namespace
{
constexpr const char* codexRoute = "local/codex-app-server";

const char* const knownEffortLevels[] = { "minimal", "low", "medium", "high", "xhigh", "max" };

bool isSlugCharacter (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

bool isUsableSlug (const juce::String& slug)
{
    if (slug.isEmpty())
        return false;
    for (auto p = slug.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isSlugCharacter (*p))
            return false;
    return true;
}

// "gpt-5.5-codex-mini" -> "gpt-5.5 codex mini": a second hyphen starts the words after the version.
juce::String cacheDisplayName (juce::String name)
{
    const auto first = name.indexOfChar ('-');
    const auto second = first >= 0 ? name.indexOfChar (first + 1, '-') : -1;
    if (second > 0)
        name = name.substring (0, second) + " " + name.substring (second + 1).replaceCharacter ('-', ' ');
    return name;
}

juce::String memberText (const juce::var& object, const char* name)
{
    const auto value = object.getProperty (juce::Identifier (name), juce::var());
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

struct CodexCacheState
{
    std::mutex lock;
    bool read = false;
    juce::Time modified;
    std::vector<LocalCliModel> models;
};

CodexCacheState& codexCacheState()
{
    static CodexCacheState state;
    return state;
}
} // namespace

juce::String codexModelDisplayName (const juce::String& modelId, const juce::String& fallback)
{
    if (modelId == codexRoute)
        return "Codex Default";
    if (! modelId.startsWith (juce::String (codexRoute) + "/"))
        return fallback;

    static const std::pair<const char*, const char*> names[] = {
        { "gpt-6-astra", "GPT-6 Astra" },     { "gpt-6.1-sol", "GPT-6.1 Sol" },   { "gpt-6-sol", "GPT-6 Sol" },
        { "gpt-6-luna", "GPT-6 Luna" },       { "gpt-5.6-luna", "GPT-5.6 Luna" }, { "gpt-5.6-sol", "GPT-5.6 Sol" },
        { "gpt-5.6-terra", "GPT-5.6 Terra" }, { "gpt-5.5", "GPT-5.5" },           { "gpt-5.4", "GPT-5.4" },
    };
    const auto model = modelId.fromLastOccurrenceOf ("/", false, false);
    for (const auto& [key, name] : names)
        if (model == key)
            return name;
    return fallback;
}

std::vector<LocalCliModel> readCodexModelCache()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile (".codex").getChildFile ("models_cache.json");
    if (! file.existsAsFile())
        return {};

    auto& state = codexCacheState();
    const std::lock_guard<std::mutex> guard (state.lock);
    const auto modified = file.getLastModificationTime();
    if (state.read && modified == state.modified)
        return state.models;

    state.read = true;
    state.modified = modified;
    state.models.clear();

    const auto parsed = JsonReader::parseFile (file, 4 << 20);
    const auto* models = parsed.value.getProperty ("models", {}).getArray();
    if (models == nullptr)
        return {};

    for (const auto& element : *models)
    {
        const auto slug = memberText (element, "slug").trim();
        if (! isUsableSlug (slug) || memberText (element, "visibility") != "list")
            continue;

        LocalCliModel model;
        model.id = juce::String (codexRoute) + "/" + slug;
        const auto displayName = memberText (element, "display_name").trim();
        model.name = cacheDisplayName (displayName.isNotEmpty() ? displayName : slug);
        if (const auto* levels = element.getProperty ("supported_reasoning_levels", {}).getArray())
            for (const auto& level : *levels)
            {
                const auto effort = memberText (level, "effort");
                for (const auto* known : knownEffortLevels)
                    if (effort == known)
                        model.reasoningLevels.add (effort);
            }
        state.models.push_back (std::move (model));
    }
    return state.models;
}
