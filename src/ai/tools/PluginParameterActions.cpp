#include "ai/tools/PluginParameterActions.h"

#include "ai/quor/ToolActionEntries.h"
#include "audio/AudioEngine.h"
#include "model/MusicProject.h"
#include "plugins/HostedPlugin.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginParameterText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
// Numbers in labels and display texts: whole values without a fraction.
juce::String numberText (double value)
{
    if (std::isfinite (value) && value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String ((juce::int64) value);
    return juce::String (value);
}

void appendSuggestions (juce::Array<juce::var>& actions, const juce::var& baseArgs, juce::AudioProcessor& plugin,
                        const juce::String& pluginId, const juce::Array<double>& promptNumbers, const juce::String& displayName);

juce::var withChange (const juce::var& baseArgs, const juce::String& pluginId, const juce::String& parameterId,
                      const char* key, const juce::var& value)
{
    auto args = baseArgs.clone();
    auto* change = new juce::DynamicObject();
    change->setProperty ("parameterId", parameterId);
    change->setProperty (key, value);
    juce::Array<juce::var> changes;
    changes.add (juce::var (change));
    args.getDynamicObject()->setProperty ("pluginId", pluginId);
    args.getDynamicObject()->setProperty ("changes", changes);
    return args;
}
} // namespace

void appendPluginParameterSuggestions (juce::Array<juce::var>& actions, const juce::var& baseArgs,
                                       HostedPlugin& plugin, const juce::Array<double>& promptNumbers,
                                       const juce::String& displayName)
{
    const auto pluginId = plugin.getDescription().createIdentifierString();
    plugin.call ([&] (auto& instance) { appendSuggestions (actions, baseArgs, instance, pluginId, promptNumbers, displayName); });
}

namespace
{
void appendSuggestions (juce::Array<juce::var>& actions, const juce::var& baseArgs, juce::AudioProcessor& plugin,
                        const juce::String& pluginId, const juce::Array<double>& promptNumbers, const juce::String& displayName)
{
    const auto& parameters = plugin.getParameters();
    for (int index = 0; index < parameters.size(); ++index)
    {
        auto* parameter = parameters[index];
        if (parameter == nullptr || ! isCapturablePluginParameter (*parameter))
            continue;

        const auto parameterId = parameterValueKey (*parameter, index);
        const auto label = "VST parameter / " + displayName + " / " + parameter->getName (128) + " = ";
        const auto addValue = [&] (double value)
        {
            addToolActionEntry (actions, label + numberText (value) + " (normalized 0..1)", "set_vst_parameters",
                                withChange (baseArgs, pluginId, parameterId, "value", value));
        };
        const auto addText = [&] (const juce::String& text)
        {
            addToolActionEntry (actions, label + text + " (display text)", "set_vst_parameters",
                                withChange (baseArgs, pluginId, parameterId, "text", text));
        };

        const double current = (double) parameter->getValue();
        addValue (juce::jlimit (0.0, 1.0, current - 0.1));
        addValue (juce::jlimit (0.0, 1.0, current + 0.1));

        const auto unit = parameter->getLabel();
        for (const double number : promptNumbers)
        {
            if (number >= 0.0 && number <= 1.0)
                addValue (number);
            if (unit.isNotEmpty())
                addText (numberText (number) + " " + unit);
        }

        const int steps = parameter->getNumSteps();
        if (parameter->isDiscrete() && steps >= 2 && steps <= 32)
            for (int i = 0; i < steps; ++i)
                addValue ((double) i / (double) (steps - 1));
    }
}
} // namespace

void addPluginParameterActions (juce::Array<juce::var>& actions, const MusicProject& project, AudioEngine* engine,
                                const juce::Array<double>& promptNumbers, int trackIndex, int slotIndex,
                                const juce::String& displayName)
{
    if (trackIndex < -1 || trackIndex >= (int) project.tracks.size() || slotIndex < -1)
        return;

    auto* base = new juce::DynamicObject();
    base->setProperty ("trackId", trackIndex < 0 ? juce::String ("master") : project.tracks[(size_t) trackIndex].id);
    base->setProperty ("target", slotIndex < 0 ? "instrument" : "fx");
    if (slotIndex >= 0)
        base->setProperty ("fxSlot", slotIndex + 1);
    const juce::var baseArgs (base);

    addToolActionEntry (actions, "Read VST settings / " + displayName, "get_vst_parameters", baseArgs.clone());

    if (engine == nullptr)
        return;
    // A target whose plug-in is not loaded fails here; only the read action stays.
    engine->withLoadedPlugin (project, trackIndex, slotIndex, [&] (HostedPlugin& plugin)
    {
        appendPluginParameterSuggestions (actions, baseArgs, plugin, promptNumbers, displayName);
        return juce::Result::ok();
    });
}
