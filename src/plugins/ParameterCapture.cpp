#include "plugins/ParameterCapture.h"

#include "plugins/PluginIsolationBridge.h"
#include "plugins/PluginParameterText.h"

#include <cmath>

namespace
{
bool isUsableValue (float value)
{
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f;
}
} // namespace

juce::String parameterValueKey (const juce::AudioProcessorParameter& parameter, int index)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    return "index:" + juce::String (index);
}

bool isParameterSkippedForValueMap (const juce::AudioProcessorParameter& parameter)
{
    return ! isCapturablePluginParameter (parameter);
}

ParameterValueMap capturePluginParameterValues (juce::AudioProcessor& processor)
{
    ParameterValueMap values;
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = parameters[i];
        if (parameter == nullptr || isParameterSkippedForValueMap (*parameter))
            continue;

        const float value = parameter->getValue();
        if (isUsableValue (value))
            values[parameterValueKey (*parameter, i)] = value;
    }
    return values;
}

void applyPluginParameterValues (juce::AudioProcessor& processor, const ParameterValueMap& values)
{
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        if (parameter == nullptr || isParameterSkippedForValueMap (*parameter))
            continue;

        const auto found = values.find (parameterValueKey (*parameter, i));
        if (found == values.end() || ! isUsableValue (found->second))
            continue;

        if (std::abs (found->second - parameter->getValue()) > 0.000001f)
            parameter->setValue (found->second);
    }

    PluginIsolationBridge::confirmParameterChanges (&processor);
}
