#include "export/ExportPlugins.h"

#include "audio/PluginBlockGuard.h"
#include "audio/PluginStateFallback.h"
#include "audio/TrackProcessor.h"
#include "audio/TrackProcessorRebuild.h"
#include "core/Localisation.h"
#include "export/ExportPluginLifecycle.h"
#include "model/MusicProject.h"
#include "plugins/IsolatedPluginProxy.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"

#include <atomic>

namespace
{
std::atomic<double> warmUpMilliseconds { 2000.0 };

bool isVst2Instrument (const MusicInstrument& instrument)
{
    const auto kind = instrument.kind.trim();
    const auto id = instrument.pluginId.trim();
    return kind.equalsIgnoreCase ("vst") || kind.equalsIgnoreCase ("vst2")
        || (! id.startsWithIgnoreCase ("VST3-") && (id.startsWithIgnoreCase ("VST-") || id.endsWithIgnoreCase (".dll")));
}

bool getsInstrumentPlugin (const MusicInstrument& instrument)
{
    return instrument.kind == "vst3" || instrument.kind == "vst";
}

// Steps 3..7 of the instrument creation; throws nothing out (the caller catches), returns empty
// on every failure after deleting what it made.
std::unique_ptr<juce::AudioPluginInstance> buildInstrument (const Track& track, PluginHost* host, double sampleRate,
                                                            int blockSize)
{
    const auto& instrument = track.instrument;
    juce::PluginDescription description;
    if (host == nullptr || ! isInstrumentAvailableForExport (track, host, description))
        return {};

    juce::String error;
    auto instance = host->loadPlugin (description, sampleRate, blockSize, error);
    if (instance == nullptr || ! configureStereoBusLayout (*instance))
        return {};

    instance->setNonRealtime (true);
    instance->prepareToPlay (sampleRate, blockSize);

    const auto pluginId = instrument.pluginId.trim();
    const auto hasState = instrument.state.getSize() > 0;
    if (hasState && (instrument.statePluginId.isEmpty() || instrument.statePluginId == pluginId))
    {
        if (! PluginHost::restorePluginStateSafely (*instance, instrument.state))
        {
            juce::Logger::writeToLog ("Export: could not restore instrument state for " + instrument.preset);
            return {};
        }
    }
    else if (hasState)
    {
        return {}; // the state was taken from another plug-in
    }
    else if (instrument.pluginProgramIndex >= 0 || instrument.pluginProgramName.isNotEmpty())
    {
        int selectedIndex = -1;
        juce::String selectedName, selectionError;
        PluginHost::applyProgramSelectionSafely (*instance, instrument.pluginProgramIndex, instrument.pluginProgramName,
                                                 selectedIndex, selectedName, selectionError);
    }

    if (pluginStateAllowsParameterFallback (instrument.state) && instrument.statePluginId == pluginId)
        applyPluginParameterValues (*instance, instrument.parameterState);

    return instance;
}

std::unique_ptr<TrackProcessor> buildTrackProcessor (const Track& track, PluginHost* host, double sampleRate,
                                                     int blockSize, juce::StringArray& warnings)
{
    auto processor = std::make_unique<TrackProcessor> (hostedPluginRuntime());
    processor->prepareToPlay (sampleRate, blockSize);
    processor->usesBuiltInSynth = track.instrument.kind == "builtin_synth";
    processor->volume = track.volume;
    processor->pan = track.pan;
    processor->setEqSettings (track.eq);
    processor->setCompressorSettings (track.comp);
    processor->setReverbSettings (track.reverb);
    processor->setDelaySettings (track.delay);

    if (track.fxChain.empty())
        return processor;

    std::vector<bool> bypass;
    std::vector<juce::MemoryBlock> states;
    std::vector<std::map<juce::String, float>> parameters;
    for (const auto& slot : track.fxChain)
    {
        bypass.push_back (slot.bypass);
        states.push_back (slot.state);
        parameters.push_back (slot.parameterState);
    }

    processor->rebuildInsertEffects (createExportInsertEffects (track, host, sampleRate, blockSize, warnings),
                                     bypass, states, {}, parameters);
    return processor;
}
} // namespace

juce::String instrumentFailureMessage (const juce::String& trackName)
{
    return uiText ("Instrument plugin failed during export for track '", "書き出し中に音源プラグインが失敗しました（トラック「")
         + trackName
         + uiText ("'; export was stopped without substituting another instrument.",
                   "」）。別の音源で代用せず、書き出しを中止しました。");
}

juce::String skippedEffectMessage (const juce::String& name, const juce::String& reason)
{
    return uiText ("Skipped FX '", "スキップしたエフェクト '") + name + "': " + reason;
}

