// Writing validated parameter changes; kept apart from the checks so that the checks link without
// the isolated-plug-in proxy.
#include "ai/tools/PluginParameterAccess.h"

#include "plugins/HostedPlugin.h"
#include "plugins/IsolatedPluginProxy.h"

#include <cmath>

namespace
{
juce::Result writeAndVerify (const PluginParameterChangeList& changes, juce::Array<juce::var>& changed, juce::AudioProcessor* plugin)
{
    for (const auto& [parameter, value] : changes)
    {
        parameter->beginChangeGesture();
        parameter->setValue (value);
        parameter->endChangeGesture();
    }

    if (plugin != nullptr)
        if (const auto confirmed = IsolatedPlugin::confirmParameterChanges (plugin); confirmed.failed())
            return confirmed;

    for (const auto& [parameter, value] : changes)
    {
        if (std::abs (parameter->getValue() - value) > 0.0001f)
            return juce::Result::fail ("Plugin did not confirm the requested value: " + parameter->getName (128));
        changed.add (describePluginParameter (*parameter, parameter->getParameterIndex()));
    }
    return juce::Result::ok();
}
} // namespace

juce::Result writePluginParameterValues (const PluginParameterChangeList& changes, juce::Array<juce::var>& changed,
                                         HostedPlugin* plugin)
{
    if (plugin == nullptr)
        return writeAndVerify (changes, changed, nullptr);

    auto result = juce::Result::fail ("Plugin failed while reading or changing its settings.");
    if (! plugin->call ([&] (auto& instance) { result = writeAndVerify (changes, changed, &instance); }))
        return juce::Result::fail ("Plugin failed while reading or changing its settings.");
    return result;
}
