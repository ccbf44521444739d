#include "plugins/ParameterCapture.h"

#include "plugins/PluginIsolationBridge.h"
#include "plugins/RemoteParameter.h"

#include <cmath>

namespace
{
bool isUsableValue (float value)
{
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f;
}

bool isMeter (juce::AudioProcessorParameter::Category category)
{
    using C = juce::AudioProcessorParameter::Category;
    switch (category)
    {
        case C::inputMeter:
        case C::outputMeter:
        case C::compressorLimiterGainReductionMeter:
        case C::expanderGateGainReductionMeter:
        case C::analysisMeter:
        case C::otherMeter:
            return true;
        case C::genericParameter:
        case C::inputGain:
        case C::outputGain:
            break;
    }
    return false;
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
    if (isMeter (parameter.getCategory()))
        return true;
    return dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter) != nullptr
           && IsolatedPlugin::isReadOnlyParameter (parameter);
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