bool isInstrumentAvailableForExport (const Track& track, PluginHost* host, juce::PluginDescription& description)
{
    const auto& instrument = track.instrument;
    if (isVst2Instrument (instrument))
        return false;

    if (instrument.kind != "vst3")
        return true;

    const auto id = instrument.pluginId.trim();
    juce::PluginDescription found;
    if (host == nullptr || id.isEmpty() || ! findInstrument (*host, id, found, "VST3")
        || ! found.pluginFormatName.trim().equalsIgnoreCase ("VST3"))
        return false;

    description = found;
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> createExportInstrument (const Track& track, PluginHost* host,
                                                                   double sampleRate, int blockSize,
                                                                   juce::StringArray& warnings)
{
    if (! getsInstrumentPlugin (track.instrument))
        return {};

    auto instance = ExportPluginLifecycle::prepare<juce::AudioPluginInstance> ([&track, host, sampleRate, blockSize]
    {
        try
        {
            return buildInstrument (track, host, sampleRate, blockSize);
        }
        catch (...)
        {
            return std::unique_ptr<juce::AudioPluginInstance>();
        }
    });

    if (instance == nullptr)
        warnings.add (instrumentFailureMessage (track.name));
    return instance;
}

std::unique_ptr<TrackProcessor> createExportTrackProcessor (const Track& track, PluginHost* host, double sampleRate,
                                                            int blockSize, juce::StringArray& warnings)
{
    if (track.fxChain.empty())
        return buildTrackProcessor (track, host, sampleRate, blockSize, warnings);

    // The warnings are gathered on the message thread while this thread waits, then added here.
    auto collected = std::make_shared<juce::StringArray>();
    auto processor = ExportPluginLifecycle::prepare<TrackProcessor> ([&track, host, sampleRate, blockSize, collected]
    {
        return buildTrackProcessor (track, host, sampleRate, blockSize, *collected);
    });
    warnings.addArray (*collected);
    return processor;
}

std::vector<std::unique_ptr<juce::AudioPluginInstance>> createExportInsertEffects (const Track& track, PluginHost* host,
                                                                                   double sampleRate, int blockSize,
                                                                                   juce::StringArray& warnings)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (const auto& slot : track.fxChain)
    {
        plugins.emplace_back();
        if (slot.bypass)
            continue;

        auto& instance = plugins.back();
        juce::PluginDescription description;
        if (host != nullptr && slot.pluginId.isNotEmpty() && findPlugin (*host, slot.pluginId, description)
            && ! description.isInstrument)
        {
            juce::String error;
            instance = host->loadPlugin (description, sampleRate, blockSize, error);
            if (instance != nullptr)
                instance->setNonRealtime (true);
            else
                warnings.add (skippedEffectMessage (slot.pluginName, error.isNotEmpty() ? error
                                                                                         : uiText ("plugin failed to load", "プラグインを読み込めませんでした")));
        }

        if (instance == nullptr)
            warnings.add (skippedEffectMessage (slot.pluginName.isNotEmpty() ? slot.pluginName : slot.pluginId,
                                                uiText ("plugin is not available.", "プラグインを利用できません。")));
    }
    return plugins;
}

std::unique_ptr<juce::AudioPluginInstance> createExportMasterEffect (PluginHost& host,
                                                                     const juce::PluginDescription& description,
                                                                     const AudioExportSettings& settings, int blockSize,
                                                                     juce::String& error, const FxSlot& slot)
{
    auto instance = host.loadPlugin (description, settings.sampleRate, blockSize, error);
    if (instance == nullptr)
        return {};

    if (! configureStereoBusLayout (*instance))
    {
        error = "The effect needs more than two channels.";
        return {};
    }

    instance->setNonRealtime (true);
    instance->prepareToPlay (settings.sampleRate, blockSize);
    if (slot.state.getSize() > 0 && ! PluginHost::restorePluginStateSafely (*instance, slot.state))
    {
        error = "The effect's saved settings could not be applied.";
        return {};
    }
    if (pluginStateAllowsParameterFallback (slot.state))
        applyPluginParameterValues (*instance, slot.parameterState);
    return instance;
}

std::unique_ptr<bool> warmUpInstrumentPlugins (const std::vector<juce::AudioPluginInstance*>& instruments,
                                               int blockSize, const AudioExportSettings& settings)
{
    blockSize = juce::jmax (1, blockSize);
    std::vector<juce::AudioBuffer<float>> buffers;
    buffers.reserve (instruments.size());
    for (auto* instrument : instruments)
        buffers.emplace_back (instrument != nullptr ? juce::jmax (instrument->getTotalNumOutputChannels(), 2) : 2, blockSize);
    juce::MidiBuffer midi;

    const auto duration = instrumentWarmUpMilliseconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (start + duration > juce::Time::getMillisecondCounterHiRes())
    {
        for (size_t i = 0; i < instruments.size(); ++i)
        {
            auto* instrument = instruments[i];
            if (instrument == nullptr)
                continue;
            if (settings.cancelFlag != nullptr && settings.cancelFlag->load())
                return std::make_unique<bool> (false);

            buffers[i].clear();
            midi.clear();
            // Guarded: an instrument that faults here fails the preparation instead of the process.
            bool faulted = false;
            processPluginBlockGuarded (*instrument, buffers[i], midi, faulted);
            if (faulted || IsolatedPlugin::hasFailed (instrument))
                return std::make_unique<bool> (false);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return std::make_unique<bool> (true);
}

double instrumentWarmUpMilliseconds() noexcept
{
    return warmUpMilliseconds.load();
}

void setInstrumentWarmUpMilliseconds (double milliseconds) noexcept
{
    warmUpMilliseconds.store (juce::jmax (0.0, milliseconds));
}
