// TrackProcessor: plug-in slot queries, reuse, parameter access and fault reports. Message thread.

#include "audio/PluginStateFallback.h"
#include "audio/TrackProcessor.h"
#include "plugins/HostedPlugin.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"

namespace
{
bool descriptionMatches (const juce::AudioPluginInstance& plugin, const juce::String& id, bool allowSameFile)
{
    juce::PluginDescription description;
    plugin.fillInPluginDescription (description);

    if (description.createIdentifierString() == id || description.fileOrIdentifier == id || description.name == id)
        return true;

    return allowSameFile && juce::File::isAbsolutePath (id) && juce::File::isAbsolutePath (description.fileOrIdentifier)
           && juce::File (description.fileOrIdentifier) == juce::File (id);
}

bool sameParameterValues (const std::map<juce::String, float>& a, const std::map<juce::String, float>& b)
{
    if (a.size() != b.size())
        return false;

    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || ! (i->second == j->second)) // a NaN never equals
            return false;

    return true;
}
} // namespace

bool TrackProcessor::captureInsertState (int index, const FxSlot& slot, juce::MemoryBlock& state) const
{
    const juce::ScopedLock lock (insertLock);
    if (! juce::isPositiveAndBelow (index, (int) inserts.size()))
        return false;

    const auto& insert = inserts[(size_t) index];
    if (insert.plugin == nullptr || insert.disabled)
        return false;

    if (! descriptionMatches (*insert.plugin, slot.pluginId.trim(), true))
        return false;

    auto* plugin = insert.plugin.get();
    if (FaultGuard::call ([plugin, &state] { plugin->getStateInformation (state); }))
        return true;

    // Faulted while writing its state: the slot goes off and is never called again. The
    // processor itself is not const; the slot changes under its lock as everywhere else.
    auto& faulted = const_cast<InsertSlot&> (insert);
    faulted.disabled = faulted.faulted = true;
    faulted.error = "Access violation while reading the effect's settings";
    juce::Logger::writeToLog ("TrackProcessor: FX " + plugin->getName() + " faulted while writing its state - slot disabled.");
    state.reset();
    return false;
}

std::unique_ptr<juce::AudioPluginInstance> TrackProcessor::takeReusableInsert (int index, const FxSlot& slot)
{
    try
    {
        const juce::ScopedLock lock (insertLock);

        juce::MemoryBlock captured;
        if (! captureInsertState (index, slot, captured))
            return {};

        if (captured != slot.state)
            return {};

        auto& insert = inserts[(size_t) index];
        if (pluginStateAllowsParameterFallback (captured)
            && ! sameParameterValues (runtime.captureParameterValues (*insert.plugin), slot.parameterState))
            return {};

        return std::move (insert.plugin);
    }
    catch (...)
    {
        return {};
    }
}

juce::Result TrackProcessor::withPluginForParameters (int index, const juce::String& pluginId,
                                                      std::function<juce::Result (juce::AudioPluginInstance&)> callback)
{
    if (index < 0)
    {
        const juce::ScopedLock lock (instrumentLock);
        auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (instrument.get());
        if (plugin != nullptr && ! instrumentFaulted && instrumentPluginId == pluginId && callback)
            return callback (*plugin);

        return juce::Result::fail ("Assigned instrument is not ready. Read parameters after loading finishes.");
    }

    const juce::ScopedLock lock (insertLock);
    if (! juce::isPositiveAndBelow (index, (int) inserts.size()) || inserts[(size_t) index].plugin == nullptr
        || inserts[(size_t) index].disabled)
        return juce::Result::fail ("Effect slot is unavailable.");

    auto& plugin = *inserts[(size_t) index].plugin;
    if (! descriptionMatches (plugin, pluginId, false) || ! callback)
        return juce::Result::fail ("Effect assignment changed. Read parameters again.");

    return callback (plugin);
}

void TrackProcessor::reportFaults()
{
    const auto flags = takeFaultFlags();

    if ((flags & isolatedFailedBit) != 0)
    {
        juce::String description;
        {
            const juce::ScopedLock lock (instrumentLock);
            description = runtime.describeFailure (instrument.get());
        }

        juce::Logger::writeToLog ("TrackProcessor: isolated instrument failed during playback: " + description);
        setStatusMessage (description + " "
                          + uiText ("This track is muted; reload its instrument to retry.",
                                    "このトラックはミュートしました。音源を読み込み直すと再試行します。"));
    }

    if ((flags & instrumentCrashedBit) != 0)
    {
        {
            const juce::ScopedLock lock (instrumentLock);
            HostedPlugin::markFaulted (instrument.get());
        }
        juce::Logger::writeToLog ("TrackProcessor: instrument crashed during processBlock - disabled.");
        setStatusMessage (uiText ("The instrument crashed during playback, so this track is muted. Save your project, then reload the instrument.",
                                  "再生中に音源が異常終了したため、このトラックをミュートしました。プロジェクトを保存してから音源を読み込み直してください。"));
    }

    if ((flags & insertCrashedBit) != 0)
    {
        const juce::ScopedLock lock (insertLock);
        for (auto& slot : inserts)
        {
            if (! slot.faulted || slot.error.isNotEmpty())
                continue;

            HostedPlugin::markFaulted (slot.plugin.get());

            slot.error = "Access violation during FX processing";
            juce::Logger::writeToLog ("TrackProcessor: FX plug-in crashed during processBlock - slot disabled.");
        }
    }
}

void TrackProcessor::setStatusMessage (const juce::String& text)
{
    {
        const juce::ScopedLock lock (statusLock);
        statusMessage = text;
    }

    if (onStatusMessage)
    {
        auto callback = onStatusMessage;
        juce::MessageManager::callAsync ([callback, text] { callback (text); });
    }
}

juce::String TrackProcessor::getStatusMessage() const
{
    const juce::ScopedLock lock (statusLock);
    return statusMessage;
}
