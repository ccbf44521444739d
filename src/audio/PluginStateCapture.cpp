// AudioEngine: copies the running plug-ins' states back into the project (before saving, before
// undo snapshots of plug-in edits and before rebuilds). Message thread, under the processor-list
// write lock, so the audio callback skips blocks while plug-ins serialise their state.

#include "audio/AudioEngine.h"
#include "audio/PluginStateFallback.h"

#include "model/MusicProject.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginHost.h"

void AudioEngine::storePluginStatesInProject (MusicProject& project, bool captureInstruments)
{
    const ScopedProcessorListWrite lock (processorLock);

    for (auto& track : project.tracks)
    {
        TrackProcessor* processor = nullptr;
        for (auto& candidate : trackProcessors)
        {
            if (candidate->trackId == track.id)
            {
                processor = candidate.get();
                break;
            }
        }
        if (processor == nullptr)
            continue;

        auto& instrument = track.instrument;
        const auto pluginId = instrument.pluginId.trim();
        if (captureInstruments && (instrument.kind == "vst3" || instrument.kind == "vst") && processor->instrumentPluginId == pluginId)
        {
            try
            {
                juce::MemoryBlock block;
                auto* plugin = processor->getInstrumentPlugin();
                if (plugin != nullptr && ! FaultGuard::call ([plugin, &block] { plugin->getStateInformation (block); }))
                {
                    // Never called again: the project keeps the state it had.
                    juce::Logger::writeToLog ("[AudioEngine] " + plugin->getName() + " faulted while writing its state - muted.");
                    processor->markInstrumentFaulted();
                }
                else if (plugin != nullptr)
                {
                    if (! block.isEmpty())
                    {
                        instrument.state = block;
                        instrument.statePluginId = pluginId;
                    }

                    instrument.preset = plugin->getName();

                    if (pluginStateAllowsParameterFallback (instrument.state))
                        instrument.parameterState = capturePluginParameterValues (*plugin);
                    else
                        instrument.parameterState.clear();

                    instrument.statePluginId = pluginId;
                    PluginHost::getCurrentSound (*plugin, instrument.pluginProgramIndex, instrument.pluginProgramName);
                }
            }
            catch (...)
            {
                juce::Logger::writeToLog ("Failed to capture plugin state for track '" + track.name + "'.");
            }
        }

        for (size_t k = 0; k < track.fxChain.size(); ++k)
        {
            auto& slot = track.fxChain[k];
            try
            {
                juce::MemoryBlock block;
                if (! processor->captureInsertState ((int) k, slot, block))
                    continue;

                slot.state = block;
                if (pluginStateAllowsParameterFallback (slot.state))
                {
                    processor->withPluginForParameters ((int) k, slot.pluginId.trim(), [&slot] (juce::AudioPluginInstance& plugin)
                    {
                        slot.parameterState = capturePluginParameterValues (plugin);
                        return juce::Result::ok();
                    });
                }
                else
                {
                    slot.parameterState.clear();
                }
            }
            catch (...)
            {
                juce::Logger::writeToLog ("Failed to capture FX state for track '" + track.name + "' slot " + juce::String ((int) k) + ".");
            }
        }
    }
}
