// AudioEngine: copies the running plug-ins' states back into the project (before saving, before
// undo snapshots of edits that take a plug-in out or swap one in, before undo and redo, and before
// rebuilds). Message thread, under the processor-list write lock, so the audio callback skips
// blocks while plug-ins serialise their state. Each serialisation is plug-in code and runs under
// the fault guard. A track whose captured values equal its record is left alone, so that an undo
// snapshot keeps sharing it.

#include "audio/AudioEngine.h"
#include "audio/PluginStateFallback.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginHost.h"

#include <algorithm>

namespace
{
bool sameSlotState (const FxSlot& a, const FxSlot& b)
{
    return a.state == b.state && a.parameterState == b.parameterState;
}
} // namespace

void AudioEngine::storePluginStatesInProject (MusicProject& project, bool captureInstruments, std::vector<int>* keptSavedState)
{
    const auto keptState = [keptSavedState] (size_t t)
    {
        if (keptSavedState != nullptr && std::find (keptSavedState->begin(), keptSavedState->end(), (int) t) == keptSavedState->end())
            keptSavedState->push_back ((int) t);
    };

    const ScopedProcessorListWrite lock (processorLock);

    for (size_t t = 0; t < project.tracks.size(); ++t)
    {
        const auto& track = std::as_const (project.tracks)[t];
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

        const auto pluginId = track.instrument.pluginId.trim();
        if (captureInstruments && (track.instrument.kind == "vst3" || track.instrument.kind == "vst") && processor->instrumentPluginId == pluginId)
        {
            auto instrument = track.instrument;
            bool captured = false;
            if (auto* plugin = processor->getInstrumentPlugin())
            {
                juce::MemoryBlock block;
                captured = plugin->readState (block) && plugin->call ([&] (auto& instance)
                {
                    if (! block.isEmpty() && ! (instrument.state == block))
                        instrument.state = std::move (block);

                    instrument.preset = plugin->getName();

                    if (pluginStateAllowsParameterFallback (instrument.state))
                        instrument.parameterState = capturePluginParameterValues (instance);
                    else
                        instrument.parameterState.clear();

                    instrument.statePluginId = pluginId;
                    PluginHost::getCurrentSound (instance, instrument.pluginProgramIndex, instrument.pluginProgramName);
                });
                if (! captured)
                {
                    // Never called again: the song keeps the state it had.
                    juce::Logger::writeToLog ("[AudioEngine] " + plugin->getName() + " faulted while writing its state - muted.");
                    processor->markInstrumentFaulted();
                    processor->setStatusMessage (uiText ("The instrument crashed while its settings were being read, so this track is muted. "
                                                         "The song keeps the settings it had before; reload the instrument to use it again.",
                                                         "設定の読み出し中に音源が異常終了したため、このトラックをミュートしました。"
                                                         "曲には以前の設定が残っています。もう一度使うには音源を読み込み直してください。"));
                    keptState (t);
                    instrumentsBlockedInThisRun.insert (track.id + "\n" + pluginId);
                }
            }
            else if (processor->isInstrumentFaulted())
            {
                keptState (t);
            }
            if (captured && instrument != track.instrument)
            {
                const auto pending = track.instrument.pendingStateRestore;
                auto& written = project.tracks[t].instrument;
                written = std::move (instrument);
                written.pendingStateRestore = pending;
            }
        }

        const auto& chain = std::as_const (project.tracks)[t].fxChain;
        for (size_t k = 0; k < chain.size(); ++k)
        {
            auto slot = chain[k];
            bool captured = false;
            try
            {
                juce::MemoryBlock block;
                // The insert's own body runs the plug-in's serialisation.
                if (! TrackProcessor::runGuarded ([&] { captured = processor->captureInsertState ((int) k, slot, block); }) || ! captured)
                {
                    captured = false;
                    if (processor->isInsertEffectFaulted ((int) k))
                        keptState (t);
                    continue;
                }

                if (! (slot.state == block))
                    slot.state = std::move (block);
                if (pluginStateAllowsParameterFallback (slot.state))
                {
                    processor->withPluginForParameters ((int) k, slot.pluginId.trim(), [&slot] (HostedPlugin& plugin)
                    {
                        ParameterMap values;
                        if (! plugin.call ([&values] (auto& instance) { values = capturePluginParameterValues (instance); }))
                            return juce::Result::fail ("faulted");
                        slot.parameterState = std::move (values);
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
                captured = false;
                juce::Logger::writeToLog ("Failed to capture FX state for track '" + track.name + "' slot " + juce::String ((int) k) + ".");
            }

            if (captured && ! sameSlotState (slot, chain[k]))
                project.tracks[t].fxChain[k] = std::move (slot);
        }
    }
}
