#pragma once

#include "plugins/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

// What the audio engine needs of plug-in hosting for the plug-ins it runs. The plug-in host
// provides an implementation that knows its isolated (out-of-process) proxies; until then, and for
// plug-ins that run in process, PluginRuntime::inProcess() answers: never failed, no description,
// and a stereo layout set through the plug-in's own bus API.
class PluginRuntime
{
public:
    virtual ~PluginRuntime() = default;

    // Audio thread, after every instrument block; must be cheap and must not block.
    // True when the plug-in is an isolated proxy marked failed or whose worker process has exited.
    virtual bool hasFailed (PluginIdentity plugin) const noexcept = 0;

    // Message thread: why an isolated plug-in failed; empty for an in-process plug-in.
    virtual juce::String describeFailure (PluginIdentity plugin) const = 0;

    // Message thread: sets the main input and output buses to stereo and disables the others
    // (keeping the plug-in's layout when it refuses); true when it then uses at most two
    // channels on each side.
    virtual bool configureStereoBusLayout (juce::AudioProcessor& plugin) const = 0;

    // Message thread: the plug-in's normalised parameter values by key (a hosted parameter's ID,
    // else "index:" + its index), leaving out meters and values that are not finite or outside 0..1.
    virtual std::map<juce::String, float> captureParameterValues (juce::AudioProcessor& plugin) const;

    // Message thread: writes the values back to the parameters with the same keys, only where they
    // differ by more than 1e-6; meters and unknown keys are left alone.
    virtual void applyParameterValues (juce::AudioProcessor& plugin, const std::map<juce::String, float>& values) const;

    // The answers for plug-ins that run in this process.
    static const PluginRuntime& inProcess() noexcept;
};
