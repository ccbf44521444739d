// AudioEngine: the master insert plug-ins. Loads one plug-in per master slot, keeping instances
// whose state is unchanged, and copies their states back into the project. Message thread; the
// processor-list write lock is held only around the hand-over of a reusable instance.

#include "audio/AudioEngine.h"
#include "audio/PluginStateFallback.h"

#include "model/MusicProject.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"

void AudioEngine::rebuildMasterEffects (MusicProject& project)
{
    auto& chain = project.masterFxChain;

    std::vector<HostedPlugin> plugins;
    std::vector<bool> bypass, reused;
    std::vector<juce::MemoryBlock> states;
    std::vector<std::map<juce::String, float>> parameters;

    if (pluginHost != nullptr && pluginHostingEnabled && ! chain.empty())
    {
        for (size_t i = 0; i < chain.size(); ++i)
        {
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            HostedPlugin plugin;

            {
                const ScopedProcessorListWrite lock (processorLock);
                plugin = masterInserts.takeReusableInsert ((int) i, chain[i]);
            }

            const auto wasReused = plugin != nullptr;
            reused.push_back (wasReused);

            if (wasReused)
            {
                juce::Logger::writeToLog ("Project load FX ms: track=Master plugin=" + plugin.getName()
                                          + " reused=yes loadPlugin=0 prepareToPlay=0");
            }
            else
            {
                juce::PluginDescription description;
                bool found = false;
                try
                {
                    found = findPlugin (*pluginHost, chain[i].pluginId, description) && ! description.isInstrument;
                }
                catch (...)
                {
                    found = false;
                }

                if (found)
                {
                    const auto identifier = description.createIdentifierString().trim();
                    if (identifier.isNotEmpty())
                        chain[i].pluginId = identifier;

                    juce::String error;
                    plugin = pluginHost->loadPlugin (description, sampleRate, blockSize, error);
                }
                else
                {
                    description = {};
                    juce::Logger::writeToLog ("Master FX plugin not found (pluginId: " + chain[i].pluginId + ").");
                }

                juce::Logger::writeToLog ("Project load FX ms: track=Master plugin=" + description.name + " id=" + chain[i].pluginId
                                          + " reused=no loadPlugin/resolve="
                                          + juce::String (juce::Time::getMillisecondCounterHiRes() - t0, 3));
            }

            plugins.push_back (std::move (plugin));
            bypass.push_back (chain[i].bypass);
            states.push_back (chain[i].state);
        }
    }

    for (const auto& slot : chain)
        parameters.push_back (slot.parameterState);

    masterInserts.rebuildInsertEffects (std::move (plugins), bypass, states, reused, parameters);
}

void AudioEngine::storeMasterEffectStates (MusicProject& project)
{
    auto& chain = project.masterFxChain;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        auto& slot = chain[i];
        try
        {
            juce::MemoryBlock block;
            if (! masterInserts.captureInsertState ((int) i, slot, block))
                continue;

            ParameterValueMap values;
            const auto fallback = pluginStateAllowsParameterFallback (block);
            if (fallback)
            {
                const auto result = masterInserts.withPluginForParameters ((int) i, slot.pluginId.trim(),
                                                                          [&values] (HostedPlugin& plugin)
                                                                          {
                                                                              plugin.call ([&values] (auto& instance)
                                                                                           { values = capturePluginParameterValues (instance); });
                                                                              return juce::Result::ok();
                                                                          });
                juce::ignoreUnused (result);
            }

            slot.state = block;
            slot.parameterState = std::move (values);
        }
        catch (...)
        {
            juce::Logger::writeToLog ("Failed to capture master FX state for slot " + juce::String ((int) i) + ".");
        }
    }
}
