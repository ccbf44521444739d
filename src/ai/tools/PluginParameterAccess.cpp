#include "ai/tools/PluginParameterAccess.h"

#include "plugins/HostedPlugin.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginParameterText.h"

#include <cmath>
#include <limits>
#include <set>

namespace
{
constexpr int maxChangesPerRequest = 128;

const char* const faultedText = "Plugin failed while reading or changing its settings.";

// The checks of applyPluginParameterChanges, on the instance (under its owner's guard).
juce::Result checkChanges (juce::AudioProcessor& plugin, const juce::var& request, PluginParameterChangeList& changes);

juce::String pluginIdentifier (const HostedPlugin& plugin)
{
    return plugin.getDescription().createIdentifierString();
}

bool isAbsent (const juce::var& value)
{
    return value.isVoid() || value.isUndefined();
}

// The parameters of the processor whose key equals id exactly (case-sensitive).
std::vector<juce::AudioProcessorParameter*> findParametersById (juce::AudioProcessor& plugin, const juce::String& id)
{
    std::vector<juce::AudioProcessorParameter*> found;
    const auto& parameters = plugin.getParameters();
    for (int index = 0; index < parameters.size(); ++index)
        if (auto* parameter = parameters[index]; parameter != nullptr && parameterValueKey (*parameter, index) == id)
            found.push_back (parameter);
    return found;
}
} // namespace

juce::var describePluginParameter (const juce::AudioProcessorParameter& parameter, int index)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("parameterId", parameterValueKey (parameter, index));
    entry->setProperty ("name", parameter.getName (128));
    entry->setProperty ("value", (double) parameter.getValue());
    entry->setProperty ("text", parameter.getCurrentValueAsText());
    entry->setProperty ("unit", parameter.getLabel());
    entry->setProperty ("writable", isCapturablePluginParameter (parameter));
    entry->setProperty ("automatable", parameter.isAutomatable());
    entry->setProperty ("minimumText", parameter.getText (0.0f, 64));
    entry->setProperty ("maximumText", parameter.getText (1.0f, 64));

    const int steps = parameter.getNumSteps();
    if (parameter.isDiscrete() && steps >= 2 && steps <= 32)
    {
        juce::Array<juce::var> choices;
        for (int i = 0; i < steps; ++i)
        {
            const float value = (float) i / (float) (steps - 1);
            auto* choice = new juce::DynamicObject();
            choice->setProperty ("value", (double) value);
            choice->setProperty ("text", parameter.getText (value, 64));
            choices.add (juce::var (choice));
        }
        entry->setProperty ("choices", choices);
    }
    return juce::var (entry);
}

juce::var listPluginParameters (HostedPlugin& plugin, const juce::String& query, int offset, int limit)
{
    juce::Array<juce::var> page;
    int matched = 0;
    const auto listed = plugin.call ([&] (auto& instance)
    {
        const auto& parameters = instance.getParameters();
        for (int index = 0; index < parameters.size(); ++index)
        {
            const auto* parameter = parameters[index];
            if (parameter == nullptr)
                continue;
            if (query.isNotEmpty()
                && ! (parameter->getName (128) + " " + parameterValueKey (*parameter, index)).containsIgnoreCase (query))
                continue;

            if (matched >= offset && page.size() < limit)
                page.add (describePluginParameter (*parameter, index));
            ++matched;
        }
    });
    if (! listed)
        return {};

    auto* result = new juce::DynamicObject();
    result->setProperty ("pluginName", plugin.getName());
    result->setProperty ("pluginId", pluginIdentifier (plugin));
    result->setProperty ("parameters", page);
    result->setProperty ("matched", matched);
    result->setProperty ("nextOffset", offset + page.size() < matched ? offset + page.size() : -1);
    return juce::var (result);
}

juce::Result applyPluginParameterChanges (HostedPlugin& plugin, const juce::String& expectedPluginId,
                                          const juce::var& request, PluginParameterChangeList& changes)
{
    if (expectedPluginId != pluginIdentifier (plugin))
        return juce::Result::fail ("Plugin changed. Read its parameters again.");

    auto result = juce::Result::fail (faultedText);
    if (! plugin.call ([&] (auto& instance) { result = checkChanges (instance, request, changes); }))
    {
        changes.clear();
        return juce::Result::fail (faultedText);
    }
    return result;
}

namespace
{
juce::Result checkChanges (juce::AudioProcessor& plugin, const juce::var& request, PluginParameterChangeList& changes)
{
    changes.clear();
    const auto* elements = request.getArray();
    if (elements == nullptr || elements->isEmpty() || elements->size() > maxChangesPerRequest)
        return juce::Result::fail ("Provide at least one parameter change.");

    std::set<juce::String> seen;
    for (const auto& element : *elements)
    {
        const auto id = element.isObject() ? element.getProperty ("parameterId", {}).toString() : juce::String();
        if (id.isEmpty() || ! seen.insert (id).second)
            return juce::Result::fail ("Missing or duplicate parameterId.");

        const auto found = findParametersById (plugin, id);
        if (found.empty())
            return juce::Result::fail ("Unknown parameterId: " + id);
        if (found.size() > 1)
            return juce::Result::fail ("Ambiguous parameter ID: " + id);

        auto& parameter = *found.front();
        const auto name = parameter.getName (128);
        if (! isCapturablePluginParameter (parameter))
            return juce::Result::fail ("Parameter is not host-writable: " + name);

        const auto value = element.getProperty ("value", {});
        const auto text = element.getProperty ("text", {}).toString().trim();
        const bool hasValue = ! isAbsent (value);
        if ((hasValue && text.isNotEmpty()) || (! hasValue && text.isEmpty()))
            return juce::Result::fail ("Specify either normalized value or text, not both.");

        float x = 0.0f;
        if (! hasValue)
        {
            const auto forPlugin = parameterTextForPlugin (text);
            x = forPlugin ? parameter.getValueForText (*forPlugin) : std::numeric_limits<float>::quiet_NaN();
            if (! std::isfinite (x) || x < 0.0f || x > 1.0f
                || ! parameterTextsMatch (text, parameter.getText (x, 128), parameter.getLabel()))
                return juce::Result::fail ("Text cannot be verified for " + name
                                           + ". Use an exposed choice or normalized value from the parameter listing.");
        }
        else
        {
            if (! (value.isInt() || value.isInt64() || value.isDouble()))
                return juce::Result::fail ("Parameter value must be a number from 0 to 1.");
            // Out of a float's range the conversion itself is undefined: such a value is refused
            // as the infinity it would become.
            const auto number = (double) value;
            if (! (std::abs (number) <= (double) std::numeric_limits<float>::max()))
                return juce::Result::fail ("Parameter value must be finite and between 0 and 1.");
            x = (float) number;
        }

        if (! std::isfinite (x) || x < 0.0f || x > 1.0f)
            return juce::Result::fail ("Parameter value must be finite and between 0 and 1.");

        const int steps = parameter.getNumSteps();
        if (parameter.isDiscrete() && steps > 1)
            x = std::round (x * (float) (steps - 1)) / (float) (steps - 1);

        changes.emplace_back (&parameter, x);
    }
    return juce::Result::ok();
}
} // namespace
