#include "FuzzPluginParameterTargets.h"

#include "ai/service/Utf8Decode.h"
#include "ai/tools/PluginParameterAccess.h"
#include "core/JsonReader.h"
#include "plugins/HostedPlugin.h"
#include "plugins/PluginParameterText.h"

#include "ParamProbeParameters.h"

#include <cmath>
#include <set>
#include <vector>

namespace velmora::fuzz
{
namespace
{
class ProbeInstance final : public fixtures::probe::InMemoryPlugin
{
public:
    ProbeInstance() : InMemoryPlugin ("Velmora Param Probe") { fixtures::probe::addParameters (*this); }
};

std::vector<float> valuesOf (HostedPlugin& plugin)
{
    std::vector<float> values;
    plugin.call ([&values] (auto& instance)
    {
        for (auto* parameter : instance.getParameters())
            values.push_back (parameter->getValue());
    });
    return values;
}
} // namespace

std::string pluginParameterChangesOneInput (const uint8_t* data, size_t size)
{
    static HostedPlugin probe (std::make_unique<ProbeInstance>());
    static const auto identifier = probe.getDescription().createIdentifierString();
    const auto before = valuesOf (probe);

    // Texts reach the check well-formed (the JSON reader's strings and the plug-in's own texts).
    const auto text = decodeReplyUtf8 (reinterpret_cast<const char*> (data), size);
    const auto request = JsonReader::parse (juce::MemoryBlock (data, size)).value;

    PluginParameterChangeList changes;
    const auto result = applyPluginParameterChanges (probe, identifier, request, changes);
    if (result.failed() && result.getErrorMessage().isEmpty())
        return "a failure without a text";
    if (valuesOf (probe) != before)
        return "checking changed a parameter";
    if (result.wasOk())
    {
        const auto* elements = request.getArray();
        if (elements == nullptr || (size_t) elements->size() != changes.size())
            return "one pair per element";
        std::set<const juce::AudioProcessorParameter*> seen;
        for (const auto& [parameter, value] : changes)
        {
            if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
                return "a value outside 0..1";
            if (! seen.insert (parameter).second)
                return "a parameter twice";
            if (! isCapturablePluginParameter (*parameter))
                return "a parameter that is not writable";
        }
    }

    // The text check: the input split at "|" into requested text, shown text and unit.
    const auto parts = juce::StringArray::fromTokens (text, "|", {});
    const auto requested = parts[0], shown = parts[1], unit = parts[2];
    if (! parameterTextsMatch (requested, requested, unit))
        return "a text does not match itself";
    parameterTextsMatch (requested, shown, unit);
    return {};
}
} // namespace velmora::fuzz
