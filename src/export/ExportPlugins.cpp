#include "export/ExportPlugins.h"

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
#include <functional>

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

// An instance while the export prepares it. Each call into it runs under the owner's guard; after
// a fault nothing calls it again. Whatever is still held at the end is given up on the message
// thread: destroyed under the guard, or, once faulted, kept and never destroyed.
class InstanceInPreparation
{
public:
    explicit InstanceInPreparation (HostedPlugin loaded) : plugin (std::move (loaded)) {}

    ~InstanceInPreparation()
    {
        if (! plugin)
            return;
        if (plugin.isFaulted())
            juce::Logger::writeToLog ("Export: '" + plugin.getName() + "' crashed while being prepared; it is kept and never called again.");
        ExportPluginLifecycle::release (std::move (plugin));
    }

    InstanceInPreparation (const InstanceInPreparation&) = delete;
    InstanceInPreparation& operator= (const InstanceInPreparation&) = delete;

    bool isEmpty() const noexcept { return ! plugin; }
    HostedPlugin* operator->() noexcept { return &plugin; }

    // The host's safe restore; a fault inside it (after its trial in a copy passed) faults the instance.
    bool restoreState (const juce::MemoryBlock& state) { return plugin.restoreState (state) == HostedPlugin::Restore::applied; }

    // Whether the program was found does not matter; a fault while selecting it faults the instance.
    void selectProgram (int index, const juce::String& name)
    {
        bool faulted = false;
        plugin.call ([&] (auto& instance)
        {
            int selectedIndex = -1;
            juce::String selectedName, selectionError;
            PluginHost::applyProgramSelectionSafely (instance, index, name, selectedIndex, selectedName, selectionError, &faulted);
        });
        if (faulted)
            plugin.markFaulted();
    }

    // Lays the instance out for stereo and prepares it for the render, off real time.
    bool prepare (double sampleRate, int blockSize)
    {
        bool stereo = false;
        return plugin.call ([&stereo] (auto& instance) { stereo = configureStereoBusLayout (instance); }) && stereo
            && plugin.call ([] (auto& instance) { instance.setNonRealtime (true); })
            && plugin.prepare (sampleRate, blockSize);
    }

    bool hasFaulted() const noexcept { return plugin && plugin.isFaulted(); }

    // The prepared instance, for the render.
    HostedPlugin take() noexcept { return std::move (plugin); }

private:
    HostedPlugin plugin;
};

