#pragma once

#include "plugins/HostedPlugin.h"

#include <type_traits>
#include <utility>

// A test's check of the instance itself (its parameters, programs, state) as a callback of the
// engine's or a track's hosted plug-in (AudioEngine::withLoadedPlugin,
// TrackProcessor::withPluginForParameters): fn gets the instance under the owner's guard. A fault
// there answers "faulted".
template <typename Fn>
auto onInstance (Fn fn)
{
    return [fn = std::move (fn)] (HostedPlugin& plugin) mutable
    {
        auto result = juce::Result::fail ("faulted");
        plugin.call ([&] (auto& instance)
        {
            if constexpr (std::is_void_v<decltype (fn (instance))>)
            {
                fn (instance);
                result = juce::Result::ok();
            }
            else
            {
                result = fn (instance);
            }
        });
        return result;
    };
}

// fn with the instance the owner holds, under its guard; false when it faulted (now or before).
template <typename Fn>
bool withInstance (HostedPlugin& plugin, Fn&& fn)
{
    return plugin.call ([&] (auto& instance) { fn (instance); });
}

// The tests' way to an instance outside its owner (the program has none).
struct HostedPluginTestAccess
{
    static std::unique_ptr<juce::AudioPluginInstance> take (HostedPlugin& plugin) noexcept { return plugin.releaseInstance(); }
    static juce::AudioProcessor* look (const HostedPlugin& plugin) noexcept { return plugin.instance.get(); }
};

// The instance behind a track's owner (TrackProcessor::getInstrumentPlugin, getInsertEffectPlugin),
// for a test's own look at it and for comparing instances across rebuilds (the owner moves from
// processor to processor, the instance stays); null when there is none.
inline juce::AudioProcessor* instanceOf (const HostedPlugin* plugin)
{
    return plugin != nullptr ? HostedPluginTestAccess::look (*plugin) : nullptr;
}

// The instance of a loaded plug-in as a test's own (a faulted one stays with its owner: null).
inline std::unique_ptr<juce::AudioPluginInstance> takeInstance (HostedPlugin plugin) noexcept
{
    return HostedPluginTestAccess::take (plugin);
}

// A test's own instance lent to an API that takes a hosted plug-in, for one full expression:
// given back, not destroyed, at its end (a faulted one stays kept by the owner).
class Lent
{
public:
    explicit Lent (juce::AudioPluginInstance& instance) : plugin (std::unique_ptr<juce::AudioPluginInstance> (&instance)) {}
    ~Lent() { [[maybe_unused]] auto* back = HostedPluginTestAccess::take (plugin).release(); }
    HostedPlugin& get() noexcept { return plugin; }

private:
    HostedPlugin plugin;
};
