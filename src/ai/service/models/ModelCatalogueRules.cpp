#include "ModelCatalogueRules.h"

#include "CredentialRoutes.h"

#include "account/AuthManager.h"
#include "ai/service/CodexModels.h"
#include "ai/service/AIComposeService.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"

#include <algorithm>

namespace
{
constexpr const char* astraCodexId = "local/codex-app-server/gpt-6-astra";

juce::StringArray levels (std::initializer_list<const char*> names)
{
    juce::StringArray result;
    for (const auto* n : names)
        result.add (n);
    return result;
}
} // namespace

bool isQuorModelId (const juce::String& modelId)
{
    const auto id = modelId.trim().toLowerCase();
    return id == "quor/quor-latest" || id == "quor-latest" || id == "quorthoven";
}

int providerRank (const juce::String& group)
{
    const auto g = group.toLowerCase();
    if (g == "codex" || g == "openai")
        return 0;
    if (g == "claude code" || g == "anthropic")
        return 1;
    if (g == "cursor" || g == "google")
        return 2;
    if (g == "x-ai" || g == "xai")
        return 3;
    return 4;
}

std::vector<int> extractNumberRuns (const juce::String& label)
{
    std::vector<int> key;
    auto p = label.getCharPointer();
    while (! p.isEmpty() && ! juce::CharacterFunctions::isDigit (*p))
        ++p;
    while (! p.isEmpty() && juce::CharacterFunctions::isDigit (*p))
    {
        int value = 0;
        while (! p.isEmpty() && juce::CharacterFunctions::isDigit (*p))
        {
            value = juce::jmin (value, 100000) * 10 + (int) (*p - '0');
            ++p;
        }
        key.push_back (value);
        if (*p != '.')
            break;
        auto next = p;
        ++next;
        if (next.isEmpty() || ! juce::CharacterFunctions::isDigit (*next))
            break;
        p = next;
    }
    return key;
}

bool compareModelsForPicker (const AIModelPickerEntry& a, const AIModelPickerEntry& b)
{
    const int ra = providerRank (a.group), rb = providerRank (b.group);
    if (ra != rb)
        return ra < rb;

    const int groups = a.group.compareIgnoreCase (b.group);
    if (groups != 0)
        return groups < 0;

    const bool aAstra = a.id == astraCodexId, bAstra = b.id == astraCodexId;
    if (aAstra != bAstra)
        return aAstra;

    const auto ka = extractNumberRuns (a.label), kb = extractNumberRuns (b.label);
    for (size_t i = 0; i < std::max (ka.size(), kb.size()); ++i)
    {
        const int va = i < ka.size() ? ka[i] : 0;
        const int vb = i < kb.size() ? kb[i] : 0;
        if (va != vb)
            return va > vb;
    }
    if (ka.empty() != kb.empty())
        return ! ka.empty();

    return a.label.compareNatural (b.label, false) < 0;
}

void sortModelsForPicker (std::vector<AIModelPickerEntry>& entries)
{
    std::stable_sort (entries.begin(), entries.end(), compareModelsForPicker);
}

std::vector<LocalCliModel> readCursorModelList (const juce::File& folder)
{
    std::vector<LocalCliModel> models;
    const auto parsed = JsonReader::parseFile (folder.getChildFile ("cursor-models.json"), 4 << 20);
    if (! parsed.ok())
        return models;
    const auto* list = parsed.value.getProperty ("models", {}).getArray();
    if (list == nullptr)
        return models;
    for (const auto& element : *list)
    {
        const auto text = [&element] (const char* name)
        {
            const auto v = element.getProperty (juce::Identifier (name), {});
            return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
        };
        models.push_back ({ text ("id"), text ("name"), {} });
    }
    return models;
}

juce::String effortLabel (const juce::String& level)
{
    if (level.isEmpty())
        return uiText ("Auto (default)", "自動（既定）");
    if (level == "minimal") return uiText ("Minimal", "最小");
    if (level == "low") return uiText ("Low", "低");
    if (level == "medium") return uiText ("Medium", "中");
    if (level == "high") return uiText ("High", "高");
    if (level == "xhigh") return uiText ("Extra High", "最高");
    if (level == "max") return uiText ("Max", "最大");
    return level;
}

juce::String effortButtonLabel (const juce::String& level)
{
    if (level.isEmpty())
        return uiText ("Auto", "自動");
    if (level == "minimal") return uiText ("Min", "最小");
    if (level == "low") return uiText ("Low", "低");
    if (level == "medium") return uiText ("Med", "中");
    if (level == "high") return uiText ("High", "高");
    if (level == "xhigh") return uiText ("XHigh", "最高");
    if (level == "max") return uiText ("Max", "最大");
    return level;
}

juce::String defaultReasoningEffortFor (const juce::String& modelId)
{
    return modelId == astraCodexId || modelId == "openai/gpt-6-astra" ? "low" : "";
}

juce::StringArray supportedEffortLevelsFor (const juce::String& modelId, const AuthManager* auth,
                                            juce::PropertiesFile* settings)
{
    if (isCursorCliModelId (modelId))
        return {};
    if (isClaudeCliModelId (modelId))
        return levels ({ "low", "medium", "high", "xhigh", "max" });
    if (isCodexAppServerModelId (modelId))
    {
        for (const auto& model : readCodexModelCache())
            if (model.id == modelId && ! model.reasoningLevels.isEmpty())
                return model.reasoningLevels;
        const auto slug = modelId.fromLastOccurrenceOf ("/", false, false);
        if (slug.startsWith ("gpt-6") || slug.startsWith ("gpt-5.6-"))
            return levels ({ "low", "medium", "high", "xhigh", "max" });
        return levels ({ "low", "medium", "high", "xhigh" });
    }

    if (resolveAiCredentials (auth, settings).kind == 2 || auth == nullptr)
        return {};
    for (const auto& entry : auth->getModelCatalog())
    {
        if (entry.id != modelId)
            continue;
        if (! entry.supportsReasoning || entry.reasoningEffortLocked)
            return {};
        if (modelId == "openai/gpt-6-astra" || modelId == "openai/gpt-6-astra-pro")
            return levels ({ "low", "medium", "high", "xhigh", "max" });
        return levels ({ "low", "medium", "high" });
    }
    return {};
}