// Steps 3..7 of the instrument creation; throws nothing out (the caller catches), returns empty
// on every failure after giving up what it made.
// notFound: the plug-in is not among the scanned ones (none at all: no host), or its file is outside
// the plug-in folders or gone.
HostedPlugin buildInstrument (const Track& track, PluginHost* host, double sampleRate, int blockSize, bool& notFound)
{
    const auto& instrument = track.instrument;
    juce::PluginDescription description;
    if (host == nullptr || ! isInstrumentAvailableForExport (track, host, description))
    {
        notFound = instrument.kind == "vst3" && ! isVst2Instrument (instrument);
        return {};
    }

    juce::String error;
    InstanceInPreparation instance (host->loadPlugin (description, sampleRate, blockSize, error));
    if (instance.isEmpty())
    {
        notFound = error == PluginHost::notInstalledError || error.startsWith (PluginHost::missingFileError);
        juce::Logger::writeToLog ("Export: the instrument of track '" + track.name + "' did not load ("
                                  + description.fileOrIdentifier + "): " + error);
        return {};
    }
    if (! instance.prepare (sampleRate, blockSize))
        return {};

    const auto pluginId = instrument.pluginId.trim();
    const auto hasState = instrument.state.getSize() > 0;
    if (hasState && (instrument.statePluginId.isEmpty() || instrument.statePluginId == pluginId))
    {
        if (! instance.restoreState (instrument.state))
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
        instance.selectProgram (instrument.pluginProgramIndex, instrument.pluginProgramName);
    }

    if (pluginStateAllowsParameterFallback (instrument.state) && instrument.statePluginId == pluginId)
        instance->call ([&instrument] (auto& plugin) { applyPluginParameterValues (plugin, instrument.parameterState); });

    return instance.hasFaulted() ? HostedPlugin() : instance.take();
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

    processor->rebuildInsertEffects (createExportInsertEffects (track, host, sampleRate, blockSize, warnings), bypass, states, {},
                                     parameters);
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

juce::String instrumentNotFoundMessage (const juce::String& trackName)
{
    return uiText ("Instrument plugin not found for track '", "音源プラグインが見つかりません（トラック「") + trackName
         + uiText ("'; it is not installed in a plug-in folder. The export was stopped without substituting another instrument.",
                   "」）。プラグインフォルダーにインストールされていません。別の音源で代用せず、書き出しを中止しました。");
}

juce::String instrumentCrashMessage (const juce::String& trackName)
{
    return uiText ("The instrument plug-in of track '", "トラック「") + trackName
         + uiText ("' crashed while rendering, so the export was stopped.", "」の音源プラグインがレンダリング中にクラッシュしたため、書き出しを中止しました。");
}

juce::String insertCrashMessage (const juce::String& effectName, const juce::String& trackName)
{
    return uiText ("The effect plug-in '", "エフェクトプラグイン「") + effectName + uiText ("' of track '", "」（トラック「") + trackName
         + uiText ("' crashed while rendering. The export was stopped.",
                   "」）がレンダリング中にクラッシュしたため、書き出しを中止しました。");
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

ExportOwned<HostedPlugin> createExportInstrument (const Track& track, PluginHost* host, double sampleRate, int blockSize,
                                                  juce::StringArray& warnings)
{
    if (! getsInstrumentPlugin (track.instrument))
        return {};

    bool notFound = false;
    auto instance = ExportPluginLifecycle::prepare<HostedPlugin> ([&track, host, sampleRate, blockSize, &notFound]
    {
        try
        {
            auto built = buildInstrument (track, host, sampleRate, blockSize, notFound);
            return built ? std::make_unique<HostedPlugin> (std::move (built)) : nullptr;
        }
        catch (...)
        {
            return std::unique_ptr<HostedPlugin>();
        }
    });

    if (instance == nullptr)
        warnings.add (notFound ? instrumentNotFoundMessage (track.name) : instrumentFailureMessage (track.name));
    return ExportOwned<HostedPlugin> (instance.release());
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

std::vector<HostedPlugin> createExportInsertEffects (const Track& track, PluginHost* host, double sampleRate, int blockSize,
                                                     juce::StringArray& warnings)
{
    std::vector<HostedPlugin> plugins;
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
            InstanceInPreparation loaded (host->loadPlugin (description, sampleRate, blockSize, error));
            if (! loaded.isEmpty())
            {
                // A fault here leaves the slot empty, with its warning below.
                if (loaded->call ([] (auto& plugin) { plugin.setNonRealtime (true); }))
                    instance = loaded.take();
            }
            else
                warnings.add (skippedEffectMessage (slot.pluginName, error.isNotEmpty() ? error
                                                                                         : uiText ("plugin failed to load", "プラグインを読み込めませんでした")));
        }

        if (! instance)
            warnings.add (skippedEffectMessage (slot.pluginName.isNotEmpty() ? slot.pluginName : slot.pluginId,
                                                uiText ("plugin is not available.", "プラグインを利用できません。")));
    }
    return plugins;
}

HostedPlugin createExportMasterEffect (PluginHost& host, const juce::PluginDescription& description,
                                       const AudioExportSettings& settings, int blockSize, juce::String& error,
                                       const FxSlot& slot)
{
    InstanceInPreparation instance (host.loadPlugin (description, settings.sampleRate, blockSize, error));
    if (instance.isEmpty())
        return {};

    if (! instance.prepare (settings.sampleRate, blockSize))
    {
        error = instance.hasFaulted() ? juce::String ("The effect crashed while being prepared.")
                                      : juce::String ("The effect needs more than two channels.");
        return {};
    }

    if (slot.state.getSize() > 0 && ! instance.restoreState (slot.state))
    {
        error = "The effect's saved settings could not be applied.";
        return {};
    }
    if (pluginStateAllowsParameterFallback (slot.state))
        instance->call ([&slot] (auto& plugin) { applyPluginParameterValues (plugin, slot.parameterState); });
    if (instance.hasFaulted())
    {
        error = "The effect crashed while being prepared.";
        return {};
    }
    return instance.take();
}

std::unique_ptr<bool> warmUpInstrumentPlugins (const std::vector<HostedPlugin*>& instruments, int blockSize,
                                               const AudioExportSettings& settings, int* faultedIndex)
{
    blockSize = juce::jmax (1, blockSize);
    std::vector<juce::AudioBuffer<float>> buffers;
    buffers.reserve (instruments.size());
    for (auto* instrument : instruments)
    {
        int outputs = 2;
        if (instrument != nullptr)
            instrument->call ([&outputs] (auto& plugin) { outputs = juce::jmax (plugin.getTotalNumOutputChannels(), 2); });
        buffers.emplace_back (outputs, blockSize);
    }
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
            // An instrument that faults here (or faulted before) fails the preparation instead of the process.
            const auto faulted = ! instrument->process (buffers[i], midi);
            if (faulted && faultedIndex != nullptr)
                *faultedIndex = (int) i;
            if (faulted || IsolatedPlugin::hasFailed (instrument->identity()))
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
