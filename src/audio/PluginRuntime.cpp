#include "audio/PluginRuntime.h"

#include <cmath>

namespace
{
class InProcessPluginRuntime final : public PluginRuntime
{
public:
    bool hasFailed (PluginIdentity) const noexcept override { return false; }
    juce::String describeFailure (PluginIdentity) const override { return {}; }

    bool configureStereoBusLayout (juce::AudioProcessor& plugin) const override
    {
        auto layout = plugin.getBusesLayout();
        for (int i = 0; i < layout.inputBuses.size(); ++i)
            layout.inputBuses.getReference (i) = i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        for (int i = 0; i < layout.outputBuses.size(); ++i)
            layout.outputBuses.getReference (i) = i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();

        if (layout != plugin.getBusesLayout())
            plugin.setBusesLayout (layout); // a refusal keeps the current layout

        return plugin.getTotalNumInputChannels() <= 2 && plugin.getTotalNumOutputChannels() <= 2;
    }
};
} // namespace

const PluginRuntime& PluginRuntime::inProcess() noexcept
{
    static const InProcessPluginRuntime runtime;
    return runtime;
}

namespace
{
// Meter categories (input, output, gain-reduction and analysis meters) are group 2 and above;
// generic parameters and input or output gain stay.
bool isMeterParameter (const juce::AudioProcessorParameter& parameter)
{
    return (((int) parameter.getCategory()) >> 16) >= 2;
}

juce::String parameterKey (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    return "index:" + juce::String (parameter.getParameterIndex());
}
} // namespace

std::map<juce::String, float> PluginRuntime::captureParameterValues (juce::AudioProcessor& plugin) const
{
    std::map<juce::String, float> values;
    for (auto* parameter : plugin.getParameters())
    {
        if (parameter == nullptr || isMeterParameter (*parameter))
            continue;

        const auto value = parameter->getValue();
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            continue;

        values[parameterKey (*parameter)] = value;
    }
    return values;
}

void PluginRuntime::applyParameterValues (juce::AudioProcessor& plugin, const std::map<juce::String, float>& values) const
{
    for (auto* parameter : plugin.getParameters())
    {
        if (parameter == nullptr || isMeterParameter (*parameter))
            continue;

        const auto found = values.find (parameterKey (*parameter));
        if (found == values.end())
            continue;

        if (std::abs (found->second - parameter->getValue()) > 0.000001f)
            parameter->setValue (found->second);
    }
}
