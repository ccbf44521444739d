#include "audio/PluginRuntime.h"

namespace
{
class InProcessPluginRuntime final : public PluginRuntime
{
public:
    bool hasFailed (juce::AudioProcessor*) const noexcept override { return false; }
    juce::String describeFailure (juce::AudioProcessor*) const override { return {}; }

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
